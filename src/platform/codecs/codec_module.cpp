/*
 * Loads a module's codec at most once per CodecModule: the first caller resolves the entry symbol
 * and calls it, and later or concurrent callers get the stored result.
 */
#include "platform/codecs/codec_module.h"

#include "platform/posix/module_file.h"

namespace platform::codecs {

const Codec* loaded_codec(CodecModule& module) {
    std::call_once(module.once, [&module] {
        const auto entry = reinterpret_cast<const Codec* (*)()>(
            posix::module_symbol(module.file, module.entry));
        // A missing symbol leaves codec null, and call_once does not try again.
        if (entry) module.codec = entry();
    });
    return module.codec;
}

}  // namespace platform::codecs
