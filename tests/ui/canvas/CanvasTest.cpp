// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MainQueue.h"
#include "foundation/ResourceBundle.h"
#include "gpu/Image.h"
#include "ui/canvas/CairoCanvas.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/RecordingCanvas.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/ActivityIndicatorView.h"
#include "ui/views/Button.h"
#include "ui/views/ImageView.h"
#include "ui/views/LabelView.h"
#include "ui/views/ProgressView.h"
#include "ui/views/Window.h"

// Fontconfig's configuration and the fonts Pango's font map keeps live for the whole process; only
// allocations made inside fontconfig are exempt from leak checking.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace platform::ui;
using platform::MainQueue;
using platform::gpu::ImageRGBA;

namespace {

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

ImageRGBA solidImage(uint32_t w, uint32_t h, Color c) {
    ImageRGBA image{w, h, {}};
    for (uint32_t i = 0; i < w * h; ++i) {
        for (double v : {c.red, c.green, c.blue, c.alpha}) image.pixels.push_back(uint8_t(std::lround(v * 255)));
    }
    return image;
}

struct Pixel {
    int r, g, b, a;
};

Pixel pixelAt(const ImageRGBA& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixels.data() + (size_t(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void expectPixel(const ImageRGBA& image, uint32_t x, uint32_t y, Pixel want, int tolerance = 2) {
    const Pixel got = pixelAt(image, x, y);
    EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance)
        << "at (" << x << ", " << y << "): got " << got.r << "," << got.g << "," << got.b << "," << got.a << " want "
        << want.r << "," << want.g << "," << want.b << "," << want.a;
}

// A view that draws a cross in its bounds, as buttons drawn with paths do, and counts its drawings.
struct CrossView : ViewNode {
    using ViewNode::ViewNode;
    int drawings = 0;
    Rect lastDirty;
    void draw(Canvas& canvas, Rect dirty) override {
        ++drawings;
        lastDirty = dirty;
        const Rect b = bounds();
        canvas.setStrokeColor(kGreen);
        canvas.setLineWidth(2);
        canvas.beginPath();
        canvas.moveTo({0, 0});
        canvas.lineTo({b.width, b.height});
        canvas.moveTo({b.width, 0});
        canvas.lineTo({0, b.height});
        canvas.strokePath();
    }
};

// A view whose frame comes ready-made, as a GPU view's rendered frame does.
struct FrameView : ViewNode {
    using ViewNode::ViewNode;
    std::shared_ptr<const ImageRGBA> frameImage;
    std::shared_ptr<const ImageRGBA> contentsImage() const override { return frameImage; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Transforms and the view tree's conversions

TEST(AffineTransformTest, ConcatenationAppliesLeftFirstAndInverseUndoes) {
    const auto t = AffineTransform::scale(2, 3).concatenated(AffineTransform::translation(10, 20));
    EXPECT_EQ(t.apply({1, 1}), (Point{12, 23}));
    const auto r = AffineTransform::rotation(M_PI / 2).apply({1, 0});
    EXPECT_NEAR(r.x, 0, 1e-12);
    EXPECT_NEAR(r.y, 1, 1e-12);  // clockwise on a y-down screen
    const auto back = t.inverted()->apply(Point{12, 23});
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    EXPECT_FALSE(AffineTransform::scale(0, 1).inverted());
}

TEST(ViewTransformTest, ConversionsAndHitTestsFollowTheTransformAboutTheCentre) {
    auto root = std::make_shared<ViewNode>(Rect{{0, 0}, 200, 200});
    auto child = std::make_shared<ViewNode>(Rect{{50, 50}, 40, 20});  // centre (70, 60)
    root->addSubview(child);
    child->setTransform(AffineTransform::scale(2, 2));
    // Scaled about its centre the child covers x 30..110, y 40..80.
    EXPECT_EQ(child->convertToWindow({0, 0}), (Point{30, 40}));
    EXPECT_EQ(child->convertFromWindow({110, 80}), (Point{40, 20}));
    EXPECT_EQ(root->viewAt({32, 42}), child.get());    // outside the untransformed frame
    EXPECT_EQ(root->viewAt({112, 60}), root.get());

    child->setTransform(AffineTransform::scale(0, 1));  // flattened: covers nothing
    EXPECT_EQ(root->viewAt({70, 60}), root.get());
    child->setTransform(AffineTransform::identity());
    EXPECT_EQ(child->convertToWindow({0, 0}), (Point{50, 50}));
}

TEST(ViewLookTest, SettersRefuseValuesThatCannotBeDrawn) {
    ViewNode v;
    const double nan = std::nan("");
    v.setCornerRadius(-4);
    v.setBorderWidth(nan);
    v.setShadowOpacity(7);
    v.setShadowRadius(INFINITY);
    v.setShadowOffset({nan, 1});
    v.setTransform(AffineTransform{nan, 0, 0, 1, 0, 0});
    EXPECT_EQ(v.cornerRadius(), 0);
    EXPECT_EQ(v.borderWidth(), 0);
    EXPECT_EQ(v.shadowOpacity(), 1);
    EXPECT_EQ(v.shadowRadius(), 0);
    EXPECT_EQ(v.shadowOffset(), (Point{0, -3}));
    EXPECT_TRUE(v.transform().isIdentity());
}

TEST(ViewTreeTest, BringSubviewToFrontMovesOnlyItsOwnSubview) {
    ViewNode root;
    auto a = std::make_shared<ViewNode>(), b = std::make_shared<ViewNode>(), c = std::make_shared<ViewNode>();
    root.addSubview(a);
    root.addSubview(b);
    root.addSubview(c);
    root.bringSubviewToFront(a.get());
    ViewNode stranger;
    root.bringSubviewToFront(&stranger);
    ASSERT_EQ(root.subviews().size(), 3u);
    EXPECT_EQ(root.subviews()[0], b);
    EXPECT_EQ(root.subviews()[1], c);
    EXPECT_EQ(root.subviews()[2], a);
}

// ---------------------------------------------------------------------------------------------
// The recording back end

TEST(RecordingCanvasTest, RecordsGeometryWithTheStateInEffect) {
    RecordingCanvas canvas;
    canvas.setFillColor(kRed);
    canvas.save();
    canvas.translate(10, 20);
    canvas.setFillColor(kBlue);
    canvas.beginPath();
    canvas.moveTo({1, 2});
    canvas.lineTo({3, 4});
    canvas.closePath();
    canvas.fillPath();
    canvas.restore();
    canvas.restore();  // unmatched: ignored
    canvas.fillRect(Rect{{0, 0}, 5, 5});

    const auto fills = canvas.ops(CanvasOp::fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].colour, kBlue);
    EXPECT_EQ(fills[0].transform, AffineTransform::translation(10, 20));
    ASSERT_EQ(fills[0].path.size(), 3u);
    EXPECT_EQ(fills[0].path[1].point, (Point{3, 4}));
    EXPECT_EQ(fills[0].path[2].kind, PathElement::Kind::close);
    EXPECT_EQ(fills[1].colour, kRed);
    EXPECT_TRUE(fills[1].transform.isIdentity());
    EXPECT_EQ(canvas.ops(CanvasOp::restore).size(), 1u);
}

TEST(RecordingCanvasTest, EndingALayerClosesTheSavesLeftOpenInIt) {
    RecordingCanvas canvas;
    canvas.beginLayer(0.5);
    canvas.save();
    canvas.translate(5, 5);
    canvas.restore();
    canvas.save();
    canvas.scale(2, 2);
    canvas.endLayer();
    EXPECT_TRUE(canvas.currentTransform().isIdentity());
    canvas.endLayer();  // unmatched: ignored
    EXPECT_EQ(canvas.ops(CanvasOp::endLayer).size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The compositor, recorded

TEST(CompositorTest, DrawsEachViewsLookInOrderInItsOwnCoordinates) {
    ViewNode root(Rect{{0, 0}, 100, 100});
    auto panel = std::make_shared<ViewNode>(Rect{{10, 20}, 60, 40});
    panel->setBackgroundColor(kBlue);
    panel->setCornerRadius(5);
    panel->setBorderWidth(4);
    panel->setBorderColor(kRed);
    panel->setClipsToBounds(true);
    auto cross = std::make_shared<CrossView>(Rect{{5, 5}, 20, 10});
    panel->addSubview(cross);
    root.addSubview(panel);

    RecordingCanvas canvas;
    drawViewContents(canvas, root);

    // The panel: background fill, clip, then the cross inside it, then the border on top.
    std::vector<CanvasOp> kinds;
    for (const auto& op : canvas.ops())
        if (op.kind != CanvasOp::save && op.kind != CanvasOp::restore) kinds.push_back(op.kind);
    EXPECT_EQ(kinds, (std::vector<CanvasOp>{CanvasOp::fill, CanvasOp::clip, CanvasOp::stroke, CanvasOp::stroke}));

    const auto fills = canvas.ops(CanvasOp::fill);
    EXPECT_EQ(fills[0].colour, kBlue);
    EXPECT_EQ(fills[0].transform, AffineTransform::translation(10, 20));
    EXPECT_EQ(fills[0].path.front().point, (Point{5, 0}));  // rounded: starts after the corner

    const auto strokes = canvas.ops(CanvasOp::stroke);
    EXPECT_EQ(strokes[0].colour, kGreen);
    EXPECT_EQ(strokes[0].transform, AffineTransform::translation(15, 25));
    EXPECT_EQ(strokes[0].path[1].point, (Point{20, 10}));
    EXPECT_EQ(cross->lastDirty.width, 20);
    // The border lies inside the bounds: its centre line half its width in, the radius reduced.
    EXPECT_EQ(strokes[1].colour, kRed);
    EXPECT_EQ(strokes[1].lineWidth, 4);
    EXPECT_EQ(strokes[1].path.front().point, (Point{2 + 3, 2}));
    EXPECT_EQ(strokes[1].path[1].radius, 3);
    // Every save of the compositor is restored.
    EXPECT_EQ(canvas.ops(CanvasOp::save).size(), canvas.ops(CanvasOp::restore).size());
}

TEST(CompositorTest, HiddenAlphaShadowAndTransformDecideHowAViewIsComposed) {
    struct Case {
        const char* what;
        bool hidden;
        double alpha;
        double shadowOpacity;
        bool clips;
        bool drawn;
        bool layer;
        bool shadow;
    };
    const Case cases[] = {
        {"plain", false, 1.0, 0.0, false, true, false, false},
        {"hidden", true, 1.0, 0.0, false, false, false, false},
        {"transparent", false, 0.0, 0.0, false, false, false, false},
        {"half alpha", false, 0.5, 0.0, false, true, true, false},
        {"shadow", false, 1.0, 0.8, false, true, true, true},
        {"shadow clipped away", false, 1.0, 0.8, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ViewNode root(Rect{{0, 0}, 100, 100});
        auto view = std::make_shared<CrossView>(Rect{{10, 10}, 20, 20});
        view->setHidden(c.hidden);
        view->setAlpha(c.alpha);
        view->setShadowOpacity(c.shadowOpacity);
        view->setShadowOffset({0, 5});
        view->setShadowRadius(5);
        view->setClipsToBounds(c.clips);
        root.addSubview(view);
        RecordingCanvas canvas;
        drawViewContents(canvas, root);
        EXPECT_EQ(view->drawings, c.drawn ? 1 : 0);
        const auto layers = canvas.ops(CanvasOp::beginLayer);
        ASSERT_EQ(layers.size(), c.layer ? 1u : 0u);
        if (c.layer) {
            EXPECT_EQ(layers[0].opacity, c.alpha);
            EXPECT_EQ(layers[0].shadow.has_value(), c.shadow);
            if (c.shadow) {
                EXPECT_EQ(*layers[0].shadow, (Shadow{{0, 0, 0, 0.8}, {0, 5}, 5}));
            }
        }
    }

    // A transform turns about the frame's centre: (20, 20) here.
    ViewNode root(Rect{{0, 0}, 100, 100});
    auto view = std::make_shared<CrossView>(Rect{{10, 10}, 20, 20});
    view->setTransform(AffineTransform::scale(2, 2));
    root.addSubview(view);
    RecordingCanvas canvas;
    drawViewContents(canvas, root);
    const auto stroke = canvas.ops(CanvasOp::stroke).at(0);
    EXPECT_EQ(stroke.transform.apply({0, 0}), (Point{0, 0}));
    EXPECT_EQ(stroke.transform.apply({20, 20}), (Point{40, 40}));
}

TEST(CompositorTest, AReadyFrameImageIsStretchedOverTheBoundsUnderTheDrawing) {
    auto view = std::make_shared<FrameView>(Rect{{0, 0}, 30, 20});
    view->frameImage = std::make_shared<const ImageRGBA>(solidImage(60, 40, kGreen));
    RecordingCanvas canvas;
    drawViewContents(canvas, *view);
    const auto images = canvas.ops(CanvasOp::image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].imageWidth, 60u);
    EXPECT_EQ(images[0].rect.width, 30);
    EXPECT_EQ(images[0].rect.height, 20);
}

// ---------------------------------------------------------------------------------------------
// Pixels

TEST(CairoCanvasTest, DrawsAtItsScaleAndRefusesSizesItCannotHold) {
    CairoCanvas canvas(8, 8, 2.0);
    ASSERT_TRUE(canvas.isValid());
    canvas.setFillColor(kRed);
    canvas.beginPath();
    canvas.moveTo({0, 0});
    canvas.clipToRect(Rect{{0, 0}, 3, 3});  // keeps the path begun above
    canvas.lineTo({4, 0});
    canvas.lineTo({4, 4});
    canvas.lineTo({0, 4});
    canvas.closePath();
    canvas.fillPath();
    const ImageRGBA image = canvas.image();
    ASSERT_EQ(image.width, 8u);
    expectPixel(image, 0, 0, {255, 0, 0, 255});
    expectPixel(image, 5, 5, {255, 0, 0, 255});
    expectPixel(image, 6, 6, {0, 0, 0, 0});  // past the clip (3 points = 6 pixels)

    for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}, std::pair{kMaxLabelPixels + 1, 10u}}) {
        CairoCanvas refused(w, h);
        EXPECT_FALSE(refused.isValid());
        refused.fillRect(Rect{{0, 0}, 1, 1});
        EXPECT_TRUE(refused.image().pixels.empty());
    }
}

TEST(CairoCanvasTest, ALayerIsComposedOnceAtItsOpacityWithItsShadowBelow) {
    CairoCanvas canvas(40, 40);
    canvas.beginLayer(0.5, Shadow{{0, 0, 1, 1}, {0, 10}, 0});
    canvas.setFillColor(kRed);
    canvas.fillRect(Rect{{0, 0}, 20, 20});
    canvas.fillRect(Rect{{10, 0}, 20, 20});  // overlaps the first inside the layer
    canvas.endLayer();
    const ImageRGBA image = canvas.image();
    // Overlap and single cover look the same: the layer is faded as a whole.
    expectPixel(image, 15, 5, pixelAt(image, 5, 5), 0);
    expectPixel(image, 5, 5, {255, 0, 0, 128}, 3);
    // Below the layer, the hard-edged (radius 0) shadow, 10 points down, faded with the layer.
    expectPixel(image, 15, 25, {0, 0, 255, 128}, 3);
    expectPixel(image, 35, 25, {0, 0, 0, 0});
}

// Layers keep offscreen pixels from one to the next: each must start transparent (after one
// that drew elsewhere, after a nested one, after a reset that left one open), stay inside the
// clip it was begun under and take over a path begun before it.
TEST(CairoCanvasTest, EachLayerStartsTransparentInsideItsClip) {
    CairoCanvas canvas(40, 40, 2.0);  // 20 x 20 points
    canvas.beginLayer(0.5);
    canvas.setFillColor(kRed);
    canvas.fillRect(Rect{{0, 0}, 5, 5});
    canvas.endLayer();
    // Its drawing reaches over the whole canvas but covers only a frame: the red square must not
    // come back from the first layer.
    canvas.beginLayer(0.5);
    canvas.setStrokeColor(kBlue);
    canvas.setLineWidth(1);
    canvas.strokeRect(Rect{{0.5, 0.5}, 19, 19});
    canvas.beginLayer(0.5);  // nested: faded twice
    canvas.setFillColor(Color{0, 1, 0, 1});
    canvas.fillRect(Rect{{10, 10}, 5, 5});
    canvas.endLayer();
    canvas.endLayer();
    canvas.save();
    canvas.clipToRect(Rect{{0, 15}, 10, 5});
    canvas.beginPath();
    canvas.addRect(Rect{{0, 15}, 20, 5});  // begun outside the layer, filled in it
    canvas.beginLayer(1);
    canvas.setFillColor(kRed);
    canvas.fillPath();
    canvas.endLayer();
    canvas.restore();
    const ImageRGBA image = canvas.image();
    expectPixel(image, 6, 6, {255, 0, 0, 128}, 2);
    expectPixel(image, 0, 20, {0, 0, 255, 128}, 2);
    expectPixel(image, 24, 24, {0, 255, 0, 64}, 2);
    expectPixel(image, 14, 34, {255, 0, 0, 255}, 0);
    expectPixel(image, 24, 34, {0, 0, 0, 0}, 0);  // outside the clip

    // A reset with a layer open drops it; the next layer is transparent again.
    canvas.beginLayer(0.5);
    canvas.setFillColor(kRed);
    canvas.fillRect(Rect{{0, 0}, 20, 20});
    canvas.reset(2.0);
    canvas.beginLayer(0.5);
    canvas.setFillColor(kBlue);
    canvas.fillRect(Rect{{19, 19}, 1, 1});
    canvas.endLayer();
    const ImageRGBA again = canvas.image();
    expectPixel(again, 10, 10, {0, 0, 0, 0}, 0);
    expectPixel(again, 39, 39, {0, 0, 255, 128}, 2);
}

// A canvas keeps the pictures of texts it drew: a text that differs in anything that shows (the
// string, font, colour, box, alignment, lines, density) is drawn as a fresh canvas draws it.
TEST(CairoCanvasTest, TextsDrawnAgainLookAsOnAFreshCanvas) {
    struct Text {
        std::string text;
        Font font;
        Color colour;
        Rect box;
        TextAlignment alignment;
        int lines;
        double scale;
    };
    const Font font = defaultLabelFont();
    const Text base{"Wave 1", font, kRed, Rect{{2, 2}, 60, 20}, TextAlignment::Left, 1, 1.0};
    std::vector<Text> texts(8, base);
    texts[1].text = "Wave 2";
    texts[2].font = font.withSize(font.pointSize() + 3);
    texts[3].colour = kBlue;
    texts[4].box = Rect{{2, 2}, 40, 20};
    texts[5].alignment = TextAlignment::Right;
    texts[6].text = "Wave 1 and a long line after it", texts[6].lines = 2, texts[6].box.height = 30;
    texts[7].scale = 2.0;
    // Each text on a band of its own (the place does not change the picture).
    auto draw = [&](CairoCanvas& canvas, size_t i) {
        canvas.save();
        canvas.translate(0, 40.0 * double(i));
        canvas.scale(texts[i].scale, texts[i].scale);
        canvas.drawText(texts[i].text, texts[i].font, texts[i].colour, texts[i].box, texts[i].alignment,
                        texts[i].lines);
        canvas.restore();
    };
    const auto band = [](const ImageRGBA& image, size_t i) {
        return std::vector<uint8_t>(image.pixels.begin() + ptrdiff_t(i * 40 * 160 * 4),
                                    image.pixels.begin() + ptrdiff_t((i * 40 + 40) * 160 * 4));
    };
    CairoCanvas kept(160, 360);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        kept.reset(1.0);
        for (size_t i = 0; i < texts.size(); ++i) draw(kept, i);
        const ImageRGBA got = kept.image();
        for (size_t i = 0; i < texts.size(); ++i) {
            CairoCanvas fresh(160, 360);
            draw(fresh, i);
            EXPECT_TRUE(band(got, i) == band(fresh.image(), i)) << "text " << i;
        }
    }
}

// A shadow cast inside another layer and inside a clip lands where its view is, not at the
// origin of the layer's offscreen buffer.
TEST(CairoCanvasTest, NestedShadowsLandUnderTheirViews) {
    ViewNode root(Rect{{0, 0}, 60, 60});
    root.setBackgroundColor(Color::white());
    auto outer = std::make_shared<ViewNode>(Rect{{5, 5}, 50, 50});
    outer->setAlpha(0.5);
    outer->setClipsToBounds(true);
    auto inner = std::make_shared<ViewNode>(Rect{{10, 10}, 10, 10});
    inner->setBackgroundColor(kRed);
    inner->setShadowColor(kBlue);
    inner->setShadowOpacity(1);
    inner->setShadowRadius(0);
    inner->setShadowOffset({20, 20});
    outer->addSubview(inner);
    root.addSubview(outer);
    const auto image = renderView(root, 1.0);
    ASSERT_TRUE(image);
    expectPixel(*image, 20, 20, {255, 128, 128, 255}, 3);  // the view, faded with its superview
    expectPixel(*image, 40, 40, {128, 128, 255, 255}, 3);  // its shadow, 20 points on, faded too
    expectPixel(*image, 30, 30, {255, 255, 255, 255});
    expectPixel(*image, 10, 10, {255, 255, 255, 255});
}

TEST(CairoCanvasTest, ImagesAreStretchedOverTheirRectangle) {
    ImageRGBA image = solidImage(2, 1, kRed);
    image.pixels[4] = 0, image.pixels[6] = 255;  // right pixel blue
    CairoCanvas canvas(40, 10);
    canvas.drawImage(image, Rect{{10, 0}, 20, 10});
    const ImageRGBA out = canvas.image();
    expectPixel(out, 5, 5, {0, 0, 0, 0});
    expectPixel(out, 11, 5, {255, 0, 0, 255});
    expectPixel(out, 28, 5, {0, 0, 255, 255});
    expectPixel(out, 31, 5, {0, 0, 0, 0});
}

// A small window: a panel with a border, rounded corners and a shadow, holding a label and a
// button. Written as PNG in the build directory to be looked at; checked here by pixels.
TEST(CompositorSnapshotTest, RendersATreeWithBorderShadowLabelAndButton) {
    auto root = std::make_shared<ViewNode>(Rect{{0, 0}, 160, 120});
    root->setBackgroundColor(Color{0.9, 0.9, 0.9, 1});
    auto panel = std::make_shared<ViewNode>(Rect{{20, 15}, 120, 80});
    panel->setBackgroundColor(Color{0.2, 0.3, 0.5, 1});
    panel->setCornerRadius(10);
    panel->setBorderWidth(3);
    panel->setBorderColor(Color{1, 0.8, 0, 1});
    panel->setShadowOpacity(0.8);
    panel->setShadowOffset({0, 5});
    panel->setShadowRadius(5);
    auto label = std::make_shared<LabelView>(Rect{{10, 8}, 100, 24});
    label->setText("Preset");
    label->setTextColor(Color::white());
    label->setTextAlignment(TextAlignment::Center);
    auto button = std::make_shared<Button>(Rect{{20, 40}, 80, 28});
    button->setTitle("Save");
    button->setBackgroundColor(Color{0.1, 0.6, 0.2, 1});
    button->setCornerRadius(4);
    panel->addSubview(label);
    panel->addSubview(button);
    root->addSubview(panel);

    const auto image = renderView(*root, 2.0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 320u);
    ASSERT_EQ(image->height, 240u);
    EXPECT_TRUE(platform::gpu::writePNG(CANVAS_SNAPSHOT_DIR "/canvas_snapshot.png", *image));

    expectPixel(*image, 10, 10, {230, 230, 230, 255});           // window background
    expectPixel(*image, 2 * 30, 2 * 90, {51, 77, 128, 255});     // panel background
    expectPixel(*image, 2 * 80, 2 * 15 + 2, {255, 204, 0, 255}); // border at the top edge
    expectPixel(*image, 2 * 20 + 1, 2 * 15 + 1, {230, 230, 230, 255}, 40);  // rounded corner: window shows
    // The shadow darkens the window just below the panel, more near it than further down.
    const Pixel nearShadow = pixelAt(*image, 2 * 80, 2 * 97), farShadow = pixelAt(*image, 2 * 80, 2 * 104);
    EXPECT_LT(nearShadow.r, 200);
    EXPECT_LT(nearShadow.r, farShadow.r);
    expectPixel(*image, 2 * 80, 2 * 118, {230, 230, 230, 255}, 3);
    // Text: some white glyph pixels in the label's box, and in the button's (white by default).
    auto hasWhite = [&](Rect box) {
        for (int y = int(2 * box.minY()); y < int(2 * box.maxY()); ++y)
            for (int x = int(2 * box.minX()); x < int(2 * box.maxX()); ++x) {
                const Pixel p = pixelAt(*image, uint32_t(x), uint32_t(y));
                if (p.r > 240 && p.g > 240 && p.b > 240) return true;
            }
        return false;
    };
    EXPECT_TRUE(hasWhite(Rect{{30, 23}, 100, 24}));
    EXPECT_TRUE(hasWhite(Rect{{40, 55}, 80, 28}));
    expectPixel(*image, 2 * 42, 2 * 57, {26, 153, 51, 255});  // button background beside its title
}

// Clipping with rounded corners, a half-transparent view, a turned view and the plain controls.
TEST(CompositorSnapshotTest, RendersClippingAlphaTransformsAndControls) {
    auto root = std::make_shared<ViewNode>(Rect{{0, 0}, 200, 100});
    root->setBackgroundColor(Color::white());
    // A clipping view with rounded corners and a child that overflows it.
    auto clip = std::make_shared<ViewNode>(Rect{{10, 10}, 60, 60});
    clip->setClipsToBounds(true);
    clip->setCornerRadius(20);
    clip->setBackgroundColor(kBlue);
    auto overflow = std::make_shared<ViewNode>(Rect{{30, 30}, 60, 60});
    overflow->setBackgroundColor(kRed);
    clip->addSubview(overflow);
    // Half-transparent, with an opaque child over its own background: one layer at 0.5.
    auto faded = std::make_shared<ViewNode>(Rect{{80, 10}, 40, 40});
    faded->setBackgroundColor(kRed);
    faded->setAlpha(0.5);
    auto inner = std::make_shared<ViewNode>(Rect{{10, 10}, 20, 20});
    inner->setBackgroundColor(kRed);
    faded->addSubview(inner);
    // Turned a quarter about its centre: the 40 x 10 bar stands upright.
    auto turned = std::make_shared<CrossView>(Rect{{130, 25}, 40, 10});
    turned->setBackgroundColor(kGreen);
    turned->setTransform(AffineTransform::rotation(M_PI / 2));
    auto bar = std::make_shared<ProgressView>(Rect{{10, 80}, 100, 6});
    bar->setProgress(0.5);
    auto spinner = std::make_shared<ActivityIndicatorView>(Rect{{120, 65}, 30, 30});
    spinner->setColor(Color::black());
    spinner->startAnimating();
    for (const auto& v : std::vector<std::shared_ptr<ViewNode>>{clip, faded, turned, bar, spinner}) root->addSubview(v);

    const auto image = renderView(*root, 1.0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(platform::gpu::writePNG(CANVAS_SNAPSHOT_DIR "/canvas_snapshot_controls.png", *image));

    expectPixel(*image, 30, 30, {0, 0, 255, 255});     // the clipping view
    expectPixel(*image, 50, 50, {255, 0, 0, 255});     // its child, inside
    expectPixel(*image, 68, 68, {255, 255, 255, 255}); // its child past the rounded corner: clipped
    expectPixel(*image, 75, 45, {255, 255, 255, 255}); // its child past the edge: clipped
    expectPixel(*image, 85, 15, {255, 128, 128, 255}, 3);  // faded view
    expectPixel(*image, 100, 30, {255, 128, 128, 255}, 3); // its child: no darker where they overlap
    expectPixel(*image, 150, 12, {0, 255, 0, 255});    // turned bar: now 10 wide, 40 high
    expectPixel(*image, 135, 30, {255, 255, 255, 255});
    expectPixel(*image, 30, 83, {0, 122, 255, 255});   // progress
    expectPixel(*image, 90, 83, {184, 184, 189, 255}); // track past the progress
}

TEST(CompositorSnapshotTest, RenderingRefusesEmptyOrHugeViews) {
    ViewNode empty(Rect{{0, 0}, 0.4, 10});
    EXPECT_FALSE(renderView(empty, 2.0));
    ViewNode huge(Rect{{0, 0}, 20000, 10});
    EXPECT_FALSE(renderView(huge, 1.0));
    ViewNode fine(Rect{{0, 0}, 10, 10});
    EXPECT_FALSE(renderView(fine, std::nan("")));
}

// ---------------------------------------------------------------------------------------------
// Controls and views

class ButtonTouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::shared().runUntilIdle();
        root->addSubview(button);
        driver.addView(button.get());
        button->addTarget(ControlEvent::touchUpInside, [this](Control&) { ++presses; });
    }
    void TearDown() override { MainQueue::shared().runUntilIdle(); }

    std::shared_ptr<ViewNode> root = std::make_shared<ViewNode>(Rect{{0, 0}, 300, 300});
    std::shared_ptr<Button> button = std::make_shared<Button>(Rect{{100, 100}, 50, 30});
    TouchDriver driver;
    int presses = 0;
};

TEST_F(ButtonTouchTest, HighlightFollowsTheFingerAndLiftingInsideSendsTheAction) {
    const auto id = driver.down({110, 110});
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_TRUE(button->isTracking());
    driver.move(id, {200, 200});
    EXPECT_FALSE(button->isHighlighted());
    driver.move(id, {120, 115});
    EXPECT_TRUE(button->isHighlighted());
    driver.up(id);
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isTracking());
    EXPECT_EQ(presses, 1);
}

TEST_F(ButtonTouchTest, LiftingOutsideCancellingOrADisabledButtonSendNothing) {
    auto id = driver.down({110, 110});
    driver.move(id, {200, 200});
    driver.up(id);
    id = driver.down({110, 110});
    driver.cancel({id});
    EXPECT_FALSE(button->isHighlighted());
    button->setEnabled(false);
    driver.tap({{110, 110}});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(presses, 0);

    // Disabled while held: the highlight goes and lifting sends nothing.
    button->setEnabled(true);
    id = driver.down({110, 110});
    button->setEnabled(false);
    driver.move(id, {112, 112});
    EXPECT_FALSE(button->isHighlighted());
    driver.up(id);
    EXPECT_EQ(presses, 0);
}

TEST(ButtonTest, ActionsRunPerEventAndRemovedTargetsStaySilent) {
    Button button;
    std::vector<std::string> log;
    button.addTarget(ControlEvent::touchUpInside, [&](Control&) { log.push_back("up"); });
    const auto changed = button.addTarget(ControlEvent::valueChanged, [&](Control& sender) {
        log.push_back(sender.isSelected() ? "changed selected" : "changed");
    });
    button.setSelected(true);
    button.sendActions(ControlEvent::valueChanged);
    button.removeTarget(changed);
    button.sendActions(ControlEvent::valueChanged);
    button.sendActions(ControlEvent::touchUpInside);
    EXPECT_EQ(log, (std::vector<std::string>{"changed selected", "up"}));
}

TEST(ButtonTest, ValuesPerStateFallBackToTheNormalState) {
    Button button;
    button.setTitle("Play");
    button.setTitle("Stop", ControlStateSelected);
    button.setTitleColor(Color{0, 0, 0, 0});
    button.setTitleColor(kRed, ControlStateHighlighted);
    struct Case {
        bool highlighted, selected, enabled;
        const char* title;
        Color colour;
    };
    const Case cases[] = {
        {false, false, true, "Play", {0, 0, 0, 0}},
        {true, false, true, "Play", kRed},
        {false, true, true, "Stop", {0, 0, 0, 0}},
        {true, true, true, "Play", {0, 0, 0, 0}},  // no value for the combination: the normal one
        {false, false, false, "Play", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        button.setEnabled(c.enabled);
        button.setHighlighted(c.highlighted);
        button.setSelected(c.selected);
        SCOPED_TRACE(button.state());
        EXPECT_EQ(button.currentTitle(), c.title);
        EXPECT_EQ(button.currentTitleColor(), c.colour);
    }
    // A clear title colour draws no title; a visible one is drawn centred in the bounds.
    button.setFrame(Rect{{0, 0}, 100, 40});
    button.setEnabled(true);
    button.setSelected(false);
    button.setHighlighted(false);
    RecordingCanvas canvas;
    button.draw(canvas, button.bounds());
    EXPECT_TRUE(canvas.ops(CanvasOp::text).empty());
    button.setTitleColor(Color::white());
    button.draw(canvas, button.bounds());
    const auto texts = canvas.ops(CanvasOp::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Play");
    EXPECT_NEAR(texts[0].rect.minX() + texts[0].rect.width / 2, 50, 1);
    EXPECT_EQ(texts[0].rect.height, 40);
}

TEST(ImageViewTest, ContentModesPlaceThePicture) {
    const auto picture = Image::make(solidImage(40, 20, kRed), 2.0);  // 20 x 10 points
    ASSERT_TRUE(picture);
    ImageView view(Rect{{0, 0}, 100, 100}, picture);
    struct Case {
        ContentMode mode;
        Rect want;
    };
    const Case cases[] = {
        {ContentMode::scaleToFill, {{0, 0}, 100, 100}},
        {ContentMode::scaleAspectFit, {{0, 25}, 100, 50}},
        {ContentMode::scaleAspectFill, {{-50, 0}, 200, 100}},
        {ContentMode::center, {{40, 45}, 20, 10}},
        {ContentMode::topLeft, {{0, 0}, 20, 10}},
    };
    for (const auto& c : cases) {
        view.setContentMode(c.mode);
        RecordingCanvas canvas;
        drawViewContents(canvas, view);
        const auto images = canvas.ops(CanvasOp::image);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].rect.origin, c.want.origin);
        EXPECT_EQ(images[0].rect.width, c.want.width);
        EXPECT_EQ(images[0].rect.height, c.want.height);
    }
    view.setImage(std::nullopt);
    RecordingCanvas canvas;
    drawViewContents(canvas, view);
    EXPECT_TRUE(canvas.ops(CanvasOp::image).empty());
    EXPECT_FALSE(Image::make(ImageRGBA{2, 2, {1, 2, 3}}));  // pixels do not match the size
}

TEST(ImageTest, PicturesLoadFromFilesAndBundlesAtTheirScale) {
    const std::string dir = CANVAS_SNAPSHOT_DIR "/canvas_images";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(platform::gpu::writePNG(dir + "/badge.png", solidImage(8, 6, kGreen)));
    const auto loaded = Image::fromBundle(platform::ResourceBundle(dir), "badge", "png", 2.0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), (Size{4, 3}));
    EXPECT_EQ(loaded->pixels().width, 8u);
    EXPECT_FALSE(Image::fromBundle(platform::ResourceBundle(dir), "missing", "png"));
    std::ofstream(dir + "/broken.png") << "not a picture";
    EXPECT_FALSE(Image::fromFile(dir + "/broken.png"));
    EXPECT_FALSE(Image::fromFile(dir + "/badge.png", 0.0));
}

TEST(ProgressAndActivityTest, ProgressIsClampedAndTheSpinnerShowsWhileAnimating) {
    ProgressView bar(Rect{{0, 0}, 200, 4});
    for (auto [in, want] : {std::pair{0.25, 0.25}, std::pair{1.5, 1.0}, std::pair{-1.0, 0.0}, std::pair{std::nan(""), 0.0}}) {
        bar.setProgress(in, true);
        EXPECT_EQ(bar.progress(), want);
    }
    bar.setProgress(0.25);
    RecordingCanvas canvas;
    drawViewContents(canvas, bar);
    const auto fills = canvas.ops(CanvasOp::fill);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[1].colour, bar.progressTintColor());
    EXPECT_EQ(fills[1].path.back().kind, PathElement::Kind::close);

    ActivityIndicatorView spinner(Rect{{0, 0}, 20, 20});
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_FALSE(spinner.isHidden());
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    spinner.setHidesWhenStopped(false);
    spinner.setHidden(false);
    spinner.startAnimating();
    spinner.stopAnimating();
    EXPECT_FALSE(spinner.isHidden());
}

// ---------------------------------------------------------------------------------------------
// The window's kept picture

namespace {

// A GPU view's frame read in place: BGRA rows whose alpha the blending left below 255.
struct OpaqueFrameView : ViewNode {
    using ViewNode::ViewNode;
    std::shared_ptr<std::vector<uint8_t>> bgra;
    uint32_t width = 0, height = 0;
    uint64_t generation = 1;
    std::optional<OpaqueFrame> contentsFrame() const override {
        if (!bgra) return std::nullopt;
        OpaqueFrame f;
        f.keep = bgra;
        f.bgra = bgra->data();
        f.width = width;
        f.height = height;
        f.rowBytes = size_t(width) * 4;
        f.id = 7;
        f.generation = generation;
        return f;
    }
};

}  // namespace

// The kept picture is what renderView and flattening onto black give, pixel for pixel (a GPU frame
// copied in place where it lands on whole pixels, drawn through the general path elsewhere); it is
// drawn again only when something drawn changed, a GPU frame by its generation.
TEST(WindowCompositorTest, KeepsThePictureUntilTheDrawingChangesAndMatchesRenderView) {
    Window window(Size{48, 36});
    auto back = std::make_shared<ViewNode>(Rect{{0, 0}, 48, 36});
    back->setBackgroundColor(Color{0.2, 0.4, 0.6, 1});
    window.addSubview(back);
    auto gpu = std::make_shared<OpaqueFrameView>(Rect{{4, 3}, 20, 10});
    gpu->width = 20;
    gpu->height = 10;
    gpu->bgra = std::make_shared<std::vector<uint8_t>>(20 * 10 * 4);
    for (size_t i = 0; i < gpu->bgra->size(); ++i) (*gpu->bgra)[i] = uint8_t(i * 37 % 251);  // alpha too
    window.addSubview(gpu);
    auto over = std::make_shared<ViewNode>(Rect{{10, 8}, 20, 20});
    over->setBackgroundColor(Color{1, 0, 0, 0.5});
    over->setCornerRadius(5);
    window.addSubview(over);

    auto expectSame = [&](WindowCompositor& kept, double scale, const char* what) {
        auto reference = renderView(window, scale);
        ASSERT_TRUE(reference) << what;
        platform::gpu::flattenOntoBlack(*reference);
        const auto image = kept.image();
        ASSERT_TRUE(image) << what;
        EXPECT_EQ(image->pixels, reference->pixels) << what;
    };
    for (double scale : {1.0, 1.5}) {  // whole pixels, and the general path
        WindowCompositor kept;
        EXPECT_TRUE(kept.update(window, scale)) << scale;
        expectSame(kept, scale, "first");
        EXPECT_FALSE(kept.update(window, scale)) << "nothing changed";
        over->setBackgroundColor(Color{0, 1, 0, 0.5});
        EXPECT_TRUE(kept.update(window, scale)) << "a colour changed";
        expectSame(kept, scale, "a colour changed");
        (*gpu->bgra)[5] ^= 0xFF;
        EXPECT_FALSE(kept.update(window, scale)) << "the frame's pixels are named by its generation";
        ++gpu->generation;
        EXPECT_TRUE(kept.update(window, scale)) << "a new frame";
        expectSame(kept, scale, "a new frame");
        EXPECT_TRUE(kept.update(window, scale, true)) << "forced";
        // The GPU frame drawn first: around it the last picture's background must still go.
        back->setHidden(true);
        EXPECT_TRUE(kept.update(window, scale)) << "the frame first";
        expectSame(kept, scale, "the frame first");
        over->setHidden(true);
        EXPECT_TRUE(kept.update(window, scale)) << "the frame alone";
        expectSame(kept, scale, "the frame alone");
        back->setHidden(false);
        over->setHidden(false);
        over->setBackgroundColor(Color{1, 0, 0, 0.5});
    }
}
