#pragma once
// One copy's PNG, encoded once on a thread of its own so that the window never waits for it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform::x11 {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class PngEncoding {
  public:
    // Starts encoding the CF_DIB block; `on_done` runs on the encoding thread when it ends.
    PngEncoding(SharedBytes dib, void (*on_done)());
    PngEncoding(const PngEncoding&) = delete;
    PngEncoding& operator=(const PngEncoding&) = delete;
    // Stops an encoding still running (between two rows) and waits for its thread.
    ~PngEncoding();

    bool done() const { return finished.load(std::memory_order_acquire); }
    // The PNG once done(); null when encoding failed.
    SharedBytes result() const { return done() ? png : nullptr; }

  private:
    void start(SharedBytes dib, void (*on_done)());

    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    SharedBytes png;  // written by the thread before `finished`
    std::thread thread;
};

}  // namespace platform::x11
