// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-file writes of user data, and the guarded opening of files that are read whole.
//
// A file is written under a temporary name in its own folder, synced, and only then renamed
// over the old one, after which the folder is synced too: a reader, a crash or a full disk
// meets the old content or the new, never half of one. Every failure removes the temporary
// file, leaves the old file as it was and is said on stderr, so that no caller can lose it.

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// How a finished file takes its name: over whatever stands there, or only while the name is free
// (a file that appeared meanwhile is never replaced).
enum class Placement { replace, newName };

// A name in the folder of `path` that no other writer uses and no user writes (TempName.h).
std::string siblingTempName(const std::string& path);

// Syncs the folder holding `path`, so that a rename into it survives a crash.
bool syncFolderOf(const std::string& path);

// A failed save is said on stderr. A long-running program turns this on so that a store that
// keeps failing the same way (a preferences file written at every change) is said once, and
// again only when the reason changes or after the path was saved.
void setRepeatedSaveFailuresSaidOnce(bool once);

// Puts the finished file `temp` (written by a library that takes a file name) in place of `path`:
// syncs it, gives it the mode of the file it replaces, renames (or links, for a new name) and
// syncs the folder. On failure `temp` is removed, `path` is untouched, the reason goes to `why`
// and to stderr.
bool placeFinishedFile(const std::string& temp, const std::string& path, Placement placement = Placement::replace,
                       std::string* why = nullptr);

// Gives a user's file (or folder) a new name, replacing what stands there, and syncs the folders
// of both names. A file moved to another file system is copied whole and placed before the
// original goes. A failure leaves `from` as it was and is said on stderr.
bool moveUserFile(const std::string& from, const std::string& to, std::string* why = nullptr);

// A file written through a stdio stream and placed on commit().
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path, Placement placement = Placement::replace);
    // Without a successful commit the temporary file goes; the abandoned write is reported.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The stream to write to; null when the temporary file could not be created (reported).
    FILE* file() const { return file_; }
    // Flushes, syncs, closes and places the file; false (old file untouched, reported) on any
    // failure, including an earlier failed write to the stream.
    bool commit();
    // Why the last step failed; empty while all went well.
    const std::string& error() const { return error_; }

private:
    void fail(const std::string& why);
    void discard();

    std::string path_;
    std::string tempPath_;
    Placement placement_;
    FILE* file_ = nullptr;
    bool done_ = false;
    std::string error_;
};

// The bytes as the whole content of `path`, or nothing changed (reported) and false.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* why = nullptr,
                         Placement placement = Placement::replace);
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* why = nullptr,
                         Placement placement = Placement::replace);

// A copy of the regular file `from` as `to`, complete and synced before it takes the name. A
// failure leaves `to` as it was (reported).
bool copyFileAtomically(const std::string& from, const std::string& to, Placement placement = Placement::replace,
                        std::string* why = nullptr);

// A temporary name beside `path` for a writer that opens files by name (an archive, a movie, a
// sound file). commit() places what was written there; without it the temporary file is removed
// and the abandoned write reported.
class AtomicPath {
public:
    explicit AtomicPath(const std::string& path, Placement placement = Placement::replace);
    ~AtomicPath();
    AtomicPath(const AtomicPath&) = delete;
    AtomicPath& operator=(const AtomicPath&) = delete;

    // Where the writer should write.
    const std::string& tempPath() const { return tempPath_; }
    bool commit(std::string* why = nullptr);

private:
    std::string path_;
    std::string tempPath_;
    Placement placement_;
    bool done_ = false;
};

// Opens `path` for reading only when it is a regular file of at most `maxBytes` bytes, checked
// before anything is read (a pipe or a device is never waited on). Null with the reason in `why`.
FILE* openRegularFile(const std::string& path, int64_t maxBytes, std::string* why = nullptr);
// The whole file under the same conditions; false with the reason in `why`.
bool readRegularFile(const std::string& path, int64_t maxBytes, std::string& bytes, std::string* why = nullptr);

// Moves a file (or whatever stands at `path`) that cannot be used out of the way as
// "path.corrupt" (or "path.corrupt-2" ... when taken), so the program can start afresh without
// losing it. The new name, or empty when nothing could be moved.
std::string moveAsideAsCorrupt(const std::string& path);

}  // namespace platform
