// SPDX-License-Identifier: GPL-3.0-or-later
#include "gpu/Shader.h"

namespace platform::gpu {

// Operator[] replaces an entry of the same name, whether vertex or fragment; pointers already
// handed out by newFunction keep the old Function alive.
void Library::addFunction(const std::string& name, VertexFunction fn) {
    functions_[name] = std::make_shared<const Function>(name, fn);
}

void Library::addFunction(const std::string& name, FragmentFunction fn) {
    functions_[name] = std::make_shared<const Function>(name, fn);
}

void Library::addFunction(const std::string& name, FragmentFunction fn, GlslFragment glsl) {
    functions_[name] = std::make_shared<const Function>(name, fn, std::make_shared<const GlslFragment>(std::move(glsl)));
}

// An unknown name is ignored.
void Library::removeFunction(const std::string& name) { functions_.erase(name); }

// Creates nothing despite its name: repeated calls share one immutable Function until the name is
// re-registered or removed.
std::shared_ptr<const Function> Library::newFunction(const std::string& name) const {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : it->second;
}

// Names come out sorted, since the map is ordered by key.
std::vector<std::string> Library::functionNames() const {
    std::vector<std::string> names;
    names.reserve(functions_.size());
    for (const auto& [name, fn] : functions_) names.push_back(name);
    return names;
}

}  // namespace platform::gpu
