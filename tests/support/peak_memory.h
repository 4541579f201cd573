#pragma once

#include <functional>

// The growth of this process's peak resident memory while `work` runs, in KiB: the peak is reset
// first, so earlier allocations do not count. Reads /proc/self (Linux).
long peak_growth_kib(const std::function<void()>& work);
