// JPEG through libjpeg-turbo: DCT scaling as the codec-side reduction, bands decoded on several
// threads where restart markers allow, EXIF orientation and IFD1 thumbnail from APP1, the MPF
// large preview from APP2.

#include <cstring>
#include <vector>

#include "platform/codecs/codec.h"
#include "platform/codecs/exif_reader.h"
#include "platform/codecs/jpeg_bands.h"
#include "platform/codecs/jpeg_decompress.h"
#include "platform/codecs/jpeg_icc.h"

namespace platform::codecs {

namespace {

constexpr std::uint8_t MARKER_SOS = 0xDA;
constexpr std::uint8_t MARKER_EOI = 0xD9;
constexpr std::uint8_t MARKER_APP1 = 0xE1;
constexpr std::uint8_t MARKER_APP2 = 0xE2;
constexpr unsigned DIVISORS[] = {8, 4, 2, 1};

std::uint32_t divided(std::uint32_t side, unsigned divisor) {
    return (side + divisor - 1) / divisor;
}

// APP1 EXIF and APP2 MPF and ICC segments before the first scan. Without a profile the EXIF
// colour space tells sRGB from Adobe RGB, as cameras write it.
void read_segments(Bytes file, ImageInfo* info) {
    IccParts icc;
    std::size_t pos = 2;
    while (pos + 4 <= file.size() && file[pos] == 0xFF) {
        const std::uint8_t marker = file[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == MARKER_SOS || marker == MARKER_EOI) break;
        const std::size_t length = file[pos + 2] << 8 | file[pos + 3];
        if (length < 2 || pos + 2 + length > file.size()) break;
        const Bytes segment = file.subspan(pos + 4, length - 2);
        if (marker == MARKER_APP1 && segment.size() > 6 &&
            std::memcmp(segment.data(), "Exif\0\0", 6) == 0 && info->orientation.type == 0) {
            const ExifInfo exif = read_exif(segment.subspan(6));
            info->orientation = exif.orientation;
            info->thumbnail = exif.thumbnail;
            info->colour = colour_of_exif_space(exif.colour_space);  // an ICC profile wins below
        } else if (marker == MARKER_APP2 && segment.size() > 4 &&
                   std::memcmp(segment.data(), "MPF\0", 4) == 0 && info->preview.empty()) {
            info->preview = read_mpf_preview(segment.subspan(4), file, pos + 8);
        } else if (marker == MARKER_APP2 && is_icc_segment(segment)) {
            icc.add(segment);
        }
        pos += 2 + length;
    }
    if (!icc.parts.empty()) {
        info->colour.kind = ColourProfile::Kind::icc;
        info->colour.icc = icc.joined();
    }
}

bool sniff(Bytes head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::int32_t read_info(Bytes file, Picture, ImageInfo* info) {
    Decompress d;
    if (setjmp(d.err.jump)) return IMAGING_BAD_DATA;
    d.create(file);
    jpeg_read_header(&d.cinfo, TRUE);
    if (d.err.truncated) return IMAGING_BAD_DATA;
    info->size = {d.cinfo.image_width, d.cinfo.image_height};
    read_segments(file, info);
    return 0;
}

ImageSize closest_size(const ImageInfo& info, ImageSize wanted) {
    for (const unsigned divisor : DIVISORS) {
        const ImageSize size{divided(info.size.width, divisor), divided(info.size.height, divisor)};
        if (size.width >= wanted.width && size.height >= wanted.height) return size;
    }
    return info.size;
}

std::int32_t decode(Bytes file, Picture, const ImageInfo& info, ImageSize size, RowSink sink,
                    std::uint64_t) {
    for (const unsigned divisor : DIVISORS) {
        if (divided(info.size.width, divisor) != size.width ||
            divided(info.size.height, divisor) != size.height)
            continue;
        if (info.decoding_threads > 1)
            if (const auto layout = find_restart_layout(file))
                return decode_in_bands(file, *layout, divisor, size, info.decoding_threads, sink);
        std::vector<std::uint8_t> chunk;
        return decode_scaled(file, divisor, size, sink, chunk);
    }
    return IMAGING_BAD_DATA;
}

constexpr const char* EXTENSIONS[] = {".jpg", ".jpeg", ".jpe", ".jfif"};

}  // namespace

const Codec JPEG_CODEC{ContainerKind::jpeg, EXTENSIONS,   nullptr, sniff,
                       read_info,           closest_size, decode};

}  // namespace platform::codecs
