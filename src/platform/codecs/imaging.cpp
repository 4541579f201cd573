// The imaging seam over the codec table: files are sniffed by their first bytes, read (or
// mapped) only when a codec claims them, and handed to that codec.

#include "platform/imaging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/codecs/codec.h"
#include "platform/posix/huge_pages.h"
#include "platform/posix/mapped_file.h"

namespace platform {

struct ImagingFactory {
    std::uint32_t decoding_threads = 1;
};

void ImagingFactoryDeleter::operator()(ImagingFactory* factory) const { delete factory; }
void ImageDecoderDeleter::operator()(ImageDecoder* decoder) const { delete decoder; }

ImagingFactoryPtr create_imaging_factory(DecodeUse use) {
    ImagingFactoryPtr factory(new (std::nothrow) ImagingFactory);
    if (!factory) return nullptr;
    constexpr std::uint32_t BACKGROUND_THREADS = 2;
    const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    factory->decoding_threads =
        use == DecodeUse::on_screen ? cores : std::min(cores, BACKGROUND_THREADS);
    return factory;
}

namespace {

using codecs::Bytes;

// Enough for every codec's signature.
constexpr std::size_t HEAD_BYTES = 32;

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::int32_t status_of_errno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return IMAGING_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return IMAGING_ACCESS_DENIED;
        case ENOMEM:
            return IMAGING_OUT_OF_MEMORY;
        default:
            return IMAGING_BAD_DATA;
    }
}

const codecs::Codec* sniff(Bytes bytes) {
    for (const codecs::Codec* codec : codecs::codec_table())
        if (codec->sniff(bytes)) return codec;
    return nullptr;
}

// Reads until `out` is full or the file ends; the count read, or -1 with errno set.
ssize_t read_fully(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;  // the file shrank meanwhile
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Files larger than this are mapped rather than read: a decoder touches only the pages it reads,
// so time and memory follow the picture, not the file (a small picture padded to a gigabyte).
// Smaller ones, most pictures, are read whole at once.
constexpr std::uint64_t READ_WHOLE_BYTES = std::uint64_t{16} << 20;

// A file's bytes and what keeps them alive: a buffer, or a mapping.
struct FileData {
    std::shared_ptr<const void> owner;
    Bytes bytes;
};

// A file no codec claims by its first bytes costs only those bytes, whatever its size.
std::int32_t read_file(const std::string& path, FileData* data) {
    // Non-blocking so that a named pipe is refused at once instead of waiting for a writer.
    const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return status_of_errno(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return status_of_errno(errno);
    // A folder cannot be opened as an image, as on Windows.
    if (S_ISDIR(info.st_mode)) return IMAGING_ACCESS_DENIED;
    if (!S_ISREG(info.st_mode)) return IMAGING_UNKNOWN_FORMAT;
    std::uint8_t head[HEAD_BYTES];
    const ssize_t head_size = read_fully(file.fd, head, sizeof head);
    if (head_size < 0) return status_of_errno(errno);
    if (!sniff(Bytes(head, static_cast<std::size_t>(head_size)))) return IMAGING_UNKNOWN_FORMAT;
    if (static_cast<std::uint64_t>(info.st_size) > codecs::MAX_FILE_BYTES)
        return IMAGING_FILE_TOO_LARGE;
    if (static_cast<std::uint64_t>(info.st_size) > READ_WHOLE_BYTES) {
        const auto size = static_cast<std::size_t>(info.st_size);
        std::shared_ptr<const std::uint8_t> mapped = posix::map_file(file.fd, size);
        if (!mapped) return status_of_errno(errno);
        data->bytes = Bytes(mapped.get(), size);
        data->owner = std::move(mapped);
        return 0;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    try {
        const std::size_t size =
            std::max(static_cast<std::size_t>(info.st_size), static_cast<std::size_t>(head_size));
        bytes->reserve(size);
        posix::advise_huge_pages(bytes->data(), size);
        bytes->resize(size);
    } catch (const std::bad_alloc&) {
        return IMAGING_OUT_OF_MEMORY;
    }
    std::memcpy(bytes->data(), head, static_cast<std::size_t>(head_size));
    const std::size_t head_length = static_cast<std::size_t>(head_size);
    const ssize_t rest = read_fully(file.fd, bytes->data() + head_length,
                                    bytes->size() - head_length);
    if (rest < 0) return status_of_errno(errno);
    bytes->resize(head_length + static_cast<std::size_t>(rest));
    data->bytes = Bytes(*bytes);
    data->owner = std::move(bytes);
    return 0;
}

ImageDecoderPtr make_decoder(std::shared_ptr<const void> file, Bytes bytes,
                             codecs::Picture picture, std::uint32_t threads, std::int32_t* hr) {
    const codecs::Codec* codec = sniff(bytes);
    if (!codec) {
        *hr = IMAGING_UNKNOWN_FORMAT;
        return nullptr;
    }
    ImageDecoderPtr decoder(new (std::nothrow) ImageDecoder);
    if (!decoder) {
        *hr = IMAGING_OUT_OF_MEMORY;
        return nullptr;
    }
    decoder->file = std::move(file);
    decoder->bytes = bytes;
    decoder->codec = codec;
    decoder->picture = picture;
    *hr = codec->read_info(bytes, picture, &decoder->info);
    if (*hr == 0 && posix::mapping_cut(bytes.data())) *hr = IMAGING_BAD_DATA;
    if (*hr != 0) return nullptr;
    decoder->info.decoding_threads = threads;
    return decoder;
}

ImageDecoderPtr open_embedded(const ImageDecoder& decoder, Bytes bytes) {
    if (bytes.empty()) return nullptr;
    std::int32_t hr = 0;
    return make_decoder(decoder.file, bytes, codecs::Picture::main, decoder.info.decoding_threads,
                        &hr);
}

}  // namespace

ImageDecoderPtr open_image(ImagingFactory* factory, const std::string& path, std::int32_t* hr) {
    std::int32_t status = 0;
    ImageDecoderPtr decoder;
    if (factory) {
        FileData file;
        status = read_file(path, &file);
        if (status == 0)
            decoder = make_decoder(std::move(file.owner), file.bytes, codecs::Picture::main,
                                   factory->decoding_threads, &status);
    } else {
        status = IMAGING_UNKNOWN_FORMAT;
    }
    if (hr) *hr = status;
    return decoder;
}

ContainerKind container_kind(const ImageDecoder& decoder) { return decoder.codec->kind; }
std::uint32_t frame_count(const ImageDecoder& decoder) { return decoder.info.frames; }
ImageSize frame_size(const ImageDecoder& decoder) { return decoder.info.size; }
OrientationTag orientation_tag(const ImageDecoder& decoder) { return decoder.info.orientation; }
const ColourProfile& colour_profile(const ImageDecoder& decoder) { return decoder.info.colour; }

ImageDecoderPtr open_thumbnail(const ImageDecoder& decoder) {
    if (decoder.info.has_thumbnail_picture) {
        std::int32_t hr = 0;
        return make_decoder(decoder.file, decoder.bytes, codecs::Picture::thumbnail,
                            decoder.info.decoding_threads, &hr);
    }
    return open_embedded(decoder, decoder.info.thumbnail);
}

ImageDecoderPtr open_preview(const ImageDecoder& decoder) {
    return open_embedded(decoder, decoder.info.preview);
}

ImageSize closest_reduced_size(const ImageDecoder& decoder, ImageSize wanted) {
    if (!decoder.codec->closest_size) return decoder.info.size;
    return decoder.codec->closest_size(decoder.info, wanted);
}

bool reduces_to_any_size(const ImageDecoder& decoder) { return decoder.info.reduces_to_any_size; }

RowOrder row_order(const ImageDecoder& decoder) { return decoder.info.row_order; }

std::int32_t decode_frame_rows(const ImageDecoder& decoder, ImageSize size, RowSink sink,
                               std::uint64_t whole_frame_limit) {
    if (size.width == 0 || size.height == 0 || size.width > codecs::MAX_SIDE ||
        size.height > codecs::MAX_SIDE)
        return IMAGING_BAD_DATA;
    // A codec that cannot reduce decodes at the frame size only.
    if (!decoder.codec->closest_size && size != decoder.info.size) return IMAGING_BAD_DATA;
    const std::int32_t hr = decoder.codec->decode(decoder.bytes, decoder.picture, decoder.info,
                                                  size, sink, whole_frame_limit);
    // A file cut short while mapped read as zeros past its new end: what came of them is wrong.
    if (hr == 0 && posix::mapping_cut(decoder.bytes.data())) return IMAGING_BAD_DATA;
    return hr;
}

namespace {

// Places rows into a whole frame, in either row order.
struct FrameWriter {
    std::span<std::uint8_t> out;
    std::size_t stride = 0;
    std::uint32_t height = 0;
    std::uint32_t written = 0;
    bool bottom_up = false;
};

bool write_rows(void* context, const std::uint8_t* rows, std::uint32_t count) {
    auto* writer = static_cast<FrameWriter*>(context);
    for (std::uint32_t i = 0; i < count && writer->written < writer->height; ++i) {
        const std::uint32_t y =
            writer->bottom_up ? writer->height - 1 - writer->written : writer->written;
        std::uint8_t* row = writer->out.data() + y * writer->stride;
        if (rows)
            std::memcpy(row, rows + i * writer->stride, writer->stride);
        else
            std::memset(row, 0, writer->stride);
        ++writer->written;
    }
    return true;
}

}  // namespace

std::int32_t decode_frame(const ImageDecoder& decoder, ImageSize size,
                          std::span<std::uint8_t> out) {
    if (!codecs::fits(size, out.size())) return IMAGING_BAD_DATA;
    FrameWriter writer{out, std::size_t{size.width} * 4, size.height, 0,
                       decoder.info.row_order == RowOrder::bottom_up};
    // No budget here: a codec that reduces a whole frame may hold it at full size.
    const std::uint64_t whole_frame =
        std::uint64_t{decoder.info.size.width} * decoder.info.size.height * 4;
    const std::int32_t hr = decode_frame_rows(decoder, size, RowSink{write_rows, &writer},
                                              std::max<std::uint64_t>(out.size(), whole_frame));
    if (hr == 0 && writer.written != size.height) return IMAGING_BAD_DATA;
    return hr;
}

}  // namespace platform
