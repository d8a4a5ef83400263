// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The account's home folder, the one base of every file kept for the user (documents, caches,
// preferences, the usage log), so that a stripped environment cannot send some of them into the
// folder the program was started from.

#include <functional>
#include <string>

namespace platform {

// $HOME when it holds an absolute path, else the account's home in the password database; empty
// when neither names one. Callers refuse to keep files then rather than fall back on the working
// folder.
std::string homeFolder();

// Why a program keeps no files when homeFolder() and the variables naming its folders are empty.
inline constexpr const char* kNoHomeFolder =
    "no home folder: HOME is unset and the account has none in the password database (set HOME, or the "
    "CORVAN_DATA_DIR, CORVAN_CACHE_DIR and XDG_CONFIG_HOME folders)";

// The rule behind homeFolder(), with the variable's value (null when unset) and the look-up in the
// password database given.
std::string homeFolderFrom(const char* homeVariable, const std::function<std::string()>& accountHome);

// The running account's home in the password database; empty when it has no entry or no home.
std::string accountHomeFolder();

// An XDG base folder ending in "/": $variable when it holds an absolute path (the XDG rules make
// relative ones invalid), else homeFolder()/homeRelative; empty when there is no home.
std::string xdgBaseFolder(const char* variable, const std::string& homeRelative);

}  // namespace platform
