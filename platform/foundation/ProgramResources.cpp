// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramResources.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Finds the resource folder from the program's path by testing an installed layout first and then
// climbing towards the root in search of a build tree's marker. Both outcomes pass through one
// helper that normalises the path and ends it in a slash, so callers can append a file name
// directly.
std::string resourcesFolder(const fs::path& folder) {
    std::string s = folder.lexically_normal().string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace

std::string resourcesBesideProgram(const fs::path& program) {
    std::error_code ec;
    const fs::path bin = program.parent_path();
    if (bin.empty()) return {};
    if (const fs::path installed = bin / ".." / "share" / "corvan"; fs::is_directory(installed, ec))
        return resourcesFolder(installed);
    // A marker of another account (planted in a shared folder above the program) is no build
    // folder of this program's.
    struct stat own;
    if (::stat(program.c_str(), &own) != 0) return {};
    fs::path folder = bin;
    // Level 0 is the program's own folder, so eight levels reach at most seven folders above it.
    for (int level = 0; level < kBuildTreeLevels && !folder.empty(); ++level) {
        struct stat marker;
        // lstat does not follow links, so a symbolic link named like the marker is not a regular
        // file here.
        if (::lstat((folder / kBuildTreeMarker).c_str(), &marker) == 0 && S_ISREG(marker.st_mode) &&
            marker.st_uid == own.st_uid)
            return resourcesFolder(folder / "Resources");
        if (folder == folder.root_path()) break;
        folder = folder.parent_path();
    }
    return {};
}

fs::path runningProgramFile() {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

}  // namespace platform
