// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The --help text of a program, made from its ProgramDoc: the usage lines, the description, the
// options in two columns, the notes and the exit status, wrapped for a terminal.

#include <string>
#include <vector>

#include "ProgramDoc.h"

namespace cli {

// Lines are at most this wide, but for a word that is longer by itself.
constexpr size_t kHelpWidth = 100;

std::string helpText(const ProgramDoc& doc);
// Only the usage lines ("Usage: NAME ..."), each wrapped, as --help begins.
std::string usageLines(const ProgramDoc& doc);

// `text` filled into lines of at most `width` columns (UTF-8 counted by code point), the first
// starting with `first`, the others with `rest`.
std::string wrap(const std::string& text, size_t width, const std::string& first, const std::string& rest);

// A usage line cut where it may break: between words outside brackets, and after each choice of
// a bracketed list, so "[--midi FILE.mid]" and "--preset NAME |" stay on one line.
std::vector<std::string> synopsisGroups(const std::string& usage);

}  // namespace cli
