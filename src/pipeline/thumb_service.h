#pragma once
// Decodes filmstrip thumbnails on one thread of lowest priority, so that they only use time the
// current image and the preloads leave. One pending request; a new one replaces one not yet
// started. Results wait in a map keyed by generation; the window learns of each through a
// posted message, given at start, whose wParam is the generation.

#include <condition_variable>
#include <cstddef>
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

// Paths whose thumbnail failed are remembered, up to this many, and not requested again.
constexpr std::size_t MAX_FAILED_THUMBS = 512;

struct ThumbRequest {
    std::uint64_t generation = 0;
    std::string path;
    std::int32_t size = 0;  // edge of the square box the thumbnail must fit in
};

struct ThumbResult {
    std::uint64_t generation = 0;
    std::string path;
    platform::FileIdentity identity;  // of the file as it was when the decode began
    bool failed = false;  // exactly when pixels is null
    std::shared_ptr<DecodedPixels> pixels;
};

// All public operations are for the user-interface thread.
struct ThumbService {
    platform::WindowHandle window = nullptr;  // written once, before the thread starts
    platform::UINT done_message = 0;          // likewise
    std::mutex mutex;                         // guards everything below except the thread
    std::condition_variable cv;
    std::optional<ThumbRequest> slot;
    bool stop_requested = false;
    std::map<std::uint64_t, std::shared_ptr<ThumbResult>> results;
    DecodeCancel cancel;  // set by stop() only
    std::thread thread;

    ThumbService() = default;
    ThumbService(const ThumbService&) = delete;
    ThumbService& operator=(const ThumbService&) = delete;
    ~ThumbService();

    // Starts the thread, which posts `done` to `window`. Call once.
    void start(platform::WindowHandle window, platform::UINT done);
    void request(std::uint64_t generation, std::string path, std::int32_t size);
    // Moves the result out of the map; null when never stored or already taken.
    std::shared_ptr<ThumbResult> take_result(std::uint64_t generation);
    // Drops the waiting request, stops a running decode, joins the thread. Idempotent.
    void stop();
};
