// SPDX-License-Identifier: GPL-3.0-or-later
// Controller-map and program-change-map files: which parameter listens to which MIDI controller,
// and the names of the MIDI programs. Both blocks are also embedded in the settings file.
//
// The readers match the same patterns the writers print, the way formatted input does (white
// space in a pattern matches any run of white space, including none), but by hand: numbers
// saturate instead of overflowing and names are bounded, since the files are user data.

#include <algorithm>
#include <cctype>
#include <climits>

#include "Bundle.h"
#include "Graph.h"
#include "Midi.h"
#include "TextFormat.h"
#include "Vizer.h"

namespace {

using textformat::failedToMatch;
using textformat::Match;
using textformat::matchLiteral;
using textformat::readInt;
using textformat::readVersionLine;

// Names longer than this are cut: the rest of the name up to its closing quote is skipped, so
// the entry and those after it still read.
constexpr size_t kMaxNameBytes = 255;

constexpr char kMappingHeader[] = "\t\"mapping\": {\n";
constexpr char kProgramChangeHeader[] = "\t\"programchange\": {\n";

// Reads a name up to its closing quote (consumed). Only the first kMaxNameBytes bytes are kept;
// an unbounded read of a garbled file would otherwise grow without limit. False when the file
// ends before the closing quote.
bool readName(FILE* file, std::string& name) {
    name.clear();
    for (;;) {
        const int c = fgetc(file);
        if (c == EOF) return false;
        if (c == '"') return true;
        if (name.size() < kMaxNameBytes) name.push_back(static_cast<char>(c));
    }
}

// "\t\t\"%[^\"]\": [%d, %d],\n". The closing "]," is not needed once both numbers are read.
bool readMappingEntry(FILE* file, std::string& name, int& cc, int& is14Bit) {
    if (matchLiteral(file, "\t\t\"") != Match::Ok || !readName(file, name)) return false;
    if (matchLiteral(file, ": [") != Match::Ok || !readInt(file, 10, cc)) return false;
    if (matchLiteral(file, ", ") != Match::Ok || !readInt(file, 10, is14Bit)) return false;
    matchLiteral(file, "],\n");
    return true;
}

// "\t\t[%i]: \"%[^\"]\",\n".
bool readProgramEntry(FILE* file, int& number, std::string& name) {
    if (matchLiteral(file, "\t\t[") != Match::Ok || !readInt(file, 0, number)) return false;
    if (matchLiteral(file, "]: \"") != Match::Ok || !readName(file, name)) return false;
    matchLiteral(file, ",\n");
    return true;
}

void writeBlockEnd(FILE* file, bool isLast) { fputs(isLast ? "\t}\n" : "\t},\n", file); }

}  // namespace

// ---- controller map ----

bool Graph::writeMapping(const std::string& path) {
    // User data: written beside the old file and renamed over it, so a failed write keeps the
    // old map whole.
    AtomicFile out(path);
    FILE* file = out.file();
    if (!file) return false;
    fprintf(file, "{\n\t\"version\": %d,\n", 1);
    writeMappingSnippet(file, true);
    fprintf(file, "}\n");
    return out.commit();
}

void Graph::writeMappingSnippet(FILE* file, bool isLast) {
    fputs(kMappingHeader, file);
    {
        NodesRead hold(*this);
        for (Param* p : params)
            if (p->midiCC != -1)
                fprintf(file, "\t\t\"%s\": [%d, %d],\n", p->name.c_str(), p->midiCC, p->midiCC14Bit ? 1 : 0);
    }
    writeBlockEnd(file, isLast);
}

void Graph::readMapping(const std::string& path) {
    FILE* file = Bundle::openSmallFile(path, kMaxSmallFileBytes);
    if (!file) return;
    if (textformat::admitWholeFile(file, "readMapping", path, "the controller assignments are left as they were") &&
        readVersionLine(file))
        readMappingSnippet(file);
    fclose(file);
}

bool Graph::isMappingFile(const std::string& path, std::string* why) {
    return textformat::opensWithVersionAndBlock(path, kMaxSmallFileBytes, "mapping", "a CC map", why);
}

void Graph::readMappingSnippet(FILE* file) {
    // Any header mismatch, not only the end of the file, leaves the bindings alone: a file
    // without the block must not wipe every binding.
    if (matchLiteral(file, kMappingHeader) != Match::Ok) {
        failedToMatch(kMappingHeader);
        return;
    }
    readMappingParams(file, true);
}

void Graph::readMappingParams(FILE* file, bool apply) {
    Midi* midi = vizer ? vizer->midi() : nullptr;
    if (apply) {
        // Every binding goes, also those the file does not name.
        if (midi)
            midi->clearMapping();
        else
            clearMidiMappings();
    }
    std::string name;
    int cc = 0;
    int is14Bit = 0;
    // The first line that does not match (normally the block's closing line) ends the block.
    while (readMappingEntry(file, name, cc, is14Bit)) {
        if (!apply) continue;
        Param* p = getParam(name);
        if (!p) continue;
        // A name given twice is bound by its last line only: left in the earlier controller's
        // list, the parameter would answer two controllers and stay there after unbinding.
        if (midi && p->midiCC >= 0 && p->midiCC <= 127) midi->ccParams[p->midiCC].remove(p);
        p->midiCC = cc;
        p->midiCC14Bit = false;
        if (cc >= 0 && cc <= 127) {
            p->midiCC14Bit = is14Bit != 0;
            if (midi) midi->ccParams[cc].append(p);
        } else if (cc > 127) {
            p->midiCC = -1;
        }
        // A negative number binds nothing but stays in midiCC, as the file said.
    }
}

void Graph::clearMidiMappings() {
    NodesRead hold(*this);
    for (Param* p : params) {
        p->midiCC = -1;
        p->midiCC14Bit = false;
    }
}

// ---- program-change map ----

bool Graph::writePgmMapping(const std::string& path) {
    AtomicFile out(path);
    FILE* file = out.file();
    if (!file) return false;
    fprintf(file, "{\n\t\"version\": %d,\n", 1);
    writePgmMappingSnippet(file, true);
    fprintf(file, "}\n");
    return out.commit();
}

void Graph::writePgmMappingSnippet(FILE* file, bool isLast) {
    fputs(kProgramChangeHeader, file);
    for (const auto& [number, name] : programChangeMap)
        if (number >= 0 && number <= 127) fprintf(file, "\t\t[%d]: \"%s\",\n", number, name.c_str());
    writeBlockEnd(file, isLast);
}

void Graph::readPgmMapping(const std::string& path) {
    FILE* file = Bundle::openSmallFile(path, kMaxSmallFileBytes);
    if (!file) return;
    if (textformat::admitWholeFile(file, "readPgmMapping", path, "the program names are left as they were") &&
        readVersionLine(file))
        readPgmMappingSnippet(file);
    fclose(file);
}

void Graph::readPgmMappingSnippet(FILE* file) {
    // As for the controller map: without the header the map stays as it was.
    if (matchLiteral(file, kProgramChangeHeader) != Match::Ok) {
        failedToMatch(kProgramChangeHeader);
        return;
    }
    programChangeMap.clear();
    int number = 0;
    std::string name;
    while (readProgramEntry(file, number, name))
        if (number >= 0) programChangeMap.emplace(number, name);  // the first line for a number wins
}

void Graph::clearPgmMappings() { programChangeMap.clear(); }
