// The animation seam over the codec table: each codec with animations reads its own frames.

#include <new>

#include "platform/codecs/codec.h"
#include "platform/imaging.h"

// Pairs a codec's animation table with the opaque frame state that its open made; the destructor
// closes that state through the same table, and closes nothing when open gave null.
struct platform::AnimationReader {
    const codecs::AnimationCodec* codec = nullptr;
    void* frames = nullptr;
    ~AnimationReader() {
        if (frames) codec->close(frames);
    }
};

namespace platform {

void AnimationReaderDeleter::operator()(AnimationReader* reader) const { delete reader; }

// Null when the decoder's codec has no animation table, when allocation fails, or when the codec
// cannot read the frames; in that last case the reader is deleted with frames still null.
AnimationReaderPtr open_animation(const ImageDecoder& decoder) {
    const codecs::AnimationCodec* codec = decoder.codec->animation;
    if (!codec) return nullptr;
    AnimationReaderPtr reader(new (std::nothrow) AnimationReader);
    if (!reader) return nullptr;
    reader->codec = codec;
    reader->frames = codec->open(decoder.bytes, decoder.info);
    if (!reader->frames) return nullptr;
    return reader;
}

// Forwards to the codec, which keeps its place in the frame state between calls.
std::int32_t next_animation_frame(AnimationReader& reader, AnimationFrame* frame) {
    return reader.codec->next(reader.frames, frame);
}

std::int32_t decode_animation_frame(AnimationReader& reader, std::span<std::uint8_t> out) {
    return reader.codec->decode(reader.frames, out);
}

}  // namespace platform
