// SPDX-License-Identifier: GPL-3.0-or-later
#include "HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// Picks the folder that user files go under by trying an environment value first and the password
// database second, taking either only when it starts with a slash. An empty string means failure:
// the slash helper leaves it empty, and xdgBaseFolder returns it before appending anything, so a
// missing home cannot turn into a path at the root.
bool isAbsolutePath(const char* path) { return path && path[0] == '/'; }

std::string withTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace

std::string homeFolderFrom(const char* homeVariable, const std::function<std::string()>& accountHome) {
    if (isAbsolutePath(homeVariable)) return homeVariable;
    // No usable HOME (a service, `env -u HOME`, a relative value): the account's entry.
    const std::string account = accountHome();
    return isAbsolutePath(account.c_str()) ? account : std::string();
}

std::string accountHomeFolder() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // A return of 0 with `found` still null means the user has no entry.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string homeFolder() { return homeFolderFrom(std::getenv("HOME"), accountHomeFolder); }

std::string xdgBaseFolder(const char* variable, const std::string& homeRelative) {
    const char* value = std::getenv(variable);
    if (isAbsolutePath(value)) return withTrailingSlash(value);
    const std::string home = homeFolder();
    // "/home/u" with ".config" gives "/home/u/.config/".
    return home.empty() ? std::string() : withTrailingSlash(home) + withTrailingSlash(homeRelative);
}

}  // namespace platform
