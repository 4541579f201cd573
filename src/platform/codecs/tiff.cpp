// TIFF through libtiff: the first page through its RGBA interface, with its orientation tag.
// libtiff's messages are silenced per handle; its allocations are capped.

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codecs/codec.h"

namespace platform::codecs {

namespace {

// A single libtiff allocation above this is a broken or hostile file (a 16384 x 16384 RGBA
// page is 1 GiB, and libtiff reads strips, not pages).
constexpr tmsize_t MAX_SINGLE_ALLOCATION = tmsize_t{256} << 20;

struct Reader {
    Bytes file;
    toff_t pos = 0;
};

tmsize_t read_bytes(thandle_t handle, void* data, tmsize_t length) {
    auto* reader = static_cast<Reader*>(handle);
    if (length <= 0 || reader->pos >= reader->file.size()) return 0;
    const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(length),
                                               reader->file.size() - reader->pos);
    std::memcpy(data, reader->file.data() + reader->pos, count);
    reader->pos += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t write_bytes(thandle_t, void*, tmsize_t) { return 0; }
toff_t seek(thandle_t handle, toff_t offset, int whence) {
    auto* reader = static_cast<Reader*>(handle);
    const toff_t base = whence == SEEK_CUR   ? reader->pos
                        : whence == SEEK_END ? reader->file.size()
                                             : 0;
    reader->pos = base + offset;
    return reader->pos;
}
int close_file(thandle_t) { return 0; }
toff_t file_size(thandle_t handle) { return static_cast<Reader*>(handle)->file.size(); }
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Tiff {
    Reader reader;
    TIFF* tif = nullptr;

    explicit Tiff(Bytes file) : reader{file} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, MAX_SINGLE_ALLOCATION);
        // "m": no memory mapping, we already hold the bytes.
        tif = TIFFClientOpenExt("tiff", "rm", &reader, read_bytes, write_bytes, seek, close_file,
                                file_size, nullptr, nullptr, options);
        TIFFOpenOptionsFree(options);
    }
    ~Tiff() {
        if (tif) TIFFClose(tif);
    }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;
};

bool sniff(Bytes head) {
    return head.size() >= 4 &&
           (std::memcmp(head.data(), "II*\0", 4) == 0 ||
            std::memcmp(head.data(), "MM\0*", 4) == 0 ||
            std::memcmp(head.data(), "II+\0", 4) == 0 || std::memcmp(head.data(), "MM\0+", 4) == 0);
}

std::int32_t read_info(Bytes file, Picture, ImageInfo* info) {
    Tiff t(file);
    if (!t.tif) return IMAGING_BAD_DATA;
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &height))
        return IMAGING_BAD_DATA;
    info->size = {width, height};
    std::uint16_t orientation = 0;
    if (TIFFGetField(t.tif, TIFFTAG_ORIENTATION, &orientation))
        info->orientation = {TAG_TYPE_SHORT, orientation};
    info->frames = std::max<tdir_t>(TIFFNumberOfDirectories(t.tif), 1);
    std::uint32_t icc_length = 0;
    const std::uint8_t* icc = nullptr;
    if (TIFFGetField(t.tif, TIFFTAG_ICCPROFILE, &icc_length, &icc) && icc) {
        info->colour.kind = ColourProfile::Kind::icc;
        info->colour.icc.assign(icc, icc + icc_length);
    }
    return 0;
}

struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
};

// Rows in each band that libtiff decodes at once: a strip, or a row of tiles; at least this
// many, so that pages of one-row strips do not cost a call per row.
constexpr std::uint32_t MIN_BAND_ROWS = 16;

std::uint32_t band_rows(TIFF* tif, std::uint32_t height) {
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, height);
    return std::min(height, (MIN_BAND_ROWS + unit - 1) / unit * unit);
}

// The page in bands of whole strips or tile rows, so that each is decoded once and only a band
// is held; a page stored as one strip is one band, within the limit.
std::int32_t decode(Bytes file, Picture, const ImageInfo&, ImageSize size, RowSink sink,
                    std::uint64_t whole_frame_limit) {
    Tiff t(file);
    if (!t.tif) return IMAGING_BAD_DATA;
    char message[1024] = {};
    RgbaImage rgba;
    if (!TIFFRGBAImageOK(t.tif, message) || !TIFFRGBAImageBegin(&rgba.image, t.tif, 1, message))
        return IMAGING_BAD_DATA;
    rgba.begun = true;
    TIFFRGBAImage& image = rgba.image;
    // Ask for the page as stored: the portable decoder applies the orientation itself.
    image.req_orientation = image.orientation;
    std::int32_t hr = image.width == size.width && image.height == size.height ? 0
                                                                               : IMAGING_BAD_DATA;
    const std::uint32_t band = band_rows(t.tif, size.height);
    if (hr == 0 && band > MIN_BAND_ROWS &&
        !whole_frame_allowed({size.width, band}, whole_frame_limit))
        hr = IMAGING_FILE_TOO_LARGE;
    std::vector<std::uint8_t> pixels;
    if (hr == 0) pixels.resize(std::size_t{size.width} * band * 4);
    for (std::uint32_t y = 0; hr == 0 && y < size.height; y += band) {
        const std::uint32_t rows = std::min(band, size.height - y);
        image.row_offset = static_cast<int>(y);
        const std::span<std::uint8_t> part(pixels.data(), std::size_t{size.width} * rows * 4);
        if (!TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(part.data()), size.width,
                              rows)) {
            hr = IMAGING_BAD_DATA;
            break;
        }
        swap_red_blue(part);  // libtiff gives premultiplied R, G, B, A bytes
        hr = give_rows(sink, part.data(), rows);
    }
    return hr;
}

constexpr const char* EXTENSIONS[] = {".tif", ".tiff"};

}  // namespace

const Codec TIFF_CODEC{ContainerKind::tiff, EXTENSIONS, nullptr, sniff, read_info, nullptr, decode};

}  // namespace platform::codecs
