// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manual page of a program, made from its ProgramDoc: troff with the man macros, sections
// NAME, SYNOPSIS, DESCRIPTION, OPTIONS, EXIT STATUS, FILES, ENVIRONMENT, EXAMPLES and SEE ALSO.
//
// In the page's text option names are bold, an option's own argument (and the synopsis's
// placeholders) italic; every "-" is written as a minus, so a command copied from the page works.
// "PREFIX" in a file name or text is replaced by the installation prefix.

#include <string>

#include "ProgramDoc.h"

namespace cli {

struct ManPageContext {
    std::string version;  // "0.2.0"
    std::string prefix;   // "/usr"
    // The page's date ("2026-12-17"): the sources' (the commit's), never the build's, so one
    // commit makes one page. Empty leaves the field blank.
    std::string date;
};

std::string manPage(const ProgramDoc& doc, const ManPageContext& context);

// Text made safe for troff: backslashes, minus signs, a leading dot or quote, characters beyond
// ASCII as \[uXXXX].
std::string troffEscaped(const std::string& text);

}  // namespace cli
