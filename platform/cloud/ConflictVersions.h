// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The version store of the cloud container stand-in. When a sync client cannot merge another
// machine's save of a document with ours, the other save is kept as an unresolved conflict version
// of the document: a folder "<container>/.versions/<document path in the container>/<id>/" holding
// the version's bytes ("data") and two lines ("info"): the name of the computer that saved it and
// its modification time in seconds since 1970. Whoever resolves a conflict takes the version out
// of the store. Plain synchronous file work; callers choose the thread.

#include <ctime>
#include <string>
#include <vector>

namespace platform::cloud {

inline constexpr const char* kVersionStoreFolder = ".versions";

struct FileVersion {
    std::string storePath;                      // the version's folder in the store
    std::string localizedNameOfSavingComputer;  // as the store holds it: not checked
    std::time_t modificationDate = 0;

    // Writes the version's bytes to a new file at `path` through a temporary file beside it; refuses
    // to replace an existing item, and leaves nothing behind when it fails (false, with a reason).
    bool writeCopyAtPath(const std::string& path, std::string* why) const;
    // Marks the version resolved: it leaves the store.
    bool markResolved(std::string* why) const;
};

// The unresolved conflict versions of a document in the container, oldest first; none for a path
// outside the container or without a container.
std::vector<FileVersion> unresolvedConflictVersionsOfItem(const std::string& itemPath);

// Records a conflict version of a document, as a sync client does.
bool addConflictVersion(const std::string& itemPath, const std::string& computerName, std::time_t modificationDate,
                        const std::string& bytes, std::string* why);

}  // namespace platform::cloud
