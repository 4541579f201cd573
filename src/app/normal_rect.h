#pragma once
// The saved normal-mode window rectangle: 16 bytes (left, top, width, height as little-endian
// signed 32-bit) in $XDG_CONFIG_HOME/tavrel/NormalRect, and the rules that accept it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

// 72 % x 78 % of the work area, centred.
platform::Rect default_normal_rect(const platform::Rect& work_area);

// The rectangle the bytes describe, if it is exactly 16 bytes, at least 320 x 240, no wider or
// taller than the virtual screen, and overlaps it.
std::optional<platform::Rect> parse_normal_rect(std::string_view bytes,
                                                const platform::Rect& virtual_screen);
std::string encode_normal_rect(const platform::Rect& rect);

// Empty when no configuration folder is known.
std::string normal_rect_path();
std::optional<platform::Rect> load_normal_rect(const std::string& path,
                                               const platform::Rect& virtual_screen);
bool store_normal_rect(const std::string& path, const platform::Rect& rect);
