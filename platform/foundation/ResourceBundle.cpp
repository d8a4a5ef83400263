// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResourceBundle.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "StorageRoots.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// A relative name that stays inside the root: not empty, not absolute, no ".." component.
bool safeRelative(const std::string& name) {
    if (name.empty()) return true;
    const fs::path p(name);
    if (p.is_absolute()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Every regular file below root whose file name satisfies `match`, the first in sorted path order.
template <class Match>
std::optional<std::string> findBelow(const fs::path& root, Match match) {
    std::error_code ec;
    std::vector<fs::path> hits;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec) && match(it->path().filename().string())) hits.push_back(it->path());
    }
    if (hits.empty()) return std::nullopt;
    return std::min_element(hits.begin(), hits.end())->string();
}

}  // namespace

ResourceBundle::ResourceBundle(std::string root) : root_(std::move(root)) {
    if (!root_.empty() && root_.back() != '/') root_ += '/';
}

ResourceBundle ResourceBundle::main() { return ResourceBundle(defaultStorageRoots().resources); }

std::optional<std::string> ResourceBundle::pathForResource(const std::string& name, const std::string& extension,
                                                           const std::string& subdirectory) const {
    if (name.empty() || root_.empty() || !safeRelative(name) || !safeRelative(subdirectory)) return std::nullopt;
    if (extension.find('/') != std::string::npos) return std::nullopt;
    std::string file = name;
    if (!extension.empty()) file += (extension.front() == '.' ? "" : ".") + extension;
    const fs::path direct = fs::path(root_) / subdirectory / file;
    if (isRegularFile(direct)) return direct.string();
    // A plain file name may live in any folder of the resources.
    if (file.find('/') != std::string::npos) return std::nullopt;
    return findBelow(fs::path(root_), [&](const std::string& n) { return n == file; });
}

std::optional<std::vector<uint8_t>> ResourceBundle::dataForResource(const std::string& name, const std::string& extension,
                                                                    const std::string& subdirectory) const {
    auto path = pathForResource(name, extension, subdirectory);
    if (!path) return std::nullopt;
    return readFileBytes(*path);
}

std::optional<std::string> ResourceBundle::pathForDataAsset(const std::string& name) const {
    if (name.empty() || root_.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    return findBelow(fs::path(root_), [&](const std::string& n) {
        if (n == name) return true;
        const auto dot = n.rfind('.');
        return dot != std::string::npos && dot > 0 && n.compare(0, dot, name) == 0 && dot == name.size();
    });
}

std::optional<std::vector<uint8_t>> ResourceBundle::dataAsset(const std::string& name) const {
    auto path = pathForDataAsset(name);
    if (!path) return std::nullopt;
    return readFileBytes(*path);
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The panel's atlases are about a hundred megabytes. Storage is reserved once from the size and
    // filled through a small buffer that stays in the cache: a sized vector would zero every byte
    // before the read writes it again. A file that grows or shrinks meanwhile is read to its end;
    // a pipe has no size and grows the storage as it goes.
    std::vector<uint8_t> bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t piece[65536];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), piece, piece + got);
    }
    ::close(fd);
    return bytes;
}

}  // namespace platform
