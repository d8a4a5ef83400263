// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard widget loaded from layouts: scale masks and their distances, scale-key and
// piano-key layout with edge cutting, hit testing with pitch fraction and correction, vertical
// values, zoom and scroll limits, the take-over bits, local control, and a layout keyboard
// without key sources.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Graph.h"
#include "KeyboardScene.h"
#include "PatchRig.h"
#include "ZVPianoKeysWidgets.h"
#include "ZVPlexaKeysWidgets.h"

using keyboard_scene::Scene;
using keyboard_scene::withWidth;

namespace {

constexpr uint16_t kCMajor = 0xab5;

struct Recorder : ZVKeyboardWidgetDelegate {
    std::vector<std::string> calls;
    void voiceOn(int v, float n, float vel) override { calls.push_back(fmt("on", v, n, vel)); }
    void voiceOff(int v) override { calls.push_back(fmt("off", v)); }
    void noteForVoice(int v, float n) override { calls.push_back(fmt("note", v, n)); }
    void pressureForVoice(int v, float p) override { calls.push_back(fmt("pressure", v, p)); }
    void timbreForVoice(int v, float t) override { calls.push_back(fmt("timbre", v, t)); }
    void angleForVoice(int v, float a) override { calls.push_back(fmt("angle", v, a)); }
    void allVoicesOff() override { calls.push_back("allOff"); }
    static std::string fmt(const char* what, int v, float a = 0, float b = 0) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%s %d %g %g", what, v, a, b);
        return buf;
    }
};

// A scale keyboard 600 wide with C3 at the left edge (keys 38 wide on a 40-point pitch, from
// y = 45, 110 high).
struct PlexaScene : Scene {
    explicit PlexaScene(uint16_t mask = kCMajor, Vizer* vizer = nullptr)
        : Scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160, vizer) {
        keyboard->setScaleMask(mask);
        keyboard->setKeyboardOffset(keyboard->notePerOctave() * 4.0);
        keyboard->updateKeyFrames();
    }
    int hit(double x, float* fraction, double y = 100) {
        float v = 0;
        return keyboard->noteIndexWithPoint(CGPoint{x, y}, &v, fraction);
    }
};

}  // namespace

TEST(KeyboardScale, MasksGiveDistancesAndKeysPerOctave) {
    Scene scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160);
    struct Case {
        const char* name;
        uint16_t mask;
        int perOctave;
        std::vector<std::pair<float, float>> downUp;  // per pitch class
    } cases[] = {
        {"C major", kCMajor, 7, {{1, 2}, {0, 0}, {2, 2}, {0, 0}, {2, 1}, {1, 2}, {0, 0}, {2, 2}, {0, 0}, {2, 2}, {0, 0}, {2, 1}}},
        {"one note (E)", 1 << 4, 1, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {12, 12}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"empty", 0, 0, std::vector<std::pair<float, float>>(12, {0.0f, 0.0f})},
        {"chromatic", 0xfff, 12, std::vector<std::pair<float, float>>(12, {1.0f, 1.0f})},
    };
    for (const auto& c : cases) {
        scene.keyboard->setScaleMask(c.mask);
        EXPECT_EQ(scene.keyboard->scaleMask(), c.mask) << c.name;
        EXPECT_EQ(scene.keyboard->notePerOctave(), c.perOctave) << c.name;
        for (int k = 0; k < 12; ++k) {
            EXPECT_EQ(scene.keyboard->scaleDistances()[k].down, c.downUp[k].first) << c.name << " class " << k;
            EXPECT_EQ(scene.keyboard->scaleDistances()[k].up, c.downUp[k].second) << c.name << " class " << k;
        }
    }
    // The proxy sets and reads the mask; bits above the twelve classes name nothing.
    scene.keyboard->scaleMaskWidget()->setValue(double(kCMajor) + 0.9);
    EXPECT_EQ(scene.keyboard->scaleMask(), kCMajor);
    EXPECT_EQ(scene.keyboard->scaleMaskWidget()->value(), double(kCMajor));
    EXPECT_EQ(scene.keyboard->scaleMaskWidget()->name(), "plexa_keyboard_scale_s");
    scene.keyboard->scaleMaskWidget()->setValue(std::nan(""));
    EXPECT_EQ(scene.keyboard->scaleMask(), kCMajor);
}

TEST(KeyboardScale, CMajorKeysAreEqualAndHitTestingBendsTowardsTheNeighbours) {
    PlexaScene scene;
    // Seven keys per octave on a 40-point pitch: C3 at 0, D3 at 40, E3 at 80 ... C4 at 280.
    for (auto [note, x] : std::vector<std::pair<int, double>>{{48, 0}, {50, 40}, {52, 80}, {53, 120}, {59, 240}, {60, 280}}) {
        ASSERT_TRUE(scene.keyboard->plexaPiece(note, 0)) << note;
        EXPECT_DOUBLE_EQ(scene.keyboard->plexaPiece(note, 0)->frame().origin.x, x) << note;
        EXPECT_FALSE(scene.keyboard->plexaPiece(note, 0)->isHidden()) << note;
    }
    EXPECT_TRUE(scene.keyboard->plexaPiece(49, 0)->isHidden());  // C sharp is not in the scale
    struct Case {
        const char* name;
        float correction;
        double x;
        int note;
        float fraction;
    } cases[] = {
        {"centre of E", 0, 99, 52, 0},
        {"a quarter key right of E (one semitone to F)", 0, 109, 52, 0.25f},
        {"a quarter key left of E (two semitones to D)", 0, 89, 52, -0.5f},
        {"correction 0.5 halves the bend up", 0.5f, 109, 52, 0.125f},
        {"correction 0.5 halves the bend down", 0.5f, 89, 52, -0.25f},
        {"correction 1 keeps the key's pitch", 1, 109, 52, 0},
        {"half-way D..E: D wins the tie, bent to E flat", 0, 79, 50, 1},
        {"centre of the next key plays its pitch: F from E", 0, 139, 53, 0},
    };
    for (const auto& c : cases) {
        scene.keyboard->setCorrection(c.correction);
        float fraction = -99;
        EXPECT_EQ(scene.hit(c.x, &fraction), c.note) << c.name;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.name;
    }
    // Half-way, both sides give the same pitch.
    scene.keyboard->setCorrection(0);
    float f = 0;
    const int n = scene.hit(79.0, &f);
    EXPECT_FLOAT_EQ(n + f, 52 - 1.0f);
}

TEST(KeyboardScale, OneNoteAndEmptyScales) {
    PlexaScene one(1 << 4);  // E only: one key per octave
    EXPECT_EQ(one.keyboard->notePerOctave(), 1);
    // The offset range is empty (37 keys' worth of notes are 4 keys): the lowest offset holds.
    EXPECT_DOUBLE_EQ(one.keyboard->keyboardOffset(), one.keyboard->minimumKeyboardOffset());
    const double e3 = one.keyboard->plexaPiece(52, 0)->frame().origin.x;
    EXPECT_DOUBLE_EQ(one.keyboard->plexaPiece(64, 0)->frame().origin.x, e3 + 40);
    float f = 0;
    EXPECT_EQ(one.hit(e3 + 19 + 10, &f), 52);
    EXPECT_FLOAT_EQ(f, 0.25f * 12);  // a quarter key towards the E an octave up
    EXPECT_EQ(one.hit(e3 + 59 - 10, &f), 64);
    EXPECT_FLOAT_EQ(f, -0.25f * 12);

    PlexaScene none(0);
    for (int note = 48; note <= 84; ++note) EXPECT_TRUE(none.keyboard->plexaPiece(note, 0)->isHidden()) << note;
    EXPECT_EQ(none.hit(100, &f), -1);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(none.keyboard->pitchForLowestVisibleNote(), -1);
}

TEST(KeyboardScale, ScaleKeysAreCutAtTheEdgesUnlessNoCrop) {
    PlexaScene scene;
    // Scroll a quarter key: C3 starts 10 points left of the frame and is cut to 28 of 38.
    scene.keyboard->setKeyboardOffset(28.25);
    scene.keyboard->updateKeyFrames();
    auto c3 = scene.keyboard->plexaPiece(48, 0);
    auto bg = std::dynamic_pointer_cast<ZVImageWidget>(c3->subwidgets().front());
    ASSERT_TRUE(bg);
    EXPECT_DOUBLE_EQ(bg->frame().origin.x, 0);
    EXPECT_DOUBLE_EQ(bg->frame().size.width, 28);
    const CGRect t = bg->textureFrame(), declared = bg->declaredTextureFrame();
    EXPECT_NEAR(t.size.width, declared.size.width * 28 / 38, 1e-9);
    EXPECT_NEAR(t.origin.x, declared.origin.x + declared.size.width * 10 / 38, 1e-9);
    // Every shown image lies inside the keyboard's frame.
    const CGRect f = scene.keyboard->frame();
    for (int note = 48; note <= 84; ++note) {
        auto key = scene.keyboard->plexaPiece(note, 0);
        if (key->isHidden()) continue;
        for (auto& image : key->subwidgets()) {
            if (image->name() == "label") continue;
            const CGRect r = image->frame();
            EXPECT_GE(r.origin.x, f.origin.x - 1e-9) << note;
            EXPECT_LE(r.origin.x + r.size.width, f.origin.x + f.size.width + 1e-9) << note;
        }
    }
    // Scrolled back, the key gets its whole images again.
    scene.keyboard->setKeyboardOffset(28);
    scene.keyboard->updateKeyFrames();
    EXPECT_DOUBLE_EQ(bg->frame().size.width, 38);
    EXPECT_EQ(bg->textureFrame(), bg->declaredTextureFrame());
}

TEST(KeyboardStandard, KeysAreLaidOutCutAndHitTested) {
    Scene scene(withWidth(keyboard_scene::kStandardLayout, 300), 300, 140);
    auto& kb = *scene.keyboard;
    ASSERT_TRUE(kb.isStandardKeyboard());
    // E3 cut to 4 of its 24 points at the left edge.
    kb.setKeyboardOffset(28 + 68.0 / 24);
    kb.updateKeyFrames();
    auto e3 = kb.standardPiece(52, 0);
    ASSERT_TRUE(e3);
    EXPECT_FALSE(e3->isHidden());
    EXPECT_NEAR(e3->frame().origin.x, 0, 1e-9);
    EXPECT_NEAR(e3->frame().size.width, 4, 1e-9);
    EXPECT_NEAR(e3->textureFrame().size.width, 4, 1e-9);  // sprite key 24 wide, 4/24 of it shown
    EXPECT_TRUE(kb.standardPiece(50, 0)->isHidden());
    EXPECT_EQ(kb.minNoteIdx(), 52);
    // The lowest visible note skips the sliver of E for F.
    EXPECT_EQ(kb.pitchForLowestVisibleNote(), 53.0f);
    float v = 0, f = -1;
    EXPECT_EQ(kb.noteIndexWithPoint(CGPoint{1, 100}, &v, &f), 52);
    EXPECT_EQ(f, 0);
    // Black keys win over white keys where they lie: F sharp 3 at x0 + 86 (x0 = -68).
    EXPECT_EQ(kb.noteIndexWithPoint(CGPoint{-68 + 86 + 5, 30}, &v, &f), 54);
    EXPECT_EQ(kb.noteIndexWithPoint(CGPoint{-68 + 86 + 5, 100}, &v, &f), 53);  // below it: F
    // Every shown key lies inside the frame, its texture cut in proportion.
    const CGRect frame = kb.frame();
    for (int note = 48; note <= 84; ++note) {
        auto up = kb.standardPiece(note, 0);
        if (up->isHidden()) continue;
        const CGRect r = up->frame();
        EXPECT_GE(r.origin.x, frame.origin.x - 1e-9) << note;
        EXPECT_LE(r.origin.x + r.size.width, frame.origin.x + frame.size.width + 1e-9) << note;
        if (zvnotes::isWhite(note)) {
            EXPECT_NEAR(up->textureFrame().size.width, r.size.width, 1e-9) << note;
        }
    }
    EXPECT_EQ(kb.noteIndexWithPoint(CGPoint{-5, 100}, &v, &f), -1);
    EXPECT_EQ(kb.noteIndexWithPoint(CGPoint{100, 200}, &v, &f), -1);
}

TEST(KeyboardStandard, VerticalValueHasMarginsAndGain) {
    Scene scene(withWidth(keyboard_scene::kStandardLayout, 528), 528, 140);
    auto& kb = *scene.keyboard;
    kb.updateKeyFrames();
    // White keys: y 10..130; margin 18, gain 4 over 102 points. Black keys: 76 high, margin
    // 15.2, gain 2.1834 over 60.8 points.
    struct Case {
        int note;
        double y;
        float value;
    } cases[] = {
        {60, 129, 0},     {60, 112, 0},   {60, 100, 12 * 4 / 102.0f}, {60, 86.5, 1}, {60, 20, 1},
        {61, 86 - 15.2f, 0}, {61, 60, float((86 - (60 + 15.2)) * 2.183406093078248 / 60.8)},
        {61, 11, 1},
    };
    for (const auto& c : cases) EXPECT_NEAR(kb.verticalValueWithPoint(CGPoint{0, c.y}, c.note), c.value, 1e-5) << c.note << " at " << c.y;
    EXPECT_EQ(kb.verticalValueWithPoint(CGPoint{0, 100}, 30), 0);  // not shown
    EXPECT_EQ(kb.verticalValueWithPoint(CGPoint{0, std::nan("")}, 60), 0);

    PlexaScene plexa;
    // Scale keys: y 45..155, value from 15 % to 85 % of the height.
    EXPECT_NEAR(plexa.keyboard->verticalValueWithPoint(CGPoint{0, 155 - 16.5}, 52), 0, 1e-5);
    EXPECT_NEAR(plexa.keyboard->verticalValueWithPoint(CGPoint{0, 100}, 52), (155 - 116.5) / 77, 1e-5);
    EXPECT_NEAR(plexa.keyboard->verticalValueWithPoint(CGPoint{0, 45 + 16.5}, 52), 1, 1e-5);
}

TEST(KeyboardWidget, WidthAndOffsetAreClamped) {
    PlexaScene scene;
    auto& kb = *scene.keyboard;
    kb.setWhiteKeyWidth(10);
    EXPECT_EQ(kb.whiteKeyWidth(), 40);
    kb.setWhiteKeyWidth(100);
    EXPECT_EQ(kb.whiteKeyWidth(), 60);
    kb.setWhiteKeyWidth(std::nan(""));
    EXPECT_EQ(kb.whiteKeyWidth(), 60);
    kb.setWhiteKeyWidth(40);
    kb.setKeyboardOffset(-100);
    EXPECT_DOUBLE_EQ(kb.keyboardOffset(), kb.minimumKeyboardOffset());
    kb.setKeyboardOffset(1000);
    EXPECT_DOUBLE_EQ(kb.keyboardOffset(), kb.maximumKeyboardOffset());
    EXPECT_DOUBLE_EQ(kb.minimumKeyboardOffset(), 7.0 / 12 * 48 - 1 + 38.0 / 40);
    EXPECT_DOUBLE_EQ(kb.maximumKeyboardOffset(), 7 * (84 / 12.0) - 600 / 40.0);
    // A keyboard wider than its notes: the minimum wins.
    Scene wide(withWidth(keyboard_scene::kStandardLayout, 900), 900, 140);
    wide.keyboard->setKeyboardOffset(40);
    EXPECT_DOUBLE_EQ(wide.keyboard->keyboardOffset(), 28);
}

TEST(KeyboardWidget, LocalControlGatesVoicesButNotAllOff) {
    PatchRig patch;
    patch.setRate(44100.0f);
    patch.start();
    PlexaScene scene(kCMajor, patch.vizer.get());
    auto recorder = std::make_shared<Recorder>();
    scene.keyboard->setDelegate(recorder);
    scene.keyboard->voiceOn(3, 60, 0.5f);
    scene.keyboard->noteForVoice(3, 60.5f);
    patch.vizer->setLocalControlEnabled(false);
    scene.keyboard->voiceOn(4, 62, 0.5f);
    scene.keyboard->pressureForVoice(4, 0.5f);
    scene.keyboard->voiceOff(3);
    scene.keyboard->allVoicesOff();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"on 3 60 0.5", "note 3 60.5 0", "allOff"}));
}

TEST(KeyboardWidget, TakeOverBitsWaitForAnAttachedTouchEngine) {
    PatchRig patch;
    patch.setRate(44100.0f);
    patch.start();
    Scene scene(withWidth(keyboard_scene::kStandardLayout, 528), 528, 140, patch.vizer.get(), /*attach=*/false);
    auto& mask = patch.vizer->graph()->noteOffFlipMask;
    mask.store(1u << 3);
    scene.refresh();
    EXPECT_EQ(mask.load(), 1u << 3) << "no engine to take them: the bits stay";
    scene.keyboard->setActive(scene.root, scene.engine);
    scene.refresh();
    EXPECT_EQ(mask.load(), 0u);
}

TEST(KeyboardWidget, LayoutKeyboardWithoutKeySourcesHasNoStyle) {
    const char* layouts[] = {
        R"(<UI><View name="strip" x="0" y="0" width="300" height="140">
             <Keyboard name="keyboard" x="0" y="10" width="300" height="120" whiteKeyWidth="24" minimumMIDINote="48" maximumMIDINote="84"/>
           </View></UI>)",
        R"(<UI><View name="strip" x="0" y="0" width="300" height="140">
             <Keyboard name="keyboard" x="0" y="10" width="300" height="120" whiteKeyWidth="24" minimumMIDINote="48" maximumMIDINote="84">
               <WhiteKeys name="white_keys" x="0" y="0" width="168" height="120" imageNameUp="white_up" imageNameDown="white_down"/>
             </Keyboard></View></UI>)",
        R"(<UI><View name="strip" x="0" y="0" width="300" height="140">
             <Keyboard name="keyboard" x="0" y="10" width="300" height="120" whiteKeyWidth="24" minimumMIDINote="48" maximumMIDINote="84">
               <Image name="white_keys" x="0" y="0" width="10" height="10" imageName="white_up"/>
               <Image name="black_keys" x="0" y="0" width="10" height="10" imageName="black_up"/>
             </Keyboard></View></UI>)",
    };
    for (const char* layout : layouts) {
        Scene scene(layout, 300, 140);
        ASSERT_TRUE(scene.keyboard);
        EXPECT_FALSE(scene.keyboard->isStandardKeyboard());
        EXPECT_FALSE(scene.keyboard->isPlexaKeyboard());
        scene.keyStates->setTouchKeyStateWithTouchIndex(0, 60, true);
        auto image = scene.draw();
        ASSERT_TRUE(image);
        float v = 1, f = 1;
        EXPECT_EQ(scene.keyboard->noteIndexWithPoint(CGPoint{100, 100}, &v, &f), -1);
        EXPECT_EQ(v, 0);
        EXPECT_EQ(scene.keyboard->pitchForLowestVisibleNote(), -1);
        scene.keyboard->displayPressure(0.5f, 0, 60, 60);
        scene.keyboard->resetPressureDisplay(60);
        scene.keyboard->setScaleMask(kCMajor);
        EXPECT_EQ(scene.keyboard->scaleMask(), 0);
    }
}

TEST(KeyboardScale, AKeyboardStartingOffTheOctaveShowsItsLowestKeys) {
    // Twelve notes from A3: at the lowest offset A3 is the first key, and the keys run on
    // without a gap into the next octave.
    std::string layout = withWidth(keyboard_scene::kPlexaLayout, 600);
    const std::string range = R"(minimumMIDINote="48")";
    layout.replace(layout.find(range), range.size(), R"(minimumMIDINote="57")");
    Scene scene(layout, 600, 160);
    auto& kb = *scene.keyboard;
    kb.setScaleMask(0xfff);
    kb.setKeyboardOffset(-1000);
    kb.updateKeyFrames();
    EXPECT_EQ(kb.minNoteIdx(), 57);
    for (int note = 57; note <= 62; ++note) {
        auto bg = kb.plexaPiece(note, 0)->subwidgets().front();
        EXPECT_NEAR(bg->frame().origin.x, 2 + 40 * (note - 57), 1e-9) << note;
    }
    EXPECT_EQ(kb.pitchForLowestVisibleNote(), 57.0f);
}
