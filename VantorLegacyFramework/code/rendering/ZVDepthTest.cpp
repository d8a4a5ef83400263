// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVDepthTest.h"

#include "ZVLog.h"
#include "ZVMetalViewRenderer.h"

using namespace platform::gpu;

// Turns the name of a depth comparison into a depth-stencil state and sets it on the encoder when
// its turn to draw comes. create() stores only the numeric code, configure() makes the state from
// it, and render() does nothing until that has succeeded, so configure() has to run first.
ZVDepthTest::ZVDepthTest(WipRef wip) : ZVWidget(std::move(wip)) {}

uint64_t ZVDepthTest::compareFunctionForName(const std::string* name) {
    if (!name) return 7;
    static const std::pair<const char*, uint64_t> table[] = {{"Less", 1},    {"LessEqual", 3},    {"Equal", 2}, {"NotEqual", 5},
                                                              {"Greater", 4}, {"GreaterEqual", 6}, {"Never", 0}};
    // Names must match exactly, so "less" gives 7 just as a missing name does.
    for (auto& [text, code] : table)
        if (*name == text) return code;
    return 7;
}

std::shared_ptr<ZVWidget> ZVDepthTest::create(const ZVAttributes& attributes, ZVMetalViewRenderer*, WipRef wip) {
    auto w = std::make_shared<ZVDepthTest>(std::move(wip));
    auto it = attributes.find("compare");
    w->compareFuction_ = compareFunctionForName(it == attributes.end() ? nullptr : &it->second);
    return w;
}

void ZVDepthTest::configure(ZVMetalViewRenderer* renderer) {
    // The state is built once; after a failure depthState_ stays empty, so a later call tries
    // again.
    if (depthState_) return;
    auto device = renderer ? renderer->device() : nullptr;
    if (device) {
        DepthStencilDescriptor d;
        d.depthCompareFunction = static_cast<CompareFunction>(compareFuction_);
        d.depthWriteEnabled = true;
        depthState_ = device->makeDepthStencilState(d);
    }
    if (!depthState_) zvLog(">> ERROR: Failed creating a depth stencil descriptor!");
}

void ZVDepthTest::render(uint64_t, RenderCommandEncoder* encoder, const CGRect&) {
    if (encoder && depthState_) encoder->setDepthStencilState(depthState_);
}
