// SPDX-License-Identifier: GPL-3.0-or-later
#include "PartialOutput.h"

#include <cstdlib>
#include <filesystem>

#include "foundation/AtomicFile.h"
#include "foundation/StaleTempFiles.h"

namespace render {

namespace {

// Names the temporary file an output is written under, and clears away such files that ended runs
// left beside it. The clean-up tests each candidate first as one of our own temporary files, then
// as a name in the older form that carries a process number.
constexpr const char* kLegacyPartial = ".partial-";

}  // namespace

std::string partialOutputPath(const std::string& path) { return platform::siblingTempName(path); }

std::optional<long> legacyPartialOutputPid(const std::string& name, const std::string& outputName) {
    std::string prefix = ".";
    prefix += outputName;
    prefix += kLegacyPartial;
    if (outputName.empty() || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string digits = name.substr(prefix.size());
    // Nine digits stay within a 32-bit long, so strtol cannot overflow; the length test above
    // guarantees at least one digit.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid <= 0) return std::nullopt;
    return pid;
}

size_t removeStalePartialOutputs(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string outputName = p.filename().string();
    // A bare name such as out.wav has an empty parent path, which here means the current folder.
    const std::string folder = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
    return platform::removeStaleTempFiles(folder, 0, platform::thisProcessStartTime(),
                                          [&](int fd, const std::string& name, double mtime) {
                                              if (platform::isStaleOwnTempFile(fd, name, mtime)) return true;
                                              const std::optional<long> pid = legacyPartialOutputPid(name, outputName);
                                              return pid && platform::legacyWriterEnded(*pid, mtime);
                                          });
}

}  // namespace render
