// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file that lives in the process's memory only (an anonymous memory file): readers that take a
// path read it as any regular file, while nothing is written to a disk, a temporary folder or
// anywhere another account or a later run could find it, and nothing is left behind when the
// process ends, however it ends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class MemoryFile {
public:
    // A file holding `bytes`; none (the reason in `why`) when the system gives no memory file.
    static std::optional<MemoryFile> holding(const std::vector<uint8_t>& bytes, std::string* why = nullptr);
    ~MemoryFile();
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&& other) noexcept;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // A path that opens the file, valid in this process while the object lives.
    std::string path() const;

private:
    explicit MemoryFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
