// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/ConflictVersions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "cloud/CloudDocument.h"
#include "foundation/AtomicFile.h"
#include "foundation/DeviceInfo.h"

namespace fs = std::filesystem;

namespace platform::cloud {

namespace {

// The store folder of a document, or none when the document is not inside the container.
std::optional<fs::path> versionStoreOf(const std::string& itemPath) {
    std::optional<std::string> container = ubiquityContainerPath();
    if (!container) return std::nullopt;
    // The comparison is on the text of the paths alone; symbolic links are not resolved. With
    // container "/c", the item "/c/Documents/a" gives "Documents/a" and so the store
    // "/c/.versions/Documents/a".
    const fs::path relative = fs::path(itemPath).lexically_normal().lexically_relative(*container);
    // "/c/../d" normalises to "/d" and becomes "../d", which is outside; the container itself
    // becomes "."; an empty result means the two paths cannot be related, such as a relative item
    // path.
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == "." || relative.is_absolute())
        return std::nullopt;
    return fs::path(*container) / kVersionStoreFolder / relative;
}

bool readVersionFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    // For an empty file this sets the fail bit on `bytes`, not on `in`, so the file still reads as
    // success with an empty string.
    bytes << in.rdbuf();
    if (in.bad()) return false;
    out = bytes.str();
    return true;
}

bool versionFail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// Writes `bytes` to a new file at `path`: a temporary file beside it, synced, then linked to the
// name (which fails when the name is taken) and unlinked.
bool writeNewVersionFile(const std::string& path, const std::string& bytes, std::string* why) {
    const std::string partial = path + "." + globallyUniqueString() + ".part";
    // O_EXCL makes the open fail instead of writing into a file that is already there.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return versionFail(why, std::strerror(errno));
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal that arrives before anything is written is not a failure; the same range is
            // tried again.
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round writes the
        // other 6 from offset 4.
        done += size_t(n);
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    // Closing can report a late write error. The first error is the one kept, so an earlier reason
    // is not overwritten.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::link(partial.c_str(), path.c_str()) != 0) error = errno;
    ::unlink(partial.c_str());
    // The partial name is gone by now on both outcomes; after a successful link the content lives
    // on under `path` alone.
    if (error) return versionFail(why, std::strerror(error));
    syncFolderOf(path);
    return true;
}

}  // namespace

bool FileVersion::writeCopyAtPath(const std::string& path, std::string* why) const {
    std::string bytes;
    // The whole version is read into memory before anything is created, so an unreadable version
    // leaves the target folder untouched.
    if (!readVersionFile(fs::path(storePath) / "data", bytes)) return versionFail(why, "the version cannot be read");
    return writeNewVersionFile(path, bytes, why);
}

bool FileVersion::markResolved(std::string* why) const {
    std::error_code ec;
    // Removing a folder that no longer exists is not an error for remove_all(), so resolving the
    // same version twice succeeds.
    fs::remove_all(storePath, ec);
    if (ec) return versionFail(why, ec.message());
    return true;
}

std::vector<FileVersion> unresolvedConflictVersionsOfItem(const std::string& itemPath) {
    std::vector<FileVersion> versions;
    std::optional<fs::path> store = versionStoreOf(itemPath);
    std::error_code ec;
    if (!store || !fs::is_directory(*store, ec)) return versions;
    for (const fs::directory_entry& entry : fs::directory_iterator(*store, ec)) {
        std::string info;
        // A folder without a readable "info" is passed over. addConflictVersion() writes that file
        // last, so a version that is still being recorded does not show up half complete.
        if (!entry.is_directory(ec) || !readVersionFile(entry.path() / "info", info)) continue;
        std::istringstream lines(info);
        FileVersion version;
        version.storePath = entry.path().string();
        std::string date;
        std::getline(lines, version.localizedNameOfSavingComputer);
        std::getline(lines, date);
        char* end = nullptr;
        const long long seconds = std::strtoll(date.c_str(), &end, 10);
        // The date must be a number to the end of its line: "1700000000" is taken, "17x" stops at
        // the "x" and the version is skipped. The empty line needs its own test, because strtoll()
        // would leave `end` at the terminator and yield 0.
        if (date.empty() || (end && *end)) continue;
        version.modificationDate = std::time_t(seconds);
        versions.push_back(std::move(version));
    }
    std::sort(versions.begin(), versions.end(), [](const FileVersion& a, const FileVersion& b) {
        // Folder order is not defined, so equal dates fall back to the store path to keep the
        // result repeatable.
        return a.modificationDate != b.modificationDate ? a.modificationDate < b.modificationDate
                                                        : a.storePath < b.storePath;
    });
    return versions;
}

bool addConflictVersion(const std::string& itemPath, const std::string& computerName, std::time_t modificationDate,
                        const std::string& bytes, std::string* why) {
    std::optional<fs::path> store = versionStoreOf(itemPath);
    if (!store) return versionFail(why, "not a document of the cloud container");
    const fs::path folder = *store / globallyUniqueString();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return versionFail(why, ec.message());
    // One line per field: a line break in the name would move the date.
    std::string name = computerName;
    std::replace(name.begin(), name.end(), '\n', ' ');
    // The order matters: "info" is what makes the version visible to
    // unresolvedConflictVersionsOfItem(), so it is written only once "data" is in place.
    return writeNewVersionFile((folder / "data").string(), bytes, why) &&
           writeNewVersionFile((folder / "info").string(), name + "\n" + std::to_string((long long)modificationDate) + "\n", why);
}

}  // namespace platform::cloud
