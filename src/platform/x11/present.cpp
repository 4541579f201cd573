// Puts finished BGRA frames on the window: MIT-SHM when the server shares memory with us,
// plain XPutImage otherwise (a remote display).

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "platform/x11/connection.h"
#include "platform/x11/native_window.h"

namespace platform {
namespace {

bool g_shm_failed = false;  // an attach was refused once: the server cannot see our memory

void destroy_shm(const x11::Connection& c, x11::ShmImage& shm) {
    if (!shm.image) return;
    XShmDetach(c.display, &shm.segment);
    XSync(c.display, False);
    XDestroyImage(shm.image);  // frees the XImage only: data belongs to the segment
    shmdt(shm.segment.shmaddr);
    shm = x11::ShmImage{};
}

bool create_shm(const x11::Connection& c, x11::ShmImage& shm, int width, int height) {
    // Xlib keeps a pointer to the segment info inside the image: it must live in `shm`.
    XShmSegmentInfo& segment = shm.segment;
    segment = XShmSegmentInfo{};
    XImage* image =
        XShmCreateImage(c.display, c.visual, static_cast<unsigned>(c.depth), ZPixmap, nullptr,
                        &segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = True;
    bool attached = false;
    if (segment.shmaddr != reinterpret_cast<char*>(-1)) {
        x11::begin_error_trap();
        XShmAttach(c.display, &segment);
        attached = x11::end_error_trap();
    }
    shmctl(segment.shmid, IPC_RMID, nullptr);  // freed once both sides detach
    if (!attached) {
        if (segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        segment = XShmSegmentInfo{};
        g_shm_failed = true;
        return false;
    }
    shm.image = image;
    return true;
}

void copy_rows(char* target, int target_stride, const std::uint8_t* source, int source_stride,
               int width, int height) {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    if (target_stride == source_stride && static_cast<std::size_t>(source_stride) == row) {
        std::memcpy(target, source, row * height);
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(target + static_cast<std::ptrdiff_t>(y) * target_stride,
                    source + static_cast<std::ptrdiff_t>(y) * source_stride, row);
    }
}

bool present_shm(const x11::Connection& c, NativeWindow* window, const std::uint8_t* bgra,
                 int width, int height, int stride) {
    x11::ShmImage& shm = window->shm;
    if (shm.image && (shm.image->width != width || shm.image->height != height))
        destroy_shm(c, shm);
    if (!shm.image && !create_shm(c, shm, width, height)) return false;
    if (shm.image->bits_per_pixel != 32) return false;
    copy_rows(shm.image->data, shm.image->bytes_per_line, bgra, stride, width, height);
    XShmPutImage(c.display, window->xid, window->gc, shm.image, 0, 0, 0, 0,
                 static_cast<unsigned>(width), static_cast<unsigned>(height), False);
    // The next frame overwrites the segment: wait until the server has read this one.
    XSync(c.display, False);
    return true;
}

void present_plain(const x11::Connection& c, NativeWindow* window, const std::uint8_t* bgra,
                   int width, int height, int stride) {
    XImage* image =
        XCreateImage(c.display, c.visual, static_cast<unsigned>(c.depth), ZPixmap, 0,
                     reinterpret_cast<char*>(const_cast<std::uint8_t*>(bgra)),
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
    if (!image) return;
    image->byte_order = LSBFirst;  // our bytes; Xlib swaps for a big-endian server
    XPutImage(c.display, window->xid, window->gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    image->data = nullptr;  // the caller owns the pixels
    XDestroyImage(image);
    XFlush(c.display);
}

}  // namespace

namespace x11 {

void release_present(NativeWindow* window) {
    if (Connection* c = connection_if_open()) destroy_shm(*c, window->shm);
}

}  // namespace x11

void present_pixels(WindowHandle window, const std::uint8_t* bgra, int width, int height,
                    int stride) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !bgra || width <= 0 || height <= 0 || stride < width * 4 || !is_window(window))
        return;
    if (c->has_shm && !g_shm_failed && present_shm(*c, window, bgra, width, height, stride)) return;
    present_plain(*c, window, bgra, width, height, stride);
}

}  // namespace platform
