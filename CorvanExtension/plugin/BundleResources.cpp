// SPDX-License-Identifier: GPL-3.0-or-later
#include "BundleResources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace corvan::lv2 {

namespace {

std::string slashEnded(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Whether no other account could have put or changed what a folder holds: the folder and every
// folder above it belong to this user or to root, and none lets others write in it, except one of
// root's with the sticky bit (/tmp), where others cannot replace what is not theirs. A build tree
// in the system's temporary folder is then found only where this user made it, not where another
// account planted a "share/corvan" beside it.
bool ownedByUsOrRoot(const std::filesystem::path& folder) {
    const uid_t us = ::geteuid();
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        if (st.st_uid != us && st.st_uid != 0) return false;
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (othersWrite && !(st.st_uid == 0 && (st.st_mode & S_ISVTX))) return false;
        if (at == at.parent_path()) return true;
    }
}

}  // namespace

std::string pluginResources(const std::vector<std::string>& own, const char* forced, const char* dataDirs) {
    if (forced && *forced) return slashEnded(forced);
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    for (const std::string& place : own)
        if (!place.empty()) candidates.emplace_back(place);
    std::istringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    // Only absolute entries count (as XDG has it); a relative one would depend on the host's
    // working folder.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && dir.front() == '/') candidates.push_back(fs::path(dir) / "corvan");
    std::error_code ec;
    for (const fs::path& candidate : candidates) {
        if (!fs::is_directory(candidate / "presets", ec)) continue;
        const fs::path found = fs::canonical(candidate, ec);
        if (!ec && ownedByUsOrRoot(found / "presets")) return slashEnded(found.string());
    }
    return {};
}

std::string bundleResources(const std::string& bundle, const char* forced, const char* dataDirs) {
    return pluginResources({bundle + "/resources", bundle + "/../../../share/corvan"}, forced, dataDirs);
}

}  // namespace corvan::lv2
