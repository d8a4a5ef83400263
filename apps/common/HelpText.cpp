// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpText.h"

#include <algorithm>
#include <sstream>

namespace cli {

namespace {

// Terminal columns of UTF-8 text: its code points (the texts hold no wide characters).
size_t columns(const std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
    // points: the two bytes C3 A9 count as 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // Extraction skips whole runs of whitespace, so line breaks and double spaces in the text
    // vanish.
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Words filled into lines; see wrap().
std::string fill(const std::vector<std::string>& words, size_t width, const std::string& first, const std::string& rest) {
    // out collects the whole result, while line repeats just its last line for measuring.
    std::string out = first, line = first;
    bool empty = true;  // nothing but the prefix on the line
    for (const std::string& word : words) {
        // The 1 is the joining space: at width 10, a 6-column line takes a 3-column word but not a
        // 4-column one. A word wider than the line is never cut, since a line with only its prefix
        // accepts anything.
        if (!empty && columns(line) + 1 + columns(word) > width) {
            out += "\n" + rest;
            line = rest;
            empty = true;
        }
        const std::string piece = empty ? word : " " + word;
        out += piece;
        line += piece;
        empty = false;
    }
    return out + "\n";
}

// The option column: wide enough for every form up to this many columns; a longer form puts its
// help on the next line.
constexpr size_t kMaxFormColumns = 22;

}  // namespace

// Joins the parts that are present: "-o", "--out" and "FILE" give "-o, --out FILE", and without a
// short name there is no leading comma.
std::string optionForm(const OptionDoc& option) {
    std::string form = option.shortName;
    if (!option.longName.empty()) form += (form.empty() ? "" : ", ") + option.longName;
    if (!option.argument.empty()) form += " " + option.argument;
    return form;
}

std::string wrap(const std::string& text, size_t width, const std::string& first, const std::string& rest) {
    return fill(words(text), width, first, rest);
}

// Cuts a usage string into pieces that must stay on one line: "[-a N] file" gives "[-a N]" and
// "file", while "[a | b]" gives "[a |" and "b]".
std::vector<std::string> synopsisGroups(const std::string& usage) {
    std::vector<std::string> groups;
    int depth = 0;
    std::string group;
    for (const std::string& word : words(usage)) {
        group += (group.empty() ? "" : " ") + word;
        for (char c : word) depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        // Outside brackets, and after each choice of a bracketed list ("... |").
        if (depth <= 0 || word == "|") {
            groups.push_back(group);
            group.clear();
            // A stray "]" would leave the depth negative, and the next "[" would then fail to hold
            // its group together.
            depth = std::max(depth, 0);
        }
    }
    // Keeps the text of a bracket that is never closed.
    if (!group.empty()) groups.push_back(group);
    return groups;
}

std::string usageLines(const ProgramDoc& doc) {
    std::string out;
    const std::string lead = "Usage: ";
    for (size_t i = 0; i < doc.synopsis.size(); ++i) {
        const std::string first = (i == 0 ? lead : std::string(lead.size(), ' ')) + doc.name + " ";
        // Calls fill() directly, because wrap() would split the groups at their spaces again.
        out += fill(synopsisGroups(doc.synopsis[i]), kHelpWidth, first, std::string(columns(first), ' '));
    }
    return out;
}

std::string helpText(const ProgramDoc& doc) {
    std::string out = usageLines(doc);
    for (const std::string& paragraph : doc.description) {
        out += '\n';
        out += wrap(paragraph, kHelpWidth, "", "");
    }

    // Both lists are measured together, so their help texts start at the same column.
    size_t formColumns = 0;
    for (const auto* list : {&doc.options, &doc.testOptions})
        for (const OptionDoc& option : *list) {
            const size_t n = columns(optionForm(option));
            if (n <= kMaxFormColumns) formColumns = std::max(formColumns, n);
        }
    // Two spaces before the form and two after the widest one: a widest form of 14 columns puts
    // the help after 18.
    const std::string indent(2 + formColumns + 2, ' ');
    auto listed = [&](const char* title, const std::vector<OptionDoc>& options) {
        if (options.empty()) return;
        out += std::string("\n") + title + "\n";
        for (const OptionDoc& option : options) {
            const std::string form = "  " + optionForm(option);
            // True just for forms left out of formColumns above, so the padding in the other
            // branch is at least 2 and its subtraction cannot wrap around.
            if (columns(form) + 2 > indent.size())
                out += form + "\n" + wrap(option.help, kHelpWidth, indent, indent);
            else
                out += wrap(option.help, kHelpWidth, form + std::string(indent.size() - columns(form), ' '), indent);
        }
    };
    listed("Options:", doc.options);
    listed("Test aids (for the project's tests and CI, not for playing):", doc.testOptions);

    for (const std::string& paragraph : doc.notes) {
        out += '\n';
        out += wrap(paragraph, kHelpWidth, "", "");
    }
    if (!doc.exitStatus.empty()) {
        std::string status = "Exit status:";
        // Entries run on in one sentence, such as "Exit status: 0 success; 1 failure", and the
        // full stop is added when wrapping.
        for (size_t i = 0; i < doc.exitStatus.size(); ++i)
            status.append(i == 0 ? " " : "; ").append(doc.exitStatus[i].term).append(" ").append(doc.exitStatus[i].text);
        out += '\n';
        out += wrap(status + ".", kHelpWidth, "", "");
    }
    return out;
}

}  // namespace cli
