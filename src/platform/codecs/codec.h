#pragma once
// What every format file provides, and the record of one opened image. Private to the codecs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/imaging.h"

namespace platform::codecs {

using Bytes = std::span<const std::uint8_t>;

// Largest side any codec decodes; the portable decoder refuses larger frames before decoding.
constexpr std::uint32_t MAX_SIDE = 16384;
// Largest file read into memory.
constexpr std::uint64_t MAX_FILE_BYTES = std::uint64_t{1} << 30;

// Which picture of a file a decoder addresses.
enum class Picture { main, thumbnail };

struct ImageInfo {
    ImageSize size;
    std::uint32_t frames = 1;
    OrientationTag orientation;
    Bytes thumbnail;  // an embedded file (a JPEG) inside the bytes, or empty
    Bytes preview;
    bool has_thumbnail_picture = false;  // the codec's own thumbnail (Picture::thumbnail)
    ColourProfile colour;
    RowOrder row_order = RowOrder::top_down;
    bool reduces_to_any_size = false;  // see platform::reduces_to_any_size
    // Not from the file: how many threads one decode may use (see DecodeUse).
    std::uint32_t decoding_threads = 1;
};

// The frames of an animation, read one after another (see platform::AnimationReader). A codec
// whose library composes the frames gives each as the whole canvas, to be copied as it is.
struct AnimationCodec {
    // Null when the file's frames cannot be read.
    void* (*open)(Bytes file, const ImageInfo& info);
    std::int32_t (*next)(void* frames, AnimationFrame* frame);
    std::int32_t (*decode)(void* frames, std::span<std::uint8_t> out);
    void (*close)(void* frames);
};

struct Codec {
    ContainerKind kind;
    std::span<const char* const> extensions;
    // Null when every extension is always decodable.
    bool (*extension_installed)(std::string_view extension);
    bool (*sniff)(Bytes head);
    std::int32_t (*read_info)(Bytes file, Picture picture, ImageInfo* info);
    // Null when the codec cannot reduce while decoding.
    ImageSize (*closest_size)(const ImageInfo& info, ImageSize wanted);
    // Gives every row of the frame at `size` to `sink` (see decode_frame_rows); `size` is the
    // frame size unless closest_size gave it.
    std::int32_t (*decode)(Bytes file, Picture picture, const ImageInfo& info, ImageSize size,
                           RowSink sink, std::uint64_t whole_frame_limit);
    // Null when the format has no animations.
    const AnimationCodec* animation = nullptr;
};

extern const Codec JPEG_CODEC;
extern const Codec PNG_CODEC;
extern const Codec GIF_CODEC;
extern const Codec BMP_CODEC;
extern const Codec TIFF_CODEC;
extern const Codec WEBP_CODEC;
extern const Codec HEIF_CODEC;
extern const Codec JXL_CODEC;

// Every codec, in the fixed order of the extension list.
std::span<const Codec* const> codec_table();

// Premultiplies straight-alpha BGRA in place.
void premultiply_bgra(std::span<std::uint8_t> pixels);
// RGBA <-> BGRA in place.
void swap_red_blue(std::span<std::uint8_t> pixels);
// True when width * height * 4 is exactly `bytes`.
bool fits(ImageSize size, std::size_t bytes);
// True when a whole frame of `size` may be held under `limit` bytes.
bool whole_frame_allowed(ImageSize size, std::uint64_t limit);

// Hands `count` rows to the sink; IMAGING_CANCELLED when it says stop.
std::int32_t give_rows(RowSink sink, const std::uint8_t* rows, std::uint32_t count);
// Hands a whole frame to the sink in bands, so that a stop is heard between them.
std::int32_t give_frame(RowSink sink, const std::uint8_t* pixels, ImageSize size);
// False once the sink wants no more rows; for long work before the first row.
bool still_wanted(RowSink sink);

}  // namespace platform::codecs

struct platform::ImageDecoder {
    std::shared_ptr<const void> file;  // keeps the file's bytes alive: a buffer or a mapping
    codecs::Bytes bytes;               // the whole file, or an embedded image inside it
    const codecs::Codec* codec = nullptr;
    codecs::Picture picture = codecs::Picture::main;
    codecs::ImageInfo info;
};
