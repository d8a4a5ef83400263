// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary files that ended runs left behind. A save writes beside its target under a
// temporary name (siblingTempName, AtomicFile.h) and renames it when complete; a process killed
// in between (kill -9, a crash, a power cut) leaves the temporary file, and nothing else would
// ever remove it. Each program removes such files at its start from the folders it saves in.
//
// A file goes only when all of these hold: its whole name is one of ours; it is a file or a link
// (a link goes itself, its target is untouched), never a folder; it was last changed before this
// process started; and the process its name holds has ended, or the process now running under
// that number started after the file was last changed (the number was handed out again). Folders
// are walked a bounded number of levels down, never through a link.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct StorageRoots;

// The process number in a temporary name of ours, or nothing when `name` is not one.
using TempNameMatcher = std::function<std::optional<long>(const std::string& name)>;

// siblingTempName's names: ".<base>.tmp-<pid>-<thread>-<count>" with a base of 1 to 200
// characters and three decimal numbers; `base`, when given, must be exactly that file's name.
std::optional<long> siblingTempNamePid(const std::string& name, const std::string& base = {});

// Seconds since the epoch at which a running process started; nothing when it does not run or
// its start cannot be read.
std::optional<double> processStartTime(long pid);

// This process's start, read once.
double thisProcessStartTime();

// Removes the stale temporary files `matches` names in `folder` and in its subfolders down to
// `depth` levels (0: the folder alone); files changed at or after `startedAt` stay. Returns how
// many went. A missing folder is no error.
size_t removeStaleTempFiles(const std::string& folder, int depth, double startedAt, const TempNameMatcher& matches);

// siblingTempName's stale files of the one file `path` (in its folder, of its name only): for a
// file the user named, in a folder that is the user's.
size_t removeStaleTempFilesOf(const std::string& path);

// The sweep a program makes at its start: siblingTempName's stale files in the storage's data,
// shared and cache folders and, when given, the preferences folder (each once, a folder inside
// another walked with it). Said when verbose.
size_t removeStaleTempFilesOfStorage(const StorageRoots& roots, const std::string& preferencesFolder);

}  // namespace platform
