// The diagnostic timing log: one line per event, appended to the file named by TAVREL_TIMING.
// Every line also goes to the debugger channel (quiet on Linux).

#include "app/timing_log.h"

#include <fmt/format.h>

#include "app/app.h"
#include "platform/system.h"

namespace {

// A copy of App::log_path that outlives the App, so that the shutdown marks still land.
std::string g_log_path;
// A copy of App::start_us for lines written by worker threads.
std::int64_t g_start_us = 0;

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
// The original kept its paths in buffers of this many characters.
constexpr std::size_t max_path_chars = 260;

// Its characters were UTF-16 units: a four-byte UTF-8 sequence took two of them.
std::size_t utf16_units(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char byte : utf8) count += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    return count;
}

// One step, one line: a control character (a file name may hold a line feed) is written as
// \n, \r, \t or \xHH.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += fmt::format("\\x{:02X}", byte);
        }
    }
    return out;
}

void append_line(const std::string& path, const std::string& line) {
    if (!path.empty()) platform::append_to_file(path, line, utf8_bom);
}

}  // namespace

// Lines end in CR LF, as a Windows text-mode file writes them.
std::string timed_log_line(double elapsed_ms, std::string_view message) {
    return fmt::format("[{:6.1f}ms] {}\r\n", elapsed_ms, escaped(message));
}

std::string mark_log_line(std::string_view message) {
    return fmt::format("MARK {}\r\n", escaped(message));
}

void App::init_timing_log() {
    std::string value = platform::get_env("TAVREL_TIMING");
    if (value.empty() || utf16_units(value) >= max_path_chars) return;
    log_path = value == "1" ? platform::temp_dir() + "tavrel_timings.log" : value;
    g_log_path = log_path;
    g_start_us = start_us;
    // Only a regular file is deleted: TAVREL_TIMING=/dev/stderr must not harm anything.
    platform::remove_regular_file(log_path);
}

double App::elapsed_ms() const {
    return static_cast<double>(platform::now_us() - start_us) / 1000.0;
}

void App::log(std::string_view message) {
    platform::debug_output(message);
    platform::debug_output("\n");
    append_line(log_path, timed_log_line(elapsed_ms(), message));
}

void log_mark(std::string_view message) {
    platform::debug_output(message);
    platform::debug_output("\n");
    append_line(g_log_path, mark_log_line(message));
}

void log_from_worker(std::string_view message) {
    const double elapsed = static_cast<double>(platform::now_us() - g_start_us) / 1000.0;
    append_line(g_log_path, timed_log_line(elapsed, message));
}
