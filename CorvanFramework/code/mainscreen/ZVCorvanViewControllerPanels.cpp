// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's overlays and strips: the presets panel and the settings overlay over the
// dimming screen overlay (one at a time), the two controller strips sliding in and out sideways,
// their controller types, the edge swipes, the strips brought in line with the engine, and the
// embedded controllers.

#include <cctype>
#include <cmath>
#include <optional>

#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVAppEvents.h"
#include "ZVArpeggiatorMenuPanelView.h"
#include "ZVControllersViewController.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVPanelFit.h"
#include "ZVScreenOverlay.h"
#include "foundation/MainQueue.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/views/Button.h"
#include "ui/views/ViewNode.h"

using platform::ui::GestureState;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// A null view yields a default rectangle, so the strip code below can do its arithmetic without
// testing each container first.
Rect frameOf(const std::shared_ptr<ViewNode>& view) { return view ? view->frame() : Rect{}; }

// This and the small helpers after it ignore a null view. Callers rely on that and pass nullptr to
// mean "leave this view alone", as showSettings() does for the toolbar on anything but an iPhone
// and hideSettings() for the dimming while the presets panel is up.
void setAlpha(const std::shared_ptr<ViewNode>& view, double alpha) {
    if (view) view->setAlpha(alpha);
}

void setHidden(const std::shared_ptr<ViewNode>& view, bool hidden) {
    if (view) view->setHidden(hidden);
}

// A fade-out's completion hides the view only when nothing faded it in again meanwhile.
void hideIfTransparent(const std::shared_ptr<ViewNode>& view) {
    // The exact comparison works because the fades here end on a literal 0. A view that a later
    // call has meanwhile set back to 1 fails the test and stays visible.
    if (view && view->alpha() == 0) view->setHidden(true);
}

void needsLayout(const std::shared_ptr<ViewNode>& view) {
    if (view) view->setNeedsLayout();
}

// Judged by the hidden flag and not by alpha, so a panel in the middle of its fade-out still
// counts as shown until the completion hides it.
bool shown(const std::shared_ptr<ViewNode>& view) { return view && !view->isHidden(); }

// "KEYS" -> "Keys": each word's first letter upper case, the rest lower case.
std::string capitalised(const std::string& text) {
    std::string out = text;
    bool wordStart = true;
    for (char& c : out) {
        // The character functions take values in the range of unsigned char. Where char is signed,
        // a byte above 127 passed directly would be negative and the result undefined.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            c = static_cast<char>(wordStart ? std::toupper(u) : std::tolower(u));
            wordStart = false;
        } else {
            // A digit does not open a new word, while a space or a punctuation mark does: "KEYS
            // 2ND" becomes "Keys 2nd", and "A-B" stays "A-B".
            wordStart = !std::isdigit(u);
        }
    }
    return out;
}

// The horizontal travel of a pan recognizer so far; 0 for another kind.
double horizontalTranslation(platform::ui::GestureRecognizer& recognizer) {
    auto* pan = dynamic_cast<platform::ui::PanGestureRecognizer*>(&recognizer);
    return pan ? pan->translationInView(nullptr).x : 0;
}

}  // namespace

// ---- helpers

void ZVCorvanViewController::animatePanels(std::function<void()> changes, std::function<void()> completion) {
    // As a plugin nothing is animated: the changes and the completion have both run by the time
    // this returns. Code that follows a call must therefore work whether the completion has
    // already run or is still to come.
    if (ZVDevice::operatesAsPlugin()) {
        changes();
        if (completion) completion();
        return;
    }
    // The completion is dropped when the screen is gone by the end of the animation. Callers
    // depend on this check, because their completions capture a bare this. The changes get no such
    // check, so they capture the views they touch by shared pointer.
    std::weak_ptr<ZVCorvanViewController> weak = self();
    ViewNode::animate(kPanelAnimationSeconds, std::move(changes), [weak, completion = std::move(completion)](bool) {
        if (completion && weak.lock()) completion();
    });
}

void ZVCorvanViewController::later(std::function<void(ZVCorvanViewController&)> work) {
    // Waiting work holds a weak reference and so does not keep a closed screen alive. Once it
    // starts, the locked pointer keeps the screen in existence until the work returns.
    std::weak_ptr<ZVCorvanViewController> weak = self();
    platform::MainQueue::shared().async([weak, work = std::move(work)] {
        if (auto screen = weak.lock()) work(*screen);
    });
}

// This marks views for layout and moves nothing itself. The strip methods pass true after the top
// strip has come or gone, since the arpeggiator menu may be anchored to a key there, and false
// after the bottom one.
void ZVCorvanViewController::updatePanelConstraints(bool withArpeggiatorMenuPanel) {
    needsLayout(parts_.presetPanel);
    needsLayout(parts_.settingsContainer);
    needsLayout(parts_.sidebar);
    needsLayout(parts_.sidebarToolbar);
    if (withArpeggiatorMenuPanel) needsLayout(parts_.arpeggiatorMenuPanelView);
}

// ---- the presets panel and the settings overlay

bool ZVCorvanViewController::presetsShown() const { return shown(parts_.presetPanel); }
bool ZVCorvanViewController::settingsShown() const { return shown(parts_.settingsContainer); }

void ZVCorvanViewController::showPresets() {
    const auto& presets = parts_.presetPanel;
    if (!presets || !presets->isHidden()) return;
    if (parts_.toolbar) parts_.toolbar->hideTempoDialog();
    const std::shared_ptr<ViewNode> overlay = parts_.screenOverlay;
    const auto& settings = parts_.settingsContainer;
    const bool phone = ZVDevice::iPhone();
    // With the settings up the dimming already has its full alpha, and fading it in again from 0
    // would make the screen flicker. On an iPhone the settings had hidden the toolbar;
    // hideSettings() does not run on this path, so the toolbar is brought back here.
    if (settingsShown()) {
        // From one overlay straight to the other: the dimming stays.
        presets->setAlpha(1);
        presets->setHidden(false);
        settings->setHidden(true);
        if (phone) {
            setAlpha(parts_.toolbarView, 1);
            setHidden(parts_.toolbarView, false);
        }
    } else {
        // Alpha drops to 0 before the view is unhidden. In the other order it could flash up at
        // its old alpha before the fade begins. The panel below follows the same order.
        setAlpha(overlay, 0);
        setHidden(overlay, false);
        presets->setAlpha(0);
        presets->setHidden(false);
        animatePanels(
            [overlay, presets, settings] {
                setAlpha(overlay, kScreenOverlayAlpha);
                presets->setAlpha(1);
                setAlpha(settings, 0);
            },
            [this, presets, settings] {
                needsLayout(presets);
                hideIfTransparent(settings);
                notificationCenter()->post(ZVPresetsShownNotification);
            });
    }
    if (parts_.presetsTable) parts_.presetsTable->syncState();
    if (parts_.screenOverlay) parts_.screenOverlay->updateConstraints();
}

void ZVCorvanViewController::hidePresets() {
    const auto& presets = parts_.presetPanel;
    if (!presets || presets->isHidden()) return;
    const std::shared_ptr<ViewNode> overlay = parts_.screenOverlay;
    // Both views stay unhidden during the fade, so presetsShown() remains true until the
    // completion has hidden the panel. As a plugin it is already false when this method returns.
    animatePanels(
        [overlay, presets] {
            setAlpha(overlay, 0);
            presets->setAlpha(0);
        },
        [this, overlay, presets] {
            hideIfTransparent(overlay);
            hideIfTransparent(presets);
            notificationCenter()->post(ZVPresetsHiddenNotification);
            autoShowReviewPopup();
        });
}

void ZVCorvanViewController::togglePresets() {
    if (presetsShown())
        hidePresets();
    else
        showPresets();
}

void ZVCorvanViewController::showSettings() {
    const auto& settings = parts_.settingsContainer;
    if (!settings) return;
    if (parts_.toolbar) parts_.toolbar->hideTempoDialog();
    const std::shared_ptr<ViewNode> overlay = parts_.screenOverlay;
    const auto& presets = parts_.presetPanel;
    const bool phone = ZVDevice::iPhone();
    // On an iPhone the settings overlay covers the toolbar.
    const std::shared_ptr<ViewNode> toolbar = phone ? parts_.toolbarView : nullptr;
    if (presetsShown()) {
        settings->setAlpha(1);
        settings->setHidden(false);
        presets->setHidden(true);
        setAlpha(toolbar, 0);
        setHidden(toolbar, true);
    } else if (settings->isHidden() || settings->alpha() < 1) {
        // This branch also takes settings caught in their fade-out, unhidden but with an alpha
        // below 1, and starts them again from 0. Settings that are fully shown skip both branches
        // and only get the layout requests at the end.
        setAlpha(overlay, 0);
        setHidden(overlay, false);
        settings->setAlpha(0);
        settings->setHidden(false);
        setAlpha(toolbar, 1);
        setHidden(toolbar, false);
        animatePanels(
            [overlay, settings, presets, toolbar] {
                setAlpha(overlay, kScreenOverlayAlpha);
                settings->setAlpha(1);
                setAlpha(presets, 0);
                setAlpha(toolbar, 0);
            },
            [this, presets, toolbar] {
                // The alpha test matters when hideSettings() is called before this fade has ended.
                // It sets the toolbar's alpha back to 1, and this completion then leaves the
                // toolbar visible instead of hiding it under a closing overlay.
                hideIfTransparent(presets);
                hideIfTransparent(toolbar);
                notificationCenter()->post(ZVShowSettingsPanelNotification);
            });
    }
    needsLayout(settings);
    if (parts_.screenOverlay) parts_.screenOverlay->updateConstraints();
}

void ZVCorvanViewController::hideSettings() {
    const auto& settings = parts_.settingsContainer;
    if (!settings) return;
    // The dimming stays while the presets panel is up: it belongs to that one then.
    const std::shared_ptr<ViewNode> overlay = presetsShown() ? nullptr : parts_.screenOverlay;
    const std::shared_ptr<ViewNode> toolbar = ZVDevice::iPhone() ? parts_.toolbarView : nullptr;
    animatePanels(
        [overlay, settings, toolbar] {
            setAlpha(overlay, 0);
            settings->setAlpha(0);
            setAlpha(toolbar, 1);
        },
        [this, overlay, settings, toolbar] {
            hideIfTransparent(overlay);
            hideIfTransparent(settings);
            setHidden(toolbar, false);
            autoShowReviewPopup();
        });
}

void ZVCorvanViewController::toggleSettings() {
    if (settingsShown())
        hideSettings();
    else
        showSettings();
}

void ZVCorvanViewController::ensureBanksAreVisible() {
    if (parts_.presetsTable) parts_.presetsTable->ensureBanksAreVisible();
}

void ZVCorvanViewController::ensurePresetsAreVisible() {
    if (parts_.presetsTable) parts_.presetsTable->ensurePresetsAreVisible();
}

void ZVCorvanViewController::toggleKBScales() {
    // Only a visible scales panel makes this a request to hide. With the settings open on
    // something else the code goes on: the notification asks for the scales, and showSettings()
    // finds the overlay already shown and merely lays it out again.
    if (parts_.settingsOverlay && parts_.settingsOverlay->isScalesPanelVisible()) {
        hideSettings();
        return;
    }
    notificationCenter()->post(ZVShowScalesNotification);
    showSettings();
}

void ZVCorvanViewController::showArpeggiatorMenuPanel() {
    if (!parts_.arpeggiatorMenuPanel) return;
    // The menu stands beside the strip's key that opens it.
    if (auto menu = std::dynamic_pointer_cast<ZVArpeggiatorMenuPanelView>(parts_.arpeggiatorMenuPanelView)) {
        // The top strip is asked first, and the first key that sits in a view hierarchy wins. When
        // neither strip offers one, the menu keeps the anchor it had before and is still shown.
        for (const auto& strip : {parts_.controllersTop, parts_.controllersBottom}) {
            auto controllers = std::dynamic_pointer_cast<ZVControllersViewController>(strip);
            auto key = controllers ? controllers->arpeggiatorMenuExpandButton() : nullptr;
            if (key && key->superview()) {
                menu->setAnchorView(key);
                menu->setNeedsLayout();
                break;
            }
        }
    }
    parts_.arpeggiatorMenuPanel->showPanel();
}

void ZVCorvanViewController::hideArpeggiatorMenuPanel() {
    if (parts_.arpeggiatorMenuPanel) parts_.arpeggiatorMenuPanel->hidePanel();
}

// Should both panels be unhidden, the height of the settings counts. 0 means that no panel is
// shown or that the controller which knows its height is missing.
unsigned ZVCorvanViewController::visiblePanelHeight() {
    if (settingsShown()) return parts_.settingsOverlay ? parts_.settingsOverlay->getPreferredHeight() : 0;
    if (presetsShown()) return parts_.presetPanelOverlay ? parts_.presetPanelOverlay->getPreferredHeight() : 0;
    return 0;
}

// ---- strip visibility

bool ZVCorvanViewController::topControllerVisible() { return controllerContainerTopVisible_ && !simplifiedOperation_; }

// The stored flag is what was asked for, and simplified operation masks it without changing it. A
// strip can therefore return to its former state once that mode ends and its visibility is applied
// again.
bool ZVCorvanViewController::bottomControllerVisible() {
    return controllerContainerBottomVisible_ && !simplifiedOperation_;
}

// The flag is stored first because the update reads it back through topControllerVisible(). In
// simplified operation the new flag is kept while the container stays hidden.
void ZVCorvanViewController::setTopControllerVisible(bool visible) {
    controllerContainerTopVisible_ = visible;
    updateTopControllerVisibility();
}

void ZVCorvanViewController::setBottomControllerVisible(bool visible) {
    controllerContainerBottomVisible_ = visible;
    updateBottomControllerVisibility();
}

namespace {

// The strip draws only while its container shows: resources come before the container is shown
// and go after it is hidden.
void applyStripVisibility(bool visible, ZVControllerStrip* strip, ViewNode* container) {
    if (visible && strip) strip->attachVisibleResources();
    if (container) container->setHidden(!visible);
    if (!visible && strip) strip->releaseVisibleResources();
}

}  // namespace

void ZVCorvanViewController::updateTopControllerVisibility() {
    applyStripVisibility(topControllerVisible(), parts_.controllersTop.get(), parts_.controllerContainerTop.get());
    // The strips' width follows whether the sidebar still fits above them.
    updateControllerContainerDimensions();
}

void ZVCorvanViewController::updateBottomControllerVisibility() {
    applyStripVisibility(bottomControllerVisible(), parts_.controllersBottom.get(),
                         parts_.controllerContainerBottom.get());
    updateControllerContainerDimensions();
}

unsigned ZVCorvanViewController::visibleControllerHeight() {
    if (simplifiedOperation_ || !bottomControllerVisible()) return 0;
    const double height = frameOf(parts_.controllerContainerBottom).height;
    // Converting a negative double to unsigned is undefined, so anything not above 0 gives 0.
    // Fractions are cut off: a height of 150.7 counts as 150.
    return height > 0 ? static_cast<unsigned>(height) : 0;
}

// ---- showing and hiding the strips

void ZVCorvanViewController::showControllerTop(bool exclusive) {
    // Any type but the arpeggiator closes the arpeggiator's menu. The strip must already have its
    // new type when this is called, which is why toggleControllerWithType() calls setType() first.
    if (!parts_.controllersTop || parts_.controllersTop->type() != kControllerArpeggiator)
        notificationCenter()->post(ZVHideArpeggiatorMenuPanelNotification);
    resetAutomaticPanning();
    const std::shared_ptr<ViewNode> container = parts_.controllerContainerTop;
    // The frame is read once, and its size and y are reused for every placement below. The
    // container's dimensions must be current before the call, so toggleControllerWithType() and
    // syncSettingsNow() run updateControllerContainerDimensions() beforehand.
    const Rect f = frameOf(container);
    auto completion = [this] {
        notificationCenter()->post(ZVShowTopControllerCompletedNotification);
        // The engine's flag and the layout requests wait for a later turn of the main queue, when
        // the container has its final frame and the present chain of calls has ended.
        later([](ZVCorvanViewController& screen) {
            if (Vizer* vizer = screen.engine()) vizer->setControllerHiddenTop(false);
            screen.updatePanelConstraints(true);
        });
    };
    // An iPhone shows one strip at a time whatever the caller asks for. When the bottom strip is
    // not visible there is nothing to replace, and even an exclusive call slides the strip in the
    // ordinary way.
    if ((exclusive || ZVDevice::iPhone()) && bottomControllerVisible()) {
        // Alone, at once, on the bottom edge.
        setBottomControllerVisible(false);
        // The strip takes the place of the bottom one: in a view 800 high, a strip of height 150
        // goes to y = 650.
        if (container) container->setFrame(Rect{{0, view()->frame().height - f.height}, f.width, f.height});
        setTopControllerVisible(true);
        completion();
        return;
    }
    // The container is unhidden before the animation, since a hidden one would slide in unseen.
    // The slide changes only x and keeps the y read above.
    setTopControllerVisible(true);
    animatePanels(
        [container, f] {
            if (container) container->setFrame(Rect{{0, f.origin.y}, f.width, f.height});
        },
        completion);
}

void ZVCorvanViewController::showControllerBottom(bool exclusive) {
    resetAutomaticPanning();
    const std::shared_ptr<ViewNode> container = parts_.controllerContainerBottom;
    const Rect f = frameOf(container);
    const double viewHeight = view()->frame().height;
    auto completion = [this] {
        later([](ZVCorvanViewController& screen) {
            if (Vizer* vizer = screen.engine()) vizer->setControllerHiddenBottom(false);
            screen.updatePanelConstraints(false);
        });
    };
    if ((exclusive || ZVDevice::iPhone()) && topControllerVisible()) {
        // The top strip is about to disappear, and the arpeggiator menu may be standing beside one
        // of its keys, so the menu is closed first.
        notificationCenter()->post(ZVHideArpeggiatorMenuPanelNotification);
        setTopControllerVisible(false);
        if (container) container->setFrame(Rect{{0, viewHeight - f.height}, f.width, f.height});
        setBottomControllerVisible(true);
        completion();
        return;
    }
    setBottomControllerVisible(true);
    // A shown top strip moves up to stand directly on the bottom one.
    const std::shared_ptr<ViewNode> top = topControllerVisible() ? parts_.controllerContainerTop : nullptr;
    std::optional<Rect> topTarget;
    if (top) {
        const Rect t = top->frame();
        // With a view 800 high, a bottom strip of 150 and a top strip of 120, y becomes 800 - (150
        // + 120) = 530. The top strip then ends at 650, where a bottom strip resting on the lower
        // edge begins.
        topTarget = Rect{{t.origin.x, viewHeight - (f.height + t.height)}, t.width, t.height};
    }
    animatePanels(
        [container, f, top, topTarget] {
            if (container) container->setFrame(Rect{{0, f.origin.y}, f.width, f.height});
            // topTarget is filled exactly when top is set, so the test of top also guards the
            // dereference.
            if (top) top->setFrame(*topTarget);
        },
        completion);
}

void ZVCorvanViewController::hideControllerTop() {
    // The flag falls only in the completion below. Until then topControllerVisible() can still
    // answer true, and other code has to treat a strip that is sliding out as present.
    if (!controllerContainerTopVisible_) return;
    // Remembered for showControllerGesture(), which brings back the strip hidden last when neither
    // is up.
    lastHiddenWasBottom_ = false;
    notificationCenter()->post(ZVHideArpeggiatorMenuPanelNotification);
    resetAutomaticPanning();
    std::shared_ptr<ZVMetalView> metal = metalView();
    // The vertical margin is set for the state after the slide: minus the height of the strip that
    // remains, or 0 when none does. With a bottom strip 150 high it becomes -150. The horizontal
    // margin is kept.
    if (metal)
        metal->setContentOffsetMargin(
            CGPoint{metal->contentOffsetMargin().x,
                    bottomControllerVisible() ? -frameOf(parts_.controllerContainerBottom).height : 0.0});
    const std::shared_ptr<ViewNode> container = parts_.controllerContainerTop;
    const Rect f = frameOf(container);
    const bool leftHanded = getLeftHanded();
    animatePanels(
        [container, f, leftHanded] {
            // The strip leaves by exactly its own width, to the left for right-handed use and to
            // the right for left-handed use. A strip 1000 wide ends at x = -1000 or x = 1000.
            if (container) container->setFrame(Rect{{leftHanded ? f.width : -f.width, f.origin.y}, f.width, f.height});
        },
        [this, container, f, leftHanded] {
            if (Vizer* vizer = engine()) vizer->setControllerHiddenTop(true);
            // After the slide the container is parked at a fixed distance on the side it left by,
            // no longer tied to its width.
            if (container)
                container->setFrame(
                    Rect{{leftHanded ? kHiddenContainerOffset : -kHiddenContainerOffset, f.origin.y}, f.width, f.height});
            setTopControllerVisible(false);
            // Clamped again to the larger visible area.
            if (std::shared_ptr<ZVMetalView> m = metalView()) m->setContentOffset(m->contentOffset());
            later([](ZVCorvanViewController& screen) { screen.updatePanelConstraints(true); });
        });
}

void ZVCorvanViewController::hideControllerBottom() {
    if (!controllerContainerBottomVisible_) return;
    lastHiddenWasBottom_ = true;
    resetAutomaticPanning();
    std::shared_ptr<ZVMetalView> metal = metalView();
    // The mirror image of hideControllerTop(): here the top strip is the one that may remain, so
    // its height sets the vertical margin.
    if (metal)
        metal->setContentOffsetMargin(CGPoint{metal->contentOffsetMargin().x,
                                              topControllerVisible() ? -frameOf(parts_.controllerContainerTop).height : 0.0});
    const std::shared_ptr<ViewNode> container = parts_.controllerContainerBottom;
    const Rect f = frameOf(container);
    const bool leftHanded = getLeftHanded();
    // A shown top strip comes down to the bottom edge.
    const std::shared_ptr<ViewNode> top = topControllerVisible() ? parts_.controllerContainerTop : nullptr;
    std::optional<Rect> topTarget;
    if (top) {
        const Rect t = top->frame();
        // In a view 800 high, a top strip of 120 goes to y = 680. Above a bottom strip of 150 it
        // had stood at 530, so it comes down by the height of the strip that leaves.
        topTarget = Rect{{t.origin.x, view()->frame().height - t.height}, t.width, t.height};
    }
    animatePanels(
        [container, f, leftHanded, top, topTarget] {
            if (container) container->setFrame(Rect{{leftHanded ? f.width : -f.width, f.origin.y}, f.width, f.height});
            if (top) top->setFrame(*topTarget);
        },
        [this, container, f, leftHanded] {
            if (Vizer* vizer = engine()) vizer->setControllerHiddenBottom(true);
            if (container)
                container->setFrame(
                    Rect{{leftHanded ? kHiddenContainerOffset : -kHiddenContainerOffset, f.origin.y}, f.width, f.height});
            setBottomControllerVisible(false);
            if (std::shared_ptr<ZVMetalView> m = metalView()) m->setContentOffset(m->contentOffset());
            later([](ZVCorvanViewController& screen) { screen.updatePanelConstraints(false); });
        });
}

// ---- controller types

namespace {

// On the desktop a strip comes alone, folding the other away, where the two together would leave
// the panel less than its share of the window.
bool stripsCrowdThePanel(double windowHeight, double toolbarHeight, const ZVCorvanViewController::Parts& parts) {
    // Elsewhere the answer is false and the strips may stand together. An iPhone needs no rule
    // here, because the show methods enforce a single strip themselves.
    if (ZVDevice::type() != ZVDeviceTypes::Mac) return false;
    return !ZVPanelFit::stripsFit(windowHeight, toolbarHeight, frameOf(parts.controllerContainerTop).height,
                                  frameOf(parts.controllerContainerBottom).height);
}

}  // namespace

void ZVCorvanViewController::toggleControllerWithType(unsigned type) {
    Vizer* vizer = engine();
    // This is a lambda because the answer depends on the containers' heights. It has to be asked
    // after setType() and updateControllerContainerDimensions() have run for the new type; worked
    // out here, it would measure the strips as they were before the press.
    auto alone = [this] { return stripsCrowdThePanel(view()->frame().height, visibleToolbarHeight(), parts_); };
    if (isTopControllerType(type)) {
        // The engine gets the type on every press, including one that hides the strip, so it keeps
        // knowing which controller was chosen last.
        if (vizer) vizer->setControllerTypeTop(static_cast<int>(type));
        const auto& strip = parts_.controllersTop;
        // A second press on the controller shown hides it.
        if (topControllerVisible() && strip && (strip->type() & type)) {
            hideControllerTop();
        } else {
            if (strip) strip->setType(type);
            updateControllerContainerDimensions();
            showControllerTop(alone());
        }
    } else {
        if (vizer) vizer->setControllerTypeBottom(static_cast<int>(type));
        const auto& strip = parts_.controllersBottom;
        if (bottomControllerVisible() && strip && (strip->type() & type)) {
            hideControllerBottom();
        } else {
            // The order matters: the type is set first, the dimensions are updated next, and only
            // then does showControllerBottom() read the frame it will place.
            if (strip) strip->setType(type);
            updateControllerContainerDimensions();
            showControllerBottom(alone());
        }
    }
    // Written after the engine has been given the new type, so the saved patch state includes it.
    if (vizer) vizer->writePatchState();
    notificationCenter()->post(ZVControllersToggledNotification);
}

void ZVCorvanViewController::toggleController(const platform::ui::Button& sender) {
    const std::string title = sender.title().value_or("");
    // Titles are matched exactly, in capitals. A missing title or one that matches none of the
    // four below selects the expanded keys.
    unsigned type = kControllerKeysExpanded;
    if (title == "KEYS")
        type = kControllerKeys;
    else if (title == "PLEXA")
        type = kControllerPlexa;
    else if (title == "ARP")
        type = kControllerArpeggiator;
    else if (title == "RIBBON")
        type = kControllerRibbon;
    ZVAppEvents::logControllerEvent(capitalised(title));
    toggleControllerWithType(type);
}

bool ZVCorvanViewController::isControllerActive(unsigned type) {
    Vizer* vizer = engine();
    if (!vizer) return false;
    // The engine is asked which type is chosen, not whether its strip is on the screen, so the
    // controller of a hidden strip can still be active. The match must be exact, unlike the
    // shared-bit test in toggleControllerWithType().
    const int active = isTopControllerType(type) ? vizer->getControllerTypeTop() : vizer->getControllerTypeBottom();
    return active == static_cast<int>(type);
}

void ZVCorvanViewController::bigSwitch() {
    // The dimensions come first, because both the crowding test and showControllerBottom() read
    // the containers' frames.
    updateControllerContainerDimensions();
    showControllerBottom(stripsCrowdThePanel(view()->frame().height, visibleToolbarHeight(), parts_));
}

// ---- the engine's strips

void ZVCorvanViewController::syncSettings() {
    later([](ZVCorvanViewController& screen) { screen.syncSettingsNow(); });
}

void ZVCorvanViewController::syncSettingsNow() {
    Vizer* vizer = engine();
    // Until the screen is ready and the engine is activated, the strips are left as they are.
    // Nothing is queued for a retry, so a later call has to bring them in line.
    if (!readyForAppearance() || !vizer || !vizer->isActivated()) return;
    const auto topType = static_cast<unsigned>(vizer->getControllerTypeTop());
    const auto bottomType = static_cast<unsigned>(vizer->getControllerTypeBottom());
    if (topType != kControllerArpeggiator) notificationCenter()->post(ZVHideArpeggiatorMenuPanelNotification);
    if (parts_.controllersTop) parts_.controllersTop->setType(topType);
    if (parts_.controllersBottom) parts_.controllersBottom->setType(bottomType);
    updateControllerContainerDimensions();

    const bool top = topControllerVisible(), bottom = bottomControllerVisible();
    // The engine wants the bottom strip but only the top one is up, so the exclusive call
    // exchanges them.
    if (top && !bottom && !vizer->getControllerHiddenBottom()) {
        showControllerBottom(true);
        return;
    }
    // The opposite exchange asks for more: the engine must also mark the bottom strip as hidden.
    // When it marks both as showing, the bottom strip stays.
    if (!top && bottom && !vizer->getControllerHiddenTop() && vizer->getControllerHiddenBottom()) {
        showControllerTop(true);
        return;
    }
    const unsigned stripTop = parts_.controllersTop ? parts_.controllersTop->type() : topType;
    if (top && !(stripTop & topType)) {
        showControllerTop(false);
    } else {
        // The top strip is not moved on this path, yet the notification goes out just as it does
        // at the end of showControllerTop(), so listeners hear it either way.
        notificationCenter()->post(ZVShowTopControllerCompletedNotification);
    }
    if (!bottomControllerVisible()) return;
    // Top and bottom types share no bit: a shown bottom strip is placed again after the new sizes.
    const unsigned stripBottom = parts_.controllersBottom ? parts_.controllersBottom->type() : bottomType;
    if (!(stripBottom & topType)) showControllerBottom(false);
}

// ---- edge swipes

void ZVCorvanViewController::showControllerGesture(GestureRecognizer& recognizer) {
    const GestureState state = recognizer.state();
    if (state == GestureState::began) {
        needShow_ = true;
        return;
    }
    // A show needs a gesture that has begun and more than 1 unit of sideways travel in either
    // direction, so -3 counts as 3. needShow_ is cleared at the end, and further changes of the
    // same gesture do nothing.
    if (state != GestureState::changed || !needShow_ || std::fabs(horizontalTranslation(recognizer)) <= 1) return;
    const bool top = topControllerVisible(), bottom = bottomControllerVisible();
    if (!top && bottom)
        showControllerTop(false);
    else if (top && !bottom)
        showControllerBottom(false);
    else if (!top && !bottom) {
        if (lastHiddenWasBottom_)
            showControllerBottom(false);
        else
            showControllerTop(false);
    }
    needShow_ = false;
}

void ZVCorvanViewController::hideControllerGesture(GestureRecognizer& recognizer) {
    const GestureState state = recognizer.state();
    const double y = recognizer.locationInView(view().get()).y;
    const double travel = std::fabs(horizontalTranslation(recognizer));
    // A strip being played is not swiped away.
    auto consider = [&](bool visible, const std::shared_ptr<ZVControllerStrip>& strip,
                        const std::shared_ptr<ViewNode>& container, bool& armed, void (ZVCorvanViewController::*hide)()) {
        if (!visible || !container || (strip && strip->hasActiveTouches())) return;
        const Rect f = container->frame();
        // The bounds are exclusive: a container at y = 650 with height 150 reacts strictly between
        // 650 and 800. The touch is measured in the screen's view, so the container's frame has to
        // be in that view's coordinates too.
        if (!(y > f.origin.y && y < f.origin.y + f.height)) return;
        if (state == GestureState::began) {
            // Each strip has its own flag, set when a gesture begins on it. The hide clears the
            // flag, so further changes of the same swipe do not start it again.
            armed = true;
        } else if (state == GestureState::changed && armed && travel > 1) {
            (this->*hide)();
            armed = false;
        }
    };
    consider(topControllerVisible(), parts_.controllersTop, parts_.controllerContainerTop, needHideTop_,
             &ZVCorvanViewController::hideControllerTop);
    consider(bottomControllerVisible(), parts_.controllersBottom, parts_.controllerContainerBottom, needHideBottom_,
             &ZVCorvanViewController::hideControllerBottom);
    notificationCenter()->post(ZVControllersHiddenFromEdgeNotification);
}

// ---- embedded controllers

void ZVCorvanViewController::prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::SegueSender sender) {
    ZVMainViewController::prepareForSegue(segue, sender);
    const std::shared_ptr<platform::ui::ViewController>& destination = segue.destination();
    if (segue.identifier() == kEmbedSettingsSegue && parts_.settingsOverlay)
        parts_.settingsOverlay->setEmbeddedViewController(destination);
    if (auto receiver = std::dynamic_pointer_cast<ZVIntegrationReceiver>(destination)) {
        // All three roles are cast from one shared pointer and share its ownership count. Separate
        // shared pointers built from this would each count alone and delete the screen more than
        // once.
        std::shared_ptr<ZVCorvanViewController> me = self();
        receiver->setPip(std::static_pointer_cast<ZVPresetIntegrationProtocol>(me));
        receiver->setUip(std::static_pointer_cast<ZVUIIntegrationProtocol>(me));
        receiver->setWip(std::static_pointer_cast<ZVWidgetIntegrationProtocol>(me));
    }
}
