// Host tool of the Windows build: writes the application icon (the same drawing as the X11 icon)
// as an .ico file with all its sizes, for the executable's icon group resource.
//   make_ico OUTPUT.ico

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/icon.h"

namespace {

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// One icon image: a 32-bit bottom-up DIB (its height counts the colour and mask halves), then
// an all-zero AND mask, since the alpha channel decides.
std::string dib_entry(const platform::IconImage& image) {
    const auto size = static_cast<std::uint32_t>(image.size);
    std::string s;
    put32(s, 40), put32(s, size), put32(s, size * 2), put16(s, 1), put16(s, 32);
    put32(s, 0), put32(s, size * size * 4), put32(s, 0), put32(s, 0), put32(s, 0), put32(s, 0);
    for (std::uint32_t row = size; row-- > 0;)
        for (std::uint32_t x = 0; x < size; ++x) put32(s, image.argb[row * size + x]);
    const std::uint32_t mask_row = (size + 31) / 32 * 4;
    s.append(std::size_t{mask_row} * size, '\0');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ico OUTPUT.ico\n");
        return 2;
    }
    const std::vector<platform::IconImage> images = app_icon_images();
    std::string header, data;
    put16(header, 0), put16(header, 1), put16(header, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const platform::IconImage& image : images) {
        const std::string entry = dib_entry(image);
        // A side of 256 is written as 0.
        header += static_cast<char>(image.size & 0xFF);
        header += static_cast<char>(image.size & 0xFF);
        header += '\0', header += '\0';
        put16(header, 1), put16(header, 32);
        put32(header, static_cast<std::uint32_t>(entry.size())), put32(header, offset);
        offset += static_cast<std::uint32_t>(entry.size());
        data += entry;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;
    const std::string file = header + data;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
