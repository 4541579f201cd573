#include "decode/decode_rows.h"

#include <cstring>

#include "decode/fant_scaler.h"
#include "platform/system.h"

using platform::ImageSize;

bool decode_cancelled(const DecodeCancel* cancel) {
    if (!cancel) return false;
    const std::int64_t from = cancel->from_us.load(std::memory_order_relaxed);
    return from != DecodeCancel::NEVER && platform::now_us() >= from;
}

namespace {

struct Target {
    const DecodeCancel* cancel = nullptr;
    FantStream* stream = nullptr;  // null: rows are copied
    std::uint8_t* out = nullptr;
    std::size_t stride = 0;
    std::uint32_t height = 0;
    std::uint32_t written = 0;
    bool bottom_up = false;
};

bool take_rows(void* context, const std::uint8_t* rows, std::uint32_t count) {
    auto* target = static_cast<Target*>(context);
    if (decode_cancelled(target->cancel)) return false;
    if (target->stream) {
        push_fant_rows(target->stream, rows, count);
        return true;
    }
    for (std::uint32_t i = 0; i < count && target->written < target->height; ++i) {
        const std::uint32_t y =
            target->bottom_up ? target->height - 1 - target->written : target->written;
        std::uint8_t* row = target->out + y * target->stride;
        if (rows)
            std::memcpy(row, rows + i * target->stride, target->stride);
        else
            std::memset(row, 0, target->stride);
        ++target->written;
    }
    return true;
}

std::uint32_t rows_taken(const Target& target) {
    return target.stream ? target.stream->next_source_row : target.written;
}

}  // namespace

std::int32_t decode_into_picture(const platform::ImageDecoder& decoder, ImageSize input,
                                 ImageSize output, std::uint64_t whole_frame_limit,
                                 const DecodeCancel* cancel, std::vector<std::uint8_t>* out,
                                 std::int32_t* damage) {
    if (damage) *damage = 0;
    const std::size_t bytes = std::size_t{output.width} * output.height * 4;
    if (out->capacity() < bytes) {
        out->clear();
        out->shrink_to_fit();
        out->reserve(bytes);
        platform::ready_for_writing(out->data(), out->capacity());
    }
    out->resize(bytes);
    const bool bottom_up = platform::row_order(decoder) == platform::RowOrder::bottom_up;
    Target target{cancel, nullptr, out->data(), std::size_t{output.width} * 4, output.height, 0,
                  bottom_up};
    FantStream stream;
    if (!(input == output)) {
        start_fant_stream(&stream, input, out->data(), output, bottom_up);
        target.stream = &stream;
    }
    std::int32_t hr =
        platform::decode_frame_rows(decoder, input, {take_rows, &target}, whole_frame_limit);
    const auto complete = [&] {
        return target.stream ? fant_stream_done(stream) : target.written == output.height;
    };
    if (hr == 0 && !complete()) hr = platform::IMAGING_BAD_DATA;
    if (hr != platform::IMAGING_BAD_DATA || !damage || rows_taken(target) == 0) return hr;
    // What survives of a damaged file is shown; the rows it never gave stay transparent.
    const std::uint32_t taken = rows_taken(target);
    if (!take_rows(&target, nullptr, input.height - std::min(input.height, taken)) || !complete())
        return hr;
    *damage = hr;
    return 0;
}
