// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary files that ended runs left behind. Every writer of a temporary file names it as
// TempName.h says and renames or removes it when done; a process killed in between (kill -9, a
// crash, a power cut) leaves the file, and nothing else would ever remove it. Each program removes
// such files at its start from the folders it saves in.
//
// A file goes only when all of these hold: it is a file or a link (a link goes itself, its target
// is untouched), never a folder; it was last changed before this process started; its whole name
// is one of ours and the process it names has ended. Folders are walked a bounded number of levels
// down, never through a link, and a bounded number of entries at a time: a sweep that stops at the
// bound says where, and the next one begins there.
//
// Names that older versions used (".<file>.tmp-<pid>-<thread>-<count>") say only a process number
// that may have been handed out again and look like names people give backups: such a file goes
// only beside the file it was saving (which still stands there) when that is one of Corvan's own
// kinds of file, or when a save of that very file sweeps its folder; everything else of that shape
// stays.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct StorageRoots;

// Whether the file `name` in the open folder `folder`, last changed at `mtime` (seconds since the
// epoch), is a temporary file whose writer has ended.
using StaleFileTest = std::function<bool(int folder, const std::string& name, double mtime)>;

// TempName.h's names whose writer has ended.
bool isStaleOwnTempFile(int folder, const std::string& name, double mtime);
// Older versions' names, under the conservative rule above.
bool isStaleLegacyTempFile(int folder, const std::string& name, double mtime);
// Either.
bool isStaleTempFile(int folder, const std::string& name, double mtime);

// Older versions' names: ".<base>.tmp-<pid>-<thread>-<count>" with a base of 1 to 200 characters
// and three decimal numbers; `base`, when given, must be exactly that file's name.
std::optional<long> legacyTempNamePid(const std::string& name, const std::string& base = {});

// Whether the process `pid` named in an older version's file changed at `mtime` has ended: it
// does not run, or the process now running under that number started after the file was changed.
bool legacyWriterEnded(long pid, double mtime);

// Seconds since the epoch at which a running process started; nothing when it does not run or
// its start cannot be read.
std::optional<double> processStartTime(long pid);

// This process's start, read once.
double thisProcessStartTime();

// Where a sweep stopped: for each folder level from the top, the directory position of the entry
// it was at (the folder it was inside, or the entry it had not looked at yet). Empty: from the
// beginning.
using SweepPosition = std::vector<long>;

// The entries one sweep of a folder tree looks at, so that a folder filled with something else
// costs a bounded time.
constexpr size_t kSweepEntryBudget = 100000;

// Removes the stale temporary files `stale` names in `folder` and in its subfolders down to
// `depth` levels (0: the folder alone); files changed at or after `startedAt` stay. With
// `position`, the sweep begins where it says and leaves there where it stopped (empty when it
// reached the end). Returns how many went. A missing folder is no error.
size_t removeStaleTempFiles(const std::string& folder, int depth, double startedAt, const StaleFileTest& stale,
                            SweepPosition* position = nullptr, size_t budget = kSweepEntryBudget);

// The stale temporary files beside the one file `path` a save is about to write: ours, and older
// versions' of that file's name.
size_t removeStaleTempFilesOf(const std::string& path);

// The sweep a program makes at its start: the stale files in the storage's data, shared and cache
// folders and, when given, the preferences folder (each once, a folder inside another walked with
// it), each from where the last sweep stopped (kept in the cache folder). Said when verbose.
size_t removeStaleTempFilesOfStorage(const StorageRoots& roots, const std::string& preferencesFolder,
                                     size_t budget = kSweepEntryBudget);

}  // namespace platform
