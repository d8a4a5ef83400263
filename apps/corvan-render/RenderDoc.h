// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// corvan-render's command line as data: what --help prints and the manual page says.

#include "ProgramDoc.h"

namespace render {

const cli::ProgramDoc& renderDoc();

}  // namespace render
