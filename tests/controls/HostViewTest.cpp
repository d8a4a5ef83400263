// SPDX-License-Identifier: GPL-3.0-or-later
// The Metal view's host view in a window's view tree: its picture is the frame the layer presented
// last and its frame follows the Metal view's; the tempo display's hidden text field lives in it
// while the display does; a window composes the rendered frame with a label on top.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "TempoRig.h"
#include "ZVMetalView.h"
#include "gpu/Gpu.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/views/LabelView.h"
#include "ui/views/Window.h"

// Fontconfig and Pango keep their caches until exit (see tests/ui/text/LabelTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace platform;

namespace {

struct RGBA {
    int r, g, b, a;
};

RGBA pixel(const gpu::ImageRGBA& im, uint32_t x, uint32_t y) {
    const uint8_t* p = &im.pixels[(size_t(y) * im.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(RGBA got, RGBA want, int tolerance = 2) {
    EXPECT_LE(std::abs(got.r - want.r), tolerance) << got.r << " vs " << want.r;
    EXPECT_LE(std::abs(got.g - want.g), tolerance) << got.g << " vs " << want.g;
    EXPECT_LE(std::abs(got.b - want.b), tolerance) << got.b << " vs " << want.b;
    EXPECT_LE(std::abs(got.a - want.a), tolerance) << got.a << " vs " << want.a;
}

// Renders one frame of the view that only clears to a colour, and presents it.
void presentCleared(ZVMetalView& view, gpu::CommandQueue& queue, gpu::ClearColor colour) {
    auto pass = view.renderPassDescriptor();
    ASSERT_TRUE(pass);
    pass->colorAttachments[0].clearColor = colour;
    auto commands = queue.commandBuffer();
    auto encoder = commands->renderCommandEncoder(*pass);
    ASSERT_TRUE(encoder);
    encoder->endEncoding();
    commands->presentDrawable(view.takeCurrentDrawable());
    commands->commit();
    commands->waitUntilCompleted();
}

TEST(MetalHostView, ThePictureIsTheLastPresentedFrameAndTheFrameFollowsTheView) {
    auto device = gpu::Device::createSystemDefaultDevice();
    auto view = std::make_shared<ZVMetalView>(CGRectMake(10, 20, 40, 30), device);
    view->setContentScaleFactor(1.0);
    view->metalLayer()->setDrawableSize(gpu::Size{40, 30, 1});
    const auto host = view->hostView();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->frame().origin, (ui::Point{10, 20}));
    EXPECT_EQ(host->frame().width, 40);
    EXPECT_EQ(host->frame().height, 30);
    EXPECT_EQ(host->contentsImage(), nullptr) << "nothing presented yet";

    auto queue = device->newCommandQueue();
    presentCleared(*view, *queue, gpu::ClearColor{1, 0, 0, 1});
    const auto red = host->contentsImage();
    ASSERT_TRUE(red);
    EXPECT_EQ(red->width, 40u);
    EXPECT_EQ(red->height, 30u);
    expectNear(pixel(*red, 5, 5), {255, 0, 0, 255});
    EXPECT_EQ(host->contentsImage(), red) << "the same frame is not copied again";

    presentCleared(*view, *queue, gpu::ClearColor{0, 0, 1, 1});
    const auto blue = host->contentsImage();
    ASSERT_TRUE(blue);
    expectNear(pixel(*blue, 39, 29), {0, 0, 255, 255});
    expectNear(pixel(*red, 5, 5), {255, 0, 0, 255});  // a picture handed out stays as it was

    view->setFrame(CGRectMake(0, 5, 60, 45));
    EXPECT_EQ(host->frame().origin, (ui::Point{0, 5}));
    EXPECT_EQ(host->frame().width, 60);
    view->setCustomFrame(CGRectMake(2, 3, 20, 10));
    EXPECT_EQ(host->frame().origin, (ui::Point{2, 3}));
    EXPECT_EQ(host->frame().height, 10);

    // The host view may outlive its Metal view: it then shows nothing.
    view.reset();
    EXPECT_EQ(host->contentsImage(), nullptr);
}

TEST(MetalHostView, TheTempoDisplaysHiddenFieldLivesInTheHostViewWhileTheDisplayDoes) {
    std::shared_ptr<ui::TextField> field;
    std::shared_ptr<ZVMetalHostView> host;
    {
        tempo::Rig rig;
        ASSERT_TRUE(rig.tempo);
        field = rig.tempo->hiddenField();
        ASSERT_TRUE(field);
        host = rig.view->hostView();
        EXPECT_EQ(field->superview(), host.get());
        ASSERT_EQ(host->subviews().size(), 1u);
        EXPECT_EQ(host->subviews().front(), field);
        EXPECT_TRUE(field->isHidden());

        // Later frames leave it where it is, once.
        rig.view->setFrame(CGRectMake(0, 0, 320, 200));
        rig.view->display();
        EXPECT_EQ(host->subviews().size(), 1u);

        // Typing still starts on it from its new place.
        rig.tempo->open();
        rig.tempo->handleKeyboardInput();
        EXPECT_TRUE(field->isFirstResponder());
        rig.tempo->close();
        EXPECT_FALSE(field->isFirstResponder());
    }
    // The rig's teardown dropped the display: the field left the host view.
    EXPECT_EQ(field->superview(), nullptr);
    EXPECT_TRUE(host->subviews().empty());
}

TEST(MetalHostView, AWindowComposesTheRenderedFrameWithALabelOnTop) {
    tempo::Rig rig;
    ASSERT_TRUE(rig.tempo);
    rig.tempo->open();  // the dialog, so the frame shows more than the display
    rig.view->display();
    const auto frame = rig.view->hostView()->contentsImage();
    ASSERT_TRUE(frame);

    // The Metal view 20, 30 into a grey window, a label over its lower right part.
    ui::Window window{ui::Size{360, 260}};
    window.setBackgroundColor(ui::Color{0.5, 0.5, 0.5, 1});
    rig.view->setFrame(CGRectMake(20, 30, 320, 200));
    auto host = rig.view->hostView();
    window.addSubview(host);
    auto label = std::make_shared<ui::LabelView>(ui::Rect{{180, 160}, 130, 30});
    label->setText("On top");
    label->setTextColor(ui::Color{1, 1, 0, 1});
    host->addSubview(label);

    const auto image = ui::renderView(window, 1.0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 360u);
    ASSERT_EQ(image->height, 260u);
    EXPECT_TRUE(gpu::writePNG(HOST_VIEW_SNAPSHOT_DIR "/metal_host_view.png", *image));

    // The window around the Metal view.
    expectNear(pixel(*image, 5, 5), {128, 128, 128, 255}, 1);
    expectNear(pixel(*image, 345, 240), {128, 128, 128, 255}, 1);
    // Inside it, the presented frame, scaled from its pixels to the view's points: the layout's
    // background and bar, and the open dialog's panel (see Tempo.xml and the rig's atlas).
    struct Spot {
        int x, y;  // view points
        RGBA colour;
    };
    const Spot spots[] = {
        {50, 150, {0x1A, 0x1C, 0x20, 255}},
        {50, 20, {0x2A, 0x2D, 0x33, 255}},
        {120, 120, {tempo::kPanel.r, tempo::kPanel.g, tempo::kPanel.b, 255}},
        {290, 130, {tempo::kPanel.r, tempo::kPanel.g, tempo::kPanel.b, 255}},
    };
    const double sx = double(frame->width) / 320.0, sy = double(frame->height) / 200.0;
    for (const Spot& s : spots) {
        SCOPED_TRACE(::testing::Message() << s.x << ", " << s.y);
        expectNear(pixel(*frame, uint32_t((s.x + 0.5) * sx), uint32_t((s.y + 0.5) * sy)), s.colour, 3);
        expectNear(pixel(*image, uint32_t(20 + s.x), uint32_t(30 + s.y)), s.colour, 3);
    }
    // The label's yellow text on top: some pixels of its box are strongly yellow.
    int yellow = 0;
    for (uint32_t y = 190; y < 220; ++y)
        for (uint32_t x = 200; x < 330; ++x) {
            const RGBA p = pixel(*image, x, y);
            yellow += p.r > 200 && p.g > 200 && p.b < 80;
        }
    EXPECT_GT(yellow, 20);

    host->removeFromSuperview();
}

}  // namespace
