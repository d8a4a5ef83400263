// SPDX-License-Identifier: GPL-3.0-or-later
// `corvan FILE`: what a file is, in process, and the built program opening it, run headless over a
// temporary data folder: a preset becomes the patch (the preset library untouched), or waits for
// an answer when the patch playing has unsaved changes; an arpeggio and a CC map are taken in; a
// file it cannot open is said and the program starts as usual.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileOpening.h"
#include "gpu/Image.h"

#include "TempDir.h"
#include "TextFiles.h"

namespace fs = std::filesystem;

namespace {

void spill(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    const size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

const fs::path kResources = CORVAN_BUILD_RESOURCES;
const std::string kDefaultPreset = slurp(kResources / "presets" / "ARPEGGIO" / "ARPEGGIATEDPLUCK.crvp");

// A friend's preset: a factory lead under a bank and name the library does not have.
std::string friendsLead() {
    return replaced(replaced(slurp(kResources / "presets" / "LEADS" / "SYNC LEAD.crvp"), "\"bank\": \"LEADS\"",
                             "\"bank\": \"FRIENDS\""),
                    "\"name\": \"SYNC LEAD\"", "\"name\": \"MY LEAD\"");
}

// The default patch with one knob turned: changes no preset holds.
std::string editedDefault() {
    return replaced(kDefaultPreset, "\"vcf0_freq_k\": 0.420000", "\"vcf0_freq_k\": 0.777000");
}

const char* const kArpeggio =
    "{\n\t\"version\": 1,\n\t\"arpeggiator\": {\n\t\t\"sortOrder\": 1,\n\t\t\"velocityMode\": 2,\n\t\t\"direction\": 3,\n"
    "\t\t\"stepSize\": 5,\n\t\t\"octaveRange\": 2,\n\t\t\"patternLength\": 4,\n\t},\n\t\"params\": {\n\t},\n}\n";
const char* const kCCMap = "{\n\t\"version\": 1,\n\t\"mapping\": {\n\t\t\"vcf0_freq_k\": [74, 0],\n\t}\n}\n";

// The files the cases open, in one folder.
struct Fixtures {
    TempDir dir;
    Fixtures() {
        spill(at("my lead.crvp"), friendsLead());
        spill(at("UPPER.CRVP"), friendsLead());
        spill(at("lead.txt"), friendsLead());
        spill(at("steps.crva"), kArpeggio);
        spill(at("knobs.crvc"), kCCMap);
        spill(at("notes.txt"), "Buy milk.\n");
        spill(at("broken.crvp"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        spill(at("empty.crva"), "");
        spill(at("steps.crvp"), kArpeggio);
        // Copies that stopped short, and one with something after its end.
        spill(at("cut lead.crvp"), slurp(kResources / "presets" / "LEADS" / "SYNC LEAD.crvp").substr(0, 300));
        spill(at("cut steps.crva"), std::string(kArpeggio).substr(0, 60));
        spill(at("cut knobs.crvc"), replaced(kCCMap, "\t}\n}\n", ""));
        spill(at("tail.crvp"), friendsLead() + "\n}\n");
        fs::create_directories(at("folder.crvp"));
    }
    std::string at(const std::string& name) const { return (dir.path / name).string(); }
};

// One headless run at 1280x800 over `data` opening `file`; its output in data/run.log.
class Session {
public:
    Session(const fs::path& data, const std::string& file, int frames, const std::vector<std::pair<int, int>>& clicks = {})
        : data_(data) {
        // A user who has seen the quick start: the window shows the panel and any dialog over it.
        spill(data / "config" / "defaults.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>preventQuickstart</key>\n\t<true/>\n</dict>\n</plist>\n");
        std::vector<std::string> args = {CORVAN_EXE, "--headless", "--size", "1280x800", "--data-dir", data.string(),
                                         "--frames", std::to_string(frames), "--screenshot", (data / "shot.png").string()};
        for (const auto& [x, y] : clicks) args.insert(args.end(), {"--click", std::to_string(x) + "," + std::to_string(y)});
        args.insert(args.end(), {"--", file});
        const std::string log = (data / "run.log").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Session() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 for a signal or after the bound (then killed); the bound only tells
    // an ending from a hang.
    int wait() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                done_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string log() const { return slurp(data_ / "run.log"); }
    // The patch as the program left it, and its settings file.
    std::string patch() const { return slurp(data_ / "caches" / "PATCH.crvp"); }
    std::string settings() const { return slurp(data_ / "shared" / "app" / "settings.crvs"); }
    // Every file of the preset library with its bytes.
    std::map<std::string, std::string> library() const {
        std::map<std::string, std::string> files;
        const fs::path root = data_ / "shared" / "presets";
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = slurp(entry.path());
        return files;
    }
    platform::gpu::ImageRGBA shot() const {
        const std::string png = slurp(data_ / "shot.png");
        auto image = platform::gpu::decodePNG(reinterpret_cast<const uint8_t*>(png.data()), png.size());
        return image ? *image : platform::gpu::ImageRGBA{};
    }

private:
    fs::path data_;
    pid_t pid_ = -1;
    bool done_ = false;
};

// A dialog's card in the middle of the window: its left margin, a strip of one dark grey where the
// panel behind it has knobs and jacks.
bool dialogShown(const platform::gpu::ImageRGBA& image) {
    if (image.width < 1280 || image.height < 800) return false;
    int card = 0, all = 0;
    for (uint32_t y = 330; y < 470; ++y)
        for (uint32_t x = 486; x < 496; ++x, ++all) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
            if (std::abs(p[0] - 32) <= 3 && std::abs(p[1] - 32) <= 3 && std::abs(p[2] - 34) <= 3) ++card;
        }
    return card * 10 > all * 9;
}

bool says(const std::string& log, const std::string& what) { return log.find(what) != std::string::npos; }

// Window points at 1280x800 of the confirming dialog's two buttons.
constexpr std::pair<int, int> kCancel{567, 456}, kReplace{712, 456};
// The toolbar's undo key.
constexpr std::pair<int, int> kUndo{904, 36};

}  // namespace

TEST(FileOpening, KindsBySuffixAndContent) {
    const Fixtures files;
    struct Case {
        const char* name;
        std::optional<corvan::FileKind> kind;
        const char* why;  // part of the reason when there is no kind
    } cases[] = {
        {"my lead.crvp", corvan::FileKind::Preset, ""},
        {"UPPER.CRVP", corvan::FileKind::Preset, ""},
        {"lead.txt", corvan::FileKind::Preset, ""},
        {"steps.crva", corvan::FileKind::Arpeggio, ""},
        {"knobs.crvc", corvan::FileKind::CCMap, ""},
        {"notes.txt", std::nullopt, "is no preset, arpeggio or CC map"},
        {"broken.crvp", std::nullopt, "binary"},
        {"empty.crva", std::nullopt, "is empty"},
        {"steps.crvp", std::nullopt, "is an arpeggio, not a preset"},
        {"cut lead.crvp", std::nullopt, "is cut short: it ends in the middle of line 7 (byte 300)"},
        {"cut steps.crva", std::nullopt, "is cut short: it ends in the middle of line 5 (byte 60)"},
        {"cut knobs.crvc", std::nullopt, "is cut short: it ends after line 4 (byte 57)"},
        {"tail.crvp", std::nullopt, "has text after its end, on line"},
        {"folder.crvp", std::nullopt, "is a folder"},
        {"missing.crvc", std::nullopt, "No such file"},
    };
    for (const Case& c : cases) {
        const corvan::FileExamination found = corvan::examineFile(files.at(c.name));
        EXPECT_EQ(found.kind, c.kind) << c.name << ": " << found.why;
        if (c.kind)
            EXPECT_EQ(found.why, "") << c.name;
        else
            EXPECT_NE(found.why.find(c.why), std::string::npos) << c.name << ": " << found.why;
    }
}

TEST(FileOpening, SamePatchTextLeavesOnlyTheStripsArrangementAside) {
    const std::string preset = kDefaultPreset;
    ASSERT_NE(preset.find("\"controllerTop\": 16,"), std::string::npos);
    EXPECT_TRUE(corvan::samePatchText(preset, preset));
    EXPECT_TRUE(corvan::samePatchText(preset, replaced(replaced(preset, "\"controllerTop\": 16,", "\"controllerTop\": 32,"),
                                                       "\"controllerHiddenBottom\": 0,", "\"controllerHiddenBottom\": 1,")));
    EXPECT_FALSE(corvan::samePatchText(preset, editedDefault()));
    EXPECT_FALSE(corvan::samePatchText(preset, replaced(preset, "\"tempo\": 120.000000", "\"tempo\": 121.000000")));
    EXPECT_FALSE(corvan::samePatchText(preset, replaced(preset, "\"name\": \"ARPEGGIATEDPLUCK\"", "\"name\": \"X\"")));
}

// With nothing unsaved (a first start plays the default preset as it is) a preset opens at once,
// as the patch playing, under its own name; the preset library stays as a start without a file
// leaves it. An arpeggio goes into the patch, a CC map into the settings.
TEST(FileOpening, PresetsArpeggiosAndCCMapsOpenAndTheLibraryStays) {
    const Fixtures files;
    TempDir plain, preset, sniffed, arpeggio, ccmap;
    Session reference(plain.path, files.at("missing.crvp"), 30);
    Session lead(preset.path, files.at("my lead.crvp"), 30);
    Session byContent(sniffed.path, files.at("lead.txt"), 30);
    Session steps(arpeggio.path, files.at("steps.crva"), 30);
    Session knobs(ccmap.path, files.at("knobs.crvc"), 30);
    for (Session* s : {&reference, &lead, &byContent, &steps, &knobs}) ASSERT_EQ(s->wait(), 0) << s->log();

    for (Session* s : {&lead, &byContent}) {
        EXPECT_TRUE(says(s->log(), "corvan: opened the preset 'MY LEAD' from '")) << s->log();
        EXPECT_FALSE(says(s->log(), "asking")) << s->log();
        EXPECT_TRUE(says(s->log(), "corvan: playing 'Corvan \u2014 MY LEAD'")) << s->log();
        // The patch the program left is the file, byte for byte: it played it to the end.
        EXPECT_EQ(s->patch(), friendsLead());
        EXPECT_EQ(s->library(), reference.library());
        EXPECT_FALSE(dialogShown(s->shot()));
    }
    EXPECT_TRUE(says(steps.log(), "corvan: opened the arpeggio '")) << steps.log();
    EXPECT_TRUE(says(steps.patch(), "\t\"arpeggiator\": {\n\t\t\"sortOrder\": 1,\n\t\t\"velocityMode\": 2,\n"
                                    "\t\t\"direction\": 3,\n\t\t\"stepSize\": 5,\n\t\t\"octaveRange\": 2,\n"
                                    "\t\t\"patternLength\": 4,\n"))
        << steps.patch();
    EXPECT_TRUE(says(steps.patch(), "\"name\": \"ARPEGGIATEDPLUCK\"")) << "the rest of the patch stays";
    EXPECT_TRUE(says(knobs.log(), "corvan: opened the CC map '")) << knobs.log();
    EXPECT_TRUE(says(knobs.settings(), "\t\"mapping\": {\n\t\t\"vcf0_freq_k\": [74, 0],\n")) << knobs.settings();
    EXPECT_EQ(knobs.patch(), kDefaultPreset);
}

// A patch with a knob turned since its preset was loaded: the program asks, as the panel's
// dialogs do, and the answer decides. Unanswered (headless, no click) nothing changes; replaced,
// the toolbar's undo brings the patch back.
TEST(FileOpening, UnsavedChangesAreKeptUnlessTheUserAgreesToReplaceThem) {
    const Fixtures files;
    TempDir unanswered, replaced, cancelled, undone;
    for (const TempDir* dir : {&unanswered, &replaced, &cancelled, &undone})
        spill(dir->path / "caches" / "PATCH.crvp", editedDefault());
    Session waiting(unanswered.path, files.at("my lead.crvp"), 40);
    Session replace(replaced.path, files.at("my lead.crvp"), 60, {kReplace});
    Session cancel(cancelled.path, files.at("my lead.crvp"), 60, {kCancel});
    Session undo(undone.path, files.at("my lead.crvp"), 90, {kReplace, kUndo});
    for (Session* s : {&waiting, &replace, &cancel, &undo}) {
        ASSERT_EQ(s->wait(), 0) << s->log();
        EXPECT_TRUE(says(s->log(), "corvan: the patch playing has changes no preset holds: asking before opening '"))
            << s->log();
        EXPECT_TRUE(says(s->log(), "corvan: playing 'Corvan \u2014 ARPEGGIATEDPLUCK'")) << s->log();
    }
    EXPECT_TRUE(dialogShown(waiting.shot()));
    EXPECT_EQ(waiting.patch(), editedDefault());

    EXPECT_TRUE(says(replace.log(), "corvan: opened the preset 'MY LEAD'")) << replace.log();
    EXPECT_EQ(replace.patch(), friendsLead());
    EXPECT_FALSE(dialogShown(replace.shot()));

    EXPECT_TRUE(says(cancel.log(), "corvan: kept the patch playing;")) << cancel.log();
    EXPECT_EQ(cancel.patch(), editedDefault());
    EXPECT_FALSE(dialogShown(cancel.shot()));

    EXPECT_TRUE(says(undo.log(), "corvan: opened the preset 'MY LEAD'")) << undo.log();
    EXPECT_EQ(undo.patch(), editedDefault());
}

// A file the program cannot open is named with the reason, on stderr and in a dialog, and the
// start goes on as without it: the patch of the last run plays, the exit status is 0. A preset
// cut short is such a file: its first lines are no patch to play or to keep as the user's.
TEST(FileOpening, AFileThatCannotBeOpenedIsSaidAndTheProgramStartsAsUsual) {
    const Fixtures files;
    struct Case {
        const char* name;
        const char* said;
    } cases[] = {
        {"missing.crvp", "No such file or directory"},
        {"notes.txt", "it is no preset, arpeggio or CC map"},
        {"broken.crvp", "it holds binary data"},
        {"steps.crvp", "it is an arpeggio, not a preset"},
        {"cut lead.crvp", "it is cut short: it ends in the middle of line 7 (byte 300)"},
    };
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<Session>> runs;
    for (const Case& c : cases) {
        dirs.push_back(std::make_unique<TempDir>());
        runs.push_back(std::make_unique<Session>(dirs.back()->path, files.at(c.name), 30));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        Session& run = *runs[i];
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(run.wait(), 0) << run.log();
        EXPECT_TRUE(says(run.log(), "corvan: not opening '" + files.at(cases[i].name) + "': " + cases[i].said)) << run.log();
        EXPECT_TRUE(says(run.log(), "corvan: running")) << run.log();
        EXPECT_TRUE(says(run.log(), "corvan: playing 'Corvan \u2014 ARPEGGIATEDPLUCK'")) << run.log();
        EXPECT_EQ(run.patch(), kDefaultPreset);
        // The dialog that says it is up.
        EXPECT_TRUE(dialogShown(run.shot()));
    }
}
