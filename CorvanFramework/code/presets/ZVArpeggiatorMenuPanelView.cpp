// SPDX-License-Identifier: GPL-3.0-or-later
// The arpeggiator menu panel: its interface description, set-up, titles, lists and fades. The
// layout pass is in ZVArpeggiatorMenuPanelLayout.cpp.

#include "ZVArpeggiatorMenuPanelView.h"

#include "Notifications.h"
#include "Vizer.h"
#include "ZVDevice.h"
#include "ZVSettingsControls.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"

using platform::ui::Button;
using platform::ui::LayoutConstraint;
using platform::ui::TableView;
using platform::ui::ViewNode;

namespace {

// The captions, in option order.
constexpr const char* kArpMenuCaptions[kArpeggiatorOptionCount] = {"SORT ORDER", "VELOCITY", "DIRECTION",
                                                                   "STEP SIZE",  "OCTAVES",  "LENGTH"};

// A constraint here holds a constant and an active flag and names no views. The layout pass reads
// both back and computes the frames itself.
std::shared_ptr<LayoutConstraint> arpMenuConstraint(double constant, bool active = true) {
    return std::make_shared<LayoutConstraint>(constant, active);
}

// A fade-out's completion hides the view only when nothing faded it in again meanwhile.
void hideArpMenuViewIfTransparent(ViewNode* view, const std::weak_ptr<const void>& alive) {
    // The lifetime test has to come first: the view is a plain pointer and may be gone by the time
    // the animation completes.
    if (!alive.expired() && view->alpha() == 0) view->setHidden(true);
}

}  // namespace

// ---- the interface description

std::shared_ptr<ZVArpeggiatorMenuPanelView> ZVArpeggiatorMenuPanelView::loadFromInterfaceDescription(
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
    // Builds the panel and its table manager in code and links them both ways. The captions,
    // buttons, lists and constraints are all registered before awakeFromNib runs, because that
    // step styles what it finds. The panel comes back hidden and transparent, ready for showPanel.
    auto panel = std::make_shared<ZVArpeggiatorMenuPanelView>();
    auto manager = std::make_shared<ZVArpeggiatorMenuTableViewManager>();
    manager->setWip(wip);
    manager->setMenuPanel(panel);
    // Moved here because the manager has already taken its copy above.
    panel->setWip(std::move(wip));
    panel->setArpeggiatorTableViewManager(manager);
    panel->setHidden(true);
    panel->setAlpha(0);

    // The large-screen geometry: one row of six, the lists hanging from their buttons, their rows
    // as high as the set-up makes them.
    constexpr double kWidth = 112, kHeight = 32;
    // The same test as for the compact style in awakeFromNib, which sets the row height again. If
    // the two differed, the list heights computed below would no longer fit their rows.
    const double kRows = ZVDevice::iPhone() || ZVDevice::operatesAsPlugin() ? kCompactRowHeight : kRowHeight;
    Constraints c;
    // Two margins of 12 and six columns of 112 make 696 points, to which the five column gaps are
    // added.
    c.arpeggiatorMenuWidth = arpMenuConstraint(2 * 12 + 6 * kWidth + 5 * kColumnGap);
    c.arpeggiatorMenuHeight = arpMenuConstraint(84);
    c.arpeggiatorMenuCenterX = arpMenuConstraint(0);
    c.arpeggiatorMenuBottom = arpMenuConstraint(324);
    c.arpeggiatorMenuLabelWidth = arpMenuConstraint(kWidth);
    c.arpeggiatorMenuLabelHeight = arpMenuConstraint(kHeight);
    c.arpeggiatorMenuButtonWidth = arpMenuConstraint(kWidth);
    c.arpeggiatorMenuButtonHeight = arpMenuConstraint(kHeight);
    c.sortOrderLabelLeading = arpMenuConstraint(12);
    c.stepSizeDirectionLeading = arpMenuConstraint(kColumnGap);
    c.stepSizeLabelTop = arpMenuConstraint(0);
    // The two-row pair starts inactive, which is what makes placeSubviews choose a single row
    // until a phone layout switches it.
    c.stepSizeSortOrderLeading = arpMenuConstraint(0, false);
    c.stepSizeButtonTop = arpMenuConstraint(0, false);

    // Buttons below their captions, lists last so that an open one lies over everything.
    std::vector<std::shared_ptr<TableView>> lists;
    for (ZVArpeggiatorOption option : kArpeggiatorOptions) {
        const size_t i = static_cast<size_t>(option);
        // The list is exactly as high as its rows together, so an option with six entries at 24
        // points gets 144.
        const double listHeight = static_cast<double>(manager->options(option).size()) * kRows;
        c.tableHeight[i] = arpMenuConstraint(listHeight);
        // The same offset hangTables computes: half the list plus half the button, which puts the
        // list's top on the button's lower edge.
        c.tableCenterY[i] = arpMenuConstraint((listHeight + kHeight) / 2);

        auto caption = std::make_shared<platform::ui::LabelView>();
        caption->setText(kArpMenuCaptions[i]);
        caption->setTextAlignment(platform::ui::TextAlignment::Center);
        caption->setTextColor(ZVArpeggiatorMenuTableViewCell::kLightGrey);
        caption->setNumberOfLines(1);
        panel->addSubview(caption);
        panel->setLabel(option, caption);

        // Titled from the engine by the set-up.
        std::shared_ptr<ZVSettingsButton> button = ZVSettingsButton::fromNib(platform::ui::Rect{});
        panel->addSubview(button);
        panel->setButton(option, button);
        manager->setButton(option, button);
        // The button is a subview of the panel and keeps this handler. A strong pointer in it
        // would close a cycle and the panel would not be released.
        std::weak_ptr<ZVArpeggiatorMenuPanelView> weak = panel;
        button->addTarget(platform::ui::ControlEvent::touchUpInside, [weak, option](platform::ui::Control& sender) {
            // The cast holds because this handler is attached to a button and to no other kind of
            // control.
            if (auto self = weak.lock()) self->optionPressed(option, static_cast<Button&>(sender));
        });

        auto list = std::make_shared<TableView>();
        list->setRowHeight(kRows);
        list->setBackgroundColor(kListBackgroundColor);
        list->setClipsToBounds(true);
        // A list that is not hidden counts as open in optionPressed, so each one has to start
        // hidden.
        list->setHidden(true);
        // Data source and delegate are plain pointers to the manager, which the destructor takes
        // back.
        list->setDataSource(manager.get());
        list->setDelegate(manager.get());
        platform::ui::addRowTapRecognizer(list);
        panel->setTable(option, list);
        manager->setTable(option, list);
        lists.push_back(list);
    }
    // The lists wait until every caption and button has been added, since later subviews lie on
    // top.
    for (const auto& list : lists) panel->addSubview(list);
    // The set is handed over after the loop, once the height and offset of each list are filled
    // in.
    panel->setConstraints(std::move(c));
    panel->awakeFromNib();
    return panel;
}

ZVArpeggiatorMenuPanelView::ZVArpeggiatorMenuPanelView() = default;

// A list may be held elsewhere and outlive the panel, so its pointers to the manager are cleared
// before the manager can go.
ZVArpeggiatorMenuPanelView::~ZVArpeggiatorMenuPanelView() {
    // The lists point at the manager without owning it.
    for (const auto& weakList : tables_)
        if (auto list = weakList.lock()) {
            list->setDataSource(nullptr);
            list->setDelegate(nullptr);
        }
    // The notification centre is a plain pointer obtained from the screen. It is used while that
    // screen still exists; once the screen is gone, the tokens are left alone.
    if (observedCentre_ && observedScreen_.lock())
        for (platform::NotificationCenter::Token token : observers_) observedCentre_->removeObserver(token);
}

// ---- set-up

void ZVArpeggiatorMenuPanelView::awakeFromNib() {
    // The border is drawn over a view's subviews: the backdrop under everything carries it, so
    // that a list hanging over the panel's lower edge is not crossed by it.
    if (!backdrop_) {
        backdrop_ = std::make_shared<ViewNode>(bounds());
        // The backdrop is decoration and takes no touches, so a tap on the panel's empty area goes
        // to the panel itself.
        backdrop_->setUserInteractionEnabled(false);
        addSubview(backdrop_);
        // The captions, buttons and lists are already in place when this runs, so the new backdrop
        // has to be moved behind them.
        sendSubviewToBack(backdrop_.get());
    }
    backdrop_->setBackgroundColor(kBackgroundColor);
    backdrop_->setBorderColor(kBorderColor);
    backdrop_->setBorderWidth(4);
    setShadowColor(platform::ui::Color{0, 0, 0, 1});
    setShadowOffset(platform::ui::Point{0, 5});
    setShadowOpacity(1);
    setShadowRadius(5);

    for (const auto& weakList : tables_)
        if (auto list = weakList.lock()) decorateTable(*list);

    const bool compact = ZVDevice::iPhone() || ZVDevice::operatesAsPlugin();
    if (compact)
        for (const auto& weakList : tables_)
            if (auto list = weakList.lock()) list->setRowHeight(kCompactRowHeight);
    const platform::ui::Font captionFont = platform::ui::Font::namedOrFallback(kCaptionFont, compact ? 9 : 12);
    for (const auto& weakLabel : labels_)
        if (auto caption = weakLabel.lock()) caption->setFont(captionFont);

    // Created once, so a second call adds no further recognizer. As its delegate the panel filters
    // the touches in shouldReceiveTouch.
    if (!tapRecognizer_) {
        tapRecognizer_ = std::make_shared<platform::ui::TapGestureRecognizer>();
        tapRecognizer_->setDelegate(this);
        // The recognizer is the panel's own: it never outlives it.
        tapRecognizer_->addTarget([this](platform::ui::GestureRecognizer& recognizer) { tapGesture(recognizer); });
        addGestureRecognizer(tapRecognizer_);
    }

    // This queues the title update and does not wait for it, so the buttons get their titles when
    // the main queue reaches the block.
    syncArpeggio();

    const std::shared_ptr<ZVWidgetIntegrationProtocol> screen = wip_.lock();
    platform::NotificationCenter* centre = screen ? screen->notificationCenter() : nullptr;
    // The test for existing observers keeps a repeated call from registering twice. Without a
    // screen nothing is registered, and the titles then change on explicit calls alone.
    if (centre && observers_.empty()) {
        std::weak_ptr<ZVArpeggiatorMenuPanelView> weak = weak_from_this();
        for (const char* name : {ZVSyncSettingsNotification, kSyncArpeggioNotification})
            observers_.push_back(centre->addObserver(name, [weak](const platform::Notification&) {
                // The observer holds the panel weakly, so a notification that arrives after its
                // end does nothing.
                if (auto self = weak.lock()) self->syncArpeggio();
            }));
        // Both are kept for the destructor, which needs the centre to remove the observers and the
        // screen to tell whether the centre still exists.
        observedCentre_ = centre;
        observedScreen_ = screen;
    }
}

void ZVArpeggiatorMenuPanelView::decorateTable(TableView& table) {
    table.setBorderColor(kListBorderColor);
    table.setBorderWidth(1);
    table.setShadowColor(platform::ui::Color{0, 0, 0, 1});
    table.setShadowOffset(platform::ui::Point{0, 3});
    table.setShadowOpacity(0.8);
    table.setShadowRadius(3);
}

// ---- titles

void ZVArpeggiatorMenuPanelView::syncArpeggio() {
    // The update runs on the main queue, where views may be changed, whichever thread the
    // notification came from. If the panel is gone before the block runs, nothing happens. This
    // needs a panel owned by a shared pointer; otherwise the weak pointer is empty.
    std::weak_ptr<ZVArpeggiatorMenuPanelView> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        if (auto self = weak.lock()) self->syncArpeggioNow();
    });
}

// Reads each option's current value from the engine, has the manager turn it into a name and puts
// that on the button. Without a manager there are no names, and the titles stay as they are.
void ZVArpeggiatorMenuPanelView::syncArpeggioNow() {
    if (!manager_) return;
    const std::shared_ptr<ZVWidgetIntegrationProtocol> screen = wip_.lock();
    Vizer* engine = screen ? screen->engine() : nullptr;
    // Without an engine every option reads as 0, as the facade answers while it is inactive.
    auto value = [engine](ZVArpeggiatorOption option) -> int {
        if (!engine) return 0;
        switch (option) {
            case ZVArpeggiatorOption::sortOrder: return engine->getArpeggiatorSortOrder();
            case ZVArpeggiatorOption::velocityMode: return engine->getArpeggiatorVelocityMode();
            case ZVArpeggiatorOption::direction: return engine->getArpeggiatorDirection();
            case ZVArpeggiatorOption::stepSize: return engine->getArpeggiatorStepSize();
            case ZVArpeggiatorOption::octaveRange: return engine->getArpeggiatorOctaveRange();
            case ZVArpeggiatorOption::patternLength: return engine->getArpeggiatorPatternLength();
        }
        // Reached when the value matches none of the options listed above.
        return 0;
    };
    for (ZVArpeggiatorOption option : kArpeggiatorOptions) {
        // The sign is tested before the conversion, because -1 as an unsigned number would become
        // a huge index.
        const int current = value(option);
        // A negative value is past the end of every list: no title.
        const std::optional<std::string> name =
            current < 0 ? std::nullopt : manager_->getName(option, static_cast<unsigned>(current));
        if (auto titled = button(option)) titled->setTitle(name);
    }
}

// ---- lists

void ZVArpeggiatorMenuPanelView::optionPressed(ZVArpeggiatorOption option, Button& sender) {
    // A press toggles the option's list. Opening one fades out the others, so the lists do not
    // pile up over each other.
    const std::shared_ptr<TableView> list = table(option);
    if (!list) return;
    if (!list->isHidden()) {
        hideMenuTable(*list);
        return;
    }
    // The manager brings the list in line with its button before the list becomes visible.
    if (manager_) manager_->syncTableWithButton(&sender);
    for (ZVArpeggiatorOption other : kArpeggiatorOptions)
        if (other != option)
            if (auto otherList = table(other)) hideMenuTable(*otherList);
    showMenuTable(*list);
}

bool ZVArpeggiatorMenuPanelView::isMenuTableOpen(ZVArpeggiatorOption option) const {
    const std::shared_ptr<TableView> list = table(option);
    // A list that is fading out still counts as open until the animation's completion hides it.
    return list && !list->isHidden();
}

// The alpha goes to 0 before the list is unhidden, so it does not flash at full strength before
// the fade begins. This also clears an alpha of 1 left by hideAllTablesAtOnce.
void ZVArpeggiatorMenuPanelView::showMenuTable(TableView& table) {
    table.setAlpha(0);
    table.setHidden(false);
    TableView* shown = &table;
    ViewNode::animate(kFadeSeconds, [shown] { shown->setAlpha(1); });
}

// Hidden lists return at once, so closing all of them starts animations just for those on show.
// The list is hidden in the completion, not before, or the fade could not be seen. The lifetime
// token tells the completion whether the list still exists.
void ZVArpeggiatorMenuPanelView::hideMenuTable(TableView& table) {
    if (table.isHidden()) return;
    TableView* faded = &table;
    std::weak_ptr<const void> alive = table.lifetime();
    ViewNode::animate(
        kFadeSeconds, [faded] { faded->setAlpha(0); },
        [faded, alive](bool) { hideArpMenuViewIfTransparent(faded, alive); });
}

void ZVArpeggiatorMenuPanelView::hideAllTables() {
    for (const auto& weakList : tables_)
        if (auto list = weakList.lock()) hideMenuTable(*list);
}

// Hides without a fade and leaves the alpha alone, which is enough because showMenuTable resets
// it.
void ZVArpeggiatorMenuPanelView::hideAllTablesAtOnce() {
    for (const auto& weakList : tables_)
        if (auto list = weakList.lock()) list->setHidden(true);
}

void ZVArpeggiatorMenuPanelView::tapGesture(platform::ui::GestureRecognizer& recognizer) {
    // The other states of the gesture are ignored, so one tap closes the lists once.
    if (recognizer.state() == platform::ui::GestureState::ended) hideAllTables();
}

// Climbs from the touched view towards the panel, so a touch on a cell inside a list counts as one
// on the list. An expired button or list yields null and cannot match, because v is not null
// inside the loop. A null view gives false.
bool ZVArpeggiatorMenuPanelView::belongsToButtonOrTable(const platform::ui::View* view) const {
    for (const platform::ui::View* v = view; v && v != this; v = v->superview()) {
        for (const auto& weakButton : buttons_)
            if (weakButton.lock().get() == v) return true;
        for (const auto& weakList : tables_)
            if (weakList.lock().get() == v) return true;
    }
    return false;
}

bool ZVArpeggiatorMenuPanelView::shouldReceiveTouch(platform::ui::GestureRecognizer& /*recognizer*/,
                                                    const platform::ui::Touch& touch) {
    // Touches on buttons and lists are kept from the recognizer. Otherwise a tap on a button would
    // also run hideAllTables and work against the list it has just opened.
    return !belongsToButtonOrTable(touch.view());
}

// Open lists hang over the panel's edge, where a test of the bounds alone would lose their
// touches. The lists are direct subviews, so their frames and the given point share the panel's
// coordinates. Hidden lists do not count, and touches there go past the panel.
bool ZVArpeggiatorMenuPanelView::hitTest(platform::ui::Point local) const {
    if (bounds().contains(local)) return true;
    for (const auto& weakList : tables_) {
        const std::shared_ptr<TableView> list = weakList.lock();
        if (list && !list->isHidden() && list->frame().contains(local)) return true;
    }
    return false;
}

// ---- the panel

void ZVArpeggiatorMenuPanelView::showPanel() {
    // A panel already on show is left alone, so a repeated call neither restarts the fade nor
    // closes an open list. One that is hidden or transparent goes on.
    if (!isHidden() && alpha() != 0) return;
    setAlpha(0);
    setHidden(false);
    ViewNode::animate(kFadeSeconds, [this] { setAlpha(1); });
    // The panel opens with its lists closed, whatever was open when it went away.
    hideAllTablesAtOnce();
}

void ZVArpeggiatorMenuPanelView::hidePanel() {
    // A panel that is hidden or already at alpha 0 needs no second fade.
    if (isHidden() || alpha() == 0) return;
    std::weak_ptr<const void> alive = lifetime();
    ViewNode* self = this;
    ViewNode::animate(
        kFadeSeconds, [self] { self->setAlpha(0); },
        [self, alive](bool) { hideArpMenuViewIfTransparent(self, alive); });
    // The lists vanish at once while the panel fades, so none is still open when it is shown
    // again.
    hideAllTablesAtOnce();
}
