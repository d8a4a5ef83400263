// SPDX-License-Identifier: GPL-3.0-or-later
// The scales panel's layout: the constants by device type, orientation and plug-in operation,
// and the views placed from them.

#include <algorithm>

#include "ZVScalesViewController.h"
#include "ZVSettingsControls.h"

using platform::ui::LayoutConstraint;
using platform::ui::Rect;

namespace {

// Lays out the scales panel in two stages that share one set of constraint constants.
// updateConstraintConstants picks a routine by device type and rewrites the constants from the
// context's size, orientation and plug-in flag; layoutSubviews then reads them back and sets the
// frames from left to right. Inside the routines the order counts: note widths come before the
// centred row leading, and the label's top and height before the phone table heights, because the
// later values are computed from the earlier ones.
constexpr double kScalesLabelGap = 6;
constexpr double kScalesSmallestLabelFont = 9;

std::shared_ptr<LayoutConstraint> scalesConstant(double value) { return std::make_shared<LayoutConstraint>(value); }

// The upper bound is applied last, and a negative x, as from a very low view, ends at lo.
double scalesClamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// The seven widths tablets and the desktop set together.
struct ScalesWidths {
    // The brace lists in scaled and in scalesUpdateLarge fill these fields by position, so a
    // change of order here must be made there too.
    double noteC, scaleLabel, scaleButton, rootNoteLabel, rootNoteButton, lockLabel, lockButton;
    ScalesWidths scaled(double k) const {
        return {noteC * k, scaleLabel * k, scaleButton * k, rootNoteLabel * k, rootNoteButton * k, lockLabel * k,
                lockButton * k};
    }
};

void scalesApplyWidths(ZVScalesPanel::Constraints& c, const ScalesWidths& w) {
    c.noteCWidth->setConstant(w.noteC);
    c.scaleLabelWidth->setConstant(w.scaleLabel);
    c.scaleButtonWidth->setConstant(w.scaleButton);
    c.rootNoteLabelWidth->setConstant(w.rootNoteLabel);
    c.rootNoteButtonWidth->setConstant(w.rootNoteButton);
    c.lockLabelWidth->setConstant(w.lockLabel);
    c.lockButtonWidth->setConstant(w.lockButton);
}

// One row of twelve buttons and eleven 7-point gaps, centred; the scale label just left of it.
void scalesOneRowLeading(ZVScalesPanel::Constraints& c, double width) {
    // Reads the note width back, so that must be final first. A width of 1024 with 50-point notes
    // gives (1024 - 77 - 600) / 2 = 173.5, and the label starts at 171. The 77 has to agree with
    // the kNoteGap spacing used when the notes are placed.
    c.noteCLeading->setConstant((width - 77 - 12 * c.noteCWidth->constant()) / 2);
    c.scaleLabelLeading->setConstant(c.noteCLeading->constant() - 2.5);
}

// Phones of types 4 to 11: the drop-down tables fill the height under the labels, up to a cap.
void scalesPhoneTableHeights(ZVScalesPanel::Constraints& c, double height, double scalesCap, double rootsCap) {
    // Needs the label's top and height set beforehand. On type 4 in landscape with height 320,
    // room is 320 - (11 + 38) = 271, so the cap of 245 wins. In a very low view room goes
    // negative, and layoutSubviews turns that into a height of 0.
    const double room = height - (c.scaleLabelTop->constant() + c.scaleLabelHeight->constant());
    c.scalesTableHeight->setConstant(std::min(scalesCap, room));
    c.rootNotesTableHeight->setConstant(std::min(rootsCap, room));
}

// Type 3 gets fixed numbers for each orientation and ignores the view's size. The gaps before the
// root and lock labels and the scale label's leading are not written here, so they keep what
// makeDefault gave them.
void scalesUpdateSmallPhone(ZVScalesPanel::Constraints& c, bool portrait) {
    c.noteCTop->setConstant(108);
    c.scaleLabelTop->setConstant(10);
    c.scaleLabelWidth->setConstant(44);
    c.scaleLabelHeight->setConstant(36);
    c.rootNoteLabelWidth->setConstant(76);
    c.lockButtonWidth->setConstant(36);
    c.noteCWidth->setConstant(36);
    if (portrait) {
        c.noteCHeight->setConstant(150.75);
        c.noteCLeading->setConstant(34.5);
        c.scalesTableHeight->setConstant(440);
        c.rootNotesTableHeight->setConstant(434);
        c.scaleButtonWidth->setConstant(60);
        c.rootNoteButtonWidth->setConstant(36);
        // Width 0 makes layoutSubviews hide the lock label, while the lock button still gets its
        // place in the row.
        c.lockLabelWidth->setConstant(0);
    } else {
        c.noteCHeight->setConstant(125.5);
        c.noteCLeading->setConstant(29.5);
        c.scalesTableHeight->setConstant(194);
        c.rootNotesTableHeight->setConstant(194);
        c.scaleButtonWidth->setConstant(80);
        c.rootNoteButtonWidth->setConstant(44);
        c.lockLabelWidth->setConstant(46);
    }
}

// Types 4 to 11; the larger classes (7 to 11) are those of 5 and 6 with every length times r.
void scalesUpdatePhone(ZVScalesPanel::Constraints& c, const ZVScalesLayoutContext& x) {
    const bool scaledClass = x.type >= 7;
    // Types 4 to 6 use 1 whatever ratio the context carries.
    const double r = scaledClass ? x.ratio : 1.0;
    const double W = x.width, H = x.height;
    c.noteCTop->setConstant(108 * r);
    c.scaleLabelTop->setConstant(11 * r);
    c.scaleLabelWidth->setConstant(48 * r);
    c.scaleLabelHeight->setConstant(38 * r);
    c.scaleButtonWidth->setConstant(86 * r);
    c.rootNoteLabelWidth->setConstant(84 * r);
    c.rootNoteButtonWidth->setConstant(42 * r);
    c.lockButtonWidth->setConstant(38 * r);
    c.noteCWidth->setConstant(45 * r);
    if (x.portrait) {
        // The height is halved because portrait stacks two rows. With r = 1, a height of 480 gives
        // (480 - 186) / 2 = 147; below 336 the notes stay at 75, and above 524 at 169.
        c.noteCHeight->setConstant(scalesClamp((H - 186 * r) / 2, 75 * r, 169 * r));
        // Six notes and five 7-point gaps are centred in the width: 414 points with 45-point notes
        // gives (414 - 35 - 270) / 2 = 54.5. The unscaled types use fixed leadings instead.
        if (scaledClass)
            c.noteCLeading->setConstant((W - 35 - 6 * c.noteCWidth->constant()) / 2);
        else
            c.noteCLeading->setConstant(x.type == 5 ? 54.66 : 35);
        scalesPhoneTableHeights(c, H, 491 * r, 434 * r);
        c.lockLabelWidth->setConstant(0);
        // The plug-in's portrait row is packed tighter. With r = 1 its widths and gaps add up to
        // 298 points, against 346 for the standalone row with the default gaps of 24. These widths
        // replace the ones set above, so this branch must come after them.
        if (x.plugin) {
            c.scaleLabelLeading->setConstant(c.noteCLeading->constant() - 25);
            c.scaleLabelWidth->setConstant(44 * r);
            c.scaleButtonWidth->setConstant(82 * r);
            c.rootNoteLabelWidth->setConstant(80 * r);
            c.rootNoteButtonWidth->setConstant(38 * r);
            c.lockButtonWidth->setConstant(38 * r);
            c.rootNoteLabelLeading->setConstant(8 * r);
            c.lockLabelLeading->setConstant(8 * r);
        } else {
            c.scaleLabelLeading->setConstant(c.noteCLeading->constant() - 15);
        }
    } else {
        if (x.type == 4)
            c.noteCHeight->setConstant(scalesClamp(H - 149, 75, 179));
        else
            c.noteCHeight->setConstant(scalesClamp(H - 130 * r, 75 * r, 197 * r));
        scalesOneRowLeading(c, W);
        // For type 4 the factor r is 1, so its cap is exactly 245; the other phone types scale
        // 283.
        const double cap = (x.type == 4 ? 245 : 283) * r;
        scalesPhoneTableHeights(c, H, cap, cap);
        c.lockLabelWidth->setConstant(44 * r);
    }
}

// Tablets (12 to 18) and the desktop (19): always one row of twelve.
void scalesUpdateLarge(ZVScalesPanel::Constraints& c, const ZVScalesLayoutContext& x) {
    const double H = x.height;
    // A plug-in in portrait counts as landscape below, both for the widths of types 16 and 17 and
    // for the vertical placement.
    const bool standalonePortrait = x.portrait && !x.plugin;
    const ScalesWidths base{50, 58, 110, 101, 48, 50, 48};
    ScalesWidths widths = base;
    // Type 14 is the 10.2-inch class: everything 135/139 of the others, in every orientation.
    if (x.type == 14) widths = base.scaled(135.0 / 139.0);
    if ((x.type == 16 || x.type == 17) && !standalonePortrait) widths = base.scaled(1.0737410);
    scalesApplyWidths(c, widths);
    // A narrow desktop window narrows the twelve notes to keep the row whole between 16-point margins.
    if (x.type == 19) {
        // Rounding down keeps whole-point notes that still fit: at width 640 with 7-point gaps,
        // (640 - 32 - 77) / 12 = 44.25 becomes 44. The result is used only when it is narrower
        // than the set width, so a wide window never stretches the notes, and a tiny one stops at
        // 0.
        const double fit = std::floor((x.width - 32 - 11 * ZVScaleNoteButton::kNoteGap) / 12);
        if (fit < c.noteCWidth->constant()) c.noteCWidth->setConstant(std::max(0.0, fit));
    }
    c.scaleLabelHeight->setConstant(48);

    const bool landscapeValues = x.type >= 18 || !standalonePortrait;
    if (landscapeValues) {
        // In a low view the floor of 115 and the height H - 125 work together to end the notes 10
        // points above the bottom: H = 300 gives top 115 and height 175, ending at 290. The
        // portrait branch does the same with 153 and 163.
        c.noteCTop->setConstant(std::max(H / 2 - 59.5, 115.0));
        c.noteCHeight->setConstant(scalesClamp(H - 125, 100, 219));
        c.scaleLabelTop->setConstant(13);
    } else {
        c.noteCTop->setConstant(std::max(H / 2 - 39.5, 153.0));
        c.noteCHeight->setConstant(scalesClamp(H - 163, 100, 219));
        c.scaleLabelTop->setConstant(50);
    }
    if (x.type >= 18) {
        c.scalesTableHeight->setConstant(476);
        c.rootNotesTableHeight->setConstant(432.5);
    } else if (!standalonePortrait) {
        // The table starts under the scale button at 13 + 48 = 61, so H - 74 ends it 13 points
        // above the bottom. In standalone portrait the start is 50 + 48 = 98, and H - 111 leaves
        // the same 13.
        c.scalesTableHeight->setConstant(H - 74);
        c.rootNotesTableHeight->setConstant(std::min(H - 74, 432.5));
    } else {
        c.scalesTableHeight->setConstant(H - 111);
        c.rootNotesTableHeight->setConstant(432.5);
    }
    // Runs last because it centres the row by the final note width, which the desktop branch may
    // have narrowed.
    scalesOneRowLeading(c, x.width);
}

}  // namespace

// Creates the constraint objects that the update routines later change in place, so a set must
// come from here before it is updated. Device types outside 3 to 19 keep these numbers.
ZVScalesPanel::Constraints ZVScalesPanel::Constraints::makeDefault() {
    Constraints c;
    c.noteCTop = scalesConstant(115);
    c.noteCLeading = scalesConstant(20);
    c.noteCWidth = scalesConstant(50);
    c.noteCHeight = scalesConstant(219);
    c.noteFSharpTopLandscape = scalesConstant(0);
    c.noteFSharpLeadingLandscape = scalesConstant(ZVScaleNoteButton::kNoteGap);
    c.noteFSharpTopPortrait = scalesConstant(ZVScaleNoteButton::kNoteGap);
    c.noteFSharpLeadingPortrait = scalesConstant(0);
    c.portraitPairActive = false;
    c.scaleLabelTop = scalesConstant(13);
    c.scaleLabelLeading = scalesConstant(17.5);
    c.scaleLabelWidth = scalesConstant(58);
    c.scaleLabelHeight = scalesConstant(48);
    c.scaleButtonWidth = scalesConstant(110);
    c.rootNoteLabelLeading = scalesConstant(24);
    c.rootNoteLabelWidth = scalesConstant(101);
    c.rootNoteButtonWidth = scalesConstant(48);
    c.lockLabelLeading = scalesConstant(24);
    c.lockLabelWidth = scalesConstant(50);
    c.lockButtonWidth = scalesConstant(48);
    c.scalesTableHeight = scalesConstant(476);
    c.rootNotesTableHeight = scalesConstant(432.5);
    // Entry 6 shares its object with noteFSharpLeadingLandscape, so changing one changes both.
    // Entry 0 is not set, because C is placed by its own leading.
    for (size_t n = 1; n < 12; ++n)
        c.noteLeadings[n] = n == 6 ? c.noteFSharpLeadingLandscape : scalesConstant(ZVScaleNoteButton::kNoteGap);
    return c;
}

void ZVScalesPanel::updateConstraintConstants(Constraints& c, const ZVScalesLayoutContext& x) {
    if (x.type < 3 || x.type > 19) return;
    if (x.type <= 11) {
        // Phones follow the orientation: two rows of six in portrait, one row of twelve otherwise.
        c.portraitPairActive = x.portrait;
        if (x.type == 3)
            scalesUpdateSmallPhone(c, x.portrait);
        else
            scalesUpdatePhone(c, x);
        return;
    }
    // The larger types never write portraitPairActive, so it stays false from makeDefault and F#
    // follows F in the single row.
    scalesUpdateLarge(c, x);
}

ZVScalesLayoutContext ZVScalesPanel::layoutContext() const {
    ZVScalesLayoutContext x;
    x.type = ZVDevice::type();
    x.portrait = ZVDevice::portrait();
    x.plugin = ZVDevice::operatesAsPlugin();
    x.ratio = ZVDevice::getDeviceRatio();
    // Sizes come from the superview when there is one; the panel's own frame is the fallback while
    // it is detached.
    const Rect f = superview() ? superview()->frame() : frame();
    x.width = f.width;
    x.height = f.height;
    return x;
}

void ZVScalesPanel::layoutSubviews() {
    // The constants are recomputed on each layout pass, so a value set by hand on one that the
    // update writes lasts only until the next pass.
    updateConstraintConstants(constraints_, layoutContext());
    const Constraints& c = constraints_;

    // The top row: each label with its control right after it.
    const double top = c.scaleLabelTop->constant(), rowHeight = c.scaleLabelHeight->constant();
    double x = c.scaleLabelLeading->constant();
    // Places one item at x and moves x past it. A missing view still takes up its width, so the
    // items after it do not shift, and the returned frame positions the drop-down tables.
    auto place = [&](platform::ui::ViewNode* view, double width) {
        const Rect r{{x, top}, std::max(0.0, width), rowHeight};
        if (view) view->setFrame(r);
        x += r.width;
        return r;
    };
    // A label's text ends a few points before its control, made smaller where it would not fit.
    auto placeLabel = [&](platform::ui::LabelView* label, double width) {
        const Rect r = place(label, width);
        if (!label) return;
        const double room = std::max(0.0, r.width - kScalesLabelGap);
        label->setFrame(Rect{r.origin, room, r.height});
        label->setHidden(room <= 0);
        // The full size is restored before measuring. Otherwise a label shrunk in one pass would
        // be measured at its small size in the next and would not grow back when room returns.
        const double wanted = ZVSettingsLabel::textSizeFor(static_cast<unsigned>(ZVDevice::type()));
        label->setFont(label->font().withSize(wanted));
        const double needed = label->sizeThatFits(0).width;
        if (needed > room && needed > 0) {
            // Scales the font by the share of the text that fits: a wanted size of 16 with 52
            // points of room for 64 needed gives 13. At the floor of 9 the text may still be wider
            // than its room.
            const double size = std::max(kScalesSmallestLabelFont, wanted * room / needed);
            label->setFont(label->font().withSize(size));
        }
    };
    placeLabel(scaleLabel().get(), c.scaleLabelWidth->constant());
    const Rect scaleButtonFrame = place(scaleButton().get(), c.scaleButtonWidth->constant());
    x += c.rootNoteLabelLeading->constant();
    placeLabel(rootNoteLabel().get(), c.rootNoteLabelWidth->constant());
    const Rect rootButtonFrame = place(rootButton().get(), c.rootNoteButtonWidth->constant());
    x += c.lockLabelLeading->constant();
    placeLabel(lockLabel().get(), c.lockLabelWidth->constant());
    place(lockButton().get(), c.lockButtonWidth->constant());

    // The tables drop down from their buttons.
    if (auto table = scalesTable())
        table->setFrame(Rect{{scaleButtonFrame.minX(), scaleButtonFrame.maxY()}, scaleButtonFrame.width,
                             std::max(0.0, c.scalesTableHeight->constant())});
    if (auto table = rootsTable())
        table->setFrame(Rect{{rootButtonFrame.minX(), rootButtonFrame.maxY()}, rootButtonFrame.width,
                             std::max(0.0, c.rootNotesTableHeight->constant())});

    // The note buttons: C placed by its constants, each next one after the previous, F# after F or
    // under C.
    const double w = std::max(0.0, c.noteCWidth->constant()), h = std::max(0.0, c.noteCHeight->constant());
    Rect previous{{c.noteCLeading->constant(), c.noteCTop->constant()}, w, h};
    const Rect noteC = previous;
    // C takes the starting frame as it is. In two-row mode F# returns to C's left edge one row
    // down, and G onwards copy their y from the note before, so the second row continues by
    // itself. With 45-point notes and 7-point gaps from 35, F is at 295 and F# back at 35.
    for (int64_t n = 0; n < 12; ++n) {
        Rect r = previous;
        if (n == 6 && c.portraitPairActive) {
            r.origin = {noteC.minX() + c.noteFSharpLeadingPortrait->constant(),
                        noteC.maxY() + c.noteFSharpTopPortrait->constant()};
        } else if (n == 6) {
            r.origin = {previous.maxX() + c.noteFSharpLeadingLandscape->constant(),
                        previous.minY() + c.noteFSharpTopLandscape->constant()};
        } else if (n > 0) {
            r.origin.x = previous.maxX() + c.noteLeadings[static_cast<size_t>(n)]->constant();
        }
        // A missing button still has its slot computed, so the notes after it keep their places.
        if (auto note = findNoteButton(n)) note->setFrame(r);
        previous = r;
    }
}
