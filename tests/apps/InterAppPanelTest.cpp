// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's inter-app panel glue over the real main screen, with a stand-in for the
// JACK device: the first client that takes Corvan's output becomes the host (icon and name), the
// last one going hides the panel, the transport keys drive the transport and play follows it,
// record and the host icon say on stderr what is left to the host. Snapshots of the panel open and
// folded, in both handednesses, to look at.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "InterAppPanel.h"
#include "MainScreenRig.h"
#include "ZVMetalView.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Point;
using platform::ui::Rect;

namespace {

// The JACK device as the panel sees it.
class FakeLink final : public corvan::InterAppLink {
public:
    std::vector<std::string> peers;
    PeersHandler handler;
    bool rolling = false;
    std::vector<std::string> calls;

    std::vector<std::string> connectedPeers() const override { return peers; }
    void setPeersChangedHandler(PeersHandler h) override { handler = std::move(h); }
    void transportStart() override {
        calls.push_back("start");
        rolling = true;
    }
    void transportStop() override {
        calls.push_back("stop");
        rolling = false;
    }
    void transportLocate(uint64_t frame) override { calls.push_back("locate " + std::to_string(frame)); }
    bool transportRolling() const override { return rolling; }

    // What the device's poll does when the connections change.
    void change(std::vector<std::string> now) {
        peers = std::move(now);
        if (handler) handler(peers);
    }
};

struct GlueScreen {
    static constexpr double kWidth = 1280, kHeight = 800;
    MainScreenRig rig;
    platform::ui::TouchDriver driver;
    std::shared_ptr<platform::ui::Window> window =
        std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});

    explicit GlueScreen(bool leftHanded = false) : rig(CORVAN_BUILD_RESOURCES, kHeight) {
        rig.screen->view()->setFrame({{0, 0}, kWidth, kHeight});
        rig.screen->metalView()->setFrame(CGRectMake(0, 0, kWidth, kHeight));
        EXPECT_TRUE(rig.setUp());
        window->addSubview(rig.screen->view());
        driver.setWindow(window.get());
        if (leftHanded) screen().setLeftHanded(true);
        settle();
    }
    ~GlueScreen() { driver.setWindow(nullptr); }
    ZVCorvanViewController& screen() { return *rig.screen; }
    platform::ui::ViewNode& panel() { return *screen().parts().iAAPanel; }
    void settle() {
        driver.advance(0.5);
        platform::MainQueue::shared().runPending();
        screen().layoutViewIfNeeded();
        window->layoutIfNeeded();
    }
    void tap(const platform::ui::ViewNode& view) {
        const Rect b = view.bounds();
        driver.tap({view.convertToWindow(Point{b.width / 2, b.height / 2})});
        settle();
    }
    // The panel's corner of the screen, twice the size, written to the build folder.
    void snapshot(const std::string& name) {
        auto image = platform::ui::renderView(*screen().view(), 2.0);
        ASSERT_TRUE(image);
        platform::gpu::flattenOntoBlack(*image);
        const Rect f = panel().frame();
        const bool right = f.origin.x > kWidth / 2;
        const uint32_t w = 2 * 340, h = 2 * 200;
        const uint32_t x0 = right ? image->width - w : 0, y0 = static_cast<uint32_t>(std::max(0.0, f.origin.y - 60) * 2);
        platform::gpu::ImageRGBA crop;
        crop.width = w;
        crop.height = h;
        crop.pixels.resize(size_t{w} * h * 4);
        for (uint32_t y = 0; y < h; ++y)
            std::copy_n(&image->pixels[(size_t{y0 + y} * image->width + x0) * 4], size_t{w} * 4,
                        &crop.pixels[size_t{y} * w * 4]);
        const std::string path = std::string(INTER_APP_SNAPSHOT_DIR) + "/" + name + ".png";
        EXPECT_TRUE(platform::gpu::writePNG(path, crop));
        std::printf("snapshot: %s\n", path.c_str());
    }
};

}  // namespace

TEST(InterAppPanelGlue, HostInitialsAndColourComeFromTheName) {
    struct Case {
        const char* name;
        const char* initials;
    } cases[] = {
        {"corvan-recorder", "CR"}, {"Ardour", "Ar"}, {"qtractor", "Qt"}, {"Hydrogen drum machine", "HD"},
        {"x", "X"},     {"--", "?"},           {"", "?"},          {"a_b.c", "AB"},
    };
    for (const Case& c : cases) EXPECT_EQ(corvan::hostInitials(c.name), c.initials) << c.name;
    // The same colour each time for a name, other colours for other names.
    const platform::Colour a = corvan::hostColour("corvan-recorder"), b = corvan::hostColour("corvan-recorder"),
                           other = corvan::hostColour("ardour");
    EXPECT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue);
    EXPECT_FALSE(a.red == other.red && a.green == other.green && a.blue == other.blue);
    // A picture of the asked size at the asked scale, opaque in its middle in the name's colour.
    auto icon = corvan::makeHostIcon("corvan-recorder", 44, 2);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size().width, 44);
    EXPECT_EQ(icon->pixels().width, 88u);
    const uint8_t* corner = &icon->pixels().pixels[(size_t{8} * 88 + 44) * 4];  // above the initials
    EXPECT_EQ(corner[3], 255);
    EXPECT_NEAR(corner[0], a.red * 255, 2);
    EXPECT_NEAR(corner[1], a.green * 255, 2);
    EXPECT_NEAR(corner[2], a.blue * 255, 2);
}

TEST(InterAppPanelGlue, TheFirstPeerIsTheHostUntilTheLastPeerGoes) {
    GlueScreen s;
    FakeLink link;
    corvan::InterAppPanel glue(s.rig.screen, link, 1.0);
    s.settle();
    EXPECT_TRUE(s.panel().isHidden());
    EXPECT_EQ(glue.transportView()->superview(), s.screen().iAATransportView().get());

    link.change({"corvan-recorder", "meter"});
    s.settle();
    EXPECT_FALSE(s.panel().isHidden());
    EXPECT_EQ(glue.host(), "corvan-recorder");
    EXPECT_EQ(glue.transportView()->hostName->text(), "corvan-recorder");
    ASSERT_TRUE(s.screen().iAAHostIconButton()->image());
    EXPECT_EQ(s.screen().iAAHostIconButton()->image()->size().width, 44);
    EXPECT_EQ(s.panel().frame().origin.x, 3);

    // Another peer first in the list does not take over while the host stays connected.
    link.change({"another", "corvan-recorder"});
    EXPECT_EQ(glue.host(), "corvan-recorder");
    // The host gone, the first remaining peer is the host.
    link.change({"meter"});
    EXPECT_EQ(glue.host(), "meter");
    EXPECT_EQ(glue.transportView()->hostName->text(), "meter");
    EXPECT_FALSE(s.panel().isHidden());
    link.change({});
    EXPECT_TRUE(s.panel().isHidden());
    EXPECT_EQ(glue.host(), "");
    EXPECT_FALSE(s.screen().iAAHostIconButton()->image());
}

TEST(InterAppPanelGlue, AClientConnectedBeforeTheProgramStartsShowsAtOnce) {
    GlueScreen s;
    FakeLink link;
    link.peers = {"recorder"};
    corvan::InterAppPanel glue(s.rig.screen, link, 2.0);
    EXPECT_FALSE(s.panel().isHidden());
    EXPECT_EQ(glue.host(), "recorder");
}

TEST(InterAppPanelGlue, TransportKeysDriveTheTransportAndPlayFollowsIt) {
    GlueScreen s;
    FakeLink link;
    corvan::InterAppPanel glue(s.rig.screen, link, 1.0);
    link.change({"recorder"});
    s.settle();
    const auto& t = *glue.transportView();
    s.tap(*t.play);
    glue.refresh();
    EXPECT_TRUE(t.play->isSelected());
    s.tap(*t.rewind);
    s.tap(*t.stop);
    glue.refresh();
    EXPECT_FALSE(t.play->isSelected());
    EXPECT_EQ(link.calls, (std::vector<std::string>{"start", "locate 0", "stop"}));
    // The transport started elsewhere (another program) lights play too.
    link.rolling = true;
    glue.refresh();
    EXPECT_TRUE(t.play->isSelected());
    // The keys stand whole in their area, side by side, below the name.
    const Rect area = s.screen().iAATransportView()->bounds();
    double lastRight = -1;
    for (const auto& key : {t.rewind, t.play, t.stop, t.record}) {
        const Rect f = key->frame();
        EXPECT_GE(f.origin.x, lastRight);
        EXPECT_LE(f.origin.x + f.width, area.width);
        EXPECT_LE(f.origin.y + f.height, area.height);
        EXPECT_GE(f.origin.y, t.hostName->frame().origin.y + t.hostName->frame().height);
        lastRight = f.origin.x + f.width;
    }
}

TEST(InterAppPanelGlue, RecordAndTheHostIconSayWhatIsLeftToTheHost) {
    GlueScreen s;
    FakeLink link;
    corvan::InterAppPanel glue(s.rig.screen, link, 1.0);
    link.change({"corvan-recorder"});
    s.settle();
    int records = 0;
    const auto token = s.screen().notificationCenter()->addObserver(
        corvan::ZVInterAppRecordNotification, [&](const platform::Notification&) { ++records; });
    testing::internal::CaptureStderr();
    s.tap(*glue.transportView()->record);
    s.tap(*s.screen().iAAHostIconButton());
    const std::string said = testing::internal::GetCapturedStderr();
    s.screen().notificationCenter()->removeObserver(token);
    EXPECT_EQ(records, 1);
    EXPECT_NE(said.find("recording is left to the host: record in 'corvan-recorder'"), std::string::npos) << said;
    EXPECT_NE(said.find("cannot bring 'corvan-recorder' forward"), std::string::npos) << said;
    EXPECT_TRUE(link.calls.empty());
}

TEST(InterAppPanelGlue, SnapshotsOfThePanelOpenAndFolded) {
    for (bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        GlueScreen s(leftHanded);
        FakeLink link;
        corvan::InterAppPanel glue(s.rig.screen, link, 2.0);
        link.rolling = true;
        link.change({"corvan-recorder"});
        glue.refresh();
        s.settle();
        const std::string side = leftHanded ? "-left-handed" : "";
        s.snapshot("inter-app-panel-open" + side);
        s.tap(*s.screen().iAAHandleButton());
        s.snapshot("inter-app-panel-folded" + side);
    }
}
