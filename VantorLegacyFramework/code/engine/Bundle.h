// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four storage roots of the engine (read-only resources, app-private documents, shared
// documents, caches), each ending in "/", the paths built on them, and small file and folder
// helpers on plain paths. Nothing here throws; only a failed write of a file is also said on stderr.
// A Bundle never changes after construction, so any thread may use it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/AtomicFile.h"

// Largest user files the readers take; real ones are a few kilobytes.
constexpr int64_t kMaxPresetFileBytes = int64_t(4) << 20;  // presets and the engine state
constexpr int64_t kMaxSmallFileBytes = int64_t(1) << 20;   // controller maps, arpeggios, settings

class Bundle {
public:
    Bundle(const std::string& resourcesRoot, const std::string& appDocumentsRoot, const std::string& sharedDocumentsRoot,
           const std::string& cachesRoot);

    const std::string& resourcesRoot() const { return roots_[0]; }
    const std::string& appDocumentsRoot() const { return roots_[1]; }
    const std::string& sharedDocumentsRoot() const { return roots_[2]; }
    const std::string& cachesRoot() const { return roots_[3]; }

    // Root + rel.
    std::string bundlePath(const std::string& rel) const;
    std::string appDocPath(const std::string& rel) const;
    std::string docPath(const std::string& rel) const;
    std::string cachePath(const std::string& rel) const;
    // A sub-folder of a root, followed by rel; an empty rel names the folder itself.
    std::string presetsPath(const std::string& rel) const;
    std::string timbresPath(const std::string& rel) const;
    std::string appPath(const std::string& rel) const;
    std::string ccMapsPath(const std::string& rel) const;
    std::string pgmMapsPath(const std::string& rel) const;
    std::string arpeggiosPath(const std::string& rel) const;
    std::string appDoc11Path(const std::string& rel) const;
    std::string presetsCachePath(const std::string& rel) const;
    std::string timbresCachePath(const std::string& rel) const;

    // Called with (entry name, is a folder); returning false ends the listing.
    using DirVisitor = std::function<bool(const std::string& name, bool isFolder)>;

    // Size in bytes; -1 when the file cannot be opened (or is too large for an int).
    static int fileSize(const std::string& path);
    // The whole file; empty when it cannot be read.
    static std::string loadString(const std::string& path);
    // Replaces the file's content atomically (see AtomicFile); false, the old content kept and
    // the failure said on stderr, when it cannot.
    static bool writeString(const std::string& path, const std::string& text);
    // For reading, only a regular file of at most maxBytes, checked before anything is read (a
    // pipe never blocks the reader); null when missing or refused, a refusal said on stderr.
    static FILE* openSmallFile(const std::string& path, int64_t maxBytes);
    static bool exists(const std::string& path);
    static bool isFile(const std::string& path);
    static bool isDir(const std::string& path);
    // folder/name when it is a file, else the first entry named `name` or the first folder
    // holding a file `name`, one level deep, in listing order; empty when none.
    static std::string findFile(const std::string& folder, const std::string& name);
    // Entries in listing order without ".", ".." and ".DS_Store". A link to a folder counts as a
    // folder here (listing through it is harmless); the recursive helpers never follow links.
    static void forEachDir(const std::string& folder, const DirVisitor& fn);
    static int copyFile(const std::string& from, const std::string& to);
    static int copyDir(const std::string& from, const std::string& to);
    static void makeDir(const std::string& path, bool intermediate);
    // Renames a user's file or folder and syncs the folders (see platform::moveUserFile); -1,
    // the source left where it was and the failure said on stderr, when it cannot.
    static int rename(const std::string& from, const std::string& to);
    static int deleteDir(const std::string& path);
    static int deleteFile(const std::string& path);
    static std::vector<std::string> getDirFilenames(const std::string& folder);

private:
    std::string roots_[4];
};

// Backslashes become "/", "." and empty components go (a leading "/" stays), ".." takes back
// the component before it. A ".." that has nothing to take back stays in a relative path and is
// dropped at the top of an absolute one, so the result always names the same place.
std::string normalizePath(const std::string& path);

// User files are written through the platform's AtomicFile (beside the old file, synced, renamed
// into place, the folder synced; a failure keeps the old file and is reported).
using platform::AtomicFile;
