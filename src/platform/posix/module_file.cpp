#include "platform/posix/module_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace platform::posix {

namespace {

// <prefix>/bin/tavrel -> <prefix>/lib/tavrel/<file>.
std::string module_path(const char* file) {
    std::string exe(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= exe.size()) return {};
    exe.resize(static_cast<std::size_t>(length));
    const std::size_t bin = exe.rfind('/');
    const std::size_t prefix = bin == std::string::npos || bin == 0 ? std::string::npos
                                                                   : exe.rfind('/', bin - 1);
    if (prefix == std::string::npos) return {};
    return exe.substr(0, prefix + 1) + "lib/tavrel/" + file;
}

}  // namespace

void* module_symbol(const char* file, const char* symbol) {
    const std::string path = module_path(file);
    void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* found = handle ? dlsym(handle, symbol) : nullptr;
    if (!found) {
        const char* error = dlerror();
        std::fprintf(stderr, "tavrel: cannot load %s: %s\n", file,
                     error ? error : "the executable's folder is unknown");
    }
    return found;
}

}  // namespace platform::posix
