// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "foundation/TempName.h"

namespace platform {

namespace {

// Saves files so that a reader of the target path finds the earlier content or the complete new
// one. Data goes to a temporary file in the target's folder, is synced, and is then renamed or
// linked into place before the folder itself is synced. AtomicFile writes through its own stream,
// while AtomicPath lets the caller produce the file at the temporary path; both end in place(),
// and one destroyed without a commit removes its temporary file and reports the failure. Moving,
// copying and bounded reading are built on the same pieces, and failure reports share one table of
// paths.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool existsAt(const std::string& path) {
    struct stat st;
    // lstat() looks at the name itself, so a symbolic link whose target is missing counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

// The failure last said for each path, while repeated failures are said once.
std::atomic<bool> sayOnce{false};
std::mutex reportedMutex;
// Guarded by `reportedMutex`. An entry is dropped when a save to its path succeeds, so a later
// failure is said again even if the reason is the same.
std::map<std::string, std::string> reported;

void forgetReported(const std::string& path) {
    std::lock_guard<std::mutex> lock(reportedMutex);
    reported.erase(path);
}

void report(const std::string& path, const std::string& why, bool existed) {
    if (sayOnce.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(reportedMutex);
        const auto [at, added] = reported.try_emplace(path, why);
        // Only a repeat of the same reason is silent. "No space" twice and then "Permission
        // denied" for one path prints two messages, and the second reason replaces the first in
        // the table.
        if (!added && at->second == why) return;
        at->second = why;
    }
    std::fprintf(stderr, "corvan: cannot save '%s' (%s); %s\n", path.c_str(), why.c_str(),
                 existed ? "the earlier file is kept as it was" : "nothing was saved");
}

std::string errnoText(const char* step, int error) { return std::string(step) + ": " + std::strerror(error); }

bool syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The common end of both writers: the temporary file is complete and synced. Returns the reason
// of a failure (the temporary file is then gone), empty on success.
std::string place(const std::string& temp, const std::string& path, Placement placement) {
    std::string why;
    if (placement == Placement::replace) {
        // A replaced file keeps its permissions; a new one has the usual 0666 less the umask.
        struct stat st;
        // The mode is copied before the rename, so the new content does not appear under the path
        // with other permissions first. The result is not checked: a failed chmod does not stop
        // the save.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(temp.c_str(), st.st_mode & 07777);
        if (::rename(temp.c_str(), path.c_str()) != 0) why = errnoText("rename", errno);
    } else {
        // link() refuses a name that is taken; rename() would replace it.
        if (::link(temp.c_str(), path.c_str()) != 0) why = errno == EEXIST ? "the name is taken" : errnoText("link", errno);
    }
    // A successful rename has used up the temporary name, but a link leaves it as a second name
    // for the same file, so that case removes it on success too.
    if (!why.empty() || placement == Placement::newName) ::unlink(temp.c_str());
    if (!why.empty()) return why;
    forgetReported(path);
    // The new name reaches the disk only with its folder. The content is in place either way,
    // so a failure here is said but does not undo the save.
    if (!syncFolderOf(path))
        std::fprintf(stderr, "corvan: saved '%s', but its folder could not be synced (%s)\n", path.c_str(),
                     std::strerror(errno));
    return why;
}

}  // namespace

std::string siblingTempName(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The temporary file shares the target's folder because rename() and link() cannot cross file
    // systems. "/a/b.txt" gives a name in "/a/", and "b.txt" a bare name in the current folder.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ownTempFileName();
}

void setRepeatedSaveFailuresSaidOnce(bool once) { sayOnce.store(once, std::memory_order_relaxed); }

bool syncFolderOf(const std::string& path) { return syncPath(folderOf(path), O_RDONLY | O_DIRECTORY); }

bool placeFinishedFile(const std::string& temp, const std::string& path, Placement placement, std::string* why) {
    // Asked before anything is placed, because afterwards the path may exist through this very
    // save.
    const bool existed = existsAt(path);
    std::string reason;
    // The file was written through some other descriptor, so it is opened again just to be synced.
    // After a failure here or in place() the temporary file is gone, and the caller has nothing to
    // remove.
    if (!syncPath(temp, O_RDONLY)) {
        reason = errnoText("sync", errno);
        ::unlink(temp.c_str());
    } else {
        reason = place(temp, path, placement);
    }
    if (reason.empty()) return true;
    report(path, reason, existed && placement == Placement::replace);
    if (why) *why = reason;
    return false;
}

bool moveUserFile(const std::string& from, const std::string& to, std::string* why) {
    std::string reason;
    struct stat st;
    // A file written just before (an export made in a cache) reaches the disk before its new
    // name does.
    if (::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) syncPath(from, O_RDONLY);
    if (::rename(from.c_str(), to.c_str()) == 0) {
        // Both folders changed, the one gaining the name and the one losing it; within a single
        // folder one sync is enough. A sync failure is only said, since the move itself has
        // happened.
        if (!syncFolderOf(to) || (folderOf(from) != folderOf(to) && !syncFolderOf(from)))
            std::fprintf(stderr, "corvan: moved '%s' to '%s', but the folders could not be synced (%s)\n", from.c_str(),
                         to.c_str(), std::strerror(errno));
        return true;
    }
    // Saved at once, because the lstat() below may overwrite errno.
    const int error = errno;
    // Only a regular file is copied across file systems; a folder or a link fails with the rename
    // error.
    if (error == EXDEV && ::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Another file system: the copy is complete and in place before the original goes.
        std::string bytes;
        // The file is held in memory as a whole, with no size limit.
        if (!readRegularFile(from, INT64_MAX, bytes, &reason)) {
            reason = "cannot read it: " + reason;
        } else if (writeFileAtomically(to, bytes, &reason)) {
            // If the original cannot be removed, the move is reported as failed although the copy
            // at `to` is already in place, so the content then exists twice.
            if (::unlink(from.c_str()) == 0) {
                syncFolderOf(from);
                return true;
            }
            reason = errnoText("cannot remove the original", errno);
        }
    } else {
        reason = errnoText("rename", error);
    }
    std::fprintf(stderr, "corvan: cannot move '%s' to '%s' (%s); it stays where it was\n", from.c_str(), to.c_str(),
                 reason.c_str());
    if (why) *why = reason;
    return false;
}

// ---- AtomicFile

AtomicFile::AtomicFile(const std::string& path, Placement placement) : path_(path), placement_(placement) {
    int fd = -1;
    // O_EXCL refuses a name that is taken, and only that failure earns another name, up to eight
    // tries in all. Other errors, such as a missing folder, would come back for each name.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        tempPath_ = siblingTempName(path);
        fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        // No file was created under this name, so it is forgotten before fail() would unlink it.
        tempPath_.clear();
        fail(errnoText("create", errno));
        return;
    }
    // From here the stream owns the descriptor and fclose() closes it; when fdopen() fails, the
    // descriptor is still ours to close.
    file_ = ::fdopen(fd, "w");
    if (!file_) {
        ::close(fd);
        fail(errnoText("open", errno));
    }
}

AtomicFile::~AtomicFile() {
    // Reached without a commit, for example on an early return, so the target stays as it was and
    // the loss is reported.
    if (!done_) fail(file_ && std::ferror(file_) ? "write failed" : "the write was abandoned");
}

void AtomicFile::fail(const std::string& why) {
    // Taken before discard() and used only to choose the wording of the report. For
    // Placement::newName no earlier file is claimed to be kept.
    const bool existed = placement_ == Placement::replace && existsAt(path_);
    discard();
    // The first outcome stands: a later call still cleans up but neither changes the error nor
    // reports twice.
    if (done_) return;
    done_ = true;
    error_ = why;
    report(path_, why, existed);
}

void AtomicFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool AtomicFile::commit() {
    // A repeated commit, or one after a failed constructor, gives the recorded result again. This
    // relies on `error_` being non-empty after each failure.
    if (done_) return error_.empty();
    if (!file_) {
        fail("no file");
        return false;
    }
    int error = 0;
    const char* step = "write";
    // ferror() remembers a failed fwrite() from earlier, so callers need not check each write.
    // errno may be 0 by then, and EIO stands in so that the failure is not taken for success.
    if (std::fflush(file_) != 0 || std::ferror(file_)) error = errno ? errno : EIO;
    // On disk before the rename, so that a crash leaves the old or the new content, never none.
    if (!error && ::fsync(::fileno(file_)) != 0) error = errno, step = "sync";
    const int closed = std::fclose(file_);
    // fclose() ends the stream even when it reports an error, so the pointer is cleared before
    // fail() could close it again.
    file_ = nullptr;
    if (!error && closed != 0) error = errno, step = "close";
    if (error) {
        fail(errnoText(step, error));
        return false;
    }
    // Must come before place(), which creates the path.
    const bool existed = placement_ == Placement::replace && existsAt(path_);
    const std::string why = place(tempPath_, path_, placement_);
    // place() has renamed or unlinked the temporary file on each outcome, so there is nothing left
    // to discard.
    tempPath_.clear();
    done_ = true;
    if (why.empty()) return true;
    error_ = why;
    report(path_, why, existed);
    return false;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* why,
                         Placement placement) {
    AtomicFile file(path, placement);
    // The count written is not looked at here; commit() finds the stream's error. With no stream,
    // commit() returns the constructor's failure.
    if (file.file() && size > 0) std::fwrite(data, 1, size, file.file());
    const bool ok = file.commit();
    if (!ok && why) *why = file.error();
    return ok;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* why, Placement placement) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), why, placement);
}

bool copyFileAtomically(const std::string& from, const std::string& to, Placement placement, std::string* why) {
    std::string reason;
    // The source is opened first, so an unreadable one fails before a temporary file is made.
    FILE* in = openRegularFile(from, INT64_MAX, &reason);
    if (!in) {
        reason = "cannot read '" + from + "': " + reason;
        report(to, reason, placement == Placement::replace && existsAt(to));
        if (why) *why = reason;
        return false;
    }
    AtomicFile out(to, placement);
    char buffer[65536];
    bool readFailed = false;
    if (out.file()) {
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            if (std::fwrite(buffer, 1, n, out.file()) != n) break;
        // fread() returns 0 both at the end and on an error, and only this tells them apart. A
        // short write also ends the loop, but commit() reports that one.
        readFailed = std::ferror(in) != 0;
    }
    std::fclose(in);
    // A copy cut short by a read error is abandoned (and said) instead of placed.
    const bool ok = !readFailed && out.commit();
    if (!ok && why) *why = readFailed ? "cannot read '" + from + "'" : out.error();
    return ok;
}

// ---- AtomicPath

AtomicPath::AtomicPath(const std::string& path, Placement placement)
    : path_(path), tempPath_(siblingTempName(path)), placement_(placement) {}

AtomicPath::~AtomicPath() {
    if (done_) return;
    ::unlink(tempPath_.c_str());
    // The caller may not have created the temporary file yet; the unlink then does nothing, and
    // the abandoned write is still reported.
    report(path_, "the write was abandoned", placement_ == Placement::replace && existsAt(path_));
}

bool AtomicPath::commit(std::string* why) {
    // Unlike AtomicFile, a second commit is false even after a success, and `why` is left alone.
    if (done_) return false;
    // Set before placing, since placeFinishedFile() reports its own failures and the destructor
    // must not add another.
    done_ = true;
    return placeFinishedFile(tempPath_, path_, placement_, why);
}

// ---- reading

FILE* openRegularFile(const std::string& path, int64_t maxBytes, std::string* why) {
    auto refuse = [&](const std::string& reason) -> FILE* {
        if (why) *why = reason;
        return nullptr;
    };
    // Non-blocking, so that opening a pipe does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(std::strerror(errno));
    struct stat st;
    std::string reason;
    if (::fstat(fd, &st) != 0)
        reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        reason = "is a folder, not a file";
    else if (!S_ISREG(st.st_mode))
        reason = "is not a regular file";
    else if (st.st_size > maxBytes)
        reason = "is larger than " + std::to_string(maxBytes) + " bytes";
    // Non-blocking mode served only the open; it is cleared again so that the caller gets an
    // ordinary stream.
    if (reason.empty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) reason = std::strerror(errno);
    // On success the stream takes over the descriptor, and the caller closes both with fclose().
    FILE* file = reason.empty() ? ::fdopen(fd, "r") : nullptr;
    if (!file) {
        if (reason.empty()) reason = std::strerror(errno);
        ::close(fd);
        return refuse(reason);
    }
    return file;
}

bool readRegularFile(const std::string& path, int64_t maxBytes, std::string& bytes, std::string* why) {
    bytes.clear();
    FILE* file = openRegularFile(path, maxBytes, why);
    if (!file) return false;
    char buffer[16384];
    bool ok = true;
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        // With a limit of 10, a file of 10 bytes passes the check at opening. If it has grown to
        // 12 by the time it is read, the total exceeds 10 and the read fails.
        bytes.append(buffer, n);
        // The file may grow while it is read; the limit holds for what is taken.
        if (static_cast<int64_t>(bytes.size()) > maxBytes) {
            ok = false;
            if (why) *why = "is larger than " + std::to_string(maxBytes) + " bytes";
            break;
        }
    }
    if (ok && std::ferror(file)) {
        ok = false;
        if (why) *why = "cannot be read";
    }
    std::fclose(file);
    // A failed read leaves `bytes` empty, so partial content cannot be mistaken for the file.
    if (!ok) bytes.clear();
    return ok;
}

std::string moveAsideAsCorrupt(const std::string& path) {
    std::string aside = path + ".corrupt";
    // Tries "x.corrupt", then "x.corrupt-2" up to "x.corrupt-999", so that files set aside earlier
    // are kept.
    for (int n = 2; existsAt(aside) && n < 1000; ++n) aside = path + ".corrupt-" + std::to_string(n);
    // The loop can also end with the last name taken, hence the second check. An empty result
    // means the file was not moved.
    if (existsAt(aside) || ::rename(path.c_str(), aside.c_str()) != 0) return std::string();
    return aside;
}

}  // namespace platform
