// Puts finished BGRA frames on the window: MIT-SHM when the server shares memory with us,
// plain XPutImage otherwise (a remote display).

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/rect_math.h"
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
               Rect part) {
    const std::size_t row = static_cast<std::size_t>(part.right - part.left) * 4;
    const std::size_t column = static_cast<std::size_t>(part.left) * 4;
    for (int y = part.top; y < part.bottom; ++y) {
        std::memcpy(target + static_cast<std::ptrdiff_t>(y) * target_stride + column,
                    source + static_cast<std::ptrdiff_t>(y) * source_stride + column, row);
    }
}

bool present_shm(const x11::Connection& c, NativeWindow* window, const std::uint8_t* bgra,
                 int width, int height, int stride, Rect part) {
    x11::ShmImage& shm = window->shm;
    if (shm.image && (shm.image->width != width || shm.image->height != height))
        destroy_shm(c, shm);
    if (!shm.image && !create_shm(c, shm, width, height)) return false;
    if (shm.image->bits_per_pixel != 32) return false;
    const auto part_width = static_cast<unsigned>(part.right - part.left);
    const auto part_height = static_cast<unsigned>(part.bottom - part.top);
    // A part narrower than the window travels packed at the segment's start: the server reads
    // (and, the first time, faults in) only as many pages as the part has pixels.
    XImage* packed = part_width < static_cast<unsigned>(width)
                         ? XShmCreateImage(c.display, c.visual, static_cast<unsigned>(c.depth),
                                           ZPixmap, shm.segment.shmaddr, &shm.segment, part_width,
                                           part_height)
                         : nullptr;
    if (packed && packed->bits_per_pixel == 32) {
        copy_rows(packed->data, packed->bytes_per_line,
                  bgra + static_cast<std::ptrdiff_t>(part.top) * stride + part.left * 4, stride,
                  {0, 0, static_cast<int>(part_width), static_cast<int>(part_height)});
        XShmPutImage(c.display, window->xid, window->gc, packed, 0, 0, part.left, part.top,
                     part_width, part_height, False);
    } else {
        copy_rows(shm.image->data, shm.image->bytes_per_line, bgra, stride, part);
        XShmPutImage(c.display, window->xid, window->gc, shm.image, part.left, part.top,
                     part.left, part.top, part_width, part_height, False);
    }
    if (packed) {
        packed->data = nullptr;  // the segment's, not the image's
        XDestroyImage(packed);
    }
    shm.presented = true;
    // The next frame overwrites the segment: wait until the server has read this one.
    XSync(c.display, False);
    return true;
}

// The server's first reads of a segment fault its pages in on its side, tens of milliseconds
// for a screen. The first frame faults in only the pages it covers (a small picture few of
// them); the rest are read after it, a band at a time while the loop has nothing else to do, so
// that input waits for one band at most and the first step finds them read.
constexpr int BAND_ROWS = 64;

// One pixel every 2 KiB of the band's rows, read into a scratch column: every page once.
bool read_band(const x11::Connection& c, NativeWindow* window) {
    x11::ShmImage& shm = window->shm;
    if (!shm.image || !shm.presented || shm.rows_read >= shm.image->height) return false;
    const int rows = std::min(BAND_ROWS, shm.image->height - shm.rows_read);
    // Our side's first touches too: thousands of faults cost tens of milliseconds where a frame
    // would pay them; asked for at once they cost a few. Kernels without it leave them to frames.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(shm.image->data) +
                       static_cast<std::uintptr_t>(shm.rows_read) * shm.image->bytes_per_line;
    const std::uintptr_t first_page = start / page * page;
    (void)madvise(reinterpret_cast<void*>(first_page),
                  start - first_page + static_cast<std::uintptr_t>(rows) * shm.image->bytes_per_line,
                  MADV_POPULATE_WRITE);
    if (shm.image->bits_per_pixel == 32) {
        const Pixmap column = XCreatePixmap(c.display, window->xid, 1, static_cast<unsigned>(rows),
                                            static_cast<unsigned>(c.depth));
        for (int x = 0; x < shm.image->width; x += 512)
            XShmPutImage(c.display, column, window->gc, shm.image, x, shm.rows_read, 0, 0, 1,
                         static_cast<unsigned>(rows), False);
        XFreePixmap(c.display, column);
    }
    shm.rows_read += rows;
    XSync(c.display, False);
    return true;
}

void present_plain(const x11::Connection& c, NativeWindow* window, const std::uint8_t* bgra,
                   int width, int height, int stride, Rect part) {
    XImage* image =
        XCreateImage(c.display, c.visual, static_cast<unsigned>(c.depth), ZPixmap, 0,
                     reinterpret_cast<char*>(const_cast<std::uint8_t*>(bgra)),
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, stride);
    if (!image) return;
    image->byte_order = LSBFirst;  // our bytes; Xlib swaps for a big-endian server
    XPutImage(c.display, window->xid, window->gc, image, part.left, part.top, part.left, part.top,
              static_cast<unsigned>(part.right - part.left),
              static_cast<unsigned>(part.bottom - part.top));
    image->data = nullptr;  // the caller owns the pixels
    XDestroyImage(image);
    XFlush(c.display);
}

}  // namespace

namespace x11 {

void prepare_present(NativeWindow* window) {
    Connection* c = connection_if_open();
    if (!c || !c->has_shm || g_shm_failed || window->shm.image) return;
    create_shm(*c, window->shm, window->width, window->height);
}

bool read_present_band() {
    Connection* c = connection_if_open();
    if (!c) return false;
    for (auto& window : all_windows())
        if (window->alive && window->shown && read_band(*c, window.get())) return true;
    return false;
}

void release_present(NativeWindow* window) {
    if (Connection* c = connection_if_open()) destroy_shm(*c, window->shm);
}


void present_pixels(WindowHandle window, const std::uint8_t* bgra, int width, int height,
                    int stride, Rect changed) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || !bgra || width <= 0 || height <= 0 || stride < width * 4 || !x11::is_window(window))
        return;
    const Rect part = intersect(changed, {0, 0, width, height});
    if (is_empty(part)) return;
    // One shared-memory put is applied by the server at once; the socket's XPutImage arrives
    // in quarter-megabyte strips that show one after another.
    if (!(c->has_shm && !g_shm_failed &&
          present_shm(*c, window, bgra, width, height, stride, part))) {
        present_plain(*c, window, bgra, width, height, stride, part);
    }
    window->untouched_pixel = 0;
    if (window->solid_background) {
        // From now on our frames cover the window; a server fill would only flicker.
        XSetWindowBackgroundPixmap(c->display, window->xid, None);
        window->solid_background = false;
        XFlush(c->display);
    }
    x11::set_pending_icons(window);
}

void present_solid(WindowHandle window, int width, int height, std::uint32_t pixel) {
    x11::Connection* c = x11::connection_if_open();
    if (!c || width <= 0 || height <= 0 || !x11::is_window(window)) return;
    // As the window's background the colour also fills what gets exposed later, so a later
    // frame may send only what it draws over it.
    XSetWindowBackground(c->display, window->xid, pixel & x11::pixel_mask(*c));
    XClearWindow(c->display, window->xid);
    window->solid_background = true;
    window->untouched_pixel = 0;
    XFlush(c->display);
}

std::uint32_t untouched_background(WindowHandle window) {
    return x11::is_window(window) ? window->untouched_pixel : 0;
}

}  // namespace x11
}  // namespace platform
