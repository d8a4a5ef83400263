// SPDX-License-Identifier: GPL-3.0-or-later
// Preset operations that bypass the product's reader and writer: the description of a preset
// file, read or patched in place, and the blank patch behind "new preset".

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "Bundle.h"
#include "Graph.h"
#include "Midi.h"
#include "TextFormat.h"
#include "Utils.h"
#include "Vizer.h"

namespace {

// A literal as formatted input consumes it; a mismatch stops there, and the reader goes on.
void consume(FILE* file, const char* literal) { textformat::matchLiteral(file, literal); }

// Skips a decimal integer as "%d" reads it; the value is not needed. False when no number is
// there.
bool skipInt(FILE* file) {
    int ignored;
    return textformat::readInt(file, 10, ignored);
}

}  // namespace

std::string Graph::readDescription(const std::string& path) {
    FILE* file = Bundle::openSmallFile(path, kMaxPresetFileBytes);
    if (!file) return std::string();
    consume(file, "{\n");
    consume(file, "\t\"globals\": {\n");
    consume(file, "\t\t\"ver\": ");
    // Each step stands alone, as separate formatted reads would: a missing number does not stop
    // the literal after it.
    if (skipInt(file)) consume(file, ",\n");
    consume(file, "\t\t");
    std::string description;
    if (readString(file) == "description") {
        consume(file, ": ");
        description = readString(file);
    }
    fclose(file);
    return description;
}

void Graph::writeDescription(const std::string& path, const std::string& rawDescription) {
    // The format has no escapes: a quote would end the value early and a closing brace would
    // end the globals block, throwing the reader out of step for the rest of the file. The
    // description is prose, so those characters become look-alikes instead of being refused.
    std::string description = rawDescription;
    std::replace(description.begin(), description.end(), '"', '\'');
    std::replace(description.begin(), description.end(), '}', ')');

    FILE* in = Bundle::openSmallFile(path, kMaxPresetFileBytes);
    if (!in) return;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    const bool readError = ferror(in) != 0;
    fclose(in);
    if (readError || text.empty()) return;
    // A zero byte means this is no text preset. Taking the text up to it and writing that back
    // would cut off the rest of the file, so such a file is left alone.
    if (text.find('\0') != std::string::npos) return;

    static const std::string kDescriptionValue = "\"description\": \"";
    const size_t key = text.find(kDescriptionValue);
    if (key != std::string::npos) {
        const size_t from = key + kDescriptionValue.size();
        const size_t to = text.find('"', from);
        if (to == std::string::npos) return;
        text.replace(from, to - from, description);
    } else {
        size_t line = text.find("\t\t\"bank\": \"");
        if (line == std::string::npos) line = text.find("\t\t\"name\": \"");
        if (line == std::string::npos) return;
        static const std::string kEmptyLine = "\t\t\"description\": \"\",\n";
        text.insert(line, kEmptyLine);
        text.insert(line + 18, description);  // between the two value quotes
    }

    // Written under a temporary name and renamed over the file: a failed or interrupted write
    // must not leave the user's preset truncated.
    AtomicFile out(path);
    if (!out.file()) return;
    fwrite(text.data(), 1, text.size(), out.file());
    out.commit();  // a failed write is caught here and said; the old preset stays
}

void Graph::blankPreset() {
    // Eco skipping off, message draining stopped, the product's state switch begun and the
    // switching flag set (parameters jump); all undone in reverse order on leaving.
    AutoPreventDynamicProcessing preventDynamic(this);
    AutoSwitchingState switching(this);

    if (vizer) vizer->notifyAllNotesOff();

    tempo = 120.0f;
    if (!isLinkEnabledAndConnected()) {
        activeTempo = 120.0f;
        if (vizer && vizer->isPowerOn()) tempoChanged = true;
    }

    controllerTypeTop = Vizer::getDefaultControllerTypeTop();
    controllerTypeBottom = Vizer::getDefaultControllerTypeBottom();
    octave = 48;

    if (vizer && vizer->getLoadFromPreset()) {
        pitchBendRange = 2;
        modWheelRange = 1.0f;
    } else if (vizer && vizer->getLoadPitchBendFromPreset()) {
        pitchBendRange = 2;
    }

    if (vizer && vizer->getLoadMappingFromPreset()) {
        // Through the MIDI processor, which also empties its controller lists: clearing only the
        // parameters' numbers would leave incoming controllers still moving them while the
        // patch shows no assignment.
        if (Midi* midi = vizer->midi())
            midi->clearMapping();
        else
            clearMidiMappings();
    }

    {
        NodesRead hold(*this);
        for (Param* p : params)
            if (p->savedInPreset && !isParamNameLocked(p->name)) p->onMessage(-1, 1, p->range.defaultValue);
    }

    if (vizer && !vizer->isScaleLocked()) vizer->notifyKeyboardOffsetLoaded();
}
