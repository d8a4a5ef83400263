// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVScalesViewController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ScreenNotifications.h"
#include "Notifications.h"
#include "Vizer.h"
#include "ZVPanelColours.h"
#include "ZVSettingsControls.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "ui/text/Font.h"

using platform::ui::Button;
using platform::ui::Control;
using platform::ui::ControlEvent;
using platform::ui::LabelView;
using platform::ui::TableView;
using platform::ui::ViewNode;

namespace {

// Runs the scales page: the builder at the end makes the views, and the panel's methods carry a
// 12-bit note mask between buttons, tables and engine. A choice made on the page sets the note
// buttons and the two titles, then leaves through postMask as a notification. A value from the
// engine comes in through syncSettings and applyEngineMask, which set the same buttons and titles
// but post nothing, so a read never sets off another write. The panel holds its views, managers
// and integration object weakly, so every use first checks that they still exist.
constexpr double kScalesRowHeight = 36;
constexpr double kScalesFade = 0.1;
constexpr const char* kScalesNone = "-";
constexpr const char* kScalesMaskParameter = "plexa_keyboard_scale_s";
// The index is both the pitch class and the bit in the mask, so the order must not change: C, E
// and G are bits 0, 4 and 7, which makes mask 1 + 16 + 128 = 145.
constexpr const char* kScalesNoteTitles[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

// ---- panel: set-up

ZVScalesPanel::ZVScalesPanel() : constraints_(Constraints::makeDefault()) {}

ZVScalesPanel::~ZVScalesPanel() {
    // The centre belongs to the integration object; when that is gone, so is the centre.
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter(); centre && syncToken_) centre->removeObserver(syncToken_);
}

// The old observer has to go before uip_ is replaced, because its token means something only to
// the old integration object's centre. Passing null just detaches the panel.
void ZVScalesPanel::setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) {
    if (auto old = uip_.lock())
        if (auto* centre = old->notificationCenter(); centre && syncToken_) centre->removeObserver(syncToken_);
    // 0 stands for no observer, so neither the destructor nor a later call removes the same token
    // twice.
    syncToken_ = 0;
    uip_ = uip;
    syncSettings();
    if (!uip) return;
    if (auto* centre = uip->notificationCenter()) {
        // The centre keeps the callback, so it captures the panel weakly and does nothing once the
        // panel is gone. weak_from_this needs a panel owned by a shared_ptr, as the builder makes
        // it.
        std::weak_ptr<ZVScalesPanel> weak = weak_from_this();
        syncToken_ = centre->addObserver(ZVSyncSettingsNotification, [weak](const platform::Notification&) {
            if (auto panel = weak.lock()) panel->syncSettings();
        });
    }
}

Vizer* ZVScalesPanel::sgr() const {
    auto integration = uip_.lock();
    return integration ? integration->engine() : nullptr;
}

void ZVScalesPanel::connect(const Outlets& o) {
    scalesTable_ = o.scalesTable;
    rootsTable_ = o.rootsTable;
    scalesManager_ = o.scalesTableViewManager;
    rootsManager_ = o.rootsTableViewManager;
    scaleButton_ = o.scaleButton;
    rootButton_ = o.rootButton;
    lockButton_ = o.lockButton;
    for (size_t n = 0; n < 12; ++n) notes_[n] = o.notes[n];
    scaleLabel_ = o.scaleLabel;
    rootNoteLabel_ = o.rootNoteLabel;
    lockLabel_ = o.lockLabel;
}

// ---- panel: note buttons

std::shared_ptr<ZVScaleNoteButton> ZVScalesPanel::findNoteButton(int64_t index) const {
    // Checked while the index is still signed: after the cast a negative one would become a huge
    // array index.
    if (index < 0 || index > 11) return nullptr;
    return notes_[static_cast<size_t>(index)].lock();
}

void ZVScalesPanel::selectNoteButton(int64_t index, bool selected) {
    if (auto button = findNoteButton(index)) button->setSelected(selected);
}

// A button that no longer exists reads as not selected, so its bit stays 0 in the mask.
bool ZVScalesPanel::isNoteButtonSelected(int64_t index) const {
    auto button = findNoteButton(index);
    return button && button->isSelected();
}

// ---- panel: actions

void ZVScalesPanel::notePressed(Control& sender) {
    // The toggle comes first, because the loop below reads the mask back from the buttons and must
    // see the new state. With C and E on, pressing G turns 17 into 145.
    sender.setSelected(!sender.isSelected());
    uint32_t mask = 0;
    for (int64_t n = 0; n < 12; ++n)
        if (isNoteButtonSelected(n)) mask |= 1u << n;
    postMask(mask);
    // The titles come from the mask just built, without waiting for the engine to report it back.
    showScaleForMask(mask);
}

void ZVScalesPanel::scalePressed(Control&) {
    auto scales = scalesTable();
    if (!scales) return;
    // A second press on the button closes its table.
    if (tableShowing(scales)) {
        hideScalesTable();
        return;
    }
    // The table is matched to the button before it appears, and the other table is closed so that
    // the two are not open together.
    if (auto manager = scalesTableViewManager()) manager->syncTableWithButton();
    hideRootsTable();
    showTable(*scales);
}

void ZVScalesPanel::rootPressed(Control&) {
    auto roots = rootsTable();
    if (!roots) return;
    if (tableShowing(roots)) {
        hideRootsTable();
        return;
    }
    if (auto manager = rootsTableViewManager()) manager->syncTableWithButton();
    hideScalesTable();
    showTable(*roots);
}

void ZVScalesPanel::lockPressed(Control& sender) {
    // The button holds the lock state: it flips first, and the engine is then told the new value.
    // Without an engine only the button changes.
    sender.setSelected(!sender.isSelected());
    if (Vizer* vizer = sgr()) vizer->lockScale(sender.isSelected());
}

void ZVScalesPanel::hideScalesTable() { hideTable(scalesTable()); }

void ZVScalesPanel::hideRootsTable() { hideTable(rootsTable()); }

bool ZVScalesPanel::tableShowing(const std::shared_ptr<TableView>& table) {
    // A table fading out has its alpha at 0 already.
    return table && !table->isHidden() && table->alpha() > 0;
}

void ZVScalesPanel::showTable(TableView& table) {
    // The alpha is set to 0 before the table is unhidden, so the fade starts from nothing and the
    // table does not flash at full strength.
    table.setAlpha(0);
    table.setHidden(false);
    ViewNode::animate(kScalesFade, [&table] { table.setAlpha(1); });
}

void ZVScalesPanel::hideTable(const std::shared_ptr<TableView>& table) {
    // A table that is already hidden needs no fade.
    if (!table || table->isHidden()) return;
    // The completion runs after this call has returned, so it must not keep the table alive or
    // count on it still being there.
    std::weak_ptr<TableView> weak = table;
    ViewNode::animate(
        kScalesFade, [&] { table->setAlpha(0); },
        [weak](bool) {
            // Hidden only when no show came after the fade began.
            if (auto t = weak.lock(); t && t->alpha() == 0) t->setHidden(true);
        });
}

// ---- panel: the mask

void ZVScalesPanel::postMask(uint32_t mask) {
    auto integration = uip_.lock();
    if (!integration) return;
    // Only the low 16 bits are sent, which leaves room for all twelve notes.
    if (auto* centre = integration->notificationCenter())
        centre->post(ZVSetScaleMaskNotification, platform::NotificationValue(static_cast<int>(mask & 0xFFFF)));
}

void ZVScalesPanel::setTitles(const std::string& scale, const std::string& root) {
    if (auto button = scaleButton()) button->setTitle(scale);
    if (auto button = rootButton()) button->setTitle(root);
}

// Looks the mask up among the manager's scales, then asks the roots manager to name the scale's
// root. If the scale is found but its root has no name, the scale's name stands beside a "-".
void ZVScalesPanel::showScaleForMask(uint32_t mask) {
    auto manager = scalesTableViewManager();
    auto roots = rootsTableViewManager();
    const std::optional<ZVScale> scale =
        manager ? manager->scaleManager().findScaleForMask(static_cast<uint16_t>(mask & 0xFFFF)) : std::nullopt;
    if (!scale) {
        setTitles(kScalesNone, kScalesNone);
        return;
    }
    const std::optional<std::string> root = roots ? roots->getRootName(scale->root()) : std::nullopt;
    setTitles(scale->name(), root.value_or(kScalesNone));
}

void ZVScalesPanel::activeScaleChanged() {
    auto manager = scalesTableViewManager();
    if (!manager || !manager->scaleManager().currentScale()) return;
    // A copy, so that buttons, titles and mask all come from one scale even if the manager's
    // current scale changes on the way.
    const ZVScale scale = *manager->scaleManager().currentScale();
    for (int64_t n = 0; n < 12; ++n) selectNoteButton(n, scale.state()[static_cast<size_t>(n)]);
    auto roots = rootsTableViewManager();
    const std::optional<std::string> root = roots ? roots->getRootName(scale.root()) : std::nullopt;
    setTitles(scale.name(), root.value_or(kScalesNone));
    // Posted last, when the buttons and titles already agree with the mask.
    postMask(scale.scaleMask());
}

void ZVScalesPanel::syncSettings() {
    std::weak_ptr<ZVScalesPanel> weak = weak_from_this();
    // The read waits for a later turn of the main queue, and the weak pointer lets the panel go
    // away in the meantime.
    platform::MainQueue::shared().async([weak] {
        if (auto panel = weak.lock()) panel->applyEngineMask();
    });
}

void ZVScalesPanel::applyEngineMask() {
    Vizer* vizer = sgr();
    if (!vizer) return;
    // The nearest whole mask; a value that is not a number or below 0 counts as no notes.
    const double value = std::floor(static_cast<double>(vizer->getParamValue(kScalesMaskParameter)) + 0.5);
    // The clamp has to come before the cast, since converting a double outside the target's range
    // is undefined. Infinity counts as no notes too. A reading of 144.6 becomes 145 and passes
    // through unchanged.
    const double limited =
        std::isfinite(value) ? std::clamp(value, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())) : 0.0;
    const uint32_t mask = static_cast<uint32_t>(limited);
    // Bit n drives button n: 145 selects buttons 0, 4 and 7 and clears the other nine. Setting a
    // button here does not run notePressed, so nothing is posted.
    for (int64_t n = 0; n < 12; ++n) selectNoteButton(n, (mask >> n) & 1u);
    showScaleForMask(mask);
}

// ---- page

ZVScalesViewController::ZVScalesViewController()
    : scalesManager_(std::make_shared<ZVScalesTableViewManager>()),
      rootsManager_(std::make_shared<ZVRootsTableViewManager>()) {
    // The cast holds because this builder is set only on a ZVScalesViewController. The managers
    // are created in the initialiser list, so they exist before the builder hands them to the
    // panel.
    setViewBuilder([](platform::ui::ViewController& controller) {
        return ZVBuildScalesPageViews(static_cast<ZVScalesViewController&>(controller));
    });
}

void ZVScalesViewController::viewDidLoad() {
    // The builder has stored the panel by now, so the integration object can be passed on, and the
    // panel starts its first read.
    if (auto panel = scalesPanel_.lock()) panel->setUip(uip_.lock());
}

void ZVScalesViewController::viewWillLayoutSubviews() {
    auto panel = scalesPanel_.lock();
    if (!panel) return;
    // The panel fills the page and sets its constants again on every pass.
    if (ViewNode* root = viewIfLoaded()) panel->setFrame(root->bounds());
    panel->setNeedsLayout();
}

// ---- the page's views

namespace {

std::shared_ptr<LabelView> makeScalesLabel(const std::string& text) {
    auto label = ZVSettingsLabel::fromNib(platform::ui::Rect{}, text);
    // One line: the layout makes the text smaller where the label is narrow.
    label->setNumberOfLines(1);
    return label;
}

std::shared_ptr<Button> makeScalesButton() { return ZVSettingsButton::fromNib(platform::ui::Rect{}, kScalesNone); }

std::shared_ptr<TableView> makeScalesTable() {
    auto table = ZVDeviceSelectionTable::fromNib(platform::ui::Rect{});
    table->setRowHeight(kScalesRowHeight);
    // Opaque, so the note buttons it drops over do not show through.
    table->setBackgroundColor(ZVPanelColours::darkInk);
    table->setClipsToBounds(true);
    // Starts hidden, which tableShowing reads as closed, so the first press on its button opens
    // it.
    table->setHidden(true);
    return table;
}

}  // namespace

std::shared_ptr<ViewNode> ZVBuildScalesPageViews(ZVScalesViewController& page) {
    auto root = std::make_shared<ViewNode>();
    auto panel = std::make_shared<ZVScalesPanel>();
    panel->setBackgroundColor(ZVPanelColours::darkInk);

    // The outlets keep the new views alive until they are added to the panel, because connect
    // stores only weak pointers.
    ZVScalesPanel::Outlets o;
    o.scalesTableViewManager = page.scalesManager_;
    o.rootsTableViewManager = page.rootsManager_;
    o.scaleLabel = makeScalesLabel("SCALE");
    o.rootNoteLabel = makeScalesLabel("ROOT NOTE");
    o.lockLabel = makeScalesLabel("LOCK");
    o.scaleButton = makeScalesButton();
    o.rootButton = makeScalesButton();
    o.lockButton = std::make_shared<ZVScaleLockButton>();
    o.scalesTable = makeScalesTable();
    o.rootsTable = makeScalesTable();

    // Each note button after C keeps its own gap.
    ZVScalesPanel::Constraints& c = panel->constraints();
    for (size_t n = 0; n < 12; ++n) {
        auto note = std::make_shared<ZVScaleNoteButton>();
        note->setTitle(kScalesNoteTitles[n]);
        note->setNoteLeading(c.noteLeadings[n]);
        o.notes[n] = note;
    }
    panel->connect(o);

    // The list names its element type because the views are of different classes and must share
    // one pointer type to be looped over.
    for (const std::shared_ptr<ViewNode>& v : std::initializer_list<std::shared_ptr<ViewNode>>{
             o.scaleLabel, o.scaleButton, o.rootNoteLabel, o.rootButton, o.lockLabel, o.lockButton})
        panel->addSubview(v);
    for (const auto& note : o.notes) panel->addSubview(note);
    // The tables last: they drop over the note buttons.
    panel->addSubview(o.scalesTable);
    panel->addSubview(o.rootsTable);

    ZVScalesTableViewManager& scales = *page.scalesManager_;
    scales.setScalesPanel(panel);
    scales.setScaleButton(o.scaleButton);
    scales.setScalesTable(o.scalesTable);
    ZVRootsTableViewManager& roots = *page.rootsManager_;
    roots.setScalesTableViewManager(page.scalesManager_);
    roots.setScalesPanel(panel);
    roots.setRootButton(o.rootButton);
    roots.setRootsTable(o.rootsTable);

    std::weak_ptr<ZVScalesPanel> weak = panel;
    // Turns a panel method into a button callback. The panel owns the buttons and the buttons own
    // their callbacks, so a strong pointer here would form a cycle and the panel would never be
    // freed.
    auto action = [weak](void (ZVScalesPanel::*handler)(Control&)) {
        return [weak, handler](Control& sender) {
            if (auto p = weak.lock()) ((*p).*handler)(sender);
        };
    };
    for (const auto& note : o.notes) note->addTarget(ControlEvent::touchUpInside, action(&ZVScalesPanel::notePressed));
    o.scaleButton->addTarget(ControlEvent::touchUpInside, action(&ZVScalesPanel::scalePressed));
    o.rootButton->addTarget(ControlEvent::touchUpInside, action(&ZVScalesPanel::rootPressed));
    o.lockButton->addTarget(ControlEvent::touchUpInside, action(&ZVScalesPanel::lockPressed));

    page.scalesPanel_ = panel;
    // The root now owns the panel. The page keeps only a weak pointer, so without this step the
    // panel would be gone when the function returns.
    root->addSubview(panel);
    return root;
}
