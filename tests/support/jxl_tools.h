#pragma once
// JPEG XL files made by Debian's cjxl, and the reference decode by its djxl, at test time.

#include <cstdint>
#include <string>

// `input` (a PNG, GIF or other file cjxl reads, named by `input_name`'s extension) encoded with
// `options`; empty when cjxl fails.
std::string cjxl(const std::string& input, const std::string& input_name,
                 const std::string& options);
// djxl's decode of `jxl` as a PNG (orientation applied, profile in iCCP); empty when it fails.
std::string djxl_png(const std::string& jxl);
// A bare codestream that claims a picture of width x height with default metadata, and no more.
std::string jxl_claiming(std::uint32_t width, std::uint32_t height);
