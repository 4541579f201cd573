#include "support/peak_memory.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

}  // namespace

long peak_growth_kib(const std::function<void()>& work) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS:");
    work();
    return status_kib("VmHWM:") - before;
}
