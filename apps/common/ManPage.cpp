// SPDX-License-Identifier: GPL-3.0-or-later
#include "ManPage.h"

#include <cstdio>
#include <set>
#include <sstream>

#include "HelpText.h"

namespace cli {

namespace {

// Builds a manual page as one troff string, appended section by section from a copy of the
// program's data. Every text goes through the same steps: PREFIX is filled in, words are split and
// styled, each piece is escaped, and the finished line is guarded against being read as a request.
// That order matters, because the font changes and unbreakable spaces added here contain
// backslashes that a later escape would turn into visible text. The placeholders found in the
// synopsis are gathered once, before any section is written, and decide which words turn italic
// throughout the page.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
    // The search resumes after the inserted text, so a replacement that itself contains the
    // searched word is not replaced again without end.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// A text line as troff takes it: a leading dot or quote would start a request.
std::string line(const std::string& text) {
    return !text.empty() && (text[0] == '.' || text[0] == '\'') ? "\\&" + text + "\n" : text + "\n";
}

// Takes "-o" and "--midi", but not a lone "-", a bare "--" or a negative number such as "-1",
// which therefore stay in the upright font.
bool optionLike(const std::string& word) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (word.size() >= 3 && word[0] == '-' && word[1] == '-' && letter(word[2])) return true;
    return word.size() == 2 && word[0] == '-' && letter(word[1]);
}

// A word of the synopsis that stands for a value: upper case letters, no lower case ones.
bool placeholder(const std::string& word) {
    bool upper = false;
    for (char c : word) {
        // One lower case letter rules the word out: "N" passes and "FILEmid" does not. A word
        // without letters, such as "128", fails as well, because `upper` stays false.
        if (c >= 'a' && c <= 'z') return false;
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    return upper;
}

// One word in its font: an option bold, a placeholder in `italic` italic; brackets, quotes and
// punctuation around it stay upright.
std::string styledWord(const std::string& word, const std::set<std::string>& italic) {
    const std::string leading = "([\"'|", trailing = ",.;:)]\"'|";
    // The core is what remains between `begin` and `end`: for "[--midi" the bracket is cut off and
    // "--midi" is looked up. A word of punctuation alone, such as "|", leaves an empty core and is
    // written without a font.
    size_t begin = 0, end = word.size();
    while (begin < end && leading.find(word[begin]) != std::string::npos) ++begin;
    while (end > begin && trailing.find(word[end - 1]) != std::string::npos) --end;
    // "]..." after a repeatable option in a synopsis.
    if (end > begin + 3 && word.compare(end - 3, 3, "...") == 0) {
        end -= 3;
        while (end > begin && trailing.find(word[end - 1]) != std::string::npos) --end;
    }
    const std::string core = word.substr(begin, end - begin);
    // The option test comes first, so a word that is also in `italic` would still be bold.
    const char* font = optionLike(core) ? "\\fB" : italic.count(core) ? "\\fI" : nullptr;
    if (!font || core.empty()) return troffEscaped(word);
    // The three parts are escaped separately so that the font changes between them keep their
    // backslashes. "[--midi" becomes "[\fB\-\-midi\fR".
    return troffEscaped(word.substr(0, begin)) + font + troffEscaped(core) + "\\fR" + troffEscaped(word.substr(end));
}

std::string styled(const std::string& text, const std::set<std::string>& italic) {
    // Extraction splits at any white space, so runs of spaces come out as one and leading spaces
    // vanish.
    std::istringstream in(text);
    std::string out;
    for (std::string word; in >> word;) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal plus a string.
        if (!out.empty()) out += ' ';
        out += styledWord(word, italic);
    }
    return out;
}

// The synopsis's placeholders, italic wherever the description names them.
std::set<std::string> placeholders(const ProgramDoc& doc) {
    std::set<std::string> out;
    for (const std::string& usage : doc.synopsis) {
        std::istringstream in(usage);
        for (std::string word; in >> word;) {
            std::string core;
            // The marks are dropped wherever they stand in the word: "[OPTIONS]" gives "OPTIONS",
            // while "FILE.mid]" gives "FILEmid", which the lower case letters then rule out.
            for (char c : word)
                if (c != '[' && c != ']' && c != '|' && c != '.') core += c;
            // An option such as "-V" has an upper case letter and no lower case one, so only the
            // second test keeps it out of the italics.
            if (placeholder(core) && !optionLike(core)) out.insert(core);
        }
    }
    return out;
}

std::string sentence(std::string text) {
    // Turns "success" into "Success."; a text that already ends in a full stop gets no second one,
    // and an empty one stays empty.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

// Works byte by byte on raw text and must run once only, since a second pass would escape its own
// backslashes. A dot or quote at the start is left as it is here; line() deals with it when the
// whole line is known.
std::string troffEscaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\\')
                out += "\\e";
            else if (c == '-')
                out += "\\-";
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence: its code point as a named glyph.
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // The lead byte gives its payload bits and each following byte adds six: C3 A9 starts as
        // 3, becomes 3 * 64 + 41 = 233 and is written \[u00E9]. A stray continuation byte becomes
        // the replacement character U+FFFD.
        unsigned code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : length == 2 ? c & 0x1Fu : 0xFFFDu;
        // The size check keeps a sequence cut off at the end of the text from being read past it.
        for (int k = 1; k < length && i + static_cast<size_t>(k) < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3Fu);
        char glyph[16];
        std::snprintf(glyph, sizeof glyph, "\\[u%04X]", code);
        out += glyph;
        i += static_cast<size_t>(length);
    }
    return out;
}

std::string manPage(const ProgramDoc& source, const ManPageContext& context) {
    // PREFIX stands for where the program is installed.
    ProgramDoc doc = source;
    // Runs before styling, so a hyphen in the prefix itself is escaped like the rest of the text.
    // The name, summary and synopsis are not searched.
    auto place = [&](std::string& text) { text = replaced(text, "PREFIX", context.prefix); };
    for (std::string& p : doc.description) place(p);
    for (std::string& p : doc.notes) place(p);
    for (OptionDoc& o : doc.options) place(o.help);
    for (OptionDoc& o : doc.testOptions) place(o.help);
    for (auto* list : {&doc.exitStatus, &doc.files, &doc.environment, &doc.examples})
        for (EntryDoc& e : *list) {
            place(e.term);
            place(e.text);
        }

    const std::set<std::string> italic = placeholders(doc);
    std::string out;
    out += ".\\\" The manual page of " + doc.name + ", made by corvan-man from the program's option table.\n";
    // The date as written (a hyphen, not a minus): only its digits and dashes are kept.
    std::string date;
    // The date goes into a quoted argument without escaping, so the filter also keeps a quote or
    // backslash from getting there.
    for (char c : context.date)
        if ((c >= '0' && c <= '9') || c == '-') date += c;
    out += ".TH " + troffEscaped(upper(doc.name)) + " 1 \"" + date + "\" \"Corvan " + troffEscaped(context.version) +
           "\" \"User Commands\"\n";
    // Ragged right and unbroken words: option names and paths read as they are typed.
    out += ".nh\n.ad l\n";
    // The "\-" between name and summary is the form that whatis and apropos indexers look for.
    out += ".SH NAME\n" + line(troffEscaped(doc.name) + " \\- " + troffEscaped(doc.summary));

    out += ".SH SYNOPSIS\n";
    for (size_t i = 0; i < doc.synopsis.size(); ++i) {
        if (i > 0) out += ".br\n";
        // A bracketed group breaks nowhere inside: its spaces are unbreakable.
        std::string usage;
        for (const std::string& group : synopsisGroups(doc.synopsis[i])) {
            if (!usage.empty()) usage += ' ';
            usage += replaced(styled(group, italic), " ", "\\ ");
        }
        out += line("\\fB" + troffEscaped(doc.name) + "\\fR " + usage);
    }

    out += ".SH DESCRIPTION\n";
    // Shared by both lists, so the notes follow the description as further paragraphs and only the
    // very first goes without .PP.
    bool first = true;
    for (const auto* paragraphs : {&doc.description, &doc.notes})
        for (const std::string& paragraph : *paragraphs) {
            if (!first) out += ".PP\n";
            first = false;
            out += line(styled(paragraph, italic));
        }

    auto options = [&](const std::vector<OptionDoc>& list) {
        for (const OptionDoc& option : list) {
            std::string tag;
            // Both names present give "\fB\-v\fR, \fB\-\-verbose\fR"; with one of them empty the
            // comma is left out too.
            for (const std::string* name : {&option.shortName, &option.longName})
                if (!name->empty()) tag += (tag.empty() ? "" : ", ") + ("\\fB" + troffEscaped(*name) + "\\fR");
            if (!option.argument.empty()) tag += " \\fI" + troffEscaped(option.argument) + "\\fR";
            // A fresh copy for each option, so its argument is italic in its own help but not in
            // the help of the next one.
            std::set<std::string> own = italic;
            if (!option.argument.empty()) own.insert(option.argument);
            // .TP takes the next input line as the tag and what follows as the indented text, so
            // the tag must be exactly one line.
            out += ".TP\n" + line(tag) + line(styled(option.help, own));
        }
    };
    out += ".SH OPTIONS\n";
    options(doc.options);
    if (!doc.testOptions.empty()) {
        out += ".SS Test aids\n" + line("For the project's tests and CI, not for playing.");
        options(doc.testOptions);
    }

    auto list = [&](const char* title, const std::vector<EntryDoc>& entries, const char* font, bool sentences) {
        // No entries, no heading: an empty section never reaches the page.
        if (entries.empty()) return;
        out += std::string(".SH ") + title + "\n";
        for (const EntryDoc& entry : entries)
            out += ".TP\n" + line(font + troffEscaped(entry.term) + "\\fR") +
                   line(styled(sentences ? sentence(entry.text) : entry.text, italic));
    };
    list("EXIT STATUS", doc.exitStatus, "\\fB", true);
    list("ENVIRONMENT", doc.environment, "\\fB", false);
    list("FILES", doc.files, "\\fI", false);

    if (!doc.examples.empty()) {
        out += ".SH EXAMPLES\n";
        // The explanation comes first, then the command between .nf and .fi, so that it is not
        // filled with other text. .RE undoes the indent of .RS before the next example.
        for (const EntryDoc& example : doc.examples)
            out += ".PP\n" + line(styled(example.text, italic)) + ".RS 4\n.sp\n.nf\n" + line(troffEscaped(example.term)) +
                   ".fi\n.RE\n";
    }

    if (!doc.seeAlso.empty()) {
        out += ".SH SEE ALSO\n";
        for (size_t i = 0; i < doc.seeAlso.size(); ++i) {
            const std::string& page = doc.seeAlso[i];
            // "corvan-render(1)" is cut into "corvan-render" and "(1)", which .BR sets in bold and
            // roman without a space between. A name without a parenthesis is kept whole with an
            // empty section.
            const size_t open = page.find('(');
            const std::string name = page.substr(0, open), section = open == std::string::npos ? "" : page.substr(open);
            out += ".BR " + troffEscaped(name) + " " + section + (i + 1 < doc.seeAlso.size() ? "," : "") + "\n";
        }
    }
    return out;
}

}  // namespace cli
