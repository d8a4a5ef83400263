// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/StaleTempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "foundation/LogSink.h"
#include "foundation/StorageRoots.h"

namespace platform {

namespace {

// A process start read from /proc is good to the boot time's whole second: a reused number is
// believed only when its process started clearly after the file was last changed.
constexpr double kStartSlackSeconds = 2;
// Subfolder levels of the storage walked (presets/BANK/ is two) and the entries looked at in one
// sweep, so that a folder the user filled with something else costs a bounded time.
constexpr int kStorageDepth = 6;
constexpr size_t kEntryBudget = 100000;

bool allDigits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool processRuns(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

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

// Whether the writer named in a temporary file changed at `mtime` has ended.
bool writerEnded(long pid, double mtime) {
    if (!processRuns(pid)) return true;
    const std::optional<double> started = processStartTime(pid);
    return started && *started > mtime + kStartSlackSeconds;
}

struct Walk {
    double startedAt;
    const TempNameMatcher& matches;
    size_t budget = kEntryBudget;
    size_t removed = 0;

    // `fd` is the folder, opened without following a link; closed here.
    void folder(int fd, int depth) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        std::vector<std::string> below;
        while (const dirent* entry = ::readdir(dir)) {
            if (budget == 0) break;
            --budget;
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth > 0) below.push_back(name);
                continue;
            }
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
            const std::optional<long> pid = matches(name);
            if (!pid || mtimeOf(st) >= startedAt || !writerEnded(*pid, mtimeOf(st))) continue;
            if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
        }
        for (const std::string& name : below) {
            // O_NOFOLLOW: a folder swapped for a link since it was looked at is not entered.
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) folder(sub, depth - 1);
        }
        ::closedir(dir);
    }
};

std::string withoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

std::optional<long> siblingTempNamePid(const std::string& name, const std::string& base) {
    const size_t tmp = name.rfind(".tmp-");
    // ".", a base of 1 to 200 characters, ".tmp-".
    if (name.empty() || name[0] != '.' || tmp == std::string::npos || tmp < 2 || tmp > 201) return std::nullopt;
    if (!base.empty() && name.compare(1, tmp - 1, base.substr(0, 200)) != 0) return std::nullopt;
    const size_t pidAt = tmp + 5;
    const size_t dash1 = name.find('-', pidAt);
    if (dash1 == std::string::npos) return std::nullopt;
    const size_t dash2 = name.find('-', dash1 + 1);
    if (dash2 == std::string::npos) return std::nullopt;
    if (!allDigits(name, pidAt, dash1) || !allDigits(name, dash1 + 1, dash2) ||
        !allDigits(name, dash2 + 1, name.size()))
        return std::nullopt;
    if (dash1 - pidAt > 9) return std::nullopt;  // beyond any process number
    const long pid = std::strtol(name.c_str() + pidAt, nullptr, 10);
    if (pid <= 0) return std::nullopt;
    return pid;
}

std::optional<double> processStartTime(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold spaces and parentheses: fields count from the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 22 of the line, the 20th after the name: the start in clock ticks after the boot.
    for (int i = 0; i < 20; ++i)
        if (!(fields >> field)) return std::nullopt;
    const std::optional<double> boot = bootTime();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (!boot || ticks <= 0) return std::nullopt;
    return *boot + std::strtod(field.c_str(), nullptr) / static_cast<double>(ticks);
}

double thisProcessStartTime() {
    static const double started = [] {
        if (const std::optional<double> t = processStartTime(::getpid())) return *t;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }();
    return started;
}

size_t removeStaleTempFiles(const std::string& folder, int depth, double startedAt, const TempNameMatcher& matches) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    Walk walk{startedAt, matches};
    walk.folder(fd, depth);
    return walk.removed;
}

size_t removeStaleTempFilesOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return 0;
    return removeStaleTempFiles(folder, 0, thisProcessStartTime(),
                                [&base](const std::string& name) { return siblingTempNamePid(name, base); });
}

size_t removeStaleTempFilesOfStorage(const StorageRoots& roots, const std::string& preferencesFolder) {
    std::vector<std::string> folders;
    for (const std::string& f : {roots.appDocuments, roots.sharedDocuments, roots.caches, preferencesFolder})
        if (!f.empty()) folders.push_back(withoutSlash(f));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    const auto inside = [&](const std::string& f) {
        for (const std::string& outer : folders)
            if (f.size() > outer.size() && f.compare(0, outer.size(), outer) == 0 && f[outer.size()] == '/')
                return true;
        return false;
    };
    const TempNameMatcher ours = [](const std::string& name) { return siblingTempNamePid(name); };
    size_t removed = 0;
    for (const std::string& folder : folders)
        if (!inside(folder)) removed += removeStaleTempFiles(folder, kStorageDepth, thisProcessStartTime(), ours);
    if (removed > 0)
        log(LogLevel::Note, "corvan: removed %zu temporary file%s that ended runs left in the user folders\n", removed,
            removed == 1 ? "" : "s");
    return removed;
}

}  // namespace platform
