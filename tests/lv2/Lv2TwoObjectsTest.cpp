// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle's two shared objects as a host loads them: the sound object through lilv, the panel's
// object with dlopen, each showing the host nothing but its entry point. The panel's object holds
// a copy of the engine's code of its own and must still run on the sound object's instance and
// process-wide objects: its panel draws the instance's main screen, opened, closed and opened
// again, and two instances each with a panel keep going in one process. This program links none of
// the plug-in's code.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/log/log.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ScopedXServer.h"
#include "SharedObjectFacts.h"

// Fontconfig's caches belong to the plug-in's main thread, whose keys the leak checker cannot see
// through.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

const char* const kInstrument = "urn:corvan:lv2:instrument";
const std::string kBundle = std::string(CORVAN_LV2_DIR) + "/corvan.lv2/";

// URIs to numbers and the log lines of both objects, for the whole program.
class Host {
public:
    static Host& get() {
        static Host* h = new Host();
        return *h;
    }
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> hold(mutex_);
        return ids_.emplace(uri, static_cast<LV2_URID>(ids_.size() + 1)).first->second;
    }
    std::vector<std::string> log() {
        std::lock_guard<std::mutex> hold(mutex_);
        return log_;
    }
    bool logSays(const std::string& text) {
        for (const std::string& line : log())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    LV2_Feature mapFeature{LV2_URID__map, &map_};
    LV2_Feature logFeature{LV2_LOG__log, &logger_};

private:
    Host() {
        // The user folders as after the desktop program's first run.
        char pattern[] = "/tmp/corvan-lv2-objects-XXXXXX";
        const std::string dir = ::mkdtemp(pattern);
        const std::string command =
            std::string(CORVAN_RENDER) + " --data-dir " + dir + " --seconds 0.01 -o /dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "the storage set-up failed\n");
        ::setenv("CORVAN_DATA_DIR", (dir + "/app").c_str(), 1);
        ::setenv("CORVAN_SHARED_DIR", (dir + "/shared").c_str(), 1);
        ::setenv("CORVAN_CACHE_DIR", (dir + "/caches").c_str(), 1);
        ::setenv("LV2_PATH", CORVAN_LV2_DIR, 1);
    }
    static int logLine(LV2_Log_Handle handle, LV2_URID, const char* fmt, va_list args) {
        char text[1024];
        const int n = std::vsnprintf(text, sizeof text, fmt, args);
        auto* self = static_cast<Host*>(handle);
        std::lock_guard<std::mutex> hold(self->mutex_);
        self->log_.emplace_back(text);
        return n;
    }
    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        const int n = logLine(handle, type, fmt, args);
        va_end(args);
        return n;
    }

    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> log_;
    LV2_URID_Map map_{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Host*>(h)->map(uri); }};
    LV2_Log_Log logger_{this, logPrintf, logLine};
};

// The instrument from corvan.so through lilv, its ports on buffers of ours, playing.
class Instance {
public:
    Instance() {
        static LilvWorld* world = [] {
            Host::get();  // LV2_PATH first
            LilvWorld* w = lilv_world_new();
            lilv_world_load_all(w);
            return w;
        }();
        LilvNode* uri = lilv_new_uri(world, kInstrument);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (!plugin) return;
        const LV2_Feature* features[] = {&Host::get().mapFeature, &Host::get().logFeature, nullptr};
        instance_ = lilv_plugin_instantiate(plugin, 48000, features);
        if (!instance_) return;
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> mins(ports), maxes(ports), defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxes.data(), defaults.data());
        controls_ = defaults;
        buffers_.resize(ports);
        for (uint32_t p = 0; p < ports; ++p) {
            buffers_[p].assign(4096, 0.0f);
            float* data = std::isnan(defaults[p]) ? buffers_[p].data() : &controls_[p];
            lilv_instance_connect_port(instance_, p, data);
        }
        // Event ports hold an empty sequence: a header of eight bytes, the body's size and type.
        sequenceType_ = Host::get().map("http://lv2plug.in/ns/ext/atom#Sequence");
        for (uint32_t p = 0; p < ports; ++p)
            if (std::isnan(defaults[p])) emptySequence(p);
        lilv_instance_activate(instance_);
    }
    ~Instance() {
        if (!instance_) return;
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    void run(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            for (uint32_t p = 0; p < buffers_.size(); ++p)
                if (std::isnan(controls_[p])) emptySequence(p);
            lilv_instance_run(instance_, 256);
        }
    }
    LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }
    const LV2_Descriptor* descriptor() const { return lilv_instance_get_descriptor(instance_); }

private:
    void emptySequence(uint32_t port) {
        auto* words = reinterpret_cast<uint32_t*>(buffers_[port].data());
        words[0] = 8;  // the sequence body: its unit and padding
        words[1] = sequenceType_;
        words[2] = words[3] = 0;
    }

    LilvInstance* instance_ = nullptr;
    std::vector<float> controls_;
    std::vector<std::vector<float>> buffers_;
    uint32_t sequenceType_ = 0;
};

// corvan_ui.so as a host opens it, with dlopen.
const LV2UI_Descriptor* uiDescriptor() {
    static void* object = ::dlopen((kBundle + "corvan_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!object) return nullptr;
    auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(::dlsym(object, "lv2ui_descriptor"));
    return entry ? entry(0) : nullptr;
}

// How a host reaches the plug-in's extension data for the panel.
enum class DataAccess { Plugin, Nothing };

// A host's window with the panel embedded, driven by idle calls of the test's.
class Panel {
public:
    // place: where the host's window lies on the screen, so that two panels' pictures do not overlap.
    Panel(const Instance& instance, DataAccess access, int place = 0) {
        x_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
        parent_ = xcb_generate_id(x_);
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, parent_, screen->root, static_cast<int16_t>(700 * place),
                          static_cast<int16_t>(500 * place), 1200, 800, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(x_, parent_);
        xcb_flush(x_);

        dataAccess_.data_access = access == DataAccess::Plugin ? instance.descriptor()->extension_data
                                                               : [](const char*) -> const void* { return nullptr; };
        LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, instance.handle()};
        LV2_Feature dataAccess{LV2_DATA_ACCESS_URI, &dataAccess_};
        LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent_))};
        LV2_Feature idle{LV2_UI__idleInterface, nullptr};
        const LV2_Feature* features[] = {
            &Host::get().mapFeature, &Host::get().logFeature, &instanceAccess, &dataAccess, &parent, &idle, nullptr};
        descriptor_ = uiDescriptor();
        if (!descriptor_) return;
        LV2UI_Widget widget = nullptr;
        ui_ = descriptor_->instantiate(descriptor_, kInstrument, kBundle.c_str(), write, this, &widget, features);
        if (ui_) idle_ = static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface));
    }
    ~Panel() {
        if (ui_) descriptor_->cleanup(ui_);
        xcb_destroy_window(x_, parent_);
        xcb_disconnect(x_);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    bool ok() const { return ui_ && idle_; }
    void idleFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_EQ(idle_->idle(ui_), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // How many distinct colours the host's window shows in its top left 600 × 400 pixels: a handful
    // for a blank window or a message, hundreds for the main screen's panels, knobs and text.
    size_t coloursShown() {
        xcb_get_image_cookie_t cookie = xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, parent_, 0, 0, 600, 400, ~0u);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(xcb_get_image_reply(x_, cookie, nullptr),
                                                                           &std::free);
        if (!image) return 0;
        const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
        const int count = xcb_get_image_data_length(image.get()) / 4;
        std::set<uint32_t> colours;
        for (int i = 0; i < count; ++i) colours.insert(pixels[i] & 0xffffff);
        return colours.size();
    }

private:
    static void write(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

    xcb_connection_t* x_ = nullptr;
    xcb_window_t parent_ = 0;
    LV2_Extension_Data_Feature dataAccess_{};
    const LV2UI_Descriptor* descriptor_ = nullptr;
    LV2UI_Handle ui_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
};

// Hundreds of colours: the main screen, not the panel's message on its plain background.
constexpr size_t kMainScreenColours = 200;

class Lv2TwoObjects : public OnSharedXServer {};

// A host that binds plug-ins' symbols globally meets none of ours: each object defines its entry
// point in its dynamic table and nothing else.
TEST(Lv2Objects, EachExportsItsEntryPointOnly) {
    const struct {
        const char* object;
        const char* entry;
    } cases[] = {{"corvan.so", "lv2_descriptor"}, {"corvan_ui.so", "lv2ui_descriptor"}};
    for (const auto& c : cases)
        EXPECT_EQ(exportedSymbols(kBundle + c.object), std::vector<std::string>{c.entry}) << c.object;
}

// The panel's object, on an instance of the sound object, draws the instance's main screen; closed
// and opened again, it does so again, the instance playing all the while, and neither object logs
// a complaint.
TEST_F(Lv2TwoObjects, APanelOpenedClosedAndOpenedAgainDrawsTheInstancesMainScreen) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    instance.run(20);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "opened again" : "opened");
        Panel panel(instance, DataAccess::Plugin);
        ASSERT_TRUE(panel.ok());
        panel.idleFor(2.5);
        instance.run(20);
        EXPECT_GT(panel.coloursShown(), kMainScreenColours);
    }
    for (const std::string& line : Host::get().log()) ADD_FAILURE() << line;
}

// Two instances, each with its panel open, in one process: both panels draw their main screens,
// and either instance goes on playing when the other one and its panel are gone.
TEST_F(Lv2TwoObjects, TwoInstancesEachWithAPanelShareTheProcess) {
    auto a = std::make_unique<Instance>();
    Instance b;
    ASSERT_TRUE(a->ok() && b.ok());
    auto panelA = std::make_unique<Panel>(*a, DataAccess::Plugin);
    Panel panelB(b, DataAccess::Plugin, 1);
    ASSERT_TRUE(panelA->ok() && panelB.ok());
    for (int i = 0; i < 25; ++i) {
        panelA->idleFor(0.05);
        panelB.idleFor(0.05);
        a->run(4);
        b.run(4);
    }
    EXPECT_GT(panelA->coloursShown(), kMainScreenColours);
    EXPECT_GT(panelB.coloursShown(), kMainScreenColours);
    panelA.reset();
    a.reset();
    panelB.idleFor(1);
    b.run(20);
    EXPECT_GT(panelB.coloursShown(), kMainScreenColours);
    for (const std::string& line : Host::get().log()) ADD_FAILURE() << line;
}

// A host whose data access answers nothing for the plug-in's process-wide objects gets no panel, and
// its log says why: a panel apart from its instance's main queue and main thread would not follow
// the engine.
TEST_F(Lv2TwoObjects, APluginThatHandsNoProcessObjectsGetsNoPanel) {
    Instance instance;
    ASSERT_TRUE(instance.ok());
    Panel panel(instance, DataAccess::Nothing);
    EXPECT_FALSE(panel.ok());
    EXPECT_TRUE(Host::get().logSays("the plug-in offers the panel none of its process-wide objects"));
}

}  // namespace
