#include "support/animated_webp.h"

#include <webp/mux.h>

std::string animated_webp_file(std::uint32_t width, std::uint32_t height,
                               const std::vector<WebpFrame>& frames) {
    WebPMux* mux = WebPMuxNew();
    std::vector<std::string> stills;
    stills.reserve(frames.size());
    for (const WebpFrame& frame : frames) {
        stills.push_back(webp_file(frame.image));
        WebPMuxFrameInfo info{};
        info.bitstream = {reinterpret_cast<const std::uint8_t*>(stills.back().data()),
                          stills.back().size()};
        info.x_offset = static_cast<int>(frame.left);
        info.y_offset = static_cast<int>(frame.top);
        info.duration = frame.duration_ms;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method =
            frame.dispose_to_background ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
        info.blend_method = frame.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
        WebPMuxPushFrame(mux, &info, 1);
    }
    WebPMuxSetCanvasSize(mux, static_cast<int>(width), static_cast<int>(height));
    const WebPMuxAnimParams params{0, 0};  // transparent background, loop for ever
    WebPMuxSetAnimationParams(mux, &params);
    WebPData assembled{};
    std::string bytes;
    if (WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        bytes.assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}
