#pragma once
// The four storage roots of the engine (read-only resources, app-private documents, shared
// documents, caches), each ending in "/", and the paths built on them.

#include <string>

class Bundle {
public:
    Bundle(const std::string& resourcesRoot, const std::string& appDocumentsRoot, const std::string& sharedDocumentsRoot,
           const std::string& cachesRoot);

    const std::string& resourcesRoot() const { return roots_[0]; }
    const std::string& appDocumentsRoot() const { return roots_[1]; }
    const std::string& sharedDocumentsRoot() const { return roots_[2]; }
    const std::string& cachesRoot() const { return roots_[3]; }

    // The presets folder of the shared documents, followed by `rel`.
    std::string presetsPath(const std::string& rel) const;

private:
    std::string roots_[4];
};
