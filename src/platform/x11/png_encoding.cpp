/*
 * Encodes one copy's CF_DIB block to PNG on a thread of its own. The thread stores png and then
 * sets finished with release order, which done() and result() read with acquire. The destructor
 * cancels and joins.
 */
#include "platform/x11/png_encoding.h"

#include <new>
#include <system_error>
#include <utility>

#include "platform/x11/clipboard_formats.h"

namespace platform::x11 {

PngEncoding::PngEncoding(SharedBytes dib, void (*on_done)()) {
    try {
        start(std::move(dib), on_done);
    } catch (const std::system_error&) {
        finished.store(true);  // no thread: the copy offers no PNG
    }
}

void PngEncoding::start(SharedBytes dib, void (*on_done)()) {
    thread = std::thread([this, dib = std::move(dib), on_done] {
        std::vector<std::uint8_t> bytes = png_from_dib(*dib, cancel);
        if (!bytes.empty()) {
            try {
                png = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
            } catch (const std::bad_alloc&) {
                png = nullptr;
            }
        }
        finished.store(true, std::memory_order_release);
        // Once the destructor has asked to cancel, on_done is skipped.
        if (!cancel.load()) on_done();
    });
}

PngEncoding::~PngEncoding() {
    cancel.store(true);
    if (thread.joinable()) thread.join();
}

}  // namespace platform::x11
