#include "platform/codecs/codec_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace platform::codecs {

namespace {

// <prefix>/bin/tavrel -> <prefix>/lib/tavrel/<file>. Found from the executable's own location,
// never from the environment or the working folder.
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

const Codec* loaded_codec(CodecModule& module) {
    std::call_once(module.once, [&module] {
        const std::string path = module_path(module.file);
        void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto entry =
            handle ? reinterpret_cast<const Codec* (*)()>(dlsym(handle, module.entry)) : nullptr;
        if (entry) {
            module.codec = entry();
        } else {
            const char* error = dlerror();
            std::fprintf(stderr, "tavrel: cannot load %s: %s\n", module.file,
                         error ? error : "the executable's folder is unknown");
        }
    });
    return module.codec;
}

}  // namespace platform::codecs
