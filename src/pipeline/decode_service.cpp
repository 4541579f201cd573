/*
 * Runs two worker threads over one mutex. Each waits on its own condition variable for its single
 * request slot, copies the request into a Job, empties the slot and decodes without holding the
 * lock. A finished result is stored in the shared results map under its request id and announced
 * to the window with a posted message, and the user-interface thread later removes it with
 * take_result. A request that arrives while its thread is decoding replaces the slot and sets the
 * running decode's cancel time to that decode's start plus a grace. stop clears both slots, sets
 * both cancel times to 0 and joins both threads.
 */
#include "pipeline/decode_service.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "decode/decode_image.h"
#include "platform/imaging.h"
#include "platform/system.h"

namespace {

constexpr std::uint64_t PRELOAD_HEADROOM = 0x4000000;   // 64 MiB
constexpr std::uint64_t PRELOAD_MAX_IMAGE = 0x8000000;  // 128 MiB

// Unsigned subtraction that stops at 0 instead of wrapping.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// What a worker needs from either kind of request.
struct Job {
    std::uint64_t id = 0;
    std::string path;
    std::uint64_t byte_limit = 0;
    std::uint32_t box_width = 0;
    std::uint32_t box_height = 0;
};

// Called under the mutex; empties the thread's slot.
std::optional<Job> take_job(DecodeService& service, bool preload) {
    if (preload) {
        if (!service.preload_slot) return std::nullopt;
        PreloadRequest& r = *service.preload_slot;
        // The preload limit is also capped by room_bytes, which is what the cache can give; with
        // the default UINT64_MAX only preload_byte_limit applies.
        Job job{r.id, std::move(r.path),
                std::min(preload_byte_limit(r.cache_bytes, r.current_bytes), r.room_bytes),
                r.box_width, r.box_height};
        // Emptying the slot lets the next request wait behind this decode, and it lets
        // withdraw_preload see that this one has started.
        service.preload_slot.reset();
        return job;
    }
    if (!service.current_slot) return std::nullopt;
    CurrentRequest& r = *service.current_slot;
    // Current-image decodes get the fixed 512 MiB limit, whatever the cache holds.
    Job job{r.id, std::move(r.path), CURRENT_DECODE_LIMIT, r.box_width, r.box_height};
    service.current_slot.reset();
    return job;
}

std::shared_ptr<DecodeResult> decode(platform::ImagingFactory* factory, const Job& job,
                                     bool preload, const DecodeCancel* cancel) {
    try {
        auto result = std::make_shared<DecodeResult>();
        result->id = job.id;
        result->is_preload = preload;
        result->path = job.path;
        // Read first: a file replaced during the decode then looks changed, never unchanged.
        result->identity = platform::file_identity(job.path);
        const std::int64_t t0 = platform::now_us();
        result->pixels = decode_image(factory, job.path, job.byte_limit, job.box_width,
                                      job.box_height, &result->hr, &result->over_budget, cancel);
        result->decode_us = platform::now_us() - t0;
        // A null pixel buffer marks the result failed for any cause; hr and over_budget carry what
        // decode_image reported.
        result->failed = result->pixels == nullptr;
        return result;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Called under the mutex when a new request arrives for a thread.
void supersede(std::int64_t started_us, std::int64_t grace_us, DecodeCancel* cancel) {
    // started_us is 0 while the thread is idle, so only a decode that is already running gets a
    // cancel time. With a start at t and a grace of 250000, the decode counts as cancelled from t
    // + 0.25 s.
    if (started_us != 0) cancel->from_us = started_us + grace_us;
}

void run_worker(DecodeService& service, bool preload) {
    if (preload) platform::set_current_thread_priority(platform::ThreadPriority::below_normal);
    // One factory for the life of the thread; null makes every decode fail with status 0.
    const platform::ImagingFactoryPtr factory = platform::create_imaging_factory(
        preload ? platform::DecodeUse::background : platform::DecodeUse::on_screen);
    std::condition_variable& cv = preload ? service.preload_cv : service.current_cv;

    // The grace that the next current-image decode gets if it is superseded; it is recomputed
    // after each decode.
    std::int64_t grace_us = SUPERSEDED_DECODE_GRACE_US;
    std::unique_lock lock(service.mutex);
    for (;;) {
        cv.wait(lock, [&] {
            return service.stop_requested ||
                   (preload ? service.preload_slot.has_value() : service.current_slot.has_value());
        });
        std::optional<Job> job = take_job(service, preload);
        // stop empties both slots, so the stop flag is the only way the wait can end with no job
        // to take.
        if (!job) return;  // only the stop flag woke us
        DecodeCancel& cancel = preload ? service.preload_cancel : service.current_cancel;
        std::int64_t& started_us =
            preload ? service.preload_started_us : service.current_started_us;
        // A request that superseded the previous decode left its cancel time behind; the job it
        // carried must start without one, or it would be stopped at once.
        cancel.from_us = DecodeCancel::NEVER;
        started_us = platform::now_us();
        // Published here for request_current, which reads it under the lock when it supersedes
        // this decode; preload requests always use the short grace.
        if (!preload) service.current_grace_us = grace_us;
        lock.unlock();

        std::shared_ptr<DecodeResult> result = decode(factory.get(), *job, preload, &cancel);

        lock.lock();
        // Marks the thread idle, so a later request sets no cancel time for a decode that has
        // already ended.
        started_us = 0;
        // While requests keep superseding each other (a held key), every other decode may
        // finish a slow file, so the screen keeps changing; a hostile file is stopped either way.
        const bool stopped = result && result->hr == platform::IMAGING_CANCELLED;
        // A stop under the short grace gives the next decode the long grace; a stop under the long
        // grace, or no stop at all, goes back to the short one. Two stopped files in a row
        // therefore cost at most 0.25 s + 1.5 s.
        grace_us = stopped && grace_us == SUPERSEDED_DECODE_GRACE_US
                       ? SUPERSEDED_AFTER_STOP_GRACE_US
                       : SUPERSEDED_DECODE_GRACE_US;
        // Without memory for even the record, the request goes unanswered rather than ending
        // the process.
        if (!result) continue;
        // A result already stored under the same id is replaced.
        service.results[job->id] = std::move(result);
        // The window is read under the lock because attach_window writes it; the post itself
        // happens unlocked.
        const platform::WindowHandle window = service.window;
        lock.unlock();

        // Without a window the result waits for attach_window to announce it.
        if (window) {
            platform::post_message(
                window, preload ? service.preload_done_message : service.current_done_message,
                job->id, 0);
        }
        lock.lock();
    }
}

}  // namespace

std::uint64_t preload_byte_limit(std::uint64_t cache_bytes, std::uint64_t current_bytes) {
    // With 300 MiB cached and 100 MiB on screen: 512 - 300 = 212, minus 100 = 112, minus 64 = 48
    // MiB, which is under the 128 MiB cap. With 500 MiB cached the limit is 0.
    const std::uint64_t a = minus_or_zero(CURRENT_DECODE_LIMIT, cache_bytes);
    const std::uint64_t b = minus_or_zero(a, current_bytes);
    const std::uint64_t c = minus_or_zero(b, PRELOAD_HEADROOM);
    return std::min(c, PRELOAD_MAX_IMAGE);
}

// The threads are stopped and joined before the members they use are destroyed.
DecodeService::~DecodeService() { stop(); }

void DecodeService::start(platform::WindowHandle window_handle, platform::UINT current_done,
                          platform::UINT preload_done) {
    // Written before the threads exist, so the workers read these values without the lock.
    current_done_message = current_done;
    preload_done_message = preload_done;
    {
        std::lock_guard lock(mutex);
        window = window_handle;
    }
    // Each thread holds a reference to the service, so the service must stay at one address until
    // stop joins the threads.
    current_thread = std::thread(run_worker, std::ref(*this), false);
    preload_thread = std::thread(run_worker, std::ref(*this), true);
}

void DecodeService::attach_window(platform::WindowHandle window_handle) {
    std::vector<std::pair<std::uint64_t, bool>> waiting;
    {
        std::lock_guard lock(mutex);
        window = window_handle;
        // Every result still in the map is announced, including one already announced but not yet
        // taken; the posting happens after the lock is released.
        for (const auto& [id, result] : results) waiting.emplace_back(id, result->is_preload);
    }
    for (const auto& [id, is_preload] : waiting) {
        platform::post_message(window_handle,
                               is_preload ? preload_done_message : current_done_message, id, 0);
    }
}

void DecodeService::request_current(std::uint64_t id, std::string path, std::uint32_t box_width,
                                    std::uint32_t box_height) {
    {
        std::lock_guard lock(mutex);
        // Overwriting the slot drops a current request that has not started yet.
        current_slot = CurrentRequest{id, std::move(path), box_width, box_height};
        supersede(current_started_us, current_grace_us, &current_cancel);
    }
    current_cv.notify_one();
}

void DecodeService::request_preload(std::uint64_t id, std::string path, std::uint64_t cache_bytes,
                                    std::uint64_t current_bytes, std::uint32_t box_width,
                                    std::uint32_t box_height, std::uint64_t room_bytes) {
    {
        std::lock_guard lock(mutex);
        preload_slot = PreloadRequest{id,        std::move(path), cache_bytes, current_bytes,
                                      box_width, box_height,      room_bytes};
        // Preload decodes are always superseded with the short grace.
        supersede(preload_started_us, SUPERSEDED_DECODE_GRACE_US, &preload_cancel);
    }
    preload_cv.notify_one();
}

bool DecodeService::withdraw_preload(std::uint64_t id) {
    std::lock_guard lock(mutex);
    // Only a waiting request with this id is withdrawn; a newer request in the slot stays.
    if (!preload_slot || preload_slot->id != id) return false;
    preload_slot.reset();
    return true;
}

std::shared_ptr<DecodeResult> DecodeService::take_result(std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto found = results.find(id);
    if (found == results.end()) return nullptr;
    // Moved out, so once the entry is erased the map holds no reference to the result.
    std::shared_ptr<DecodeResult> result = std::move(found->second);
    results.erase(found);
    return result;
}

void DecodeService::stop() {
    {
        std::lock_guard lock(mutex);
        // A second call returns here without joining again.
        if (stop_requested) return;
        stop_requested = true;
        current_slot.reset();
        preload_slot.reset();
        // A cancel time of 0 lies in the past, so running decodes count as cancelled at once.
        current_cancel.from_us = 0;
        preload_cancel.from_us = 0;
    }
    current_cv.notify_all();
    preload_cv.notify_all();
    if (current_thread.joinable()) current_thread.join();
    if (preload_thread.joinable()) preload_thread.join();
}
