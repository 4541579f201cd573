#pragma once
// The user-visible texts in English and Chinese, and the one-time choice between them.

#include <cstdint>
#include <string>
#include <string_view>

// True for every Chinese interface language ("zh", "zh_CN.UTF-8", "zh_TW", ...).
bool language_is_chinese(std::string_view language);

// Decided once per process from platform::ui_language(); safe to call from any thread.
bool ui_is_chinese();

// The Chinese or the English form of a text, by ui_is_chinese().
std::string pick_ui_text(std::string_view chinese, std::string_view english);

enum class FailureHint { none, hevc, av1 };

// Chosen by the text from the last '.' of the whole path, lower-cased.
FailureHint failure_hint_for(std::string_view path);

// Headline, line feed, the path, then the codec hint (if any) after a blank line.
std::string failure_text(std::string_view path, bool chinese);

// The one-line note under a damaged file's picture, of which only a part could be read.
std::string damaged_note(bool chinese);

// The "error:" line of the timing log for a failed image.
std::string failure_log_line(std::string_view path, std::int32_t hr, std::uint64_t decode_us);
