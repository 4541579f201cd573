// Rows as the codecs stream them: plain PNGs read without libpng (every filter and colour
// type), and frames large enough to hand their rows to the sink on a second thread, which must
// give the same pixels, stop when told, fail cleanly on damaged data, and run at the decoding
// thread's priority.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decode/fant_scaler.h"
#include "platform/imaging.h"
#include "platform/system.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

namespace {

using platform::ImageSize;

// Frames with at least this many pixels take the two-thread path.
constexpr std::uint32_t LARGE = 1024;

// Seeding from the size (width * 31 + height) makes every call with the same size give the same
// bytes, so a file and its expected pixels can be built from separate calls; without alpha, every
// fourth byte is forced to 255.
TestImage noise_image(std::uint32_t width, std::uint32_t height, bool with_alpha) {
    TestImage image = solid_image(width, height, {});
    std::mt19937 random(width * 31 + height);
    for (std::size_t i = 0; i < image.bgra.size(); ++i)
        image.bgra[i] = static_cast<std::uint8_t>(random());
    if (!with_alpha)
        for (std::size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 255;
    return image;
}

// What the decoder must give for `image` stored as `kind`: premultiplied BGRA.
std::vector<std::uint8_t> expected(const TestImage& image, PngKind kind) {
    // Greys and alpha are settled before premultiplying, so the grey level comes from straight
    // colour; rounding is (c * a + 127) / 255, e.g. c 200, a 100 gives 20127 / 255 = 78.
    std::vector<std::uint8_t> out(image.bgra);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        std::uint8_t* p = &out[i];
        const bool gray = kind == PngKind::gray8 || kind == PngKind::gray_alpha8;
        const bool alpha = kind == PngKind::rgba8 || kind == PngKind::gray_alpha8;
        if (gray) p[0] = p[1] = p[2] = png_gray(p);
        if (!alpha) p[3] = 255;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255);
    }
    return out;
}

std::uint32_t read_be32(const std::string& s, std::size_t at) {
    // Each char goes through uint8_t before the shift so that bytes of 0x80 and above do not
    // sign-extend into the higher bytes.
    return static_cast<std::uint32_t>(
        static_cast<std::uint8_t>(s[at]) << 24 | static_cast<std::uint8_t>(s[at + 1]) << 16 |
        static_cast<std::uint8_t>(s[at + 2]) << 8 | static_cast<std::uint8_t>(s[at + 3]));
}

void put_be32(std::string& s, std::uint32_t v) {
    // Appends the most significant byte first, as PNG lengths and CRCs are stored.
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
}

// Writes a PNG chunk: the length counts only the data, while zlib's CRC-32 covers the type and the
// data together.
void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put_be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))));
}

// The same PNG with its image data cut into IDAT chunks of `sizes` bytes in turn (0: an empty
// chunk), so that the zlib header and the rows straddle chunks; only the first `kept` chunks
// stay.
std::string rechunked(const std::string& png, const std::vector<std::size_t>& sizes,
                      std::size_t kept = ~std::size_t{0}) {
    std::string head, data, tail;
    // Walks the chunks after the 8-byte signature; each takes 12 bytes plus its data (length,
    // type, CRC). IDAT payloads are joined, chunks met before any IDAT data go to the head, and
    // every later one goes to the tail.
    for (std::size_t at = 8; at < png.size();) {
        const std::uint32_t length = read_be32(png, at);
        const std::string type = png.substr(at + 4, 4);
        const std::string chunk = png.substr(at, 12 + length);
        if (type == "IDAT")
            data += png.substr(at + 8, length);
        else
            (data.empty() ? head : tail) += chunk;
        at += 12 + length;
    }
    std::string out = png.substr(0, 8) + head;
    // Sizes are used in turn, so {0, 1, 7} writes chunks of 0, 1, 7, 0, 1, 7... bytes; an empty
    // chunk leaves `at` where it was. With `kept` 1, a single chunk of at most the first size is
    // written and the rest of the data is dropped.
    for (std::size_t at = 0, i = 0; at < data.size() && i < kept; ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], data.size() - at);
        put_chunk(out, "IDAT", data.substr(at, n));
        at += n;
    }
    return out + tail;
}

// A gray PNG written by hand from its filtered rows, to put bytes libpng's writer never would.
std::string gray_png(std::uint32_t width, const std::vector<std::string>& filtered_rows) {
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, static_cast<std::uint32_t>(filtered_rows.size()));
    // IHDR after width and height: bit depth 8, colour type 0 (grey), then compression, filter and
    // interlace methods all 0. Each filtered row must be width + 1 bytes: its filter byte, then
    // one byte a pixel.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    std::string raw;
    for (const std::string& row : filtered_rows) raw += row;
    std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
    uLongf packed_size = static_cast<uLongf>(packed.size());
    // compress() writes the zlib stream with its header, as IDAT data needs; the buffer is trimmed
    // to packed_size below.
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    std::string out = "\x89PNG\r\n\x1a\n";
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", packed.substr(0, packed_size));
    put_chunk(out, "IEND", "");
    return out;
}

// Records what reaches the sink; says stop after `stop_after` rows.
struct Recorder {
    std::uint32_t width = 0;
    std::vector<std::uint8_t> pixels;
    std::uint32_t rows = 0;
    std::uint32_t calls_after_stop = 0;
    std::uint32_t stop_after = ~0u;
    bool stopped = false;
    std::thread::id thread;
    int nice = 0;

    // Sink callback: notes every call made after it answered stop, and the thread and nice value
    // of the caller. Rows are taken as tightly packed 4-byte pixels, so count * 4 * width bytes
    // are copied.
    static bool take(void* context, const std::uint8_t* rows, std::uint32_t count) {
        auto* r = static_cast<Recorder*>(context);
        if (r->stopped) ++r->calls_after_stop;
        r->thread = std::this_thread::get_id();
        r->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        // A call with no rows only asks whether to go on; it changes no counts.
        if (count == 0) return !r->stopped;
        if (rows) r->pixels.insert(r->pixels.end(), rows, rows + std::size_t{count} * 4 * r->width);
        r->rows += count;
        if (r->rows >= r->stop_after) r->stopped = true;
        return !r->stopped;
    }
};

struct CodecRows : ::testing::Test {
    TempFolder folder;
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();

    // Decodes `bytes` whole through the row seam; the status, the rows in `recorder`.
    std::int32_t decode_rows(const std::string& bytes, Recorder* recorder) {
        std::int32_t hr = 0;
        const platform::ImageDecoderPtr decoder =
            platform::open_image(factory.get(), folder.write("file", bytes), &hr);
        // If the file cannot be opened, its status is returned and the recorder stays empty.
        if (!decoder) return hr;
        const ImageSize size = platform::frame_size(*decoder);
        recorder->width = size.width;
        return platform::decode_frame_rows(*decoder, size, {Recorder::take, recorder},
                                           std::uint64_t{1} << 30);
    }
};

TEST_F(CodecRows, PlainPngsGiveExactPixelsForEveryFilterAndColourType) {
    // Odd widths: the last 3-byte pixel of a row is read and written as 4 bytes.
    const PngKind kinds[] = {PngKind::gray8, PngKind::gray_alpha8, PngKind::rgb8, PngKind::rgba8};
    for (const PngKind kind : kinds) {
        for (int filter = -1; filter <= 4; ++filter) {
            for (const ImageSize size : {ImageSize{37, 9}, ImageSize{LARGE + 3, LARGE}}) {
                // The 37x9 frame tries every filter; the wide frame, 1027 pixels across, goes
                // through once only, on the two-thread path.
                if (size.width > LARGE && filter != -1)
                    continue;  // the filters are the small one's
                SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " filter "
                                                << filter << " width " << size.width);
                const TestImage image = noise_image(size.width, size.height, true);
                Recorder recorder;
                ASSERT_EQ(
                    decode_rows(
                        png_file(image,
                                 {.kind = kind, .interlaced = false, .exif = {}, .filter = filter}),
                        &recorder),
                    0);
                ASSERT_EQ(recorder.rows, size.height);
                // Compared with == rather than ASSERT_EQ, so a failure does not print whole pixel
                // buffers.
                ASSERT_TRUE(recorder.pixels == expected(image, kind));
            }
        }
    }
}

TEST_F(CodecRows, ImageDataCutIntoOddChunksDecodesTheSame) {
    const TestImage image = noise_image(50, 20, false);
    const std::string png =
        png_file(image, {.kind = PngKind::rgb8, .interlaced = false, .exif = {}, .filter = 4});
    for (const std::vector<std::size_t>& sizes :
         {std::vector<std::size_t>{1}, {0, 1, 7}, {2, 0, 1000}, {65536}}) {
        SCOPED_TRACE(sizes.size());
        Recorder recorder;
        ASSERT_EQ(decode_rows(rechunked(png, sizes), &recorder), 0);
        EXPECT_TRUE(recorder.pixels == expected(image, PngKind::rgb8));
    }
}

// A small frame (one thread, a few bands) and a large one (two threads).
const ImageSize FRAMES[] = {{200, 800}, {LARGE, LARGE}};

TEST_F(CodecRows, DamagedImageDataFailsAfterTheRowsBeforeIt) {
    for (const ImageSize size : FRAMES) {
        const std::string good =
            png_file(noise_image(size.width, size.height, false),
                     {.kind = PngKind::rgb8, .interlaced = false, .exif = {}, .filter = 1});
        // A filter type that does not exist, three quarters down.
        std::vector<std::string> rows(size.height, std::string(size.width + 1, '\x10'));
        for (std::string& row : rows) row[0] = 1;
        rows[size.height * 3 / 4][0] = 7;
        std::string flipped_bit = good;
        // Half the file's length lands in the image data for these noise pictures.
        flipped_bit[good.size() / 2] ^= 0x10;  // inside the image data: its chunk's CRC fails
        const struct {
            const char* name;
            std::string bytes;
        } cases[] = {
            {"truncated", good.substr(0, good.size() * 3 / 4)},
            {"image data ends early", rechunked(good, {good.size() / 2}, 1)},
            {"bad chunk CRC", flipped_bit},
            {"unknown filter", gray_png(size.width, rows)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " width " << size.width);
            Recorder recorder;
            EXPECT_EQ(decode_rows(c.bytes, &recorder), platform::IMAGING_BAD_DATA);
            EXPECT_LT(recorder.rows, size.height);
        }
        Recorder recorder;
        EXPECT_EQ(decode_rows(gray_png(size.width, rows), &recorder), platform::IMAGING_BAD_DATA);
        // Checked apart from the cases above, because only this file has good rows ahead of its
        // damage.
        EXPECT_GT(recorder.rows, 0u);  // the rows before the bad one came out first
    }
}

TEST_F(CodecRows, StopEndsTheDecodeAndNoRowFollowsIt) {
    for (const ImageSize size : FRAMES) {
        const TestImage image = noise_image(size.width, size.height, false);
        const std::string files[] = {
            png_file(image, {.kind = PngKind::rgb8, .interlaced = false, .exif = {}, .filter = -1}),
            tiff_file({image}, 0, {}, 16),
        };
        for (const std::string& bytes : files) {
            SCOPED_TRACE(testing::Message()
                         << "width " << size.width << " tiff " << (&bytes != files));
            Recorder recorder;
            // For 200x800 the sink answers stop at row 200; it must then get no further call, and
            // the decode must report cancellation.
            recorder.stop_after = size.height / 4;
            EXPECT_EQ(decode_rows(bytes, &recorder), platform::IMAGING_CANCELLED);
            EXPECT_EQ(recorder.calls_after_stop, 0u);
            EXPECT_LT(recorder.rows, size.height);
        }
    }
}

TEST_F(CodecRows, TiffStripsDecodedAheadComeOutInOrderAndADamagedOneFails) {
    const TestImage image = noise_image(LARGE, LARGE, false);
    // 48 does not divide 1024: 21 strips of 48 rows leave a last strip of 16, and LARGE puts the
    // whole frame in one strip.
    for (const std::uint32_t strip_rows : {16u, 48u, LARGE}) {
        SCOPED_TRACE(strip_rows);
        Recorder recorder;
        ASSERT_EQ(decode_rows(tiff_file({image}, 0, {}, strip_rows), &recorder), 0);
        EXPECT_TRUE(recorder.pixels == expected(image, PngKind::rgb8));
    }
    // The byte count of a middle strip cut to nothing: its rows cannot be decoded.
    std::string damaged = tiff_file({image}, 0, {}, 16);
    const std::size_t counts = damaged.find(std::string("\x17\x01\x04\x00", 4));  // StripByteCounts
    ASSERT_NE(counts, std::string::npos);
    // In a little-endian IFD entry, bytes 8 to 11 hold the offset of the counts array, one 4-byte
    // count per strip.
    const std::size_t array = static_cast<std::uint8_t>(damaged[counts + 8]) |
                              static_cast<std::uint8_t>(damaged[counts + 9]) << 8 |
                              static_cast<std::uint8_t>(damaged[counts + 10]) << 16 |
                              static_cast<std::uint8_t>(damaged[counts + 11]) << 24;
    // 1024 / 16 = 64 strips; this is strip 32, at byte 128 of the array, whose count becomes 1.
    const std::size_t middle = array + 4 * (LARGE / 16 / 2);
    damaged.replace(middle, 4, std::string("\x01\x00\x00\x00", 4));
    Recorder recorder;
    EXPECT_EQ(decode_rows(damaged, &recorder), platform::IMAGING_BAD_DATA);
    EXPECT_GT(recorder.rows, 0u);
    EXPECT_LT(recorder.rows, LARGE);
}

TEST_F(CodecRows, LargeFramesReachTheSinkOnASecondThreadAtTheDecodingThreadsPriority) {
    const TestImage image = noise_image(LARGE, LARGE, false);
    const std::string files[] = {
        png_file(image, {.kind = PngKind::rgb8, .interlaced = false, .exif = {}, .filter = -1}),
        tiff_file({image}),  // one strip: delivered, not decoded ahead
    };
    for (const std::string& bytes : files) {
        // Priority is lowered on a thread of its own, so the test's main thread keeps its
        // priority. The sink must run on another thread, yet at the same nice value.
        std::thread decoding([&] {
            platform::set_current_thread_priority(platform::ThreadPriority::below_normal);
            const int own_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
            Recorder recorder;
            EXPECT_EQ(decode_rows(bytes, &recorder), 0);
            EXPECT_NE(recorder.thread, std::this_thread::get_id());
            EXPECT_EQ(recorder.nice, own_nice);
            EXPECT_TRUE(recorder.pixels == expected(image, PngKind::rgb8));
        });
        decoding.join();
    }
}

TEST_F(CodecRows, TwoThreadScalingMatchesScalingTheWholeFrame) {
    // The width is 1224, so the frame takes the two-thread path, and alpha noise puts
    // premultiplication into the scaled result.
    const TestImage image = noise_image(LARGE + 200, LARGE, true);
    const ImageSize frame{image.width, image.height}, box{301, 240};
    const std::vector<std::uint8_t> whole = expected(image, PngKind::rgba8);
    std::vector<std::uint8_t> want(std::size_t{box.width} * box.height * 4);
    // Reference: the whole premultiplied frame scaled at once into 301x240.
    fant_scale(whole.data(), frame, want.data(), box);

    std::int32_t hr = 0;
    const platform::ImageDecoderPtr decoder =
        platform::open_image(factory.get(), folder.write("big.png", png_file(image)), &hr);
    ASSERT_TRUE(decoder);
    std::vector<std::uint8_t> got(want.size());
    FantStream stream;
    start_fant_stream(&stream, frame, got.data(), box, false);
    // Never asks to stop, so every row is pushed into the stream.
    const auto push = [](void* context, const std::uint8_t* rows, std::uint32_t count) {
        push_fant_rows(static_cast<FantStream*>(context), rows, count);
        return true;
    };
    ASSERT_EQ(platform::decode_frame_rows(*decoder, frame, {push, &stream}, 0), 0);
    // The stream must have taken all its rows, and its output must match the reference byte for
    // byte.
    EXPECT_TRUE(fant_stream_done(stream));
    EXPECT_TRUE(got == want);
}

}  // namespace
