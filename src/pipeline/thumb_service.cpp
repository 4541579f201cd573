#include "pipeline/thumb_service.h"

#include <new>
#include <utility>

#include "decode/decode_image.h"
#include "platform/imaging.h"
#include "platform/system.h"

namespace {

std::shared_ptr<ThumbResult> decode(platform::ImagingFactory* factory,
                                    const ThumbRequest& request, const DecodeCancel* cancel) {
    try {
        auto result = std::make_shared<ThumbResult>();
        result->generation = request.generation;
        result->path = request.path;
        result->identity = platform::file_identity(request.path);
        // A box of no size or less gives nothing, as size 0 does.
        const auto size = static_cast<std::uint32_t>(request.size > 0 ? request.size : 0);
        result->pixels = decode_thumbnail(factory, request.path, size, cancel);
        result->failed = result->pixels == nullptr;
        return result;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void run_worker(ThumbService& service) {
    platform::set_current_thread_priority(platform::ThreadPriority::lowest);
    // Null when it cannot be made: every thumbnail then fails.
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory();

    std::unique_lock lock(service.mutex);
    for (;;) {
        service.cv.wait(lock, [&] { return service.stop_requested || service.slot.has_value(); });
        if (!service.slot) return;  // only the stop flag woke us
        ThumbRequest request = std::move(*service.slot);
        service.slot.reset();
        lock.unlock();

        std::shared_ptr<ThumbResult> result = decode(factory.get(), request, &service.cancel);

        lock.lock();
        // Without memory for even the record, the request goes unanswered.
        if (!result) continue;
        service.results[request.generation] = std::move(result);
        lock.unlock();
        platform::post_message(service.window, service.done_message, request.generation, 0);
        lock.lock();
    }
}

}  // namespace

ThumbService::~ThumbService() { stop(); }

void ThumbService::start(platform::WindowHandle window_handle, platform::UINT done) {
    window = window_handle;
    done_message = done;
    thread = std::thread(run_worker, std::ref(*this));
}

void ThumbService::request(std::uint64_t generation, std::string path, std::int32_t size) {
    {
        std::lock_guard lock(mutex);
        slot = ThumbRequest{generation, std::move(path), size};
    }
    cv.notify_one();
}

std::shared_ptr<ThumbResult> ThumbService::take_result(std::uint64_t generation) {
    std::lock_guard lock(mutex);
    auto found = results.find(generation);
    if (found == results.end()) return nullptr;
    std::shared_ptr<ThumbResult> result = std::move(found->second);
    results.erase(found);
    return result;
}

void ThumbService::stop() {
    {
        std::lock_guard lock(mutex);
        if (stop_requested) return;
        stop_requested = true;
        slot.reset();
        cancel.from_us = 0;
    }
    cv.notify_all();
    if (thread.joinable()) thread.join();
}
