// Small files that claim huge pictures end with a picture or a failure, never with memory in
// the hundreds of megabytes. Peak memory is measured in this process: /proc/self/clear_refs
// resets the peak (VmHWM) to the current resident size, so the growth over a decode is what
// it needed at most. (A setrlimit cap is unusable under AddressSanitizer, which reserves
// terabytes of address space.) The wall-clock guard is ctest's timeout for unit tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "decode/decode_image.h"
#include "pipeline/decode_service.h"
#include "support/heic_grid.h"
#include "support/hostile_files.h"
#include "support/jxl_tools.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"

// AddressSanitizer keeps freed blocks resident (256 MB of them by default) to catch late uses;
// a codec that allocates a strip buffer per band would look as if it held them all. A small
// quarantine keeps the measure to what is really live.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

namespace {

constexpr long CAP_KIB = 100 * 1024;

struct Hostile {
    const char* name;
    std::string (*make)();
};

const Hostile HOSTILE_FILES[] = {
    {"gif-1x1-screen-65535-frame.gif", [] { return gif_zero_frame(1, 1, 65535, 65535); }},
    {"gif-1x1-screen-16384-frame.gif", [] { return gif_zero_frame(1, 1, 16384, 16384); }},
    {"bmp-rle8-16384-end-only.bmp", [] { return bmp_rle_end_only(16384, 16384); }},
    {"png-16384.png", [] { return png_zeros(16384, 16384, false); }},
    {"png-16384-interlaced.png", [] { return png_zeros(16384, 16384, true); }},
    {"tiff-16384-reused-strip.tif", [] { return tiff_reused_strip(16384, 16384); }},
    {"jpeg-16384-dc-only.jpg", [] { return jpeg_dc_only(16384, 16384); }},
    // One coded tile of 64 x 64 named 4096 times: a grid of 4096 x 4096 in a few kilobytes.
    {"heic-4096-grid-of-one-tile.heic",
     [] {
         return heic_grid_file(gradient_image(64, 64), {}, [](HeicGridBoxes& grid) {
             grid.rows = grid.columns = 64;
             grid.width = grid.height = 4096;
             grid.tile_ids.assign(4096, grid.tile_ids[0]);
         });
     }},
    // Headers alone: beyond the whole-frame limit, and within it (libjxl stops at the missing data).
    {"jxl-16384-header-only.jxl", [] { return jxl_claiming(16384, 16384); }},
    {"jxl-11000-header-only.jxl", [] { return jxl_claiming(11000, 11000); }},
    {"png-2GB-tEXt.png", [] { return png_oversized_chunk("tEXt"); }},
    {"png-2GB-zTXt.png", [] { return png_oversized_chunk("zTXt"); }},
    {"png-2GB-iTXt.png", [] { return png_oversized_chunk("iTXt"); }},
    {"png-2GB-sPLT.png", [] { return png_oversized_chunk("sPLT"); }},
    {"png-2GB-pCAL.png", [] { return png_oversized_chunk("pCAL"); }},
    {"png-2GB-sCAL.png", [] { return png_oversized_chunk("sCAL"); }},
    {"png-2GB-iCCP.png", [] { return png_oversized_chunk("iCCP"); }},
    {"png-2GB-eXIf.png", [] { return png_oversized_chunk("eXIf"); }},
    {"png-2GB-unknown.png", [] { return png_oversized_chunk("quUX"); }},
};

TEST(HostileFiles, ScreenAndThumbnailDecodesStayWithinTheCap) {
    TempFolder folder;
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    for (const Hostile& file : HOSTILE_FILES) {
        const std::string path = folder.write(file.name, file.make());
        std::int32_t hr = 0;
        bool budget = false;
        std::shared_ptr<DecodedPixels> pixels;
        const long screen = peak_growth_kib([&] {
            pixels = decode_image(factory.get(), path, CURRENT_DECODE_LIMIT, 1920, 1080, &hr,
                                  &budget);
        });
        EXPECT_LT(screen, CAP_KIB) << file.name;
        EXPECT_TRUE(pixels || hr != 0) << file.name;
        pixels.reset();
        const long thumbnail =
            peak_growth_kib([&] { pixels = decode_thumbnail(factory.get(), path, 160); });
        EXPECT_LT(thumbnail, CAP_KIB) << file.name;
    }
}

TEST(HostileFiles, WhatEachBombGives) {
    TempFolder folder;
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    const auto decode = [&](const std::string& name, const std::string& bytes,
                            std::int32_t* hr) {
        bool budget = false;
        return decode_image(factory.get(), folder.write(name, bytes), CURRENT_DECODE_LIMIT,
                            1920, 1080, hr, &budget);
    };
    std::int32_t hr = 0;
    // A frame beyond the side limit is refused before its data; one within it is clipped to
    // the screen.
    EXPECT_EQ(decode("a.gif", gif_zero_frame(1, 1, 65535, 65535), &hr), nullptr);
    EXPECT_EQ(hr, platform::IMAGING_BAD_DATA);
    auto pixels = decode("b.gif", gif_zero_frame(1, 1, 16384, 16384), &hr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 1u);
    EXPECT_EQ(pixels->data[3], 255);  // index 0, opaque black

    // Streamed into the box: transparent, black, black.
    pixels = decode("c.bmp", bmp_rle_end_only(16384, 16384), &hr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 1080u);
    EXPECT_EQ(pixels->data[3], 0);
    for (const auto& [name, bytes] :
         {std::pair{"d.png", png_zeros(16384, 16384, false)},
          std::pair{"e.tif", tiff_reused_strip(16384, 16384)}}) {
        pixels = decode(name, bytes, &hr);
        ASSERT_NE(pixels, nullptr) << name;
        EXPECT_EQ(pixels->width, 1080u) << name;
        EXPECT_EQ(pixels->data[3], 255) << name;
    }

    // Whole frames above the limit, and coefficients the file does not pay for, are refused.
    EXPECT_EQ(decode("f.png", png_zeros(16384, 16384, true), &hr), nullptr);
    EXPECT_EQ(hr, platform::IMAGING_FILE_TOO_LARGE);
    EXPECT_EQ(decode("g.jpg", jpeg_dc_only(16384, 16384), &hr), nullptr);
    EXPECT_EQ(hr, platform::IMAGING_BAD_DATA);
    // A chunk claiming more than the whole file is refused, whatever its type.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP", "eXIf"}) {
        EXPECT_EQ(decode("j.png", png_oversized_chunk(type), &hr), nullptr) << type;
        EXPECT_EQ(hr, platform::IMAGING_BAD_DATA) << type;
    }
    // Smaller ones still decode.
    pixels = decode("h.png", png_zeros(3000, 2000, true), &hr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 1620u);
    pixels = decode("i.jpg", jpeg_dc_only(2048, 2048), &hr);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width, 1080u);
}

TEST(HostileFiles, ALargeNonImageCostsOnlyItsFirstBytes) {
    TempFolder folder;
    const std::string path = folder.file("sparse.jpg");
    std::ofstream(path).put('x');
    std::filesystem::resize_file(path, std::uint64_t{1000} << 20);  // sparse, as truncate makes
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    std::int32_t hr = 0;
    const long grown = peak_growth_kib([&] {
        EXPECT_EQ(decode_image(factory.get(), path, CURRENT_DECODE_LIMIT, 1920, 1080, &hr,
                               nullptr),
                  nullptr);
        EXPECT_EQ(decode_thumbnail(factory.get(), path, 160), nullptr);
    });
    EXPECT_EQ(hr, platform::IMAGING_UNKNOWN_FORMAT);
    EXPECT_LT(grown, 1024);
}

// A small picture at the start of a gigabyte file: only what the decoder reads is paid for.
TEST(HostileFiles, ALargeFileCostsOnlyThePictureInIt) {
    TempFolder folder;
    const std::string path = folder.write("padded.jpg", jpeg_dc_only(2048, 2048));
    std::filesystem::resize_file(path, std::uint64_t{1} << 30);  // sparse, as truncate makes
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    std::int32_t hr = 0;
    std::shared_ptr<DecodedPixels> pixels, thumbnail;
    const long grown = peak_growth_kib([&] {
        pixels = decode_image(factory.get(), path, CURRENT_DECODE_LIMIT, 1920, 1080, &hr, nullptr);
        thumbnail = decode_thumbnail(factory.get(), path, 160);
    });
    ASSERT_TRUE(pixels) << std::hex << hr;
    EXPECT_EQ(pixels->width, 1080u);
    EXPECT_TRUE(thumbnail);
    EXPECT_LT(grown, 64 * 1024);
}

TEST(HostileFiles, ACancelledDecodeStopsWithItsOwnStatus) {
    TempFolder folder;
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    DecodeCancel cancel;
    cancel.from_us = 0;
    for (const Hostile& file : HOSTILE_FILES) {
        const std::string path = folder.write(file.name, file.make());
        std::int32_t hr = 0;
        EXPECT_EQ(decode_image(factory.get(), path, CURRENT_DECODE_LIMIT, 1920, 1080, &hr,
                               nullptr, &cancel),
                  nullptr)
            << file.name;
        // Refused before any row, or stopped at the first one.
        EXPECT_NE(hr, 0) << file.name;
        EXPECT_EQ(decode_thumbnail(factory.get(), path, 160, &cancel), nullptr) << file.name;
    }
    std::int32_t hr = 0;
    EXPECT_EQ(decode_image(factory.get(), folder.write("p.png", png_zeros(64, 64, false)),
                           CURRENT_DECODE_LIMIT, 0, 0, &hr, nullptr, &cancel),
              nullptr);
    EXPECT_EQ(hr, platform::IMAGING_CANCELLED);
}

}  // namespace
