// SPDX-License-Identifier: GPL-3.0-or-later
// The cable container: which children take part in the depth order, when the order is rebuilt,
// and the interleaving of cable halves by the depth of the plug each half ends in.

#include <gtest/gtest.h>

#include "CableRig.h"
#include "RecordingEncoder.h"
#include "ZVLayoutElements.h"
#include "ZVWireBodiesWidget.h"
#include "ZVWireWidget.h"

namespace {

// A cable class derived from the cable: not a cable for the container.
class SpecialWire : public ZVWireWidget {
public:
    using ZVWireWidget::ZVWireWidget;
};

// A cable without a body image keeps the depths it is given (it skips every rebuild).
std::shared_ptr<ZVWireWidget> fixedDepthCable(CableRig& rig, float zFrom, float zTo) {
    auto w = rig.cable({1000, 2027}, {3000, 1027}, "none");
    w->setZFrom(zFrom), w->setZTo(zTo);
    return w;
}

std::shared_ptr<ZVWireBodiesWidget> container(CableRig& rig) {
    auto& table = ZVLayoutElements::xmlElementToClass();
    EXPECT_EQ(table.at("WireView").className, "ZVWireBodiesWidget");
    auto made = table.at("WireView").factory(ZVAttributes{{"name", "wires_body"}}, rig.r(), rig.screen);
    auto bodies = std::dynamic_pointer_cast<ZVWireBodiesWidget>(made);
    EXPECT_NE(bodies, nullptr);
    return bodies;
}

}  // namespace

TEST(WireBodiesTest, OrderInterleavesHalvesByEndDepth) {
    CableRig rig;
    auto bodies = container(rig);
    bodies->refreshBeforeRender(0);
    EXPECT_TRUE(bodies->zOrdered().empty());

    auto first = fixedDepthCable(rig, 0.2f, 0.6f), second = fixedDepthCable(rig, 0.4f, 0.5f);
    auto level = fixedDepthCable(rig, 0.7f, 0.7f);
    bodies->addSubWidget(first);
    bodies->addSubWidget(second);
    bodies->addSubWidget(level);
    EXPECT_TRUE(bodies->dirty());
    bodies->refreshBeforeRender(0);
    EXPECT_FALSE(bodies->dirty());
    const std::vector<ZVWireWidget*> want{first.get(), second.get(), second.get(), first.get(), level.get(), level.get()};
    EXPECT_EQ(bodies->zOrdered(), want);

    // Other widgets, a cable subclass included, are plain children and leave the order alone.
    auto special = std::make_shared<SpecialWire>(std::weak_ptr<ZVWidgetIntegrationProtocol>(rig.screen));
    bodies->addSubWidget(special);
    bodies->addSubWidget(ZVWidget::createWithFrame(CGRectMake(0, 0, 1, 1), rig.screen));
    EXPECT_FALSE(bodies->dirty());
    EXPECT_EQ(bodies->wireBodies().size(), 3u);
    EXPECT_EQ(bodies->subwidgets().size(), 5u);

    // Removing a cable: dirty, and the next refresh restales every remaining cable.
    second->removeFromSuperwidget();
    EXPECT_TRUE(bodies->dirty());
    EXPECT_EQ(bodies->zOrdered().size(), 4u);  // no pointer to the removed cable stays
    first->refreshBeforeRender(0), first->refreshBeforeRender(1);
    bodies->refreshBeforeRender(0);
    EXPECT_TRUE(first->ribbonStale(1));
    EXPECT_EQ(bodies->zOrdered().size(), 4u);
}

TEST(WireBodiesTest, DrawsDeeperHalvesFirstAcrossCables) {
    CableRig rig;
    auto bodies = container(rig);
    // a: low on the panel (both ends deep); b: high (both ends shallow), crossing a.
    auto a = rig.cable({800, 4027}, {2400, 3827}, "red");
    auto b = rig.cable({900, 1027}, {2200, 1827}, "blue");
    bodies->addSubWidget(a);
    bodies->addSubWidget(b);
    bodies->configure(rig.r());
    bodies->refreshBeforeRender(0);
    ASSERT_EQ(bodies->zOrdered().size(), 4u);
    // a's ends are both deeper than b's: all of a, then all of b; each deeper half first.
    EXPECT_EQ(bodies->zOrdered()[0], a.get());
    EXPECT_EQ(bodies->zOrdered()[1], a.get());
    EXPECT_EQ(bodies->zOrdered()[2], b.get());
    RecordingEncoder enc;
    bodies->render(0, &enc, CGRect{});
    std::vector<std::pair<const platform::gpu::Buffer*, uint32_t>> ribbon;
    for (const auto& d : enc.draws)
        if (d.vertices == a->vertexBuffer(0).get() || d.vertices == b->vertexBuffer(0).get()) ribbon.emplace_back(d.vertices, d.start);
    ASSERT_EQ(ribbon.size(), 4u);
    // a: its right end is higher, so its left half (from vertex 0) is drawn first.
    EXPECT_EQ(ribbon[0], (std::pair<const platform::gpu::Buffer*, uint32_t>{a->vertexBuffer(0).get(), 0}));
    EXPECT_EQ(ribbon[1].first, a->vertexBuffer(0).get());
    EXPECT_NE(ribbon[1].second, 0u);
    // b: its left end is higher, so its right half comes first.
    EXPECT_EQ(ribbon[2].first, b->vertexBuffer(0).get());
    EXPECT_NE(ribbon[2].second, 0u);
    EXPECT_EQ(ribbon[3], (std::pair<const platform::gpu::Buffer*, uint32_t>{b->vertexBuffer(0).get(), 0}));
    // One pipeline switch for all the ribbons of one pass is enough when nothing else draws between,
    // but the overlays between them switch to the sprite pipeline and back.
    EXPECT_GE(enc.pipelineSwitches, 1);

    bodies->setHidden(true);
    RecordingEncoder none;
    bodies->render(0, &none, CGRect{});
    EXPECT_TRUE(none.draws.empty());
}
