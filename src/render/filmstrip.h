#pragma once
// The strip of thumbnails along the bottom edge. It stays hidden until the strip is built.

struct Filmstrip {
    bool visible = false;
};
