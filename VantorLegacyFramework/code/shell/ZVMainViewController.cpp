// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, set-up, the life-cycle observers, deactivation, destruction and the base answers
// of the integration protocols.

#include "ZVMainViewController.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "Graph.h"
#include "Vizer.h"
#include "ZVCloudDocuments.h"
#include "ZVDevice.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVLog.h"
#include "ZVShaderManager.h"
#include "ZVShareUtils.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DisplayLink.h"
#include "foundation/StorageRoots.h"
#include "foundation/UndoManager.h"
#include "foundation/UserDefaults.h"
#include "ui/canvas/CairoCanvas.h"
#include "ui/canvas/Compositor.h"
#include "ui/controllers/AlertViewController.h"

// Brings the shell's main screen up around an engine and takes it down again. setup() makes an
// engine of its own while attach() borrows a running one; both pass through beginSetup(),
// connectEngine() and finishSetup(), which creates the services, registers the observers and lets
// the delegate add its part. From then on notifications drive the life-cycle handlers, which pass
// product decisions to the delegate. deactivate() cuts the observers and the render loop, and the
// destructor does so again before it undoes the engine links. The controller must already be held
// by a shared_ptr when set-up runs.
ZVMainViewController::ZVMainViewController(ZVMainViewControllerDelegate* delegate)
    : delegate_(delegate), clock_([] { return Clock::now(); }) {
    lastForegroundMoment_ = clock_();
    keyboardKeyStates_ = std::make_unique<ZVKeyboardKeyStates>();
}

const std::shared_ptr<platform::UserDefaults>& ZVMainViewController::groupDefaults() {
    if (!groupDefaults_) groupDefaults_ = platform::UserDefaults::suite(delegate_->groupIdentifier());
    return groupDefaults_;
}

ZVMainViewController::~ZVMainViewController() {
    removeObservers();
    if (timer_) stopRenderLoop();
    // Blocks still queued for Metal finish here, before the widgets and the engine go away.
    drainMetalQueue();
    clearWidgetMap();
    if (vizerEngine_) {
        if (device_) {
            // An engine of someone else's keeps its device link; only this screen goes.
            if (ownedEngine_ && device_->getVizer() == vizerEngine_) device_->setVizer(nullptr);
            device_->setSynthUIProtocol(nullptr);
        }
        // The facade was built over the engine pointer, so it goes before the engine itself.
        facade_.reset();
        vizerEngine_ = nullptr;
        ownedEngine_.reset();
    }
}

void ZVMainViewController::initWithCoder() {
    throw std::logic_error("-initWithCoder is not a valid initializer for the class ZVMainViewController");
}

// Throws std::bad_weak_ptr when no shared_ptr owns the controller, so it cannot be used in the
// constructor or the destructor.
std::shared_ptr<ZVMainViewController> ZVMainViewController::sharedFromThis() {
    return std::static_pointer_cast<ZVMainViewController>(shared_from_this());
}

namespace {

// An empty path becomes "/", and a path that already ends in a slash is unchanged.
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string rectText(const CGRect& r) {
    char text[96];
    // snprintf cuts the text at the buffer's size; a 1024 by 768 frame at the origin reads {{0,
    // 0}, {1024, 768}}.
    std::snprintf(text, sizeof text, "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text;
}

}  // namespace

bool ZVMainViewController::setup(SoundDevice* device, Graph* graph, const std::optional<std::string>& initialBank,
                                 const std::optional<std::string>& initialPreset,
                                 ApplicationStateCallback applicationState) {
    beginSetup(std::move(applicationState));

    // The four roots the engine keeps its files under, each ending in "/".
    platform::StorageRoots roots = platform::defaultStorageRoots();
    const std::string resources = withSlash(ZVDevice::frameworkResourceBundle());
    const std::string documents = withSlash(roots.appDocuments);
    const std::string sharedDocuments = withSlash(roots.sharedDocuments);
    const std::string caches = withSlash(roots.caches);
    std::error_code ignored;  // the engine's own storage set-up decides what a missing folder means
    // The error_code overload reports a failure through its argument instead of throwing out of
    // the set-up.
    std::filesystem::create_directories(sharedDocuments, ignored);

    const std::string settingsSuffix = delegate_->settingsSuffix();
    const std::string patchSuffix = delegate_->patchSuffix();
    ownedEngine_ = std::make_unique<Vizer>(device, graph, settingsSuffix, patchSuffix, ZVDevice::displayName(),
                                           ZVDevice::operatesAsPlugin(), resources, documents, sharedDocuments, caches);
    connectEngine(device, ownedEngine_.get());
    if (device) device->setVizer(vizerEngine_);

    zvTrace("initialBank %s initialPreset %s", initialBank ? initialBank->c_str() : "(null)",
          initialPreset ? initialPreset->c_str() : "(null)");
    // The engine takes plain strings, so a missing bank and an empty one look the same to it. On
    // failure the engine, the facade and the device links stay in place until the destructor,
    // while the services made by finishSetup() remain null.
    if (!vizerEngine_->init(initialBank.value_or(""), initialPreset.value_or(""))) return false;
    finishSetup();
    return true;
}

// A refusal comes before anything is changed. ownedEngine_ stays empty on this path, and that is
// how the destructor knows to leave the engine and the device's link to it alone.
bool ZVMainViewController::attach(SoundDevice* device, Vizer* running, ApplicationStateCallback applicationState) {
    if (!running || !running->isActivated()) return false;
    beginSetup(std::move(applicationState));
    connectEngine(device, running);
    finishSetup();
    return true;
}

void ZVMainViewController::beginSetup(ApplicationStateCallback applicationState) {
    // The view's own frame: getViewFrame() caps it at a handheld device's size, which a desktop
    // window is not.
    const platform::ui::Rect frame = view()->frame();
    zvTrace("View controller set up with view frame %s and render scale %f",
            rectText(CGRect{{frame.origin.x, frame.origin.y}, {frame.width, frame.height}}).c_str(), ZVDevice::renderScale());
    applicationStateCallback_ = std::move(applicationState);
    // Called for its effect: the group's store is made now, and the returned reference is not
    // needed.
    groupDefaults();
}

// Both pointers are kept without ownership, so the device and a borrowed engine must outlive this
// controller. The device may be null.
void ZVMainViewController::connectEngine(SoundDevice* device, Vizer* engine) {
    device_ = device;
    vizerEngine_ = engine;
    facade_ = std::make_unique<ZVVizerControlFacade>(vizerEngine_);
    if (device) device->setSynthUIProtocol(this);
}

void ZVMainViewController::finishSetup() {
    // Must exist before observeApplication(), which reads its identity to filter the checkpoints.
    privateUndoManager_ = std::make_unique<platform::UndoManager>();
    std::shared_ptr<ZVMainViewController> self = sharedFromThis();
    shareUtils_ = std::make_unique<ZVShareUtils>(self, self);
    cloudDocuments_ = std::make_unique<ZVCloudDocuments>(self);
    // The cloud folders of the kinds the product shares, in this order (the service exists first,
    // so the folders are really asked for).
    if (delegate_->supportsCloudArpeggios()) cloudDocuments_->createUbiquitousArpeggioPath();
    if (delegate_->supportsCloudCCMaps()) cloudDocuments_->createUbiquitousCCMapPath();
    if (delegate_->supportsCloudPatches()) cloudDocuments_->createUbiquitousPatchPath();
    if (delegate_->supportsCloudPGMMaps()) cloudDocuments_->createUbiquitousPGMMapPath();
    if (delegate_->supportsCloudTimbres()) cloudDocuments_->createUbiquitousTimbrePath();
    shaderManager_ = std::make_unique<ZVShaderManager>();

    observeApplication();
    // Runs last, so the delegate finds the services made and the observers registered.
    delegate_->customSetup(notificationCenter_);
}

void ZVMainViewController::observeApplication() {
    platform::NotificationCenter& centre = platform::NotificationCenter::defaultCenter();
    // A strong pointer in the handlers would let the process-wide centre keep the controller
    // alive, and the destructor would not run while they are registered. The lock in each handler
    // holds the controller for the length of the call.
    std::weak_ptr<ZVMainViewController> weak = sharedFromThis();
    // Each handler runs only while the controller lives; deactivation removes them all.
    auto on = [&](const char* name, void (ZVMainViewController::*handler)()) {
        processObservers_.push_back(centre.addObserver(name, [weak, handler](const platform::Notification&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        }));
    };
    on(platform::ApplicationDidChangeStatusBarOrientationNotification, &ZVMainViewController::orientationDidChange);
    on(platform::ApplicationDidEnterBackgroundNotification, &ZVMainViewController::didEnterBackground);
    on(platform::ApplicationWillEnterForegroundNotification, &ZVMainViewController::willEnterForeground);
    on(platform::ApplicationWillTerminateNotification, &ZVMainViewController::willTerminate);
    // Only the checkpoints of this controller's own undo manager.
    const int identity = privateUndoManager_->identity();
    processObservers_.push_back(centre.addObserver(
        platform::UndoManagerCheckpointNotification, [weak, identity](const platform::Notification& note) {
            // get_if gives null when the object is of another type, so such a post is ignored.
            // With identity 7, a checkpoint from manager 8 ends at the next line.
            const int* object = std::get_if<int>(&note.object);
            if (!object || *object != identity) return;
            if (auto self = weak.lock()) self->undoManagerUpdated();
        }));
    if (platform::deviceInfo().lowPowerModeAvailable)
        on(platform::ProcessInfoPowerStateDidChangeNotification, &ZVMainViewController::handlePowerState);
}

// Emptying the token list makes a second call harmless. The private centre loses all its
// observers, including those that customSetup() added there.
void ZVMainViewController::removeObservers() {
    platform::NotificationCenter& centre = platform::NotificationCenter::defaultCenter();
    for (platform::NotificationCenter::Token token : processObservers_) centre.removeObserver(token);
    processObservers_.clear();
    notificationCenter_.removeAllObservers();
}

void ZVMainViewController::deactivate() {
    // Observers go first, so that a foreground notification cannot call attachVisibleResources()
    // once the loop has stopped. The engine and its device links are left for the destructor.
    removeObservers();
    readyForAppearance_ = false;
    setPaused(true);
    stopRenderLoop();
    delegate_->customDeactivate();
}

// ---- life-cycle handlers

void ZVMainViewController::orientationDidChange() {
    // Standalone, the notification has no effect here.
    if (!ZVDevice::operatesAsPlugin()) return;
    if (platform::ui::ViewNode* view = viewIfLoaded()) {
        // Marking the view and laying it out at once gives the delegate's own layout the new
        // geometry to work from.
        view->setNeedsLayout();
        view->layoutIfNeeded();
    }
    delegate_->redoSubviewsLayout();
}

void ZVMainViewController::didEnterBackground() {
    releaseVisibleResources();
    delegate_->saveUserPreferences();
}

void ZVMainViewController::willEnterForeground() {
    attachVisibleResources();
    // Starts the foreground measurement afresh, so the time spent in the background is not added
    // to the total.
    lastForegroundMoment_ = clock_();
}

void ZVMainViewController::willTerminate() { delegate_->saveUserPreferences(); }

void ZVMainViewController::viewWillDisappear(bool animated) {
    resignFirstResponder();
    platform::ui::ViewController::viewWillDisappear(animated);
    stopRenderLoop();
}

void ZVMainViewController::undoManagerUpdated() {
    delegate_->updateUndoRedoUI();
    // Each checkpoint of the private undo manager also has the engine write its patch state.
    if (vizerEngine_) vizerEngine_->writePatchState();
}

platform::UndoManager* ZVMainViewController::undoManager() {
    if (ZVDevice::operatesAsPlugin()) return platform::ui::ViewController::undoManager();
    return privateUndoManager_.get();
}

// ---- busy counter, application state, geometry

void ZVMainViewController::incrementBusy() {
    // fetch_add returns the value before the addition, so adding 1 gives this call's own result; a
    // second read could already show another thread's change. Calls may nest: after two increments
    // and one decrement the count is 1 and the indicator stays on.
    const int32_t now = busyCounter_.fetch_add(1) + 1;
    delegate_->busyIndicatorActive(now > 0);
}

void ZVMainViewController::decrementBusy() {
    const int32_t now = busyCounter_.fetch_sub(1) - 1;
    delegate_->busyIndicatorActive(now > 0);
}

// Without a callback the answer is 0.
int ZVMainViewController::applicationState() { return applicationStateCallback_ ? applicationStateCallback_() : 0; }

// A desktop window has no unsafe edges.
ZVEdgeInsets ZVMainViewController::safeAreaInsets() { return {}; }

CGRect ZVMainViewController::getViewFrame() {
    platform::ui::Rect frame = view()->frame();
    const CGSize limit = ZVDevice::typeSize(ZVDevice::machineType());
    CGRect result{{frame.origin.x, frame.origin.y}, {frame.width, frame.height}};
    // A limit of 0 leaves that side uncapped. With a limit of 1366 by 1024, a frame of 1400 by 900
    // becomes 1366 by 900; the origin does not move.
    if (limit.width > 0) result.size.width = std::min(result.size.width, limit.width);
    if (limit.height > 0) result.size.height = std::min(result.size.height, limit.height);
    return result;
}

// Clamped before the cast, because converting a negative double to unsigned is undefined.
unsigned ZVMainViewController::visiblePanelWidth() { return static_cast<unsigned>(std::max(0.0, view()->frame().width)); }

unsigned ZVMainViewController::fullPanelHeight() { return static_cast<unsigned>(std::max(0.0, view()->frame().height)); }

unsigned ZVMainViewController::maxPanelHeight() {
    const unsigned full = fullPanelHeight();
    const unsigned controller = visibleControllerHeight();
    // The comparison keeps the unsigned difference from wrapping: 768 less 200 gives 568, while
    // 300 against 400 gives 0.
    return full > controller ? full - controller : 0;
}

// ---- screenshot and presentation

std::optional<platform::ui::Image> ZVMainViewController::createScreenshot() {
    platform::ui::ViewNode& root = *view();
    const double viewWidth = root.frame().width;
    const double height = root.frame().height;
    // The picture's width is a multiple of 16 points; the view sits centred between black bands.
    const double width = std::ceil(viewWidth / 16.0) * 16.0;
    // Points become pixels through the main screen's scale: a view 1000 points wide gets a picture
    // of 63 * 16 = 1008 points, which is 2016 pixels at scale 2.
    const double scale = platform::deviceInfo().mainScreen.scale;
    const double pixelsWide = std::floor(width * scale), pixelsHigh = std::floor(height * scale);
    // Written as a negated test so that NaN sizes are refused as well. The bounds are checked
    // before the canvas is made, which keeps both sides between 1 and 16384 pixels.
    if (!(width > 0 && height > 0 && scale > 0) || pixelsWide < 1 || pixelsHigh < 1 || pixelsWide > 16384 ||
        pixelsHigh > 16384)
        return std::nullopt;
    // Finishes pending layout, so the picture shows the current arrangement.
    root.layoutIfNeeded();
    platform::ui::CairoCanvas canvas(static_cast<uint32_t>(pixelsWide), static_cast<uint32_t>(pixelsHigh), scale);
    canvas.setFillColor(platform::Colour::black());
    canvas.fillRect({{0, 0}, width, height});
    canvas.save();
    // Half of the added width goes to each side: 1008 less 1000 moves the view right by 4 points.
    canvas.translate((width - viewWidth) / 2.0, 0);
    // Set after the move, so the rectangle is in the view's own coordinates; content that reaches
    // beyond the view's sides cannot paint over the bands.
    canvas.clipToRect({{0, 0}, viewWidth, height});
    platform::ui::drawViewContents(canvas, root);
    canvas.restore();
    return platform::ui::Image::make(canvas.image(), scale);
}

bool ZVMainViewController::presentViewController(std::shared_ptr<platform::ui::ViewController> controller,
                                                 bool animated, std::function<void()> completion) {
    // The base class is named because an unqualified call would come back to this override and
    // recurse without end.
    return platform::ui::ViewController::presentViewController(std::move(controller), animated, std::move(completion));
}

void ZVMainViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    platform::ui::ViewController::dismissViewControllerAnimated(animated, std::move(completion));
}

void ZVMainViewController::presentAlert(const std::shared_ptr<platform::ui::AlertController>& alert, bool animated) {
    // Goes through the virtual method, so a subclass that overrides the presentation handles
    // alerts too.
    presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), animated);
}

// ---- renderer (read by the display loop, set from the Metal set-up)

std::shared_ptr<ZVMetalViewRenderer> ZVMainViewController::renderer() const {
    // The caller gets its own shared_ptr, so the renderer it works with stays alive even if
    // setRenderer() replaces it meanwhile.
    std::lock_guard<std::mutex> lock(rendererMutex_);
    return renderer_;
}

void ZVMainViewController::setRenderer(std::shared_ptr<ZVMetalViewRenderer> renderer) {
    std::lock_guard<std::mutex> lock(rendererMutex_);
    // The previous renderer is let go while the mutex is held, so its destructor must not call
    // renderer() or setRenderer() on this controller.
    renderer_ = std::move(renderer);
}
