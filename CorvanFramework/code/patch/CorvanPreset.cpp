// SPDX-License-Identifier: GPL-3.0-or-later
// Preset file reader and writer: the patch's global performance settings, the arpeggiator
// options, every saved parameter and every user cable, as tab-indented text.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "Bundle.h"
#include "CorvanGraph.h"
#include "KeyBoard.h"
#include "TextFormat.h"
#include "Utils.h"
#include "Vizer.h"
#include "WholeText.h"
#include "foundation/LogSink.h"

namespace {

using textformat::Match;
using textformat::matchLiteral;

constexpr int kPresetVersion = 2;

// A literal as formatted input consumes it; a mismatch stops there and reading goes on.
void consume(FILE* file, const char* literal) { matchLiteral(file, literal); }

bool readIntValue(FILE* file, int& out) { return textformat::readInt(file, 10, out); }

bool readFloatValue(FILE* file, float& out) { return fscanf(file, "%f", &out) == 1; }

// The format has no escapes: a double quote ends a text value and a closing brace ends a block.
bool holdsReservedCharacter(const std::string& text) { return text.find_first_of("\"}") != std::string::npos; }

// A description is the user's prose, so instead of refusing it its reserved characters are
// replaced by look-alikes the reader can carry.
std::string writableDescription(std::string text) {
    std::replace(text.begin(), text.end(), '"', '\'');
    std::replace(text.begin(), text.end(), '}', ')');
    return text;
}

// The answer of endOfQuotedValue when the text read so far ends before the value's end can be told.
constexpr size_t kUndecided = std::string::npos - 1;

// Where the quoted value that starts at text[0] (just after its opening quote) ends: the first
// double quote that is followed by the end of the entry, that is either a comma and then the
// next key, a closing brace or the end of the file, or no comma and then a closing brace that
// ends the block (itself followed by a comma, white space or the end) or the end of the file.
// Hand-made files may hold a stray quote or brace inside a name; taking the first quote (or
// stopping at the brace) as the plain string reader does would read the rest of the file out of
// step, key for value, and lose every parameter and cable after it. `text` is what was read
// ahead; unless `whole` it is followed by more of the file, and a question its end leaves open
// answers kUndecided.
size_t endOfQuotedValue(const std::string& text, bool whole) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    const size_t n = text.size();
    for (size_t q = text.find('"'); q != std::string::npos; q = text.find('"', q + 1)) {
        size_t p = q + 1;
        while (p < n && isSpace(text[p])) ++p;
        if (p == n) return whole ? q : kUndecided;
        if (text[p] == ',') {
            ++p;
            while (p < n && isSpace(text[p])) ++p;
            if (p == n) return whole ? q : kUndecided;
            if (text[p] == '"' || text[p] == '}') return q;
        } else if (text[p] == '}') {
            if (p + 1 == n) return whole ? q : kUndecided;
            if (text[p + 1] == ',' || text[p + 1] == '}' || isSpace(text[p + 1])) return q;
        }
    }
    return whole ? std::string::npos : kUndecided;
}

// Reads a quoted text value (description, bank, name). Like the shared string reader it skips to
// the opening quote and answers empty at a closing brace (left unread, so the caller's key loop
// ends there) or at the end of the file; the value itself may hold quotes and braces, see
// endOfQuotedValue.
std::string readTextValue(FILE* file) {
    int c;
    for (;;) {
        c = fgetc(file);
        if (c == EOF) return std::string();
        if (c == '}') {
            ungetc(c, file);
            return std::string();
        }
        if (c == '"') break;
    }
    const long start = ftell(file);
    if (start < 0) {
        // A stream that cannot seek back: up to the next quote, as the plain reader does.
        std::string text;
        while ((c = fgetc(file)) != EOF && c != '"') text.push_back(static_cast<char>(c));
        return c == '"' ? text : std::string();
    }
    // Presets are small; the look-ahead is bounded all the same. It grows by doubling until the
    // value's end can be told, so a file of many short values costs what it holds, not a full
    // look-ahead for each of them.
    static constexpr size_t kMaxLookAhead = size_t(1) << 20;
    std::string ahead;
    size_t end = kUndecided;
    for (size_t want = 256; end == kUndecided; want *= 2) {
        const size_t before = ahead.size();
        ahead.resize(std::min(want, kMaxLookAhead));
        const size_t got = fread(ahead.data() + before, 1, ahead.size() - before, file);
        const bool whole = before + got < ahead.size() || ahead.size() == kMaxLookAhead;
        ahead.resize(before + got);
        end = endOfQuotedValue(ahead, whole);
    }
    // Without a recognisable end the value is taken up to the first quote, as the plain reader
    // would; with no closing quote at all nothing sensible follows.
    if (end == std::string::npos) end = ahead.find('"');
    if (end == std::string::npos) return std::string();
    fseek(file, start + static_cast<long>(end) + 1, SEEK_SET);
    return ahead.substr(0, end);
}

// Passes over the value of a key the reader does not know. A quoted value is read as one, so a
// text that happens to spell a known key is never taken for it; anything else is left to the
// next key search.
void skipValue(FILE* file) {
    int c;
    do c = fgetc(file);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (c == EOF) return;
    ungetc(c, file);
    if (c == '"') readTextValue(file);
}

// Largest file taken for a preset; real ones are a few kilobytes.
constexpr long kMaxPresetBytes = 4L << 20;

// A preset is whole text opening with a brace and naming at least one of its blocks. Anything else
// (binary data, an empty file, text of some other kind) is refused before the reader changes
// the patch, since the reader itself takes a file it cannot match as a patch of defaults.
// Older versions differ in their keys but all open with one of these blocks.
bool looksLikePreset(FILE* file, std::string* why) {
    if (fseek(file, 0, SEEK_END) != 0) {
        *why = "cannot be read";
        return false;
    }
    const long size = ftell(file);
    rewind(file);
    if (size <= 0) {
        *why = "is empty";
        return false;
    }
    if (size > kMaxPresetBytes) {
        *why = "is too large for a preset";
        return false;
    }
    std::string text(static_cast<size_t>(size), '\0');
    const size_t got = fread(text.data(), 1, text.size(), file);
    rewind(file);
    if (got != text.size()) {
        *why = "cannot be read";
        return false;
    }
    size_t control = 0;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == 0) {
            *why = "holds binary data";
            return false;
        }
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) ++control;
    }
    if (control * 100 > text.size()) {
        *why = "holds binary data";
        return false;
    }
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || text[first] != '{') {
        *why = "is not a preset (it does not open with '{')";
        return false;
    }
    // The reader would take a cut-off file's first lines as the whole patch, defaults for the
    // rest. Asked before the blocks are looked for, so a file cut before its first block is said
    // to be cut too.
    if (!textformat::isWholeText(text, why)) return false;
    for (const char* block : {"\"globals\"", "\"params\"", "\"wires\""})
        if (text.find(block) != std::string::npos) return true;
    *why = "is not a preset (no globals, params or wires)";
    return false;
}

bool isInvertedInVersion1(const std::string& name) {
    return name == "delay0_clocksync_t" || name == "ctrlout_mono_poly_t";
}

std::string ownerName(const Jack* jack) {
    const Node* owner = jack->port ? jack->port->_owner : nullptr;
    return owner ? owner->name : std::string();
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The jacks of one passive multiple share their name up to its last two characters; the panel
// never joins two of them, since such a cable would only loop the multiple into itself.
bool sameMultiple(const Jack& a, const Jack& b) {
    return startsWith(a.name, "multiple") && a.name.size() >= 2 && startsWith(b.name, a.name.substr(0, a.name.size() - 2));
}

// Refusals of one kind over a load: a damaged or generated file can repeat one thousands of
// times, so they are counted and the first few named instead of said one by one.
class RefusalTally {
public:
    void add(const std::string& what) {
        if (count_++ < kExamples) examples_.push_back(what);
    }
    int count() const { return count_; }
    // " (e.g. \"a\", \"b\", \"c\", ...)", empty when there were none.
    std::string examples() const {
        if (examples_.empty()) return std::string();
        std::string text = " (e.g. ";
        for (size_t i = 0; i < examples_.size(); ++i) text += (i ? ", \"" : "\"") + examples_[i] + "\"";
        return text + (count_ > kExamples ? ", ...)" : ")");
    }

private:
    static constexpr int kExamples = 3;
    int count_ = 0;
    std::vector<std::string> examples_;
};

// Decides which of a file's cables the patch takes, by the panel's rules: every socket holds one
// cable (an output that feeds several inputs has a socket for each), a cable joins a sending and
// a receiving socket of the same kind (trigger or signal) or a multiple's socket, never two
// sockets of one multiple nor a socket with itself, and a cable the file repeats is taken once.
// A hand-made or damaged file can hold thousands of such cables; each one taken would be summed
// into its input on every pass and drawn on the panel. Hash sets keep every check constant-time,
// so a load costs time in proportion to its lines.
class CableAdmission {
public:
    // Whether the file named this cable before, in either direction; the names as written.
    bool repeats(const std::string (&first)[3], const std::string (&second)[3]) {
        std::string a = first[0] + '\x1f' + first[1] + '\x1f' + first[2];
        std::string b = second[0] + '\x1f' + second[1] + '\x1f' + second[2];
        if (b < a) std::swap(a, b);
        if (seen_.insert(a + '\x1e' + b).second) return false;
        ++duplicates_;
        return true;
    }

    // The jack of a node's port. A file of the older form names no socket: it takes the port's
    // first free one, so a port the file patches twice uses two of its sockets.
    Jack* jack(Graph& graph, const std::string& node, const std::string& port, const std::string& name) const {
        if (!name.empty()) return graph.getJack(node, port, name);
        Jack* first = nullptr;
        for (Jack* j : graph.jacks) {
            const Port* p = j->port;
            if (!p->_owner || p->_owner->name != node || p->name != port) continue;
            if (!taken_.count(j)) return j;
            if (!first) first = j;
        }
        return first;
    }

    // Whether the cable may join the two jacks; a cable taken fills both.
    bool admit(Jack* a, Jack* b) {
        if (a == b || !isWireable(a->type, b->type) || sameMultiple(*a, *b)) {
            ++unjoinable_;
            return false;
        }
        if (taken_.count(a) || taken_.count(b)) {
            ++occupied_;
            return false;
        }
        taken_.insert(a);
        taken_.insert(b);
        return true;
    }

    // A cable naming a jack the patch does not have (a module of another version, a typing slip).
    void unknown(const std::string& node, const std::string& port) { unknown_.add(node + ", " + port); }

    // One line for the whole load, only when something was refused.
    void report(const std::string& path) const {
        const int refused = duplicates_ + occupied_ + unjoinable_ + unknown_.count();
        if (refused == 0) return;
        const std::string unknown = unknown_.count() == 0 ? std::string()
                                    : ", " + std::to_string(unknown_.count()) +
                                          " name a jack the patch does not have" + unknown_.examples();
        platform::log(platform::LogLevel::Warning,
                      "readPreset \"%s\": %d cables refused: %d repeat an earlier cable, %d would put a second cable "
                      "on a jack, %d join jacks that cannot be joined%s\n",
                      path.c_str(), refused, duplicates_, occupied_, unjoinable_, unknown.c_str());
    }

private:
    std::unordered_set<std::string> seen_;
    std::unordered_set<const Jack*> taken_;
    int duplicates_ = 0;
    int occupied_ = 0;
    int unjoinable_ = 0;
    RefusalTally unknown_;
};

}  // namespace

bool CorvanGraph::isPresetFile(const std::string& path, std::string* why) {
    std::string scratch;
    if (!why) why = &scratch;
    // Only a regular file within the limit is opened: a pipe or a device would block the reader.
    FILE* file = platform::openRegularFile(path, kMaxPresetBytes, why);
    if (!file) return false;
    const bool ok = looksLikePreset(file, why);
    fclose(file);
    return ok;
}

bool CorvanGraph::readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name,
                             bool loadControllers, bool) {
    description.clear();
    bank.clear();
    name.clear();
    std::string refused;
    FILE* file = platform::openRegularFile(path, kMaxPresetBytes, &refused);
    if (!file) {
        if (Bundle::exists(path))
            platform::log(platform::LogLevel::Warning, "readPreset \"%s\": %s; the patch is left as it was\n",
                          path.c_str(), refused.c_str());
        return false;
    }
    if (std::string why; !looksLikePreset(file, &why)) {
        fclose(file);
        platform::log(platform::LogLevel::Warning, "readPreset \"%s\": %s; the patch is left as it was\n", path.c_str(),
                      why.c_str());
        return false;
    }

    AutoPreventDynamicProcessing preventDynamic(this);
    AutoSwitchingState switching(this);

    if (vizer && vizer->getSilentPresetChanges()) {
        vizer->allVoicesOff();
        vizer->notifyAllNotesOff();
    }
    if (loadControllers) {
        controllerTypeTop = Vizer::getDefaultControllerTypeTop();
        controllerTypeBottom = Vizer::getDefaultControllerTypeBottom();
        controllerHiddenTop = true;
        controllerHiddenBottom = false;
    }

    consume(file, "{\n");
    consume(file, "\t\"globals\": {\n");
    int version = 0;
    {
        // A file without the version line goes on at its first key: its opening quote must not
        // be eaten by the attempt to match the version.
        const long before = ftell(file);
        if (matchLiteral(file, "\t\t\"ver\": ") == Match::Ok) {
            if (readIntValue(file, version)) consume(file, ",\n");
        } else if (before >= 0) {
            fseek(file, before, SEEK_SET);
        }
    }

    for (;;) {
        const std::string key = readString(file);
        if (key.empty()) break;
        consume(file, ": ");
        int i = 0;
        float f = 0.0f;
        if (key == "description") {
            description = readTextValue(file);
        } else if (key == "bank") {
            bank = readTextValue(file);
        } else if (key == "name") {
            name = readTextValue(file);
        } else if (key == "controllerTop") {
            if (readIntValue(file, i) && loadControllers) controllerTypeTop = i;
        } else if (key == "controllerBottom") {
            if (readIntValue(file, i) && loadControllers) controllerTypeBottom = i;
        } else if (key == "controllerHiddenTop") {
            if (readIntValue(file, i) && loadControllers) controllerHiddenTop = i != 0;
        } else if (key == "controllerHiddenBottom") {
            if (readIntValue(file, i) && loadControllers) controllerHiddenBottom = i != 0;
        } else if (key == "controller") {
            if (readIntValue(file, i) && loadControllers) {
                if (Vizer::isTopControllerType(i))
                    controllerTypeTop = i;
                else
                    controllerTypeBottom = i;
            }
        } else if (key == "octave") {
            if (readIntValue(file, i)) octave = i;
        } else if (key == "tempo") {
            // "nan" and "inf" read as numbers; such a tempo would stall the clock.
            if (readFloatValue(file, f) && std::isfinite(f)) {
                tempo = f;
                if (!isLinkEnabledAndConnected()) {
                    if (vizer)
                        vizer->changeTempo(tempo);
                    else
                        changeTempo(tempo);
                }
            }
        } else if (key == "pbrange") {
            if (readIntValue(file, i) && vizer && vizer->getLoadPitchBendFromPreset()) pitchBendRange = i;
        } else {
            skipValue(file);
        }
    }

    consume(file, ",\n\t");
    const std::string block = readString(file);
    if (block == "arpeggiator") {
        consume(file, ": {\n");
        KeyBoard* kb = keyBoard();
        const bool locked = vizer && vizer->isArpeggiatorLocked();
        for (;;) {
            const std::string key = readString(file);
            if (key.empty()) break;
            consume(file, ": ");
            int value;
            if (!readIntValue(file, value) || locked || !kb) continue;
            if (key == "sortOrder")
                kb->sortOrder = value;
            else if (key == "velocityMode")
                kb->velocityMode = value;
            else if (key == "direction")
                kb->direction = value;
            else if (key == "stepSize")
                kb->stepSize = value;
            else if (key == "octaveRange")
                kb->octaveRange = value;
            else if (key == "patternLength")
                kb->patternLength = std::clamp(value, 0, 7);  // the arpeggiator indexes its eight steps with it
        }
        consume(file, ",\n");
        consume(file, "\t\"params\": {\n");
    } else if (block == "params") {
        consume(file, ": {\n");
    }

    // Saved parameters the file leaves out take their defaults; locked ones keep their values.
    for (Param* p : params)
        if (p->savedInPreset && !isParamNameLocked(p->name)) messageNode(p, -1, 1, p->range.defaultValue);

    RefusalTally unknownParams;
    for (;;) {
        const std::string key = readString(file);
        if (key.empty()) break;
        consume(file, ": ");
        float value = 0.0f;
        const bool haveValue = readFloatValue(file, value);
        consume(file, ",\n");
        // A line without a number leaves the parameter at its default.
        if (!haveValue || isParamNameLocked(key)) continue;
        if (version == 1 && isInvertedInVersion1(key)) value = 1.0f - value;
        if (Node* node = getNode(key))
            messageNode(node, -1, 1, value);
        else
            unknownParams.add(key);
    }
    if (unknownParams.count() > 0)
        platform::log(platform::LogLevel::Warning,
                      "readPreset \"%s\": %d parameter%s refused: the patch has none of that name%s\n", path.c_str(),
                      unknownParams.count(), unknownParams.count() == 1 ? "" : "s", unknownParams.examples().c_str());

    consume(file, ",\n\t\"wires\": {\n");
    CableAdmission admission;
    for (;;) {
        if (readString(file) != "color") break;
        const std::string colour = readString(file);
        if (colour.empty()) break;
        std::string s[6];
        int count = 0;
        while (count < 6) {
            s[count] = readString(file);
            if (s[count].empty()) break;
            ++count;
        }
        std::string firstNode, firstPort, firstJack, secondNode, secondPort, secondJack;
        if (count == 4) {
            firstNode = s[0], firstPort = s[1];
            secondNode = s[2], secondPort = s[3];
        } else if (count == 6) {
            firstNode = s[0], firstPort = s[1], firstJack = s[2];
            secondNode = s[3], secondPort = s[4], secondJack = s[5];
        } else {
            break;
        }
        consume(file, "]},\n");
        // Older files name the pulse-width input of the driver by its former port name.
        if (secondNode == "driver0" && secondPort == "width_control") secondPort = "width";
        if (admission.repeats({firstNode, firstPort, firstJack}, {secondNode, secondPort, secondJack})) continue;
        Jack* first = admission.jack(*this, firstNode, firstPort, firstJack);
        Jack* second = admission.jack(*this, secondNode, secondPort, secondJack);
        if (!first || !second) {
            admission.unknown(first ? secondNode : firstNode, first ? secondPort : firstPort);
            continue;
        }
        if (admission.admit(first, second))
            wire(first, second, colour);
    }
    admission.report(path);

    fclose(file);
    if (vizer && !vizer->isScaleLocked()) vizer->notifyKeyboardOffsetLoaded();
    return true;
}

bool CorvanGraph::writePreset(const std::string& path, const std::string& description, const std::string& bank,
                              const std::string& name) {
    // A quote or closing brace in a name would end the value early when the file is read back
    // and shift every entry after it; such a name is refused rather than written corrupt.
    if (holdsReservedCharacter(bank) || holdsReservedCharacter(name)) {
        platform::log(platform::LogLevel::Warning,
                      "writePreset \"%s\": bank and preset names must not contain '\"' or '}'\n", path.c_str());
        return false;
    }

    // User data: written beside the old file and renamed over it, so a failed write keeps the
    // old preset whole.
    AtomicFile out(path);
    FILE* file = out.file();
    if (!file) return false;
    writePresetTo(file, description, bank, name);
    // A write that did not reach the disk is reported, not passed off as saved.
    return out.commit();
}

std::optional<std::vector<uint8_t>> CorvanGraph::presetBytes(const std::string& description, const std::string& bank,
                                                             const std::string& name) {
    if (holdsReservedCharacter(bank) || holdsReservedCharacter(name)) return std::nullopt;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    if (!file) return std::nullopt;
    writePresetTo(file, description, bank, name);
    const bool written = !ferror(file);
    const bool closed = fclose(file) == 0;
    std::optional<std::vector<uint8_t>> bytes;
    if (written && closed && buffer) bytes.emplace(buffer, buffer + size);
    free(buffer);
    return bytes;
}

void CorvanGraph::writePresetTo(FILE* file, const std::string& description, const std::string& bank,
                                const std::string& name) {
    fprintf(file, "{\n");
    fprintf(file, "\t\"globals\": {\n");
    fprintf(file, "\t\t\"ver\": %d,\n", kPresetVersion);
    fprintf(file, "\t\t\"description\": \"%s\",\n", writableDescription(description).c_str());
    fprintf(file, "\t\t\"bank\": \"%s\",\n", bank.c_str());
    fprintf(file, "\t\t\"name\": \"%s\",\n", name.c_str());
    fprintf(file, "\t\t\"controllerTop\": %d,\n", controllerTypeTop);
    fprintf(file, "\t\t\"controllerBottom\": %d,\n", controllerTypeBottom);
    fprintf(file, "\t\t\"controllerHiddenTop\": %d,\n", controllerHiddenTop ? 1 : 0);
    fprintf(file, "\t\t\"controllerHiddenBottom\": %d,\n", controllerHiddenBottom ? 1 : 0);
    fprintf(file, "\t\t\"octave\": %d,\n", octave);
    fprintf(file, "\t\t\"tempo\": %f,\n", static_cast<double>(tempo));
    fprintf(file, "\t\t\"pbrange\": %d,\n", pitchBendRange);
    fprintf(file, "\t},\n");

    writeArpeggiatorPreample(file, false);

    fprintf(file, "\t\"params\": {\n");
    for (Param* p : params)
        if (p->savedInPreset) fprintf(file, "\t\t\"%s\": %f,\n", p->name.c_str(), static_cast<double>(p->value));
    fprintf(file, "\t},\n");

    fprintf(file, "\t\"wires\": {\n");
    {
        WiresRead hold(*this);
        for (const Wire* w : wires)
            fprintf(file, "\t\t{\"color\": \"%s\", [\"%s\", \"%s\", \"%s\"]: [\"%s\", \"%s\", \"%s\"]},\n",
                    w->colour.c_str(), ownerName(w->first).c_str(), w->first->port->name.c_str(),
                    w->first->name.c_str(), ownerName(w->second).c_str(), w->second->port->name.c_str(),
                    w->second->name.c_str());
    }
    fprintf(file, "\t}\n");
    fprintf(file, "}\n");
}
