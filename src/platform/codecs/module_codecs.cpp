// The codecs that live in modules, as the codec table sees them.

#include "platform/codecs/codec_module.h"
#include "platform/codecs/module_signatures.h"

namespace platform::codecs {

namespace {

CodecModule heif_module{"tavrel-heif.so", "tavrel_heif_codec"};
CodecModule tiff_module{"tavrel-tiff.so", "tavrel_tiff_codec"};
CodecModule webp_module{"tavrel-webp.so", "tavrel_webp_codec"};
CodecModule jxl_module{"tavrel-jxl.so", "tavrel_jxl_codec"};

}  // namespace

const Codec HEIF_CODEC{ContainerKind::heif,
                       HEIF_EXTENSIONS,
                       module_extension_installed<heif_module>,
                       is_heif,
                       module_read_info<heif_module>,
                       module_closest_size<heif_module>,
                       module_decode<heif_module>};
const Codec TIFF_CODEC{ContainerKind::tiff, TIFF_EXTENSIONS, nullptr, is_tiff,
                       module_read_info<tiff_module>, nullptr, module_decode<tiff_module>};
const Codec WEBP_CODEC{ContainerKind::webp,
                       WEBP_EXTENSIONS,
                       nullptr,
                       is_webp,
                       module_read_info<webp_module>,
                       module_closest_size<webp_module>,
                       module_decode<webp_module>,
                       &MODULE_ANIMATION<webp_module>};
const Codec JXL_CODEC{ContainerKind::jxl,
                      JXL_EXTENSIONS,
                      nullptr,
                      is_jxl,
                      module_read_info<jxl_module>,
                      nullptr,
                      module_decode<jxl_module>,
                      &MODULE_ANIMATION<jxl_module>};

}  // namespace platform::codecs
