// SPDX-License-Identifier: GPL-3.0-or-later
// The --help text and the manual page made from a program's option table: the help's columns and
// wrapping, and the page's troff (escapes, fonts, the installation prefix). The real pages are
// checked against the built programs by tests/packaging/manpages_test.sh.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "HelpText.h"
#include "ManPage.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

cli::ProgramDoc sample() {
    cli::ProgramDoc doc;
    doc.name = "tool";
    doc.summary = "does things";
    doc.synopsis = {"[--size N] [--a | --bb-long-choice | --c] FILE"};
    doc.description = {"Reads FILE and writes it again, slowly, in several passes that each take a while."};
    doc.options = {
        {"-s", "--size", "N", "How large: N blocks of data, each written in full before the next one starts."},
        {"", "--a-very-long-option-name", "ARGUMENT", "Goes on its own line."},
        {"-h", "--help", "", "Show this text."},
    };
    doc.exitStatus = {{"0", "done"}, {"2", "bad options"}};
    doc.files = {{"PREFIX/share/tool/", "The data."}};
    doc.examples = {{"tool -s 3 x", "Three blocks:"}};
    doc.seeAlso = {"other(1)", "more(5)"};
    return doc;
}

}  // namespace

TEST(HelpText, ColumnsWrappingAndExitStatus) {
    const std::string help = cli::helpText(sample());
    const std::vector<std::string> out = lines(help);
    for (const std::string& line : out) EXPECT_LE(line.size(), cli::kHelpWidth) << line;
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], "Usage: tool [--size N] [--a | --bb-long-choice | --c] FILE");
    // The help column follows the widest form that fits (here "-s, --size N"); a longer form
    // stands alone with its help below it.
    EXPECT_NE(help.find("\n  -s, --size N  How large: N blocks"), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --a-very-long-option-name ARGUMENT\n                Goes on its own line.\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("\n  -h, --help    Show this text.\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\nExit status: 0 done; 2 bad options.\n"), std::string::npos) << help;

    // Wrapped at the width, continued under the help column; words never split.
    EXPECT_EQ(cli::wrap("aaa bbb ccc ddd", 9, "> ", "  "), "> aaa bbb\n  ccc ddd\n");
    EXPECT_EQ(cli::wrap("abcdefghijkl x", 6, "", ""), "abcdefghijkl\nx\n");
    // Code points, not bytes, count: a line of two-byte letters fills as one of ASCII letters.
    EXPECT_EQ(cli::wrap("\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9", 7, "", ""), "\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\n");
}

TEST(HelpText, UsageBreaksOnlyBetweenGroupsAndChoices) {
    EXPECT_EQ(cli::synopsisGroups("[--midi FILE.mid] -o OUT.wav [--x | --y --z N | --w]"),
              (std::vector<std::string>{"[--midi FILE.mid]", "-o", "OUT.wav", "[--x |", "--y --z N |", "--w]"}));
    // A repeatable group keeps its dots; an unclosed bracket keeps the rest together.
    EXPECT_EQ(cli::synopsisGroups("[--param P=V]... [--open a"),
              (std::vector<std::string>{"[--param P=V]...", "[--open a"}));
}

TEST(ManPage, TroffEscapes) {
    struct Case {
        const char* text;
        const char* troff;
    } cases[] = {
        {"--data-dir", "\\-\\-data\\-dir"},
        {"C:\\path", "C:\\epath"},
        {"caf\u00e9 \u2014 ok", "caf\\[u00E9] \\[u2014] ok"},
        {"\U0001F3B9", "\\[u1F3B9]"},
        {"plain 'text'", "plain 'text'"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::troffEscaped(c.text), c.troff) << c.text;
}

TEST(ManPage, SectionsFontsAndThePrefix) {
    cli::ProgramDoc doc = sample();
    doc.description.push_back(".hidden request and 'quote at the start");
    const std::string page = cli::manPage(doc, {"1.2.3", "/opt/x", ""});
    EXPECT_EQ(page.find(".TH TOOL 1 \"\" \"Corvan 1.2.3\" \"User Commands\"\n"), page.find(".TH")) << page;
    // The date, when given, is the header's third field.
    const std::string dated = cli::manPage(doc, {"1.2.3", "/opt/x", "2026-12-17"});
    EXPECT_EQ(dated.find(".TH TOOL 1 \"2026-12-17\" \"Corvan 1.2.3\" \"User Commands\"\n"), dated.find(".TH")) << dated;
    EXPECT_NE(page.find(".SH NAME\ntool \\- does things\n"), std::string::npos) << page;
    // The synopsis: options bold, placeholders italic, a group's spaces unbreakable.
    EXPECT_NE(page.find("\\fBtool\\fR [\\fB\\-\\-size\\fR\\ \\fIN\\fR] [\\fB\\-\\-a\\fR\\ |"), std::string::npos) << page;
    // An option's tag and its own argument named in its help.
    EXPECT_NE(page.find(".TP\n\\fB\\-s\\fR, \\fB\\-\\-size\\fR \\fIN\\fR\nHow large: \\fIN\\fR blocks"),
              std::string::npos)
        << page;
    // The synopsis's placeholder wherever the description names it.
    EXPECT_NE(page.find("Reads \\fIFILE\\fR and"), std::string::npos) << page;
    // A line that would start a request is protected.
    EXPECT_NE(page.find("\n\\&.hidden request"), std::string::npos) << page;
    EXPECT_EQ(page.find("\n.hidden"), std::string::npos) << page;
    EXPECT_NE(page.find(".SH EXIT STATUS\n.TP\n\\fB0\\fR\nDone.\n"), std::string::npos) << page;
    EXPECT_NE(page.find(".SH FILES\n.TP\n\\fI/opt/x/share/tool/\\fR\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("PREFIX"), std::string::npos) << page;
    EXPECT_NE(page.find(".nf\ntool \\-s 3 x\n.fi\n"), std::string::npos) << page;
    EXPECT_NE(page.find(".SH SEE ALSO\n.BR other (1),\n.BR more (5)\n"), std::string::npos) << page;
}
