#pragma once
// Decodes image files away from the user-interface thread: one thread for the image the user
// wants now (navigation and full-resolution detail), one below normal priority for neighbours.
// Each thread has a mailbox of one pending request; a new request replaces one not yet started.
// A running decode that a new request supersedes is stopped once it has run for
// SUPERSEDED_DECODE_GRACE_US, so a slow file never holds up the next one for long while an
// ordinary one still finishes (and may be shown as an interim image). On the current-image
// thread, the decode after one so stopped may run for SUPERSEDED_AFTER_STOP_GRACE_US: a key held
// over files slower than the short grace still shows some of them, and a row of hostile files
// costs at most the two graces in turn. stop() stops it at once.
// Results wait in one map keyed by request id; the window learns of them through a posted
// message (one number for each thread, given at start) whose wParam is the id.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "decode/decode_cancel.h"
#include "decode/decoded.h"
#include "platform/window.h"

// How long a superseded decode may run, counted from its start.
constexpr std::int64_t SUPERSEDED_DECODE_GRACE_US = 250000;
// The same for a current-image decode that follows one stopped within the grace above.
constexpr std::int64_t SUPERSEDED_AFTER_STOP_GRACE_US = 1500000;

// Byte limit of the current-image thread's decodes (512 MiB).
constexpr std::uint64_t CURRENT_DECODE_LIMIT = 0x20000000;

// Byte limit of one preload: keeps 64 MiB of head-room below 512 MiB of cached and on-screen
// images, and at most 128 MiB per image. Subtractions stop at 0.
std::uint64_t preload_byte_limit(std::uint64_t cache_bytes, std::uint64_t current_bytes);

struct CurrentRequest {
    std::uint64_t id = 0;
    std::string path;
    std::uint32_t box_width = 0;  // 0 x 0: full resolution
    std::uint32_t box_height = 0;
};

struct PreloadRequest {
    std::uint64_t id = 0;
    std::string path;
    std::uint64_t cache_bytes = 0;
    std::uint64_t current_bytes = 0;
    std::uint32_t box_width = 0;
    std::uint32_t box_height = 0;
    // What the image cache can give this neighbour; the byte limit never exceeds it.
    std::uint64_t room_bytes = UINT64_MAX;
};

// All public operations are for the user-interface thread.
struct DecodeService {
    platform::WindowHandle window = nullptr;
    platform::UINT current_done_message = 0;  // written once, before the threads start
    platform::UINT preload_done_message = 0;
    std::mutex mutex;  // guards everything below except the threads
    std::condition_variable current_cv;
    std::condition_variable preload_cv;
    std::optional<CurrentRequest> current_slot;
    std::optional<PreloadRequest> preload_slot;
    bool stop_requested = false;
    // Finished decodes not yet taken; the map holds one reference each.
    std::map<std::uint64_t, std::shared_ptr<DecodeResult>> results;
    // Start time of each thread's running decode, 0 while it waits; its cancel signal.
    std::int64_t current_started_us = 0;
    std::int64_t preload_started_us = 0;
    // How long the running current-image decode may go on once superseded.
    std::int64_t current_grace_us = SUPERSEDED_DECODE_GRACE_US;
    DecodeCancel current_cancel;
    DecodeCancel preload_cancel;
    std::thread current_thread;
    std::thread preload_thread;

    DecodeService() = default;
    DecodeService(const DecodeService&) = delete;
    DecodeService& operator=(const DecodeService&) = delete;
    ~DecodeService();

    // Starts both threads, which post the given messages; window may be null until
    // attach_window. Call once.
    void start(platform::WindowHandle window, platform::UINT current_done,
               platform::UINT preload_done);
    // Stores the window and announces, in id order, the results that finished without one.
    void attach_window(platform::WindowHandle window);
    void request_current(std::uint64_t id, std::string path, std::uint32_t box_width,
                         std::uint32_t box_height);
    void request_preload(std::uint64_t id, std::string path, std::uint64_t cache_bytes,
                         std::uint64_t current_bytes, std::uint32_t box_width,
                         std::uint32_t box_height, std::uint64_t room_bytes = UINT64_MAX);
    // Takes back the preload `id` if it still waits in its slot; false once it has started.
    bool withdraw_preload(std::uint64_t id);
    // Moves the result out of the map; null when the id was never stored or already taken.
    std::shared_ptr<DecodeResult> take_result(std::uint64_t id);
    // Drops waiting requests, stops running decodes, joins both threads. Idempotent.
    void stop();
};
