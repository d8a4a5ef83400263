// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's own overlays: the review and notification popups, the manual browser, the
// performance-video overlay and the feedback mail.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVAppEvents.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVLog.h"
#include "ZVManualBrowser.h"
#include "ZVMetalView.h"
#include "ZVQuickstart.h"
#include "foundation/FileUrl.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"
#include "ui/canvas/Compositor.h"
#include "ui/controllers/Storyboard.h"
#include "ui/views/ViewNode.h"

namespace {

using platform::ui::ViewNode;

// The date a popup was shown, as the store keeps it: seconds since 1970 in the platform's date form.
platform::PlistValue now() {
    // The cast drops the fraction, so this is a whole number of seconds held as a double. The
    // popup checks below test only whether a date is stored, not how old it is.
    return platform::PlistValue(
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
}

// A null view is skipped, so callers may pass a popup that was not attached. Alpha goes to 0
// before the view is unhidden; the other way round it could show at its old alpha before the fade
// starts.
void fadeIn(ViewNode* view, double seconds) {
    if (!view) return;
    view->setAlpha(0);
    view->setHidden(false);
    ViewNode::animate(seconds, [view] { view->setAlpha(1); });
}

}  // namespace

// ---- popups

void ZVCorvanViewController::autoShowReviewPopup() {
    // Never over the quick start (which closes the panels as it opens, and so comes here): the
    // popup waits for the next time a panel closes.
    if (auto presenter = std::dynamic_pointer_cast<ZVQuickstartPresenter>(parts_.quickstart))
        if (auto shown = presenter->quickstartView(); shown && !shown->closing()) return;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
    // The news comes before the review prompt, and the return below keeps one call to one popup.
    // With both conditions met and neither date stored, the first call shows the news and the next
    // one the review prompt.
    if (!defaults->objectForKey(PREF_NOTIFICATION_POPUP_SHOWN) && defaults->boolForKey(PREF_NOTIFICATION_POPUP_CONDITION_MET)) {
        // The stored date is what makes the popup appear once: autoShowReviewPopup and
        // checkNotificationPopup both skip the news while this key has a value.
        defaults->setObject(now(), PREF_NOTIFICATION_POPUP_SHOWN);
        showNotificationPopup();
        return;
    }
    // Stands after the news check on purpose of order: a plug-in can still get the news here, but
    // not the review prompt.
    if (ZVDevice::operatesAsPlugin()) return;
    if (!defaults->objectForKey(PREF_REVIEW_POPUP_SHOWN) && defaults->boolForKey(PREF_REVIEW_POPUP_CONDITION_MET)) {
        defaults->setObject(now(), PREF_REVIEW_POPUP_SHOWN);
        showReviewPopup();
    }
}

// The second way to the news: it needs a review prompt already shown, and does not look at
// PREF_NOTIFICATION_POPUP_CONDITION_MET. It shares the "shown" key with autoShowReviewPopup, so
// the news given by one is not repeated by the other.
void ZVCorvanViewController::checkNotificationPopup() {
    if (ZVDevice::operatesAsPlugin()) return;
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
    if (defaults->objectForKey(PREF_REVIEW_POPUP_SHOWN) && !defaults->objectForKey(PREF_NOTIFICATION_POPUP_SHOWN)) {
        defaults->setObject(now(), PREF_NOTIFICATION_POPUP_SHOWN);
        showNotificationPopup();
    }
}

void ZVCorvanViewController::showReviewPopup() {
    ZVAppEvents::logReviewEvent("Started");
    // Back to the first step, whatever an earlier run left. embedPopups adds steps two and three
    // after step one, so either of them left unhidden would lie over the first card and take its
    // touches.
    for (auto* step : {parts_.reviewPopup1.get(), parts_.reviewPopup2.get(), parts_.reviewPopup3.get()})
        if (step) step->setAlpha(0);
    if (parts_.reviewPopup2) parts_.reviewPopup2->setHidden(true);
    if (parts_.reviewPopup3) parts_.reviewPopup3->setHidden(true);
    fadeIn(parts_.reviewPopup1.get(), 0.1);
}

namespace {

// A later step fades in while the first fades out; the first is hidden once the fade completes.
void showLaterStep(ViewNode* first, ViewNode* step) {
    // Without a later step the first is left as it stands, so its buttons still work.
    if (!step) return;
    step->setAlpha(0);
    step->setHidden(false);
    ViewNode::animate(
        0.4,
        [first, step] {
            if (first) first->setAlpha(0);
            step->setAlpha(1);
        },
        [first](bool) {
            // Hidden in the completion, not in the animation block: hiding it earlier would cut
            // its fade short, and leaving it at alpha 0 alone would keep it in the view tree
            // unhidden.
            if (first) first->setHidden(true);
        });
}

}  // namespace

// Steps two and three are alternatives, not a sequence: in the popups made by embedPopups, the
// first card's "YES, I LIKE IT" leads to step two and "NOT REALLY" to step three.
void ZVCorvanViewController::showReviewPopup2() { showLaterStep(parts_.reviewPopup1.get(), parts_.reviewPopup2.get()); }
void ZVCorvanViewController::showReviewPopup3() { showLaterStep(parts_.reviewPopup1.get(), parts_.reviewPopup3.get()); }
void ZVCorvanViewController::showNotificationPopup() { fadeIn(parts_.notificationPopup.get(), 0.4); }

// As leaveReviewRating has an empty body, this logs the choice and closes the popups, nothing
// more.
void ZVCorvanViewController::leaveReviewRatingAction() {
    ZVAppEvents::logReviewEvent("Rating");
    hideReviewPopups();
    leaveReviewRating();
}

void ZVCorvanViewController::leaveReviewFeedbackAction() {
    ZVAppEvents::logReviewEvent("Feedback");
    hideReviewPopups();
    leaveReviewFeedback();
}

// The news is the manual: it opens in the program's own browser (a plug-in's too).
void ZVCorvanViewController::learnMore() {
    // The popups go first: embedPopups puts them on top of the root view, while the browser is
    // inserted just above the toolbar and would otherwise open beneath them.
    hideReviewPopups();
    showUserManual();
}

void ZVCorvanViewController::cancelReviewPopup() {
    ZVAppEvents::logReviewEvent("Cancelled");
    hideReviewPopups();
}

void ZVCorvanViewController::hideReviewPopups() {
    std::vector<std::shared_ptr<ViewNode>> popups;
    // All four are faded together, so callers need not know which one is up. The closures hold
    // shared pointers, which keeps each popup alive until the completion has hidden it.
    for (const auto& p : {parts_.reviewPopup1, parts_.reviewPopup2, parts_.reviewPopup3, parts_.notificationPopup})
        if (p) popups.push_back(p);
    ViewNode::animate(
        0.2,
        [popups] {
            for (const auto& p : popups) p->setAlpha(0);
        },
        [popups](bool) {
            for (const auto& p : popups) p->setHidden(true);
        });
}

// There is no store to ask for a rating on this platform, and no page of the program's own on the
// web: the buttons that would lead here are hidden.
void ZVCorvanViewController::leaveReviewRating() {}

std::string ZVCorvanViewController::helpPageURL() {
    // An empty string stands for a page that is not among the resources; leaveReviewFeedback tests
    // for it before opening anything.
    const std::optional<std::string> path = ZVDevice::frameworkResourcePath(kHelpPage, "html");
    return path ? platform::fileUrlFromPath(*path) : std::string();
}

void ZVCorvanViewController::leaveReviewFeedback() {
    const std::string url = helpPageURL();
    if (url.empty()) {
        zvLog("The manual page %s is not among the resources", kHelpPage);
        return;
    }
    openURL(url);
}

void ZVCorvanViewController::openURL(const std::string& url) {
    // A plug-in posts nothing from here, so leaveReviewFeedback then ends with the popups closed.
    // Manuals shown by showManual do not pass through this method.
    if (ZVDevice::operatesAsPlugin()) return;
    notificationCenter()->post(ZVOpenURLNotification, platform::NotificationValue(url));
}

// ---- manual pages and tutorial presets

void ZVCorvanViewController::showUserManual() { showManual(kZVUserManualEntry); }
void ZVCorvanViewController::showAudioBridgeManual() { showManual(kZVAudioBridgeManualEntry); }
void ZVCorvanViewController::showWritingTutorialPresetsManual() { showManual(kZVWritingTutorialPresetsManualEntry); }

void ZVCorvanViewController::showManual(const ZVManualEntry& entry) {
    // Logged before the page is looked up, so a request for a missing page is counted too.
    ZVAppEvents::logManualEvent(entry.event);
    showManual(entry.page, entry.title);
}

void ZVCorvanViewController::insertOverlay(const std::shared_ptr<ViewNode>& overlay) {
    ViewNode& root = *view();
    // The overlay goes in hidden and stays so: the caller must follow with fadeIn, as showManual
    // and showSocialVideo do, once its content is set up.
    overlay->setHidden(true);
    // Just above the toolbar, covering the root view.
    root.insertSubviewAbove(overlay, parts_.toolbarView.get());
    overlay->setFrame(root.bounds());
}

void ZVCorvanViewController::showManual(const std::string& page, const std::string& title) {
    // Runs before the lookup, so the presets panel closes even when no manual can be opened.
    hidePresets();
    // A manual missing from the resources opens nothing rather than an empty browser.
    const std::optional<std::string> path = ZVDevice::frameworkResourcePath(page, "html");
    if (!path) {
        zvLog("The manual page %s is not among the resources", page.c_str());
        return;
    }
    ZVManualBrowser::registerNib();
    std::vector<std::shared_ptr<ViewNode>> views = platform::ui::Nib::loadNibNamed("Manual", this);
    // The browser is expected as the last view of the nib. An empty nib or a last view of another
    // type both give null and end in the log line below.
    auto browser = views.empty() ? nullptr : std::dynamic_pointer_cast<ZVManualBrowser>(views.back());
    if (!browser) {
        zvLog("The manual browser is not available");
        return;
    }
    browser->setUip(self());
    insertOverlay(browser);
    // Opened from the settings overlay, it covers that too; DONE brings the settings back.
    if (const auto& settings = parts_.settingsContainer; settings && settings->superview() == view().get()) {
        // insertOverlay has already put the browser above the toolbar, so it is taken out and put
        // back higher. The superview test matters because insertSubviewAbove needs the settings to
        // be a direct child of the same root.
        browser->removeFromSuperview();
        view()->insertSubviewAbove(browser, settings.get());
    }
    // Takes the plain file path, unlike openURL, which helpPageURL supplies with a file URL.
    browser->loadURL(*path, title);
    fadeIn(browser.get(), 0.5);
}

void ZVCorvanViewController::openTutorialPresets() {
    hidePresets();
    hideSettings();
    loadPreset("SIGNAL FLOW PART 1", "TUTORIAL");
}

// ---- performance video

void ZVCorvanViewController::socialVideoInit() {
    if (socialVideo_) socialVideo_->initiateVideoCreation();
}

void ZVCorvanViewController::startSocialVideo() {
    // The overlay is put up before the post, so anything in it that listens for the notification
    // is there in time. noAudioForSocialVideo keeps the same order.
    showSocialVideo();
    notificationCenter()->post(ZVVideoCreationShowTitleDialogNotification);
}

void ZVCorvanViewController::noAudioForSocialVideo() {
    showSocialVideo();
    notificationCenter()->post(ZVVideoCreationShowNoAudioDialogNotification);
}

void ZVCorvanViewController::titleForSocialVideo(const std::string& title) {
    if (socialVideo_) socialVideo_->generateVideoWithTitle(title);
}

void ZVCorvanViewController::cancelSocialVideo() {
    if (socialVideo_) socialVideo_->cancel();
}

void ZVCorvanViewController::showSocialVideo() {
    std::vector<std::shared_ptr<ViewNode>> views = platform::ui::Nib::loadNibNamed("SocialVideo", this);
    if (views.empty()) return;
    // Kept as a member so that closeSocialVideo can find the overlay later. An empty nib returns
    // above and leaves the member unchanged.
    socialVideoView_ = views.back();
    insertOverlay(socialVideoView_);
    fadeIn(socialVideoView_.get(), 0.1);
}

void ZVCorvanViewController::closeSocialVideo() {
    std::weak_ptr<ZVCorvanViewController> weak = self();
    // Queued even when called on the main thread, so the overlay is not yet gone when this method
    // returns. socialVideoView_ is read only inside the block, and a screen destroyed meanwhile is
    // simply skipped.
    platform::MainQueue::shared().async([weak] {
        auto screen = weak.lock();
        if (!screen || !screen->socialVideoView_) return;
        std::shared_ptr<ViewNode> overlay = screen->socialVideoView_;
        ViewNode::animate(
            0.2, [overlay] { overlay->setAlpha(0); },
            [weak, overlay](bool) {
                overlay->removeFromSuperview();
                auto later = weak.lock();
                // A new overlay may have been shown during the 0.2 second fade. If A is fading and
                // B has taken its place, A is removed but the member keeps pointing to B.
                if (later && later->socialVideoView_ == overlay) later->socialVideoView_.reset();
            });
    });
}

// ---- menu commands of the embedding program

void ZVCorvanViewController::deletePresetMenu() {
    // The preset and bank commands here do nothing while no table is attached. After
    // embedPresetPanel the table is a ZVPresetPanelLibraryLink, so they go through that link
    // rather than straight to the manager.
    if (parts_.presetsTable) parts_.presetsTable->deletePreset();
}
void ZVCorvanViewController::deleteBankMenu() {
    if (parts_.presetsTable) parts_.presetsTable->deleteBank();
}
void ZVCorvanViewController::renamePresetMenu() {
    if (parts_.presetsTable) parts_.presetsTable->renamePreset();
}
void ZVCorvanViewController::renameBankMenu() {
    if (parts_.presetsTable) parts_.presetsTable->renameBank();
}
void ZVCorvanViewController::savePresetMenu() {
    if (parts_.presetsTable) parts_.presetsTable->savePreset();
}
void ZVCorvanViewController::newPresetMenu() {
    if (parts_.presetsTable) parts_.presetsTable->newPreset();
}
void ZVCorvanViewController::resetRibbon() {
    if (parts_.controllersTop) parts_.controllersTop->resetRibbon();
}
void ZVCorvanViewController::toggleK93Keyboard() {
    toggleControllerWithType(1);
}
void ZVCorvanViewController::togglePlexaKeyboard() {
    toggleControllerWithType(4);
}
void ZVCorvanViewController::toggleArpeggiator() {
    toggleControllerWithType(16);
}
void ZVCorvanViewController::toggleRibbon() {
    toggleControllerWithType(32);
}

// ---- screenshot and sharing

CGRect ZVCorvanViewController::lastChangedWidgetViewFrame() {
    std::shared_ptr<ZVWidget> widget = lastChangedWidget();
    std::shared_ptr<ZVMetalView> metal = metalView();
    // A zero rectangle tells the caller there is no widget to point at, or no view to place it in.
    if (!widget || !metal) return CGRectMake(0, 0, 0, 0);
    const CGRect f = widget->frame();
    const CGPoint origin = metal->contentLocationInView(f.origin);
    const CGSize size = metal->contentSizeInView(f.size);
    return CGRectMake(origin.x, origin.y, size.width, size.height);
}

std::optional<platform::gpu::ImageRGBA> ZVCorvanViewController::createRectangularModularScreenshot(double side) {
    std::shared_ptr<ZVMetalView> metal = metalView();
    // Written as a negated test so that a NaN side is refused along with zero and negative ones;
    // the width and height below are tested the same way.
    if (!metal || !(side > 0)) return std::nullopt;
    const CGRect frame = metal->frame();
    const double w = frame.size.width, h = frame.size.height;
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    // The shorter side of the view fills the square.
    const double fit = h > w ? side / w : side / h;
    // With side 100, a 400 by 200 view and a render scale of 2, fit is 100 / 200 = 0.5, the view
    // is rendered at 1.0 and the square is 200 pixels wide. The longer side overflows and is
    // cropped.
    const double scale = std::max(1.0, ZVDevice::renderScale());
    metal->display();
    auto drawn = platform::ui::renderView(*metal->hostView(), fit * scale);
    if (!drawn) return std::nullopt;
    const uint32_t n = static_cast<uint32_t>(std::lround(side * scale));
    platform::gpu::ImageRGBA square;
    square.width = square.height = n;
    square.pixels.assign(static_cast<size_t>(n) * n * 4, 0);
    for (size_t k = 3; k < square.pixels.size(); k += 4) square.pixels[k] = 255;  // opaque black
    // Copying from the top left corner keeps the left or top part of a longer view. The minimum
    // also covers a rendering that rounds to a pixel less than n: the remaining edge stays black.
    const uint32_t cw = std::min(n, drawn->width), ch = std::min(n, drawn->height);
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            // The two images have different row lengths, so each offset uses its own width.
            const uint8_t* s = &drawn->pixels[(static_cast<size_t>(y) * drawn->width + x) * 4];
            uint8_t* d = &square.pixels[(static_cast<size_t>(y) * n + x) * 4];
            const unsigned a = s[3];
            // Blends the colour over black, rounding to nearest: 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100. The target's alpha byte is not touched and stays 255.
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + 127) / 255);
        }
    return square;
}

void ZVCorvanViewController::audioOpenWith(const std::string& path) {
    if (path.empty()) return;
    // From another thread the call repeats itself on the main queue with its own copy of the path,
    // so the log and the post below happen on the main thread.
    if (!platform::MainQueue::shared().isMainThread()) {
        std::weak_ptr<ZVCorvanViewController> weak = self();
        platform::MainQueue::shared().async([weak, path] {
            if (auto screen = weak.lock()) screen->audioOpenWith(path);
        });
        return;
    }
    // A file URL: every byte outside the unreserved set and "/" percent-encoded.
    std::string url = "file://";
    static const char* hex = "0123456789ABCDEF";
    // Read as unsigned, since a negative char would be invalid for isalnum and would index hex out
    // of range. A space, 0x20, becomes "%20", and a two-byte UTF-8 letter becomes two escapes.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    ZVAppEvents::logShareEvent("Audio");
    // Posted directly and not through openURL, so a plug-in sends this one too.
    notificationCenter()->post(ZVOpenURLNotification, platform::NotificationValue(url));
}
