// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Ui.h"

#include <lv2/atom/atom.h>

#include <lv2/instance-access/instance-access.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HostLog.h"
#include "Lv2Instance.h"
#include "Lv2Options.h"
#include "Lv2ProcessShare.h"
#include "PanelView.h"
#include "PluginMainThread.h"
#include "audiounit/AudioUnit.h"
#include "audiounit/ParameterTree.h"
#include "foundation/HostClock.h"
#include "foundation/LogSink.h"
#include "foundation/MainQueue.h"

namespace corvan::lv2 {

// Gives null when the process share is refused, the plug-in URI is not one of ours or the panel
// cannot open; the unique_ptr frees the half-made object on each of those returns. A missing or
// unknown instance is no such failure: the panel is still opened, with no engine and the reason as
// its text.
Lv2Ui* Lv2Ui::create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                     LV2UI_Widget* widget, const LV2_Feature* const* features) {
    // Before anything here takes a process-wide object (the main thread's hold below does).
    std::string shareError;
    // Only the result is kept here. A refusal is acted on after the feature scan, since the logger
    // needs the map and log found there.
    const ProcessShare share = shareProcessWithPlugin(features, &shareError);
    std::unique_ptr<Lv2Ui> ui(new Lv2Ui());
    LV2_URID_Map* map = nullptr;
    LV2_Log_Log* log = nullptr;
    uintptr_t parent = 0;
    void* instanceHandle = nullptr;
    bool instanceAccess = false;
    bool idleOffered = false;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        const char* uri = (*f)->URI;
        if (!uri) continue;
        if (!std::strcmp(uri, LV2_URID__map)) map = static_cast<LV2_URID_Map*>((*f)->data);
        else if (!std::strcmp(uri, LV2_LOG__log)) log = static_cast<LV2_Log_Log*>((*f)->data);
        else if (!std::strcmp(uri, LV2_UI__parent)) parent = reinterpret_cast<uintptr_t>((*f)->data);
        else if (!std::strcmp(uri, LV2_UI__resize)) ui->hostResize_ = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (!std::strcmp(uri, LV2_UI__touch)) ui->touch_ = static_cast<const LV2UI_Touch*>((*f)->data);
        else if (!std::strcmp(uri, LV2_UI__idleInterface)) idleOffered = true;
        else if (!std::strcmp(uri, LV2_INSTANCE_ACCESS_URI)) {
            // Noted apart from the handle, so that a host offering the feature with a null handle
            // gets a different message from one that does not offer it.
            instanceAccess = true;
            instanceHandle = (*f)->data;
        }
    }
    lv2_log_logger_init(&ui->logger_, map, log);
    if (share == ProcessShare::Refused) {
        lv2_log_error(&ui->logger_, "corvan.lv2: %s\n", shareError.c_str());
        return nullptr;
    }
    if (!pluginUri || (std::strcmp(pluginUri, kInstrumentUri) && std::strcmp(pluginUri, kEffectUri))) {
        lv2_log_error(&ui->logger_, "corvan.lv2: the panel belongs to another plug-in (%s)\n", pluginUri ? pluginUri : "none");
        return nullptr;
    }
    ui->write_ = write;
    ui->controller_ = controller;
    // The panel draws and takes input only in the host's idle calls. Many hosts call them without
    // announcing it: only where no call comes soon is the host told.
    if (!idleOffered) ui->warnWithoutIdle();

    // A screen of more pixels per point (the host's ui:scaleFactor) gets a window of as many more
    // pixels, and the panel is drawn that much finer.
    double scale = 1.0;
    // The option must be a float by type and size, and is copied out rather than read in place. A
    // scale of 8 becomes 4 and 0.1 becomes 0.5; NaN or infinity leaves 1.
    if (const void* value = hostOption(features, map, LV2_UI__scaleFactor, LV2_ATOM__Float, sizeof(float))) {
        float v;
        std::memcpy(&v, value, sizeof v);
        if (std::isfinite(v)) scale = std::clamp(static_cast<double>(v), 0.5, 4.0);
    }
    // Only a live instance of ours is used: a host's handle is checked before it is followed.
    std::string missing;
    // The order matters: the handle is looked up only when the feature was offered. Without data
    // access this copy keeps a table of its own, where the plug-in's instances are not listed, so
    // a genuine handle fails isLive too; hence the separate message for that case.
    if (!instanceAccess)
        missing = "This host gives the panel no access to its plug-in (the LV2 instance-access feature), "
                  "so the panel cannot be shown here. The plug-in plays all the same.";
    else if (!Lv2Instance::isLive(instanceHandle))
        missing = share == ProcessShare::NoDataAccess
                      ? "This host gives the panel no access to its plug-in's data (the LV2 data-access feature), "
                        "so the panel cannot be shown here. The plug-in plays all the same."
                      : "The host handed the panel an instance that is not one of this plug-in's.";
    else
        ui->instance_ = static_cast<Lv2Instance*>(instanceHandle);
    if (!missing.empty()) lv2_log_warning(&ui->logger_, "corvan.lv2: %s\n", missing.c_str());

    EmbeddedPanel::Setup setup;
    setup.engine = ui->instance_;
    setup.missing = missing;
    setup.parent = parent;
    setup.scale = scale;
    Lv2Ui* self = ui.get();
    // The raw pointer stays good because the object is on the heap, release() below does not move
    // it, and the destructor drops the panel before the other members go.
    setup.afterFrame = [self] { self->followEngine(); };
    std::string error;
    ui->panel_ = EmbeddedPanel::open(std::move(setup), &error);
    if (!ui->panel_) {
        lv2_log_error(&ui->logger_, "corvan.lv2: %s\n", error.c_str());
        return nullptr;
    }
    if (ui->panel_->attached())
        PluginMainThread::run([&] {
            std::shared_ptr<platform::AUParameterTree> tree = self->instance_->unit()->parameterTree();
            if (!tree) return;
            Lv2Instance* instance = self->instance_;
            // The observer only queues: parameters without a port are dropped, and values, touches
            // and releases wait in edits_ in the order they came until sendEdits() passes them to
            // the host from an idle call.
            self->observer_ = tree->tokenByAddingParameterRecordingObserver(
                [self, instance](platform::AUParameterAddress address, platform::AUValue value,
                                 platform::AUParameterAutomationEventType type, uint64_t) {
                    const std::optional<uint32_t> port = instance->portOfAddress(address);
                    if (!port) return;
                    std::lock_guard<std::mutex> hold(self->editsMutex_);
                    self->edits_.push_back({*port, value, static_cast<int>(type)});
                });
        });
    if (ui->hostResize_ && ui->hostResize_->ui_resize)
        ui->hostResize_->ui_resize(ui->hostResize_->handle, ui->panel_->width(), ui->panel_->height());
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(ui->panel_->window()));
    return ui.release();
}

// The observer holds a bare pointer to this object, so it is taken off first. The instance may
// have ended before its panel, so isLive is asked before the pointer is followed; if it is gone,
// there is nothing to remove.
Lv2Ui::~Lv2Ui() {
    PluginMainThread::run([this] {
        if (observer_ && instance_ && Lv2Instance::isLive(instance_))
            if (auto tree = instance_->unit()->parameterTree()) tree->removeParameterObserver(observer_);
        observer_ = nullptr;
    });
    // Reset by hand, so the panel and its afterFrame callback end while the maps and the mutex
    // that followEngine() uses still exist.
    panel_.reset();
}

int Lv2Ui::show() { return panel_ ? panel_->show() : 1; }

int Lv2Ui::hide() { return panel_ ? panel_->hide() : 1; }

void Lv2Ui::warnWithoutIdle() {
    constexpr uint64_t kWaitNs = 3'000'000'000ull;
    const platform::Timebase base = platform::timebaseInfo();
    // A tick lasts numer/denom nanoseconds, so the wait is divided by that. At 1/1 it is
    // 3,000,000,000 ticks, at 125/3 it is 72,000,000. A numer of zero counts as one, which avoids
    // dividing by zero.
    const uint64_t ticks = kWaitNs * base.denom / (base.numer ? base.numer : 1);
    // The timer gets its own share of the flag, not this object, since the panel may be closed
    // before the three seconds are over.
    std::shared_ptr<std::atomic<bool>> heard = idleHeard_;
    PluginMainThread::start();
    platform::MainQueue::shared().addTimer(platform::absoluteTime() + ticks, [heard] {
        if (!heard->load(std::memory_order_relaxed))
            corvan::plugin::logf(platform::LogLevel::Warning,
                                 "the host calls none of the panel's idle interface (ui:idleInterface) and does "
                                 "not say it would; without those calls the panel stays blank\n");
    });
}

// Marks the idle call as heard even when there is no panel. Edits go out after the panel's own
// idle work, so those queued during it leave in the same call; on a nonzero status they stay
// queued.
int Lv2Ui::idle() {
    idleHeard_->store(true, std::memory_order_relaxed);
    if (!panel_) return 1;
    const int status = panel_->idle();
    if (status == 0) sendEdits();
    return status;
}

int Lv2Ui::hostResized(int width, int height) {
    if (!panel_) return 1;
    panel_->resize(width, height);
    return 0;
}

// Takes only format 0, the plain float of a control port. The value is noted as what the host
// already holds, which lets followEngine() tell the host's own changes from the engine's.
void Lv2Ui::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float) || !buffer) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    std::lock_guard<std::mutex> hold(editsMutex_);
    hostValues_[port] = value;
}

// Finds parameters the engine changed by itself and queues them for the host. Each value is
// compared with the one seen after the previous frame, then with pending edits and with what the
// host is known to hold; only what is left goes into follow_.
void Lv2Ui::followEngine() {
    if (!panel_ || !panel_->attached()) return;
    std::shared_ptr<platform::AUParameterTree> tree = instance_->unit()->parameterTree();
    if (!tree) return;
    const std::vector<std::shared_ptr<platform::AUParameter>>& parameters = tree->children();
    std::vector<float> values(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) values[i] = parameters[i]->value();
    // The first look only learns the values.
    if (engineSeen_.size() != values.size()) {
        engineSeen_ = std::move(values);
        restoresSeen_ = instance_->hostRestores();
        return;
    }
    // From here on edits_, follow_ and hostValues_ are used together, and the observer adds to
    // edits_ under the same mutex.
    std::lock_guard<std::mutex> hold(editsMutex_);
    if (restoresSeen_ != instance_->hostRestores()) {
        // The host restored a state or chose a preset: it set these values itself. Written back,
        // they would read as edits of the user's (the preset marked modified, automation written),
        // and whatever was waiting to go out is older than them.
        restoresSeen_ = instance_->hostRestores();
        follow_.clear();
        // Only values are dropped. Touches and releases stay, so a control the host was told is
        // held is still let go.
        std::erase_if(edits_, [](const Edit& e) {
            return e.type == static_cast<int>(platform::AUParameterAutomationEventType::Value);
        });
        // Every port is noted at its restored value, so later frames find nothing to write back.
        for (size_t i = 0; i < values.size(); ++i)
            if (const std::optional<uint32_t> port = instance_->portOfAddress(parameters[i]->address()))
                hostValues_[*port] = values[i];
        engineSeen_ = std::move(values);
        return;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == engineSeen_[i]) continue;
        // Updated before the checks below, so a change that is skipped is not looked at again in
        // the next frame. A NaN never equals itself and comes through each time, but stops at the
        // isfinite test.
        engineSeen_[i] = values[i];
        const std::optional<uint32_t> port = instance_->portOfAddress(parameters[i]->address());
        if (!port || !std::isfinite(values[i])) continue;
        // An edit of the panel's writes the port itself; a value the host set needs no writing back.
        const bool edited = std::any_of(edits_.begin(), edits_.end(), [&](const Edit& e) {
            return e.port == *port && e.type == static_cast<int>(platform::AUParameterAutomationEventType::Value);
        });
        const auto held = hostValues_.find(*port);
        // If the host moves port 7 to 0.5, portEvent() has noted 0.5, the engine then shows 0.5
        // and nothing is sent. A port the host never reported, or one holding another value, is
        // written.
        if (edited || (held != hostValues_.end() && held->second == values[i])) continue;
        // One entry per port: going from 0.1 to 0.2 before the next send leaves only 0.2 to write.
        follow_[*port] = values[i];
        hostValues_[*port] = values[i];
    }
}

// The queues are swapped out under the lock and the host is called without it. A host may answer a
// write by calling portEvent() at once, which takes the same mutex and would otherwise deadlock.
void Lv2Ui::sendEdits() {
    std::vector<Edit> edits;
    std::map<uint32_t, float> follow;
    {
        std::lock_guard<std::mutex> hold(editsMutex_);
        edits.swap(edits_);
        follow.swap(follow_);
        // Noted before the writes, so that followEngine() does not send the same value again. With
        // several edits of one port the last one stands.
        for (const Edit& e : edits)
            if (e.type == static_cast<int>(platform::AUParameterAutomationEventType::Value)) hostValues_[e.port] = e.value;
    }
    // A trace for every step of a knob: only when CORVAN_VERBOSE asks for traces, as with the
    // sound object's (a host such as jalv prints each one).
    const bool trace = platform::logShows(platform::LogLevel::Trace);
    // Sent in the order they were queued, so a touch reaches the host before the values of its
    // gesture and the release after them.
    for (const Edit& e : edits) {
        if (e.type == static_cast<int>(platform::AUParameterAutomationEventType::Touch)) {
            if (touch_ && touch_->touch) touch_->touch(touch_->handle, e.port, true);
        } else if (e.type == static_cast<int>(platform::AUParameterAutomationEventType::Release)) {
            if (touch_ && touch_->touch) touch_->touch(touch_->handle, e.port, false);
        } else if (write_) {
            write_(controller_, e.port, sizeof(float), 0, &e.value);
            if (trace)
                lv2_log_trace(&logger_, "corvan.lv2: the panel set port %u to %g\n", e.port,
                              static_cast<double>(e.value));
        }
    }
    // Touches need no write function and have gone out by now; the values taken from the queues
    // are dropped without one.
    if (!write_) return;
    for (const auto& [port, value] : follow) {
        write_(controller_, port, sizeof(float), 0, &value);
        if (trace)
            lv2_log_trace(&logger_, "corvan.lv2: port %u follows the engine to %g\n", port, static_cast<double>(value));
    }
}

}  // namespace corvan::lv2
