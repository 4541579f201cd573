#pragma once
// Whole frames compared with reference PNGs kept in tests/fixtures/frames. With
// TAVREL_UPDATE_FRAMES=1 in the environment the references are written instead (look at each
// one before committing it).

#include <cstdint>
#include <string>
#include <vector>

// An opaque frame, BGRA, width * 4 bytes per row.
struct FrameImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// Empty when the file is missing or not a PNG.
FrameImage read_frame_png(const std::string& path);
bool write_frame_png(const FrameImage& frame, const std::string& path);

// Pixels differing from the reference by more than `tolerance` in a channel; the whole frame's
// pixel count when the sizes differ or the reference is missing. Writes the frame beside the
// test as "<name>.actual.png" when it is not 0, so that the difference can be looked at.
int frame_mismatch(const FrameImage& frame, const std::string& name, int tolerance = 8);
