// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's own overlays in the built desktop program, reached with clicks as a user
// reaches them: the close button of MIDI learn, the review prompt with its two links, and the
// popups that foreground time makes due. Links go to a stand-in for xdg-open found first in PATH,
// which writes down what it was given, so nothing opens.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "TextFiles.h"
#include "foundation/FileUrl.h"
#include "gpu/Image.h"

namespace fs = std::filesystem;

namespace {

// One headless run at 1280x800 over `data`, its output in data/run.log. The opener stand-in
// sits in data/bin and writes its arguments to data/opened.txt.
class Session {
public:
    Session(const fs::path& data, int frames, const std::vector<std::pair<int, int>>& clicks) : data_(data) {
        fs::create_directories(data / "bin");
        const fs::path opener = data / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (data / "opened.txt").string() << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        args_ = {CORVAN_EXE, "--headless", "--size", "1280x800", "--data-dir", data.string(), "--frames",
                 std::to_string(frames), "--screenshot", (data / "shot.png").string()};
        for (const auto& [x, y] : clicks) {
            args_.push_back("--click");
            args_.push_back(std::to_string(x) + "," + std::to_string(y));
        }
        const std::string path = (data / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        const std::string log = (data / "run.log").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("PATH", path.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : args_) argv.push_back(a.data());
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
    // The exit status, or -1 for a signal or after `seconds` (then killed).
    int wait(double seconds = 180) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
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
    std::string opened() const { return slurp(data_ / "opened.txt"); }
    std::string preferences() const { return slurp(data_ / "config" / "defaults.plist"); }
    platform::gpu::ImageRGBA shot() const {
        const std::string png = slurp(data_ / "shot.png");
        auto image = platform::gpu::decodePNG(reinterpret_cast<const uint8_t*>(png.data()), png.size());
        return image ? *image : platform::gpu::ImageRGBA{};
    }

private:
    fs::path data_;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    bool done_ = false;
};

// Window points at 1280x800 (see tests/screens/scenarios.txt).
constexpr std::pair<int, int> kStartPlaying{505, 693}, kSettings{1071, 36}, kMidiPage{156, 183}, kMidiLearn{980, 434},
    kAboutPage{156, 375}, kLogo{764, 140}, kPresets{1251, 488}, kSavePreset{1032, 185}, kSaveInDialog{712, 444},
    kOverwrite{712, 439}, kNowhere{8000, 8000};
// The MIDI-learn close button in the panel's top leading corner; a popup's two buttons.
constexpr std::pair<int, int> kCloseMidiLearn{35, 107}, kPopupFirst{527, 473}, kPopupSecond{753, 473};
// The button of a popup that has only one, in the middle of its card.
constexpr std::pair<int, int> kPopupOnly{640, 473};

// Pixels of the MIDI-learn overlays' blue in the panel above the strips.
int learnBluePixels(const platform::gpu::ImageRGBA& image) {
    int count = 0;
    for (uint32_t y = 80; y < 525 && y < image.height; ++y)
        for (uint32_t x = 0; x < 1220 && x < image.width; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
            if (p[2] > 90 && p[2] > p[0] + 60 && p[2] > p[1] + 40) ++count;
        }
    return count;
}

// A popup dims the window: a white key of the keyboard strip turns grey.
bool dimmed(const platform::gpu::ImageRGBA& image) {
    const uint8_t* p = &image.pixels[(size_t(760) * image.width + 1000) * 4];
    return p[0] + p[1] + p[2] < 3 * 180;
}

// The total foreground time stored in the preferences (NaN when there is none).
double foregroundSeconds(const std::string& preferences) {
    const std::string key = "<key>totalForegroundTime</key>";
    const size_t at = preferences.find(key);
    const size_t open = at == std::string::npos ? at : preferences.find("<real>", at + key.size());
    if (open == std::string::npos) return std::nan("");
    return std::strtod(preferences.c_str() + open + 6, nullptr);
}

// The preferences of a user who has played for `seconds` before this start.
void playedBefore(const fs::path& data, double seconds) {
    fs::create_directories(data / "config");
    std::ofstream(data / "config" / "defaults.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "\t<key>totalForegroundTime</key>\n\t<real>" << seconds << "</real>\n</dict>\n</plist>\n";
}

}  // namespace

TEST(CorvanAppOverlays, OneClickOnThePanelsCloseButtonLeavesMidiLearn) {
    TempDir learning, left;
    Session on(learning.path, 160, {kStartPlaying, kSettings, kMidiPage, kMidiLearn, kNowhere});
    Session off(left.path, 160, {kStartPlaying, kSettings, kMidiPage, kMidiLearn, kCloseMidiLearn, kNowhere});
    ASSERT_EQ(on.wait(), 0) << on.log();
    ASSERT_EQ(off.wait(), 0) << off.log();
    // Learning, the panel's controls wear their blue overlays; one click on the cross takes them off.
    const int whileLearning = learnBluePixels(on.shot()), afterwards = learnBluePixels(off.shot());
    EXPECT_GT(whileLearning, 20000);
    EXPECT_LT(afterwards, whileLearning / 10);
}

// No store to rate in and no address to write to: "yes" leads to thanks that only close, "not
// really" to the help page of the manual the program reads, opened in the web browser.
TEST(CorvanAppOverlays, TheReviewPromptThanksOrOpensTheManualsHelpPage) {
    TempDir thanked, helped, shown;
    const std::vector<std::pair<int, int>> prompt = {kStartPlaying, kSettings, kAboutPage, kLogo};
    auto with = [&](std::vector<std::pair<int, int>> more) {
        std::vector<std::pair<int, int>> clicks = prompt;
        clicks.insert(clicks.end(), more.begin(), more.end());
        return clicks;
    };
    // Yes, then close the thanks; not really, then open the help; and the prompt as it opens.
    Session thanks(thanked.path, 200, with({kPopupFirst, kPopupOnly, kNowhere}));
    Session help(helped.path, 200, with({kPopupSecond, kPopupFirst, kNowhere}));
    Session open(shown.path, 140, with({kNowhere}));
    ASSERT_EQ(thanks.wait(), 0) << thanks.log();
    ASSERT_EQ(help.wait(), 0) << help.log();
    ASSERT_EQ(open.wait(), 0) << open.log();

    EXPECT_TRUE(dimmed(open.shot()));
    EXPECT_EQ(open.opened(), "");
    EXPECT_EQ(thanks.opened(), "");
    const std::string url = help.opened();
    const std::string suffix = "/manuals/help.html\n";
    ASSERT_EQ(url.rfind("file:///", 0), 0u) << url;
    ASSERT_GT(url.size(), suffix.size());
    EXPECT_EQ(url.substr(url.size() - suffix.size()), suffix);
    EXPECT_TRUE(fs::is_regular_file(platform::percentDecoded(url.substr(7, url.size() - 8)))) << url;
    // Each way closes the prompt.
    EXPECT_FALSE(dimmed(thanks.shot()));
    EXPECT_FALSE(dimmed(help.shot()));
    // Opened from the logo, the prompt is not the one shown by itself: that one may still come.
    EXPECT_EQ(thanks.preferences().find("reviewPopupShown"), std::string::npos);
}

// Half a second short of the review prompt's 30 minutes when the program starts: the time it runs
// makes both popups due at the next save, and each closing of a panel shows one of them, the
// notification first.
TEST(CorvanAppOverlays, ForegroundTimeMakesThePopupsDueAndEachClosingShowsOne) {
    TempDir once, twice;
    playedBefore(once.path, 1799.5);
    playedBefore(twice.path, 1799.5);
    const std::vector<std::pair<int, int>> saveAndClose = {kStartPlaying, kPresets,
                                                           kSavePreset, kSaveInDialog, kOverwrite, kPresets};
    std::vector<std::pair<int, int>> first = saveAndClose, second = saveAndClose;
    first.push_back(kNowhere);
    // Closes the notification, opens and closes the presets panel again.
    second.insert(second.end(), {kPopupSecond, kPresets, kPresets, kNowhere});
    Session a(once.path, 230, first);
    Session b(twice.path, 330, second);
    ASSERT_EQ(a.wait(), 0) << a.log();
    ASSERT_EQ(b.wait(), 0) << b.log();

    EXPECT_TRUE(dimmed(a.shot()));
    EXPECT_NE(a.preferences().find("<key>notificationPopup202211Shown</key>"), std::string::npos) << a.preferences();
    EXPECT_NE(a.preferences().find("<key>reviewPopupConditionMet</key>\n\t<true/>"), std::string::npos) << a.preferences();
    EXPECT_EQ(a.preferences().find("reviewPopupShown"), std::string::npos) << a.preferences();

    EXPECT_TRUE(dimmed(b.shot()));
    EXPECT_NE(b.preferences().find("<key>reviewPopupShown</key>"), std::string::npos) << b.preferences();

    // Counted on the program's clock: headless, the frames' time (and the clicks' presses), however
    // long the machine took.
    const double counted = foregroundSeconds(a.preferences()) - 1799.5;
    EXPECT_GE(counted, 230.0 / 60 - 1e-6) << a.preferences();
    EXPECT_LT(counted, 230.0 / 60 + 1) << a.preferences();
}
