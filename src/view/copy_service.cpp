/*
 * Runs clipboard copies on a worker thread. A request waits in a one-entry slot; the worker
 * decodes the file at full size in sRGB, turns it by the requested rotation, builds the DIB and
 * stores it as the single kept result. The user-interface thread fills the slot with request and
 * collects the result with take_result or wait_result, matched by id. The worker signals done_cv
 * and posts a message carrying the id. Shared fields are touched only under the mutex, and the
 * decode runs with the lock released so that new requests can arrive meanwhile.
 */
#include "view/copy_service.h"

#include <chrono>
#include <memory>
#include <new>
#include <utility>

#include "decode/decode_image.h"
#include "decode/orientation.h"
#include "platform/imaging.h"
#include "view/clipboard_dib.h"

namespace {

constexpr std::uint64_t COPY_BYTE_LIMIT = 0x20000000;  // 512 MiB
constexpr std::int32_t STATUS_FAIL = static_cast<std::int32_t>(0x80004005);

// The pixels turned by `rotation` clockwise quarter turns; null when that fails.
std::shared_ptr<DecodedPixels> rotated(const DecodedPixels& pixels, std::int32_t rotation) {
    // Indexed by rotation, so it must be 0..3. copy_of only calls with 1..3.
    static constexpr std::uint32_t turns[] = {0, TRANSFORM_ROTATE_90, TRANSFORM_ROTATE_180,
                                              TRANSFORM_ROTATE_270};
    try {
        auto turned = std::make_shared<DecodedPixels>();
        flip_rotate(pixels.data, platform::ImageSize{pixels.width, pixels.height}, turns[rotation],
                    &turned->data);
        // Odd turns swap the sides: a 40 x 20 image turned once becomes 20 x 40, with a stride of
        // 20 * 4 = 80 bytes.
        const bool quarter = rotation % 2 == 1;
        turned->width = quarter ? pixels.height : pixels.width;
        turned->height = quarter ? pixels.width : pixels.height;
        turned->stride = turned->width * 4;
        return turned;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CopyResult copy_of(platform::ImagingFactory* factory, const CopyRequest& request) {
    CopyResult result;
    result.id = request.id;
    result.path = request.path;
    // Decoded into sRGB with COPY_BYTE_LIMIT as the cap. The window's decode box plays no part
    // here.
    std::shared_ptr<DecodedPixels> pixels =
        decode_image(factory, request.path, COPY_BYTE_LIMIT, 0, 0, &result.hr, &result.over_budget,
                     nullptr, ColourTarget::srgb);
    if (!pixels) {
        // A null result with status 0 is given a failing status, so the window never sees a failed
        // decode reported as a success.
        if (result.hr == 0) result.hr = STATUS_FAIL;
        return result;
    }
    result.decoded = true;
    if (request.rotation >= 1 && request.rotation <= 3) {
        // When turning fails for lack of memory, the unturned pixels are copied rather than
        // nothing.
        if (auto turned = rotated(*pixels, request.rotation)) pixels = std::move(turned);
    }
    result.dib = make_clipboard_dib(*pixels);
    return result;
}

void run_worker(CopyService& service) {
    // Null when it cannot be made: every copy then fails.
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();

    std::unique_lock lock(service.mutex);
    for (;;) {
        service.cv.wait(lock, [&] { return service.stop_requested || service.slot.has_value(); });
        if (!service.slot) return;  // only the stop flag woke us
        // The request is moved out and the slot emptied before unlocking, so request() can store
        // the next one while this decode runs.
        const CopyRequest request = std::move(*service.slot);
        service.slot.reset();
        lock.unlock();

        CopyResult result = copy_of(factory.get(), request);

        lock.lock();
        // A newer request waiting makes this result stale: the window would drop it anyway.
        if (service.slot) continue;
        service.result = std::move(result);
        lock.unlock();
        // Notified after unlocking, so a woken wait_result can take the lock at once. The posted
        // message reaches the window even when nobody is waiting.
        service.done_cv.notify_all();
        platform::post_message(service.window, service.done_message, request.id, 0);
        // Relocked because the wait at the top of the loop needs the lock held.
        lock.lock();
    }
}

}  // namespace

CopyService::~CopyService() { stop(); }

void CopyService::start(platform::WindowHandle window_handle, platform::UINT message) {
    window = window_handle;
    done_message = message;
    // The thread holds a reference to this object, so it must be joined before the object goes.
    // The destructor does this through stop.
    thread = std::thread(run_worker, std::ref(*this));
}

void CopyService::request(CopyRequest next) {
    {
        std::lock_guard lock(mutex);
        // Replaces any request the worker has not yet picked up. A decode already running is
        // unaffected.
        slot = std::move(next);
    }
    cv.notify_one();
}

// With a zero timeout the predicate is checked once and there is no waiting.
std::optional<CopyResult> CopyService::take_result(std::uint64_t id) { return wait_result(id, 0); }

std::optional<CopyResult> CopyService::wait_result(std::uint64_t id, std::int64_t timeout_us) {
    std::unique_lock lock(mutex);
    done_cv.wait_for(lock, std::chrono::microseconds(timeout_us),
                     [&] { return result && result->id == id; });
    // Checked again because wait_for also returns on timeout with the predicate false. A kept
    // result with another id stays in place.
    if (!result || result->id != id) return std::nullopt;
    std::optional<CopyResult> taken = std::move(result);
    result.reset();
    return taken;
}

void CopyService::stop() {
    {
        std::lock_guard lock(mutex);
        if (stop_requested) return;
        stop_requested = true;
        // With the slot empty, the woken worker finds no request and returns. A decode already
        // running completes first and may still store its result.
        slot.reset();
    }
    cv.notify_all();
    if (thread.joinable()) thread.join();
}
