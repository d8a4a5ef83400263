// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's command line as data: what --help prints and the manual page says.

#include "ProgramDoc.h"

namespace corvan {

const cli::ProgramDoc& appDoc();

}  // namespace corvan
