/*
 * Builds the rows of the information and key panels, in English or Chinese. Each label is a Text
 * pair chosen by the chinese flag. info_rows turns FileFacts into label/value rows and skips every
 * fact whose formatted value is empty, so each formatter signals "unknown" by returning an empty
 * string. Long names, folders, camera, lens and profile texts are cut to MAX_VALUE_POINTS UTF-8
 * code points, counted by their lead bytes. help_rows copies the HELP table in its order.
 */
#include "decode/panel_text.h"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

namespace {

// One label in both languages; in() returns the Chinese form when zh is true.
struct Text {
    std::string_view english;
    std::string_view chinese;
    std::string_view in(bool zh) const { return zh ? chinese : english; }
};

constexpr Text NAME{"Name", "名称"};
constexpr Text FOLDER{"Folder", "文件夹"};
constexpr Text POSITION{"Position", "位置"};
constexpr Text DIMENSIONS{"Dimensions", "尺寸"};
constexpr Text FILE_SIZE{"File size", "文件大小"};
constexpr Text DATE_TAKEN{"Date taken", "拍摄日期"};
constexpr Text CAMERA{"Camera", "相机"};
constexpr Text LENS{"Lens", "镜头"};
constexpr Text EXPOSURE{"Exposure", "曝光"};
constexpr Text COLOUR_PROFILE{"Colour profile", "颜色配置文件"};

// Each entry is an input and its action, both as Text, so help_rows can pick the language for both
// at once.
constexpr Text HELP[][2] = {
    {{"Right, Space, Page Down", "Right、Space、Page Down"}, {"Next picture", "下一张"}},
    {{"Left, BackSpace, Page Up", "Left、BackSpace、Page Up"}, {"Previous picture", "上一张"}},
    {{"Home / End", "Home / End"}, {"First / last picture", "第一张 / 最后一张"}},
    {{"Wheel, + / -, Ctrl+plus / minus", "滚轮、+ / -、Ctrl+加号 / 减号"},
     {"Zoom in / out", "放大 / 缩小"}},
    {{"0", "0"}, {"Fit to window", "适应窗口"}},
    {{"1", "1"}, {"Fit / actual size", "适应窗口 / 实际大小"}},
    {{"Drag", "拖动"}, {"Move the zoomed picture", "移动放大的图片"}},
    {{"R / Shift+R", "R / Shift+R"}, {"Rotate right / left", "向右 / 向左旋转"}},
    {{"Ctrl+C", "Ctrl+C"}, {"Copy the picture", "复制图片"}},
    {{"Delete", "Delete"}, {"Move to trash", "移到回收站"}},
    {{"Ctrl+Z", "Ctrl+Z"}, {"Bring back the last file moved to trash", "恢复最后移到回收站的文件"}},
    {{"F11, double-click", "F11、双击"}, {"Immersive / framed window", "沉浸 / 普通窗口"}},
    {{"f", "f"}, {"Full screen", "全屏"}},
    {{"s", "s"}, {"Slideshow", "幻灯片放映"}},
    {{"i", "i"}, {"Information", "图片信息"}},
    {{"?, F1", "?、F1"}, {"This list of keys", "本按键列表"}},
    {{"Bottom edge", "底部边缘"},
     {"Thumbnails: a click opens, the wheel steps", "缩略图：单击打开，滚轮翻页"}},
    {{"Esc, q, right-click", "Esc、q、右键单击"}, {"Close", "关闭"}},
};

// A zero numerator or denominator counts as unknown. The formatter then returns an empty text and
// info_rows drops the row, and value_of never divides by zero.
bool known(platform::Rational value) { return value.denominator != 0 && value.numerator != 0; }

double value_of(platform::Rational value) {
    return static_cast<double>(value.numerator) / static_cast<double>(value.denominator);
}

// One decimal at most: 2.8, 8, 5.6.
std::string short_number(double value) { return fmt::format("{:g}", std::round(value * 10.0) / 10.0); }

// An empty prefix gives false. Only ASCII letters are folded, so other bytes must match exactly.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (prefix.empty() || text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// Make and model, without the make twice ("Canon" and "Canon EOS R5").
std::string camera_text(const platform::PhotoTags& tags) {
    // "Canon" with "Canon EOS R5" gives "Canon EOS R5". "NIKON CORPORATION" with "NIKON D750"
    // gives both joined, because the model must start with the whole make.
    if (tags.camera_model.empty()) return tags.camera_make;
    if (tags.camera_make.empty() || starts_with_ignoring_case(tags.camera_model, tags.camera_make))
        return tags.camera_model;
    return tags.camera_make + " " + tags.camera_model;
}

std::string exposure_text(const platform::PhotoTags& tags) {
    std::string text;
    const auto add = [&](const std::string& part) {
        if (part.empty()) return;
        // Three spaces separate the parts; an unknown part adds neither text nor separator.
        if (!text.empty()) text += "   ";
        text += part;
    };
    add(exposure_time_text(tags.exposure_time));
    add(f_number_text(tags.f_number));
    if (tags.iso != 0) add(fmt::format("ISO {}", tags.iso));
    add(focal_length_text(tags.focal_length));
    return text;
}

// UTF-8 continuation bytes are 10xxxxxx, so every other byte begins a code point.
bool starts_code_point(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// At most `limit` code points: the start (or, with keep_end, the end) and an ellipsis.
std::string shortened(std::string_view text, std::size_t limit, bool keep_end) {
    std::size_t points = 0;
    for (char c : text) points += starts_code_point(c);
    if (points <= limit) return std::string(text);
    // One point is kept back for the ellipsis: 50 points with limit 46 keep 45 plus the ellipsis.
    std::size_t keep = limit - 1;
    if (keep_end) {
        std::size_t at = text.size();
        // Walking back stops on the lead byte of the 45th point from the end, so no code point is
        // split.
        while (at > 0 && keep > 0) {
            --at;
            if (starts_code_point(text[at])) --keep;
        }
        return "\u2026" + std::string(text.substr(at));
    }
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        // The loop breaks at the lead byte of the first point past `keep`, so the cut includes the
        // last kept point's continuation bytes.
        if (starts_code_point(text[at]) && keep-- == 0) break;
    }
    return std::string(text.substr(0, at)) + "\u2026";
}

// What fits the value column at the panel's font size.
constexpr std::size_t MAX_VALUE_POINTS = 46;

}  // namespace

std::string exposure_time_text(platform::Rational seconds) {
    if (!known(seconds)) return {};
    const double value = value_of(seconds);
    // Times up to half a second are shown as a reciprocal: 1/250 gives "1/250 s", while 0.8 gives
    // "0.8 s".
    if (value <= 0.5) return fmt::format("1/{:.0f} s", 1.0 / value);
    return short_number(value) + " s";
}

std::string f_number_text(platform::Rational f_number) {
    return known(f_number) ? "f/" + short_number(value_of(f_number)) : std::string();
}

std::string focal_length_text(platform::Rational millimetres) {
    return known(millimetres) ? short_number(value_of(millimetres)) + " mm" : std::string();
}

std::string date_text(const std::string& exif_date) {
    // Writers that do not know the date fill it with blanks and colons.
    if (exif_date.find_first_of("0123456789") == std::string::npos) return {};
    std::string text = exif_date;
    // "YYYY:MM:DD HH:MM:SS": the date's colons become dashes; anything else stays as written.
    if (text.size() >= 10 && text[4] == ':' && text[7] == ':') text[4] = text[7] = '-';
    return text;
}

std::string file_size_text(std::uint64_t bytes, bool chinese) {
    // Below 1024 the exact count is shown. 14540 bytes gives 14540/1024 = 14.199, shown as "14.2
    // KB".
    if (bytes < 1024) return fmt::format("{} {}", bytes, chinese ? "字节" : "bytes");
    if (bytes < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::vector<PanelRow> info_rows(const FileFacts& facts, bool chinese) {
    std::vector<PanelRow> rows;
    const auto add = [&](const Text& label, std::string value) {
        if (!value.empty()) rows.push_back({std::string(label.in(chinese)), std::move(value)});
    };
    add(NAME, shortened(facts.name, MAX_VALUE_POINTS, false));
    // The end of a long folder path says more than its start.
    add(FOLDER, shortened(facts.folder, MAX_VALUE_POINTS, true));
    // The position row needs both numbers, since a start file outside the list has no position.
    if (facts.count > 0 && facts.position > 0)
        add(POSITION, fmt::format("{} / {}", facts.position, facts.count));
    // Both sides must be known for the row to appear.
    if (facts.width > 0 && facts.height > 0)
        add(DIMENSIONS, fmt::format("{} \u00D7 {}", facts.width, facts.height));
    if (facts.file_bytes > 0) add(FILE_SIZE, file_size_text(facts.file_bytes, chinese));
    add(DATE_TAKEN, date_text(facts.tags.date_taken));
    add(CAMERA, shortened(camera_text(facts.tags), MAX_VALUE_POINTS, false));
    add(LENS, shortened(facts.tags.lens, MAX_VALUE_POINTS, false));
    add(EXPOSURE, exposure_text(facts.tags));
    add(COLOUR_PROFILE, shortened(facts.tags.colour_profile, MAX_VALUE_POINTS, false));
    return rows;
}

std::vector<PanelRow> help_rows(bool chinese) {
    std::vector<PanelRow> rows;
    for (const auto& [input, action] : HELP)
        rows.push_back({std::string(input.in(chinese)), std::string(action.in(chinese))});
    return rows;
}
