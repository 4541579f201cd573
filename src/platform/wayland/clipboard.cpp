// The clipboard: a wl_data_source offering the picture and the file. Each paste is written by a
// thread of its own, so that a slow reader never blocks the window. Wayland keeps no copy for a
// program that has ended: the copy lives as long as the viewer, unless the desktop takes it.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/wayland/wayland.h"
#include "platform/x11/clipboard_formats.h"
#include "platform/x11/png_encoding.h"

namespace platform::wayland {
namespace {

constexpr const char* PNG = "image/png";
constexpr const char* BMP = "image/bmp";
constexpr const char* URI_LIST = "text/uri-list";
constexpr const char* GNOME_FILES = "x-special/gnome-copied-files";
constexpr const char* TEXT = "text/plain;charset=utf-8";

struct Copy {
    x11::SharedBytes dib;
    std::string path;
    std::unique_ptr<x11::PngEncoding> png;
};

struct Writer {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

struct Clipboard {
    wl_data_device* device = nullptr;
    wl_data_source* source = nullptr;
    std::shared_ptr<Copy> copy;
    std::vector<Writer> writers;
    std::atomic<bool> stop{false};
};

Clipboard& clipboard() {
    static Clipboard c;
    return c;
}

// The bytes of one form: a header and a body, the body shared with the copy.
struct Payload {
    std::vector<std::uint8_t> head;
    x11::SharedBytes body;
};

Payload text(std::string_view value) {
    return Payload{std::vector<std::uint8_t>(value.begin(), value.end()), nullptr};
}

// Waits for the PNG when that form is asked for; nothing when it cannot be made.
std::optional<Payload> payload_for(const Copy& copy, std::string_view mime,
                                   const std::atomic<bool>& stop) {
    if (mime == PNG && copy.png) {
        while (!copy.png->done() && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        x11::SharedBytes png = copy.png->result();
        if (!png) return std::nullopt;
        return Payload{{}, png};
    }
    if (mime == BMP && copy.dib) return Payload{x11::bmp_file_header(copy.dib->size()), copy.dib};
    if (mime == URI_LIST) return text(x11::file_uri(copy.path) + "\r\n");
    if (mime == GNOME_FILES) return text("copy\n" + x11::file_uri(copy.path));
    if (mime == TEXT) return text(copy.path);
    return std::nullopt;
}

// False when the reader went away or the viewer stops serving.
bool write_all(int fd, const std::uint8_t* data, std::size_t size, const std::atomic<bool>& stop) {
    while (size > 0) {
        if (stop.load()) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = write(fd, data, std::min<std::size_t>(size, 1 << 20));
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void serve(std::shared_ptr<Copy> copy, std::string mime, int fd,
           std::shared_ptr<std::atomic<bool>> done) {
    // A reader that closes early must not end the viewer with SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const std::atomic<bool>& stop = clipboard().stop;
    if (const std::optional<Payload> payload = payload_for(*copy, mime, stop)) {
        if (write_all(fd, payload->head.data(), payload->head.size(), stop) && payload->body)
            write_all(fd, payload->body->data(), payload->body->size(), stop);
    }
    close(fd);
    done->store(true);
}

void reap_writers() {
    std::erase_if(clipboard().writers, [](Writer& w) {
        if (!w.done->load()) return false;
        w.thread.join();
        return true;
    });
}

void on_target(void*, wl_data_source*, const char*) {}

void on_send(void*, wl_data_source* source, const char* mime, std::int32_t fd) {
    Clipboard& c = clipboard();
    reap_writers();
    if (source != c.source || !c.copy || c.stop.load()) {
        close(fd);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        c.writers.push_back(Writer{std::thread(serve, c.copy, std::string(mime), fd, done), done});
    } catch (const std::system_error&) {
        close(fd);
    }
}

void drop_source() {
    Clipboard& c = clipboard();
    if (c.source) wl_data_source_destroy(c.source);
    c.source = nullptr;
    c.copy.reset();
}

// Another program took the clipboard.
void on_cancelled(void*, wl_data_source* source) {
    if (source == clipboard().source) {
        drop_source();
    } else {
        wl_data_source_destroy(source);
    }
}

void on_dnd_drop_performed(void*, wl_data_source*) {}
void on_dnd_finished(void*, wl_data_source*) {}
void on_action(void*, wl_data_source*, std::uint32_t) {}

const wl_data_source_listener source_listener{
    on_target, on_send, on_cancelled, on_dnd_drop_performed, on_dnd_finished, on_action};

// Offers of other programs are not read: each is let go as it comes.
void on_data_offer(void*, wl_data_device*, wl_data_offer*) {}
void on_enter(void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
              wl_data_offer* offer) {
    if (offer) wl_data_offer_destroy(offer);
}
void on_leave(void*, wl_data_device*) {}
void on_motion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
void on_drop(void*, wl_data_device*) {}
void on_selection(void*, wl_data_device*, wl_data_offer* offer) {
    if (offer) wl_data_offer_destroy(offer);
}

const wl_data_device_listener device_listener{on_data_offer, on_enter, on_leave,
                                              on_motion,     on_drop,  on_selection};

}  // namespace

void bind_data_device() {
    Globals& g = globals();
    Clipboard& c = clipboard();
    if (c.device || !g.seat || !g.data_device_manager) return;
    c.device = wl_data_device_manager_get_data_device(g.data_device_manager, g.seat);
    wl_data_device_add_listener(c.device, &device_listener, nullptr);
}

void stop_clipboard_writers() {
    Clipboard& c = clipboard();
    c.stop.store(true);
    for (Writer& w : c.writers) w.thread.join();
    c.writers.clear();
}

ClipboardResult set_clipboard(WindowHandle, ClipboardContent content) {
    Globals& g = globals();
    Clipboard& c = clipboard();
    if (!g.display || !c.device) return ClipboardResult::Unavailable;
    drop_source();
    auto copy = std::make_shared<Copy>();
    try {
        if (!content.dib.empty())
            copy->dib = std::make_shared<const std::vector<std::uint8_t>>(std::move(content.dib));
        copy->path = std::move(content.path);
        // Encoding starts now: by the time another program pastes, the PNG is usually ready.
        if (copy->dib) copy->png = std::make_unique<x11::PngEncoding>(copy->dib, wake_loop);
    } catch (const std::bad_alloc&) {
        return ClipboardResult::Failed;
    }
    c.source = wl_data_device_manager_create_data_source(g.data_device_manager);
    wl_data_source_add_listener(c.source, &source_listener, nullptr);
    if (copy->dib) {
        wl_data_source_offer(c.source, PNG);
        wl_data_source_offer(c.source, BMP);
    }
    for (const char* mime : {URI_LIST, GNOME_FILES, TEXT}) wl_data_source_offer(c.source, mime);
    c.copy = std::move(copy);
    wl_data_device_set_selection(c.device, c.source, input_serial());
    wl_display_flush(g.display);
    return ClipboardResult::Placed;
}

// Wayland has no clipboard manager protocol: what the desktop does not take ends with us.
ClipboardHandover hand_over_clipboard() {
    const bool owner = clipboard().copy != nullptr;
    stop_clipboard_writers();
    if (!owner) return ClipboardHandover::NotOwner;
    drop_source();
    if (wl_display* d = globals().display) wl_display_flush(d);
    return ClipboardHandover::NoManager;
}

}  // namespace platform::wayland
