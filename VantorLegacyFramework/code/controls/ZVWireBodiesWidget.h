// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layer of the modular panel that holds the bodies of all patch cables and draws them in
// depth order (layout element "WireView"). Each cable is drawn in two halves, the half ending at
// its deeper plug first; the halves of all cables interleave by the depth of the plug each half
// ends in, so a cable plugged high on the panel passes over one plugged lower down while every
// cable still covers its own lower half.

#include <memory>
#include <vector>

#include "ZVWidget.h"

class ZVWireWidget;

class ZVWireBodiesWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;

    static std::shared_ptr<ZVWireBodiesWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);

    // Cables (exactly of the cable class) join or leave the ordered set; other widgets are plain children.
    void addSubWidget(const std::shared_ptr<ZVWidget>& child) override;
    void removeSubWidget(const std::shared_ptr<ZVWidget>& child) override;

    const std::vector<std::shared_ptr<ZVWireWidget>>& wireBodies() const { return wireBodies_; }
    // Drawing order: every cable twice, once per end, by that end's depth.
    const std::vector<ZVWireWidget*>& zOrdered() const { return zOrdered_; }
    bool dirty() const { return dirty_; }

    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    void buildOrder();

    std::vector<std::shared_ptr<ZVWireWidget>> wireBodies_;
    std::vector<ZVWireWidget*> zOrdered_;
    // Beside each entry of zOrdered_: whether it is the cable's first entry, whose half is drawn
    // as the low one. Worked out with the order, so a frame looks nothing up.
    std::vector<bool> firstOfCable_;
    bool dirty_ = false;
};
