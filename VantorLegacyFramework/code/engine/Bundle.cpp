#include "Bundle.h"

namespace {
// Joins a sub-folder and a relative path: nothing for an empty path, no doubled separator.
std::string tail(const std::string& rel) {
    if (rel.empty()) return rel;
    return rel.front() == '/' ? rel : "/" + rel;
}
}  // namespace

Bundle::Bundle(const std::string& resourcesRoot, const std::string& appDocumentsRoot,
               const std::string& sharedDocumentsRoot, const std::string& cachesRoot)
    : roots_{resourcesRoot, appDocumentsRoot, sharedDocumentsRoot, cachesRoot} {}

std::string Bundle::presetsPath(const std::string& rel) const { return roots_[2] + "presets" + tail(rel); }
