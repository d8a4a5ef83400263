// SPDX-License-Identifier: GPL-3.0-or-later
#include "Bundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "Utils.h"

namespace {
// Joins a sub-folder and a relative path: nothing for an empty path, no doubled separator.
std::string tail(const std::string& rel) {
    if (rel.empty()) return rel;
    return rel.front() == '/' ? rel : "/" + rel;
}

bool isDotOrDotDot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// A path without trailing separators ("/" itself stays): "link/" would make lstat and
// O_NOFOLLOW resolve the link.
std::string withoutTrailingSlashes(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

// Deletes the entry `name` of the open folder `parent`, a folder tree included. Folders are
// opened relative to their parent and without following links, so a link met on the way is
// removed as a link and the walk never reaches outside the tree, even when an entry is
// swapped for a link meanwhile.
int deleteTreeAt(int parent, const char* name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -1;
    }
    int result = 0;
    while (const dirent* e = readdir(dir)) {
        if (isDotOrDotDot(e->d_name)) continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = -1;
            break;
        }
        result = S_ISDIR(st.st_mode) ? deleteTreeAt(fd, e->d_name) : unlinkat(fd, e->d_name, 0);
        if (result != 0) break;
    }
    closedir(dir);
    if (result != 0) return result;
    return unlinkat(parent, name, AT_REMOVEDIR);
}

// Recreates the link `from` as `to` (replacing a file or link there), pointing where it points.
int copyLink(const std::string& from, const std::string& to) {
    char target[PATH_MAX];
    const ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
    if (n < 0) return -1;
    target[n] = '\0';
    const std::string temp = platform::siblingTempName(to);
    if (symlink(target, temp.c_str()) != 0) return -1;
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}
}  // namespace

Bundle::Bundle(const std::string& resourcesRoot, const std::string& appDocumentsRoot,
               const std::string& sharedDocumentsRoot, const std::string& cachesRoot)
    : roots_{resourcesRoot, appDocumentsRoot, sharedDocumentsRoot, cachesRoot} {}

std::string Bundle::bundlePath(const std::string& rel) const { return roots_[0] + rel; }
std::string Bundle::appDocPath(const std::string& rel) const { return roots_[1] + rel; }
std::string Bundle::docPath(const std::string& rel) const { return roots_[2] + rel; }
std::string Bundle::cachePath(const std::string& rel) const { return roots_[3] + rel; }
std::string Bundle::presetsPath(const std::string& rel) const { return roots_[2] + "presets" + tail(rel); }
std::string Bundle::timbresPath(const std::string& rel) const { return roots_[2] + "timbres" + tail(rel); }
std::string Bundle::appPath(const std::string& rel) const { return roots_[2] + "app" + tail(rel); }
std::string Bundle::ccMapsPath(const std::string& rel) const { return roots_[2] + "ccmaps" + tail(rel); }
std::string Bundle::pgmMapsPath(const std::string& rel) const { return roots_[2] + "pgmmaps" + tail(rel); }
std::string Bundle::arpeggiosPath(const std::string& rel) const { return roots_[2] + "arpeggios" + tail(rel); }
std::string Bundle::appDoc11Path(const std::string& rel) const { return roots_[1] + "old v1.1" + tail(rel); }
std::string Bundle::presetsCachePath(const std::string& rel) const { return roots_[3] + "presets" + tail(rel); }
std::string Bundle::timbresCachePath(const std::string& rel) const { return roots_[3] + "timbres" + tail(rel); }

// ---------------------------------------------------------------------------------------------
// Files

int Bundle::fileSize(const std::string& path) {
    // Non-blocking, so that a named pipe cannot stall the caller.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0;
    close(fd);
    // A size that does not fit the result is reported as unknown rather than wrapped.
    if (!ok || st.st_size < 0 || st.st_size > INT_MAX) return -1;
    return static_cast<int>(st.st_size);
}

std::string Bundle::loadString(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string();
    struct stat st;
    std::string text;
    // Only regular files: a pipe or a device could block or never end.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.reserve(static_cast<size_t>(st.st_size));
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                text.clear();
                break;
            }
        }
    }
    close(fd);
    return text;
}

bool Bundle::writeString(const std::string& path, const std::string& text) {
    return platform::writeFileAtomically(path, text);
}

FILE* Bundle::openSmallFile(const std::string& path, int64_t maxBytes) {
    std::string why;
    FILE* file = platform::openRegularFile(path, maxBytes, &why);
    if (!file && exists(path)) fprintf(stderr, "corvan: not reading '%s': %s\n", path.c_str(), why.c_str());
    return file;
}

bool Bundle::exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool Bundle::isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Bundle::isDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Bundle::findFile(const std::string& folder, const std::string& name) {
    const std::string direct = folder + "/" + name;
    if (isFile(direct)) return direct;
    std::string found;
    forEachDir(folder, [&](const std::string& entry, bool) {
        if (entry == name) {
            found = folder + "/" + entry;
            return false;
        }
        const std::string inside = folder + "/" + entry + "/" + name;
        if (isFile(inside)) {
            found = inside;
            return false;
        }
        return true;
    });
    return found;
}

void Bundle::forEachDir(const std::string& folder, const DirVisitor& fn) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        if (isDotOrDotDot(e->d_name) || strcmp(e->d_name, ".DS_Store") == 0) continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) isFolder = isDir(folder + "/" + e->d_name);
        if (!fn(e->d_name, isFolder)) break;
    }
    closedir(dir);
}

std::vector<std::string> Bundle::getDirFilenames(const std::string& folder) {
    std::vector<std::string> names;
    forEachDir(folder, [&](const std::string& entry, bool isFolder) {
        if (!isFolder) names.push_back(entry);
        return true;
    });
    return names;
}

int Bundle::copyFile(const std::string& from, const std::string& to) {
    const int fd = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Only regular files are copied: reading a pipe or a device could block or never end.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    // The copy is written beside the destination and renamed into place, so a failed copy
    // leaves the destination's old content.
    AtomicFile out(to);
    if (!out.file()) {
        close(fd);
        return -1;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (fwrite(buffer, 1, static_cast<size_t>(n), out.file()) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
    }
    close(fd);
    return ok && out.commit() ? 0 : -1;
}

int Bundle::copyDir(const std::string& from, const std::string& to) {
    DIR* dir = opendir(from.c_str());
    if (!dir) return -1;
    if (!isDir(to)) mkdir(to.c_str(), 0700);
    // Entries that fail do not stop the copy, but the result says that the copy is incomplete
    // instead of reporting success.
    int result = 0;
    while (const dirent* e = readdir(dir)) {
        if (isDotOrDotDot(e->d_name)) continue;
        const std::string name = e->d_name;
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        struct stat st;
        // lstat: a link is copied as a link, never as the content it points to, so the copy
        // cannot pull in (or loop through) anything outside the source tree.
        if (lstat(source.c_str(), &st) != 0) {
            result = -1;
        } else if (S_ISDIR(st.st_mode)) {
            if (name[0] != '.' && copyDir(source, target) != 0) result = -1;
        } else if (S_ISLNK(st.st_mode)) {
            if (copyLink(source, target) != 0) result = -1;
        } else if (S_ISREG(st.st_mode)) {
            if (copyFile(source, target) != 0) result = -1;
        }
        // Pipes, sockets and devices are not files to copy; reading them could block forever.
    }
    closedir(dir);
    return result;
}

void Bundle::makeDir(const std::string& path, bool intermediate) {
    if (!intermediate) {
        mkdir(path.c_str(), 0700);
        return;
    }
    const std::string normal = normalizePath(path);
    if (normal.empty()) return;
    std::vector<std::string> parts;
    split(parts, normal, "/", 0);
    std::string prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) prefix += "/";
        prefix += parts[i];
        mkdir(prefix.c_str(), 0700);  // existing folders and the empty first component just fail
    }
}

int Bundle::rename(const std::string& from, const std::string& to) { return platform::moveUserFile(from, to) ? 0 : -1; }

int Bundle::deleteDir(const std::string& path) {
    // Only a real folder is deleted. Through a link, the walk would empty the folder it points
    // to, outside the tree the caller names.
    const std::string folder = withoutTrailingSlashes(path);
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    return deleteTreeAt(AT_FDCWD, folder.c_str());
}

int Bundle::deleteFile(const std::string& path) {
    if (path == "." || path == "..") return -1;
    return unlink(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// Paths

std::string normalizePath(const std::string& path) {
    std::string unified = path;
    for (char& c : unified)
        if (c == '\\') c = '/';
    std::vector<std::string> parts;
    split(parts, unified, "/", 0);
    std::vector<std::string> kept;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".") continue;
        if (part.empty()) {
            if (i == 0) kept.push_back(part);  // the root of an absolute path
            continue;
        }
        if (part == "..") {
            // A ".." only takes back a named component. Taking back an earlier ".." (turning
            // "../../a" into "a") or the root (turning "/../a" into "a") would name a different
            // place, one inside the folder the path was meant to climb out of.
            const bool atRoot = kept.size() == 1 && kept[0].empty();
            if (kept.empty() || kept.back() == "..") {
                kept.push_back(part);
            } else if (!atRoot) {
                kept.pop_back();
            }  // at the root ".." names the root itself
            continue;
        }
        kept.push_back(part);
    }
    // The root alone would otherwise join to the empty (relative) path.
    if (kept.size() == 1 && kept[0].empty()) return "/";
    std::string out;
    join(out, kept, "/", 0);
    return out;
}
