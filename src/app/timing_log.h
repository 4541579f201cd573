#pragma once
// The two line forms of the timing log file, CR LF included; control characters in the message
// are escaped so that every entry stays one line.

#include <string>
#include <string_view>

// "[%6.1fms] message": at least six characters of time, wider from 10000 ms on.
std::string timed_log_line(double elapsed_ms, std::string_view message);
// "MARK message".
std::string mark_log_line(std::string_view message);
