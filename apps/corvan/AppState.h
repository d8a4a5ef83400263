// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the desktop program keeps between runs: the patch and both preference stores.

#include <string>

class Vizer;

namespace corvan {

// Writes the patch and both preference stores now; empty when all landed, else what did not (the
// file layer has said why, once).
std::string saveAppState(Vizer* vizer);

}  // namespace corvan
