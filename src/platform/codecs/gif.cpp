// GIF through giflib: the logical screen with the first frame on it, transparency included.
// Frames are counted by skipping their compressed data, never decoding it. An animation is read
// frame by frame through AnimationReader, each frame decoded as its own rectangle.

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

// Decodes the image just described into `out`, a picture of `size` with the image's top left
// corner at (left, top); transparent pixels leave `out` as it is, parts beyond it are cut off.
std::int32_t draw_image(GifFileType* gif, int transparent, ImageSize size, std::size_t left,
                        std::size_t top, std::span<std::uint8_t> out) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    const int colours = map ? map->ColorCount : 0;
    const auto width = static_cast<std::size_t>(std::max(frame.Width, 0));
    const auto height = static_cast<std::size_t>(std::max(frame.Height, 0));
    std::vector<GifPixelType> line(std::max<std::size_t>(width, 1));
    // Interlaced frames arrive as rows 0, 8, 16..., then 4, 12..., then 2, 6..., then the odd rows.
    std::vector<std::size_t> order;
    order.reserve(height);
    if (frame.Interlace) {
        constexpr std::size_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (std::size_t y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
    } else {
        for (std::size_t y = 0; y < height; ++y) order.push_back(y);
    }
    for (const std::size_t row : order) {
        if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR)
            return IMAGING_BAD_DATA;
        const std::size_t y = row + top;
        if (y >= size.height) continue;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t cx = x + left;
            if (cx >= size.width) break;
            const int index = line[x];
            if (index == transparent) continue;
            std::uint8_t* pixel = out.data() + (y * size.width + cx) * 4;
            if (index < colours) {
                const GifColorType& c = map->Colors[index];
                pixel[0] = c.Blue;
                pixel[1] = c.Green;
                pixel[2] = c.Red;
            }
            pixel[3] = 255;
        }
    }
    return 0;
}

std::int32_t decode(Bytes file, Picture, const ImageInfo&, ImageSize size,
                    std::span<std::uint8_t> out) {
    Gif g(file);
    if (!g.gif) return IMAGING_BAD_DATA;
    std::fill(out.begin(), out.end(), 0);
    Control control;
    if (const std::int32_t hr = read_image_desc(g.gif, &control)) return hr;
    const GifImageDesc& frame = g.gif->Image;
    return draw_image(g.gif, control.transparent, size,
                      static_cast<std::size_t>(std::max(frame.Left, 0)),
                      static_cast<std::size_t>(std::max(frame.Top, 0)), out);
}

constexpr const char* EXTENSIONS[] = {".gif"};

}  // namespace

const Codec GIF_CODEC{ContainerKind::gif, EXTENSIONS, nullptr, sniff, read_info, nullptr, decode};

}  // namespace platform::codecs

struct platform::AnimationReader {
    codecs::Gif gif;
    codecs::Control control;  // of the frame last read
    ImageSize size;           // of the frame last read; 0 until one is read

    explicit AnimationReader(codecs::Bytes file) : gif(file) {}
};

namespace platform {

void AnimationReaderDeleter::operator()(AnimationReader* reader) const { delete reader; }

AnimationReaderPtr open_animation(const ImageDecoder& decoder) {
    if (decoder.codec != &codecs::GIF_CODEC) return nullptr;
    AnimationReaderPtr reader(new (std::nothrow) AnimationReader(decoder.bytes));
    if (!reader || !reader->gif.gif) return nullptr;
    return reader;
}

std::int32_t next_animation_frame(AnimationReader& reader, AnimationFrame* frame) {
    reader.control = {};
    reader.size = {};
    if (const std::int32_t hr = codecs::read_image_desc(reader.gif.gif, &reader.control)) return hr;
    const GifImageDesc& desc = reader.gif.gif->Image;
    reader.size = {static_cast<std::uint32_t>(std::max(desc.Width, 0)),
                   static_cast<std::uint32_t>(std::max(desc.Height, 0))};
    *frame = {static_cast<std::uint32_t>(std::max(desc.Left, 0)),
              static_cast<std::uint32_t>(std::max(desc.Top, 0)), reader.size, reader.control.delay,
              reader.control.disposal};
    return 0;
}

std::int32_t decode_animation_frame(AnimationReader& reader, std::span<std::uint8_t> out) {
    // Each frame decodes once: a second call would read past its data.
    const ImageSize size = std::exchange(reader.size, {});
    if (size.width == 0 || size.height == 0 || size.width > codecs::MAX_SIDE ||
        size.height > codecs::MAX_SIDE || !codecs::fits(size, out.size()))
        return IMAGING_BAD_DATA;
    std::fill(out.begin(), out.end(), 0);
    return codecs::draw_image(reader.gif.gif, reader.control.transparent, size, 0, 0, out);
}

}  // namespace platform
