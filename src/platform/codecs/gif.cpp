// GIF through giflib: the logical screen with the first frame on it, transparency included.
// Frames are counted by skipping their compressed data, never decoding it; a frame is checked
// against the side limit and clipped to the screen before its data is decoded. An animation is read
// frame by frame, each frame decoded as its own rectangle.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/codecs/codec.h"

namespace platform::codecs {

namespace {

constexpr int GCE_TRANSPARENT_FLAG = 0x01;

struct Reader {
    Bytes file;
    std::size_t pos = 0;
};

int read_bytes(GifFileType* gif, GifByteType* data, int length) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(length), reader->file.size() - reader->pos);
    std::memcpy(data, reader->file.data() + reader->pos, count);
    reader->pos += count;
    return static_cast<int>(count);
}

struct Gif {
    Reader reader;
    GifFileType* gif = nullptr;

    explicit Gif(Bytes file) : reader{file} {
        int error = 0;
        gif = DGifOpen(&reader, read_bytes, &error);
    }
    ~Gif() {
        if (gif) DGifCloseFile(gif, nullptr);
    }
    Gif(const Gif&) = delete;
    Gif& operator=(const Gif&) = delete;
};

bool sniff(Bytes head) {
    return head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 ||
                                std::memcmp(head.data(), "GIF89a", 6) == 0);
}

// The graphic control extension's values for the image that follows it.
struct Control {
    int transparent = -1;
    std::uint32_t delay = 10;
    std::uint32_t disposal = 0;
};

// Reads an extension; remembers the values of a graphic control extension.
bool read_extension(GifFileType* gif, Control* control) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        control->transparent = (block[1] & GCE_TRANSPARENT_FLAG) ? block[4] : -1;
        control->disposal = (block[1] >> 2) & 0x07;
        control->delay = static_cast<std::uint32_t>(block[2] | block[3] << 8);
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

bool skip_image_data(GifFileType* gif) {
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
    while (block) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

std::int32_t read_info(Bytes file, Picture, ImageInfo* info) {
    Gif g(file);
    if (!g.gif) return IMAGING_BAD_DATA;
    info->size = {static_cast<std::uint32_t>(g.gif->SWidth),
                  static_cast<std::uint32_t>(g.gif->SHeight)};
    std::uint32_t frames = 0;
    Control control;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        // A broken tail after the first frame only ends the count.
        if (DGifGetRecordType(g.gif, &record) == GIF_ERROR) break;
        if (record == EXTENSION_RECORD_TYPE && !read_extension(g.gif, &control)) break;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(g.gif) == GIF_ERROR) break;
            if (frames == 0 && (info->size.width == 0 || info->size.height == 0))
                info->size = {static_cast<std::uint32_t>(g.gif->Image.Width),
                              static_cast<std::uint32_t>(g.gif->Image.Height)};
            ++frames;
            if (!skip_image_data(g.gif)) break;
        }
    } while (record != TERMINATE_RECORD_TYPE);
    if (frames == 0) return IMAGING_BAD_DATA;
    info->frames = frames;
    return 0;
}

// Reads the records up to the next image descriptor, collecting its control values.
std::int32_t read_image_desc(GifFileType* gif, Control* control) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return IMAGING_BAD_DATA;
        if (record == EXTENSION_RECORD_TYPE && !read_extension(gif, control))
            return IMAGING_BAD_DATA;
    } while (record != IMAGE_DESC_RECORD_TYPE && record != TERMINATE_RECORD_TYPE);
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR)
        return IMAGING_BAD_DATA;
    return 0;
}

// The frame's colours in BGRA; transparent and out-of-map indexes as the decoders below want.
struct Palette {
    const ColorMapObject* map = nullptr;
    int colours = 0;
    int transparent = -1;

    Palette(const GifFileType* gif, int transparent_index)
        : map(gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap),
          colours(map ? map->ColorCount : 0),
          transparent(transparent_index) {}

    // Copies the opaque pixels of a line of indexes; transparent ones leave `out` as it is.
    void draw(const GifPixelType* line, std::size_t count, std::uint8_t* out) const {
        for (std::size_t x = 0; x < count; ++x, out += 4) {
            const int index = line[x];
            if (index == transparent) continue;
            if (index < colours) {
                const GifColorType& c = map->Colors[index];
                out[0] = c.Blue;
                out[1] = c.Green;
                out[2] = c.Red;
            }
            out[3] = 255;
        }
    }
};

// A descriptor beyond the side limit is refused before any of its data is decoded.
bool frame_allowed(const GifImageDesc& frame) {
    return frame.Width > 0 && frame.Height > 0 && static_cast<std::uint32_t>(frame.Width) <= MAX_SIDE &&
           static_cast<std::uint32_t>(frame.Height) <= MAX_SIDE && frame.Left >= 0 && frame.Top >= 0;
}

// Decodes the image just described into `out`, a picture of `size` with the image's top left
// corner at (left, top); transparent pixels leave `out` as it is, parts beyond it are cut off.
// Stops once every row that lands on the picture is drawn.
std::int32_t draw_image(GifFileType* gif, int transparent, ImageSize size, std::size_t left,
                        std::size_t top, std::span<std::uint8_t> out, RowSink sink) {
    const GifImageDesc& frame = gif->Image;
    if (!frame_allowed(frame)) return IMAGING_BAD_DATA;
    const Palette palette(gif, transparent);
    const auto width = static_cast<std::size_t>(frame.Width);
    const auto height = static_cast<std::size_t>(frame.Height);
    const std::size_t visible_width = left < size.width ? std::min(width, size.width - left) : 0;
    std::size_t rows_left = top < size.height ? std::min(height, size.height - top) : 0;
    std::vector<GifPixelType> line(width);
    // Interlaced frames arrive as rows 0, 8, 16..., then 4, 12..., then 2, 6..., then the odd rows.
    constexpr std::size_t interlaced_starts[] = {0, 4, 2, 1}, interlaced_steps[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes && rows_left > 0; ++pass) {
        const std::size_t start = frame.Interlace ? interlaced_starts[pass] : 0;
        const std::size_t step = frame.Interlace ? interlaced_steps[pass] : 1;
        for (std::size_t row = start; row < height && rows_left > 0; row += step) {
            if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR)
                return IMAGING_BAD_DATA;
            if (row % 64 == 0 && !still_wanted(sink)) return IMAGING_CANCELLED;
            const std::size_t y = row + top;
            if (y >= size.height) continue;
            palette.draw(line.data(), visible_width, out.data() + (y * size.width + left) * 4);
            --rows_left;
        }
    }
    return 0;
}

bool no_stop(void*, const std::uint8_t*, std::uint32_t) { return true; }

// The still picture: the logical screen with the first frame on it, row by row. Rows of the
// screen the frame does not cover go to the sink as transparent rows; an interlaced frame is
// drawn whole first, within the limit.
std::int32_t decode(Bytes file, Picture, const ImageInfo&, ImageSize size, RowSink sink,
                    std::uint64_t whole_frame_limit) {
    Gif g(file);
    if (!g.gif) return IMAGING_BAD_DATA;
    Control control;
    if (const std::int32_t hr = read_image_desc(g.gif, &control)) return hr;
    const GifImageDesc& frame = g.gif->Image;
    if (!frame_allowed(frame)) return IMAGING_BAD_DATA;
    const auto left = static_cast<std::size_t>(frame.Left), top = static_cast<std::size_t>(frame.Top);
    const std::size_t stride = std::size_t{size.width} * 4;
    if (frame.Interlace) {
        if (!whole_frame_allowed(size, whole_frame_limit)) return IMAGING_FILE_TOO_LARGE;
        std::vector<std::uint8_t> pixels(stride * size.height, 0);
        if (const std::int32_t hr =
                draw_image(g.gif, control.transparent, size, left, top, pixels, sink))
            return hr;
        return give_frame(sink, pixels.data(), size);
    }
    const std::uint32_t first = static_cast<std::uint32_t>(std::min<std::size_t>(top, size.height));
    const std::uint32_t end = static_cast<std::uint32_t>(
        std::min<std::size_t>(top + static_cast<std::size_t>(frame.Height), size.height));
    if (first > 0)
        if (const std::int32_t hr = give_rows(sink, nullptr, first)) return hr;
    const Palette palette(g.gif, control.transparent);
    const std::size_t visible_width =
        left < size.width ? std::min<std::size_t>(static_cast<std::size_t>(frame.Width), size.width - left) : 0;
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    std::vector<std::uint8_t> row(stride);
    for (std::uint32_t y = first; y < end; ++y) {
        if (DGifGetLine(g.gif, line.data(), frame.Width) == GIF_ERROR) return IMAGING_BAD_DATA;
        std::fill(row.begin(), row.end(), 0);
        palette.draw(line.data(), visible_width, row.data() + left * 4);
        if (const std::int32_t hr = give_rows(sink, row.data(), 1)) return hr;
    }
    // Rows below the screen are never decoded.
    return end < size.height ? give_rows(sink, nullptr, size.height - end) : 0;
}

// An animation's frames, each decoded as its own rectangle.
struct GifFrames {
    Gif gif;
    Control control;  // of the frame last read
    ImageSize size;   // of the frame last read; 0 until one is read

    explicit GifFrames(Bytes file) : gif(file) {}
};

void* open_frames(Bytes file, const ImageInfo&) {
    auto* frames = new (std::nothrow) GifFrames(file);
    if (frames && !frames->gif.gif) {
        delete frames;
        return nullptr;
    }
    return frames;
}

std::int32_t next_frame(void* state, AnimationFrame* frame) {
    auto& frames = *static_cast<GifFrames*>(state);
    frames.control = {};
    frames.size = {};
    if (const std::int32_t hr = read_image_desc(frames.gif.gif, &frames.control)) return hr;
    const GifImageDesc& desc = frames.gif.gif->Image;
    frames.size = {static_cast<std::uint32_t>(std::max(desc.Width, 0)),
                   static_cast<std::uint32_t>(std::max(desc.Height, 0))};
    *frame = {static_cast<std::uint32_t>(std::max(desc.Left, 0)),
              static_cast<std::uint32_t>(std::max(desc.Top, 0)), frames.size,
              frames.control.delay * 10, frames.control.disposal};
    return 0;
}

std::int32_t decode_frame(void* state, std::span<std::uint8_t> out) {
    auto& frames = *static_cast<GifFrames*>(state);
    // Each frame decodes once: a second call would read past its data.
    const ImageSize size = std::exchange(frames.size, {});
    if (size.width == 0 || size.height == 0 || size.width > MAX_SIDE || size.height > MAX_SIDE ||
        !fits(size, out.size()))
        return IMAGING_BAD_DATA;
    std::fill(out.begin(), out.end(), 0);
    return draw_image(frames.gif.gif, frames.control.transparent, size, 0, 0, out,
                      RowSink{no_stop, nullptr});
}

void close_frames(void* state) { delete static_cast<GifFrames*>(state); }

constexpr AnimationCodec ANIMATION{open_frames, next_frame, decode_frame, close_frames};

constexpr const char* EXTENSIONS[] = {".gif"};

}  // namespace

const Codec GIF_CODEC{ContainerKind::gif, EXTENSIONS, nullptr, sniff,   read_info,
                      nullptr,            decode,     &ANIMATION};

}  // namespace platform::codecs
