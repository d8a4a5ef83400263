// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard scales page of the settings overlay. It sets the Plexa keyboard's 12-bit
// pitch-class mask ("plexa_keyboard_scale_s") by twelve note toggles (C to B) or by a built-in
// scale and a root picked from two drop-down tables, names the scale and root of the current
// mask, and carries the scale-lock toggle. The page never writes the parameter: it posts the mask
// as "ZV:SetScaleMask" on its screen's notification centre, where the main screen writes it, and
// reads it back whenever "ZV:SyncSettings" goes out there.
//
// ZVScalesViewController owns the page's view tree and the two table managers; the builder
// function ZVBuildScalesPageViews makes the tree (panel, labels, buttons, tables), connects the
// outlets and wires the actions. The layout constants follow the device type, the orientation
// and plug-in operation (ZVScalesPanelLayout.cpp). Main thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "ZVDevice.h"
#include "ZVScaleButtons.h"
#include "ZVScalesTableViewManagers.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/ViewController.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"

class Vizer;
class ZVUIIntegrationProtocol;

// What the panel's layout depends on besides its constants.
struct ZVScalesLayoutContext {
    ZVDeviceType type = ZVDeviceTypes::Mac;
    bool portrait = false;
    bool plugin = false;
    double ratio = 1;  // the device ratio of types 7 to 11
    double width = 0;  // the superview's frame
    double height = 0;
};

class ZVScalesPanel : public platform::ui::ViewNode, public std::enable_shared_from_this<ZVScalesPanel> {
public:
    using Constraint = std::shared_ptr<platform::ui::LayoutConstraint>;
    // The constants the layout sets. The note buttons after C take C's size and follow one another
    // at their own `noteLeading`; F# either continues the row after F (the landscape pair: one row
    // of twelve) or starts a second row under C (the portrait pair: two rows of six).
    struct Constraints {
        Constraint noteCTop, noteCLeading, noteCWidth, noteCHeight;
        Constraint noteFSharpTopLandscape, noteFSharpLeadingLandscape;
        Constraint noteFSharpTopPortrait, noteFSharpLeadingPortrait;
        bool portraitPairActive = false;
        Constraint scaleLabelTop, scaleLabelLeading, scaleLabelWidth, scaleLabelHeight, scaleButtonWidth;
        Constraint rootNoteLabelLeading, rootNoteLabelWidth, rootNoteButtonWidth;
        Constraint lockLabelLeading, lockLabelWidth, lockButtonWidth;
        Constraint scalesTableHeight, rootNotesTableHeight;
        // The gap before each note button in its row (their `noteLeading`): none for C, which
        // `noteCLeading` places, and F#'s is `noteFSharpLeadingLandscape`.
        std::array<Constraint, 12> noteLeadings;

        // The constants as the page is built: one row of twelve on a desktop-sized page.
        static Constraints makeDefault();
    };

    // Sets the constants for the context; a device type outside 3 to 19 changes nothing, and a
    // constant a rule does not name keeps its value.
    static void updateConstraintConstants(Constraints& c, const ZVScalesLayoutContext& context);
    // The context of this panel now: ZVDevice's facts and the superview's frame (else its own).
    ZVScalesLayoutContext layoutContext() const;

    ZVScalesPanel();
    ~ZVScalesPanel() override;

    // Stores the integration object (weakly), reads the mask back and follows "ZV:SyncSettings" on
    // its notification centre from now on.
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip);
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    // The engine behind the integration object; none without one.
    Vizer* sgr() const;

    // ---- outlets (weak)
    std::shared_ptr<platform::ui::TableView> scalesTable() const { return scalesTable_.lock(); }
    std::shared_ptr<platform::ui::TableView> rootsTable() const { return rootsTable_.lock(); }
    std::shared_ptr<ZVScalesTableViewManager> scalesTableViewManager() const { return scalesManager_.lock(); }
    std::shared_ptr<ZVRootsTableViewManager> rootsTableViewManager() const { return rootsManager_.lock(); }
    std::shared_ptr<platform::ui::Button> scaleButton() const { return scaleButton_.lock(); }
    std::shared_ptr<platform::ui::Button> rootButton() const { return rootButton_.lock(); }
    std::shared_ptr<ZVScaleLockButton> lockButton() const { return lockButton_.lock(); }
    // The note button of pitch class 0 to 11 (C = 0); none for any other index.
    std::shared_ptr<ZVScaleNoteButton> findNoteButton(int64_t index) const;
    Constraints& constraints() { return constraints_; }
    const Constraints& constraints() const { return constraints_; }
    std::shared_ptr<platform::ui::LabelView> scaleLabel() const { return scaleLabel_.lock(); }
    std::shared_ptr<platform::ui::LabelView> rootNoteLabel() const { return rootNoteLabel_.lock(); }
    std::shared_ptr<platform::ui::LabelView> lockLabel() const { return lockLabel_.lock(); }

    struct Outlets {
        std::shared_ptr<platform::ui::TableView> scalesTable, rootsTable;
        std::shared_ptr<ZVScalesTableViewManager> scalesTableViewManager;
        std::shared_ptr<ZVRootsTableViewManager> rootsTableViewManager;
        std::shared_ptr<platform::ui::Button> scaleButton, rootButton;
        std::shared_ptr<ZVScaleLockButton> lockButton;
        std::array<std::shared_ptr<ZVScaleNoteButton>, 12> notes;
        std::shared_ptr<platform::ui::LabelView> scaleLabel, rootNoteLabel, lockLabel;
    };
    void connect(const Outlets& outlets);

    // ---- state
    void selectNoteButton(int64_t index, bool selected);
    bool isNoteButtonSelected(int64_t index) const;

    // ---- actions
    void notePressed(platform::ui::Control& sender);
    void scalePressed(platform::ui::Control& sender);
    void rootPressed(platform::ui::Control& sender);
    void lockPressed(platform::ui::Control& sender);

    void hideScalesTable();
    void hideRootsTable();
    // Names the scale and root of a mask on the two buttons ("-" on both for a mask no scale makes).
    void showScaleForMask(uint32_t mask);
    // Applies the scale manager's current scale to the note buttons and titles, and posts its mask.
    void activeScaleChanged();
    // Reads the mask from the engine on the next turn of the main queue; posts nothing.
    void syncSettings();

    // The constants for the current context, then the views placed by them.
    void layoutSubviews() override;

private:
    void applyEngineMask();
    void postMask(uint32_t mask);
    static void showTable(platform::ui::TableView& table);
    static void hideTable(const std::shared_ptr<platform::ui::TableView>& table);
    static bool tableShowing(const std::shared_ptr<platform::ui::TableView>& table);
    void setTitles(const std::string& scale, const std::string& root);

    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    platform::NotificationCenter::Token syncToken_ = 0;
    std::weak_ptr<platform::ui::TableView> scalesTable_, rootsTable_;
    std::weak_ptr<ZVScalesTableViewManager> scalesManager_;
    std::weak_ptr<ZVRootsTableViewManager> rootsManager_;
    std::weak_ptr<platform::ui::Button> scaleButton_, rootButton_;
    std::weak_ptr<ZVScaleLockButton> lockButton_;
    std::array<std::weak_ptr<ZVScaleNoteButton>, 12> notes_;
    std::weak_ptr<platform::ui::LabelView> scaleLabel_, rootNoteLabel_, lockLabel_;
    Constraints constraints_;
};

class ZVScalesViewController : public platform::ui::ViewController {
public:
    // Builds its views with ZVBuildScalesPageViews.
    ZVScalesViewController();

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    // Set before the view loads; the panel gets it when the view has loaded.
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }

    std::shared_ptr<ZVScalesPanel> scalesPanel() const { return scalesPanel_.lock(); }
    const std::shared_ptr<ZVScalesTableViewManager>& scalesTableViewManager() const { return scalesManager_; }
    const std::shared_ptr<ZVRootsTableViewManager>& rootsTableViewManager() const { return rootsManager_; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

private:
    friend std::shared_ptr<platform::ui::ViewNode> ZVBuildScalesPageViews(ZVScalesViewController& page);

    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVScalesPanel> scalesPanel_;
    std::shared_ptr<ZVScalesTableViewManager> scalesManager_;
    std::shared_ptr<ZVRootsTableViewManager> rootsManager_;
};

// The page's view tree: a root view holding the panel with its labels, buttons and tables; the
// managers (kept by the page), outlets and actions connected.
std::shared_ptr<platform::ui::ViewNode> ZVBuildScalesPageViews(ZVScalesViewController& page);
