#include "support/jxl_tools.h"

#include <cstdlib>
#include <vector>

#include "support/temp_folder.h"

namespace {

std::string run(const std::string& tool, const std::string& input, const std::string& input_name,
                const std::string& output_name, const std::string& options) {
    const TempFolder folder;
    const std::string in = folder.write(input_name, input), out = folder.file(output_name);
    const std::string command =
        tool + " '" + in + "' '" + out + "' " + options + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return read_whole_file(out);
}

}  // namespace

std::string cjxl(const std::string& input, const std::string& input_name,
                 const std::string& options) {
    return run("cjxl", input, input_name, "out.jxl", options);
}

std::string djxl_png(const std::string& jxl) { return run("djxl", jxl, "in.jxl", "out.png", ""); }

std::string jxl_claiming(std::uint32_t width, std::uint32_t height) {
    std::vector<bool> bits;
    const auto put = [&bits](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bits.push_back((value >> i) & 1);
    };
    put(0, 1);  // not a small size
    put(3, 2);  // height - 1 in 30 bits
    put(height - 1, 30);
    put(0, 3);  // no aspect ratio: the width follows
    put(3, 2);
    put(width - 1, 30);
    put(1, 1);  // all metadata default
    std::string bytes = "\xFF\x0A";
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned byte = 0;
        for (std::size_t j = 0; j < 8 && i + j < bits.size(); ++j) byte |= unsigned{bits[i + j]} << j;
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}
