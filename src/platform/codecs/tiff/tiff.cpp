// TIFF through libtiff: the first page through its RGBA interface, with its orientation tag.
// libtiff's messages are silenced per handle; its allocations are capped.

#include <tiffio.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/codecs/codec.h"
#include "platform/codecs/codec_module.h"
#include "platform/codecs/module_signatures.h"
#include "platform/codecs/row_delivery.h"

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

// An RGBA reader of the first page that gives the page as stored: the portable decoder applies
// the orientation itself.
bool begin_rgba(TIFF* tif, RgbaImage* rgba) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba->image, tif, 1, message))
        return false;
    rgba->begun = true;
    rgba->image.req_orientation = rgba->image.orientation;
    return true;
}

// Rows [y, y + rows) of the page into `out` as premultiplied BGRA.
bool read_band(TIFFRGBAImage& image, std::uint32_t y, std::uint32_t rows, std::uint8_t* out) {
    image.row_offset = static_cast<int>(y);
    if (!TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(out), image.width, rows))
        return false;
    swap_red_blue({out, std::size_t{image.width} * rows * 4});  // libtiff gives R, G, B, A
    return true;
}

// Strips and tile rows decode independently: helper threads, each with its own libtiff handle
// over the same bytes, decode the bands ahead while this thread hands them to the sink in order.
// The helpers are started by the decoding thread and so run at its priority.
constexpr unsigned MAX_BAND_THREADS = 3;
constexpr std::size_t MAX_BANDS_AHEAD_BYTES = std::size_t{8} << 20;

struct ParallelBands {
    Bytes file;
    std::uint32_t height = 0;
    std::uint32_t band_rows = 0;
    std::uint32_t count = 0;
    std::vector<std::vector<std::uint8_t>> slots;  // band b goes to slot b % slots.size()
    std::vector<std::uint32_t> slot_holds;         // the band a slot holds when it is ready
    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t next_to_decode = 0;
    std::uint32_t delivered = 0;
    std::uint32_t first_failed = ~0u;
    bool abort = false;
};

constexpr std::uint32_t NO_BAND = ~0u;

void decode_bands(ParallelBands* p) {
    Tiff t(p->file);
    RgbaImage rgba;
    const bool usable = t.tif && begin_rgba(t.tif, &rgba);
    std::unique_lock lock(p->mutex);
    while (!p->abort && p->next_to_decode < p->count) {
        const std::uint32_t band = p->next_to_decode++;
        const std::size_t slot = band % p->slots.size();
        p->changed.wait(lock, [&] { return p->abort || band < p->delivered + p->slots.size(); });
        if (p->abort) break;
        std::uint8_t* out = p->slots[slot].data();
        lock.unlock();
        const std::uint32_t y = band * p->band_rows;
        const bool read =
            usable && read_band(rgba.image, y, std::min(p->band_rows, p->height - y), out);
        lock.lock();
        if (read)
            p->slot_holds[slot] = band;
        else
            p->first_failed = std::min(p->first_failed, band);
        p->changed.notify_all();
    }
}

// Hands the bands to the sink in order as the helpers finish them. Returns -1 when no helper
// could be started (nothing was handed on), else 0 or a status.
std::int32_t deliver_bands(ParallelBands& p, RowSink sink) {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (unsigned i = 0; i < std::min(MAX_BAND_THREADS, cores - 1); ++i) {
        try {
            helpers.emplace_back(decode_bands, &p);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (helpers.empty()) return -1;
    std::int32_t hr = 0;
    std::unique_lock lock(p.mutex);
    for (std::uint32_t band = 0; band < p.count && hr == 0; ++band) {
        const std::size_t slot = band % p.slots.size();
        p.changed.wait(lock, [&] { return p.slot_holds[slot] == band || p.first_failed <= band; });
        if (p.slot_holds[slot] != band) {
            hr = IMAGING_BAD_DATA;
            break;
        }
        lock.unlock();
        const std::uint32_t rows = std::min(p.band_rows, p.height - band * p.band_rows);
        hr = give_rows(sink, p.slots[slot].data(), rows);
        lock.lock();
        p.slot_holds[slot] = NO_BAND;
        p.delivered = band + 1;
        p.changed.notify_all();
    }
    p.abort = true;
    p.changed.notify_all();
    lock.unlock();
    for (std::thread& helper : helpers) helper.join();
    return hr;
}

// The page in bands of whole strips or tile rows, so that each is decoded once and only a few
// bands are held; a page stored as one strip is one band, within the limit.
std::int32_t decode(Bytes file, Picture, const ImageInfo&, ImageSize size, RowSink sink,
                    std::uint64_t whole_frame_limit) {
    Tiff t(file);
    if (!t.tif) return IMAGING_BAD_DATA;
    RgbaImage rgba;
    if (!begin_rgba(t.tif, &rgba)) return IMAGING_BAD_DATA;
    TIFFRGBAImage& image = rgba.image;
    if (image.width != size.width || image.height != size.height) return IMAGING_BAD_DATA;
    const std::uint32_t band = band_rows(t.tif, size.height);
    if (band > MIN_BAND_ROWS && !whole_frame_allowed({size.width, band}, whole_frame_limit))
        return IMAGING_FILE_TOO_LARGE;
    const std::size_t band_bytes = std::size_t{size.width} * band * 4;
    const std::uint32_t count = (size.height + band - 1) / band;
    const std::size_t slots =
        std::min<std::size_t>(2 * MAX_BAND_THREADS, MAX_BANDS_AHEAD_BYTES / band_bytes);
    if (count > 1 && slots >= 2 &&
        std::uint64_t{size.width} * size.height >= MIN_PIXELS_FOR_A_DELIVERY_THREAD) {
        ParallelBands p;
        p.file = file;
        p.height = size.height;
        p.band_rows = band;
        p.count = count;
        p.slots.assign(slots, std::vector<std::uint8_t>(band_bytes));
        p.slot_holds.assign(slots, NO_BAND);
        const std::int32_t hr = deliver_bands(p, sink);
        if (hr != -1) return hr;
    }
    RowDelivery delivery;
    start_delivery(&delivery, sink, band_bytes, size);
    for (std::uint32_t y = 0; y < size.height; y += band) {
        const std::uint32_t rows = std::min(band, size.height - y);
        if (!read_band(image, y, rows, next_band(&delivery))) return IMAGING_BAD_DATA;
        if (const std::int32_t hr = deliver_band(&delivery, rows)) return hr;
    }
    return finish_delivery(&delivery);
}

}  // namespace

extern "C" TAVREL_MODULE_ENTRY const Codec* tavrel_tiff_codec() {
    static const Codec codec{ContainerKind::tiff, TIFF_EXTENSIONS, nullptr, is_tiff, read_info,
                             nullptr,             decode};
    return &codec;
}

}  // namespace platform::codecs
