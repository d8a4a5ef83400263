// SPDX-License-Identifier: GPL-3.0-or-later
// A VST3 host with a window, for the editor view's test (embedded_panel_drag.sh): it opens Corvan.vst3's
// instrument, makes an X11 window of its own and attaches the controller's "editor" view to it,
// and runs the view the way a host's event loop does: the timers and descriptor watches the view
// registered on the host's run loop (Linux::IRunLoop, offered by the frame), with --own-loop no
// run loop, so the panel runs a thread of its own (the view is attached, removed and attached
// again first, as hosts reopen an editor). It processes a block every 10 ms, handing the
// processor the values its component handler heard (as hosts send edits on), kept as floats as
// hosts such as Ardour keep them, and prints:
//   param ID NORMALIZED          (each parameter's value before the panel shows)
//   ready WIDTHxHEIGHT WINDOW
//   begin_edit ID | perform_edit ID NORMALIZED | end_edit ID | resize WIDTHxHEIGHT
//   program INDEX                (the host chose a program of the list, as from its presets menu)
//   final ID NORMALIZED          (each parameter's value at the end)
// When the file STOP.program appears, it chooses the list's sixth program as Ardour does (the
// controller's program parameter set, then the processor handed it). It ends after SECONDS or
// when the file STOP exists.
// Usage: corvan_vst3_gui_host CORVAN_SO SECONDS STOP [--own-loop]

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "UncountedUnknown.h"
#include "Vst3Abi.h"
#include "Vst3Ids.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace vst3abi;

// Prints what the plug-in tells the host and keeps the values for the next block. A view
// without the run loop calls it from the panel's own thread.
class Handler final : public IComponentHandler {
public:
    CORVAN_UNCOUNTED_UNKNOWN(IComponentHandler, kIComponentHandlerIid)
    tresult beginEdit(ParamID id) override { return say("begin_edit %u\n", id); }
    tresult performEdit(ParamID id, ParamValue value) override {
        {
            std::lock_guard lock(mutex);
            pending.emplace_back(id, static_cast<float>(value));
        }
        return say("perform_edit %u %.6f\n", id, value);
    }
    tresult endEdit(ParamID id) override { return say("end_edit %u\n", id); }
    tresult restartComponent(int32_t) override { return kResultOk; }

    // The values heard since the last block, the last of each parameter.
    std::vector<std::pair<ParamID, double>> take() {
        std::lock_guard lock(mutex);
        std::vector<std::pair<ParamID, double>> last;
        for (const auto& [id, value] : pending) {
            auto same = std::find_if(last.begin(), last.end(), [id = id](const auto& p) { return p.first == id; });
            if (same != last.end())
                same->second = value;
            else
                last.emplace_back(id, value);
        }
        pending.clear();
        return last;
    }

private:
    template <class... A>
    tresult say(const char* format, A... a) {
        std::printf(format, a...);
        std::fflush(stdout);
        return kResultOk;
    }
    std::mutex mutex;
    std::vector<std::pair<ParamID, double>> pending;
};

class RunLoop final : public Linux::IRunLoop {
public:
    CORVAN_UNCOUNTED_UNKNOWN(Linux::IRunLoop, Linux::kIRunLoopIid)
    tresult registerEventHandler(Linux::IEventHandler* handler, int fd) override {
        if (!handler || fd < 0) return kInvalidArgument;
        watches.push_back({handler, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override {
        std::erase_if(watches, [&](const Watch& w) { return w.handler == handler; });
        return kResultOk;
    }
    tresult registerTimer(Linux::ITimerHandler* handler, uint64_t ms) override {
        if (!handler || ms == 0) return kInvalidArgument;
        timers.push_back({handler, std::chrono::milliseconds(ms), std::chrono::steady_clock::now()});
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override {
        std::erase_if(timers, [&](const Timer& t) { return t.handler == handler; });
        return kResultOk;
    }

    struct Watch {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point next;
    };
    std::vector<Watch> watches;
    std::vector<Timer> timers;
};

class Frame final : public IPlugFrame {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        *obj = nullptr;
        if (kFUnknownIid == iid || kIPlugFrameIid == iid)
            *obj = static_cast<IPlugFrame*>(this);
        else if (Linux::kIRunLoopIid == iid && loop)
            *obj = static_cast<Linux::IRunLoop*>(loop);
        return *obj ? kResultOk : kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    // As a host does: the window takes the size, then the view is told.
    tresult resizeView(IPlugView* view, ViewRect* size) override {
        if (!view || !size) return kInvalidArgument;
        std::printf("resize %dx%d\n", size->width(), size->height());
        std::fflush(stdout);
        return view->onSize(size);
    }
    RunLoop* loop = nullptr;
};

class Changes final : public IParameterChanges, public IParamValueQueue {
public:
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    int32_t getParameterCount() override { return static_cast<int32_t>(values.size()); }
    IParamValueQueue* getParameterData(int32_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= values.size()) return nullptr;
        at = static_cast<size_t>(index);
        return this;
    }
    IParamValueQueue* addParameterData(const ParamID&, int32_t&) override { return nullptr; }
    // One point a parameter, at the block's start (the queue answers for the parameter last asked for).
    ParamID getParameterId() override { return values[at].first; }
    int32_t getPointCount() override { return 1; }
    tresult getPoint(int32_t, int32_t& offset, ParamValue& value) override {
        offset = 0;
        value = values[at].second;
        return kResultOk;
    }
    tresult addPoint(int32_t, ParamValue, int32_t&) override { return kResultFalse; }
    std::vector<std::pair<ParamID, double>> values;
    size_t at = 0;
};

int fail(const char* what) {
    std::fprintf(stderr, "corvan_vst3_gui_host: %s\n", what);
    return 1;
}

template <class I>
I* query(FUnknown* from, const Uid& iid) {
    void* obj = nullptr;
    return from->queryInterface(iid.bytes, &obj) == kResultOk ? static_cast<I*>(obj) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return fail("usage: corvan_vst3_gui_host CORVAN_SO SECONDS STOP [--own-loop]");
    const std::string stopFile = argv[3];
    const double seconds = std::atof(argv[2]);
    const bool ownLoop = argc > 4 && std::string(argv[4]) == "--own-loop";

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    auto entry = library ? reinterpret_cast<Entry>(dlsym(library, "ModuleEntry")) : nullptr;
    auto getFactory = library ? reinterpret_cast<GetFactory>(dlsym(library, "GetPluginFactory")) : nullptr;
    if (!entry || !getFactory || !entry(library)) return fail("no module entry");
    IPluginFactory* factory = getFactory();
    IComponent* component = nullptr;
    if (!factory ||
        factory->createInstance(corvan::vst3::kInstrumentClassId.bytes, kIComponentIid.bytes,
                                reinterpret_cast<void**>(&component)) != kResultOk ||
        !component || component->initialize(nullptr) != kResultOk)
        return fail("the instrument could not be made");
    auto* processor = query<IAudioProcessor>(component, kIAudioProcessorIid);
    auto* controller = query<IEditController>(component, kIEditControllerIid);
    if (!processor || !controller) return fail("no processor or controller");
    Handler handler;
    controller->setComponentHandler(&handler);
    SpeakerArrangement stereo = kStereo;
    processor->setBusArrangements(nullptr, 0, &stereo, 1);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    if (processor->setupProcessing(setup) != kResultOk || component->setActive(true) != kResultOk ||
        processor->setProcessing(true) != kResultOk)
        return fail("no activation");
    for (int32_t i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info;
        if (controller->getParameterInfo(i, info) == kResultOk)
            std::printf("param %u %.6f\n", info.id, controller->getParamNormalized(info.id));
    }

    if (controller->createView("another view")) return fail("a view other than the editor was made");
    IPlugView* view = controller->createView(kEditor);
    if (!view) return fail("no editor view");
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue ||
        view->isPlatformTypeSupported("HWND") == kResultTrue || view->isPlatformTypeSupported("NSView") == kResultTrue)
        return fail("the supported window types are wrong");
    if (auto* scale = query<IPlugViewContentScaleSupport>(view, kIPlugViewContentScaleSupportIid)) {
        if (scale->setContentScaleFactor(1.0f) != kResultOk) return fail("the scale 1 was refused");
        scale->release();
    } else {
        return fail("the view takes no content scale");
    }
    // The view's limits: a tiny or a huge window is brought within them, a fitting one is kept.
    ViewRect tiny{10, 10, 20, 20}, huge{0, 0, 100000, 100000};
    if (view->canResize() != kResultTrue || view->checkSizeConstraint(&tiny) != kResultTrue ||
        view->checkSizeConstraint(&huge) != kResultTrue || tiny.left != 10 || tiny.width() <= 10 ||
        huge.width() >= 100000)
        return fail("the size limits are wrong");
    RunLoop runLoop;
    Frame frame;
    frame.loop = ownLoop ? nullptr : &runLoop;
    view->setFrame(&frame);
    ViewRect size{};
    if (view->getSize(&size) != kResultOk || size.width() <= 0 || size.height() <= 0) return fail("no size");

    // The host's window, as large as the view asks.
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) return fail("no X display");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t parent = xcb_generate_id(x);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(x, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, static_cast<uint16_t>(size.width()),
                      static_cast<uint16_t>(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    xcb_map_window(x, parent);
    xcb_flush(x);

    // Hosts close and open the editor again on the same view: the second time must work as the first.
    for (int round = 0; round < 2; ++round) {
        if (round) {
            view->removed();
            if (!runLoop.timers.empty() || !runLoop.watches.empty())
                return fail("the view left a timer or watch behind");
        }
        if (view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID) !=
            kResultOk)
            return fail("the view was not attached");
    }
    if (view->getSize(&size) != kResultOk) return fail("no size");
    if (!ownLoop && (runLoop.timers.empty() || runLoop.watches.empty()))
        return fail("the view registered no timer or watch on the run loop");
    if (ownLoop && (!runLoop.timers.empty() || !runLoop.watches.empty())) return fail("the run loop was used");
    std::printf("ready %dx%d %u\n", size.width(), size.height(), parent);
    std::fflush(stdout);

    std::vector<float> left(512), right(512);
    float* outs[2] = {left.data(), right.data()};
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = outs;
    Changes changes;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 512;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputParameterChanges = &changes;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto nextBlock = start;
    const std::string programFile = stopFile + ".program";
    bool programChosen = false;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds &&
           access(stopFile.c_str(), F_OK) != 0) {
        std::vector<pollfd> watch;
        for (const RunLoop::Watch& w : runLoop.watches) watch.push_back({w.fd, POLLIN, 0});
        if (poll(watch.data(), watch.size(), 5) > 0)
            for (size_t i = 0; i < watch.size() && i < runLoop.watches.size(); ++i)
                if (watch[i].revents) runLoop.watches[i].handler->onFDIsSet(watch[i].fd);
        const auto now = Clock::now();
        for (size_t i = 0; i < runLoop.timers.size(); ++i)
            if (now >= runLoop.timers[i].next) {
                runLoop.timers[i].next = now + runLoop.timers[i].period;
                runLoop.timers[i].handler->onTimer();
            }
        if (now >= nextBlock) {
            changes.values = handler.take();
            if (!programChosen && access(programFile.c_str(), F_OK) == 0) {
                programChosen = true;
                ParameterInfo info{};
                for (int32_t i = 0; i < controller->getParameterCount(); ++i)
                    if (controller->getParameterInfo(i, info) == kResultOk &&
                        (info.flags & ParameterInfo::kIsProgramChange))
                        break;
                const int32_t program = 5;
                const ParamValue value = info.stepCount > 0 ? double(program) / info.stepCount : 0.0;
                std::printf("program %d\n", program);
                std::fflush(stdout);
                if (!(info.flags & ParameterInfo::kIsProgramChange) || info.stepCount < program ||
                    controller->setParamNormalized(info.id, value) != kResultOk)
                    return fail("no program to choose");
                changes.values.emplace_back(info.id, value);
            }
            processor->process(data);
            nextBlock = now + std::chrono::milliseconds(10);
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(x)) free(e);
    }
    for (int32_t i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info;
        if (controller->getParameterInfo(i, info) == kResultOk)
            std::printf("final %u %.6f\n", info.id, controller->getParamNormalized(info.id));
    }
    view->removed();
    if (!runLoop.timers.empty() || !runLoop.watches.empty()) return fail("the view left a timer or watch behind");
    view->setFrame(nullptr);
    view->release();
    processor->setProcessing(false);
    component->setActive(false);
    controller->setComponentHandler(nullptr);
    component->terminate();
    processor->release();
    controller->release();
    component->release();
    xcb_destroy_window(x, parent);
    xcb_disconnect(x);
    std::printf("bye\n");
    return 0;
}
