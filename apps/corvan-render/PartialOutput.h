// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The name a render writes its output under until it is complete: a temporary name of ours in the
// output's folder (TempName.h). A render killed before its rename leaves that file; the next
// render to the same output removes the ones that ended runs left (StaleTempFiles.h says when a
// file counts as left), and older versions' ".<name>.partial-<pid>" of that very output.

#include <cstddef>
#include <optional>
#include <string>

namespace render {

// A fresh partial file for the output `path`.
std::string partialOutputPath(const std::string& path);

// The process number when `name` is an older version's partial file of the output `outputName`.
std::optional<long> legacyPartialOutputPid(const std::string& name, const std::string& outputName);

// Removes the partial files beside `path` that ended runs left; how many went.
size_t removeStalePartialOutputs(const std::string& path);

}  // namespace render
