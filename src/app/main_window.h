#pragma once
// The one top-level window: creation, immersive and normal placement, the saved normal rectangle.

#include "platform/window.h"

struct App;

struct MainWindow {
    platform::WindowHandle hwnd = nullptr;
    App* app = nullptr;  // owner, not owned
    bool immersive = true;
    bool fullscreen = false;  // over the immersive or normal placement, which it gives back
    platform::Rect normal_rect;
    bool normal_rect_valid = false;

    MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    bool create(void* instance, const std::string& title, App* owner);
    void set_immersive(bool value);
    void set_fullscreen(bool value);
    void apply_placement();
    void track_normal_rect();
    void save_normal_rect();
    void set_to_suggested_rect(const platform::Rect& rect);
};
