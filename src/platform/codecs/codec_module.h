#pragma once
// Codecs whose libraries are large (libheif with its HEVC and AV1 decoders, libtiff, libwebp)
// are built as modules in <prefix>/lib/tavrel and loaded by the first file that needs one, so
// that opening a JPEG or PNG does not pay for loading them. The program keeps each such codec's
// sniffing and extensions (module_signatures.h) and forwards the rest.

#include <mutex>

#include "platform/codecs/codec.h"
#include "platform/posix/module_file.h"  // TAVREL_MODULE_ENTRY: a module returns its Codec


namespace platform::codecs {

struct CodecModule {
    const char* file;   // in lib/tavrel beside the executable's bin folder
    const char* entry;  // its TAVREL_MODULE_ENTRY function
    std::once_flag once{};
    const Codec* codec = nullptr;  // null when the module could not be loaded
};

// The module's Codec, loading it on the first call; null when it cannot be loaded (said once on
// stderr).
const Codec* loaded_codec(CodecModule& module);

template <CodecModule& module>
bool module_extension_installed(std::string_view extension) {
    const Codec* codec = loaded_codec(module);
    return codec && (!codec->extension_installed || codec->extension_installed(extension));
}

template <CodecModule& module>
std::int32_t module_read_info(Bytes file, Picture picture, ImageInfo* info) {
    const Codec* codec = loaded_codec(module);
    return codec ? codec->read_info(file, picture, info) : IMAGING_UNKNOWN_FORMAT;
}

// Only asked after read_info succeeded, so the module is there.
template <CodecModule& module>
ImageSize module_closest_size(const ImageInfo& info, ImageSize wanted) {
    return loaded_codec(module)->closest_size(info, wanted);
}

template <CodecModule& module>
std::int32_t module_decode(Bytes file, Picture picture, const ImageInfo& info, ImageSize size,
                           RowSink sink, std::uint64_t whole_frame_limit) {
    const Codec* codec = loaded_codec(module);
    return codec ? codec->decode(file, picture, info, size, sink, whole_frame_limit)
                 : IMAGING_UNKNOWN_FORMAT;
}

// An animation is only opened after read_info succeeded, so the module is there.
template <CodecModule& module>
void* module_open_frames(Bytes file, const ImageInfo& info) {
    const AnimationCodec* animation = loaded_codec(module)->animation;
    return animation ? animation->open(file, info) : nullptr;
}

template <CodecModule& module>
std::int32_t module_next_frame(void* frames, AnimationFrame* frame) {
    return loaded_codec(module)->animation->next(frames, frame);
}

template <CodecModule& module>
std::int32_t module_decode_frame(void* frames, std::span<std::uint8_t> out) {
    return loaded_codec(module)->animation->decode(frames, out);
}

template <CodecModule& module>
void module_close_frames(void* frames) {
    loaded_codec(module)->animation->close(frames);
}

template <CodecModule& module>
constexpr AnimationCodec MODULE_ANIMATION{module_open_frames<module>, module_next_frame<module>,
                                          module_decode_frame<module>,
                                          module_close_frames<module>};

}  // namespace platform::codecs
