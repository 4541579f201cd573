// The encoder-made fixtures on Windows: WIC's own encoders instead of the libraries'.
// Only what the Windows suites use; other options throw, so a test that needs them fails loudly.

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/image_fixtures.h"

namespace {

// Turns any failing HRESULT into an exception that carries only the name of the step that failed.
void check(HRESULT hr, const char* what) {
    if (FAILED(hr)) throw std::runtime_error(what);
}

// Releases a COM object when it goes out of scope.
template <typename T>
struct Com {
    T* p = nullptr;
    // Releases the one reference it holds. Callers fill it through &x.p and hand x.p on, never
    // copying the Com itself.
    ~Com() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

IWICImagingFactory* factory() {
    // Made once, on first use, and never released. CoInitializeEx's return value is ignored, so
    // only CoCreateInstance decides whether a factory exists.
    static IWICImagingFactory* instance = [] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IWICImagingFactory* made = nullptr;
        check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IWICImagingFactory, reinterpret_cast<void**>(&made)),
              "no WIC factory");
        return made;
    }();
    return instance;
}

// Straight-alpha BGRA rows as WIC's 32bppBGRA, which every encoder converts from.
void write_frame(IWICBitmapEncoder* encoder, const TestImage& image, WICPixelFormatGUID wanted) {
    // WIC needs this order: CreateNewFrame, Initialize, SetSize and SetPixelFormat before
    // WriteSource, with Commit closing the frame.
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    check(encoder->CreateNewFrame(&frame.p, &options.p), "CreateNewFrame");
    check(frame->Initialize(options.p), "frame Initialize");
    check(frame->SetSize(image.width, image.height), "SetSize");
    // SetPixelFormat may replace format with the nearest format the encoder supports. The adjusted
    // value is not read back; WriteSource converts the 32bppBGRA source to whatever was chosen.
    WICPixelFormatGUID format = wanted;
    check(frame->SetPixelFormat(&format), "SetPixelFormat");
    Com<IWICBitmap> source;
    // The stride is width*4 to match the packed rows of TestImage. The const_cast is only there to
    // fit the API's non-const parameter.
    check(factory()->CreateBitmapFromMemory(image.width, image.height, GUID_WICPixelFormat32bppBGRA,
                                            image.width * 4, static_cast<UINT>(image.bgra.size()),
                                            const_cast<BYTE*>(image.bgra.data()), &source.p),
          "CreateBitmapFromMemory");
    check(frame->WriteSource(source.p, nullptr), "WriteSource");
    check(frame->Commit(), "frame Commit");
}

std::string encode(const GUID& container, const std::vector<TestImage>& frames,
                   WICPixelFormatGUID format) {
    Com<IStream> stream;
    // An HGLOBAL-backed stream that grows as the encoder writes; TRUE frees its memory when the
    // stream is released.
    check(CreateStreamOnHGlobal(nullptr, TRUE, &stream.p), "CreateStreamOnHGlobal");
    Com<IWICBitmapEncoder> encoder;
    check(factory()->CreateEncoder(container, nullptr, &encoder.p), "CreateEncoder");
    check(encoder->Initialize(stream.p, WICBitmapEncoderNoCache), "encoder Initialize");
    for (const TestImage& image : frames) write_frame(encoder.p, image, format);
    // The encoder's Commit comes after every frame's Commit; only then is the stream complete.
    check(encoder->Commit(), "encoder Commit");
    STATSTG stat{};
    // Stat gives the total size. Writing leaves the stream positioned at its end, so it is sought
    // back to 0 before Read.
    check(stream->Stat(&stat, STATFLAG_NONAME), "Stat");
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    check(stream->Seek({}, STREAM_SEEK_SET, nullptr), "Seek");
    ULONG read = 0;
    check(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), "Read");
    // Read may deliver fewer bytes, so the string is cut to what actually arrived.
    bytes.resize(read);
    return bytes;
}

}  // namespace

std::string jpeg_file(const TestImage& image, const JpegOptions& options) {
    if (options.progressive || options.colour != JpegColour::rgb)
        throw std::runtime_error("jpeg_file: only baseline RGB on Windows");
    // 24bppBGR drops alpha, which baseline JPEG cannot hold.
    std::string jpeg = encode(GUID_ContainerFormatJpeg, {image}, GUID_WICPixelFormat24bppBGR);
    if (options.exif.empty()) return jpeg;
    // APP1 "Exif" right after SOI, where readers look first.
    const std::size_t length = options.exif.size() + 8;
    std::string app1 = "\xFF\xE1";
    app1 += static_cast<char>(length >> 8);
    app1 += static_cast<char>(length & 0xFF);
    app1.append("Exif\0\0", 6);
    app1 += options.exif;
    return jpeg.insert(2, app1);
}

std::string png_file(const TestImage& image, const PngOptions& options) {
    // Only filter -1 is accepted; any other filter, kind, interlacing or EXIF block throws.
    if (options.kind != PngKind::rgba8 || options.interlaced || !options.exif.empty() ||
        options.filter != -1)
        throw std::runtime_error("png_file: only plain RGBA on Windows");
    // 32bppBGRA keeps the alpha channel in the PNG.
    return encode(GUID_ContainerFormatPng, {image}, GUID_WICPixelFormat32bppBGRA);
}

namespace {

// Distinct opaque colours of the frames, in order of appearance, at most 255 (255 is the
// transparent index).
std::vector<Bgra> gif_palette(const std::vector<GifFrame>& frames) {
    // Collection stops once 255 colours are held, and later frames then add nothing. Pixels with
    // alpha 0 never enter the palette. Colours are compared on b, g and r only, so each stored
    // entry has alpha 255.
    std::vector<Bgra> colours;
    for (const GifFrame& frame : frames)
        for (std::size_t i = 0; i + 3 < frame.image.bgra.size() && colours.size() < 255; i += 4) {
            const Bgra c{frame.image.bgra[i], frame.image.bgra[i + 1], frame.image.bgra[i + 2], 255};
            if (frame.image.bgra[i + 3] != 0 &&
                std::none_of(colours.begin(), colours.end(),
                             [&](const Bgra& o) { return o.b == c.b && o.g == c.g && o.r == c.r; }))
                colours.push_back(c);
        }
    return colours;
}

// Fully transparent pixels map to 255, an index the palette never fills. Other pixels take the
// nearest entry by summed absolute channel difference, with the first entry winning ties. Partial
// alpha counts as opaque. With an empty palette, every opaque pixel gets 0.
std::uint8_t gif_index(const std::vector<Bgra>& palette, const std::uint8_t* p) {
    if (p[3] == 0) return 255;
    int best = 0, best_distance = 1 << 30;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int d = std::abs(palette[i].b - p[0]) + std::abs(palette[i].g - p[1]) +
                      std::abs(palette[i].r - p[2]);
        if (d < best_distance) best = static_cast<int>(i), best_distance = d;
    }
    return static_cast<std::uint8_t>(best);
}

// LZW data of 8-bit indexes without compression: 9-bit codes, a clear code before the table
// would grow past them.
std::string gif_lzw(const std::vector<std::uint8_t>& indexes) {
    std::string out;
    std::uint32_t bits = 0, count = 0;
    // bits collects codes least-significant bit first, as GIF requires. Each put adds a 9-bit code
    // and emits whole bytes, leaving count below 8. For example, put(256) emits 0x00 and leaves
    // one bit, value 1, waiting.
    const auto put = [&](std::uint32_t code) {
        bits |= code << count;
        for (count += 9; count >= 8; count -= 8, bits >>= 8) out += static_cast<char>(bits & 0xFF);
    };
    put(256);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        // With minimum code size 8, codes 0–255 are literals, 256 is clear and 257 is end. A
        // decoder adds one table entry per code after the first, so a clear every 250 literals
        // keeps the next free code near 507, below 512, and the width stays at 9 bits.
        if (i > 0 && i % 250 == 0) put(256);
        put(indexes[i]);
    }
    put(257);
    // The bits left over, fewer than 8, go out as one final partial byte.
    if (count > 0) out += static_cast<char>(bits & 0xFF);
    std::string blocks(1, '\x08');  // the minimum code size
    // GIF data sub-blocks hold at most 255 bytes, each preceded by its length; the '\0' appended
    // at the end terminates the run.
    for (std::size_t at = 0; at < out.size(); at += 255) {
        const std::size_t size = std::min<std::size_t>(255, out.size() - at);
        blocks += static_cast<char>(size);
        blocks += out.substr(at, size);
    }
    return blocks + '\0';
}

// Low byte first. Bits above 16 are dropped, so values must fit in 16 bits.
std::string le16(std::uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF)};
}

}  // namespace

// By hand: WIC's GIF encoder writes neither frame positions nor disposal under Wine.
std::string animated_gif_file(std::uint16_t width, std::uint16_t height,
                              const std::vector<GifFrame>& frames) {
    const std::vector<Bgra> palette = gif_palette(frames);
    std::string out = "GIF89a";
    out += le16(width);
    out += le16(height);
    // 0xF7 sets the global colour table flag, 8-bit colour resolution and a table of 2^(7+1)=256
    // entries. The next two zero bytes are background index 0 and aspect ratio 0.
    out += "\xF7";
    out += std::string(2, '\0');
    // All 256 entries are written in R, G, B order. Entries past the palette, including index 255,
    // come from Bgra{}.
    for (std::size_t i = 0; i < 256; ++i) {
        const Bgra c = i < palette.size() ? palette[i] : Bgra{};
        out += static_cast<char>(c.r), out += static_cast<char>(c.g), out += static_cast<char>(c.b);
    }
    for (const GifFrame& frame : frames) {
        // A negative delay leaves out the graphic control extension, so that frame gets no delay,
        // no disposal and no transparent index.
        if (frame.delay >= 0) {
            out += "\x21\xF9\x04";
            // The packed byte puts disposal in bits 2–4 and the transparency flag in bit 0, so
            // disposal 2 gives 0x09. The delay counts hundredths of a second, and the following
            // 0xFF names index 255 as transparent.
            out += static_cast<char>((frame.disposal & 7) << 2 | 1);  // a transparent index
            out += le16(static_cast<std::uint32_t>(frame.delay));
            out += "\xFF";
            out += '\0';
        }
        const TestImage& image = frame.image;
        // Image descriptor: the frame's position and size within the logical screen, then 0 for no
        // local colour table and no interlace.
        out += '\x2C';
        for (const std::uint32_t value : {std::uint32_t{frame.left}, std::uint32_t{frame.top},
                                          image.width, image.height})
            out += le16(value);
        out += '\0';
        std::vector<std::uint8_t> indexes;
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x)
                indexes.push_back(gif_index(palette, image.at(x, y)));
        out += gif_lzw(indexes);
    }
    return out + "\x3B";
}

std::string gif_file(const std::vector<TestImage>& frames) {
    // Frames go through WIC's own GIF encoder; the encoder converts them from 32bppBGRA to 8-bit
    // indexed.
    return encode(GUID_ContainerFormatGif, frames, GUID_WICPixelFormat8bppIndexed);
}

namespace {

// One uncompressed RGB page with an orientation tag, written by hand: WIC's TIFF encoder has no
// metadata writer under Wine.
std::string oriented_tiff(const TestImage& image, std::uint16_t orientation) {
    std::string out = "II*";
    out += '\0';
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    // Layout: an 8-byte header, then the IFD at 8 with 11 entries. The three BitsPerSample SHORTs
    // sit at bits_at = 8+2+132+4 = 146, and the pixels at 152.
    constexpr std::uint32_t ENTRIES = 11, IFD = 8;
    const std::uint32_t bits_at = IFD + 2 + ENTRIES * 12 + 4, pixels_at = bits_at + 6;
    // Three bytes per pixel with alpha dropped, computed in 32 bits.
    const std::uint32_t pixel_bytes = image.width * image.height * 3;
    put(IFD, 4);
    put(ENTRIES, 2);
    const auto entry = [&put](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                              std::uint32_t value) {
        // A single SHORT fills two bytes of the value field plus two zero bytes of padding. Every
        // other entry writes four bytes, which hold either the value or an offset. Entries are
        // written in ascending tag order, as TIFF requires.
        put(tag, 2), put(type, 2), put(count, 4), put(value, type == 3 && count == 1 ? 2 : 4);
        if (type == 3 && count == 1) put(0, 2);
    };
    entry(256, 4, 1, image.width);
    entry(257, 4, 1, image.height);
    entry(258, 3, 3, bits_at);  // 8, 8, 8
    entry(259, 3, 1, 1);        // no compression
    entry(262, 3, 1, 2);        // RGB
    entry(273, 4, 1, pixels_at);
    entry(274, 3, 1, orientation);
    entry(277, 3, 1, 3);
    // RowsPerStrip equal to the height makes the image a single strip, matching the one
    // StripOffsets entry and one StripByteCounts entry.
    entry(278, 4, 1, image.height);
    entry(279, 4, 1, pixel_bytes);
    entry(284, 3, 1, 1);  // chunky
    put(0, 4);            // no next directory
    // These land at exactly offset 146, because everything written so far is the header, the entry
    // count, the 11 entries and the link.
    put(8, 2), put(8, 2), put(8, 2);
    // Converts BGRA to RGB in row order; the first byte lands at pixels_at.
    for (std::size_t i = 0; i + 3 < image.bgra.size(); i += 4) {
        out += static_cast<char>(image.bgra[i + 2]);
        out += static_cast<char>(image.bgra[i + 1]);
        out += static_cast<char>(image.bgra[i]);
    }
    return out;
}

}  // namespace

std::string tiff_file(const std::vector<TestImage>& pages, std::uint16_t orientation,
                      std::string_view icc_profile, std::uint32_t rows_per_strip) {
    // Orientation 0 means no tag, and such files go to WIC. A non-zero orientation with exactly
    // one page is written by hand. Profiles, strip sizes and oriented multi-page files throw.
    if (!icc_profile.empty() || rows_per_strip != 0 || (orientation != 0 && pages.size() != 1))
        throw std::runtime_error("tiff_file: no profile, strips or oriented pages on Windows");
    // pages[0] exists here, because a non-zero orientation has already required exactly one page.
    if (orientation != 0) return oriented_tiff(pages[0], orientation);
    return encode(GUID_ContainerFormatTiff, pages, GUID_WICPixelFormat32bppBGRA);
}

std::string bmp_file(const TestImage& image, const BmpOptions& options) {
    if (options.kind != BmpKind::bits24 || options.top_down)
        throw std::runtime_error("bmp_file: only bottom-up 24-bit on Windows");
    return encode(GUID_ContainerFormatBmp, {image}, GUID_WICPixelFormat24bppBGR);
}
