// SPDX-License-Identifier: GPL-3.0-or-later
// The tutorial's area keys on the product's generated panel: every key of the two tables finds
// its widget, the look-ups' fallbacks and misses, and every step of the factory tutorials names
// places that exist.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "ZVCorvanViewController.h"
#include "ZVFixedColorWidget.h"
#include "ZVMetalView.h"
#include "ZVTutorialAreaTables.h"
#include "foundation/FileUrl.h"
#include "gpu/Gpu.h"
#include "gpu/Image.h"

// Looks tutorial keys up through the view controller and compares the rectangles it returns with
// those of widgets fetched directly by path from the same panel. The fixture's one rig carries the
// screen from test to test, and the arrow test leaves the highlight widget cleared and hidden. Two
// tests walk the whole tables, two more pin chosen rows and misses, one renders arrows and reads
// the pixels back, and the last splits preset descriptions into steps and tries their keys in both
// look-ups.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints a frame as
// {10, 20, 30 x 40}. Moved into the unnamed namespace below, it would be hidden from that lookup.
void PrintTo(const CGRect& r, std::ostream* os) {
    *os << "{" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << " x " << r.size.height << "}";
}

namespace {

// Shared edges count as inside and there is no tolerance: a control from x 10 with width 20 fits a
// section ending at 30, but not one ending at 29.9.
bool inside(const CGRect& inner, const CGRect& outer) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

std::string lowered(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// One screen for the whole suite: setting up the product's panel is the slow part.
class TutorialAreas : public testing::Test {
protected:
    static void SetUpTestSuite() {
        rig_ = new MainScreenRig(CORVAN_BUILD_RESOURCES);
        ASSERT_TRUE(rig_->setUp());
        // The fixture's widget() dereferences modularWidget() without a check, so its presence is
        // asserted here, after setUp().
        ASSERT_TRUE(rig_->screen->modularWidget());
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }

    ZVCorvanViewController& screen() { return *rig_->screen; }
    // Bypasses the key tables, which makes it the source of the expected values. Callers assert
    // the result before using it, as a wrong path gives an empty pointer.
    std::shared_ptr<ZVWidget> widget(const std::string& path) { return screen().modularWidget()->widgetWithPath(path, true); }

    // Static because GoogleTest creates a new fixture object for each test, while the suite's
    // set-up and tear-down are static functions.
    static MainScreenRig* rig_;
};

MainScreenRig* TutorialAreas::rig_ = nullptr;

}  // namespace

TEST_F(TutorialAreas, EverySectionKeyGivesItsModulesFrameInAnyCase) {
    const auto& sections = ZVTutorialSectionAreas();
    // The count is pinned so that a row added or lost by accident fails here; a deliberate change
    // to the table has to change the number too.
    EXPECT_EQ(sections.size(), 22u);
    std::set<std::string> paths;
    for (const auto& [key, path] : sections) {
        SCOPED_TRACE(key);
        paths.insert(path);
        auto section = widget(path);
        ASSERT_TRUE(section) << path;
        const CGRect frame = screen().findFocusArea(key);
        // Checked before the comparison below, since two empty frames could compare equal and hide
        // a failed look-up.
        EXPECT_FALSE(CGRectIsEmpty(frame));
        EXPECT_EQ(frame, section->frame());
        EXPECT_EQ(screen().findFocusArea(lowered(key)), frame);
        // A section key is no control: the highlight look-up finds nothing for it.
        EXPECT_TRUE(CGRectIsNull(screen().findHighlightArea(key).frame()));
    }
    // The set drops duplicate paths, so it is smaller than the table as soon as two keys name the
    // same module.
    EXPECT_EQ(paths.size(), sections.size()) << "two sections share a module";
}

TEST_F(TutorialAreas, EveryControlKeyGivesADistinctControlInsideItsSection) {
    const auto& controls = ZVTutorialControlAreas();
    EXPECT_EQ(controls.size(), 223u);
    // The controls the panel places outside the module of their section.
    auto leavesSection = [](const std::string& key) {
        // rfind with position 0 tests for a prefix, so "MIXER:MULT" covers MIXER:MULT4 as well.
        return key.rfind("K63:NOISE:", 0) == 0 || key.rfind("MIXER:MULT", 0) == 0 || key.rfind("REVATT:MULT", 0) == 0 ||
               key == "CTRL_TO:POWER";
    };
    std::map<std::string, std::string> framesSeen;
    for (const auto& [key, path] : controls) {
        SCOPED_TRACE(key);
        // The section is what precedes the first colon: "K61:CLAMP:TRIG_V" belongs to "K61", not
        // to "K61:CLAMP".
        const std::string section = key.substr(0, key.find(':'));
        ASSERT_TRUE(ZVTutorialSectionAreas().count(section)) << "no section " << section;
        auto control = widget(path);
        ASSERT_TRUE(control) << path;
        const ZVHighlightArea area = screen().findHighlightArea(key);
        EXPECT_FALSE(CGRectIsEmpty(area.frame()));
        // Controls are compared by their focus frame and sections by their plain frame; the two
        // look-ups answer with different rectangles.
        EXPECT_EQ(area.frame(), control->focusFrame());
        EXPECT_EQ(area.rotated(), control->focusRotated());
        EXPECT_EQ(screen().findHighlightArea(lowered(key)).frame(), area.frame());
        // Control keys hold a ":", which no widget name has: the section look-up never takes them.
        EXPECT_TRUE(CGRectIsNull(screen().findFocusArea(key)));
        const CGRect sectionFrame = screen().findFocusArea(section);
        // The equality works both ways: an unlisted control must lie within its section, and a
        // listed one must stick out, so an exception that no longer applies fails too.
        EXPECT_EQ(inside(area.frame(), sectionFrame), !leavesSection(key));
        const CGRect f = area.frame();
        const std::string where = std::to_string(f.origin.x) + "," + std::to_string(f.origin.y);
        // emplace keeps the first entry for a place, so on a clash `seen` still holds the earlier
        // key for the message. Only the origin is compared, not the size.
        auto [seen, fresh] = framesSeen.emplace(where, key);
        EXPECT_TRUE(fresh) << "same place as " << seen->second;
    }
}

// Rows where a slip would swap two neighbours or pick a similar name.
TEST_F(TutorialAreas, ControlKeysNameTheIntendedWidget) {
    // The numbering differs between keys and widgets, and not by one fixed step: LEVEL1 is level0,
    // ATT1 of VC_REVATT is attenuator2, and CC21 is port5 because the ports start at CC16. The
    // paths are written out here so that they don't depend on the table under test.
    const std::pair<const char*, const char*> rows[] = {
        {"K85:LEVEL1", "attenuator.attenuator_level0_k"},
        {"K85:OUT3", "attenuator.attenuator_out2"},
        {"K42_1:OUT1", "vca0.vca0_out_neg"},
        {"K42_1:OUT2", "vca0.vca0_out_pos"},
        {"K42_2:CONTROL3", "vca1.vca1_gain2"},
        {"K61A:FREQ", "driver0.driver0_semi_k"},
        {"K61B_1:FREQ", "vco0.vco0_semi_k"},
        {"K61B_2:RECT", "vco1.vco1_sqr"},
        {"K61B_1:SYNCH", "vco0.vco0_sync_t"},
        {"K61B_1:SYNCH_IN", "vco0.vco0_sync"},
        {"K61:CLAMP:TRIG_V", "vco2.vco2_sync"},
        {"K61:CLAMP:TRIG_S", "vco2.vco2_clamp_trig"},
        {"K63:LP:FREQ", "vantor63.lp0_freq_k"},
        {"K63:NOISE:PINK2", "noise0.noise0_pink1"},
        {"K47A:250", "bank0.bank0_bp0_k"},
        {"K47A:LOW", "bank0.bank0_lp_k"},
        {"MIXER:MASTER", "mixer0.mixer0_gain_k"},
        {"MIXER:OUT_NEG2", "mixer0.mixer0_out1_neg"},
        {"MIXER:MULT4", "multiple.multiple0_port3"},
        {"REVATT:MULT1", "multiple.multiple1_port0"},
        {"VC_REVATT:ATT1:LEVEL", "reversible_attenuators.reversible_attenuator2_level_k"},
        {"VC_REVATT:ATT2:CONTROL", "reversible_attenuators.reversible_attenuator3_control"},
        {"REVATT:LEVEL", "reversible_attenuator.reversible_attenuator_level_k"},
        {"AMPS:AMP1:IN2", "amplifier.amplifier_in0b"},
        {"AMPS:AMP2:OUT1", "amplifier.amplifier_out1"},
        {"CTRL_TO:TRUNK2", "controls_to.trunk_right"},
        {"CTRL_TO:POWER", "amplifier.power_switch"},
        {"MIDIBRIDGE:TO:CC16", "midibridge.midibridge_to_port0"},
        {"MIDIBRIDGE:FROM:CC21", "midibridge.midibridge_from_port5"},
        {"DEVUDARUVID:FROM3", "audiobridge.audiobridge_from_port2"},
        {"CTRL_OUTPUTS:RIBBON_AUX:TRIG", "controller_outputs.ctrlout_ribbon2_gate_trig0"},
        {"DELAY:CONTROL_FEEDBACK", "delay0.delay0_fed"},
        {"K51_2:ESUS", "adsr1.adsr1_sus_k"},
        {"RECORDER:SHARE", "recorder.recorder_share_t"},
    };
    for (const auto& [key, path] : rows) {
        SCOPED_TRACE(key);
        auto control = widget(path);
        ASSERT_TRUE(control) << path;
        // Comparing frames is enough to tell widgets apart because the previous test requires each
        // control key to have its own origin.
        EXPECT_EQ(screen().findHighlightArea(key).frame(), control->focusFrame());
    }
}

TEST_F(TutorialAreas, WidgetPathsServeAsKeysAndMissesGiveTheNullRectangle) {
    auto attenuator = widget("attenuator");
    auto knob = widget("bank0.bank0_lp_k");
    ASSERT_TRUE(attenuator && knob);
    // A widget path is a key as typed, and it is always a section: its plain frame.
    EXPECT_EQ(screen().findFocusArea("k85"), attenuator->frame());
    EXPECT_EQ(screen().findFocusArea("attenuator"), attenuator->frame());
    // Table keys match in any case, widget paths only as typed.
    EXPECT_TRUE(CGRectIsNull(screen().findFocusArea("ATTENUATOR")));
    EXPECT_EQ(screen().findFocusArea("bank0.bank0_lp_k"), knob->frame());
    EXPECT_TRUE(CGRectIsNull(screen().findFocusArea("K85:LEVEL1")));
    EXPECT_EQ(screen().findHighlightArea("k85:level1").frame(), widget("attenuator.attenuator_level0_k")->focusFrame());
    // The misses cover an empty key, a known section with an unknown control, an unknown name,
    // paths with an empty part on either side of the dot, and a section key used as the first part
    // of a path.
    for (const char* miss : {"", "K85:LEVEL4", "NO_SUCH_KEY", "bank0.", ".bank0", "K47A.bank0_lp_k"}) {
        SCOPED_TRACE(miss);
        EXPECT_TRUE(CGRectIsNull(screen().findFocusArea(miss)));
        const ZVHighlightArea area = screen().findHighlightArea(miss);
        EXPECT_TRUE(CGRectIsNull(area.frame()));
        EXPECT_FALSE(area.rotated());
    }
}

// A named control is marked by four arrows pointing at it from just outside its focus frame:
// at the sides for an upright control, at the corners for a rotated one.
TEST_F(TutorialAreas, ArrowsAroundANamedControlAreDrawn) {
    ZVCorvanViewController& s = screen();
    auto arrows = s.tutorialHighlightWidget();
    ASSERT_TRUE(arrows);
    const ZVHighlightArea knob = s.findHighlightArea("K44A:FREQ");
    const CGRect f = knob.frame();
    ASSERT_FALSE(CGRectIsEmpty(f));
    ZVMetalView& metal = *s.metalView();
    metal.setZoomScale(1.0);
    // Puts the control's top left corner 300 points in from the view's corner, leaving room for
    // the arrows on every side. An origin of (1000, 500) gives an offset of (700, 200).
    metal.setContentOffset(CGPoint{f.origin.x - 300, f.origin.y - 300});
    // The arrows' amber, at a panel point, in the drawn frame.
    auto amberAt = [&](const platform::gpu::ImageRGBA& image, double x, double y) {
        // Offset and zoom are read back from the view rather than assumed, so the mapping follows
        // what the view really uses.
        const CGPoint offset = metal.contentOffset();
        const double zoom = metal.zoomScale();
        const double px = (x - offset.x) * zoom, py = (y - offset.y) * zoom;
        // A point outside the image counts as not amber, which also keeps the index below within
        // the pixel buffer.
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) return false;
        const uint8_t* q = &image.pixels[(size_t(py) * image.width + size_t(px)) * 4];
        // Ranges rather than one exact colour leave room for blending; white fails on its blue and
        // pure red on its green.
        return q[0] > 180 && q[1] > 90 && q[1] < 210 && q[2] < 110;
    };
    // c is the share on each axis of 13 points along a diagonal, about 9.19. The rotated points
    // thus lie about 13.19 points out from each corner, both across and down.
    const double x = f.origin.x, y = f.origin.y, w = f.size.width, h = f.size.height, c = 13 * std::sqrt(0.5);
    struct Case {
        const char* name;
        bool rotated;
        std::vector<CGPoint> arrowPoints;  // inside each arrow's head, a little back from its tip
    } cases[] = {
        {"upright", false, {{x - 19, y + h / 2}, {x + w + 19, y + h / 2}, {x + w / 2, y - 19}, {x + w / 2, y + h + 19}}},
        {"rotated", true, {{x - 4 - c, y - 4 - c}, {x + w + 4 + c, y - 4 - c}, {x - 4 - c, y + h + 4 + c}, {x + w + 4 + c, y + h + 4 + c}}},
    };
    arrows->setHidden(false);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Without this the arrows of the upright case would still be drawn in the rotated one.
        arrows->clearAreas();
        // The area is built by hand from the same frame, so both arrow layouts are tried on one
        // control whatever its own rotation.
        arrows->addHighlightArea(std::make_shared<ZVHighlightArea>(f, test.rotated));
        // Draws the frame that presentedTexture() hands out next; the area must be set before it.
        metal.display();
        auto texture = metal.metalLayer()->presentedTexture();
        ASSERT_TRUE(texture);
        auto image = platform::gpu::textureImage(*texture);
        ASSERT_TRUE(image);
        for (const CGPoint& p : test.arrowPoints) EXPECT_TRUE(amberAt(*image, p.x, p.y)) << p.x << ", " << p.y;
        EXPECT_FALSE(amberAt(*image, x + w / 2, y + h / 2)) << "an arrow covers the control";
    }
    arrows->clearAreas();
    arrows->setHidden(true);
}

namespace {

// A step line as the steps panel reads it: the keys before the first "::" (split at commas,
// blanks and tabs), the text after it; a line without "::" has text only.
struct TutorialStep {
    std::vector<std::string> keys;
    std::string text;
};

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    // A blank string has to return here, as substr with npos as its start would throw.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// "K85, K47A:LOW :: Turn it." gives the keys K85 and K47A:LOW and the text "Turn it."; the single
// colon inside a key doesn't separate.
TutorialStep parseStep(const std::string& line) {
    TutorialStep step;
    const auto separator = line.find("::");
    if (separator == std::string::npos) {
        step.text = trimmed(line);
        return step;
    }
    const std::string keys = line.substr(0, separator);
    for (size_t at = 0; at <= keys.size();) {
        // The min turns "no separator left" into the end of the string. For "K85, K47A" the ends
        // are 3, 4 and 9: the empty piece between comma and blank is skipped, and the next start,
        // 10, ends the loop.
        const size_t end = std::min(keys.find_first_of(", \t", at), keys.size());
        if (end > at) step.keys.push_back(keys.substr(at, end - at));
        at = end + 1;
    }
    std::string rest = line.substr(separator + 2);
    // A second "::" ends the text, and what follows it is dropped.
    step.text = trimmed(rest.substr(0, rest.find("::")));
    return step;
}

}  // namespace

// Every factory tutorial is read as one, and every key of every step shows the user a place.
TEST_F(TutorialAreas, EveryStepOfTheFactoryTutorialsFindsItsPlaces) {
    const char* const tutorials[] = {
        "SIGNAL FLOW PART 1", "SIGNAL FLOW PART 2", "UTILITIES PART 1 - K85 ATTENUATORS",
        "UTILITIES PART 2 - MULTIPLES", "UTILITIES PART 3 - REVERSIBLE ATTENUATORS",
        "UTILITIES PART 4 - AMPLIFIERS", "K47A FIXED FILTER BANK", "DELAY EFFECT", "VELOCITY SENSITIVE ENVELOPES"};
    Vizer& engine = *screen().engine();
    for (const char* name : tutorials) {
        SCOPED_TRACE(name);
        const std::string path = std::string(CORVAN_BUILD_RESOURCES) + "/presets/TUTORIAL/" + name + ".crvp";
        // Decoded before the split, so that encoded line breaks and colons count as well.
        const std::string text = platform::percentDecoded(engine.readDescription(path));
        ASSERT_EQ(text.rfind("TUTORIAL PRESET:", 0), 0u) << text.substr(0, 40);
        std::vector<std::string> lines;
        // Keeps empty lines, including the one after a trailing line break. Such a line becomes a
        // step without text and fails below.
        for (size_t at = 0;;) {
            const size_t nl = text.find('\n', at);
            lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        EXPECT_FALSE(trimmed(lines[0].substr(lines[0].find(':') + 1)).empty()) << "no introduction";
        // The introduction and at least three steps.
        ASSERT_GE(lines.size(), 4u);
        size_t placed = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const TutorialStep step = parseStep(lines[i]);
            EXPECT_FALSE(step.text.empty());
            for (const std::string& key : step.keys) {
                const bool section = !CGRectIsEmpty(screen().findFocusArea(key));
                const bool control = !CGRectIsEmpty(screen().findHighlightArea(key).frame());
                EXPECT_TRUE(section || control) << key << " finds nothing";
                // Needed besides the look-ups because a plain widget path also finds a section
                // frame, yet is no key of the tables.
                EXPECT_TRUE(ZVTutorialSectionAreas().count(key) || ZVTutorialControlAreas().count(key))
                    << key << " is no key of the tables";
            }
            if (!step.keys.empty()) ++placed;
        }
        // The introduction counts in lines.size() and the division rounds down: with 4 lines, 2 of
        // the 3 steps need a key.
        EXPECT_GE(placed, lines.size() / 2) << "most steps show a place";
    }
}
