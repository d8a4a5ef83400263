// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the back end: the CPU rasterizer unless OpenGL is asked for and can be had.
#include <cstdio>
#include <string>

#include "gpu/Gpu.h"
#include "gpu/Rasterizer.h"
#ifdef CORVAN_GPU_HAVE_GL
#include "gpu/GlDevice.h"
#endif

namespace platform::gpu {

std::shared_ptr<Device> Device::create(Backend backend, unsigned rasterThreads) {
    if (backend == Backend::OpenGL) {
        std::string why = "built without OpenGL";
#ifdef CORVAN_GPU_HAVE_GL
        if (auto device = makeGlDevice(makeHeadlessGlContext(&why), &why)) {
            std::fprintf(stderr, "gpu: drawing with %s\n", device->name().c_str());
            return device;
        }
#endif
        std::fprintf(stderr, "gpu: no OpenGL device (%s); drawing with the CPU rasterizer\n", why.c_str());
    }
    return detail::makeCpuDevice(rasterThreads);
}

}  // namespace platform::gpu
