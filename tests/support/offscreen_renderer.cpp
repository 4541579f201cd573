#include "support/offscreen_renderer.h"

#include "platform/canvas.h"

Renderer offscreen_renderer(std::uint32_t width, std::uint32_t height) {
    Renderer renderer;
    renderer.width = width;
    renderer.height = height;
    renderer.target = platform::create_canvas_target(nullptr, width, height);
    return renderer;
}
