// WebP through libwebp: scaled decode as the reduction, the first frame of an animation through
// WebPDemux, orientation from an EXIF chunk. An animation's frames come from WebPAnimDecoder,
// which composes each on the canvas with its blending and disposal.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/codecs/codec.h"
#include "platform/codecs/codec_module.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/module_signatures.h"
#include "platform/posix/huge_page_buffer.h"

namespace platform::codecs {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
using DemuxPtr = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

struct FrameIterator {
    WebPIterator it{};
    bool valid = false;
    ~FrameIterator() {
        if (valid) WebPDemuxReleaseIterator(&it);
    }
};

struct ChunkIterator {
    WebPChunkIterator it{};
    bool valid = false;
    ~ChunkIterator() {
        if (valid) WebPDemuxReleaseChunkIterator(&it);
    }
};

DemuxPtr demux(Bytes file) {
    const WebPData data{file.data(), file.size()};
    return DemuxPtr(WebPDemux(&data));
}

std::int32_t read_info(Bytes file, Picture, ImageInfo* info) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK)
        return IMAGING_BAD_DATA;
    info->size = {static_cast<std::uint32_t>(features.width),
                  static_cast<std::uint32_t>(features.height)};
    const DemuxPtr d = demux(file);
    if (!d) return features.has_animation ? IMAGING_BAD_DATA : 0;
    info->frames = std::max<std::uint32_t>(WebPDemuxGetI(d.get(), WEBP_FF_FRAME_COUNT), 1);
    // libwebp's rescaler averages areas, as the scaler does.
    info->reduces_to_any_size = info->frames == 1;
    ChunkIterator exif;
    exif.valid = WebPDemuxGetChunk(d.get(), "EXIF", 1, &exif.it) != 0;
    if (exif.valid)
        info->orientation = read_exif(Bytes(exif.it.chunk.bytes, exif.it.chunk.size)).orientation;
    ChunkIterator icc;
    icc.valid = WebPDemuxGetChunk(d.get(), "ICCP", 1, &icc.it) != 0;
    if (icc.valid) {
        info->colour.kind = ColourProfile::Kind::icc;
        info->colour.icc.assign(icc.it.chunk.bytes, icc.it.chunk.bytes + icc.it.chunk.size);
    }
    return 0;
}

// A still file scales freely; an animation is decoded at its canvas size.
ImageSize closest_size(const ImageInfo& info, ImageSize wanted) {
    if (info.frames > 1 || wanted.width > info.size.width || wanted.height > info.size.height)
        return info.size;
    return {std::max(wanted.width, 1u), std::max(wanted.height, 1u)};
}

std::int32_t decode_into(const std::uint8_t* data, std::size_t length, ImageSize size, bool scale,
                         std::uint8_t* out, std::size_t stride) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return IMAGING_BAD_DATA;
    config.output.colorspace = MODE_bgrA;  // premultiplied BGRA
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * (size.height - 1) + std::size_t{size.width} * 4;
    if (scale) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(size.width);
        config.options.scaled_height = static_cast<int>(size.height);
    }
    const VP8StatusCode status = WebPDecode(data, length, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK              ? 0
           : status == VP8_STATUS_OUT_OF_MEMORY ? IMAGING_OUT_OF_MEMORY
                                                : IMAGING_BAD_DATA;
}

// libwebp decodes into one buffer of the output size: a scaled decode costs only the box.
std::int32_t decode_frame0(Bytes file, const ImageInfo& info, ImageSize size,
                           std::span<std::uint8_t> out) {
    const std::size_t stride = std::size_t{size.width} * 4;
    if (info.frames <= 1)
        return decode_into(file.data(), file.size(), size, !(size == info.size), out.data(),
                           stride);
    if (!(size == info.size)) return IMAGING_BAD_DATA;
    const DemuxPtr d = demux(file);
    if (!d) return IMAGING_BAD_DATA;
    FrameIterator frame;
    frame.valid = WebPDemuxGetFrame(d.get(), 1, &frame.it) != 0;
    if (!frame.valid) return IMAGING_BAD_DATA;
    // The first frame on a transparent canvas.
    const auto x = static_cast<std::uint32_t>(frame.it.x_offset),
               y = static_cast<std::uint32_t>(frame.it.y_offset);
    const auto w = static_cast<std::uint32_t>(frame.it.width),
               h = static_cast<std::uint32_t>(frame.it.height);
    if (x > size.width || y > size.height || w > size.width - x || h > size.height - y)
        return IMAGING_BAD_DATA;
    std::fill(out.begin(), out.end(), 0);
    return decode_into(frame.it.fragment.bytes, frame.it.fragment.size, {w, h}, false,
                       out.data() + std::size_t{y} * stride + std::size_t{x} * 4, stride);
}

std::int32_t decode(Bytes file, Picture, const ImageInfo& info, ImageSize size, RowSink sink,
                    std::uint64_t whole_frame_limit) {
    if (!whole_frame_allowed(size, whole_frame_limit)) return IMAGING_FILE_TOO_LARGE;
    const std::size_t bytes = std::size_t{size.width} * size.height * 4;
    const posix::HugePageBuffer pixels = posix::allocate_in_huge_pages(bytes);
    if (!pixels) return IMAGING_OUT_OF_MEMORY;
    if (const std::int32_t hr = decode_frame0(file, info, size, {pixels.get(), bytes})) return hr;
    return give_frame(sink, pixels.get(), size);
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

struct WebPFrames {
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder;
    ImageSize canvas;
    const std::uint8_t* pixels = nullptr;  // the frame last read, owned by the decoder
    int timestamp_ms = 0;                  // the end of the frame last read
};

void* open_frames(Bytes file, const ImageInfo& info) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
    options.color_mode = MODE_bgrA;  // premultiplied BGRA
    options.use_threads = info.decoding_threads > 1;
    const WebPData data{file.data(), file.size()};
    auto frames = std::unique_ptr<WebPFrames>(new (std::nothrow) WebPFrames);
    if (!frames) return nullptr;
    frames->decoder.reset(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo anim{};
    if (!frames->decoder || !WebPAnimDecoderGetInfo(frames->decoder.get(), &anim)) return nullptr;
    frames->canvas = {anim.canvas_width, anim.canvas_height};
    if (!(frames->canvas == info.size)) return nullptr;
    return frames.release();
}

std::int32_t next_frame(void* state, AnimationFrame* frame) {
    auto& frames = *static_cast<WebPFrames*>(state);
    frames.pixels = nullptr;
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderHasMoreFrames(frames.decoder.get()) ||
        !WebPAnimDecoderGetNext(frames.decoder.get(), &pixels, &timestamp))
        return IMAGING_BAD_DATA;
    frames.pixels = pixels;
    *frame = {};
    frame->size = frames.canvas;
    frame->delay_ms = static_cast<std::uint32_t>(std::max(timestamp - frames.timestamp_ms, 0));
    frame->composed = true;
    frames.timestamp_ms = timestamp;
    return 0;
}

std::int32_t decode_frame(void* state, std::span<std::uint8_t> out) {
    auto& frames = *static_cast<WebPFrames*>(state);
    if (!frames.pixels || !fits(frames.canvas, out.size())) return IMAGING_BAD_DATA;
    std::memcpy(out.data(), std::exchange(frames.pixels, nullptr), out.size());
    return 0;
}

void close_frames(void* state) { delete static_cast<WebPFrames*>(state); }

constexpr AnimationCodec ANIMATION{open_frames, next_frame, decode_frame, close_frames};

}  // namespace

extern "C" TAVREL_MODULE_ENTRY const Codec* tavrel_webp_codec() {
    static const Codec codec{ContainerKind::webp, WEBP_EXTENSIONS, nullptr,    is_webp, read_info,
                             closest_size,        decode,          &ANIMATION};
    return &codec;
}

}  // namespace platform::codecs
