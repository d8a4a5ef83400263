// SPDX-License-Identifier: GPL-3.0-or-later
// The words printed on the panel's faceplates, as the artwork generator lays them out and draws
// them: every label and switch legend stands whole inside its module, apart from its neighbours,
// the screws and the controls' widgets, at a readable size.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "PanelTable.h"
#include "PanelText.h"
#include "ZVPanelFit.h"

// Fontconfig keeps its caches for the life of the process; in a sanitizer build they are not
// this test's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using art::Rect;

// Clear space between two words of different labels: wider than a word space in a label, so two
// labels never read as one.
constexpr double kMinGap = 16;
// Clear space between a word and the faceplate's rim (the faceplate is inset 4 points in its
// frame and its bevel takes 2 more).
constexpr double kRimRoom = 12;

bool overlaps(const Rect& a, const Rect& b, double gap) {
    return a.x < b.x + b.w + gap && b.x < a.x + a.w + gap && a.y < b.y + b.h + gap && b.y < a.y + a.h + gap;
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;
}

std::string show(const Rect& r) {
    std::ostringstream s;
    s << "[" << r.x << ", " << r.y << " " << r.w << " x " << r.h << "]";
    return s.str();
}

}  // namespace

TEST(PanelTextTest, EveryLabelAndLegendStandsWholeAndApart) {
    std::vector<std::string> problems;
    const art::Panel panel = art::buildPanel(problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_FALSE(panel.modules.empty());

    for (const art::Module& m : panel.modules) {
        SCOPED_TRACE(m.name);
        const std::vector<art::PanelText> texts = art::moduleTexts(m);
        const Rect face{m.frame.x + 6 + kRimRoom, m.frame.y + kRimRoom, m.frame.w - 2 * (6 + kRimRoom), m.frame.h - 2 * kRimRoom};

        // Every control's label is printed, at a size that reads.
        for (const art::Control& c : m.controls) {
            int printed = 0;
            for (const art::PanelText& t : texts)
                if (t.text == c.label && t.size >= art::kMinLabelSize && t.ink.y > c.cell.y && t.ink.y + t.ink.h < c.cell.y + c.cell.h) ++printed;
            EXPECT_GE(printed, 1) << c.name << " has no readable label \"" << c.label << "\" in its cell";
        }

        for (size_t i = 0; i < texts.size(); ++i) {
            const art::PanelText& t = texts[i];
            EXPECT_GT(t.ink.w, 0) << t.text;
            EXPECT_TRUE(inside(t.ink, face)) << "\"" << t.text << "\" " << show(t.ink) << " crosses the edge of " << show(face);
            for (const Rect& screw : art::screwBoxes(m))
                EXPECT_FALSE(overlaps(t.ink, screw, 4)) << "\"" << t.text << "\" " << show(t.ink) << " touches a screw at " << show(screw);
            // No control's widget (a knob, a lever, a plug) covers a word.
            for (const art::Control& c : m.controls)
                EXPECT_FALSE(overlaps(t.ink, c.widget, 0)) << "\"" << t.text << "\" " << show(t.ink) << " lies under " << c.name << " " << show(c.widget);
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE(overlaps(t.ink, texts[j].ink, kMinGap))
                    << "\"" << t.text << "\" " << show(t.ink) << " runs into \"" << texts[j].text << "\" " << show(texts[j].ink);
        }
    }
}

// The main screen picks its starting zoom so that a label's capitals stand ZVPanelFit::kLabelHeight
// panel units high: a label drawn smaller than that would read smaller than the screen promises.
TEST(PanelTextTest, FullSizeLabelsAreAsTallAsTheScreenReckons) {
    std::vector<std::string> problems;
    const art::Panel panel = art::buildPanel(problems);
    ASSERT_FALSE(panel.modules.empty());
    size_t fullSize = 0, shrunk = 0;
    double least = 1e9;
    for (const art::Module& m : panel.modules) {
        const std::vector<art::PanelText> texts = art::moduleTexts(m);
        for (const art::Control& c : m.controls)
            for (const art::PanelText& t : texts) {
                if (t.text != c.label || t.size < art::kMinLabelSize || t.size > art::kLabelSize) continue;
                if (t.size < art::kLabelSize) {
                    ++shrunk;
                    continue;
                }
                ++fullSize;
                least = std::min(least, t.ink.h);
                EXPECT_GE(t.ink.h, ZVPanelFit::kLabelHeight) << "\"" << t.text << "\" in " << m.name << " " << show(t.ink);
            }
    }
    // The full size is the panel's common one: the zoom is reckoned for most labels.
    EXPECT_GT(fullSize, 4 * shrunk) << fullSize << " labels at full size, " << shrunk << " shrunk";
    EXPECT_LT(least, ZVPanelFit::kLabelHeight + 1) << "the screen reckons labels smaller than they are drawn";
}
