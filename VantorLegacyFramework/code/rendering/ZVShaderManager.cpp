// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVShaderManager.h"

namespace {
// Serves vertex and fragment functions through one shared lookup over two separate maps, so a name
// requested for both stages is cached once in each.
ZVShaderManager::FunctionRef lookUp(std::map<std::string, ZVShaderManager::FunctionRef>& cache, const std::string& name,
                                   const platform::gpu::Library* library) {
    if (name.empty()) return nullptr;
    auto it = cache.find(name);
    // A hit returns before the library is checked, so a cached name is found even with a null
    // library.
    if (it != cache.end()) return it->second;
    if (!library) return nullptr;
    auto fn = library->newFunction(name);
    // A failed lookup is not stored, so the next request asks the library again.
    if (fn) cache[name] = fn;
    return fn;
}
}  // namespace

ZVShaderManager::FunctionRef ZVShaderManager::vertexFunctionWithName(const std::string& name, const platform::gpu::Library* library) {
    return lookUp(vertex_, name, library);
}

ZVShaderManager::FunctionRef ZVShaderManager::fragmentFunctionWithName(const std::string& name,
                                                                       const platform::gpu::Library* library) {
    return lookUp(fragment_, name, library);
}

void ZVShaderManager::clean() {
    vertex_.clear();
    fragment_.clear();
}
