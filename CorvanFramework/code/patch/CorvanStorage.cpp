// SPDX-License-Identifier: GPL-3.0-or-later
// First-run storage set-up: migrates an earlier version's private folders or installs the
// factory presets into the shared documents folder, refreshes the tutorial presets on every
// start and makes sure the working folders exist. The plug-in never creates these folders: it
// can only run once the standalone program has.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CorvanGraph.h"
#include "Vizer.h"
#include "foundation/ResourceBundle.h"
#include "foundation/LogSink.h"

namespace {

// The set-up's steps (folders found missing and copied) are traces; its failures are not.
__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    platform::logv(platform::LogLevel::Trace, format, args);
    va_end(args);
}

// An earlier version's private folder and where it goes in the shared documents.
struct EarlierFolder {
    const char* name;
    const char* message;
    std::string (Bundle::*shared)(const std::string&) const;
};

const EarlierFolder kEarlierFolders[] = {
    {"presets", "Filestructure : found existing app presets '%s', copying to appgroup '%s'.\n", &Bundle::presetsPath},
    {"app", "Filestructure : found existing app folder '%s', copying to appgroup '%s'.\n", &Bundle::appPath},
    {"ccmaps", "Filestructure : found existing app ccmaps '%s', copying to appgroup '%s'.\n", &Bundle::ccMapsPath},
    {"arpeggios", "Filestructure : found existing app arpeggios '%s', copying to appgroup '%s'.\n",
     &Bundle::arpeggiosPath},
};

const char* const kTutorialFiles[] = {
    "presets/TUTORIAL/.order.txt",
    "presets/TUTORIAL/SIGNAL FLOW PART 1.crvp",
    "presets/TUTORIAL/SIGNAL FLOW PART 2.crvp",
    "presets/TUTORIAL/UTILITIES PART 1 - K85 ATTENUATORS.crvp",
    "presets/TUTORIAL/UTILITIES PART 2 - MULTIPLES.crvp",
    "presets/TUTORIAL/UTILITIES PART 3 - REVERSIBLE ATTENUATORS.crvp",
    "presets/TUTORIAL/UTILITIES PART 4 - AMPLIFIERS.crvp",
    "presets/TUTORIAL/K47A FIXED FILTER BANK.crvp",
    "presets/TUTORIAL/DELAY EFFECT.crvp",
    "presets/TUTORIAL/VELOCITY SENSITIVE ENVELOPES.crvp",
};

// A host makes many instances in one process: their tutorial files are checked against the
// resources' at the first one only (per resources and documents folder), not read again at each.
bool firstPluginRefresh(const std::string& resources, const std::string& documents) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> done;
    std::lock_guard<std::mutex> hold(mutex);
    return done.emplace(resources, documents).second;
}

const char* const kMigrationTemplate = "presets/TEMPLATES/DEVUDARUVID LPF EFFECT.crvp";
const char* const kPluginRefusal = "Filestructure : operating as plugin, so not proceeding";

// True when `to` is a regular file holding exactly the bytes of `from`: the tutorial presets are
// refreshed on every start, and rewriting an unchanged copy (written aside, flushed to disk and
// renamed, ten times over) only delays the start.
bool sameContents(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(to, ec)) || fs::file_size(from, ec) != fs::file_size(to, ec) || ec)
        return false;
    const std::optional<std::vector<uint8_t>> a = platform::readFileBytes(from), b = platform::readFileBytes(to);
    return a && b && *a == *b;
}

// A folder copy counts only when every entry arrived and the destination really is a folder
// (copying an empty folder onto a plain file "succeeds" without creating anything).
bool copiedWhole(const std::string& from, const std::string& to) {
    return Bundle::copyDir(from, to) == 0 && Bundle::isDir(to);
}

// Copies into `to` what it lacks from the tree `from` and keeps every entry already there: on a
// retried migration those are either what the first attempt copied or what the user has
// changed since, which an old copy must not replace. Links are copied as links and never
// followed, hidden folders are skipped, as in Bundle::copyDir. 0 when nothing is missing.
int copyMissing(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(from, ec);
    if (ec) return -1;
    if (!Bundle::isDir(to)) Bundle::makeDir(to, false);
    if (!Bundle::isDir(to)) return -1;
    int result = 0;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        const fs::file_status status = fs::symlink_status(source, ec);
        if (ec) {
            result = -1;
            ec.clear();
            continue;
        }
        std::error_code targetError;
        const bool targetThere = fs::exists(fs::symlink_status(target, targetError));
        if (fs::is_directory(status)) {
            if (name[0] != '.' && copyMissing(source, target) != 0) result = -1;
        } else if (targetThere) {
            continue;
        } else if (fs::is_symlink(status)) {
            std::error_code linkError;
            fs::copy_symlink(source, target, linkError);
            if (linkError) result = -1;
        } else if (fs::is_regular_file(status)) {
            if (Bundle::copyFile(source, target) != 0) result = -1;
        }
    }
    if (ec) result = -1;
    return result;
}

}  // namespace

StorageSetupLock::StorageSetupLock(const std::string& sharedRoot) {
    if (!Bundle::isDir(sharedRoot)) Bundle::makeDir(sharedRoot, false);
    // The folder itself is locked: no lock file joins the user's library.
    fd_ = ::open(sharedRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        platform::log(platform::LogLevel::Error, "Filestructure : cannot open '%s' to lock it: %s\n", sharedRoot.c_str(),
                      strerror(errno));
        return;
    }
    int r;
    do r = ::flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
    held_ = r == 0;
    if (!held_)
        platform::log(platform::LogLevel::Warning, "Filestructure : cannot lock '%s': %s\n", sharedRoot.c_str(),
                      strerror(errno));
}

StorageSetupLock::~StorageSetupLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool CorvanGraph::initStoragePaths() {
    Bundle& bundle = *vizer->bundle();
    const bool plugin = vizer->operatesAsPlugin();

    // Held to the end: another process then finds the library either absent or complete.
    const StorageSetupLock lock(bundle.docPath(""));

    std::vector<std::string> refresh;
    bool migrated = false;

    if (!Bundle::isDir(bundle.presetsPath(""))) {
        trace("Filestructure : no 'presets' dir in doc path\n");
        if (plugin) {
            platform::log(platform::LogLevel::Error, "%s\n", kPluginRefusal);
            return false;
        }
        bool copied[std::size(kEarlierFolders)] = {};
        const bool migrating = Bundle::isDir(bundle.appDocPath("presets"));
        if (!migrating) {
            trace("Filestructure : copying bundled '%s' to doc path '%s'\n",
                    bundle.bundlePath("presets").c_str(), bundle.presetsPath("").c_str());
            Bundle::copyDir(bundle.bundlePath("presets"), bundle.presetsPath(""));
        }
        for (size_t i = 0; i < std::size(kEarlierFolders); ++i) {
            const EarlierFolder& folder = kEarlierFolders[i];
            const std::string from = bundle.appDocPath(folder.name);
            if (!Bundle::isDir(from)) continue;
            const std::string to = (bundle.*folder.shared)("");
            trace(folder.message, from.c_str(), to.c_str());
            copied[i] = copiedWhole(from, to);
        }
        if (migrating) {
            Bundle::makeDir(bundle.appDoc11Path(""), false);
            // Only a folder that was copied in full is moved aside. One whose copy failed stays
            // where it is, so that the next start copies it again; moved aside it would never be
            // looked at again and the user's data would be gone from the product.
            for (size_t i = 0; i < std::size(kEarlierFolders); ++i)
                if (copied[i])
                    Bundle::rename(bundle.appDocPath(kEarlierFolders[i].name),
                                   bundle.appDoc11Path(kEarlierFolders[i].name));
            refresh.push_back(kMigrationTemplate);
            migrated = true;
        }
    } else if (!plugin && Bundle::isDir(bundle.appDoc11Path(""))) {
        // A migration that began on an earlier start left the folders it could not copy in
        // place: try those again, without replacing anything already in the shared folders.
        for (const EarlierFolder& folder : kEarlierFolders) {
            const std::string from = bundle.appDocPath(folder.name);
            if (!Bundle::isDir(from)) continue;
            const std::string to = (bundle.*folder.shared)("");
            trace(folder.message, from.c_str(), to.c_str());
            if (copyMissing(from, to) == 0) Bundle::rename(from, bundle.appDoc11Path(folder.name));
        }
    }

    if (!plugin || firstPluginRefresh(bundle.bundlePath(""), bundle.docPath("")))
        refresh.insert(refresh.end(), std::begin(kTutorialFiles), std::end(kTutorialFiles));
    for (const std::string& rel : refresh) {
        const std::string from = bundle.bundlePath(rel);
        if (!Bundle::isFile(from)) continue;
        const std::string to = bundle.docPath(rel);
        // Migrated presets may come from a version without this bank folder; without it the
        // copies could never land and migrated users would never get the tutorials or the
        // template. Only on the migrating start: a bank the user deletes later stays deleted.
        if (migrated) Bundle::makeDir(to.substr(0, to.rfind('/')), false);
        if (!sameContents(from, to)) Bundle::copyFile(from, to);
    }

    if (!Bundle::isDir(bundle.appPath(""))) {
        trace("Filestructure : no 'app' dir in doc path\n");
        if (plugin) {
            platform::log(platform::LogLevel::Error, "%s\n", kPluginRefusal);
            return false;
        }
        trace("Filestructure : copying bundled '%s' to doc path '%s'\n", bundle.bundlePath("app").c_str(),
                bundle.appPath("").c_str());
        Bundle::copyDir(bundle.bundlePath("app"), bundle.appPath(""));
    }

    for (const std::string& folder :
         {bundle.presetsPath(""), bundle.appPath(""), bundle.ccMapsPath(""), bundle.arpeggiosPath("")})
        if (!Bundle::isDir(folder)) Bundle::makeDir(folder, false);

    return true;
}
