// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hand-written pieces of formatted input for the engine's text files (presets, arpeggios,
// controller maps). They match the patterns the writers print the way formatted input does, but
// numbers saturate instead of overflowing, since the files are user data.

#include <cstdint>
#include <cstdio>
#include <string>

namespace textformat {

enum class Match { Ok, Mismatch, End };

// Matches a literal: white space in the literal matches any run of white space (none included),
// every other character itself. Only the end of the file is reported as End; on a mismatch the
// offending character is left unread.
Match matchLiteral(FILE* file, const char* literal);

// Reads an integer as "%d" (base 10) or "%i" (base 0: a 0x prefix means hexadecimal, a leading 0
// octal) reads it, saturating at the int limits. False when no number is there.
bool readInt(FILE* file, int base, int& out);

// The diagnostic the readers log when a block header is missing.
void failedToMatch(const char* pattern);

// Reads the "{\n\t\"version\": %d,\n" line that opens the settings, map and arpeggio files
// (the trailing ",\n" as far as it matches). When the line is not there the diagnostic is
// printed and the answer is false.
bool readVersionLine(FILE* file);

// Whether the file at `path`, a regular file of at most `maxBytes`, opens with that version line
// and then the block `block` ("\t\"block\": {\n"), as the arpeggio and map readers take it, and
// is whole (see WholeText.h); false with the reason in *why ("is not `noun` (...)", "is cut
// short: ..."). Says nothing.
bool opensWithVersionAndBlock(const std::string& path, int64_t maxBytes, const char* block, const char* noun,
                              std::string* why);

// Whether the open file `file` is whole, rewound either way; when it is not, says so in the log
// (LogSink.h: a host's, else stderr) for `reader` ("readArpeggio \"path\": is cut short: ...; `kept`").
bool admitWholeFile(FILE* file, const char* reader, const std::string& path, const char* kept);

}  // namespace textformat
