#pragma once
// Imaging seam: a small codec API shaped like WIC. One factory per decoding thread.
// Implemented by platform/codecs (Linux).

#include <memory>

namespace platform {

struct ImagingFactory;
struct ImagingFactoryDeleter {
    void operator()(ImagingFactory* factory) const;
};
using ImagingFactoryPtr = std::unique_ptr<ImagingFactory, ImagingFactoryDeleter>;

// Made once by each thread that decodes; null when the codecs cannot be set up.
ImagingFactoryPtr create_imaging_factory();

}  // namespace platform
