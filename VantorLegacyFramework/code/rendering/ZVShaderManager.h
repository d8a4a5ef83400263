// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shader-function cache: functions kept by name, so renderers made again when a screen is
// rebuilt do not look them up again. The cache is keyed by name only, not by library.

#include <map>
#include <memory>
#include <string>

#include "gpu/Shader.h"

class ZVShaderManager {
public:
    using FunctionRef = std::shared_ptr<const platform::gpu::Function>;

    // None for no name; else the cached function, or the library's, cached when it has one.
    FunctionRef vertexFunctionWithName(const std::string& name, const platform::gpu::Library* library);
    FunctionRef fragmentFunctionWithName(const std::string& name, const platform::gpu::Library* library);
    void clean();

    const std::map<std::string, FunctionRef>& vertexFunctionDictionary() const { return vertex_; }
    const std::map<std::string, FunctionRef>& fragmentFunctionDictionary() const { return fragment_; }

private:
    std::map<std::string, FunctionRef> vertex_, fragment_;
};
