// libFuzzer harness for every codec behind the imaging seam, the portable decoder and the
// metadata reader of the information panel.
// The bytes go through a memfd so the codecs read them exactly as they read a file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/decode_image.h"
#include "platform/imaging.h"

namespace {

// Full-size decodes above this are skipped: a header may honestly claim 16384 x 16384, and
// that gigabyte is bounded by design, not a finding.
constexpr std::uint64_t MAX_FUZZ_PIXELS = 4096 * 4096;

struct Memfd {
    int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
    ~Memfd() {
        if (fd >= 0) ::close(fd);
    }
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done <= 0) return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

void decode_at(const platform::ImageDecoder& decoder, platform::ImageSize size) {
    if (size.width == 0 || size.height == 0 ||
        std::uint64_t{size.width} * size.height > MAX_FUZZ_PIXELS)
        return;
    std::vector<std::uint8_t> pixels(std::size_t{size.width} * size.height * 4);
    platform::decode_frame(decoder, size, pixels);
}

void exercise(const platform::ImageDecoder& decoder) {
    const platform::ImageSize frame = platform::frame_size(decoder);
    platform::frame_count(decoder);
    platform::orientation_tag(decoder);
    decode_at(decoder, frame);
    decode_at(decoder, platform::closest_reduced_size(
                           decoder, {(frame.width + 7) / 8, (frame.height + 7) / 8}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::ImagingFactoryPtr factory = platform::create_imaging_factory();
    const Memfd file;
    if (file.fd < 0 || !write_all(file.fd, data, size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(file.fd);

    std::int32_t hr = 0;
    if (const platform::ImageDecoderPtr decoder = platform::open_image(factory.get(), path, &hr)) {
        exercise(*decoder);
        if (const platform::ImageDecoderPtr thumbnail = platform::open_thumbnail(*decoder))
            exercise(*thumbnail);
        if (const platform::ImageDecoderPtr preview = platform::open_preview(*decoder))
            exercise(*preview);
    }
    bool over_budget = false;
    decode_image(factory.get(), path, std::uint64_t{1} << 28, 1920, 1080, &hr, &over_budget);
    decode_thumbnail(factory.get(), path, 160);
    platform::read_photo_tags(path);
    return 0;
}
