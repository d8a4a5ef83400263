// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCloudDocuments.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Bundle.h"
#include "Notifications.h"
#include "Vizer.h"
#include "ZVDocument.h"
#include "ZVLog.h"
#include "ZVUIIntegrationProtocol.h"
#include "cloud/CloudDocument.h"
#include "foundation/BackgroundQueue.h"
#include "foundation/NotificationCenter.h"
#include "ui/alert/AlertController.h"
#include "ui/controllers/AlertViewController.h"

namespace fs = std::filesystem;

namespace {

// Moves user files between local storage and the cloud container. The public methods are thin
// wrappers that pass a Kind to shared routines for creating, saving, loading and deleting, and
// factsOf gives each kind its folder and words. Names for saves, loads and deletes must pass
// isConfinedName before they are joined to the folder. Saves and deletes do their file work on the
// background queue with copied values, while a load opens a document, hands the file to the engine
// or copies it, and then reports to the screen. A load raises the screen's busy counter once, and
// either its successful end or loadCloudFailed lowers it.
constexpr const char* kCloudSyncArpeggio = "ZV:SyncArpeggio";
constexpr const char* kCloudReloadPresets = "ZV:ReloadPresets";
constexpr const char* kCloudRefreshTimbresCatalog = "ZV:RefreshTimbresCatalog";

// Holds pointers to string literals, so a copy stays valid inside a queued job.
struct KindFacts {
    const char* folder;
    const char* typeWord;
    const char* localWord;  // in the console line of an unreadable local file
};

// A preset of the root bank comes as "/<name>" (the empty bank name, a slash, the name): the slash
// joins it to the presets folder.
std::string withoutRootBankSlash(const std::string& name) {
    // "/Lead" becomes "Lead" and "Bass/Lead" stays as it is. "/" and "//Lead" also stay unchanged,
    // and isConfinedName then refuses them for their leading slash.
    return name.size() > 1 && name[0] == '/' && name[1] != '/' ? name.substr(1) : name;
}

// A relative name that stays inside its kind's folder.
bool isConfinedName(const std::string& name) {
    // Joining an absolute path with fs::path's "/" would discard the folder on the left, and a
    // zero byte would cut the name short in system calls.
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
    // Whole path parts are compared, so "a/../b" is refused while "a..b" passes.
    for (const fs::path& part : fs::path(name))
        if (part == ".." || part == ".") return false;
    return true;
}

}  // namespace

// Takes an int because Kind is private to the class. There is no range check: the rows must stay
// in the order of the Kind enumerators, and a new kind needs a row here.
static KindFacts factsOf(int kind) {
    static const KindFacts kFacts[] = {
        {"presets", "preset", "preset"},
        {"arpeggios", "arpeggio", "arpeggio"},
        {"ccmaps", "CC map", "CC map"},
        {"pgmmaps", "PGM map", "PROGRAM CHANGE map"},
        {"timbres", "timbre", "timbre"},
    };
    return kFacts[kind];
}

std::optional<std::string> ZVCloudDocuments::folderOf(Kind kind) {
    std::optional<std::string> container = platform::cloud::ubiquityContainerPath();
    if (!container) return std::nullopt;
    // Only builds the path, for instance "Documents/ccmaps" under the container; whether the
    // folder exists is not checked.
    return (fs::path(*container) / "Documents" / factsOf(int(kind)).folder).string();
}

std::optional<std::string> ZVCloudDocuments::ubiquitousPresetsPath() { return folderOf(Kind::presets); }
std::optional<std::string> ZVCloudDocuments::ubiquitousArpeggiosPath() { return folderOf(Kind::arpeggios); }
std::optional<std::string> ZVCloudDocuments::ubiquitousCCMapsPath() { return folderOf(Kind::ccMaps); }
std::optional<std::string> ZVCloudDocuments::ubiquitousPGMMapsPath() { return folderOf(Kind::pgmMaps); }
std::optional<std::string> ZVCloudDocuments::ubiquitousTimbresPath() { return folderOf(Kind::timbres); }

bool ZVCloudDocuments::createFolder(Kind kind) {
    std::optional<std::string> folder = folderOf(kind);
    if (!folder) return false;
    std::error_code ec;
    // A folder that already exists skips creation but still goes through the download request
    // below.
    if (!fs::exists(*folder, ec)) {
        fs::create_directories(*folder, ec);
        if (ec) {
            zvLog("%s: %s", folder->c_str(), ec.message().c_str());
            return false;
        }
    }
    std::string why;
    if (!platform::cloud::startDownloadingUbiquitousItem(*folder, &why)) {
        zvLog("%s: %s", folder->c_str(), why.c_str());
        return false;
    }
    return true;
}

bool ZVCloudDocuments::createUbiquitousArpeggioPath() { return createFolder(Kind::arpeggios); }
bool ZVCloudDocuments::createUbiquitousCCMapPath() { return createFolder(Kind::ccMaps); }
// Patch and preset mean the same kind in these method names.
bool ZVCloudDocuments::createUbiquitousPatchPath() { return createFolder(Kind::presets); }
bool ZVCloudDocuments::createUbiquitousPGMMapPath() { return createFolder(Kind::pgmMaps); }
bool ZVCloudDocuments::createUbiquitousTimbrePath() { return createFolder(Kind::timbres); }

// ---- saving

bool ZVCloudDocuments::saveCopy(Kind kind, const std::string& fileName, const std::string& sandboxPath) {
    std::optional<std::string> folder = folderOf(kind);
    if (!folder) return false;
    // Unlike load and remove, saving does not strip a leading slash, so "/Lead" is refused here.
    if (!isConfinedName(fileName)) {
        zvLog("Not copying \"%s\" to the cloud: not a name inside its folder", fileName.c_str());
        return false;
    }
    const std::string target = (fs::path(*folder) / fileName).string();
    const KindFacts facts = factsOf(int(kind));
    const bool binary = kind == Kind::timbres;
    // The job captures copies and not `this`, so it does not depend on this object still existing
    // when it runs.
    platform::BackgroundQueue::global().async([target, sandboxPath, facts, binary] {
        std::error_code ec;
        // The name may contain a bank folder, as in "Bass/Lead", which has to exist before the
        // file can be saved.
        fs::create_directories(fs::path(target).parent_path(), ec);
        std::ifstream in(sandboxPath, std::ios::binary);
        std::ostringstream bytes;
        // An empty file sets the fail state on `bytes`, not on `in`, so it passes the check below
        // and is saved as an empty document.
        if (in) bytes << in.rdbuf();
        if (!in || in.bad()) {
            zvLog("Failed to retrieve %s content from 'file://%s' : %s", facts.localWord, sandboxPath.c_str(),
                  "the file cannot be read");
            return;
        }
        std::shared_ptr<platform::cloud::Document> document;
        // Timbres are carried as raw bytes; the other kinds go through the text document.
        if (binary) {
            auto doc = std::make_shared<ZVBinaryDocument>(target);
            const std::string all = bytes.str();
            doc->data.assign(all.begin(), all.end());
            document = doc;
        } else {
            auto doc = std::make_shared<ZVDocument>(target);
            doc->content = bytes.str();
            document = doc;
        }
        // The callbacks capture `document` to keep it alive until the save, the open and the close
        // have run their course.
        document->saveForOverwriting([document, target](bool ok) {
            if (!ok) zvLog("Failed to save iCloud document 'file://%s'", target.c_str());
            document->openWithCompletion([document](bool opened) {
                if (opened) document->closeWithCompletion();
            });
        });
    });
    // True means the copy was queued; a later read or save failure is only logged.
    return true;
}

bool ZVCloudDocuments::saveCloudPatchWithFilename(const std::string& f, const std::string& p) { return saveCopy(Kind::presets, f, p); }
bool ZVCloudDocuments::saveCloudArpeggioWithFilename(const std::string& f, const std::string& p) { return saveCopy(Kind::arpeggios, f, p); }
bool ZVCloudDocuments::saveCloudCCMapWithFilename(const std::string& f, const std::string& p) { return saveCopy(Kind::ccMaps, f, p); }
bool ZVCloudDocuments::saveCloudPGMMapWithFilename(const std::string& f, const std::string& p) { return saveCopy(Kind::pgmMaps, f, p); }
bool ZVCloudDocuments::saveCloudTimbreWithFilename(const std::string& f, const std::string& p) { return saveCopy(Kind::timbres, f, p); }

// ---- loading

std::string ZVCloudDocuments::loadFailedTitle(const std::string& type, const std::string& fileName) {
    return "Couldn't load " + type + " '" + fileName + "' from the cloud folder, please try again.";
}

void ZVCloudDocuments::loadCloudFailed(const std::string& fileName, const std::string& type) {
    std::shared_ptr<ZVUIIntegrationProtocol> ui = uip();
    if (!ui) return;
    // Balances the increment in load, so this must be called only once per raised count.
    ui->decrementBusy();
    std::weak_ptr<ZVUIIntegrationProtocol> weak = ui;
    const std::string title = loadFailedTitle(type, fileName);
    // The title is built beforehand and copied in, and the screen is held weakly: if it has gone
    // by the time this runs, no alert is shown.
    ui->dismissViewControllerAnimated(true, [weak, title] {
        auto screen = weak.lock();
        if (!screen) return;
        auto alert = std::make_shared<platform::ui::AlertController>(title, "");
        alert->addAction({"Ok", platform::ui::AlertActionStyle::cancel, {}});
        screen->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), true);
    });
}

void ZVCloudDocuments::load(Kind kind, const std::string& fileName, const std::string& destination,
                            std::function<void(bool)> handler) {
    std::shared_ptr<ZVUIIntegrationProtocol> ui = uip();
    if (!ui) return;
    // Raised only after the screen is known to exist, so the early return above leaves the counter
    // untouched.
    ui->incrementBusy();
    const std::string type = factsOf(int(kind)).typeWord;
    std::optional<std::string> folder = folderOf(kind);
    const std::string relative = withoutRootBankSlash(fileName);
    if (!folder || !isConfinedName(relative)) {
        // The alert shows the name as the caller gave it, not the form with the slash removed.
        loadCloudFailed(fileName, type);
        return;
    }
    const std::string path = (fs::path(*folder) / relative).string();
    auto document = std::make_shared<ZVDocument>(path);
    std::weak_ptr<ZVUIIntegrationProtocol> weak = ui;
    document->openWithCompletion([this, weak, document, kind, fileName, type, path, destination,
                                  handler = std::move(handler)](bool opened) {
        auto screen = weak.lock();
        if (!screen) return;
        if (!opened) {
            loadCloudFailed(fileName, type);
            return;
        }
        Vizer* engine = screen->engine();
        platform::NotificationCenter* centre = screen->notificationCenter();
        // Without an engine, presets, arpeggios and both map kinds fail. Timbres overwrite this
        // value, since they are only copied to `destination`.
        bool read = engine != nullptr;
        switch (kind) {
        case Kind::presets:
            // A file the engine would refuse costs no undo step and announces nothing.
            if (read && engine->canReadPreset(path)) {
                // Recorded before the engine reads, so that the undo step holds the state from
                // before the load.
                screen->recordPatchCheckpoint("load cloud preset");
                std::string description, bank, name;
                // The engine fills the three strings, which the notification then passes on to its
                // observers.
                read = engine->readPreset(path, description, bank, name);
                if (read && centre)
                    centre->post(ZVSavedStateRestoredNotification, {},
                                 {{"description", description}, {"bank", bank}, {"name", name}});
            } else {
                // Reached both without an engine and when the engine refuses the file.
                read = false;
            }
            break;
        case Kind::arpeggios:
            if (read) {
                screen->recordPatchCheckpoint("load cloud arpeggio");
                engine->readArpeggio(path);
                if (centre) centre->post(kCloudSyncArpeggio);
            }
            break;
        case Kind::ccMaps:
            if (read) {
                engine->readMapping(path);
                if (centre) centre->post(ZVSyncSettingsNotification);
            }
            break;
        case Kind::pgmMaps:
            if (read) {
                engine->readPgmMapping(path);
                if (centre) {
                    centre->post(kCloudReloadPresets);
                    centre->post(ZVSyncSettingsNotification);
                }
            }
            break;
        case Kind::timbres: {
            screen->recordPatchCheckpoint("load cloud timbre");
            // The copy reports success as 0.
            read = Bundle::copyFile(path, destination) == 0;
            if (centre) centre->post(kCloudRefreshTimbresCatalog);
            break;
        }
        }
        // The failure path closes the document itself and leaves the busy counter to
        // loadCloudFailed; lowering it here as well would count twice.
        if (!read) {
            document->closeWithCompletion();
            loadCloudFailed(fileName, type);
            return;
        }
        screen->decrementBusy();
        screen->dismissViewControllerAnimated(true);
        // Only timbres have a handler to tell. It runs after a successful copy and receives the
        // result of closing the document; a failed load ends above without calling it.
        if (kind == Kind::timbres)
            document->closeWithCompletion([document, handler](bool closed) {
                if (handler) handler(closed);
            });
        else
            document->closeWithCompletion([document](bool) {});
    });
}

// Destination and handler stay empty here because load uses them only for timbres.
void ZVCloudDocuments::loadCloudPatch(const std::string& f) { load(Kind::presets, f, {}, {}); }
void ZVCloudDocuments::loadCloudArpeggio(const std::string& f) { load(Kind::arpeggios, f, {}, {}); }
void ZVCloudDocuments::loadCloudCCMap(const std::string& f) { load(Kind::ccMaps, f, {}, {}); }
void ZVCloudDocuments::loadCloudPGMMap(const std::string& f) { load(Kind::pgmMaps, f, {}, {}); }
void ZVCloudDocuments::loadCloudTimbreFrom(const std::string& f, const std::string& destination,
                                           std::function<void(bool)> handler) {
    load(Kind::timbres, f, destination, std::move(handler));
}

// ---- deleting

void ZVCloudDocuments::remove(Kind kind, const std::string& fileName) {
    std::optional<std::string> folder = folderOf(kind);
    const std::string relative = withoutRootBankSlash(fileName);
    // A missing container or a refused name ends the call quietly, with nothing queued.
    if (!folder || !isConfinedName(relative)) return;
    const std::string path = (fs::path(*folder) / relative).string();
    platform::BackgroundQueue::global().async([path] {
        platform::cloud::coordinateWritingForDeleting(path, [](const std::string& p) {
            std::error_code ec;
            // The error_code overload does not throw, so a file that is already gone passes
            // silently.
            fs::remove(p, ec);
        });
    });
}

void ZVCloudDocuments::deleteCloudPatch(const std::string& f) { remove(Kind::presets, f); }
void ZVCloudDocuments::deleteCloudArpeggio(const std::string& f) { remove(Kind::arpeggios, f); }
void ZVCloudDocuments::deleteCloudCCMap(const std::string& f) { remove(Kind::ccMaps, f); }
void ZVCloudDocuments::deleteCloudPGMMap(const std::string& f) { remove(Kind::pgmMaps, f); }
void ZVCloudDocuments::deleteCloudTimbre(const std::string& f) { remove(Kind::timbres, f); }
