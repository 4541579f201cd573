// Broken files of every format: a null result with a non-zero status, never a crash or hang
// (these run under ASan and UBSan).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "decode/decode_image.h"
#include "decode/status.h"
#include "support/animated_webp.h"
#include "support/image_fixtures.h"
#include "support/jxl_tools.h"
#include "support/temp_folder.h"

namespace {

constexpr std::uint64_t LIMIT = 0x20000000;

struct Format {
    const char* name;
    std::string valid;
    std::string huge;          // a header claiming a picture far beyond the limits
    std::size_t header_bytes;  // cut here for "truncated in the header"
    std::int32_t huge_hr = STATUS_FILE_TOO_LARGE;
};

std::vector<Format> formats() {
    const TestImage picture = gradient_image(64, 48);
    std::vector<Format> list = {
        {"jpeg", jpeg_file(picture), with_jpeg_size(jpeg_file(picture), 65000, 65000), 20},
        {"progressive jpeg",
         jpeg_file(picture, {.progressive = true, .colour = JpegColour::rgb, .exif = {}}),
         {},
         20},
        {"png", png_file(picture), with_png_size(png_file(picture), 100000, 100000), 20},
        {"gif", gif_file({picture}), with_gif_size(gif_file({picture}), 65535, 65535), 9},
        {"bmp", bmp_file(picture), with_bmp_size(bmp_file(picture), 100000, 100000), 20},
        {"rle8 bmp", bmp_file(picture, {.kind = BmpKind::rle8, .top_down = false}), {}, 20},
        {"tiff", tiff_file({picture}), tiff_claiming(100000, 100000), 6},
        // WebP cannot describe more than 16384 a side: such a canvas is simply corrupt.
        {"webp", webp_file(picture), webp_with_canvas(picture, 100000, 100000), 14,
         platform::IMAGING_BAD_DATA},
    };
    if (std::string avif = avif_file(picture, false); !avif.empty())
        list.push_back({"avif", avif, {}, 24});
    const std::vector<WebpFrame> frames(3, WebpFrame{picture});
    list.push_back({"animated webp", animated_webp_file(64, 48, frames),
                    animated_webp_file(60000, 60000, frames), 40});
    if (std::string jxl = cjxl(png_file(picture), "in.png", "-d 1"); !jxl.empty())
        list.push_back({"jxl", jxl, jxl_claiming(100000, 100000), 20});
    return list;
}

struct CodecBadInput : ::testing::Test {
    TempFolder folder;
    platform::ImagingFactoryPtr factory = platform::create_imaging_factory();

    void expect_refused(const std::string& path, const char* what) {
        SCOPED_TRACE(what);
        for (std::uint32_t box : {0u, 32u}) {
            std::int32_t hr = 0;
            bool over = true;
            EXPECT_FALSE(decode_image(factory.get(), path, LIMIT, box, box, &hr, &over));
            EXPECT_NE(hr, 0);
            EXPECT_FALSE(over);
        }
        EXPECT_FALSE(decode_thumbnail(factory.get(), path, 160));
    }

    // Cut in its data, a file is refused, or shown as far as it goes and marked damaged: never
    // taken for whole.
    void expect_refused_or_damaged(const std::string& path, const char* what) {
        SCOPED_TRACE(what);
        for (std::uint32_t box : {0u, 32u}) {
            std::int32_t hr = 0;
            bool over = true;
            if (const auto p = decode_image(factory.get(), path, LIMIT, box, box, &hr, &over)) {
                EXPECT_EQ(p->damage, platform::IMAGING_BAD_DATA);
                EXPECT_EQ(hr, 0);
            } else {
                EXPECT_NE(hr, 0);
            }
            EXPECT_FALSE(over);
        }
    }
};

TEST_F(CodecBadInput, EveryFormatRefusesBrokenFiles) {
    std::mt19937 random(7);
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(decode_image(factory.get(), folder.write("ok", f.valid), LIMIT, 0, 0, nullptr,
                                 nullptr));
        expect_refused(folder.write("header", f.valid.substr(0, f.header_bytes)),
                       "truncated in the header");
        expect_refused_or_damaged(folder.write("data", f.valid.substr(0, f.valid.size() * 2 / 3)),
                                  "truncated in the data");
        // The format's signature followed by noise.
        std::string garbage = f.valid.substr(0, 4);
        for (int i = 0; i < 600; ++i) garbage += static_cast<char>(random());
        expect_refused(folder.write("garbage", garbage), "garbage after the signature");
        if (!f.huge.empty()) {
            std::int32_t hr = 0;
            bool over = true;
            EXPECT_FALSE(decode_image(factory.get(), folder.write("huge", f.huge), LIMIT, 1920,
                                      1080, &hr, &over));
            EXPECT_EQ(hr, f.huge_hr) << "huge header";
            EXPECT_FALSE(over);
        }
    }
}

TEST_F(CodecBadInput, FileSystemFailuresHaveTheirOwnStatus) {
    const std::string pipe = folder.file("pipe.jpg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        std::int32_t hr;
    };
    const Case cases[] = {
        {"missing", folder.file("nothing.jpg"), platform::IMAGING_FILE_NOT_FOUND},
        {"missing folder", folder.file("none/x.png"), platform::IMAGING_FILE_NOT_FOUND},
        {"a directory", folder.path, platform::IMAGING_ACCESS_DENIED},
        {"a named pipe without a writer", pipe, platform::IMAGING_UNKNOWN_FORMAT},
        {"empty", folder.write("empty.png", ""), platform::IMAGING_UNKNOWN_FORMAT},
        {"text", folder.write("notes.jpg", "just some words, not a picture"),
         platform::IMAGING_UNKNOWN_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t hr = 0;
        EXPECT_FALSE(decode_image(factory.get(), c.path, LIMIT, 0, 0, &hr, nullptr));
        EXPECT_EQ(hr, c.hr) << std::hex << hr;
    }
}

TEST_F(CodecBadInput, UnreadableFile) {
    const std::string path = folder.write("locked.png", png_file(solid_image(4, 4, {})));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Root reads every file, so try as an ordinary user in a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        std::int32_t hr = 0;
        const bool decoded =
            decode_image(factory.get(), path, LIMIT, 0, 0, &hr, nullptr) != nullptr;
        _exit(!decoded && hr == platform::IMAGING_ACCESS_DENIED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop root rights here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "decoded, or a status other than access denied";
}

// A large file is mapped, not read: cut short between opening and decoding (an editor saving
// over it), the pages it lost read as zeros instead of ending the process with SIGBUS, and
// the decode is refused.
TEST_F(CodecBadInput, ALargeFileCutShortWhileOpenIsRefused) {
    const TestImage picture = gradient_image(1600, 1200);
    for (const auto& [name, bytes] : {std::pair{"cut.jpg", jpeg_file(picture)},
                                      std::pair{"cut.png", png_file(picture)}}) {
        SCOPED_TRACE(name);
        const std::string path = folder.write(name, bytes);
        std::filesystem::resize_file(path, std::uint64_t{40} << 20);  // padded past the picture
        std::int32_t hr = 0;
        const platform::ImagingFactoryPtr imaging = platform::create_imaging_factory();
        const platform::ImageDecoderPtr decoder = platform::open_image(imaging.get(), path, &hr);
        ASSERT_TRUE(decoder) << std::hex << hr;
        std::filesystem::resize_file(path, 4096);
        const platform::ImageSize size = platform::frame_size(*decoder);
        std::vector<std::uint8_t> out(std::size_t{size.width} * size.height * 4);
        EXPECT_EQ(platform::decode_frame(*decoder, size, out), platform::IMAGING_BAD_DATA);
        // The cut file is seen as it now is (at most its first rows, marked damaged), and a new
        // copy of it decodes again.
        const auto cut = decode_image(factory.get(), path, LIMIT, 0, 0, &hr, nullptr);
        EXPECT_TRUE(!cut || cut->damage == platform::IMAGING_BAD_DATA);
        folder.write(name, bytes);
        EXPECT_TRUE(decode_image(factory.get(), path, LIMIT, 0, 0, nullptr, nullptr));
    }
}

TEST_F(CodecBadInput, BrokenEmbeddedPicturesFallBack) {
    // An IFD1 thumbnail and an MPF preview pointing at noise: the main picture still shows.
    const std::string noise(300, '\x5A');
    const std::string main =
        jpeg_file(solid_image(400, 300, {0, 0, 255}), {.exif = exif_block(3, 1, noise)});
    const std::string path =
        folder.write("broken.jpg", with_mpf_preview(main, "\xFF\xD8\xFF" + noise));
    EXPECT_TRUE(decode_image(factory.get(), path, LIMIT, 300, 300, nullptr, nullptr));
    EXPECT_FALSE(decode_embedded_thumbnail(factory.get(), path, 100));
    EXPECT_TRUE(decode_thumbnail(factory.get(), path, 100));
}

}  // namespace
