#include "platform/x11/clipboard_formats.h"

#include <png.h>

#include <cstring>
#include <filesystem>
#include <new>

namespace platform::x11 {
namespace {

constexpr std::size_t DIB_HEADER = 40;
constexpr std::size_t FILE_HEADER = 14;

std::uint32_t get_u32(const std::uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t{at[3]} << 24);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::vector<std::uint8_t> png_from_dib(const std::vector<std::uint8_t>& dib) {
    if (dib.size() < DIB_HEADER) return {};
    const std::uint32_t width = get_u32(dib.data() + 4);
    const std::uint32_t height = get_u32(dib.data() + 8);
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    if (width == 0 || height == 0 || width > 0x1FFFFFFF || height > 0x7FFFFFFF ||
        dib.size() - DIB_HEADER != row_bytes * height)
        return {};

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    // Stride in components; negative because the rows are stored bottom-up. The simplified
    // API frees its own state when each call returns.
    const auto stride = -static_cast<png_int_32>(width * 4);
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, dib.data() + DIB_HEADER, stride,
                                   nullptr))
        return {};
    std::vector<std::uint8_t> out;
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, dib.data() + DIB_HEADER, stride,
                                   nullptr))
        return {};
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> bmp_from_dib(const std::vector<std::uint8_t>& dib) {
    std::vector<std::uint8_t> out;
    try {
        out.resize(FILE_HEADER + dib.size());
    } catch (const std::bad_alloc&) {
        return {};
    }
    out[0] = 'B';
    out[1] = 'M';
    put_u32(out.data() + 2, static_cast<std::uint32_t>(out.size()));
    put_u32(out.data() + 10, FILE_HEADER + DIB_HEADER);  // a 32-bit BI_RGB DIB has no palette
    std::memcpy(out.data() + FILE_HEADER, dib.data(), dib.size());
    return out;
}

std::string file_uri(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::string full = error ? path : absolute.lexically_normal().string();
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : full) {
        if (unreserved(c) || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

}  // namespace platform::x11
