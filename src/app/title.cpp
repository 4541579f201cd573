// The window's title names the file on screen.

#include "app/app.h"

void App::set_current_path(const std::string& path) {
    if (path == current_path) return;
    current_path = path;
    platform::set_window_title(hwnd, file_name_of(path));
}
