// SPDX-License-Identifier: GPL-3.0-or-later
// The key pieces: piano octave templates, scale-key builders, sprite-name patterns, the
// pressure bar's geometry and colours, and the label glow; and the keyboard scroller's mappings,
// taps and drags.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KeyboardScene.h"
#include "ZVPianoKeysWidgets.h"
#include "ZVPlexaKeysWidgets.h"

using keyboard_scene::Scene;
using keyboard_scene::withWidth;

// At 528 wide, the 22 white keys from note 48 to 84 are 24 wide each, so one octave sprite is 7 *
// 24 = 168 wide. White slice i starts 24 * i right of its sprite's left edge; the black slices
// need their own table because their spacing is uneven.
TEST(KeyPieces, PianoTemplatesSliceTheOctaveSprites) {
    Scene scene(withWidth(keyboard_scene::kStandardLayout, 528), 528, 140);
    auto white = std::dynamic_pointer_cast<ZVWhiteKeysWidget>(scene.keyboard->widgetWithPath("white_keys"));
    auto black = std::dynamic_pointer_cast<ZVBlackKeysWidget>(scene.keyboard->widgetWithPath("black_keys"));
    ASSERT_TRUE(white && black);
    // white_up is at (0, 0) in the atlas, white_down at (170, 0), black_up at (340, 0).
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(white->up(i) && white->down(i));
        EXPECT_NEAR(white->up(i)->textureFrame().origin.x, 24 * i, 1e-9);
        EXPECT_NEAR(white->down(i)->textureFrame().origin.x, 170 + 24 * i, 1e-9);
        EXPECT_NEAR(white->up(i)->textureFrame().size.width, 24, 1e-9);
        EXPECT_EQ(white->up(i)->textureFrame().size.height, 120);
    }
    // Left edges of C#, D#, F#, G# and A# within the octave sprite. The wider step from 43 to 86
    // spans E and F, which have no black key between them.
    const float offsets[5] = {14, 43, 86, 114, 142};
    for (int j = 0; j < 5; ++j) {
        ASSERT_TRUE(black->up(j));
        // The texture frame is measured in the atlas, so D# starts at 340 + 43 = 383, while the
        // original frame has its origin at zero for each slice.
        EXPECT_EQ(black->up(j)->textureFrame(), CGRectMake(340 + offsets[j], 0, 14, 76)) << j;
        EXPECT_EQ(black->up(j)->originalFrame(), CGRectMake(0, 0, 14, 76)) << j;
    }
    // A second configuration keeps the first templates.
    auto first = white->up(0);
    white->configure(scene.renderer.get());
    // This compares pointers, not contents: a rebuilt template with equal frames would still fail.
    EXPECT_EQ(white->up(0), first);
    // Every shown piano key draws its own pitch class: A3 (57) the A slice of the octave.
    scene.keyboard->updateKeyFrames();
    // 57 % 12 = 9 is A, the sixth white key of the octave, hence slice index 5 and x = 120. The
    // test draws no frame, so updateKeyFrames has to run before the piece is looked up.
    EXPECT_NEAR(scene.keyboard->standardPiece(57, 0)->textureFrame().origin.x, 24 * 5, 1e-9);
}

// The name may be written %@ or %s and the octave %d or %i. Each is filled in once, and the octave
// only after a name, which is why "%d%@" keeps its "%d". The expected octaves follow (note - 36) /
// 12 in integer division, truncating towards zero: 60 gives 2, 24 gives -1, and 35 gives -1 / 12 =
// 0.
TEST(KeyPieces, SpriteNamePatternsTakeOnlyNameAndOctave) {
    struct Case {
        const char* pattern;
        int note;
        const char* want;
    } cases[] = {
        {"lbl_%@%d", 60, "lbl_C2"},
        {"lbl_%s_%i", 61, "lbl_C#_2"},
        {"lbl_%@%d", 36, "lbl_C0"},
        {"lbl_%@%d", 35, "lbl_B0"},
        {"lbl_%@%d", 24, "lbl_C-1"},
        {"glow", 70, "glow"},
        {"100%% %@", 69, "100% A"},
        // Conversions the pattern may not use stay as written: nothing is read that is not there.
        {"%d%@", 60, "%dC"},
        {"%@%@%s%n%x%p", 60, "C%@%s%n%x%p"},
        {"%@%d%d", 62, "D2%d"},
        {"tail %", 60, "tail %"},
        {"%-5@|%02d", 64, "E|2"},  // flags and widths are not applied
    };
    for (const auto& c : cases) EXPECT_EQ(ZVPlexaKeysWidget::formatImageName(c.pattern, c.note), c.want) << c.pattern;
}

TEST(KeyPieces, ScaleKeyBuildersFollowColourAndNames) {
    Scene scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160);
    auto white = std::dynamic_pointer_cast<ZVPlexaWhiteKeysWidget>(scene.keyboard->widgetWithPath("white_keys"));
    ASSERT_TRUE(white);
    // 61 is a C sharp. The white-key widget answers a black note with null, for keys and LED
    // strips alike, so callers have to check the result.
    EXPECT_FALSE(white->keyWithNote(61, true));
    EXPECT_FALSE(white->keyLedStripForNote(61));
    // Collects image names in child order, so the expectations below pin the order of the layers
    // as well as their presence. The cast is not checked, so each child of the key passed in must
    // be an image widget.
    auto names = [](const std::shared_ptr<ZVWidget>& key) {
        std::vector<std::string> out;
        for (auto& c : key->subwidgets()) out.push_back(std::dynamic_pointer_cast<ZVImageWidget>(c)->imageName());
        return out;
    };
    EXPECT_EQ(names(white->keyWithNote(60, true)), (std::vector<std::string>{"px_bg_up", "px_front", "px_light_up", "lbl_C"}));
    // Pressed with a glow: no plain label, and the pressed front named for the pressure.
    auto down = white->keyWithNote(60, false);
    EXPECT_EQ(names(down), (std::vector<std::string>{"px_bg_down", "px_front", "px_front_down", "px_light_down"}));
    EXPECT_TRUE(down->widgetWithPath("front_down", true));
    // One child per glow colour; a colour number is also the child's index, as the pressure test
    // relies on.
    EXPECT_EQ(white->keyLabelGlowForNote(64)->subwidgets().size(), 4u);
    // Label: full key width 38, labelHeight 20, 78 below the key top.
    auto label = white->keyWithNote(62, true)->widgetWithPath("label", true);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame(), CGRectMake(0, 78, 38, 20));
    // With one glow name empty there is no glow and pressed keys keep their labels.
    ZVAttributes a{{"name", "white_keys"}, {"width", "38"}, {"height", "110"}, {"imageNameLabelPattern", "lbl_%@"},
                   {"imageNameLabelGlow1", "g"}, {"imageNameLabelGlow2", "g"}, {"imageNameLabelGlow3", ""}, {"imageNameLabelGlow4", "g"}};
    // The attributes set neither a label ratio nor a label height, so the 1 and 28 expected below
    // are the widget's own defaults.
    auto partial = ZVPlexaWhiteKeysWidget::create(a, nullptr, scene.screen);
    EXPECT_FALSE(partial->hasLabelGlow());
    EXPECT_FALSE(partial->keyLabelGlowForNote(60));
    EXPECT_TRUE(partial->keyWithNote(60, false)->widgetWithPath("label", true));
    EXPECT_EQ(partial->labelRatio(), 1);
    EXPECT_EQ(partial->labelHeight(), 28);
}

// The strip draws its bar as a top and a bottom image that meet in the middle. Pressure sets the
// bar's length as a share of the track height, and the touch index plus first note pick the
// colour. The calls below build on each other: colour and pressure carry over from one step to the
// next until the reset.
TEST(KeyPieces, PressureBarGrowsAndKeepsItsColour) {
    Scene scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160);
    auto white = std::dynamic_pointer_cast<ZVPlexaWhiteKeysWidget>(scene.keyboard->widgetWithPath("white_keys"));
    auto strip = white->keyLedStripForNote(60);
    ASSERT_TRUE(strip);
    strip->configure(scene.renderer.get());
    // The track height scales the bar: 0.25 * 10 = 2.5 rounds to L = 3, of which the top image
    // takes 2 and the bottom image 1, each on top of the fixed m = (40 - 4) / 2 = 18.
    strip->setTrackHeight(10);
    // The LED sprite is 40 high; stripHeight 4 gives m = 18. Colour (5 + 61) mod 4 = 2.
    strip->displayPressure(0.25f, 5, 61);
    EXPECT_EQ(strip->color(), 2);
    // Pieces come in pairs per colour, top then bottom, so colour 2 owns 4 and 5. The
    // full-pressure images follow after the four colours' eight pieces, which puts this colour's
    // top at 4 + 8 = 12.
    auto top = strip->piece(4), bottom = strip->piece(5), fullTop = strip->piece(12);
    // Image names count from 1, colours from 0.
    EXPECT_EQ(top->imageName(), "px_led3");
    EXPECT_FALSE(top->isHidden());
    EXPECT_TRUE(strip->piece(0)->isHidden());
    EXPECT_EQ(top->frame().size.height, 18 + 2);    // L = round(2.5) = 3, half = round(1.5) = 2
    EXPECT_EQ(bottom->frame().size.height, 18 + 1);
    EXPECT_EQ(bottom->frame().origin.y, top->frame().origin.y + 20);
    // The two image sets crossfade: the normal one fades as 1 - pressure, while the full-pressure
    // one rises with the cube root, so it already shows at about 0.63 here.
    EXPECT_FLOAT_EQ(top->alpha(), 0.75f);
    EXPECT_NEAR(fullTop->alpha(), std::cbrt(0.25), 1e-6);
    // The bar's lower edge stays put as it grows: fy + topMargin + track + m.
    const double lower = strip->frame().origin.y + 14 + 10 + 18;
    // The lower edge is 42 below the strip's top. With a bottom image 19 high and a top image 20
    // high, they start at 23 and 3, so growth moves the upper edge.
    EXPECT_DOUBLE_EQ(bottom->frame().origin.y + bottom->frame().size.height, lower);
    // Bottom image shows the sprite's last rows: sprite y 310, 40 high.
    EXPECT_EQ(bottom->textureFrame().origin.y, 310 + 40 - 19);
    // Sliding to another key keeps the colour; a reset frees it.
    strip->displayPressure(1.0f, 0, 61);
    // Touch 0 on note 61 would give (0 + 61) mod 4 = 1, so a 2 here proves that the colour was not
    // worked out again.
    EXPECT_EQ(strip->color(), 2);
    EXPECT_EQ(strip->piece(4)->alpha(), 0);
    // Full pressure gives L = 10, split into 5 and 5.
    EXPECT_EQ(strip->piece(12)->frame().size.height, 18 + 5);
    strip->displayPressure(0.0f, 5, -1);  // no first note: ignored
    EXPECT_EQ(strip->pressure(), 1.0);
    strip->displayPressure(std::nanf(""), 5, 61);
    // NaN counts as zero pressure, unlike the missing note above, which leaves the old pressure in
    // place.
    EXPECT_EQ(strip->pressure(), 0.0);
    strip->resetLedStrip();
    EXPECT_EQ(strip->color(), -1);

    // The label glow uses the same colour rule as the strip but shows one child at a time: colour
    // 2 reveals child 2, whose image is the third glow name with the note's name filled in.
    auto glow = white->keyLabelGlowForNote(60);
    glow->displayPressure(0.5f, 5, 61);
    EXPECT_EQ(glow->color(), 2);
    EXPECT_FALSE(glow->subwidgets()[2]->isHidden());
    EXPECT_TRUE(glow->subwidgets()[0]->isHidden());
    EXPECT_EQ(std::dynamic_pointer_cast<ZVImageWidget>(glow->subwidgets()[2])->imageName(), "glow3_C");
}

// --- scroller --------------------------------------------------------------------------------

namespace {

// Replaces the scroller's two outward hooks with logs and does not call the base versions, so a
// test can count reports and saves.
class RecordingScroller : public ZVKeyboardScrollerWidget {
public:
    using ZVKeyboardScrollerWidget::ZVKeyboardScrollerWidget;
    std::vector<std::pair<int64_t, double>> values;
    int saves = 0;

protected:
    void reportValue(int64_t tag, double value) override { values.emplace_back(tag, value); }
    void savePatch() override { ++saves; }
};

// Builds a scroller ready for gestures. The final refresh lays out the thumb pieces; tests that
// move the thumb and then read piece frames must refresh again first.
std::shared_ptr<RecordingScroller> scrollerFor(Scene& scene, double width = 600) {
    auto s = std::make_shared<RecordingScroller>(scene.screen);
    s->initWithXMLAttributes({{"name", "scroller"}, {"x", "0"}, {"y", "0"}, {"width", std::to_string(width)}, {"height", "30"},
                              {"designedHeight", "24"}, {"thumbImage", "scr_thumb"}, {"middleLeftImage", "scr_mid_l"},
                              {"middleImage", "scr_mid"}, {"middleRightImage", "scr_mid_r"}, {"thumbTouchOutsetInside", "6"},
                              {"thumbTouchOutsetOutside", "10"}},
                             nullptr);
    // The tag comes back as the first half of each reported pair.
    s->setTag(7);
    s->configure(scene.renderer.get());
    s->setLinkedKeyboard(scene.keyboard);
    s->refreshBeforeRender(0);
    return s;
}

}  // namespace

TEST(KeyboardScroller, ThumbMapsOntoOffsetAndKeyWidth) {
    Scene scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160);
    auto& kb = *scene.keyboard;
    auto s = scrollerFor(scene);
    // Linking works both ways: the keyboard also learns its scroller, which lets its own width
    // value pass through the thumb further down.
    EXPECT_EQ(kb.linkedScroller(), s);
    const double lo = kb.minimumKeyboardOffset(), hi = kb.maximumKeyboardOffset();
    s->setThumbPosition(0.25);
    EXPECT_DOUBLE_EQ(s->value(), lo + 0.25 * (hi - lo));
    EXPECT_DOUBLE_EQ(kb.keyboardOffset(), s->value());
    // Values beyond the range are clamped to its end, not rejected.
    s->setValue(hi + 100);
    EXPECT_EQ(s->thumbPosition(), 1);
    // Thumb 180: widest keys (60), 300: narrowest (40).
    s->setThumbWidth(180);
    EXPECT_DOUBLE_EQ(s->keyWidth(), 60);
    s->setThumbWidth(300);
    EXPECT_DOUBLE_EQ(s->keyWidth(), 40);
    EXPECT_EQ(kb.whiteKeyWidth(), 40);
    s->setKeyWidth(50);
    // The mapping runs backwards, wider keys meaning a narrower thumb: 50 is halfway between 40
    // and 60, so the thumb is halfway between 300 and 180.
    EXPECT_DOUBLE_EQ(s->thumbWidth(), 240);
    EXPECT_EQ(kb.whiteKeyWidth(), 50);
    // The keyboard's own width value goes through the scroller.
    kb.setValue(60);
    EXPECT_DOUBLE_EQ(s->thumbWidth(), 180);
    EXPECT_EQ(kb.whiteKeyWidth(), 60);
}

TEST(KeyboardScroller, EmptyRangesPinTheThumbInsteadOfNaN) {
    // 900 wide shows more than the 37 notes, and no "maximumWhiteKeyWidth": both ranges empty.
    std::string layout = withWidth(keyboard_scene::kStandardLayout, 900);
    // 26 is the length of the searched text with its leading space. If the layout's attribute
    // changes, find returns npos and replace throws, so the two must be edited together.
    layout.replace(layout.find(R"( maximumWhiteKeyWidth="48")"), 26, "");
    Scene scene(layout, 900, 140);
    // Checks the premise: with equal ends, mapping a value to a position would divide by max - min
    // = 0.
    ASSERT_EQ(scene.keyboard->minimumWhiteKeyWidth(), scene.keyboard->maximumWhiteKeyWidth());
    auto s = scrollerFor(scene, 900);
    s->setValue(35);
    s->setKeyWidth(30);
    s->panGesture(platform::ui::GestureState::began, 100);
    s->panGesture(platform::ui::GestureState::changed, 300);
    s->panGesture(platform::ui::GestureState::ended, 300);
    s->tapGesture(890);
    s->updatePositions();
    EXPECT_TRUE(std::isfinite(s->thumbPosition()));
    EXPECT_TRUE(std::isfinite(s->thumbWidth()));
    EXPECT_TRUE(std::isfinite(s->value()));
    EXPECT_TRUE(std::isfinite(s->keyWidth()));
    EXPECT_TRUE(std::isfinite(s->leftThumb()->frame().origin.x));
    EXPECT_TRUE(std::isfinite(s->middleThumb()->frame().size.width));
    // Offsets count white keys from note 0, so the lowest key, note 48, is 4 * 7 = 28. Neither the
    // value 35 nor the drag and tap could move it, and the width stays 24 despite the request for
    // 30.
    EXPECT_EQ(scene.keyboard->keyboardOffset(), 28);
    EXPECT_EQ(scene.keyboard->whiteKeyWidth(), 24);
    for (auto& [tag, v] : s->values) EXPECT_TRUE(std::isfinite(v)) << tag;
}

TEST(KeyboardScroller, OctaveTapsAndOneSavePerDrag) {
    Scene scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160);
    auto& kb = *scene.keyboard;
    // 0xab5 sets bits 0, 2, 4, 5, 7, 9 and 11, the C major scale. An octave is then seven keys, so
    // the taps below move the offset by 7.
    kb.setScaleMask(0xab5);
    auto s = scrollerFor(scene);
    s->setValue(30);
    s->refreshBeforeRender(0);
    const CGRect m = s->middleThumb()->frame();
    // One point past the middle piece's centre is enough to count as right.
    s->tapGesture(m.origin.x + m.size.width * 0.5 + 1);  // right of the thumb: an octave up
    EXPECT_DOUBLE_EQ(kb.keyboardOffset(), 37 > kb.maximumKeyboardOffset() ? kb.maximumKeyboardOffset() : 37);
    EXPECT_EQ(s->saves, 1);
    s->setValue(30);
    s->refreshBeforeRender(0);
    s->tapGesture(0);  // left: an octave down
    EXPECT_DOUBLE_EQ(kb.keyboardOffset(), 28 - 5 < kb.minimumKeyboardOffset() ? kb.minimumKeyboardOffset() : 23);
    s->tapGesture(0);  // at the end: stays clamped
    EXPECT_DOUBLE_EQ(kb.keyboardOffset(), kb.minimumKeyboardOffset());
    // Each tap saves, including the last one, which was clamped at the end.
    EXPECT_EQ(s->saves, 3);

    // A drag reports every step and saves once, at the end.
    s->saves = 0;
    s->values.clear();
    s->refreshBeforeRender(0);
    const CGRect body = s->middleThumb()->frame();
    // The initial touch has to be set before the began call, because it decides which part of the
    // thumb is being dragged.
    s->setPanInitialTouch(CGPoint{body.origin.x + body.size.width / 2, 15});
    s->panGesture(platform::ui::GestureState::began, body.origin.x + body.size.width / 2);
    EXPECT_EQ(s->dragMode(), ZVKeyboardScrollerWidget::DragMode::move);
    // Each dx is a distance from the start of the drag, not from the previous step.
    for (int dx : {10, 20, 40}) s->panGesture(platform::ui::GestureState::changed, body.origin.x + body.size.width / 2 + dx);
    EXPECT_EQ(s->saves, 0);
    // The end position is not applied: x = 0 adds no fourth report and leaves the value at the
    // last step's.
    s->panGesture(platform::ui::GestureState::ended, 0);
    EXPECT_EQ(s->saves, 1);
    ASSERT_EQ(s->values.size(), 3u);
    EXPECT_EQ(s->values.back(), (std::pair<int64_t, double>{7, s->value()}));
    EXPECT_EQ(s->dragMode(), ZVKeyboardScrollerWidget::DragMode::none);
}

TEST(KeyboardScroller, EndZonesZoomScaleKeysAndDragModesArePerScroller) {
    Scene scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160);
    auto a = scrollerFor(scene);
    a->refreshBeforeRender(0);
    const CGRect right = a->rightThumb()->frame();
    a->setPanInitialTouch(CGPoint{right.origin.x + right.size.width / 2, 15});
    a->panGesture(platform::ui::GestureState::began, right.origin.x);
    EXPECT_EQ(a->dragMode(), ZVKeyboardScrollerWidget::DragMode::rightEnd);
    // A second scroller starts its own drag meanwhile; the first keeps zooming.
    Scene other(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160);
    auto b = scrollerFor(other);
    b->refreshBeforeRender(0);
    const CGRect body = b->middleThumb()->frame();
    b->setPanInitialTouch(CGPoint{body.origin.x + body.size.width / 2, 15});
    b->panGesture(platform::ui::GestureState::began, body.origin.x);
    EXPECT_EQ(b->dragMode(), ZVKeyboardScrollerWidget::DragMode::move);
    EXPECT_EQ(a->dragMode(), ZVKeyboardScrollerWidget::DragMode::rightEnd);
    a->panGesture(platform::ui::GestureState::changed, right.origin.x + 60);
    // 60 points of drag bring the thumb to 240, the middle of its 180 to 300 range, and so the
    // keys to 50, the middle of 40 to 60.
    EXPECT_DOUBLE_EQ(a->thumbWidth(), 240);
    EXPECT_DOUBLE_EQ(scene.keyboard->whiteKeyWidth(), 50);
    a->panGesture(platform::ui::GestureState::changed, right.origin.x + 500);
    EXPECT_DOUBLE_EQ(a->thumbWidth(), 300);  // clamped
    // The standard style never zooms.
    Scene piano(withWidth(keyboard_scene::kStandardLayout, 300), 300, 140);
    auto p = scrollerFor(piano, 300);
    p->refreshBeforeRender(0);
    const CGRect pr = p->rightThumb()->frame();
    // Two points inside the right end piece, the zone that starts a zoom on the scale keyboard,
    // yet here the drag moves the thumb.
    p->setPanInitialTouch(CGPoint{pr.origin.x + 2, 15});
    p->panGesture(platform::ui::GestureState::began, pr.origin.x);
    EXPECT_EQ(p->dragMode(), ZVKeyboardScrollerWidget::DragMode::move);
}

// Going from all twelve notes to seven per octave changes the offset range under the thumb. The
// thumb position is what survives, and the offset is worked out again from the new range; keeping
// the offset instead would make the thumb jump.
TEST(KeyboardScroller, ScaleChangeKeepsTheThumb) {
    Scene scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160);
    auto& kb = *scene.keyboard;
    auto s = scrollerFor(scene);
    kb.setScaleMask(0xfff);
    s->setThumbPosition(0.4);
    kb.setScaleMask(0xab5);
    EXPECT_DOUBLE_EQ(s->thumbPosition(), 0.4);
    EXPECT_DOUBLE_EQ(kb.keyboardOffset(), kb.minimumKeyboardOffset() + 0.4 * (kb.maximumKeyboardOffset() - kb.minimumKeyboardOffset()));
}
