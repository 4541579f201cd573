#pragma once
// Imaging seam: a small codec API shaped like WIC. One factory per decoding thread.
// Implemented by platform/codecs (Linux) and platform/wic (Windows).
//
// Pixels come out in the program's one format: 32-bit premultiplied BGRA, rows top to bottom,
// stride = width * 4 (see decode/decoded.h). Failures are HRESULT-style status codes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/colour.h"

namespace platform {

struct ImagingFactory;
struct ImagingFactoryDeleter {
    void operator()(ImagingFactory* factory) const;
};
using ImagingFactoryPtr = std::unique_ptr<ImagingFactory, ImagingFactoryDeleter>;

// What a decoding thread works for: the image on screen may use every core inside one decode
// (a HEIF grid's tiles); background work (preloads, thumbnails, copies) uses a few, so that it
// never starves the image on screen.
enum class DecodeUse { on_screen, background };

// Made once by each thread that decodes; null when the codecs cannot be set up.
ImagingFactoryPtr create_imaging_factory(DecodeUse use = DecodeUse::background);

// Status codes of the codecs.
constexpr std::int32_t IMAGING_FILE_NOT_FOUND = static_cast<std::int32_t>(0x80070002);
constexpr std::int32_t IMAGING_ACCESS_DENIED = static_cast<std::int32_t>(0x80070005);
constexpr std::int32_t IMAGING_OUT_OF_MEMORY = static_cast<std::int32_t>(0x8007000E);
constexpr std::int32_t IMAGING_UNKNOWN_FORMAT = static_cast<std::int32_t>(0x88982F50);
constexpr std::int32_t IMAGING_BAD_DATA = static_cast<std::int32_t>(0x88982F60);
// A frame that only decodes whole needs more memory than the caller allows.
constexpr std::int32_t IMAGING_FILE_TOO_LARGE = static_cast<std::int32_t>(0x800700DF);
// The row sink asked to stop.
constexpr std::int32_t IMAGING_CANCELLED = static_cast<std::int32_t>(0x800704C7);

// `other`: a format only the system's codecs know (on Windows: ICO, JPEG XR, DDS...).
enum class ContainerKind { jpeg, png, gif, bmp, tiff, webp, heif, jxl, other };

// One opened image file (or an image embedded in one). Owns its bytes.
struct ImageDecoder;
struct ImageDecoderDeleter {
    void operator()(ImageDecoder* decoder) const;
};
using ImageDecoderPtr = std::unique_ptr<ImageDecoder, ImageDecoderDeleter>;

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The orientation tag as the file stores it: TIFF field type (3 = SHORT, 0 = no tag) and value.
struct OrientationTag {
    std::uint16_t type = 0;
    std::uint32_t value = 0;
};
constexpr std::uint16_t TAG_TYPE_SHORT = 3;

// Opens a file by its content (never by its extension): a file whose first bytes no codec
// claims is refused before the rest is read.
// Null with *hr set on failure (missing, access denied, unknown format, corrupt).
ImageDecoderPtr open_image(ImagingFactory* factory, const std::string& path, std::int32_t* hr);

ContainerKind container_kind(const ImageDecoder& decoder);
std::uint32_t frame_count(const ImageDecoder& decoder);
// Size of frame 0 as stored, before orientation.
ImageSize frame_size(const ImageDecoder& decoder);
OrientationTag orientation_tag(const ImageDecoder& decoder);
// What the file says about the colours of frame 0: an embedded ICC profile (JPEG APP2, PNG iCCP,
// WebP ICCP, TIFF tag 34675, HEIF colr) or the numbers of PNG sRGB/gAMA/cHRM and HEIF nclx.
const ColourProfile& colour_profile(const ImageDecoder& decoder);

// The small picture the file carries (EXIF IFD1 of a JPEG, a HEIF thumbnail); null when none.
ImageDecoderPtr open_thumbnail(const ImageDecoder& decoder);
// The codec's large preview (the MPF preview of a JPEG); null when none.
ImageDecoderPtr open_preview(const ImageDecoder& decoder);

// Smallest size the codec itself can decode frame 0 at, of at least `wanted` on each side
// (JPEG DCT scaling, WebP scaled decode); the frame size when the codec cannot reduce.
ImageSize closest_reduced_size(const ImageDecoder& decoder, ImageSize wanted);
// True when the codec's own reduction reaches any smaller size by area averaging, as well as the
// scaler would (a still WebP): the decode then goes straight to the size shown.
bool reduces_to_any_size(const ImageDecoder& decoder);

// Receives decoded rows of width * 4 bytes as the codec makes them, `count` rows one after
// another in `rows`, in the decoder's row order. `rows` null means `count` fully transparent
// rows; a count of 0 only asks whether to go on. Returns false to stop the decode.
struct RowSink {
    bool (*take)(void* context, const std::uint8_t* rows, std::uint32_t count);
    void* context = nullptr;
};

// Codecs give rows top to bottom, except a bottom-up run-length BMP, which gives them bottom
// to top as the file stores them.
enum class RowOrder { top_down, bottom_up };
RowOrder row_order(const ImageDecoder& decoder);

// Decodes frame 0 at `size` (the frame size or a closest_reduced_size answer) into `sink`,
// every row exactly once. A codec that can only decode the whole frame at once (an interlaced
// PNG, a single-strip TIFF, HEIF, JPEG XL) first checks that the whole frame it holds, 4 bytes a
// pixel, fits `whole_frame_limit` (else IMAGING_FILE_TOO_LARGE): for HEIF that is the frame size
// even when it reduces; the others keep only a few rows. Returns 0,
// IMAGING_CANCELLED when the sink said stop, or another status.
std::int32_t decode_frame_rows(const ImageDecoder& decoder, ImageSize size, RowSink sink,
                               std::uint64_t whole_frame_limit);

// decode_frame_rows into `out`, which must hold exactly size.width * size.height * 4 bytes and
// is written whole, top row first. Returns 0 or a status.
std::int32_t decode_frame(const ImageDecoder& decoder, ImageSize size, std::span<std::uint8_t> out);

// The frames of an animation (GIF; WebP and JPEG XL on Linux), read one after another. Borrows
// the decoder's bytes: the decoder must outlive it.
struct AnimationReader;
struct AnimationReaderDeleter {
    void operator()(AnimationReader* reader) const;
};
using AnimationReaderPtr = std::unique_ptr<AnimationReader, AnimationReaderDeleter>;

// One frame's rectangle on the logical screen and its graphic control values.
struct AnimationFrame {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    ImageSize size;
    std::uint32_t delay_ms = 100;  // as stored; a GIF without a graphic control extension: 100
    std::uint32_t disposal = 0;
    // The frame is the whole canvas already composed by the codec (WebP, JPEG XL): its
    // transparent pixels are copied too.
    bool composed = false;
};

// Null for a format without animations, or when the file cannot be read again.
AnimationReaderPtr open_animation(const ImageDecoder& decoder);
// Reads the next frame's descriptor (not its pixels). 0, or a status when no frame is left or
// the file is damaged.
std::int32_t next_animation_frame(AnimationReader& reader, AnimationFrame* frame);
// Decodes the frame just read into `out` (exactly its width * height * 4 bytes), premultiplied
// BGRA with transparent pixels zero. Returns 0 or a status.
std::int32_t decode_animation_frame(AnimationReader& reader, std::span<std::uint8_t> out);

// An EXIF RATIONAL as stored; a denominator of 0 means absent.
struct Rational {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    bool operator==(const Rational&) const = default;
};

// What a file tells of the photo, as stored: empty texts and zero numbers where it says nothing.
struct PhotoTags {
    std::string date_taken;  // EXIF "YYYY:MM:DD HH:MM:SS"
    std::string camera_make;
    std::string camera_model;
    std::string lens;
    Rational exposure_time;  // seconds
    Rational f_number;
    Rational focal_length;  // millimetres
    std::uint32_t iso = 0;
    std::string colour_profile;  // the embedded profile's name, or the EXIF colour space's
    bool operator==(const PhotoTags&) const = default;
};

// Reads the metadata a JPEG, PNG, WebP or TIFF file carries ahead of or beside its pixels (a
// TIFF whole, up to 64 MiB; the others' first 256 KiB), never the pixels; all empty for any
// other file or one that cannot be read.
PhotoTags read_photo_tags(const std::string& path);

// Extensions the installed codecs declare, lower case with the dot, in one fixed order. Loads no
// codec module: whether a module's decoder for an extension is there is extension_decodable's.
const std::vector<std::string>& codec_extensions();
// False when the codec that declares `extension` (lower case, with the dot) has no decoder for it
// here. May load that codec's module, so it is asked only for a file with that extension.
bool extension_decodable(std::string_view extension);

}  // namespace platform
