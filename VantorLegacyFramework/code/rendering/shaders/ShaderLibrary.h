// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The framework's shader library: every vertex and fragment function of the drawing pipelines,
// registered under its pipeline name.

#include <memory>
#include <string>
#include <vector>

#include "gpu/Shader.h"

// The names of all registered functions, in pipeline order.
const std::vector<std::string>& shaderFunctionNames();
// A new library holding all of them (the renderer's default library).
std::shared_ptr<platform::gpu::Library> newDefaultShaderLibrary();
