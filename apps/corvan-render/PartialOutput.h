// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name a render writes its output under until it is complete: ".<name>.partial-<pid>" in the
// output's folder. A render killed before its rename leaves that file; the next render to the
// same output removes the ones that ended runs left (StaleTempFiles.h says when a file counts as
// left), and no other file of that folder.

#include <cstddef>
#include <optional>
#include <string>

namespace render {

// The partial file of the output `path` for the process `pid`.
std::string partialOutputPath(const std::string& path, long pid);

// The process number when `name` is a partial file of the output named `outputName`.
std::optional<long> partialOutputPid(const std::string& name, const std::string& outputName);

// Removes the partial files of `path` that ended runs left; how many went.
size_t removeStalePartialOutputs(const std::string& path);

}  // namespace render
