// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterNames.h"

#include <map>
#include <string_view>

namespace corvan::clap {

namespace {

// The generated file is a C++ raw string literal as a whole.
const char kNamesText[] =
#include "parameter-names.txt"
    ;

using Table = std::map<std::string, ParameterName>;

// "[instrument]" and "[effect]" sections of "SYMBOL<tab>MODULE<tab>NAME" lines.
const Table& tableOf(corvan::lv2::Variant v) {
    // The text is parsed once, on the first call, and the result stays for the life of the
    // program, so references and pointers into it remain valid for callers.
    static const auto tables = [] {
        std::map<std::string, Table> byVariant;
        // A pointer into the map can be kept while further sections are added, because std::map
        // never moves its elements on insertion.
        Table* section = nullptr;
        std::string_view text = kNamesText;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
                // A header that comes again continues its earlier section. The brackets are
                // dropped, so "[effect]" is stored under "effect", the very string infoFolderOf()
                // returns.
                section = &byVariant[std::string(line.substr(1, line.size() - 2))];
                continue;
            }
            // For "cutoff<tab>Filter<tab>Filter Cutoff" the tabs are at 6 and 13: the symbol is
            // the first 6 characters, the module the 6 from position 7, the name the rest from 14.
            // A line with fewer than two tabs, such as a preset's, is skipped, as is one before
            // the first header.
            const size_t first = line.find('\t');
            const size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
            if (!section || second == std::string_view::npos) continue;
            (*section)[std::string(line.substr(0, first))] = {std::string(line.substr(second + 1)),
                                                              std::string(line.substr(first + 1, second - first - 1))};
        }
        return byVariant;
    }();
    // The function returns a reference, so the empty answer has to outlive the call too.
    static const Table none;
    const auto found = tables.find(corvan::lv2::infoFolderOf(v));
    return found == tables.end() ? none : found->second;
}

}  // namespace

PresetTargets presetTargetsOf(const std::string& name) {
    // "[presets]" lines: "NAME<tab>instrument effect".
    static const auto targets = [] {
        std::map<std::string, PresetTargets, std::less<>> byName;
        std::string_view text = kNamesText;
        bool inPresets = false;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
                // Another section's header switches this off again, which keeps the parameter
                // lines, which hold tabs too, from being read as presets.
                inPresets = line == "[presets]";
                continue;
            }
            const size_t tab = line.find('\t');
            if (!inPresets || tab == std::string_view::npos) continue;
            const std::string_view which = line.substr(tab + 1);
            // The two words are searched for separately, so their order does not matter:
            // "instrument" alone gives {true, false}. A name listed twice keeps its last line.
            byName[std::string(line.substr(0, tab))] = {which.find("instrument") != std::string_view::npos,
                                                        which.find("effect") != std::string_view::npos};
        }
        return byName;
    }();
    const auto found = targets.find(name);
    return found == targets.end() ? PresetTargets{true, true} : found->second;
}

// The pointer leads into the static table: the caller does not own it, and it stays valid.
const ParameterName* parameterNameOf(corvan::lv2::Variant v, const std::string& symbol) {
    const Table& table = tableOf(v);
    const auto found = table.find(symbol);
    return found == table.end() ? nullptr : &found->second;
}

}  // namespace corvan::clap
