// SPDX-License-Identifier: GPL-3.0-or-later
// The audio configuration page over the real engine and a device with a list of audio devices:
// the managers it hands its screen to, the buttons that open the lists (pressed through the touch
// driver), the stored buffer size and sample rate, the plug-in's empty list, and the page drawn
// by Cairo and written as PNG to look at.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "Notifications.h"
#include "ScopedDataDirs.h"
#include "SoundDevice.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVConfigurationViewController.h"
#include "ZVDevice.h"
#include "ZVEngineFacade.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::PlistValue;
using platform::ui::IndexPath;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::TableView;
using Strings = std::vector<std::string>;

namespace {

class DeviceWithList : public LoggingDevice {
public:
    std::map<std::string, AudioDeviceInfo> devices;
    std::map<std::string, AudioDeviceInfo> getAudioDevices() override { return devices; }
};

class TestScreen : public ZVUIIntegrationProtocol {
public:
    explicit TestScreen(Vizer* engine) : facade(engine) {}
    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVVizerFacade facade;
    platform::NotificationCenter centre;
};

// A temporary folder for the defaults stores, the engine over a device with a list (or the
// plug-in's device), and the page in a window, pressed through the touch driver.
struct PageRig {
    std::filesystem::path root;
    std::unique_ptr<ScopedDataDirs> dirs;
    platform::ui::TouchDriver touches;
    std::unique_ptr<FacadeRigBase<SoundDevice, TestGraph>> engine;
    std::shared_ptr<TestScreen> screen;
    std::shared_ptr<ZVConfigurationViewController> page = std::make_shared<ZVConfigurationViewController>();
    platform::ui::Window window{platform::ui::Size{640, 360}};

    explicit PageRig(bool plugin = false, std::map<std::string, AudioDeviceInfo> devices = {},
                     const std::function<void()>& beforeLoad = {}) {
        char pattern[] = "/tmp/corvan-audioconfig-XXXXXX";
        root = mkdtemp(pattern);
        dirs = std::make_unique<ScopedDataDirs>(root);
        settle();
        // The plug-in runs over the extension's device, the desktop program over one with a list.
        std::unique_ptr<SoundDevice> device;
        if (plugin) {
            device = std::make_unique<SoundDeviceAudioUnit>();
        } else {
            auto listing = std::make_unique<DeviceWithList>();
            listing->devices = std::move(devices);
            device = std::move(listing);
        }
        engine = std::make_unique<FacadeRigBase<SoundDevice, TestGraph>>(std::move(device),
                                                                         std::make_unique<TestGraph>(), plugin);
        engine->device->start();
        engine->start();
        screen = std::make_shared<TestScreen>(engine->vizer.get());
        if (beforeLoad) beforeLoad();
        page->setUip(screen);
        window.setRootViewController(page);
        touches.setWindow(&window);
        page->layoutViewIfNeeded();
        settle();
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
    platform::UserDefaults& defaults() { return *platform::UserDefaults::standardUserDefaults(); }

    TableView& devices() { return *page->audioDevicesTableViewManager()->devicesTable(); }
    TableView& sizes() { return *page->bufferSizesTableViewManager()->bufferSizesTable(); }
    TableView& rates() { return *page->sampleRatesTableViewManager()->sampleRatesTable(); }
    platform::ui::Button& sizeButton() { return *page->bufferSizesTableViewManager()->bufferSizeButton(); }
    platform::ui::Button& rateButton() { return *page->sampleRatesTableViewManager()->sampleRateButton(); }
    TableView& scales() { return *page->interfaceScaleTableViewManager()->scalesTable(); }
    platform::ui::Button& scaleButton() { return *page->interfaceScaleTableViewManager()->scaleButton(); }
    TableView& qualities() { return *page->engineQualityTableViewManager()->qualitiesTable(); }
    platform::ui::Button& qualityButton() { return *page->engineQualityTableViewManager()->qualityButton(); }

    // A finger on the middle of a view.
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

std::map<std::string, AudioDeviceInfo> twoDevices() {
    return {{"Built-in Audio", AudioDeviceInfo{"Built-in Audio", "hw:0", 0, 2}},
            {"USB Interface", AudioDeviceInfo{"USB Interface", "hw:1", 1, 2}}};
}

}  // namespace

TEST(AudioConfigPage, HandsItsScreenToTheThreeManagersAndTitlesTheButtons) {
    struct Case {
        const char* name;
        int64_t storedSize, storedRate;  // 0: nothing stored
        const char* sizeTitle;
        const char* rateTitle;
    };
    const Case cases[] = {
        {"nothing stored", 0, 0, "256", "48000"},
        {"stored", 1024, 88200, "1024", "88200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRig rig(false, twoDevices(), [&] {
            auto& d = *platform::UserDefaults::standardUserDefaults();
            if (c.storedSize) d.setInteger(c.storedSize, "preferredBufferSize");
            if (c.storedRate) d.setInteger(c.storedRate, "preferredSampleRate");
        });
        EXPECT_EQ(rig.page->audioDevicesTableViewManager()->uip(), rig.screen);
        EXPECT_EQ(rig.page->bufferSizesTableViewManager()->uip(), rig.screen);
        EXPECT_EQ(rig.page->sampleRatesTableViewManager()->uip(), rig.screen);
        EXPECT_EQ(rig.sizeButton().title(), c.sizeTitle);
        EXPECT_EQ(rig.rateButton().title(), c.rateTitle);
        EXPECT_TRUE(rig.sizes().isHidden());
        EXPECT_TRUE(rig.rates().isHidden());
        // The panel fills the page and was laid out.
        EXPECT_EQ(rig.page->configurationPanel()->frame().width, 640);
        EXPECT_GT(rig.devices().frame().height, 0);
    }
}

// Press the button, pick a row: the value is stored before "ZV:SyncSettings" goes out on the
// screen's centre, the button shows it and the list closes. The engine's device is not touched.
TEST(AudioConfigPage, ChoosingABufferSizeOrSampleRateStoresItBeforeSyncSettings) {
    struct Case {
        const char* list;
        size_t row;
        const char* key;
        int64_t value;
    };
    const Case cases[] = {
        {"sizes", 2, "preferredBufferSize", 256},
        {"sizes", 0, "preferredBufferSize", 64},
        {"rates", 3, "preferredSampleRate", 96000},
        {"rates", 0, "preferredSampleRate", 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " row " + std::to_string(c.row));
        PageRig rig(false, twoDevices(), [] {
            // Something else stored first, so the test sees the new value arrive.
            platform::UserDefaults::standardUserDefaults()->setInteger(512, "preferredBufferSize");
            platform::UserDefaults::standardUserDefaults()->setInteger(88200, "preferredSampleRate");
        });
        const bool sizes = std::string(c.list) == "sizes";
        TableView& table = sizes ? rig.sizes() : rig.rates();
        platform::ui::Button& button = sizes ? rig.sizeButton() : rig.rateButton();
        std::vector<int64_t> seenAtSync;
        auto token = rig.screen->centre.addObserver(ZVSyncSettingsNotification, [&](const platform::Notification&) {
            seenAtSync.push_back(rig.defaults().integerForKey(c.key));
        });

        rig.press(button);
        ASSERT_FALSE(table.isHidden());
        EXPECT_EQ(table.alpha(), 1.0);
        // The list opens on the stored value.
        EXPECT_EQ(selectedRow(table), sizes ? 3u : 2u);
        EXPECT_TRUE((sizes ? rig.rates() : rig.sizes()).isHidden());

        table.tapRowAtIndexPath(IndexPath::forRow(c.row));
        EXPECT_EQ(seenAtSync, std::vector<int64_t>{c.value});
        EXPECT_EQ(rig.defaults().integerForKey(c.key), c.value);
        EXPECT_EQ(button.title(), std::to_string(c.value));
        rig.touches.advance(0.2);
        EXPECT_TRUE(table.isHidden());
        // What was stored is the file's, read again by the next start.
        platform::UserDefaults reread(rig.defaults().path());
        EXPECT_EQ(reread.integerForKey(c.key), c.value);
        EXPECT_TRUE(rig.engine->device->getEnabledAudioDevice().empty());
        rig.screen->centre.removeObserver(token);
    }
}

// An open list covers what lies below its button; pressing the button again closes it, and opening
// another list closes it too.
TEST(AudioConfigPage, AButtonPressedAgainClosesItsListAndOpeningOneClosesTheOther) {
    PageRig rig(false, twoDevices());
    rig.press(rig.sizeButton());
    EXPECT_FALSE(rig.sizes().isHidden());
    rig.press(rig.sizeButton());
    EXPECT_TRUE(rig.sizes().isHidden());
    rig.press(rig.rateButton());
    EXPECT_FALSE(rig.rates().isHidden());
    EXPECT_EQ(selectedRow(rig.rates()), 1u);  // 48000
    rig.press(rig.sizeButton());
    EXPECT_TRUE(rig.rates().isHidden());
    EXPECT_FALSE(rig.sizes().isHidden());
    EXPECT_EQ(selectedRow(rig.sizes()), 2u);  // 256
}

// Choosing a device goes straight to the engine, which records and saves it; nothing goes to the
// defaults.
TEST(AudioConfigPage, ChoosingADeviceEnablesItInTheEngine) {
    PageRig rig(false, twoDevices());
    EXPECT_EQ(rig.devices().numberOfRowsInSection(0), 2u);
    const int saves = rig.engine->graph->settingsSaves;
    rig.devices().tapRowAtIndexPath(IndexPath::forRow(1));
    EXPECT_EQ(rig.engine->device->getEnabledAudioDevice(), "hw:1");
    EXPECT_EQ(rig.engine->graph->settingsSaves, saves + 1);
    EXPECT_EQ(selectedRow(rig.devices()), 1u);
    EXPECT_FALSE(rig.defaults().objectForKey("preferredBufferSize"));
    EXPECT_FALSE(rig.defaults().objectForKey("preferredSampleRate"));
}

// INTERFACE SCALE (the desktop program's): the stored factor titles the button, a choice is
// stored before the program is told, AUTOMATIC removes it, and a value the list does not offer
// counts as AUTOMATIC.
TEST(AudioConfigPage, TheInterfaceScaleIsStoredAndTheProgramTold) {
    struct Case {
        PlistValue stored;  // none: nothing stored
        const char* title;
        size_t row;                 // chosen
        std::optional<double> now;  // stored after it (none: removed)
    } cases[] = {
        {PlistValue(), "AUTOMATIC", 4, 2.0},
        {PlistValue(1.5), "150 %", 0, std::nullopt},
        {PlistValue(3.0), "AUTOMATIC", 2, 1.25},
        {PlistValue("large"), "AUTOMATIC", 1, 1.0},
    };
    for (const Case& c : cases) {
        PageRig rig(false, twoDevices(), [&] {
            if (!c.stored.isNone())
                platform::UserDefaults::standardUserDefaults()->setObject(c.stored, "interfaceScale");
        });
        EXPECT_FALSE(rig.scaleButton().isHidden());
        EXPECT_EQ(rig.scaleButton().title(), c.title);
        // Below the buffer size and the sample rate, on the page.
        EXPECT_GT(rig.scaleButton().frame().origin.y, rig.rateButton().frame().maxY());
        EXPECT_GT(rig.scaleButton().frame().origin.y, rig.sizeButton().frame().maxY());
        EXPECT_LE(rig.scaleButton().frame().origin.x + rig.scaleButton().frame().width,
                  rig.page->configurationPanel()->frame().width);
        std::vector<PlistValue> seen;
        auto token =
            rig.screen->centre.addObserver(ZVInterfaceScaleChangedNotification, [&](const platform::Notification&) {
                seen.push_back(rig.defaults().objectForKey("interfaceScale").value_or(PlistValue()));
            });
        rig.press(rig.scaleButton());
        ASSERT_FALSE(rig.scales().isHidden());
        EXPECT_EQ(rig.scales().numberOfRowsInSection(0), 5u);
        // It drops over what lies below its button, within the page.
        EXPECT_DOUBLE_EQ(rig.scales().frame().origin.y, rig.scaleButton().frame().maxY());
        EXPECT_LE(rig.scales().frame().maxY(), rig.page->configurationPanel()->frame().height);
        rig.scales().tapRowAtIndexPath(IndexPath::forRow(c.row));
        rig.touches.advance(0.2);
        ASSERT_EQ(seen.size(), 1u) << c.title;
        const PlistValue expected = c.now ? PlistValue(*c.now) : PlistValue();
        EXPECT_EQ(seen[0], expected) << c.title;
        EXPECT_EQ(rig.scaleButton().title(), ZVInterfaceScaleTableViewManager::titles()[c.row]);
        EXPECT_TRUE(rig.scales().isHidden());
        rig.screen->centre.removeObserver(token);
    }
}

// LIVE unless STUDIO is stored; a choice is stored and the program told, under the interface
// scale and within the page, the list drawn open to look at.
TEST(AudioConfigPage, TheEngineQualityIsStoredAndTheProgramTold) {
    struct Case {
        PlistValue stored;  // none: nothing stored
        EngineQuality shown;
        size_t row;       // chosen
        const char* now;  // stored after it
    } cases[] = {
        {PlistValue(), EngineQuality::Live, 1, "studio"},
        {PlistValue("studio"), EngineQuality::Studio, 0, "live"},
        {PlistValue("best"), EngineQuality::Live, 1, "studio"},
    };
    for (const Case& c : cases) {
        PageRig rig(false, twoDevices(), [&] {
            if (!c.stored.isNone())
                platform::UserDefaults::standardUserDefaults()->setObject(c.stored, PREF_ENGINE_QUALITY);
        });
        EXPECT_EQ(ZVEngineQualityTableViewManager::storedQuality(), c.shown);
        EXPECT_FALSE(rig.qualityButton().isHidden());
        EXPECT_EQ(rig.qualityButton().title(), ZVEngineQualityTableViewManager::titleOf(c.shown));
        EXPECT_GT(rig.qualityButton().frame().origin.y, rig.scaleButton().frame().maxY());
        std::vector<PlistValue> seen;
        auto token =
            rig.screen->centre.addObserver(ZVEngineQualityChangedNotification, [&](const platform::Notification&) {
                seen.push_back(rig.defaults().objectForKey(PREF_ENGINE_QUALITY).value_or(PlistValue()));
            });
        rig.press(rig.qualityButton());
        ASSERT_FALSE(rig.qualities().isHidden());
        EXPECT_EQ(rig.qualities().numberOfRowsInSection(0), 2u);
        EXPECT_LE(rig.qualities().frame().maxY(), rig.page->configurationPanel()->frame().height);
        EXPECT_TRUE(rig.scales().isHidden());
        if (c.stored.isNone()) {
            rig.page->layoutViewIfNeeded();
            auto image = platform::ui::renderView(*rig.page->view(), 2);
            ASSERT_TRUE(image);
            EXPECT_TRUE(
                platform::gpu::writePNG(AUDIO_CONFIG_SNAPSHOT_DIR "/audio_configuration_page_quality.png", *image));
        }
        rig.qualities().tapRowAtIndexPath(IndexPath::forRow(c.row));
        rig.touches.advance(0.2);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], PlistValue(c.now));
        EXPECT_EQ(rig.qualityButton().title(), ZVEngineQualityTableViewManager::titles()[c.row]);
        EXPECT_TRUE(rig.qualities().isHidden());
        rig.screen->centre.removeObserver(token);
    }
}

TEST(AudioConfigPage, AsPluginThereIsNoInterfaceScale) {
    ZVDevice::setOperatesAsPlugin(true);
    {
        PageRig rig(true, twoDevices());
        EXPECT_TRUE(rig.scaleButton().isHidden());
        EXPECT_TRUE(rig.scales().isHidden());
        // Nor an engine quality: a plug-in's is its host's parameter.
        EXPECT_TRUE(rig.qualityButton().isHidden());
        EXPECT_TRUE(rig.qualities().isHidden());
    }
    ZVDevice::setOperatesAsPlugin(false);
}

TEST(AudioConfigPage, AsPluginTheDeviceListIsEmpty) {
    PageRig rig(true, twoDevices());
    rig.engine->device->SoundDevice::enableAudioDevice("hw:0");  // even with a stored choice
    rig.page->audioDevicesTableViewManager()->syncState();
    rig.settle();
    EXPECT_EQ(rig.devices().numberOfRowsInSection(0), 0u);
    EXPECT_EQ(selectedRow(rig.devices()), std::nullopt);
    EXPECT_TRUE(rig.page->audioDevicesTableViewManager()->names().empty());
}

// The lists' cells: white condensed bold text on a clear background; a selected row is a white
// bar with near-black text. Drawn as PNG to look at.
TEST(AudioConfigPage, DrawnWithTheDeviceChosenAndTheBufferListOpen) {
    PageRig rig(false, twoDevices(), [] {
        platform::UserDefaults::standardUserDefaults()->setInteger(128, "preferredBufferSize");
    });
    rig.devices().tapRowAtIndexPath(IndexPath::forRow(0));
    constexpr double kScale = 2;
    // Both lists closed first, then the buffer list open.
    auto closed = platform::ui::renderView(*rig.page->view(), kScale);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(platform::gpu::writePNG(AUDIO_CONFIG_SNAPSHOT_DIR "/audio_configuration_page_closed.png", *closed));
    rig.press(rig.sizeButton());
    rig.page->layoutViewIfNeeded();

    auto cell = rig.devices().cellForRowAtIndexPath(IndexPath::forRow(0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->font()->name(), "TradeGothicLTCom-BdCn20");
    EXPECT_EQ(cell->textLabel()->font()->pointSize(), 17);
    EXPECT_EQ(cell->textLabel()->font()->faceDescription(), "DejaVu Sans Condensed Bold");
    EXPECT_EQ(cell->textLabel()->textColor(), platform::ui::Color::white());
    EXPECT_EQ(cell->backgroundColor(), (platform::ui::Color{0, 0, 0, 0}));
    EXPECT_EQ(cell->textLabel()->currentTextColor(), (platform::ui::Color{0.063, 0.067, 0.071, 1.0}));

    auto image = platform::ui::renderView(*rig.page->view(), kScale);
    ASSERT_TRUE(image);
    const std::string path = AUDIO_CONFIG_SNAPSHOT_DIR "/audio_configuration_page.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    // Pixels at a point of the page, in points.
    auto pixel = [&](Point at) {
        const size_t x = size_t(at.x * kScale), y = size_t(at.y * kScale);
        const uint8_t* p = &image->pixels[(y * image->width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto inTable = [&](TableView& table, size_t row, double x) {
        const Rect r = table.rectForRowAtIndexPath(IndexPath::forRow(row));
        return table.convertToWindow(Point{x, r.origin.y + 2});
    };
    // The selected device row: a white bar. The unselected one: the dark panel shows through.
    EXPECT_EQ(pixel(inTable(rig.devices(), 0, 4)), (std::array<int, 3>{255, 255, 255}));
    const auto unselected = pixel(inTable(rig.devices(), 1, 4));
    EXPECT_LT(unselected[0], 40);
    // The open buffer list shows the stored 128 selected, over the controls below the button.
    EXPECT_EQ(selectedRow(rig.sizes()), 1u);
    EXPECT_EQ(pixel(inTable(rig.sizes(), 1, 4)), (std::array<int, 3>{255, 255, 255}));
    EXPECT_LT(pixel(inTable(rig.sizes(), 2, 4))[0], 40);
}
