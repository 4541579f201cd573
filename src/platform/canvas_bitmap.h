#pragma once
// The device bitmap handle that decoded images hold; the canvas seam (canvas.h) makes and draws them.

#include <memory>

namespace platform {

struct DeviceBitmap;
// Shared and counted; made, drawn and released on the user-interface thread only.
using BitmapHandle = std::shared_ptr<DeviceBitmap>;

}  // namespace platform
