// SPDX-License-Identifier: GPL-3.0-or-later
// The knob's value model, tooltips and sprite choice, on knobs made by the layout loader over the
// fixture atlas; and a drawn snapshot of two knobs at different values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "KnobRig.h"
#include "ZVButtonGlowWidget.h"
#include "ZVDevice.h"
#include "ZVLayoutElements.h"
#include "ShaderTypes.h"
#include "ZVTexturedRect.h"
#include "gpu/Image.h"

// Fontconfig keeps its configuration and the fonts of the labels' font map to the end of the
// process; only allocations inside it are exempt from leak checking.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

const char* const kPanel =
    R"(<View name="panel" x="0" y="0" width="200" height="150">
         <Knob name="cutoff" x="20" y="20" width="64" height="64" imagePatternName="knobt_%d.png"
               maximumImageIndex="31" centerImageIndex="16"/>
         <Knob name="plain" x="110" y="20" width="64" height="64"/>
         <MidiLearnPanel name="learn" x="0" y="0" width="200" height="150"/>
       </View>)";

TEST(KnobTest, LayoutElementMakesKnobsWithTheirDefaults) {
    KnobRig rig(kPanel);
    auto knob = rig.knob("cutoff");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(ZVLayoutElements::xmlElementToClass().at("Knob").className, "ZVKnobWidget");
    EXPECT_EQ(knob->maximumImageIndex(), 31u);
    EXPECT_EQ(knob->centerImageIndex(), 16u);
    auto plain = rig.knob("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->minimumValue(), 0);
    EXPECT_EQ(plain->maximumValue(), 1);
    EXPECT_EQ(plain->maximumImageIndex(), 255u);
    EXPECT_EQ(plain->minimumImageAngle(), -180);
    EXPECT_EQ(plain->maximumImageAngle(), 180);
    EXPECT_EQ(plain->stepsCount(), 0);
    EXPECT_FALSE(plain->isVector());
    // Both badges went into the panel.
    EXPECT_EQ(rig.screen->panel->subwidgets().size(), 2u);
}

TEST(KnobTest, BadAttributesGiveDefaultsOrZeroNeverACrash) {
    KnobRig rig(R"(<View name="panel" x="0" y="0" width="200" height="150">
         <Knob name="k" x="0" y="0" width="40" height="40" minimumValue="abc" maximumValue="" defaultValue="zz"
               maximumImageIndex="-4" centerImageIndex="x" minimumImageAngle="" maximumImageAngle="q"
               tooltipDigits="1e9" imagePatternName="%s%n%d%x" tooltipTexts=""/>
       </View>)");
    auto k = rig.knob("k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->minimumValue(), 0);
    EXPECT_EQ(k->maximumValue(), 0);  // unparsable reads 0: an empty range
    EXPECT_EQ(k->maximumImageIndex(), 255u);  // a negative count keeps the default
    EXPECT_TRUE(k->tooltipTextsArray().empty());
    // An empty range maps every value to 0 and the MIDI value is 0.
    k->setValue(5);
    EXPECT_EQ(k->ratioValue(), 0);
    EXPECT_EQ(k->normalizedValue(), 0);
    k->setNewRatioValue(0.7);
    EXPECT_EQ(k->ratioValue(), 0);
    // Angles of 0 and 0: the sprite index stays inside the sequence; a format-like pattern is
    // never handed to printf.
    k->updateKnobImage();
    EXPECT_LE(k->currentIdx(), 255u);
    EXPECT_EQ(k->tooltipValue().size() < 40, true);
    rig.view->setDelegate(rig.renderer);
    rig.view->display();
}

TEST(KnobTest, FiveStepsShowOnlyFivePositions) {
    KnobRig rig(kPanel);
    auto k = rig.knob("plain");
    k->setStepsCount(5);
    const struct {
        double in, shown;
    } cases[] = {{0.0, 0.0}, {0.12, 0.0}, {0.13, 0.25}, {0.37, 0.25}, {0.38, 0.5}, {0.62, 0.5}, {0.63, 0.75}, {0.88, 1.0}, {1.0, 1.0}};
    for (const auto& c : cases) {
        k->setNewRatioValue(c.in);
        EXPECT_FLOAT_EQ(k->ratioValue(), c.shown) << c.in;
        EXPECT_FLOAT_EQ(k->internalRatioValue(), float(c.in)) << c.in;
    }
    // setValue quantises the same way (value units 0..1 here).
    k->setValue(0.37);
    EXPECT_FLOAT_EQ(k->ratioValue(), 0.25);
    k->setValue(0.38);
    EXPECT_FLOAT_EQ(k->ratioValue(), 0.5);
}

TEST(KnobTest, StepCountOfOneOrZeroIsContinuous) {
    KnobRig rig(kPanel);
    auto k = rig.knob("plain");
    k->setStepsCount(5);
    k->setNewRatioValue(0.37);
    EXPECT_FLOAT_EQ(k->ratioValue(), 0.25);
    for (int64_t n : {1, 0, -3}) {
        k->setStepsCount(5);
        k->setStepsCount(n);
        EXPECT_EQ(k->stepsCount(), 1) << n;
        EXPECT_FLOAT_EQ(k->ratioValue(), 0.37f) << n;  // no division by zero, the real position
        k->setValue(0.61);
        EXPECT_FLOAT_EQ(k->ratioValue(), 0.61f) << n;
        k->setNewRatioValue(0.37);
    }
    // Steps set on a continuous knob quantise its position at once.
    k->setStepsCount(3);
    EXPECT_FLOAT_EQ(k->ratioValue(), 0.5);
}

TEST(KnobTest, RangeChangesKeepFractionalValuesClamped) {
    KnobRig rig(kPanel);
    auto k = rig.knob("plain");
    k->setValue(0.37);
    k->setMaximumValue(2);
    EXPECT_NEAR(k->value(), 0.37, 1e-6);
    EXPECT_NEAR(k->ratioValue(), 0.185, 1e-6);
    k->setMinimumValue(-1.5);
    EXPECT_NEAR(k->value(), 0.37, 1e-6);
    EXPECT_TRUE(k->biDirectional());
    k->setMinimumValue(0.5);  // the value falls below the new range: clamped
    EXPECT_NEAR(k->value(), 0.5, 1e-6);
    EXPECT_FALSE(k->biDirectional());
    k->setMaximumValue(0.5);  // empty range
    EXPECT_EQ(k->ratioValue(), 0);
    k->setDefaultValue(9);
    EXPECT_EQ(k->defaultValue(), 0.5);
}

TEST(KnobTest, ValidFramesPickIndexAndFrame) {
    KnobRig rig(kPanel);
    auto k = rig.knob("plain");
    k->setValidFrames("0;4;8");
    const struct {
        double ratio;
        double value;
        uint64_t frame;
    } cases[] = {{0, 0, 0}, {0.24, 0, 0}, {0.26, 1, 4}, {0.5, 1, 4}, {0.76, 2, 8}, {1, 2, 8}};
    for (const auto& c : cases) {
        k->setNewRatioValue(c.ratio);
        EXPECT_EQ(k->value(), c.value) << c.ratio;
        EXPECT_EQ(k->currentFrame(), c.frame) << c.ratio;
    }
    k->setValidFrames("x;;-3");
    EXPECT_EQ(k->validFramesArray(), (std::vector<int64_t>{0, 0, 0}));
    k->setValidFrames("");
    EXPECT_TRUE(k->validFramesArray().empty());
    k->setFramesCount(0);
    EXPECT_EQ(k->currentFrame(), 0u);  // no frames: frame 0, not an underflow
    k->setFramesCount(11);
    k->setNewRatioValue(0.5);
    EXPECT_EQ(k->currentFrame(), 5u);
}

TEST(KnobTest, TooltipValues) {
    KnobRig rig(kPanel);
    auto k = rig.knob("plain");
    auto at = [&](double ratio) {
        k->setNewRatioValue(ratio);
        return k->tooltipValue();
    };
    k->setTooltipTransfer("frequencyModuleK63");
    EXPECT_EQ(at(0.5), "100.00");
    EXPECT_EQ(at(0.455), "75.00");
    EXPECT_EQ(at(0), "10.00");
    EXPECT_EQ(at(1), "10000.00");
    EXPECT_EQ(at(0.17), "12.00");
    EXPECT_EQ(at(0.85), "3500.00");
    k->setTooltipTransfer("timeModuleK51");
    EXPECT_EQ(at(0.5), "1000.00");
    EXPECT_EQ(at(0), "2.00");
    EXPECT_EQ(at(1), "10000.00");
    EXPECT_EQ(at(0.1312), "10.00");
    // Out of [0, 1] the value is printed as it is.
    k->setMaximumValue(4);
    k->setNewRatioValue(0.5);
    EXPECT_EQ(k->tooltipValue(), "2.00");
    k->setMaximumValue(1);

    k->setTooltipTransfer("timeModuleDelay");
    rig.screen->fake.params["delay0_clocksync_t"] = 0;
    EXPECT_EQ(at(0.5), "350ms");
    rig.screen->fake.params["delay0_clocksync_t"] = 1;
    EXPECT_EQ(at(0), "1 Eighth Note");
    EXPECT_EQ(at(0.5), "4 Eighth Notes");
    EXPECT_EQ(at(1), "8 Eighth Notes");

    k->setTooltipTransfer("noSuchScale");
    EXPECT_EQ(at(0.25), "0.25");
    k->setTooltipTransfer("");
    k->setTooltipRange(20, 20000, 0);
    EXPECT_EQ(at(0.5), "10010");
    k->setTooltipRange(0, 0, 2);
    EXPECT_EQ(at(0.5), "0.50");

    k->setTooltipTexts("Off;On");
    EXPECT_EQ(at(0.49), "Off");
    EXPECT_EQ(at(0.5), "On");
    k->setTooltipOverride("held");
    EXPECT_EQ(at(0.1), "held");
    EXPECT_EQ(k->tooltipLegend(), "plain");
}

TEST(KnobTest, VectorKnobPercentTooltipLegendAndUndoName) {
    KnobRig rig(R"(<View name="panel" x="0" y="0" width="200" height="150">
         <Knob name="mix" x="10" y="10" width="40" height="40" vectorStyle="knob" tooltipMinimumValue="-100"
               tooltipDigits="0" text="Mix"/>
         <Knob name="bare" x="60" y="10" width="40" height="40" vectorStyle="rect_knob"/>
       </View>)");
    auto k = rig.knob("mix");
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(k->isVector());
    EXPECT_EQ(k->tooltipUnit(), "%");
    k->setNewRatioValue(0.25);
    EXPECT_EQ(k->tooltipValue(), "-50%");
    rig.root()->setUndoManagerPanel("Mixer ");
    EXPECT_EQ(k->tooltipLegend(), "MIXER MIX");
    EXPECT_EQ(k->undoActionName(), "Mixer mix knob");
    auto bare = rig.knob("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->undoActionName(), "knob position");
    // The rectangular style carries its shadow as its first child.
    ASSERT_FALSE(bare->subwidgets().empty());
    EXPECT_NE(std::dynamic_pointer_cast<ZVButtonGlowWidget>(bare->subwidgets().front()), nullptr);
    // The vector face starts at 0, not at its default.
    EXPECT_EQ(bare->ratioValue(), 0);
    // Drawn without a vector-style provider: nothing of its own, and no fault.
    rig.view->setDelegate(rig.renderer);
    rig.view->display();
}

TEST(KnobTest, VectorFaceUniformsAndVertices) {
    KnobRig rig(R"(<View name="panel" x="0" y="0" width="200" height="150">
         <Knob name="k" x="10" y="20" width="40" height="50" vectorStyle="knob" minimumValue="-1" z="3"/>
       </View>)");
    auto k = rig.knob("k");
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->uniformsEntry(), nullptr);
    ASSERT_NE(k->vertexEntry(), nullptr);
    EXPECT_TRUE(k->biDirectional());
    k->setNewRatioValue(0.75);
    k->setModulationValue(0.5);
    k->setModulationRange(0.2);
    k->setLocked(true);
    k->refreshBeforeRender(0);
    const auto* u = static_cast<const WidgetUniforms*>(k->uniformsEntry()->data(0));
    EXPECT_FLOAT_EQ(u->position.x, 10);
    EXPECT_FLOAT_EQ(u->position.y, 20);
    EXPECT_FLOAT_EQ(u->size.x, 40);
    EXPECT_FLOAT_EQ(u->size.y, 50);
    EXPECT_FLOAT_EQ(u->scaleNorm.y, 1.0f / 50);
    EXPECT_FLOAT_EQ(u->value, 0.75f);
    EXPECT_FLOAT_EQ(u->valueOrigin, 0.5f);
    EXPECT_FLOAT_EQ(u->modulatedValue, 1.0f);  // clamped
    EXPECT_FLOAT_EQ(u->modulationRange, 0.2f);
    EXPECT_FLOAT_EQ(u->alpha, 0.33f);  // locked
    EXPECT_FLOAT_EQ(u->thickness, 2.0f);  // no provider: the minimum
    EXPECT_FLOAT_EQ(u->thicknessNorm, 2.0f / 50);
    EXPECT_EQ(u->layerCount, 0);
    const auto* v = static_cast<const SixVertexRecord*>(k->vertexEntry()->data(0));
    const float want[6][2] = {{10, 20}, {50, 20}, {10, 70}, {50, 20}, {10, 70}, {50, 70}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v->vertices[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v->vertices[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v->vertices[i].z, k->realZPosition()) << i;
    }
    // A new position rewrites the position uniforms of the frame being prepared only.
    k->setNewRatioValue(0.25);
    k->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(u->value, 0.25f);
    EXPECT_FLOAT_EQ(u->modulatedValue, 0.75f);
    const auto* u1 = static_cast<const WidgetUniforms*>(k->uniformsEntry()->data(1));
    EXPECT_NE(u1->value, 0.25f);
}

TEST(KnobTest, SpriteIndexWrapsByTheNumberOfImages) {
    KnobRig rig(kPanel);
    auto k = rig.knob("cutoff");
    // 32 images round a full turn, image 16 straight up: ratio 1 (+180 degrees) is the same pose
    // as ratio 0 (-180 degrees), image 0; wrapping by maximumImageIndex would show image 1.
    const struct {
        double ratio;
        int64_t index;
    } cases[] = {{0, 0}, {0.25, 8}, {0.5, 16}, {0.75, 24}, {0.99, 31}, {1, 0}};
    for (const auto& c : cases) {
        k->setNewRatioValue(c.ratio);
        EXPECT_EQ(k->imageIndexForRatio(), c.index) << c.ratio;
    }
    k->setNewRatioValue(0.75);
    rig.view->setDelegate(rig.renderer);
    rig.view->display();
    EXPECT_EQ(k->currentIdx(), 24u);
    ASSERT_NE(k->texturedRect(), nullptr);
    EXPECT_NE(k->texturedRect()->texture(), nullptr);
}

TEST(KnobTest, LowMemoryHalfResolutionSequences) {
    KnobRig rig(R"(<View name="panel" x="0" y="0" width="200" height="150">
         <Knob name="k1" x="0" y="0" width="40" height="40" imagePatternName="knob1_%03d.png" centerImageIndex="128"/>
         <Knob name="k2" x="50" y="0" width="40" height="40" imagePatternName="knob2_%d.png" centerImageIndex="128"/>
       </View>)");
    ZVDeviceFacts facts = ZVDevice::facts();
    facts.physicalMemory = 2000000000ULL;
    ZVDevice::setFacts(facts);
    auto k1 = rig.knob("k1"), k2 = rig.knob("k2");
    // (-127.9 degrees) x 256 / 360 + 128 = 37.04: sprite 37, or 36 at half resolution.
    k1->setNewRatioValue(0.1447);
    k2->setNewRatioValue(0.1447);
    EXPECT_EQ(k1->imageIndexForRatio(), 36);
    EXPECT_EQ(k2->imageIndexForRatio(), 37);
    facts.physicalMemory = 8000000000ULL;
    ZVDevice::setFacts(facts);
    EXPECT_EQ(k1->imageIndexForRatio(), 37);
}

// Two knobs at different values, badges hidden (the screen shows them only in MIDI-learn mode),
// then with badges shown.
TEST(KnobTest, SnapshotOfTwoKnobs) {
    KnobRig rig(R"(<View name="panel" x="0" y="0" width="200" height="110">
         <FixedColorView name="bg" x="0" y="0" width="200" height="110" color="#202830"/>
         <Knob name="a" x="20" y="30" width="64" height="64" imagePatternName="knobt_%d.png"
               maximumImageIndex="31" centerImageIndex="16"/>
         <Knob name="b" x="116" y="30" width="64" height="64" imagePatternName="knobt_%d.png"
               maximumImageIndex="31" centerImageIndex="16"/>
         <MidiLearnPanel name="learn" x="0" y="0" width="200" height="110"/>
       </View>)",
                200, 110);
    auto a = rig.knob("a"), b = rig.knob("b");
    a->setNewRatioValue(0.1);  // sprite 3: pointing down-left
    b->setNewRatioValue(0.8);  // sprite 25: pointing right
    rig.screen->panel->setHidden(true);
    rig.view->setDelegate(rig.renderer);
    rig.view->display();
    auto image = platform::gpu::textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-knobs.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());
    auto pixel = [&](double x, double y) {
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + size_t(x)) * 4];
        return int(p[0]) + p[1] + p[2];
    };
    // 18 points from each centre along each knob's own pointer, and along the other's.
    auto along = [](double cx, double cy, double deg) {
        const double r = deg * M_PI / 180;
        return std::pair<double, double>{cx + 18 * std::sin(r), cy - 18 * std::cos(r)};
    };
    const double degA = (3 - 16) * 11.25, degB = (25 - 16) * 11.25;
    auto [ax, ay] = along(52, 62, degA);
    auto [bx, by] = along(148, 62, degB);
    auto [axb, ayb] = along(52, 62, degB);
    auto [bxa, bya] = along(148, 62, degA);
    EXPECT_GT(pixel(ax, ay), 600);
    EXPECT_GT(pixel(bx, by), 600);
    EXPECT_LT(pixel(axb, ayb), 300);
    EXPECT_LT(pixel(bxa, bya), 300);
    EXPECT_LT(pixel(5, 5), 200);  // background

    // Badges: knob a on CC 74; knob b on CC 7 as 14-bit (the mark is drawn).
    b->setTag(1);
    rig.screen->fake.cc[0] = 74;
    rig.screen->fake.cc[1] = 7;
    rig.screen->fake.fine[1] = true;
    rig.screen->panel->setHidden(false);
    rig.view->display();
    auto withBadges = platform::gpu::textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(withBadges);
    const std::string path2 = ::testing::TempDir() + "corvan-knobs-learn.png";
    EXPECT_TRUE(platform::gpu::writePNG(path2, *withBadges));
    std::printf("snapshot: %s\n", path2.c_str());
    auto yellow = [&](double x, double y) {
        const uint8_t* p = &withBadges->pixels[(size_t(y) * withBadges->width + size_t(x)) * 4];
        return p[0] > 200 && p[1] > 180 && p[2] < 100;
    };
    // The 14-bit mark along the top of b's badge only (badges start 12 above the knobs).
    EXPECT_TRUE(yellow(148, 21));
    EXPECT_FALSE(yellow(52, 21));
}

}  // namespace
