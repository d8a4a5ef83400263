// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterTable.h"

#include <algorithm>

#include "ZVCorvanAudioUnit.h"

namespace corvan::lv2 {

const char* uriOf(Variant v) { return v == Variant::Effect ? kEffectUri : kInstrumentUri; }

platform::AudioComponentDescription descriptionOf(Variant v) {
    return v == Variant::Effect ? corvanAudioBridgeInsertDescription() : corvanInstrumentDescription();
}

// Besides naming the folder, these strings are the section names tableOf() looks up in the
// parameter names, so a change here must be made there as well.
const char* infoFolderOf(Variant v) { return v == Variant::Effect ? "effect" : "instrument"; }

InitialPatch initialPatchOf(Variant v) {
    if (v == Variant::Effect) return {"TEMPLATES", "DEVUDARUVID LPF EFFECT"};
    return {};
}

// Works byte by byte: each byte outside the permitted set becomes one "_", so "1 Osc-A" gives
// "_1_Osc_A" and a two-byte UTF-8 letter gives two underscores. An empty identifier gives "_".
// Different identifiers can end as the same symbol: "a b" and "a-b" both give "a_b".
std::string portSymbol(const std::string& identifier) {
    std::string symbol;
    for (const char c : identifier) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        symbol += ok ? c : '_';
    }
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol.insert(symbol.begin(), '_');
    return symbol;
}

// ---- Control ports ----

namespace {

// ports.txt is a C++ raw string literal as a whole (its first and last lines).
const char kPortTableText[] =
#include "ports.txt"
    ;

// Returns a view into the caller's text, without copying. Dropping "\r" lets lines that end in
// CRLF parse like the others.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Accepts just what portSymbol() can produce; the two must keep the same rule, or a generated
// symbol would be refused when the table is parsed.
bool isSymbol(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (const char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Parsed on first use and kept, so the references pinnedPorts() hands out stay valid.
const PortTable& compiledTable() {
    static const PortTable table = [] {
        std::string error;
        std::optional<PortTable> parsed = parsePortTable(kPortTableText, &error);
        // The generator and the tests parse the same text at build time, so this cannot fail in a
        // build that passed them; an empty table then pins nothing.
        return parsed ? *parsed : PortTable{};
    }();
    return table;
}

}  // namespace

std::string_view committedPortTable() { return kPortTableText; }

std::optional<PortTable> parsePortTable(std::string_view text, std::string* error) {
    PortTable table;
    std::vector<PinnedPort>* section = nullptr;
    Variant variant = Variant::Instrument;
    int lineNumber = 0;
    // Captures by reference, so the message carries the line being read when it is called. A
    // caller that passes no error string still gets the empty result.
    auto fail = [&](const std::string& why) -> std::optional<PortTable> {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before the skips below, so blank lines and comments are included and the number
        // matches the text.
        ++lineNumber;
        // The raw-string delimiters are present when the text is read from the file itself, but
        // not in the compiled-in literal; both forms parse.
        if (line.empty() || line[0] == '#' || line.substr(0, 2) == "R\"" || line[0] == ')') continue;
        if (line == "[instrument]" || line == "[effect]") {
            variant = line == "[effect]" ? Variant::Effect : Variant::Instrument;
            section = &table.of(variant);
            if (!section->empty()) return fail("the section " + std::string(line) + " comes twice");
            continue;
        }
        if (!section) return fail("a port before the first section ([instrument] or [effect])");
        const size_t space = line.find_first_of(" \t");
        if (space == std::string_view::npos) return fail("not INDEX SYMBOL: " + std::string(line));
        const std::string_view number = line.substr(0, space), symbol = trimmed(line.substr(space));
        uint32_t index = 0;
        for (const char c : number) {
            // The bound is tested before each multiplication, so the index stays at 1000009 or
            // less and cannot wrap around in 32 bits to a value that looks right.
            if (c < '0' || c > '9' || index > 100000) return fail("not an index: " + std::string(number));
            index = index * 10 + static_cast<uint32_t>(c - '0');
        }
        if (!isSymbol(symbol)) return fail("not an LV2 symbol: " + std::string(symbol));
        // The position within the section fixes the index: after three effect ports the next must
        // be 6 + 3 = 9. This refuses gaps, repeats and reordering in one test, and lets other code
        // take the last entry as the highest index.
        const uint32_t expected = firstParameterPort(variant) + static_cast<uint32_t>(section->size());
        if (index != expected)
            return fail("index " + std::to_string(index) + " of " + std::string(symbol) + " where " +
                        std::to_string(expected) + " comes next (indices run on without gaps)");
        // Only the current section is searched, so the instrument and the effect may both pin the
        // same symbol, each at its own index.
        for (const PinnedPort& p : *section)
            if (p.symbol == symbol) return fail("the symbol " + std::string(symbol) + " comes twice");
        section->push_back({index, std::string(symbol)});
    }
    return table;
}

const std::vector<PinnedPort>& pinnedPorts(Variant v) { return compiledTable().of(v); }

std::optional<uint32_t> pinnedPort(Variant v, const std::string& symbol) {
    for (const PinnedPort& p : pinnedPorts(v))
        if (p.symbol == symbol) return p.index;
    return std::nullopt;
}

// The result runs parallel to symbols, one index for each. If the effect pins 6 to 9, then {pinned
// at 7, "x", "y", "x"} gives 7, 10, 11, 10.
std::vector<uint32_t> controlPortIndices(Variant v, const std::vector<std::string>& symbols) {
    const std::vector<PinnedPort>& pinned = pinnedPorts(v);
    const uint32_t firstFree = pinned.empty() ? firstParameterPort(v) : pinned.back().index + 1;
    std::vector<uint32_t> indices;
    indices.reserve(symbols.size());
    std::vector<std::string> appended;  // in the order given; a symbol given twice gets one port
    for (const std::string& symbol : symbols) {
        if (const std::optional<uint32_t> index = pinnedPort(v, symbol)) {
            indices.push_back(*index);
            continue;
        }
        auto at = std::find(appended.begin(), appended.end(), symbol);
        // insert() may reallocate the vector, so its returned iterator replaces the old one before
        // the position is computed from it.
        if (at == appended.end()) at = appended.insert(appended.end(), symbol);
        indices.push_back(firstFree + static_cast<uint32_t>(at - appended.begin()));
    }
    return indices;
}

// Starts from the pinned ports, so those whose symbols are not given still count. With 6 to 9
// pinned on the effect, no symbols gives 10, and two new ones give 12.
uint32_t portCount(Variant v, const std::vector<std::string>& symbols) {
    const std::vector<PinnedPort>& pinned = pinnedPorts(v);
    uint32_t count = pinned.empty() ? firstParameterPort(v) : pinned.back().index + 1;
    for (const uint32_t index : controlPortIndices(v, symbols)) count = std::max(count, index + 1);
    return count;
}

}  // namespace corvan::lv2
