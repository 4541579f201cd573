// JPEG XL through libjxl. The header, colours and frame count are read without decoding pixels.
// Frame 0 is decoded whole at its stored size: libjxl 0.7 gives no smaller output (a progressive
// pass comes upsampled to the full size), so the scaler reduces it. Pixels stay as stored and the
// header's orientation goes to the portable code, which applies it once. An animation's frames
// come composed (coalesced) by libjxl, with their blending and disposal.

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/codecs/codec.h"
#include "platform/codecs/codec_module.h"
#include "platform/codecs/module_signatures.h"
#include "platform/posix/huge_page_buffer.h"

namespace platform::codecs {

namespace {

// The file is handed over in steps, so that a stop is heard between them.
constexpr std::size_t INPUT_STEP = std::size_t{1} << 20;

constexpr JxlPixelFormat RGBA8{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};

// libjxl hands every parallel stage of a frame to its runner, which may fail it: a stop is heard
// there, so a small file that expands to a large picture is not decoded to its end for nothing.
struct Runner {
    JxlThreadParallelRunnerPtr threads;  // null: the stages run on the calling thread
    RowSink sink;
    bool stopped = false;
};

JxlParallelRetCode run_stage(void* opaque, void* stage, JxlParallelRunInit init,
                             JxlParallelRunFunction run, std::uint32_t start, std::uint32_t end) {
    auto& runner = *static_cast<Runner*>(opaque);
    if (!still_wanted(runner.sink)) {
        runner.stopped = true;
        return JXL_PARALLEL_RET_RUNNER_ERROR;
    }
    if (runner.threads)
        return JxlThreadParallelRunner(runner.threads.get(), stage, init, run, start, end);
    if (const JxlParallelRetCode failed = init(stage, 1)) return failed;
    for (std::uint32_t i = start; i < end; ++i) run(stage, i, 0);
    return 0;
}

bool go_on(void*, const std::uint8_t*, std::uint32_t) { return true; }
constexpr RowSink NO_STOP{go_on, nullptr};

struct Session {
    JxlDecoderPtr decoder;
    Runner runner;
    Bytes file;
    std::size_t given = 0;  // bytes of the file handed over so far
};

// Null when libjxl cannot be set up. `sink` is asked whether to go on.
std::unique_ptr<Session> open_session(Bytes file, int events, std::uint32_t threads,
                                      RowSink sink) {
    auto session = std::unique_ptr<Session>(new (std::nothrow) Session);
    if (!session) return nullptr;
    session->decoder = JxlDecoderMake(nullptr);
    JxlDecoder* decoder = session->decoder.get();
    if (!decoder || JxlDecoderSubscribeEvents(decoder, events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS)
        return nullptr;
    session->runner.sink = sink;
    if (threads > 1) {
        session->runner.threads = JxlThreadParallelRunnerMake(nullptr, threads);
        if (!session->runner.threads) return nullptr;
    }
    if (JxlDecoderSetParallelRunner(decoder, run_stage, &session->runner) != JXL_DEC_SUCCESS)
        return nullptr;
    session->file = file;
    return session;
}

// The next event the session subscribed to; IMAGING_BAD_DATA for a damaged or truncated file,
// IMAGING_CANCELLED when the sink says stop.
std::int32_t next_event(Session& session, JxlDecoderStatus* event) {
    JxlDecoder* decoder = session.decoder.get();
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_ERROR)
            return session.runner.stopped ? IMAGING_CANCELLED : IMAGING_BAD_DATA;
        if (status != JXL_DEC_NEED_MORE_INPUT) {
            *event = status;
            return 0;
        }
        if (session.given == session.file.size()) return IMAGING_BAD_DATA;
        if (!still_wanted(session.runner.sink)) return IMAGING_CANCELLED;
        const std::size_t unused = session.given == 0 ? 0 : JxlDecoderReleaseInput(decoder);
        const std::size_t start = session.given - unused;
        session.given = std::min(session.file.size(), session.given + INPUT_STEP);
        if (JxlDecoderSetInput(decoder, session.file.data() + start, session.given - start) !=
            JXL_DEC_SUCCESS)
            return IMAGING_BAD_DATA;
        if (session.given == session.file.size()) JxlDecoderCloseInput(decoder);
    }
}

bool is_srgb(const JxlColorEncoding& colour) {
    return (colour.color_space == JXL_COLOR_SPACE_RGB ||
            colour.color_space == JXL_COLOR_SPACE_GRAY) &&
           colour.white_point == JXL_WHITE_POINT_D65 &&
           (colour.color_space == JXL_COLOR_SPACE_GRAY ||
            colour.primaries == JXL_PRIMARIES_SRGB) &&
           colour.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The colours of the decoded pixels: sRGB, or the profile libjxl describes them with.
ColourProfile colour_of(const JxlDecoder* decoder) {
    ColourProfile colour;
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        is_srgb(encoding)) {
        colour.kind = ColourProfile::Kind::srgb;
        return colour;
    }
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return colour;
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       icc.data(), size) != JXL_DEC_SUCCESS)
        return colour;
    colour.kind = ColourProfile::Kind::icc;
    colour.icc = std::move(icc);
    return colour;
}

std::int32_t read_info(Bytes file, Picture, ImageInfo* info) {
    const std::unique_ptr<Session> session =
        open_session(file, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME, 1, NO_STOP);
    if (!session) return IMAGING_OUT_OF_MEMORY;
    JxlBasicInfo basic{};
    std::uint32_t frames = 0;
    for (;;) {
        JxlDecoderStatus event{};
        const std::int32_t hr = next_event(*session, &event);
        // Known the size, a file cut short or damaged further on opens and fails where its
        // pixels are missing; a damaged later frame ends an animation there, as for GIF.
        if (hr != 0 && info->size.width != 0) break;
        if (hr != 0) return hr;
        if (event == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(session->decoder.get(), &basic) != JXL_DEC_SUCCESS)
                return IMAGING_BAD_DATA;
            info->size = {basic.xsize, basic.ysize};
            info->orientation = {TAG_TYPE_SHORT, static_cast<std::uint32_t>(basic.orientation)};
        } else if (event == JXL_DEC_COLOR_ENCODING) {
            info->colour = colour_of(session->decoder.get());
            if (!basic.have_animation) break;
        } else if (event == JXL_DEC_FRAME) {
            ++frames;
        } else if (event == JXL_DEC_SUCCESS) {
            break;
        }
    }
    info->frames = std::max(frames, 1u);
    return 0;
}

// RGBA straight alpha as libjxl gives it -> premultiplied BGRA.
void to_bgra(std::span<std::uint8_t> pixels) {
    swap_red_blue(pixels);
    premultiply_bgra(pixels);
}

// Decodes the frame whose header was just read into `out`, of `size`.
std::int32_t decode_current_frame(Session& session, ImageSize size, std::span<std::uint8_t> out) {
    for (;;) {
        JxlDecoderStatus event{};
        if (const std::int32_t hr = next_event(session, &event)) return hr;
        if (event == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t bytes = 0;
            if (JxlDecoderImageOutBufferSize(session.decoder.get(), &RGBA8, &bytes) !=
                    JXL_DEC_SUCCESS ||
                !fits(size, bytes) || bytes != out.size() ||
                JxlDecoderSetImageOutBuffer(session.decoder.get(), &RGBA8, out.data(), bytes) !=
                    JXL_DEC_SUCCESS)
                return IMAGING_BAD_DATA;
        } else if (event == JXL_DEC_FULL_IMAGE) {
            to_bgra(out);
            return 0;
        } else if (event == JXL_DEC_SUCCESS) {
            return IMAGING_BAD_DATA;  // the file ended before the frame's pixels
        }
    }
}

std::int32_t decode(Bytes file, Picture, const ImageInfo& info, ImageSize size, RowSink sink,
                    std::uint64_t whole_frame_limit) {
    if (!whole_frame_allowed(size, whole_frame_limit)) return IMAGING_FILE_TOO_LARGE;
    const std::size_t bytes = std::size_t{size.width} * size.height * 4;
    const posix::HugePageBuffer pixels = posix::allocate_in_huge_pages(bytes);
    if (!pixels) return IMAGING_OUT_OF_MEMORY;
    const std::unique_ptr<Session> session =
        open_session(file, JXL_DEC_FULL_IMAGE, info.decoding_threads, sink);
    if (!session) return IMAGING_OUT_OF_MEMORY;
    if (const std::int32_t hr = decode_current_frame(*session, size, {pixels.get(), bytes}))
        return hr;
    return give_frame(sink, pixels.get(), size);
}

struct JxlFrames {
    std::unique_ptr<Session> session;
    ImageSize canvas;
    double ms_per_tick = 0;
    bool header_read = false;  // a frame's header was read and its pixels are next
};

void* open_frames(Bytes file, const ImageInfo& info) {
    auto frames = std::unique_ptr<JxlFrames>(new (std::nothrow) JxlFrames);
    if (!frames) return nullptr;
    frames->session = open_session(file, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE,
                                   info.decoding_threads, NO_STOP);
    if (!frames->session) return nullptr;
    JxlDecoderStatus event{};
    JxlBasicInfo basic{};
    if (next_event(*frames->session, &event) != 0 || event != JXL_DEC_BASIC_INFO ||
        JxlDecoderGetBasicInfo(frames->session->decoder.get(), &basic) != JXL_DEC_SUCCESS ||
        !basic.have_animation || basic.animation.tps_numerator == 0)
        return nullptr;
    frames->canvas = {basic.xsize, basic.ysize};
    if (!(frames->canvas == info.size)) return nullptr;
    frames->ms_per_tick =
        1000.0 * basic.animation.tps_denominator / basic.animation.tps_numerator;
    return frames.release();
}

std::int32_t next_frame(void* state, AnimationFrame* frame) {
    auto& frames = *static_cast<JxlFrames*>(state);
    frames.header_read = false;
    JxlDecoderStatus event{};
    if (const std::int32_t hr = next_event(*frames.session, &event)) return hr;
    JxlFrameHeader header{};
    if (event != JXL_DEC_FRAME ||
        JxlDecoderGetFrameHeader(frames.session->decoder.get(), &header) != JXL_DEC_SUCCESS)
        return IMAGING_BAD_DATA;
    *frame = {};
    frame->size = frames.canvas;
    frame->delay_ms = static_cast<std::uint32_t>(
        std::min(header.duration * frames.ms_per_tick, double{UINT32_MAX}));
    frame->composed = true;
    frames.header_read = true;
    return 0;
}

std::int32_t decode_frame(void* state, std::span<std::uint8_t> out) {
    auto& frames = *static_cast<JxlFrames*>(state);
    if (!std::exchange(frames.header_read, false)) return IMAGING_BAD_DATA;
    return decode_current_frame(*frames.session, frames.canvas, out);
}

void close_frames(void* state) { delete static_cast<JxlFrames*>(state); }

constexpr AnimationCodec ANIMATION{open_frames, next_frame, decode_frame, close_frames};

}  // namespace

extern "C" TAVREL_MODULE_ENTRY const Codec* tavrel_jxl_codec() {
    static const Codec codec{ContainerKind::jxl, JXL_EXTENSIONS, nullptr,   is_jxl, read_info,
                             nullptr,            decode,         &ANIMATION};
    return &codec;
}

}  // namespace platform::codecs
