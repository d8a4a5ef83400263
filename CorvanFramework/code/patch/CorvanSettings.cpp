// SPDX-License-Identifier: GPL-3.0-or-later
// Settings file reader and writer: the user's preferences held in the graph and the facade, the
// MIDI channels and enabled ports, and the controller mapping, as tab-indented text in the
// shared "app" folder.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CorvanGraph.h"
#include "Midi.h"
#include "TextFormat.h"
#include "Vizer.h"
#include "WholeText.h"
#include "foundation/LogSink.h"
#include "foundation/StaticTls.h"

namespace {

using textformat::failedToMatch;
using textformat::Match;
using textformat::matchLiteral;
using textformat::readInt;
using textformat::readVersionLine;

constexpr int kSettingsVersion = 1;
constexpr char kSettingsHeader[] = "\t\"settings\": {\n";

// Where a setting lives. The one table drives both the writer (order and values) and the reader.
enum class Kind { GraphFlag, GraphInt, Facade, AudioDevice, MidiInt };

struct Setting {
    const char* key;
    Kind kind;
    bool Graph::*flag = nullptr;
    int Graph::*number = nullptr;
    bool (Vizer::*get)() const = nullptr;
    void (Vizer::*set)(bool) = nullptr;
    int Midi::*midiField = nullptr;
};

Setting graphFlag(const char* key, bool Graph::*field) { return {key, Kind::GraphFlag, field}; }
Setting facade(const char* key, bool (Vizer::*get)() const, void (Vizer::*set)(bool)) {
    return {key, Kind::Facade, nullptr, nullptr, get, set};
}
Setting midiInt(const char* key, int Midi::*field) {
    return {key, Kind::MidiInt, nullptr, nullptr, nullptr, nullptr, field};
}

const std::vector<Setting>& settingsTable() {
    static const std::vector<Setting> table = {
        graphFlag("backgroundAudio", &Graph::backgroundAudio),
        graphFlag("recorderBeep", &Graph::recorderBeep),
        graphFlag("measurementMode", &Graph::measurementMode),
        facade("silentPresetChanges", &Vizer::getSilentPresetChanges, &Vizer::setSilentPresetChanges),
        graphFlag("ecoMode", &Graph::ecoMode),
        facade("cableMotion", &Vizer::getCableMotion, &Vizer::setCableMotion),
        facade("leftHanded", &Vizer::getLeftHanded, &Vizer::setLeftHanded),
        graphFlag("tooltips", &Graph::tooltips),
        graphFlag("knobsCircular", &Graph::knobsCircular),
        facade("loadControllersFromPreset", &Vizer::getLoadControllersFromPreset,
               &Vizer::setLoadControllersFromPreset),
        facade("ribbon1ReturnsToZero", &Vizer::getRibbon1ReturnsToZero, &Vizer::setRibbon1ReturnsToZero),
        facade("ribbon2ReturnsToZero", &Vizer::getRibbon2ReturnsToZero, &Vizer::setRibbon2ReturnsToZero),
        facade("verticalModulation", &Vizer::getVerticalModulation, &Vizer::setVerticalModulation),
        facade("forceTouch", &Vizer::getForceTouch, &Vizer::setForceTouch),
        {"pitchBendRange", Kind::GraphInt, nullptr, &Graph::pitchBendRange},
        facade("loadPitchBendFromPreset", &Vizer::getLoadPitchBendFromPreset, &Vizer::setLoadPitchBendFromPreset),
        facade("loadMappingFromPreset", &Vizer::getLoadMappingFromPreset, &Vizer::setLoadMappingFromPreset),
        graphFlag("sendNotes", &Graph::sendNotes),
        graphFlag("sendPolyPressure", &Graph::sendPolyPressure),
        graphFlag("sendChannelPressure", &Graph::sendChannelPressure),
        graphFlag("sendVelocity", &Graph::sendVelocity),
        graphFlag("sendKnobsSwitches", &Graph::sendKnobsSwitches),
        graphFlag("shareWithAudioCopy", &Graph::shareWithAudioCopy),
        graphFlag("shareWithCDQuality", &Graph::shareWithCDQuality),
        {"audioDevice", Kind::AudioDevice},
        midiInt("outputManagerChannel", &Midi::outputManagerChannel),
        midiInt("outputMemberChannels", &Midi::outputMemberChannels),
    };
    return table;
}

// The file is user data, and the output zone sizes the loop that announces it: a stored value
// outside what the setters produce is brought back into range instead of being trusted.
int clampMidiField(int Midi::*field, int value) {
    if (field == &Midi::outputManagerChannel) return value == 0 || value == 15 ? value : -1;
    if (field == &Midi::outputMemberChannels) return std::clamp(value, 0, 15);
    return value;
}

// The format has no escapes: a double quote or a closing brace inside a name would end it early
// for a reader and put every later line out of step, and a line break would split the entry.
// Such characters are dropped from what is written (the rest of the name is kept).
std::string writableName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (c != '"' && c != '}' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

void writeDrivers(FILE* file, const char* section, int channel, const std::vector<std::string>& names) {
    fprintf(file, "\t\"%s\": {\n", section);
    fprintf(file, "\t\t\"channel\": %d,\n", channel);
    fputs("\t\t\"drivers\": {\n", file);
    for (const std::string& name : names) {
        const std::string text = writableName(name);
        // An empty entry can never be opened, and an empty quoted string ends the block for a
        // reader that follows the plain string rules.
        if (!text.empty()) fprintf(file, "\t\t\t\"%s\",\n", text.c_str());
    }
    fputs("\t\t},\n", file);
    fputs("\t},\n", file);
}

// ---- reading ----

enum class Quoted { Text, End, Broken };

// Reads a quoted text. With `skipToQuote` anything before the opening quote is passed over, as
// the plain string reader does; otherwise only blanks may come first (a value). End: a closing
// brace before the opening quote (consumed), or the end of the file. Broken: no opening quote
// where a value was due (the character is left unread), or a line break inside the quotes
// (consumed, so reading resumes on the next line).
//
// A quote closes the text only where the format lets a text end: before a comma, a colon or the
// end of the line. Any other quote, and any closing brace, belongs to the text, so a name with
// those characters (from a hand-edited file or an older writer) cannot put the reader out of step.
Quoted readQuoted(FILE* file, std::string& text, bool skipToQuote) {
    text.clear();
    for (;;) {
        const int c = fgetc(file);
        if (c == EOF || c == '}') return Quoted::End;
        if (c == '"') break;
        if (skipToQuote || c == ' ' || c == '\t') continue;
        ungetc(c, file);
        return Quoted::Broken;
    }
    for (;;) {
        const int c = fgetc(file);
        if (c == EOF) return Quoted::End;
        if (c == '\n') return Quoted::Broken;
        if (c != '"') {
            text.push_back(static_cast<char>(c));
            continue;
        }
        std::string blanks;
        int next = fgetc(file);
        while (next == ' ' || next == '\t') {
            blanks.push_back(static_cast<char>(next));
            next = fgetc(file);
        }
        if (next == EOF || next == ',' || next == ':' || next == '\n' || next == '\r') {
            if (next != EOF) ungetc(next, file);
            return Quoted::Text;
        }
        text.push_back('"');
        text += blanks;
        ungetc(next, file);  // looked at again: it may be the closing quote
    }
}

// Passes over the rest of a value that did not read, up to and including the next comma or line
// break. A quote or a closing brace is left for the key loop, which keeps in step on them.
void skipUnreadValue(FILE* file) {
    for (;;) {
        const int c = fgetc(file);
        if (c == EOF || c == ',' || c == '\n') return;
        if (c == '"' || c == '}') {
            ungetc(c, file);
            return;
        }
    }
}

// ": %d,\n". False, with the rest of the value skipped, when no number is there.
bool readNumberValue(FILE* file, int& out) {
    if (matchLiteral(file, ": ") == Match::End) return false;
    if (!readInt(file, 10, out)) {
        skipUnreadValue(file);
        return false;
    }
    if (matchLiteral(file, ",\n") == Match::Mismatch) skipUnreadValue(file);
    return true;
}

// A plain-text pattern fails only at the end of the file; a mismatch elsewhere just stops
// matching, as formatted input does.
bool expect(FILE* file, const char* pattern) {
    if (matchLiteral(file, pattern) != Match::End) return true;
    failedToMatch(pattern);
    return false;
}

void readSetting(FILE* file, const std::string& key, CorvanGraph& graph, Vizer& vizer, Midi& midi) {
    const auto& table = settingsTable();
    const auto it = std::find_if(table.begin(), table.end(), [&](const Setting& s) { return key == s.key; });
    if (it == table.end()) {
        // A key of a later version, say: its value is passed over.
        skipUnreadValue(file);
        return;
    }
    if (it->kind == Kind::AudioDevice) {
        std::string name;
        if (matchLiteral(file, ": ") == Match::End) return;
        const Quoted q = readQuoted(file, name, false);
        if (q == Quoted::Text) {
            vizer.enableAudioDevice(name, false);
            if (matchLiteral(file, ",\n") == Match::Mismatch) skipUnreadValue(file);
        } else if (q == Quoted::Broken) {
            skipUnreadValue(file);
        }
        return;
    }
    // One value that does not read is skipped on its own; the setting keeps its value and the
    // rest of the file is still read (it used to end the whole read, and left MIDI closed).
    int value = 0;
    if (!readNumberValue(file, value)) return;
    switch (it->kind) {
        case Kind::GraphFlag:
            graph.*(it->flag) = value != 0;
            break;
        case Kind::GraphInt:
            graph.*(it->number) = value;
            break;
        case Kind::Facade:
            (vizer.*(it->set))(value != 0);
            break;
        case Kind::MidiInt:
            midi.*(it->midiField) = clampMidiField(it->midiField, value);
            break;
        case Kind::AudioDevice:
            break;
    }
}

// A section's header and its "channel" line; `channel` keeps its value when the line does not
// read.
bool readChannel(FILE* file, const char* header, int& channel, int minChannel) {
    if (!expect(file, header)) return false;
    int value = 0;
    if (matchLiteral(file, "\t\t\"channel\"") == Match::Ok && readNumberValue(file, value))
        channel = std::clamp(value, minChannel, 17);  // the setters' range
    return true;
}

bool readDriverNames(FILE* file, std::vector<std::string>& names) {
    if (!expect(file, "\t\t\"drivers\": {\n")) return false;
    std::string name;
    for (;;) {
        const Quoted q = readQuoted(file, name, true);
        if (q == Quoted::End) break;
        if (q == Quoted::Broken) continue;  // a line that does not close its name
        if (!name.empty()) names.push_back(name);
        matchLiteral(file, ",\n");
    }
    return expect(file, ",\n") && expect(file, "\t},\n");
}

// Steps 3 to 7 of the read, with driverNamesLock held for writing by the caller.
void readSettingsBody(FILE* file, CorvanGraph& graph, Vizer& vizer, Midi& midi) {
    if (!readVersionLine(file)) return;
    if (!expect(file, kSettingsHeader)) return;

    std::string key;
    for (;;) {
        const Quoted q = readQuoted(file, key, true);
        if (q == Quoted::End) break;
        if (q == Quoted::Broken) continue;
        readSetting(file, key, graph, vizer, midi);
    }

    if (!expect(file, ",\n")) return;
    if (!readChannel(file, "\t\"input\": {\n", midi.inputChannel, 0)) return;
    midi.userInputChannel = -1;
    midi.syncInputManagerAndMemberChannels();
    if (!readDriverNames(file, midi.enabledInputDriverNames)) return;
    if (!readChannel(file, "\t\"output\": {\n", midi.outputChannel, 1)) return;
    if (!readDriverNames(file, midi.enabledOutputDriverNames)) return;
    graph.readMappingSnippet(file);
}

// The graph whose settings this thread is reading. The facade's setters that the reader uses
// save the settings file; saving then would write a half-read state and take driverNamesLock
// for reading while this thread holds it for writing. Static TLS: the plug-in's sound object,
// which a host dlopens, holds this too.
thread_local const CorvanGraph* tlsLoadingGraph CORVAN_STATIC_TLS = nullptr;

class LoadingScope {
public:
    explicit LoadingScope(const CorvanGraph* graph) : previous_(tlsLoadingGraph) { tlsLoadingGraph = graph; }
    ~LoadingScope() { tlsLoadingGraph = previous_; }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    const CorvanGraph* previous_;
};

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

void CorvanGraph::saveSettings() {
    if (!vizer || !vizer->bundle()) return;
    saveSettings(vizer->bundle()->appPath("settings" + vizer->settingsSuffix()));
}

void CorvanGraph::loadSettings() {
    if (!vizer || !vizer->bundle()) return;
    loadSettings(vizer->bundle()->appPath("settings" + vizer->settingsSuffix()));
}

void CorvanGraph::saveSettings(const std::string& path) {
    if (tlsLoadingGraph == this) return;
    Midi* midi = vizer ? vizer->midi() : nullptr;
    if (!midi) return;
    // User data: written beside the old file and renamed over it, so a failed or interrupted
    // write keeps the old settings whole.
    AtomicFile out(path);
    FILE* file = out.file();
    if (!file) return;
    fprintf(file, "{\n\t\"version\": %d,\n", kSettingsVersion);
    fputs(kSettingsHeader, file);
    for (const Setting& s : settingsTable()) {
        switch (s.kind) {
            case Kind::GraphFlag:
                fprintf(file, "\t\t\"%s\": %d,\n", s.key, this->*(s.flag) ? 1 : 0);
                break;
            case Kind::GraphInt:
                fprintf(file, "\t\t\"%s\": %d,\n", s.key, this->*(s.number));
                break;
            case Kind::Facade:
                fprintf(file, "\t\t\"%s\": %d,\n", s.key, (vizer->*(s.get))() ? 1 : 0);
                break;
            case Kind::AudioDevice:
                fprintf(file, "\t\t\"%s\": \"%s\",\n", s.key, writableName(vizer->getEnabledAudioDevice()).c_str());
                break;
            case Kind::MidiInt:
                fprintf(file, "\t\t\"%s\": %d,\n", s.key, midi->*(s.midiField));
                break;
        }
    }
    fputs("\t},\n", file);
    writeDrivers(file, "input", midi->userInputChannel >= 0 ? midi->userInputChannel : midi->inputChannel,
                 midi->getEnabledInputDriverNames());
    writeDrivers(file, "output", midi->outputChannel, midi->getEnabledOutputDriverNames());
    writeMappingSnippet(file, true);
    fputs("}\n", file);
    out.commit();
}

void CorvanGraph::loadSettings(const std::string& path) {
    Midi* midi = vizer ? vizer->midi() : nullptr;
    if (!midi) return;
    // A missing file is no error: every setting keeps its value and the driver lists as they
    // are are opened below.
    // A settings file that cannot be used (a folder, a pipe, far too large) is set aside; the
    // settings keep their values and the next save writes a fresh file.
    // So is one cut short: its first lines would be taken and the controller assignments it
    // no longer holds dropped. An empty file holds nothing to lose and is simply written over.
    FILE* opened = Bundle::openSmallFile(path, kMaxSmallFileBytes);
    std::string cut;
    if (opened && !textformat::isWholeFile(opened, &cut) && fgetc(opened) != EOF) {
        fclose(opened);
        opened = nullptr;
        platform::log(platform::LogLevel::Warning,
                      "corvan: the settings file '%s' %s; the settings keep their values\n", path.c_str(), cut.c_str());
    }
    if (!opened && Bundle::exists(path)) {
        const std::string aside = platform::moveAsideAsCorrupt(path);
        if (!aside.empty())
            platform::log(platform::LogLevel::Warning, "corvan: the settings file '%s' was moved aside to '%s'\n",
                          path.c_str(), aside.c_str());
    }
    if (std::unique_ptr<FILE, FileCloser> file{opened}) {
        LoadingScope loading(this);
        WriteLock names(midi->driverNamesLock);
        midi->enabledInputDriverNames.clear();
        midi->enabledOutputDriverNames.clear();
        // Whatever goes wrong in the file, the lock is released and the enabled ports are still
        // opened: a failed read must not leave MIDI closed.
        try {
            readSettingsBody(file.get(), *this, *vizer, *midi);
        } catch (const std::exception&) {
        }
    }
    midi->openEnabledInputDrivers();
    midi->openEnabledOutputDrivers();
}
