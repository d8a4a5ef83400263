// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVVideoLibrariesHint.h"

#include <cctype>

namespace zvvideo {

std::string packageOfSoname(const std::string& soname) {
    const std::string::size_type so = soname.find(".so.");
    // The last test rejects "lib.so.1", which has no name between "lib" and ".so.".
    if (soname.rfind("lib", 0) != 0 || so == std::string::npos || so <= 3) return {};
    const std::string base = soname.substr(0, so);
    // Everything after ".so." must be digits, so a fuller version such as "libfoo.so.1.2" gives an
    // empty result.
    const std::string major = soname.substr(so + 4);
    if (major.empty()) return {};
    for (char c : major)
        if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    std::string package = base + (std::isdigit(static_cast<unsigned char>(base.back())) ? "-" : "") + major;
    // Debian package names are lower case, while sonames may hold capitals.
    for (char& c : package) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return package;
}

std::string missingLibrariesReason(const std::vector<std::string>& sonames, const std::string& loaderError) {
    std::string packages;
    std::string names;
    for (const std::string& soname : sonames) {
        const std::string package = packageOfSoname(soname);
        // A soname that maps to no package is still listed by name; it is only left out of the
        // install command.
        if (!package.empty()) packages += (packages.empty() ? "" : " ") + package;
        names += (names.empty() ? "" : ", ") + soname;
    }
    std::string reason = "making a video needs FFmpeg's libraries (" + names + "), which are not installed";
    // With no package known, the command is dropped entirely, since apt would have nothing to
    // install.
    if (!packages.empty()) reason += "; install them with: sudo apt install " + packages;
    if (!loaderError.empty()) reason += " (" + loaderError + ")";
    return reason;
}

}  // namespace zvvideo
