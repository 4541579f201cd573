#pragma once
// A Renderer drawing into an offscreen canvas of the given size, for pixel checks without a window.

#include <cstdint>

#include "render/renderer.h"

Renderer offscreen_renderer(std::uint32_t width, std::uint32_t height);
