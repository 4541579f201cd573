#pragma once
// The five toolbar buttons at the two ends of the strip.

#include <vector>

#include "render/filmstrip.h"

// Zoom in, zoom out and 1:1 at the left end, the two rotations at the right end, in id order;
// cy is the vertical centre of the strip.
void append_toolbar_buttons(std::vector<ToolbarButton>& buttons, float width, float s, float cy);
