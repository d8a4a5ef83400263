// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The share tab over the real engine and a temporary cloud container: a screen that answers the
// engine facade, a private notification centre, presentation and the cloud and share services
// (each recording what it was asked; deletes really delete), a preset screen with a current bank,
// and the tab in a window of the desktop size.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "FacadeRig.h"
#include "ScopedDataDirs.h"
#include "Vizer.h"
#include "ZVCloudDocuments.h"
#include "ZVDevice.h"
#include "ZVEngineFacade.h"
#include "ZVPresetIntegrationProtocol.h"
#include "ZVShareUtils.h"
#include "ZVShareViewController.h"
#include "ZVUIIntegrationProtocol.h"
#include "cloud/CloudDocument.h"
#include "foundation/BackgroundQueue.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/views/Window.h"

namespace share_rig {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `work` in a child process that cannot write where only the owner may (as root, the child
// becomes "nobody" first); true when the child ended normally.
template <class Work>
bool runUnprivileged(Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        work();
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RecordingCloud : public ZVCloudDocuments {
public:
    explicit RecordingCloud(std::weak_ptr<ZVUIIntegrationProtocol> uip) : ZVCloudDocuments(std::move(uip)) {}
    std::vector<std::string> loads;
    void loadCloudPatch(const std::string& f) override { loads.push_back("preset " + f); }
    void loadCloudArpeggio(const std::string& f) override { loads.push_back("arpeggio " + f); }
    void loadCloudCCMap(const std::string& f) override { loads.push_back("ccmap " + f); }
};

class RecordingShare : public ZVShareUtils {
public:
    RecordingShare() : ZVShareUtils({}, {}) {}
    struct Shared {
        std::string kind, path;
        platform::ui::Rect rect;
        platform::ui::ViewNode* view;
    };
    std::vector<Shared> shared;
    bool bankResult = true;
    bool sharePatchFromPath(const std::string& p, const platform::ui::Rect& r, platform::ui::ViewNode* v) override {
        shared.push_back({"preset", p, r, v});
        return true;
    }
    bool shareArpeggioFromPath(const std::string& p, const platform::ui::Rect& r, platform::ui::ViewNode* v) override {
        shared.push_back({"arpeggio", p, r, v});
        return true;
    }
    bool shareMappingFromPath(const std::string& p, const platform::ui::Rect& r, platform::ui::ViewNode* v) override {
        shared.push_back({"mapping", p, r, v});
        return true;
    }
    bool shareBankWithName(const std::optional<std::string>& bank, const std::string& suffix,
                           const platform::ui::Rect& r, platform::ui::ViewNode* v) override {
        shared.push_back({"bank", bank.value_or("(none)") + suffix, r, v});
        return bankResult;
    }
};

// The screen is also the preset screen (with a current bank), as the main screen is.
class TestScreen : public ZVPresetIntegrationProtocol {
public:
    explicit TestScreen(Vizer* engine) : facade(engine) {}
    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVCloudDocuments* cloudDocuments() override { return cloud.get(); }
    ZVShareUtils* shareUtils() override { return &share; }
    bool presentViewController(std::shared_ptr<platform::ui::ViewController> controller, bool,
                               std::function<void()> completion) override {
        if (presented) return false;
        presented = std::move(controller);
        if (completion) completion();
        return true;
    }
    void dismissViewControllerAnimated(bool, std::function<void()> completion) override {
        presented.reset();
        if (completion) completion();
    }

    ZVVizerFacade facade;
    platform::NotificationCenter centre;
    std::unique_ptr<RecordingCloud> cloud;
    RecordingShare share;
    std::shared_ptr<platform::ui::ViewController> presented;

    std::string bank = "My Bank";
    void newPreset() override {}
    void randomPreset() override {}
    std::string presetFileName(const std::string& name, const std::string&) override { return name; }
    void loadPreset(const std::string&, const std::string&) override {}
    void loadPreset(const std::string&, const std::string&, const std::string&) override {}
    bool savePreset(const std::string&, const std::string&, const std::string&) override { return true; }
    void writeDescription(const std::string&, const std::string&) override {}
    void savedStateRestored() override {}
    std::string currentBank() override { return bank; }
};

struct Rig {
    fs::path root;
    fs::path container;
    std::unique_ptr<ScopedDataDirs> dirs;
    platform::ManualClock clock;
    platform::ScopedHostClock useClock{clock};
    std::unique_ptr<FacadeRig> engine;
    std::shared_ptr<TestScreen> screen;
    std::shared_ptr<ZVShareViewController> page = std::make_shared<ZVShareViewController>();
    platform::ui::Window window{platform::ui::Size{968, 532}};
    ZVDeviceType typeBefore = ZVDevice::type();
    std::string tmpBefore;

    // `withContainer`: the settings name a container folder (made empty) before the page loads.
    explicit Rig(bool withContainer = true) {
        char pattern[] = "/tmp/corvan-share-XXXXXX";
        root = mkdtemp(pattern);
        // The shared files go to a temporary folder of the test's own.
        if (const char* t = std::getenv("TMPDIR")) tmpBefore = t;
        fs::create_directories(root / "tmp");
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        dirs = std::make_unique<ScopedDataDirs>(root);
        container = root / "container";
        if (withContainer) {
            fs::create_directories(container / "Documents");
            platform::UserDefaults::standardUserDefaults()->setObject(platform::PlistValue(container.string()),
                                                                      platform::cloud::kCloudFolderKey);
        } else {
            platform::UserDefaults::standardUserDefaults()->removeObjectForKey(platform::cloud::kCloudFolderKey);
        }
        ZVDevice::setType(ZVDeviceTypes::Mac);
        engine = std::make_unique<FacadeRig>(false);
        engine->start();
        screen = std::make_shared<TestScreen>(engine->vizer.get());
        screen->cloud = std::make_unique<RecordingCloud>(screen);
        page->setUip(screen);
        page->setPip(screen);
        window.setRootViewController(page);
        page->layoutViewIfNeeded();
        settle();
    }
    ~Rig() {
        window.setRootViewController(nullptr);
        screen->presented.reset();
        page.reset();
        settle();
        engine.reset();
        screen.reset();
        dirs.reset();
        ZVDevice::setType(typeBefore);
        platform::UserDefaults::standardUserDefaults()->removeObjectForKey(platform::cloud::kCloudFolderKey);
        if (tmpBefore.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", tmpBefore.c_str(), 1);
        std::error_code ignored;
        fs::permissions(container, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    // Background file work, then what it queued on the main queue, until both are quiet.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            platform::BackgroundQueue::global().waitUntilIdle();
            platform::MainQueue::shared().runUntilIdle();
        }
    }

    ZVSharePanel& panel() { return *page->sharePanel(); }
    Vizer& vizer() { return *engine->vizer; }
    fs::path documents() const { return container / "Documents"; }
    fs::path tmp() const { return root / "tmp"; }

    // The alert presented now: over a browser, else by the screen; null when none.
    std::shared_ptr<platform::ui::AlertViewController> shownAlert() {
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(screen->presented);
        if (auto browser = std::dynamic_pointer_cast<ZVCloudBrowserController>(screen->presented))
            shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(browser->presentedViewController());
        return shown;
    }
    std::shared_ptr<platform::ui::AlertController> alert() {
        auto shown = shownAlert();
        return shown ? shown->alert() : nullptr;
    }
    // Taps an action of the alert shown now and lets its work run.
    bool tap(const std::string& title) {
        auto shown = shownAlert();
        if (!shown || !shown->tapAction(title)) return false;
        settle();
        return true;
    }
    // Presses a button of the panel and lets its work run.
    void press(platform::ui::Button& button) {
        button.sendActions(platform::ui::ControlEvent::touchUpInside);
        settle();
    }
};

}  // namespace share_rig
