// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a brace-block text file (preset, arpeggio, controller map, settings) is whole. Their
// readers take whatever prefix of a file they are given and fill the rest with defaults, so a
// file cut short by a failed copy or a full disk would otherwise open as a different patch with
// no word said. The check is of the blocks only: every brace and bracket closes, every key has a
// value, and nothing but blanks follows the closing brace of the file. Keys, their order and
// commas are left to the readers, which take files of every older version.

#include <cstdio>
#include <string>

namespace textformat {

// True when `text` is one whole block; otherwise false, with where and why in *why
// ("ends on line 12 before the block opened on line 1 is closed").
bool isWholeText(const std::string& text, std::string* why);

// The same for an open file, read whole from its start (and rewound after); a file that cannot
// be read is not whole.
bool isWholeFile(FILE* file, std::string* why);

}  // namespace textformat
