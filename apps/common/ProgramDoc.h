// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program's command line as data: what it is, how it is called, each option with its argument
// and help, and what the manual page adds (files, environment, exit status, examples). Both the
// --help text (HelpText.h) and the manual page (ManPage.h) are made from it, so they say the same.
//
// Texts are plain UTF-8 paragraphs: no markup, no line breaks inside a paragraph (the writers
// wrap or fill them). Words that stand for a value a user types are in upper case (FILE, N).

#include <string>
#include <vector>

namespace cli {

struct OptionDoc {
    std::string shortName;  // "-v", or empty
    std::string longName;   // "--verbose", or empty when the option has only a short name
    std::string argument;   // "N", or empty for an option without a value
    std::string help;
};

// A term and its explanation: a file, an environment variable, an exit status, an example command.
struct EntryDoc {
    std::string term;
    std::string text;
};

struct ProgramDoc {
    std::string name;     // "corvan"
    std::string summary;  // the manual's one-line description, lower case, no full stop
    // What follows the name on each usage line: "[OPTIONS] [FILE]".
    std::vector<std::string> synopsis;
    std::vector<std::string> description;  // paragraphs, --help and the manual
    std::vector<OptionDoc> options;
    // Options for tests and CI, apart from the user's: their own list after the options.
    std::vector<OptionDoc> testOptions;
    std::vector<std::string> notes;        // paragraphs after the options, --help and the manual
    // Said after "Exit status:" in --help and listed in the manual; the text reads after the code.
    std::vector<EntryDoc> exitStatus;
    // The manual's only.
    std::vector<EntryDoc> files;
    std::vector<EntryDoc> environment;
    std::vector<EntryDoc> examples;  // a command, what it does
    std::vector<std::string> seeAlso;  // "corvan-render(1)"
};

// "-v, --verbose", "--data-dir DIR", "-o, --output OUT.wav": how the option is written.
std::string optionForm(const OptionDoc& option);

}  // namespace cli
