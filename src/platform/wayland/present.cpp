// Puts finished BGRA frames on the window through shared-memory buffers (memfd), two or three in
// rotation; a frame callback paces the commits, and only what changed is copied and damaged.

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/rect_math.h"
#include "platform/wayland/wayland.h"

namespace platform::wayland {
namespace {

void on_release(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
const wl_buffer_listener buffer_listener{on_release};

void destroy_buffer(Buffer& buffer) {
    if (buffer.buffer) wl_buffer_destroy(buffer.buffer);
    if (buffer.pixels) munmap(buffer.pixels, buffer.bytes);
    buffer = Buffer{};
}

std::unique_ptr<Buffer> create_buffer(int width, int height) {
    const int stride = width * 4;
    const std::size_t bytes = static_cast<std::size_t>(stride) * height;
    const int fd = memfd_create("tavrel-frame", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* pixels = ftruncate(fd, static_cast<off_t>(bytes)) == 0
                       ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto buffer = std::make_unique<Buffer>();
    wl_shm_pool* pool = wl_shm_create_pool(globals().shm, fd, static_cast<std::int32_t>(bytes));
    buffer->buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);  // the compositor keeps its own reference
    buffer->pixels = static_cast<std::uint8_t*>(pixels);
    buffer->bytes = bytes;
    buffer->width = width;
    buffer->height = height;
    buffer->owed = Rect{0, 0, width, height};
    wl_buffer_add_listener(buffer->buffer, &buffer_listener, buffer.get());
    return buffer;
}

// The buffer the next frame goes into: the one still waiting for its commit, or a free one of
// the frame's size, made when every one is held by the compositor.
Buffer* buffer_for(Window* window, int width, int height) {
    if (window->waiting && window->waiting->width == width && window->waiting->height == height)
        return window->waiting;
    // Buffers of an old window size go; the solid colour's single pixel stays.
    std::erase_if(window->buffers, [&](const std::unique_ptr<Buffer>& b) {
        const bool kept = (b->width == width && b->height == height) ||
                          (b->width == window->width && b->height == window->height) ||
                          (b->width == 1 && b->height == 1);
        if (kept || b->busy || b.get() == window->waiting) return false;
        destroy_buffer(*b);
        return true;
    });
    for (auto& b : window->buffers) {
        if (!b->busy && b.get() != window->waiting && b->width == width && b->height == height)
            return b.get();
    }
    auto made = create_buffer(width, height);
    if (!made) return nullptr;
    window->buffers.push_back(std::move(made));
    return window->buffers.back().get();
}

void copy_rows(Buffer& buffer, const std::uint8_t* source, int source_stride, Rect part) {
    const std::size_t row = static_cast<std::size_t>(part.right - part.left) * 4;
    const std::size_t column = static_cast<std::size_t>(part.left) * 4;
    const std::size_t stride = static_cast<std::size_t>(buffer.width) * 4;
    for (int y = part.top; y < part.bottom; ++y) {
        std::memcpy(buffer.pixels + y * stride + column,
                    source + static_cast<std::ptrdiff_t>(y) * source_stride + column, row);
    }
}

void on_frame_done(void* data, wl_callback* callback, std::uint32_t) {
    auto* window = static_cast<Window*>(data);
    wl_callback_destroy(callback);
    window->frame = nullptr;
    commit_waiting_frame(window);
}
const wl_callback_listener frame_listener{on_frame_done};

void set_destination(Window* window) {
    if (window->viewport)
        wp_viewport_set_destination(window->viewport, window->logical_width,
                                    window->logical_height);
}

// The frame goes to the compositor now unless the last one has not been shown yet.
void queue_frame(Window* window, Buffer* buffer, Rect damage) {
    window->waiting = buffer;
    window->waiting_damage = unite(window->waiting_damage, damage);
    if (!window->frame) commit_waiting_frame(window);
}

}  // namespace

void commit_waiting_frame(Window* window) {
    Buffer* buffer = window->waiting;
    if (!buffer || !window->alive) return;
    // A buffer of another size replaces the whole picture.
    const bool same_size =
        buffer->width == window->shown_width && buffer->height == window->shown_height;
    const Rect damage =
        same_size ? window->waiting_damage : Rect{0, 0, buffer->width, buffer->height};
    window->shown_width = buffer->width;
    window->shown_height = buffer->height;
    window->waiting = nullptr;
    window->waiting_damage = Rect{};
    set_destination(window);
    wl_surface_attach(window->surface, buffer->buffer, 0, 0);
    wl_surface_damage_buffer(window->surface, damage.left, damage.top, damage.right - damage.left,
                             damage.bottom - damage.top);
    window->frame = wl_surface_frame(window->surface);
    wl_callback_add_listener(window->frame, &frame_listener, window);
    wl_surface_commit(window->surface);
    buffer->busy = true;
    wl_display_flush(globals().display);
}

void release_buffers(Window* window) {
    for (auto& b : window->buffers) destroy_buffer(*b);
    window->buffers.clear();
    window->waiting = nullptr;
}

void present_pixels(WindowHandle handle, const std::uint8_t* bgra, int width, int height,
                    int stride, Rect changed) {
    Window* window = of(handle);
    if (!bgra || width <= 0 || height <= 0 || stride < width * 4 || !wayland::is_window(handle) ||
        !window->configured)
        return;
    // Without a viewport the buffer's scale is an integer that must divide its size.
    const int buffer_scale = window->scale / 120;
    if (!window->viewport && (width % buffer_scale || height % buffer_scale)) return;
    const Rect part = intersect(changed, {0, 0, width, height});
    if (is_empty(part)) return;
    Buffer* buffer = buffer_for(window, width, height);
    if (!buffer) return;
    for (auto& b : window->buffers) b->owed = unite(b->owed, part);
    const Rect copy = intersect(buffer->owed, {0, 0, width, height});
    copy_rows(*buffer, bgra, stride, copy);
    buffer->owed = Rect{};
    queue_frame(window, buffer, part);
}

// One pixel stretched over the window by the viewport; without one, a buffer of the colour.
void present_solid(WindowHandle handle, int width, int height, std::uint32_t pixel) {
    Window* window = of(handle);
    if (width <= 0 || height <= 0 || !wayland::is_window(handle) || !window->configured) return;
    const bool stretched = window->viewport != nullptr;
    Buffer* buffer = stretched ? buffer_for(window, 1, 1) : buffer_for(window, width, height);
    if (!buffer) return;
    auto* words = reinterpret_cast<std::uint32_t*>(buffer->pixels);
    std::fill(words, words + buffer->bytes / 4, pixel);
    // Every frame buffer now differs from what shows.
    for (auto& b : window->buffers) b->owed = Rect{0, 0, b->width, b->height};
    buffer->owed = Rect{};
    queue_frame(window, buffer, Rect{0, 0, buffer->width, buffer->height});
}

void* native_handle(WindowHandle) { return nullptr; }

}  // namespace platform::wayland
