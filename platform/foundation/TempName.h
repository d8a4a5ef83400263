// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one name every temporary file of Corvan's takes: ".corvan-tmp-<pid>-<start>-<random>",
// where <start> is the writing process's start in clock ticks after the boot and <random> 16
// hexadecimal digits. No user writes such a name, and it says which process wrote the file: a
// sweep removes it only once that very process has ended (a number handed out again belongs to a
// process with another start).

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The process that wrote a temporary file.
struct TempWriter {
    long pid = 0;
    uint64_t startTicks = 0;
};

// A fresh name of this process, without a folder.
std::string ownTempFileName();

// The writer a name holds, or nothing when `name` is not wholly such a name.
std::optional<TempWriter> ownTempFileWriter(const std::string& name);

// A process's start in clock ticks after the boot; nothing when it does not run or /proc hides it.
std::optional<uint64_t> processStartTicks(long pid);

// Whether the process named in a temporary file still runs. A running process whose start cannot
// be read counts as the writer.
bool tempWriterRuns(const TempWriter& writer);

}  // namespace platform
