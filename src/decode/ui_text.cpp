/*
 * Holds the fixed user texts in both languages and decides once per process which one the
 * interface uses. The failure message is the headline, then the path, then a hint naming the
 * needed video extension when the path ends in a HEIC, HEIF, HIF or AVIF extension. The log line
 * gives the status code in hex and the decode time in milliseconds.
 */
#include "decode/ui_text.h"

#include <fmt/format.h>

#include <mutex>

#include "platform/system.h"

namespace {

constexpr std::string_view HEADLINE_EN = "Cannot display this image.";
constexpr std::string_view HEADLINE_ZH = "无法显示这张图片。";
// The hints begin with two line feeds, which put a blank line between the path and the hint.
constexpr std::string_view HEVC_HINT_EN =
    "\n\nHEIC photos need the \"HEVC Video Extensions\" from the Microsoft Store.";
constexpr std::string_view HEVC_HINT_ZH =
    "\n\n这台电脑需要微软商店的\u201cHEVC 视频扩展\u201d才能显示 HEIC 照片。";
constexpr std::string_view AV1_HINT_EN =
    "\n\nAVIF images need the \"AV1 Video Extension\" from the Microsoft Store.";
constexpr std::string_view AV1_HINT_ZH =
    "\n\n这台电脑需要微软商店的\u201cAV1 视频扩展\u201d才能显示 AVIF 图片。";

constexpr std::string_view DAMAGED_EN = "Damaged file: only part of it could be read";
constexpr std::string_view DAMAGED_ZH = "文件已损坏：只能读取其中一部分";

// FailureHint::none gives an empty view, which fmt formats as nothing.
std::string_view hint_text(FailureHint hint, bool chinese) {
    switch (hint) {
        case FailureHint::hevc:
            return chinese ? HEVC_HINT_ZH : HEVC_HINT_EN;
        case FailureHint::av1:
            return chinese ? AV1_HINT_ZH : AV1_HINT_EN;
        case FailureHint::none:
            break;
    }
    return {};
}

}  // namespace

bool language_is_chinese(std::string_view language) { return language.starts_with("zh"); }

bool ui_is_chinese() {
    // call_once reads the platform language only on the first call. Any caller that arrives
    // meanwhile waits, then every caller sees the same value.
    static std::once_flag once;
    static bool chinese = false;
    std::call_once(once, [] { chinese = language_is_chinese(platform::ui_language()); });
    return chinese;
}

std::string pick_ui_text(std::string_view chinese, std::string_view english) {
    return std::string(ui_is_chinese() ? chinese : english);
}

FailureHint failure_hint_for(std::string_view path) {
    // The search covers the whole path: "a.heic/photo" yields ".heic/photo", which matches no
    // extension and so gives no hint.
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return FailureHint::none;
    std::string extension(path.substr(dot));
    // The extensions that matter are ASCII; other bytes of UTF-8 text stay as they are.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension == ".heic" || extension == ".heif" || extension == ".hif") {
        return FailureHint::hevc;
    }
    if (extension == ".avif") return FailureHint::av1;
    return FailureHint::none;
}

std::string failure_text(std::string_view path, bool chinese) {
    return fmt::format("{}\n{}{}", chinese ? HEADLINE_ZH : HEADLINE_EN, path,
                       hint_text(failure_hint_for(path), chinese));
}

std::string damaged_note(bool chinese) { return std::string(chinese ? DAMAGED_ZH : DAMAGED_EN); }

std::string failure_log_line(std::string_view path, std::int32_t hr, std::uint64_t decode_us) {
    // The status code is cast to unsigned so that a negative code prints as 8 hex digits.
    // 0x800700DF prints as "hr=0x800700DF", and 12345 µs prints as "decode_ms=12.3".
    return fmt::format("error: {} hr=0x{:08X} decode_ms={:.1f}", path,
                       static_cast<std::uint32_t>(hr), static_cast<double>(decode_us) / 1000.0);
}
