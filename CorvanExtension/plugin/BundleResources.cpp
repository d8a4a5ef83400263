// SPDX-License-Identifier: GPL-3.0-or-later
#include "BundleResources.h"

#include <filesystem>
#include <sstream>

namespace corvan::lv2 {

namespace {

std::string slashEnded(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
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
        if (!ec) return slashEnded(found.string());
    }
    return {};
}

std::string bundleResources(const std::string& bundle, const char* forced, const char* dataDirs) {
    return pluginResources({bundle + "/resources", bundle + "/../../../share/corvan"}, forced, dataDirs);
}

}  // namespace corvan::lv2
