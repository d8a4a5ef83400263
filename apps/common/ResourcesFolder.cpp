// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResourcesFolder.h"

namespace fs = std::filesystem;

namespace corvan {

// Accepts a folder only when the marker file is in it, trying the configured one before those
// derived from the program's path.
std::string findResourcesFolder(const std::string& configured, const fs::path& program, const std::string& marker) {
    auto holds = [&](const fs::path& folder) {
        // With an error code, a missing or unreadable folder counts as a miss instead of throwing.
        std::error_code ec;
        return fs::is_regular_file(folder / marker, ec);
    };
    auto asFolder = [](const fs::path& p) {
        // Turns "/usr/bin/../share/corvan" into "/usr/share/corvan/" by text alone, without
        // resolving links.
        std::string s = p.lexically_normal().string();
        if (s.empty() || s.back() != '/') s += '/';
        return s;
    };
    if (!configured.empty() && holds(configured)) return asFolder(configured);
    const fs::path bin = program.parent_path();
    for (const fs::path& candidate : {bin / ".." / "share" / "corvan", bin / "Resources"})
        if (holds(candidate)) return asFolder(candidate);
    return {};
}

fs::path runningProgram(const std::string& argv0) {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
    return exe;
}

}  // namespace corvan
