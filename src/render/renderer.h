#pragma once
// Owns the window's canvas target and draws whole frames; user-interface thread only.
// Brushes are plain colours, so a lost device leaves nothing here to make again: the canvas
// remakes its target and the caller draws the frame again.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/canvas.h"
#include "platform/window.h"
#include "render/filtered_level.h"
#include "render/overlay.h"
#include "render/placement.h"

// The frame's background as an opaque BGRA pixel read as a native 32-bit word.
std::uint32_t background_pixel();

struct Renderer {
    platform::WindowHandle hwnd = nullptr;
    std::uint32_t width = 0;  // client size last given
    std::uint32_t height = 0;
    platform::CanvasTargetPtr target;  // null before creation and after a failed creation
    platform::TextFormat message_format;
    platform::TextFormat caption_format;
    platform::TextFormat icon_format;
    platform::TextFormat label_format;
    platform::TextFormat symbol_format;
    platform::TextFormat panel_label_format;
    platform::TextFormat panel_value_format;
    float format_scale = 0.0f;  // 0 until the formats are first made
    FilteredLevel filtered;     // of the image last drawn between half and full size

    // Reads the client size and creates the target; false when there is none.
    bool init(platform::WindowHandle window);
    void resize(std::uint32_t new_width, std::uint32_t new_height);
    // A device bitmap of the pixels, copied, or used in place while it keeps owner alive; null
    // without a target or on failure.
    platform::BitmapHandle create_bitmap(std::uint32_t bitmap_width, std::uint32_t bitmap_height,
                                         const std::uint8_t* pixels, std::uint32_t stride,
                                         std::shared_ptr<const void> owner = nullptr);
    // Draws and presents one frame; nothing without a target. bitmap may be null. `note` is a
    // line at the bottom, above the strip when it shows. False when the device was lost since
    // the last frame: this one may not have been shown.
    bool draw_frame(const platform::BitmapHandle& bitmap, const ImagePlacement& placement,
                    bool show_message, const std::string& message, const OverlayModel& overlay,
                    const std::string& toast, const std::string& note = {});

    void create_device_resources();
    void update_text_formats(float s);
    void draw_image(const platform::BitmapHandle& bitmap, ImagePlacement placed);
    void draw_overlay(const OverlayModel& overlay);
    void draw_slideshow_indicator(float s);
    void draw_note(const std::string& note, const OverlayModel& overlay);
    void draw_panel(const OverlayModel& overlay);
};
