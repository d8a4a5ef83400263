// SPDX-License-Identifier: GPL-3.0-or-later
// The audio page's sound system over the real engine and a stand-in device with a list of devices
// per sound system: the button names the one in use above the devices it offers, a choice reaches
// the device and the page follows it (at once, or with a note that it waits for the next start),
// a sound system that does not play says why, and the plug-in's page shows none of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "ScopedDataDirs.h"
#include "SoundDevice.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVConfigurationViewController.h"
#include "ZVEngineFacade.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::IndexPath;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::TableView;
using Strings = std::vector<std::string>;

namespace {

using DeviceList = std::map<std::string, AudioDeviceInfo>;

// A device with four sound systems, each with its own devices. `reopens`: a choice is in use at
// once; else it waits for the next start.
class SystemsDevice : public LoggingDevice {
public:
    std::map<std::string, DeviceList> devicesOf;
    std::string current = "JACK", next, problem;
    bool reopens = true;
    Strings chosen;

    SoundSystems getSoundSystems() override {
        return {{"JACK", "PulseAudio/PipeWire", "ALSA", "None"}, current, next, problem, "", ""};
    }
    bool chooseSoundSystem(const std::string& name) override {
        chosen.push_back(name);
        if (!reopens) {
            next = name == current ? "" : name;
            return false;
        }
        current = name;
        next.clear();
        problem.clear();
        return true;
    }
    DeviceList getAudioDevices() override { return devicesOf[current]; }
};

class TestScreen : public ZVUIIntegrationProtocol {
public:
    explicit TestScreen(Vizer* engine) : facade(engine) {}
    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVVizerFacade facade;
    platform::NotificationCenter centre;
};

// The page in a window over the engine and a device (the stand-in, or the plug-in's), pressed
// through the touch driver.
struct PageRig {
    std::filesystem::path root;
    std::unique_ptr<ScopedDataDirs> dirs;
    platform::ui::TouchDriver touches;
    std::unique_ptr<FacadeRigBase<SoundDevice, TestGraph>> engine;
    SystemsDevice* systems = nullptr;  // the stand-in, when it is the device
    std::shared_ptr<TestScreen> screen;
    std::shared_ptr<ZVConfigurationViewController> page = std::make_shared<ZVConfigurationViewController>();
    platform::ui::Window window{platform::ui::Size{640, 480}};

    explicit PageRig(const std::function<void(SystemsDevice&)>& setUp, bool plugin = false) {
        char pattern[] = "/tmp/corvan-soundsystem-XXXXXX";
        root = mkdtemp(pattern);
        dirs = std::make_unique<ScopedDataDirs>(root);
        std::unique_ptr<SoundDevice> device;
        if (plugin) {
            device = std::make_unique<SoundDeviceAudioUnit>();
        } else {
            auto stand = std::make_unique<SystemsDevice>();
            systems = stand.get();
            if (setUp) setUp(*stand);
            device = std::move(stand);
        }
        engine = std::make_unique<FacadeRigBase<SoundDevice, TestGraph>>(std::move(device),
                                                                         std::make_unique<TestGraph>(), plugin);
        engine->device->start();
        engine->start();
        screen = std::make_shared<TestScreen>(engine->vizer.get());
        page->setUip(screen);
        window.setRootViewController(page);
        touches.setWindow(&window);
        layOut();
    }
    ~PageRig() {
        touches.setWindow(nullptr);
        window.setRootViewController(nullptr);
        page.reset();
        settle();
        engine.reset();
        dirs.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void settle() { platform::MainQueue::shared().runUntilIdle(); }
    // The main queue's work (the device list's reload), then the run loop's layout pass.
    void layOut() {
        page->layoutViewIfNeeded();
        settle();
        page->layoutViewIfNeeded();
    }

    ZVCorvanSoundSystemsTableViewManager& manager() { return *page->soundSystemsTableViewManager(); }
    platform::ui::Button& button() { return *manager().soundSystemButton(); }
    TableView& list() { return *manager().soundSystemsTable(); }
    platform::ui::LabelView& note() { return *manager().noteLabel(); }
    TableView& devices() { return *page->audioDevicesTableViewManager()->devicesTable(); }
    Strings deviceRows() {
        Strings rows;
        for (size_t r = 0; r < devices().numberOfRowsInSection(0); ++r)
            rows.push_back(devices().cellForRowAtIndexPath(IndexPath::forRow(r))->textLabel()->text());
        return rows;
    }
    // The AUDIO DEVICE title: the first label of the panel that says so.
    const platform::ui::LabelView* devicesTitle() {
        for (const auto& v : page->configurationPanel()->subviews())
            if (auto* label = dynamic_cast<const platform::ui::LabelView*>(v.get());
                label && label->text() == "AUDIO DEVICE")
                return label;
        return nullptr;
    }

    void press(platform::ui::ViewNode& view) {
        const Rect f = view.frame();
        touches.tap({view.superview()->convertToWindow(Point{f.origin.x + f.width / 2, f.origin.y + f.height / 2})});
        touches.advance(0.2);  // the list's fade
    }
};

std::optional<size_t> selectedRow(const TableView& table) {
    auto path = table.indexPathForSelectedRow();
    return path ? std::optional<size_t>(path->row) : std::nullopt;
}

void jackWithTwoClients(SystemsDevice& d) {
    d.devicesOf["JACK"] = {{"system", AudioDeviceInfo{"system", "system", 0, 2}},
                           {"mixer", AudioDeviceInfo{"mixer", "mixer", 1, 2}}};
    d.devicesOf["ALSA"] = {{"HDA Intel PCH", AudioDeviceInfo{"HDA Intel PCH", "hw:0", 0, 2}}};
    d.SoundDevice::enableAudioDevice("system");
}

}  // namespace

// The page says which sound system plays, above the devices it offers, the one in use marked.
TEST(SoundSystemPage, NamesTheSoundSystemAboveItsDevicesWithTheOneInUseMarked) {
    PageRig rig(jackWithTwoClients);
    EXPECT_FALSE(rig.button().isHidden());
    EXPECT_FALSE(rig.manager().titleLabel()->isHidden());
    EXPECT_EQ(rig.button().title(), "JACK");
    EXPECT_TRUE(rig.note().isHidden());
    EXPECT_TRUE(rig.list().isHidden());
    EXPECT_EQ(rig.manager().soundSystems(), (Strings{"JACK", "PULSEAUDIO/PIPEWIRE", "ALSA", "NONE"}));

    EXPECT_EQ(rig.deviceRows(), (Strings{"MIXER", "SYSTEM"}));
    EXPECT_EQ(selectedRow(rig.devices()), 1u);
    // Top down: the title, the button, then the devices' title and list.
    ASSERT_NE(rig.devicesTitle(), nullptr);
    EXPECT_LT(rig.button().frame().maxY(), rig.devicesTitle()->frame().origin.y);
    EXPECT_LT(rig.devicesTitle()->frame().maxY(), rig.devices().frame().origin.y);

    // The button opens the list on the one in use, over the devices, and closes the buffer list.
    rig.press(*rig.page->bufferSizesTableViewManager()->bufferSizeButton());
    rig.press(rig.button());
    EXPECT_FALSE(rig.list().isHidden());
    EXPECT_TRUE(rig.page->bufferSizesTableViewManager()->bufferSizesTable()->isHidden());
    EXPECT_EQ(selectedRow(rig.list()), 0u);
    EXPECT_EQ(rig.list().numberOfRowsInSection(0), 4u);
    EXPECT_DOUBLE_EQ(rig.list().frame().height, 4 * ZVConfigurationViewController::kRowHeight);
    EXPECT_LT(rig.list().frame().origin.y, rig.devices().frame().origin.y);
    rig.press(rig.button());
    EXPECT_TRUE(rig.list().isHidden());
}

// A choice reaches the device; the page then names what the device says: the new one with its
// devices, or the old one with a note that the new one waits for the next start.
TEST(SoundSystemPage, AChoiceReachesTheDeviceAndThePageFollowsIt) {
    struct Case {
        const char* name;
        bool reopens;
        const char* title;
        Strings devices;
        const char* note;  // empty: hidden
    };
    const Case cases[] = {
        {"in use at once", true, "ALSA", {"HDA INTEL PCH"}, ""},
        {"at the next start",
         false,
         "ALSA",
         {"MIXER", "SYSTEM"},
         "ALSA TAKES EFFECT AT THE NEXT START; UNTIL THEN THE SOUND GOES THROUGH JACK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRig rig([&](SystemsDevice& d) {
            jackWithTwoClients(d);
            d.reopens = c.reopens;
        });
        const double devicesTop = rig.devicesTitle()->frame().origin.y;
        rig.press(rig.button());
        rig.list().tapRowAtIndexPath(IndexPath::forRow(2));
        rig.touches.advance(0.2);
        rig.layOut();
        EXPECT_EQ(rig.systems->chosen, Strings{"ALSA"});
        EXPECT_EQ(rig.button().title(), c.title);
        EXPECT_TRUE(rig.list().isHidden());
        EXPECT_EQ(rig.deviceRows(), c.devices);
        EXPECT_EQ(rig.note().isHidden(), std::string(c.note).empty());
        if (*c.note) {
            EXPECT_EQ(rig.note().text(), c.note);
            // The note stands between the button and the devices, which move down for it.
            EXPECT_GT(rig.note().frame().origin.y, rig.button().frame().maxY());
            EXPECT_LT(rig.note().frame().maxY(), rig.devicesTitle()->frame().origin.y);
            EXPECT_GT(rig.devicesTitle()->frame().origin.y, devicesTop);
        } else {
            EXPECT_EQ(rig.devicesTitle()->frame().origin.y, devicesTop);
        }
        // The list opens on what the button names.
        rig.press(rig.button());
        EXPECT_EQ(selectedRow(rig.list()), 2u);
    }

    // Choosing the one in use again after a waiting choice takes the waiting one back.
    PageRig rig([](SystemsDevice& d) {
        jackWithTwoClients(d);
        d.reopens = false;
        d.next = "ALSA";
    });
    EXPECT_EQ(rig.button().title(), "ALSA");
    rig.press(rig.button());
    rig.list().tapRowAtIndexPath(IndexPath::forRow(0));
    rig.layOut();
    EXPECT_EQ(rig.button().title(), "JACK");
    EXPECT_TRUE(rig.note().isHidden());
}

// A sound system that does not play says why, read again each time the page shows.
TEST(SoundSystemPage, ASoundSystemThatDoesNotPlaySaysWhyWhenThePageShows) {
    PageRig rig(jackWithTwoClients);
    EXPECT_TRUE(rig.note().isHidden());
    rig.systems->problem = "the JACK server went away";
    rig.page->viewWillAppear(false);
    rig.layOut();
    EXPECT_FALSE(rig.note().isHidden());
    EXPECT_EQ(rig.note().text(), "JACK DOES NOT PLAY: THE JACK SERVER WENT AWAY");
    EXPECT_GT(rig.note().frame().height, 0);
    EXPECT_LT(rig.note().frame().maxY(), rig.devicesTitle()->frame().origin.y);
}

// The plug-in plays through its host: nothing to choose, the page as it was.
TEST(SoundSystemPage, ThePlugInsPageShowsNoSoundSystem) {
    PageRig rig(nullptr, true);
    EXPECT_TRUE(rig.button().isHidden());
    EXPECT_TRUE(rig.manager().titleLabel()->isHidden());
    EXPECT_TRUE(rig.note().isHidden());
    EXPECT_TRUE(rig.list().isHidden());
    EXPECT_TRUE(rig.manager().soundSystems().empty());
    ASSERT_NE(rig.devicesTitle(), nullptr);
    EXPECT_EQ(rig.devicesTitle()->frame().origin.y, 20);  // at the top, as before
}
