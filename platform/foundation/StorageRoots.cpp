// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageRoots.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#ifndef CORVAN_DEFAULT_RESOURCES_DIR
#define CORVAN_DEFAULT_RESOURCES_DIR "Resources/"
#endif

namespace platform {

namespace {

std::string variable(const char* name) {
    const char* value = getenv(name);
    return value ? std::string(value) : std::string();
}

std::string asFolder(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string homeFolder() {
    std::string home = variable("HOME");
    if (!home.empty()) return home;
    // No HOME (a service or a stripped environment): the account's entry.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        home = found->pw_dir;
    return home.empty() ? std::string(".") : home;
}

// An XDG base folder: the variable when it holds an absolute path, else the home fallback.
std::string xdgFolder(const char* name, const char* homeRelative) {
    const std::string value = variable(name);
    if (!value.empty() && value.front() == '/') return asFolder(value);
    return asFolder(homeFolder()) + homeRelative;
}

std::string overridden(const char* name, const std::string& fallback) {
    const std::string value = variable(name);
    return value.empty() ? fallback : asFolder(value);
}

std::mutex gFallbackMutex;
std::string gFallbackResources;

std::string fallbackResources() {
    std::lock_guard<std::mutex> hold(gFallbackMutex);
    return gFallbackResources.empty() ? asFolder(CORVAN_DEFAULT_RESOURCES_DIR) : gFallbackResources;
}

}  // namespace

void setFallbackResourcesRoot(const std::string& folder) {
    std::lock_guard<std::mutex> hold(gFallbackMutex);
    gFallbackResources = folder.empty() ? std::string() : asFolder(folder);
}

StorageRoots defaultStorageRoots() {
    StorageRoots roots;
    roots.resources = overridden("CORVAN_RESOURCES_DIR", fallbackResources());
    roots.appDocuments = overridden("CORVAN_DATA_DIR", xdgFolder("XDG_DATA_HOME", ".local/share/") + "corvan/");
    roots.sharedDocuments = overridden("CORVAN_SHARED_DIR", roots.appDocuments + "shared/");
    roots.caches = overridden("CORVAN_CACHE_DIR", xdgFolder("XDG_CACHE_HOME", ".cache/") + "corvan/");
    return roots;
}

std::string userVideosFolder() { return xdgFolder("XDG_VIDEOS_DIR", "Videos/"); }

}  // namespace platform
