#pragma once
// The strip of thumbnails along the bottom edge. It stays hidden until the strip is built.

#include <cstdint>

struct Filmstrip {
    bool visible = false;
    std::int32_t start = 0;  // file index of slot 0; negative near the start of the folder
    std::int32_t slots = 0;
};
