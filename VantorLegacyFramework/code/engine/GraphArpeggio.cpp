// SPDX-License-Identifier: GPL-3.0-or-later
// Arpeggio files: the six arpeggiator options of the keyboard and the values of the "arp_"
// parameters, as text. The options block is shared with the preset files.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

#include "Bundle.h"
#include "Graph.h"
#include "KeyBoard.h"
#include "TextFormat.h"
#include "Utils.h"

namespace {

using textformat::failedToMatch;
using textformat::Match;
using textformat::matchLiteral;
using textformat::readVersionLine;
using textformat::readInt;

// One option line: `key` (the line up to its number), the number, then ",\n". The option keeps
// its value when the line does not match.
void readIntLine(FILE* file, const char* key, int& option) {
    int value;
    if (matchLiteral(file, key) == Match::Ok && readInt(file, 10, value)) option = value;
    matchLiteral(file, ",\n");
}

void readFloatLine(FILE* file, const char* key, int& option) {
    float value;
    if (matchLiteral(file, key) == Match::Ok && fscanf(file, "%f", &value) == 1 && !std::isnan(value)) {
        // Truncated toward zero; values beyond the int range saturate instead of overflowing.
        const double d = value;
        option = d >= static_cast<double>(INT_MAX)   ? INT_MAX
                 : d <= static_cast<double>(INT_MIN) ? INT_MIN
                                                     : static_cast<int>(d);
    }
    matchLiteral(file, ",\n");
}

bool isArpName(const std::string& name) { return name.compare(0, 4, "arp_") == 0; }

}  // namespace

void Graph::writeArpeggiatorPreample(FILE* file, bool last) {
    KeyBoard* kb = keyBoard();
    if (!kb) return;
    fprintf(file, "\t\"arpeggiator\": {\n");
    fprintf(file, "\t\t\"sortOrder\": %d,\n", kb->sortOrder);
    fprintf(file, "\t\t\"velocityMode\": %d,\n", kb->velocityMode);
    fprintf(file, "\t\t\"direction\": %d,\n", kb->direction);
    fprintf(file, "\t\t\"stepSize\": %d,\n", kb->stepSize);
    fprintf(file, "\t\t\"octaveRange\": %d,\n", kb->octaveRange);
    fprintf(file, "\t\t\"patternLength\": %d,\n", kb->patternLength);
    fputs(last ? "\t}\n" : "\t},\n", file);
}

void Graph::readArpeggiatorPreample(FILE* file) {
    KeyBoard* kb = keyBoard();
    if (!kb) return;
    static const char kOpen[] = "\t\"arpeggiator\": {\n";
    if (matchLiteral(file, kOpen) == Match::End) {
        failedToMatch(kOpen);
        return;
    }
    readIntLine(file, "\t\t\"sortOrder\": ", kb->sortOrder);
    readIntLine(file, "\t\t\"velocityMode\": ", kb->velocityMode);
    readIntLine(file, "\t\t\"direction\": ", kb->direction);
    readFloatLine(file, "\t\t\"stepSize\": ", kb->stepSize);
    readIntLine(file, "\t\t\"octaveRange\": ", kb->octaveRange);
    int length = kb->patternLength;
    readIntLine(file, "\t\t\"patternLength\": ", length);
    // The arpeggiator indexes its eight steps with it.
    kb->patternLength = std::clamp(length, 0, 7);
    static const char kClose[] = "\t},\n";
    if (matchLiteral(file, kClose) == Match::End) failedToMatch(kClose);
}

bool Graph::writeArpeggio(const std::string& path) {
    // User data: written beside the old file and renamed over it, so a failed write keeps the
    // old arpeggio whole.
    AtomicFile out(path);
    FILE* file = out.file();
    if (!file) return false;
    fprintf(file, "{\n\t\"version\": %d,\n", 1);
    writeArpeggiatorPreample(file, false);
    fprintf(file, "\t\"params\": {\n");
    {
        NodesRead hold(*this);
        for (Param* p : params)
            if (p->savedInPreset && isArpName(p->name))
                fprintf(file, "\t\t\"%s\": %f,\n", p->name.c_str(), static_cast<double>(p->value));
    }
    fprintf(file, "\t},\n");
    fprintf(file, "}\n");
    // A write that did not reach the disk is reported, not passed off as saved.
    return out.commit();
}

void Graph::readArpeggio(const std::string& path) {
    KeyBoard* kb = keyBoard();
    if (!kb) return;
    FILE* file = Bundle::openSmallFile(path, kMaxSmallFileBytes);
    if (!file) return;
    if (!textformat::admitWholeFile(file, "readArpeggio", path, "the arpeggio is left as it was")) {
        fclose(file);
        return;
    }
    kb->initArpSettings();

    if (!readVersionLine(file)) {
        fclose(file);
        return;
    }

    readArpeggiatorPreample(file);

    static const char kParams[] = "\t\"params\": {\n";
    if (matchLiteral(file, kParams) == Match::End) {
        failedToMatch(kParams);
        fclose(file);
        return;
    }
    float value = 0.0f;
    for (;;) {
        const std::string name = readString(file);
        if (name.empty()) break;
        // Without a number here the previous line's value stays.
        float read;
        if (matchLiteral(file, ": ") == Match::Ok && fscanf(file, "%f", &read) == 1) value = read;
        matchLiteral(file, ",\n");
        if (isArpName(name)) messageNode(getNode(name), -1, 1, value);
    }
    fclose(file);
}

bool Graph::isArpeggioFile(const std::string& path, std::string* why) {
    return textformat::opensWithVersionAndBlock(path, kMaxSmallFileBytes, "arpeggiator", "an arpeggio", why);
}

void Graph::initArpeggio() {
    KeyBoard* kb = keyBoard();
    if (!kb) return;
    kb->initArpSettings();
    NodesRead hold(*this);
    for (Param* p : params)
        if (p->savedInPreset && isArpName(p->name)) p->onMessage(-1, 1, p->range.defaultValue);
}
