// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The renderer of the main panel and of both controller strips: the base renderer from a layout
// file, with the wire and busy pipelines loaded on top of the base set and the other optional
// pipelines left out.

#include <memory>
#include <string>

#include "ZVMetalViewRenderer.h"

namespace ZVCorvanMetalViewRenderer {

std::shared_ptr<ZVMetalViewRenderer> createWithXMLFile(const std::string& fileName,
                                                       std::shared_ptr<platform::gpu::Device> device,
                                                       ZVDeviceType deviceType,
                                                       std::weak_ptr<ZVWidgetIntegrationProtocol> wip);

}  // namespace ZVCorvanMetalViewRenderer
