#include <windows.h>

#include "platform/system.h"

namespace platform {

namespace {

std::int64_t perf_frequency() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return static_cast<std::int64_t>(value.QuadPart);
    }();
    return frequency;
}

}  // namespace

std::int64_t now_us() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const std::int64_t frequency = perf_frequency();
    // Whole seconds and the remainder apart, so that no counter value overflows.
    const std::int64_t seconds = counter.QuadPart / frequency;
    const std::int64_t rest = counter.QuadPart % frequency;
    return seconds * 1000000 + rest * 1000000 / frequency;
}

}  // namespace platform
