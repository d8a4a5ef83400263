// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

// Copies the bytes into an anonymous in-memory file and returns an object that owns its
// descriptor, closing it on destruction. Moving passes the descriptor on, and path() names it
// through /proc for readers that open by path.
std::optional<MemoryFile> MemoryFile::holding(const std::vector<uint8_t>& bytes, std::string* why) {
    const int fd = ::memfd_create("corvan-memory-file", MFD_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::string("no memory file: ") + std::strerror(errno);
        return std::nullopt;
    }
    // Owns the descriptor before the first write, so the early return below closes it.
    MemoryFile file(fd);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (why) *why = std::string("no memory file: ") + std::strerror(errno);
            return std::nullopt;
        }
        done += static_cast<size_t>(n);
    }
    return file;
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close a descriptor that now belongs to
// this object.
MemoryFile::MemoryFile(MemoryFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Opened anew through the process's own table of descriptors: each reader starts at the start.
std::string MemoryFile::path() const { return "/proc/self/fd/" + std::to_string(fd_); }

}  // namespace platform
