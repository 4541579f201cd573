#pragma once
// The texts of the information and key panels, in English and Chinese.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging.h"

struct PanelRow {
    std::string label;
    std::string value;
};

// What the information panel tells of the file on screen; zero or empty where unknown.
struct FileFacts {
    std::string name;
    std::string folder;
    std::int32_t position = 0;  // 1-based in the folder's list
    std::int32_t count = 0;
    std::uint32_t width = 0;  // pixels, as shown (after orientation)
    std::uint32_t height = 0;
    std::uint64_t file_bytes = 0;
    platform::PhotoTags tags;
};

// One row per known fact, in a fixed order; absent facts are left out, long texts shortened
// with an ellipsis (a folder keeps its end).
std::vector<PanelRow> info_rows(const FileFacts& facts, bool chinese);

// Every key and mouse action: the input on the left, what it does on the right.
std::vector<PanelRow> help_rows(bool chinese);

// "1/250 s", "2 s", "f/2.8", "50 mm"; the EXIF date as "2024-05-01 14:03:22" (empty for the
// blanks of an unknown one); empty texts for zero values.
std::string exposure_time_text(platform::Rational seconds);
std::string f_number_text(platform::Rational f_number);
std::string focal_length_text(platform::Rational millimetres);
std::string date_text(const std::string& exif_date);
// "812 bytes", "14.2 KB", "3.4 MB" (units of 1024).
std::string file_size_text(std::uint64_t bytes, bool chinese);
