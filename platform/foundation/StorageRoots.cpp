// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageRoots.h"

#include <cstdlib>
#include <mutex>

#include "HomeFolder.h"
#include "ProcessShared.h"
#include "ProgramResources.h"

namespace platform {

namespace {

// Resolves the storage roots from environment variables, each with a computed fallback. An
// override is given its closing slash here, while the fallbacks are passed through as they come.
// The resources fallback is process-wide state behind a mutex, so setFallbackResourcesRoot affects
// later calls of defaultStorageRoots and leaves roots already handed out unchanged.
std::string variable(const char* name) {
    const char* value = getenv(name);
    return value ? std::string(value) : std::string();
}

// An empty path would become "/", the root of the file system, so both callers handle empty before
// they call this.
std::string asFolder(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string overridden(const char* name, const std::string& fallback) {
    const std::string value = variable(name);
    return value.empty() ? fallback : asFolder(value);
}

// A folder inside `base`, empty when the base is (no home: nothing is to be kept).
std::string withinBase(const std::string& base, const char* name) { return base.empty() ? base : base + name; }

struct Fallback {
    std::mutex mutex;
    std::string resources;
};
Fallback& fallback() {
    static Fallback* f = &ProcessShared::get<Fallback>("FallbackResources", [] { return new Fallback; });
    return *f;
}

std::string fallbackResources() {
    {
        // The block ends the lock before the program's own folder is worked out below.
        std::lock_guard<std::mutex> hold(fallback().mutex);
        if (!fallback().resources.empty()) return fallback().resources;
    }
    // The program's own: it does not move while it runs.
    static const std::string besideProgram = resourcesBesideProgram(runningProgramFile());
    return besideProgram;
}

}  // namespace

void setFallbackResourcesRoot(const std::string& folder) {
    std::lock_guard<std::mutex> hold(fallback().mutex);
    fallback().resources = folder.empty() ? std::string() : asFolder(folder);
}

StorageRoots defaultStorageRoots() {
    StorageRoots roots;
    roots.resources = overridden("CORVAN_RESOURCES_DIR", fallbackResources());
    roots.appDocuments =
        overridden("CORVAN_DATA_DIR", withinBase(xdgBaseFolder("XDG_DATA_HOME", ".local/share/"), "corvan/"));
    // Builds on the app documents resolved just above, so the order matters: with
    // CORVAN_DATA_DIR=/d and no CORVAN_SHARED_DIR this gives /d/shared/.
    roots.sharedDocuments = overridden("CORVAN_SHARED_DIR", withinBase(roots.appDocuments, "shared/"));
    roots.caches = overridden("CORVAN_CACHE_DIR", withinBase(xdgBaseFolder("XDG_CACHE_HOME", ".cache/"), "corvan/"));
    return roots;
}

std::string userVideosFolder() { return xdgBaseFolder("XDG_VIDEOS_DIR", "Videos/"); }

}  // namespace platform
