#pragma once
// Ctrl+C's decode, on a thread of its own so that the window keeps answering: the file at full
// size, turned by the user's rotation, as a CF_DIB block. One waiting request; a newer one
// replaces it. The window learns of a finished copy through the posted message given to start,
// whose wParam is the request's id; only the newest result is kept.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

struct CopyRequest {
    std::uint64_t id = 0;
    std::string path;
    std::int32_t rotation = 0;  // clockwise quarter turns, 0..3
};

struct CopyResult {
    std::uint64_t id = 0;
    std::string path;
    std::int32_t hr = 0;            // the decode's status when it gave no pixels
    bool decoded = false;           // pixels were decoded (the block may still be empty)
    bool over_budget = false;       // too large to copy as pixels; the file itself is fine
    std::vector<std::uint8_t> dib;  // empty when there are no pixels or no memory for them
};

// All public operations are for the user-interface thread.
struct CopyService {
    platform::WindowHandle window = nullptr;  // written once, before the thread starts
    platform::UINT done_message = 0;
    std::mutex mutex;  // guards everything below except the thread
    std::condition_variable cv;
    std::condition_variable done_cv;  // a result was stored
    std::optional<CopyRequest> slot;
    std::optional<CopyResult> result;
    bool stop_requested = false;
    std::thread thread;

    CopyService() = default;
    CopyService(const CopyService&) = delete;
    CopyService& operator=(const CopyService&) = delete;
    ~CopyService();

    // Starts the thread, which posts `message` to `window`. Call once.
    void start(platform::WindowHandle window, platform::UINT message);
    void request(CopyRequest request);
    // Moves the result of request `id` out; nothing when it is not the one kept.
    std::optional<CopyResult> take_result(std::uint64_t id);
    // The same, waiting up to `timeout_us` for it; nothing when it does not come in time.
    std::optional<CopyResult> wait_result(std::uint64_t id, std::int64_t timeout_us);
    // Drops the waiting request, lets a running decode finish, joins the thread. Idempotent.
    void stop();
};
