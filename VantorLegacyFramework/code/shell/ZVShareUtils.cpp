// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVShareUtils.h"

#include <filesystem>

#include "Bundle.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVAppEvents.h"
#include "ZVBankArchive.h"
#include "ZVLog.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/DeviceInfo.h"
#include "foundation/FileUrl.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/share/DocumentInteraction.h"

namespace fs = std::filesystem;

namespace {

// A name that can only name a file directly in the temporary folder.
bool isPlainFileName(const std::string& name) {
    // An empty name, "." or ".." would make the joined path the temporary folder or its parent,
    // and a slash would lead into another folder. A std::string may also hold a NUL, where C file
    // calls would end the path early and so reach a different file.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

ZVShareUtils::ZVShareUtils(std::weak_ptr<platform::ui::ViewController> viewController, std::weak_ptr<ZVUIIntegrationProtocol> uip)
    : viewController_(std::move(viewController)), uip_(std::move(uip)) {}

ZVShareUtils::~ZVShareUtils() = default;

std::string ZVShareUtils::temporaryFolder() { return platform::temporaryDirectory(); }

// The last step of every share. The event is logged before the menu is presented, so a share the
// user then cancels is logged too.
bool ZVShareUtils::share(const std::string& path, const char* event) {
    if (path.empty()) return false;
    std::shared_ptr<ZVUIIntegrationProtocol> ui = uip();
    if (!ui) return false;
    ZVAppEvents::logShareEvent(event);
    documentInteraction_ = std::make_shared<platform::ui::DocumentInteractionController>(path);
    // The controller stored in this object may keep both callbacks, so they hold the screen
    // weakly. Once the screen is gone they do nothing.
    std::weak_ptr<ZVUIIntegrationProtocol> weak = ui;
    documentInteraction_->setFolderOpener([weak](const std::string& folder) {
        if (auto screen = weak.lock())
            if (auto* centre = screen->notificationCenter()) centre->post(ZVOpenURLNotification, platform::fileUrlFromPath(folder));
    });
    return documentInteraction_->presentOptionsMenu([weak](const std::shared_ptr<platform::ui::AlertController>& alert) {
        if (auto screen = weak.lock())
            screen->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true);
    });
}

bool ZVShareUtils::sharePatchFromPath(const std::string& path, const platform::ui::Rect&, platform::ui::ViewNode*) {
    return share(path, "Preset");
}

bool ZVShareUtils::shareArpeggioFromPath(const std::string& path, const platform::ui::Rect&, platform::ui::ViewNode*) {
    return share(path, "Arpeggio");
}

bool ZVShareUtils::shareMappingFromPath(const std::string& path, const platform::ui::Rect&, platform::ui::ViewNode*) {
    return share(path, "Mapping");
}

bool ZVShareUtils::shareCurrentPatchWithSuffix(const std::string& suffix, platform::ui::Rect rect, platform::ui::ViewNode* view) {
    std::shared_ptr<ZVUIIntegrationProtocol> ui = uip();
    Vizer* engine = ui ? ui->engine() : nullptr;
    if (!engine) return false;
    // The preset name can come from a file's content: it must name a file in the temporary folder.
    const std::string name = engine->getCurrentPresetName();
    // The suffix is tested together with the name because it could bring in a slash. The name
    // needs its own empty test: "" with the suffix ".x" gives ".x", which passes as a plain file
    // name.
    if (!isPlainFileName(name + suffix) || name.empty()) {
        zvLog("Not sharing the current patch: \"%s\" cannot be a file name", name.c_str());
        return false;
    }
    const std::string path = temporaryFolder() + name + suffix;
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing; a file that isn't there is no
    // error.
    fs::remove(path, ec);
    if (!engine->writePreset(path, engine->getCurrentBankName(), name)) {
        zvLog("Not sharing the current patch: it could not be written to %s", path.c_str());
        return false;
    }
    // Goes through the virtual method, so a subclass that overrides it also receives the current
    // patch.
    return sharePatchFromPath(path, rect, view);
}

bool ZVShareUtils::shareBankWithName(const std::optional<std::string>& bank, const std::string& suffix,
                                     const platform::ui::Rect&, platform::ui::ViewNode*) {
    if (!bank) return false;
    std::shared_ptr<ZVUIIntegrationProtocol> ui = uip();
    Vizer* engine = ui ? ui->engine() : nullptr;
    if (!engine || !engine->bundle()) return false;
    const std::string base = bank->empty() ? std::string(kRootBankArchiveName) : *bank;
    // The bank is also tested without its suffix because presetsPath gets it bare: ".." with ".x"
    // gives the plain name "...x", yet ".." alone is refused.
    if (!isPlainFileName(base + suffix) || (!bank->empty() && !isPlainFileName(*bank))) {
        zvLog("Not sharing bank \"%s\": not a bank of the presets folder", bank->c_str());
        return false;
    }
    const std::string path = temporaryFolder() + base + suffix;
    std::error_code ec;
    // Deletes whole folder trees, so it must stay after the name check: an empty or ".." name here
    // would take the temporary folder or its parent.
    fs::remove_all(path, ec);
    std::string why;
    // Takes the bank's own name, not base: the root bank stays empty here and gets its substitute
    // name only in the archive's path.
    if (!zvWriteBankArchive(path, engine->bundle()->presetsPath(*bank), &why)) {
        zvLog("Not sharing bank \"%s\": %s", bank->c_str(), why.c_str());
        return false;
    }
    return share(path, "Bank");
}
