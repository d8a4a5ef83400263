// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-render's host options end to end: the factory list, a factory preset, and the full
// state written by one run and restored by another.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "HostilePlists.h"
#include "SharedReferencePlist.h"
#include "WavSamples.h"
#include "foundation/PlistExpansion.h"
#include "foundation/PropertyList.h"
#include "media/AudioFile.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A saw straight into both trunk inputs.
const char* const kSawPreset =
    "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n\t\t\"bank\": \"TEST\",\n\t\t\"name\": \"SAW\",\n\t},\n"
    "\t\"params\": {\n\t\t\"vco0_range_k\": 4.000000,\n\t},\n\t\"wires\": {\n"
    "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"left\", \"trunk_left\"]},\n"
    "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"right\", \"trunk_right\"]},\n"
    "\t}\n}\n";

class RenderHostOptions : public ::testing::Test {
protected:
    StorageTree tree;
    std::string path(const std::string& name) const { return tree.root + "/" + name; }

    struct Result {
        int code = -1;
        std::string out, err;
    };
    // The program over the source tree's resources (its presets folder) and the test's data folder.
    // `environment`: more assignments before the program's name.
    Result run(const std::vector<std::string>& args, const std::string& environment = "") {
        std::string command = environment +
                              " CORVAN_RESOURCES_DIR=" + quoted(std::string(CORVAN_SOURCE_DIR) + "/Resources/") + " " +
                              quoted(CORVAN_RENDER_EXE) + " --data-dir " + quoted(path("data"));
        for (const std::string& a : args) command += " " + quoted(a);
        command += " >" + quoted(path("stdout.txt")) + " 2>" + quoted(path("stderr.txt"));
        const int status = std::system(command.c_str());
        Result r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readWholeFile(path("stdout.txt"));
        r.err = readWholeFile(path("stderr.txt"));
        return r;
    }
    // A short render of the held note: the file's bytes.
    std::string render(const std::vector<std::string>& extra, const std::string& out) {
        std::vector<std::string> args = {"--notes", "57", "--seconds", "1", "-o", path(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return readWholeFile(path(out));
    }
};

}  // namespace

TEST_F(RenderHostOptions, ListPresetsPrintsTheFactoryListAsAHostSeesIt) {
    const Result r = run({"--list-presets"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> names;
    std::string line;
    for (long expected = -1; std::getline(lines, line); ++expected) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(std::stol(line.substr(0, tab)), expected) << line;
        names.push_back(line.substr(tab + 1));
    }
    ASSERT_GT(names.size(), 2u);
    EXPECT_EQ(names[0], "---");
    // Every preset file of a bank folder, none of the root's (INIT lies there).
    size_t files = 0;
    for (const auto& bank : fs::directory_iterator(std::string(CORVAN_SOURCE_DIR) + "/Resources/presets"))
        if (bank.is_directory())
            for (const auto& file : fs::directory_iterator(bank.path())) files += file.path().extension() == ".crvp";
    EXPECT_EQ(names.size(), files + 1);
    for (size_t i = 2; i < names.size(); ++i) {
        std::string a = names[i - 1], b = names[i];
        for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_LE(a, b) << names[i - 1] << " / " << names[i];
    }
}

// The state holds the patch whatever the temporary folder is: missing, a file, or one that takes
// nothing. The patch is made in memory, so no temporary folder is used at all, and nothing of the
// user's is left in one.
TEST_F(RenderHostOptions, TheStateIsWholeWhateverTheTemporaryFolder) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    fs::create_directories(path("tmp"));
    writeWholeFile(path("tmp-file"), "a file, not a folder");
    fs::create_directories(path("tmp-closed"));
    fs::permissions(path("tmp-closed"), fs::perms::owner_read | fs::perms::owner_exec);
    auto stateWith = [&](const std::string& tmpdir, const std::string& name) {
        const Result r = run({"--preset-file", path("saw.crvp"), "--seconds", "0.1", "-o", path(name + ".wav"),
                              "--state-out", path(name + ".plist")},
                             "TMPDIR=" + quoted(tmpdir));
        EXPECT_EQ(r.code, 0) << tmpdir << "\n" << r.err;
        return readWholeFile(path(name + ".plist"));
    };
    const std::string usual = stateWith(path("tmp"), "usual");
    const platform::PlistReadResult read = platform::readPropertyList(std::vector<uint8_t>(usual.begin(), usual.end()));
    ASSERT_TRUE(read) << read.error;
    const platform::PlistValue* patch = read.value->find("State");
    ASSERT_TRUE(patch && patch->data());
    const std::string text(patch->data()->begin(), patch->data()->end());
    EXPECT_NE(text.find("vco0_saw"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_empty(path("tmp")));
    for (const std::string& tmpdir : {path("no-such-folder"), path("tmp-file"), path("tmp-closed")})
        EXPECT_EQ(stateWith(tmpdir, "other"), usual) << tmpdir;
    fs::permissions(path("tmp-closed"), fs::perms::owner_all);
}

TEST_F(RenderHostOptions, StateWrittenByOneRunGivesTheSameSoundInTheNext) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    render({"--preset-file", path("saw.crvp"), "--state-out", path("state.plist")}, "a.wav");
    const std::string state = readWholeFile(path("state.plist"));
    ASSERT_GE(state.size(), 8u);
    EXPECT_EQ(state.substr(0, 8), "bplist00");
    // Another preset to start from: the state brings the saw back.
    render({"--preset", "INIT", "--state-in", path("state.plist")}, "b.wav");
    render({"--preset", "INIT"}, "c.wav");
    const std::vector<float> first = wavSamples(path("a.wav")), second = wavSamples(path("b.wav")),
                             other = wavSamples(path("c.wav"));
    ASSERT_EQ(first.size(), second.size());
    ASSERT_EQ(first.size(), other.size());
    double restored = 0.0, unrestored = 0.0;
    for (size_t i = 0; i < first.size(); ++i) {
        restored = std::max(restored, static_cast<double>(std::fabs(first[i] - second[i])));
        unrestored = std::max(unrestored, static_cast<double>(std::fabs(first[i] - other[i])));
    }
    EXPECT_LT(restored, 1e-4);
    EXPECT_GT(unrestored, 0.01);
}

namespace {

// Two rendered files byte for byte; a difference names its first byte.
::testing::AssertionResult sameFile(const std::string& a, const std::string& b) {
    if (a.empty()) return ::testing::AssertionFailure() << "no file";
    if (a == b) return ::testing::AssertionSuccess();
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return ::testing::AssertionFailure() << "the files differ from byte " << (at.first - a.begin()) << " (sizes "
                                         << a.size() << " and " << b.size() << ")";
}

// The number --list-presets gives a factory preset, empty when it lists none of that name.
std::string factoryNumber(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.substr(line.find('\t') + 1) == name) return line.substr(0, line.find('\t'));
    return "";
}

// A note held through two controller moves of the modulation wheel and a program change: the
// wheel ends at 20 (0.157480 in the patch's text).
const unsigned char kWheelSong[] = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,                          // one track, 480 ticks a beat
    'M', 'T', 'r', 'k', 0, 0, 0, 0x1B,                                                //
    0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0xB0, 0x01, 0x64, 0x83, 0x60, 0xC0, 0x05,    // on, wheel 100, program 5
    0x81, 0x3E, 0xB0, 0x01, 0x14, 0x86, 0x02, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00  // wheel 20, off, end
};

}  // namespace

// Saving the state is no part of the sound: the file with --state-out is the file without it,
// byte for byte, on every path that loads the patch (a preset of the folder, a preset file, a
// factory preset, a restored state). The state holds everything set before it, exactly, so
// rendering it with the same notes gives the same file again, from whatever patch that run
// starts on. Cutoff 0.2 on the sync lead is the case that once glided from the preset's cutoff
// over the first blocks and left an echo of it; 0.123456789 does not survive six decimals.
TEST_F(RenderHostOptions, SavingTheStateLeavesTheRenderAloneAndGivesItBack) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    const Result list = run({"--list-presets"});
    ASSERT_EQ(list.code, 0) << list.err;
    const std::string syncLead = factoryNumber(list.out, "LEADS: SYNC LEAD");
    ASSERT_FALSE(syncLead.empty()) << list.out;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, float>> params;  // address, value the state must hold
    };
    const std::vector<Case> cases = {
        {"folder preset", {"--preset", "LEADS/SYNC LEAD"}, {}},
        {"folder preset, cutoff", {"--preset", "LEADS/SYNC LEAD", "--param", "vcf0_freq_k=0.2"}, {{"0", 0.2f}}},
        {"preset file, two values",
         {"--preset-file", path("saw.crvp"), "--param", "vco0_range_k=3", "--param", "Master Volume=0.123456789"},
         {{"4", 3.0f}, {"57", 0.123456789f}}},
        {"factory preset, cutoff", {"--preset", "INIT", "--factory-preset", syncLead, "--param", "0=0.35"}, {{"0", 0.35f}}},
        {"restored state, cutoff", {"--preset", "INIT", "--state-in", path("saved-1.plist"), "--param", "2=0.6"},
         {{"0", 0.2f}, {"2", 0.6f}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string state = path("saved-" + std::to_string(i) + ".plist");
        const std::string plain = render(c.args, "plain.wav");
        std::vector<std::string> saving = c.args;
        saving.insert(saving.end(), {"--state-out", state});
        EXPECT_TRUE(sameFile(render(saving, "saving.wav"), plain));

        platform::PlistReadResult read = platform::readPropertyListFile(state);
        ASSERT_TRUE(read) << read.error;
        const platform::PlistValue* data = read.value->find("data");
        ASSERT_TRUE(data && data->dictionary());
        for (const auto& [address, value] : c.params) {
            const platform::PlistValue* held = data->find(address);
            ASSERT_TRUE(held && held->number()) << address;
            EXPECT_EQ(static_cast<float>(*held->number()), value) << address;
        }
        // Back from the state, starting from another patch.
        EXPECT_TRUE(sameFile(render({"--preset", "INIT", "--state-in", state}, "restored.wav"), plain));
    }

    // A song that moves a controller: the file is the same with the state saved, and the state
    // holds where the controller left the patch.
    const std::string song = path("wheel.mid");
    writeWholeFile(song, std::string(reinterpret_cast<const char*>(kWheelSong), sizeof kWheelSong));
    const auto play = [&](std::vector<std::string> extra, const std::string& out) {
        std::vector<std::string> args = {"--preset", "LEADS/SYNC LEAD", "--midi", song, "-o", path(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return readWholeFile(path(out));
    };
    const std::string played = play({}, "song.wav");
    EXPECT_TRUE(sameFile(play({"--state-out", path("song.plist")}, "song-saving.wav"), played));
    platform::PlistReadResult read = platform::readPropertyListFile(path("song.plist"));
    ASSERT_TRUE(read) << read.error;
    const platform::PlistValue* patch = read.value->find("State");
    ASSERT_TRUE(patch && patch->data());
    const std::string text(patch->data()->begin(), patch->data()->end());
    EXPECT_NE(text.find("\"syn_modWheel_k\": 0.157480"), std::string::npos) << text;
}

TEST_F(RenderHostOptions, FactoryPresetPlaysThatPreset) {
    // The last preset of the list, chosen over the starting patch, is the patch the state carries.
    const Result list = run({"--list-presets"});
    ASSERT_EQ(list.code, 0) << list.err;
    std::istringstream lines(list.out);
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    const std::string number = last.substr(0, last.find('\t'));
    const std::string name = last.substr(last.find('\t') + 1);
    const std::string chosen =
        render({"--preset", "INIT", "--factory-preset", number, "--state-out", path("s.plist")}, "a.wav");
    const std::string plain = render({"--preset", "INIT"}, "b.wav");
    EXPECT_FALSE(chosen == plain) << name;
    platform::PlistReadResult read = platform::readPropertyListFile(path("s.plist"));
    ASSERT_TRUE(read) << read.error;
    const platform::PlistValue* patch = read.value->find("State");
    ASSERT_TRUE(patch && patch->data());
    const std::string text(patch->data()->begin(), patch->data()->end());
    const std::string presetName = name.substr(name.find(": ") + 2);
    EXPECT_NE(text.find("\"name\": \"" + presetName + "\""), std::string::npos) << name;
}

TEST_F(RenderHostOptions, RefusesBadHostInput) {
    writeWholeFile(path("garbage.plist"), "not a property list at all");
    writeWholeFile(path("empty.plist"), "");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {{"--factory-preset", "-1"}, 2, "--factory-preset"},
        {{"--factory-preset", "x"}, 2, "--factory-preset"},
        {{"--factory-preset", "100000"}, 2, "--list-presets"},
        {{"--state-in", path("missing.plist")}, 3, "missing.plist"},
        {{"--state-in", path("garbage.plist")}, 3, "garbage.plist"},
        {{"--state-in", path("empty.plist")}, 3, "empty.plist"},
        {{"--state-out", path("no/such/folder/s.plist")}, 4, "s.plist"},
        // An endless source is refused before anything is read.
        {{"--state-in", "/dev/zero"}, 3, "not a regular file"},
        // A device that takes nothing: the failed write is reported.
        {{"--state-out", "/dev/full"}, 4, "/dev/full"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--notes", "57", "--seconds", "0.2", "-o", path("out.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        EXPECT_EQ(r.code, c.code) << c.args[1] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    }
}

// A state of a few hundred bytes whose arrays each hold the next one twice, or of some kilobytes
// whose arrays end in one data object or string shared by all, is refused as the reader meets it;
// read by copying every use it would never end, or take gigabytes.
TEST_F(RenderHostOptions, StatesThatWouldExpandWithoutBoundAreRefusedAtOnce) {
    // Without --verbose: the run's own error says why, not only the host's trace.
    const std::vector<std::string> base = {"--notes", "57", "--seconds", "0.2", "-o", path("out.wav")};
    auto withState = [&](const std::string& file) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--state-in", file});
        return run(args);
    };
    // Refused as any other file that is no state is.
    writeWholeFile(path("garbage.plist"), "not a property list at all");
    const int refused = withState(path("garbage.plist")).code;
    ASSERT_NE(refused, 0);
    // A dictionary that names no component is no saved state, as the plug-ins hold: an empty one
    // would otherwise render the preset as if restored.
    for (const char* text :
         {"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>data</key><dict/></dict></plist>"}) {
        writeWholeFile(path("empty.plist"), text);
        const Result r = withState(path("empty.plist"));
        EXPECT_EQ(r.code, refused) << text << "\n" << r.err;
        EXPECT_NE(r.err.find("names no component"), std::string::npos) << r.err;
    }
    const std::string values = "more than 1000000 values";
    const std::string bytes = "more than " + std::to_string(platform::kPlistByteLimit) + " bytes";
    const std::string badReference = "names no object", nested = "nested too deeply";
    const std::string deepXmlText = deepXmlArrays(260'000);
    const std::vector<uint8_t> deepXml(deepXmlText.begin(), deepXmlText.end());
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const std::string& reason;
    } cases[] = {
        {"shared-20.plist", sharedReferencePlist(20), values},
        {"shared-40.plist", sharedReferencePlist(40), values},
        {"shared-data-14.plist", sharedDataPlist(14, 64 << 10), bytes},  // 1 GB
        {"shared-string-40.plist", sharedStringPlist(40, 1 << 10), bytes},
        // Made to overflow a recursive reader's stack or to stall a check.
        {"chain-behind-bad-key.plist", chainBehindBadReference(95'000), badReference},
        {"one-string-many-names.plist", manyNamesForOneString(400'000, 400'000), bytes},
        {"deep-xml.plist", deepXml, nested},
    };
    for (const auto& c : cases) {
        writeWholeFile(path(c.name), std::string(c.bytes.begin(), c.bytes.end()));
        const auto start = std::chrono::steady_clock::now();
        const Result r = withState(path(c.name));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.code, refused) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // A reader copying each use never finished the larger files: the bound tells a refusal
        // from a hang, not a speed (the refusal takes milliseconds).
        EXPECT_LT(seconds, 60.0) << c.name;
    }
}

namespace {

// What the program itself wrote: a sanitizer build appends its suppression report at exit.
std::string ownLines(const std::string& text) {
    return text.substr(0, text.find("-----------------------------------------------------"));
}

}  // namespace

TEST_F(RenderHostOptions, HostNotesAndTracesOnlyWithVerbose) {
    const std::vector<std::string> base = {"--notes", "57", "--seconds", "0.2", "-o", path("out.wav")};
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), base.begin(), base.end());
        return run(extra);
    };
    // A number the list lacks: only the user's error, not the host's note before it.
    // (These runs read the source tree's resources, which lack the drawn pictures: the lines that
    // say so are not what is looked at here.)
    const std::vector<std::string> traces = {"ExtensionHost", "initWithComponentDescription", "currentPreset",
                                             "View controller", "initialBank"};
    const Result missing = with({"--factory-preset", "999"});
    EXPECT_EQ(missing.code, 2);
    const std::string error = "corvan-render: no factory preset 999 (see --list-presets)\n";
    const std::string missingLines = ownLines(missing.err);
    ASSERT_GE(missingLines.size(), error.size()) << missingLines;
    EXPECT_EQ(missingLines.substr(missingLines.size() - error.size()), error);
    for (const std::string& trace : traces) EXPECT_EQ(missingLines.find(trace), std::string::npos) << missingLines;
    const Result missingVerbose = with({"--factory-preset", "999", "--verbose"});
    EXPECT_EQ(missingVerbose.code, 2);
    EXPECT_NE(missingVerbose.err.find("corvan-render: ExtensionHost: no factory preset numbered 999\n"), std::string::npos)
        << missingVerbose.err;

    // A factory preset played: the summary alone, each line whole.
    const Result played = with({"--factory-preset", "5"});
    ASSERT_EQ(played.code, 0) << played.err;
    for (const std::string& trace : traces) EXPECT_EQ(played.err.find(trace), std::string::npos) << played.err;
    EXPECT_EQ(played.out.rfind("wrote ", 0), 0u) << played.out;
    EXPECT_EQ(std::count(played.out.begin(), played.out.end(), '\n'), 1) << played.out;
    const Result traced = with({"--factory-preset", "5", "-v"});
    ASSERT_EQ(traced.code, 0) << traced.err;
    const std::string lines = ownLines(traced.err);
    for (const char* line : {"ZVCorvanAudioUnit initWithComponentDescription:\n componentType: aumu\n",
                             "ZVCorvanAppExtensionAudioUnit initWithComponentDescription:\n componentType: aumu\n",
                             "\ncurrentPreset Factory: 5, "})
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    EXPECT_EQ(lines.back(), '\n');
}
