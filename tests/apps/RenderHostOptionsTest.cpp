// corvan-render's host options end to end: the factory list, a factory preset, and the full
// state written by one run and restored by another.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FacadeRig.h"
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
    Result run(const std::vector<std::string>& args) {
        std::string command = "CORVAN_RESOURCES_DIR=" + quoted(std::string(CORVAN_SOURCE_DIR) + "/Resources/") + " " +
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
    // The interleaved samples of a rendered file.
    std::vector<float> samples(const std::string& file) {
        std::string error;
        auto wav = platform::AudioFile::openRead(file, &error);
        EXPECT_TRUE(wav) << error;
        if (!wav) return {};
        std::vector<float> frames(2 * static_cast<size_t>(wav->info().frames));
        wav->readFrames(frames.data(), wav->info().frames);
        return frames;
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

TEST_F(RenderHostOptions, StateWrittenByOneRunGivesTheSameSoundInTheNext) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    render({"--preset-file", path("saw.crvp"), "--state-out", path("state.plist")}, "a.wav");
    const std::string state = readWholeFile(path("state.plist"));
    ASSERT_GE(state.size(), 8u);
    EXPECT_EQ(state.substr(0, 8), "bplist00");
    // Another preset to start from: the state brings the saw back.
    render({"--preset", "INIT", "--state-in", path("state.plist")}, "b.wav");
    render({"--preset", "INIT"}, "c.wav");
    const std::vector<float> first = samples(path("a.wav")), second = samples(path("b.wav")),
                             other = samples(path("c.wav"));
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
