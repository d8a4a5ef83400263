// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/StaleTempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/AtomicFile.h"
#include "foundation/LogSink.h"
#include "foundation/StorageRoots.h"
#include "foundation/TempName.h"

namespace platform {

namespace {

// A process start read from /proc is good to the boot time's whole second: a reused number is
// believed only when its process started clearly after the file was last changed.
constexpr double kStartSlackSeconds = 2;
// Subfolder levels of the storage walked (presets/BANK/ is two).
constexpr int kStorageDepth = 6;
// Where each storage folder's sweep stopped, in the cache folder.
constexpr const char* kPositionsFile = "stale-sweep-positions";
// The kinds of file older versions saved through a temporary name.
constexpr const char* kLegacyKinds[] = {".crvp", ".crva", ".crvc", ".crvb", ".crvs", ".plist"};

// Tests the half-open range [from, to). An empty range fails, so a temporary name with a number
// left out is not accepted.
bool allDigits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The name must be longer than the ending: "a.plist" passes, a bare ".plist" does not.
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Seconds since the epoch at which the system booted, from the "btime" line; none when /proc/stat
// cannot be read or lacks it.
std::optional<double> bootTime() {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "btime ") == 0) return std::strtod(line.c_str() + 6, nullptr);
    return std::nullopt;
}

double mtimeOf(const struct stat& st) {
    return static_cast<double>(st.st_mtim.tv_sec) + 1e-9 * static_cast<double>(st.st_mtim.tv_nsec);
}

// One sweep of a folder tree. The budget, the removal count and the position stack are shared by
// all levels of the recursion, so running out of budget deep down stops the whole walk.
struct Walk {
    double startedAt;
    const StaleFileTest& stale;
    // Directory entries that may still be looked at, "." and ".." not counted.
    size_t budget;
    size_t removed = 0;
    SweepPosition above;  // the positions of the folders the walk is inside
    // Positions from the outermost folder inwards, ending at the first entry not looked at; stays
    // empty when the walk finishes.
    SweepPosition stoppedAt;

    // `fd` is the folder, opened without following a link; closed here. `resume` is the part of a
    // saved position that belongs to this folder. False when the budget ran out (stoppedAt set).
    bool folder(int fd, int depth, const long* resume, size_t resumeSize) {
        // On success the stream owns fd and closedir closes it; fd stays usable for the *at calls
        // until then.
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            // A folder that cannot be read counts as finished, so the parent goes on with its
            // other entries.
            return true;
        }
        // Directory positions are the file system's own and outlive the open folder (they are
        // what network file systems hand out); one that no longer fits ends this folder early.
        if (resumeSize > 0) ::seekdir(dir, resume[0]);
        // More than one saved position means the walk stopped below this folder, so the first
        // entry read here is the subfolder to go back into.
        bool enterResumed = resumeSize > 1;
        bool finished = true;
        for (;;) {
            // Taken before readdir, so it names the entry about to be read: resuming there reads
            // that entry again instead of skipping it.
            const long at = ::telldir(dir);
            const dirent* entry = ::readdir(dir);
            if (!entry) break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Tested before the entry is handled. With parents at 120 and 48 and this entry at 7,
            // stoppedAt becomes 120, 48, 7.
            if (budget == 0) {
                stoppedAt = above;
                stoppedAt.push_back(at);
                finished = false;
                break;
            }
            --budget;
            const bool resumedEntry = enterResumed;
            // Only the first entry after the seek may use the saved inner positions; later
            // subfolders start from their beginning.
            enterResumed = false;
            struct stat st;
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth == 0) continue;
                // O_NOFOLLOW: a folder swapped for a link since it was looked at is not entered.
                const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                above.push_back(at);
                // The first saved position was used by this folder, so the subfolder gets the
                // rest.
                const bool done = resumedEntry ? folder(sub, depth - 1, resume + 1, resumeSize - 1)
                                               : folder(sub, depth - 1, nullptr, 0);
                above.pop_back();
                // The inner call has already copied the full stack into stoppedAt, so this level
                // only unwinds.
                if (!done) {
                    finished = false;
                    break;
                }
                continue;
            }
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
            // A file changed since startedAt may belong to the current run and is kept without
            // asking the test.
            if (mtimeOf(st) >= startedAt || !stale(fd, name, mtimeOf(st))) continue;
            // Removes a link itself, not its target. A failed removal is not counted and does not
            // stop the walk.
            if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
        }
        ::closedir(dir);
        return finished;
    }
};

// Makes "/a/" and "/a" compare equal; the root "/" stays as it is.
std::string withoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The saved positions: a line per folder, its path, a tab and the positions.
std::map<std::string, SweepPosition> readPositions(const std::string& file) {
    std::map<std::string, SweepPosition> positions;
    std::string bytes;
    // Without a readable file there are no positions, and each sweep starts at the top of its
    // folder.
    if (!readRegularFile(file, 1 << 20, bytes)) return positions;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        // The first tab ends the path, which holds because writePositions leaves out folders whose
        // path contains a tab or a line break.
        if (tab == std::string::npos) continue;
        std::istringstream numbers(line.substr(tab + 1));
        SweepPosition position;
        long at = 0;
        while (position.size() <= static_cast<size_t>(kStorageDepth) && numbers >> at) position.push_back(at);
        positions[line.substr(0, tab)] = position;
    }
    return positions;
}

void writePositions(const std::string& file, const std::map<std::string, SweepPosition>& positions) {
    std::string bytes;
    for (const auto& [folder, position] : positions) {
        // An empty position means the folder was swept to its end; with no line for it, the next
        // sweep starts over.
        if (position.empty() || folder.find_first_of("\t\n") != std::string::npos) continue;
        bytes += folder + '\t';
        for (size_t i = 0; i < position.size(); ++i) bytes += (i ? " " : "") + std::to_string(position[i]);
        bytes += '\n';
    }
    std::string old;
    readRegularFile(file, 1 << 20, old);
    // The file is rewritten only when its content changes.
    if (bytes != old) writeFileAtomically(file, bytes);
}

}  // namespace

// Takes apart ".BASE.tmp-PID-N-N" and returns the PID; an empty `base` accepts any.
// ".a.crvp.tmp-123-4-5" has its marker at 7, so the base is the 6 characters "a.crvp" and the
// result is 123.
std::optional<long> legacyTempNamePid(const std::string& name, const std::string& base) {
    // The last marker counts, since the base may itself contain ".tmp-".
    const size_t tmp = name.rfind(".tmp-");
    // ".", a base of 1 to 200 characters, ".tmp-".
    if (name.empty() || name[0] != '.' || tmp == std::string::npos || tmp < 2 || tmp > 201) return std::nullopt;
    // The wanted base is cut to 200 characters, the longest a name can carry here, so a longer
    // file name matches by its beginning.
    if (!base.empty() && name.compare(1, tmp - 1, base.substr(0, 200)) != 0) return std::nullopt;
    const size_t pidAt = tmp + 5;
    const size_t dash1 = name.find('-', pidAt);
    if (dash1 == std::string::npos) return std::nullopt;
    const size_t dash2 = name.find('-', dash1 + 1);
    if (dash2 == std::string::npos) return std::nullopt;
    if (!allDigits(name, pidAt, dash1) || !allDigits(name, dash1 + 1, dash2) ||
        !allDigits(name, dash2 + 1, name.size()))
        return std::nullopt;
    // Nine digits also keep strtol within a 32-bit long.
    if (dash1 - pidAt > 9) return std::nullopt;  // beyond any process number
    const long pid = std::strtol(name.c_str() + pidAt, nullptr, 10);
    // kill takes zero as the caller's process group, so it must not get through as a process
    // number.
    if (pid <= 0) return std::nullopt;
    return pid;
}

bool legacyWriterEnded(long pid, double mtime) {
    // Signal 0 sends nothing and only checks that the process exists; EPERM means it does, under
    // another user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return true;
    const std::optional<double> started = processStartTime(pid);
    // The number is in use, but perhaps by a later process. For a file changed at 1000, a start at
    // 1001.5 is within the slack and the writer counts as running; a start at 1003 shows the
    // number was reused. An unknown start time keeps the file.
    return started && *started > mtime + kStartSlackSeconds;
}

bool isStaleOwnTempFile(int, const std::string& name, double) {
    const std::optional<TempWriter> writer = ownTempFileWriter(name);
    return writer && !tempWriterRuns(*writer);
}

// Stricter than the process check alone, because only the name links the file to this program: the
// base must be of a known kind, and the regular file it was to replace must lie in the same
// folder.
bool isStaleLegacyTempFile(int folder, const std::string& name, double mtime) {
    const std::optional<long> pid = legacyTempNamePid(name);
    if (!pid) return false;
    const std::string base = name.substr(1, name.rfind(".tmp-") - 1);
    if (std::none_of(std::begin(kLegacyKinds), std::end(kLegacyKinds),
                     [&](const char* kind) { return endsWith(base, kind); }))
        return false;
    struct stat st;
    if (::fstatat(folder, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    return legacyWriterEnded(*pid, mtime);
}

bool isStaleTempFile(int folder, const std::string& name, double mtime) {
    return isStaleOwnTempFile(folder, name, mtime) || isStaleLegacyTempFile(folder, name, mtime);
}

// Boot time plus the start in clock ticks since boot: boot at 1000, 25000 ticks at 100 a second
// give 1250. None when any of the three cannot be read.
std::optional<double> processStartTime(long pid) {
    const std::optional<uint64_t> ticks = processStartTicks(pid);
    const std::optional<double> boot = bootTime();
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticks || !boot || perSecond <= 0) return std::nullopt;
    return *boot + static_cast<double>(*ticks) / static_cast<double>(perSecond);
}

double thisProcessStartTime() {
    // Worked out once, so every sweep of the run uses the same cut-off. If /proc gives no start
    // time, the moment of the first call is used.
    static const double started = [] {
        if (const std::optional<double> t = processStartTime(::getpid())) return *t;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }();
    return started;
}

size_t removeStaleTempFiles(const std::string& folder, int depth, double startedAt, const StaleFileTest& stale,
                            SweepPosition* position, size_t budget) {
    // Here a link is followed, unlike in the folders below.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    Walk walk{startedAt, stale, budget, 0, {}, {}};
    const SweepPosition from = position ? *position : SweepPosition();
    // The saved position is cut to one entry per level that this depth can reach.
    walk.folder(fd, depth, from.data(), std::min<size_t>(from.size(), static_cast<size_t>(depth) + 1));
    // Overwritten even when the sweep finished: the empty position then sends the next call back
    // to the top.
    if (position) *position = walk.stoppedAt;
    return walk.removed;
}

size_t removeStaleTempFilesOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "name" gives ".", "/name" gives "/", and "/a/name" gives "/a".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return 0;
    // Depth 0 keeps to the file's own folder. As the base is known here, an older temporary name
    // needs neither a known kind nor an existing target.
    return removeStaleTempFiles(folder, 0, thisProcessStartTime(),
                                [&base](int fd, const std::string& name, double mtime) {
                                    if (isStaleOwnTempFile(fd, name, mtime)) return true;
                                    const std::optional<long> pid = legacyTempNamePid(name, base);
                                    return pid && legacyWriterEnded(*pid, mtime);
                                });
}

// Sweeps each distinct outermost folder once. The budget is passed by value, so each folder gets
// the full amount, and one that runs out goes on from its saved position at the next call.
size_t removeStaleTempFilesOfStorage(const StorageRoots& roots, const std::string& preferencesFolder, size_t budget) {
    std::vector<std::string> folders;
    for (const std::string& f : {roots.appDocuments, roots.sharedDocuments, roots.caches, preferencesFolder})
        if (!f.empty()) folders.push_back(withoutSlash(f));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    // The "/" after the prefix matters: "/a/b/c" is inside "/a/b", while "/a/bc" is not.
    const auto inside = [&](const std::string& f) {
        for (const std::string& outer : folders)
            if (f.size() > outer.size() && f.compare(0, outer.size(), outer) == 0 && f[outer.size()] == '/')
                return true;
        return false;
    };
    const std::string positionsFile =
        roots.caches.empty() ? std::string() : withoutSlash(roots.caches) + "/" + kPositionsFile;
    std::map<std::string, SweepPosition> positions;
    if (!positionsFile.empty()) positions = readPositions(positionsFile);
    size_t removed = 0;
    for (const std::string& folder : folders) {
        // A nested folder is left to the walk of the folder around it, so its entries are not
        // visited twice.
        if (inside(folder)) continue;
        // Creates an empty position for a folder not seen before, which starts at its top.
        SweepPosition& position = positions[folder];
        removed +=
            removeStaleTempFiles(folder, kStorageDepth, thisProcessStartTime(), isStaleTempFile, &position, budget);
    }
    // Writes the whole map, so positions of folders that this call did not sweep are kept.
    if (!positionsFile.empty()) writePositions(positionsFile, positions);
    if (removed > 0)
        log(LogLevel::Note, "corvan: removed %zu temporary file%s that ended runs left in the user folders\n", removed,
            removed == 1 ? "" : "s");
    return removed;
}

}  // namespace platform
