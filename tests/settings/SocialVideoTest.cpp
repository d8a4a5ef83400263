// SPDX-License-Identifier: GPL-3.0-or-later
// The performance video composer: a generated recording and screenshot made into a movie and
// checked with ffprobe, the progress reports, cancels at every stage, bad recordings, failing
// folders, the waveform columns and pictures, and the video overlay.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "ScreenNotifications.h"
#include "ZVDevice.h"
#include "ZVSocialVideo.h"
#include "ZVSocialVideoOverlay.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ResourceBundle.h"
#include "gpu/Image.h"
#include "ui/canvas/CairoCanvas.h"
#include "ui/canvas/Compositor.h"
#include "ui/views/ImageView.h"
#include "ui/text/Font.h"

// LeakSanitizer looks this function up by name, which is why it has C linkage and stands outside
// the unnamed namespace. Leaks with libfontconfig.so in their allocation stack are then left out
// of the report; without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fs = std::filesystem;
using platform::ui::Image;

namespace {

// A CD-format WAV: 16-bit stereo at 44100 Hz, `seconds` long, samples from `sample(frame, channel)`.
void writeWav(const fs::path& path, double seconds, const std::function<double(long, int)>& sample) {
    // Rounded to whole frames of four bytes, two channels of two bytes each: 0.02 s gives 882
    // frames and 3528 bytes.
    const uint32_t frames = uint32_t(std::lround(seconds * 44100));
    const uint32_t bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    // Both helpers write the value as it lies in memory, so RIFF's little-endian fields come out
    // right on a little-endian host.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36. One second
    // of sound gives 36 + 176400 = 176436.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, two channels, the frame rate, the bytes per second,
    // the bytes per frame and the bits per sample.
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    // Left and right samples alternate. Each is clamped to -1..1 before scaling, so the cast to 16
    // bits cannot overflow; 1.0 becomes 32767 and -1.0 becomes -32767.
    std::vector<int16_t> data(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) data[size_t(i) * 2 + size_t(c)] = int16_t(std::lround(std::clamp(sample(i, c), -1.0, 1.0) * 32767));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 2));
}

// Plucked notes, one every half second, louder on the left at first and on the right later.
double performance(long frame, int channel) {
    const double t = frame / 44100.0;
    // Time since the current note began. The decay uses it, so each note starts at full strength
    // and has fallen to about 5 percent (e to the -3) when the next one starts.
    const double since = std::fmod(t, 0.5);
    const int note = int(t / 0.5);
    // Steps of five semitones folded into one octave above 110 Hz: notes 0, 1, 2 and 3 lie 0, 5,
    // 10 and 3 semitones up.
    const double pitch = 110.0 * std::pow(2.0, (note * 5 % 12) / 12.0);
    // Over ten seconds the left falls from 1.0 to 0.5 while the right rises from 0.5 to 1.0; they
    // meet at 0.75 after five seconds.
    const double pan = channel == 0 ? 1.0 - t / 20 : 0.5 + t / 20;
    // The last factor swells slowly between 0.2 and 1.0. With the pan at most 1 in a ten-second
    // recording, the result stays within 0.8 and the clamp in `writeWav` does not bite.
    return 0.8 * pan * std::exp(-since * 6) * std::sin(2 * M_PI * pitch * t) * (0.6 + 0.4 * std::sin(t * 0.9));
}

// A stand-in screenshot: a dark panel with modules, knobs and a name, `w` x `h` points.
Image screenshot(int w, int h) {
    // At scale 1.0 a point is a pixel, so the sizes expected of the finished pictures follow
    // directly from `w` and `h`.
    platform::ui::CairoCanvas canvas(uint32_t(w), uint32_t(h), 1.0);
    canvas.setFillColor({0.20, 0.21, 0.23, 1});
    canvas.fillRect({{0, 0}, double(w), double(h)});
    for (int m = 0; m < 4; ++m) {
        // A margin of 12 on both sides and four equal columns, each filled except for a gap of 8.
        // A width of 320 puts the panels at 12, 86, 160 and 234, each 66 wide.
        const double x = 12 + m * (w - 24) / 4.0;
        canvas.setFillColor({0.30 + 0.05 * m, 0.31, 0.34, 1});
        canvas.fillRect({{x, 14}, (w - 24) / 4.0 - 8, h - 28.0});
        canvas.setFillColor({0.85, 0.55 + 0.1 * m, 0.2, 1});
        // The knob centres are fixed at 60, 130 and 200 from the top, whatever the height. In a
        // 180-point picture the third knob falls outside the canvas and is simply not seen.
        for (int k = 0; k < 3; ++k) {
            canvas.beginPath();
            canvas.addArc({x + 30, 60.0 + k * 70}, 16, 0, 2 * M_PI, false);
            canvas.fillPath();
        }
    }
    canvas.drawText("CORVAN", platform::ui::Font::namedOrFallback("TradeGothicLTCom-BdCn20", 28), {0.9, 0.9, 0.9, 1},
                    {{0, double(h) / 2 - 20}, double(w), 40}, platform::ui::TextAlignment::Center);
    return *Image::make(canvas.image(), 1.0);
}

// Plays the host screen for the composer and the overlay. It has its own notification centre, so a
// test sees only what was posted to this screen, and it counts the screenshots asked for.
class FakeScreen : public ZVUIIntegrationProtocol {
public:
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    std::optional<Image> createScreenshot() override {
        ++screenshots;
        return shot;
    }
    platform::NotificationCenter centre;
    // While this is empty, `createScreenshot` reports that there is no picture; the fixture fills
    // it in `SetUp`.
    std::optional<Image> shot;
    int screenshots = 0;
};

bool haveProgram(const char* name) {
    // The shell's `command -v` exits with 0 when it finds the program; its output is thrown away.
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a command and returns its standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // If the pipe cannot be opened the result is an empty string, which `probe` turns into an
    // empty map.
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// ffprobe's view of each stream: codec_type -> its fields.
std::map<std::string, std::map<std::string, std::string>> probe(const fs::path& movie) {
    // Counting the frames makes ffprobe decode the streams, so `nb_read_frames` is what can really
    // be read and not a number from the header. The compact form prints one line for each stream,
    // such as codec_name=h264|codec_type=video.
    const std::string out = run("ffprobe -v error -count_frames -show_entries "
                                "stream=codec_type,codec_name,profile,level,r_frame_rate,nb_read_frames,duration,width,height "
                                "-of compact=p=0 \"" + movie.string() + "\"");
    std::map<std::string, std::map<std::string, std::string>> streams;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            // The split is at the first equals sign, so a value may contain more of them. A part
            // without one is skipped.
            const size_t eq = part.find('=');
            if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        // Lines that name no stream type are dropped. A second stream of the same type would
        // replace the first.
        if (fields.count("codec_type")) streams[fields["codec_type"]] = fields;
    }
    return streams;
}

struct Report {
    std::string name;
    std::string text;  // the progress message or the title
};

// Runs a real composer against a fake screen, a manual clock and throwaway folders. The engine
// callbacks read the fixture's fields when they are called, so a test can change `recording`,
// `seconds` or `hasRecording` after `SetUp` and before `make`. What the composer posts is
// collected in `reports_`, which `events` and `messages` split into the steps and the progress
// texts.
class SocialVideoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(CORVAN_BUILD_RESOURCES));
        // The process id keeps test programs running at the same time out of each other's folders.
        sounds_ = fs::temp_directory_path() / ("social-video-sounds-" + std::to_string(getpid()));
        fs::create_directories(sounds_);
        // The recordings are written once for the suite, because the tests only read them.
        writeWav(sounds_ / "ten.wav", 10.0, performance);
        writeWav(sounds_ / "one.wav", 1.0, performance);
        writeWav(sounds_ / "silence.wav", 1.0, [](long, int) { return 0.0; });
        writeWav(sounds_ / "blip.wav", 0.02, performance);
    }
    static void TearDownTestSuite() { fs::remove_all(sounds_); }

    void SetUp() override {
        root_ = fs::temp_directory_path() / ("social-video-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id and test name may have left.
        fs::remove_all(root_);
        for (const char* folder : {"docs", "app", "videos"}) fs::create_directories(root_ / folder);
        // Points the video library at the test's own folder, so the user's real Videos folder
        // stays untouched. It must be set before a video is saved.
        setenv("XDG_VIDEOS_DIR", (root_ / "videos").c_str(), 1);
        screen_ = std::make_shared<FakeScreen>();
        screen_->shot = screenshot(320, 180);
        recording = sounds_ / "one.wav";
        seconds = 1.0;
        hasRecording = true;
        stops = 0;
        reports_.clear();
        // The callbacks hold a bare `this`, so the composer must be gone before the fixture;
        // `TearDown` releases it first.
        ZVSocialVideo::Engine engine;
        engine.stopRecorder = [this] { ++stops; };
        engine.hasRecording = [this] { return hasRecording; };
        // The length goes out through the pointer and the path through the return value. An empty
        // path says that there is no file.
        engine.saveRecording = [this](double* s) {
            *s = seconds;
            return recording.string();
        };
        // Both folder names are handed over with a slash at the end, which the path's own string
        // does not have.
        engine.documentsFolder = [this] { return (root_ / "docs").string() + "/"; };
        engine.appFolder = [this] { return (root_ / "app").string() + "/"; };
        composer_ = std::make_shared<ZVSocialVideo>(screen_, engine);
        // The empty name observes every notification, whatever it is called. Reports can arrive on
        // the composer's thread while the test reads them, so the list is changed under the lock.
        screen_->centre.addObserver("", [this](const platform::Notification& n) {
            std::string text;
            // Progress carries a message and the title report a title. A notification with neither
            // is recorded with an empty text.
            for (const char* key : {"message", "title"})
                if (auto it = n.userInfo.find(key); it != n.userInfo.end()) text = std::get<std::string>(it->second);
            std::lock_guard<std::mutex> hold(mutex_);
            reports_.push_back({n.name, text});
        });
    }

    void TearDown() override {
        // The order matters: the composer is released first, then what is still queued runs while
        // the folders and callbacks exist, and only then are they taken away. Some tests call this
        // themselves, so it must bear being run again.
        composer_.reset();
        platform::MainQueue::shared().runUntilIdle();
        unsetenv("XDG_VIDEOS_DIR");
        fs::remove_all(root_);
    }

    // The start, 0.2 s on the clock for the screenshot.
    void start() {
        composer_->initiateVideoCreation();
        // The clock is moved by hand to just past the 0.2 s, so the test does not really wait.
        // Running the queue then carries out the work that has come due.
        clock_.advanceSeconds(0.25);
        platform::MainQueue::shared().runUntilIdle();
    }

    // A whole video with the title; returns when the build has ended.
    void make(const std::string& title = "Evening drone") {
        start();
        // This call returns while the video is still being built, so the wait after it is needed
        // before files or events are checked.
        composer_->generateVideoWithTitle(title);
        composer_->waitUntilIdle();
    }

    std::vector<Report> reports() {
        // The caller gets a copy made under the lock and can go through it while further reports
        // arrive.
        std::lock_guard<std::mutex> hold(mutex_);
        return reports_;
    }
    // The names of the notifications other than progress, in order.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const Report& r : reports())
            if (r.name != ZVVideoCreationProgressNotification) out.push_back(r.name);
        return out;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const Report& r : reports())
            if (r.name == ZVVideoCreationProgressNotification) out.push_back(r.text);
        return out;
    }
    // Cancels the build when a progress text starts with `prefix`.
    void cancelAt(const std::string& prefix) {
        // The cancel is made from inside the progress notification, so it lands exactly at that
        // stage and does not depend on timing. Because the start of the text is compared,
        // "Rendering video 50" matches "Rendering video 50.0%".
        screen_->centre.addObserver(ZVVideoCreationProgressNotification, [this, prefix](const platform::Notification& n) {
            if (std::get<std::string>(n.userInfo.at("message")).rfind(prefix, 0) == 0) composer_->cancel();
        });
    }
    std::vector<fs::path> savedVideos() {
        // The folder's order is unspecified, so lists are compared only where a single video is
        // expected.
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(root_ / "videos")) out.push_back(entry.path());
        return out;
    }

    // Shared by the whole suite and outside any `root_`, so the recordings survive a `TearDown` in
    // the middle of a test.
    static inline fs::path sounds_;
    // Must stay above `installed_`, which refers to it. Members are destroyed from the bottom up,
    // so the clock is uninstalled while it still exists.
    platform::ManualClock clock_;
    platform::ScopedHostClock installed_{clock_};
    fs::path root_;
    std::shared_ptr<FakeScreen> screen_;
    std::shared_ptr<ZVSocialVideo> composer_;
    fs::path recording;
    double seconds = 0;
    bool hasRecording = true;
    // Counts the calls to stop the recorder since the last `SetUp`.
    int stops = 0;
    // Guards `reports_`, which the notification observer fills and the test reads.
    std::mutex mutex_;
    std::vector<Report> reports_;
};

// Short names for the expected event lists below.
const std::string kStarted = ZVVideoCreationStartedNotification;
const std::string kTitle = ZVVideoCreationTitleProvidedNotification;
const std::string kCancelled = ZVVideoCreationCancelledNotification;
const std::string kError = ZVVideoCreationErrorNotification;
const std::string kFinished = ZVVideoCreationFinishedNotification;
const std::string kNoAudio = ZVVideoCreationNoAudioNotification;
const std::string kHidePresets = ZVHidePresetsPanelNotification;
const std::string kHideSettings = ZVHideSettingsPanelNotification;

// The stage of a progress text and its percentage (-1 without one).
std::pair<std::string, double> stageOf(const std::string& message) {
    // "Rendering video 42.0%" is cut at the last space before the percent sign into "Rendering
    // video" and 42.0. "Done" has no percent sign and gives -1.
    const size_t percent = message.rfind('%');
    if (percent == std::string::npos) return {message, -1};
    const size_t space = message.rfind(' ', percent);
    return {message.substr(0, space), std::stod(message.substr(space + 1, percent - space - 1))};
}

}  // namespace

TEST_F(SocialVideoTest, TenSecondRecordingBecomesAnH264MovieWithItsSound) {
    recording = sounds_ / "ten.wav";
    seconds = 10.0;
    screen_->shot = screenshot(640, 360);
    make("Evening drone");

    EXPECT_EQ(events(), (std::vector<std::string>{kHidePresets, kHideSettings, kStarted, kTitle, kFinished}));
    // Index 3 counts all reports, progress included, so this also shows that no progress is
    // reported before the title.
    EXPECT_EQ(reports()[3].text, "Evening drone");
    EXPECT_FALSE(composer_->isBusy());
    EXPECT_FALSE(composer_->hasScreenshot());
    EXPECT_EQ(stops, 2);  // at the start and again before the recording is saved

    // Progress: the stages in order, each percentage rising to a final 100.0, one report for each
    // of the 300 frames.
    const std::vector<std::string> stages = {"Retrieving audio", "Analyzing audio", "Rendering waveform", "Rendering video",
                                             "Assembling video and audio", "Done"};
    // Walks through the list of stages next to the messages. A new name must be the next stage, so
    // skipping one, going back or going past the end fails.
    size_t stage = 0;
    double last = -1;
    std::map<std::string, int> counts;
    std::map<std::string, std::string> lastText;
    for (const std::string& m : messages()) {
        const auto [name, percent] = stageOf(m);
        ++counts[name];
        lastText[name] = m;
        if (name != stages[stage]) {
            ASSERT_LT(stage + 1, stages.size()) << m;
            ASSERT_EQ(name, stages[++stage]) << "out of order: " << m;
            // Percentages are compared only within a stage. Starting from -1 lets a stage begin at
            // 0 and lets a text without a percentage, which also counts as -1, pass.
            last = -1;
        }
        EXPECT_GE(percent, last) << m;
        last = percent;
    }
    // Reaching the last index proves that each stage was reported at least once.
    EXPECT_EQ(stage, stages.size() - 1);
    EXPECT_EQ(lastText["Analyzing audio"], "Analyzing audio 100.0%");
    EXPECT_EQ(lastText["Rendering waveform"], "Rendering waveform 100.0%");
    EXPECT_EQ(lastText["Rendering video"], "Rendering video 100.0%");
    // Ten seconds at 30 frames a second are 300 frames, and the opening 0.0% report makes 301.
    EXPECT_EQ(counts["Rendering video"], 301);

    const fs::path movie = root_ / "docs" / "corvan.mov";
    ASSERT_TRUE(fs::exists(movie));
    // The silent movie stays in the application folder beside the finished one, which has the
    // sound and lies in the documents folder.
    EXPECT_TRUE(fs::exists(root_ / "app" / "corvan.mp4"));
    const std::vector<fs::path> saved = savedVideos();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], fs::path(composer_->savedVideoPath()));
    // The library holds a copy, and equal sizes show that it was copied whole.
    EXPECT_EQ(fs::file_size(saved[0]), fs::file_size(movie));
#ifdef SOCIAL_VIDEO_SNAPSHOT_DIR
    fs::copy_file(movie, fs::path(SOCIAL_VIDEO_SNAPSHOT_DIR) / "social-video.mov", fs::copy_options::overwrite_existing);
#endif

    // Skipped only here, so the checks on events, progress and files have already run on a machine
    // without ffprobe.
    if (!haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    auto streams = probe(movie);
    ASSERT_TRUE(streams.count("video")) << "no video stream";
    ASSERT_TRUE(streams.count("audio")) << "no audio stream";
    auto& video = streams["video"];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    // ffprobe prints the H.264 level times ten: 41 is level 4.1.
    EXPECT_EQ(video["level"], "41");
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    EXPECT_EQ(video["nb_read_frames"], "300");
    EXPECT_EQ(video["width"], "640");
    EXPECT_EQ(video["height"], "506");  // 360 - 30 + the 176-point strip
    EXPECT_NEAR(std::stod(streams["audio"]["duration"]), 10.0, 0.03);
    // The allowed difference is about one and a half frames, a frame lasting 0.033 s.
    EXPECT_NEAR(std::stod(video["duration"]), 10.0, 0.05);
}

TEST_F(SocialVideoTest, CancelAtEachStageEndsAsDocumentedAndTheNextVideoStillWorks) {
    // `at` is the start of the progress text that sets off the cancel, `ending` the events after
    // the start, and `silentMovie` whether the application folder holds a movie file afterwards.
    struct Case {
        const char* at;
        std::vector<std::string> ending;
        bool silentMovie;
    };
    const Case cases[] = {
        // Inside the analysis or the waveform no waveform is left: the cancel is followed by the error.
        {"Analyzing audio", {kTitle, kCancelled, kError}, false},
        {"Rendering waveform 50", {kTitle, kCancelled, kError}, false},
        {"Rendering waveform 100.0%", {kTitle, kCancelled}, false},
        {"Rendering video 0.0%", {kTitle, kCancelled}, true},
        {"Rendering video 50", {kTitle, kCancelled}, true},
        {"Rendering video 100.0%", {kTitle, kCancelled}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // The fixture was already set up by the test framework. Each case takes it down and builds
        // it anew, so no files, reports or cancelling observers carry over from the case before.
        TearDown();
        SetUp();
        // The observer must be in place before the build starts, or the early stages would have
        // passed already.
        cancelAt(c.at);
        make();
        std::vector<std::string> e = events();
        e.erase(e.begin(), e.begin() + 3);  // the two hides and the start
        EXPECT_EQ(e, c.ending);
        EXPECT_FALSE(composer_->isBusy());
        // The file exists as soon as the video stage has begun, even at 0.0%, and a cancel leaves
        // it there. The finished movie and the library copy must be missing in every case.
        EXPECT_EQ(fs::exists(root_ / "app" / "corvan.mp4"), c.silentMovie);
        EXPECT_FALSE(fs::exists(root_ / "docs" / "corvan.mov"));
        EXPECT_TRUE(savedVideos().empty());
        for (const std::string& m : messages()) EXPECT_NE(m, "Done");
    }

    // A cancel while nothing is built (the title dialog's) does not stop the next video.
    TearDown();
    SetUp();
    // If this cancel were remembered, the video made next would end as cancelled instead of
    // finished.
    composer_->cancel();
    make();
    EXPECT_EQ(events().back(), kFinished);
    EXPECT_EQ(savedVideos().size(), 1u);
}

TEST_F(SocialVideoTest, RecordingsWithoutSoundEndWithNoAudioAndSilenceStillMakesAVideo) {
    struct Case {
        const char* what;
        bool has;
        const char* file;  // in the sounds folder; empty: no path
        double seconds;
        std::vector<std::string> expected;
    };
    // The file exists and starts with the right four letters, but no valid header follows. It
    // tests a failure to read, apart from the case of a file that is not there.
    std::ofstream(sounds_ / "garbage.wav") << "RIFF, but not really a recording";
    const Case cases[] = {
        {"no recording", false, "one.wav", 1.0, {kHidePresets, kHideSettings, kNoAudio}},
        {"no file", true, "", 1.0, {kHidePresets, kHideSettings, kStarted, kTitle, kNoAudio}},
        {"0 s", true, "one.wav", 0.0, {kHidePresets, kHideSettings, kStarted, kTitle, kNoAudio}},
        {"negative length", true, "one.wav", -1.0, {kHidePresets, kHideSettings, kStarted, kTitle, kNoAudio}},
        {"unreadable file", true, "garbage.wav", 1.0, {kHidePresets, kHideSettings, kStarted, kTitle, kError}},
        {"missing file", true, "gone.wav", 1.0, {kHidePresets, kHideSettings, kStarted, kTitle, kError}},
    };
    // Without a recording the request ends before the start is reported, so the title that `make`
    // sends afterwards has no effect. A missing path or a length of zero or less counts as no
    // audio; a path that cannot be read is an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        hasRecording = c.has;
        // An empty file name becomes an empty path, so `saveRecording` returns an empty string.
        recording = *c.file ? sounds_ / c.file : fs::path();
        seconds = c.seconds;
        make();
        EXPECT_EQ(events(), c.expected);
        EXPECT_FALSE(composer_->isBusy());
        EXPECT_TRUE(savedVideos().empty());
    }
    // `SetUp` makes a new screen for each case, so this counts the last case alone: one screenshot
    // for one start.
    EXPECT_EQ(screen_->screenshots, 1);
    EXPECT_FALSE(fs::exists(root_ / "docs" / "corvan.mov"));

    // Silence: a movie with an empty waveform, not an error.
    TearDown();
    SetUp();
    recording = sounds_ / "silence.wav";
    make();
    EXPECT_EQ(events().back(), kFinished);
    EXPECT_EQ(savedVideos().size(), 1u);
}

TEST_F(SocialVideoTest, ARecordingOfAtMostOneFrameMakesAOneFrameMovie) {
    recording = sounds_ / "blip.wav";
    // At 30 frames a second 0.02 s is only 0.6 of a frame, which still has to give one whole
    // frame.
    seconds = 0.02;
    make();
    ASSERT_EQ(events().back(), kFinished);
    if (!haveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    // A missing stream or field reads as an empty string, so the comparison fails instead of
    // reaching for something that is not there.
    EXPECT_EQ(probe(root_ / "docs" / "corvan.mov")["video"]["nb_read_frames"], "1");
}

TEST_F(SocialVideoTest, FailingFoldersAreReportedAsErrorsAndKeepEarlierVideos) {
    // An earlier video in the library stays whatever happens to the next one.
    make();
    ASSERT_EQ(events().back(), kFinished);
    const std::vector<fs::path> before = savedVideos();
    ASSERT_EQ(before.size(), 1u);
    const uintmax_t earlierSize = fs::file_size(before[0]);

    // `spoil` breaks one folder before the video is made; `finalMovie` tells whether the movie in
    // the documents folder must exist in spite of the error.
    struct Case {
        const char* what;
        std::function<void(const fs::path& root)> spoil;
        bool finalMovie;
    };
    // Folders replaced by plain files: nothing can be written below them, whoever runs the test.
    auto fileInstead = [](const fs::path& folder) {
        fs::remove_all(folder);
        std::ofstream(folder) << "x";
    };
    const Case cases[] = {
        {"app folder", [&](const fs::path& r) { fileInstead(r / "app"); }, false},
        {"documents folder", [&](const fs::path& r) { fileInstead(r / "docs"); }, false},
        {"videos folder",
         [&](const fs::path& r) {
             // The library is moved below a plain file instead of spoiling the real folder,
             // because that one holds the earlier video which must survive.
             fileInstead(r / "blocked");
             setenv("XDG_VIDEOS_DIR", (r / "blocked" / "videos").c_str(), 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The fixture is not rebuilt between these cases, since that would delete the earlier
            // video. The reports are therefore emptied by hand, and one composer has to recover
            // from each failure.
            std::lock_guard<std::mutex> hold(mutex_);
            reports_.clear();
        }
        // The movie of the run before would otherwise satisfy the check for a finished movie
        // below.
        fs::remove(root_ / "docs" / "corvan.mov");
        c.spoil(root_);
        make();
        EXPECT_EQ(events(), (std::vector<std::string>{kHidePresets, kHideSettings, kStarted, kTitle, kError}));
        for (const std::string& m : messages()) EXPECT_NE(m, "Done");
        EXPECT_FALSE(composer_->isBusy());
        // Failing to save to the library leaves the made movie where it was written.
        EXPECT_EQ(fs::exists(root_ / "docs" / "corvan.mov"), c.finalMovie);
        setenv("XDG_VIDEOS_DIR", (root_ / "videos").c_str(), 1);
        // A spoiled folder is a plain file now, so it is removed and made again. The next case
        // then fails only for its own reason.
        for (const char* folder : {"app", "docs"})
            if (!fs::is_directory(root_ / folder)) {
                fs::remove(root_ / folder);
                fs::create_directories(root_ / folder);
            }
    }
    // The same single path and the same size: nothing was added, removed or cut short in the
    // library by the failed attempts.
    EXPECT_EQ(savedVideos(), before);
    EXPECT_EQ(fs::file_size(before[0]), earlierSize);
}

TEST_F(SocialVideoTest, RequestsWithoutAScreenshotOrWhileBusyAreIgnored) {
    // A title before any start: nothing happens.
    composer_->generateVideoWithTitle("Too early");
    // Returns at once, as nothing is being built.
    composer_->waitUntilIdle();
    EXPECT_TRUE(reports().empty());

    // Starting twice takes a new screenshot and reports the start again.
    start();
    start();
    EXPECT_EQ(screen_->screenshots, 2);
    EXPECT_EQ(events(), (std::vector<std::string>{kHidePresets, kHideSettings, kStarted, kHidePresets, kHideSettings, kStarted}));

    // A second title while the first video is built is ignored.
    composer_->generateVideoWithTitle("First");
    composer_->generateVideoWithTitle("Second");
    composer_->waitUntilIdle();
    int titles = 0;
    for (const Report& r : reports())
        if (r.name == kTitle) {
            ++titles;
            EXPECT_EQ(r.text, "First");
        }
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(events().back(), kFinished);
}

TEST(SocialVideoColumnsTest, EveryColumnCoversSPlusOneFramesAndTheRestIsDropped) {
    // `s` is the number given to the constructor, so a column spans s + 1 frames. `peaks`
    // alternates left and right, the largest absolute value of each column.
    struct Case {
        uint64_t s;
        std::vector<int16_t> frames;  // interleaved left, right
        std::vector<int16_t> peaks;
        int16_t overall;
    };
    // In the first case the left samples 1, -5, 4 give 5 and the right ones -2, 3, 0 give 3; the
    // next three frames give 7 and 7. The 9s at the end belong to no full column and do not raise
    // the overall peak either.
    const Case cases[] = {
        // S = 2: columns of 3 frames; the last two frames make no column.
        {2, {1, -2, -5, 3, 4, 0, /**/ 0, 0, 7, -7, 1, 1, /**/ 9, 9, 9, 9}, {5, 3, 7, 7}, 7},
        // S = 0: a column for every frame.
        {0, {3, -4, -1, 2}, {3, 4, 1, 2}, 4},
        // Full scale both ways: -32768 counts as 32767.
        {0, {-32768, 32767}, {32767, 32767}, 32767},
        // Silence: columns of zeros, overall peak 0.
        {1, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ZVWaveformColumns columns(c.s);
        // Fed in two buffers, split inside a column: the column carries across.
        const size_t half = c.frames.size() / 4;
        columns.add(c.frames.data(), half);
        // The count is in frames but the pointer moves in samples, hence the factor of two.
        columns.add(c.frames.data() + half * 2, c.frames.size() / 2 - half);
        EXPECT_EQ(columns.peaks(), c.peaks);
        // Each column has one peak for the left and one for the right.
        EXPECT_EQ(columns.columns(), c.peaks.size() / 2);
        EXPECT_EQ(columns.overallPeak(), c.overall);
    }
}

TEST(SocialVideoPicturesTest, WaveformAndStillHaveTheirSizesAndSilenceStaysTransparent) {
    ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(CORVAN_BUILD_RESOURCES));
    auto screen = std::make_shared<FakeScreen>();
    // The engine callbacks stay empty, because the two drawing methods get what they draw as
    // arguments.
    ZVSocialVideo composer(screen, ZVSocialVideo::Engine{});
    // Rows lie one after another with four bytes for each pixel, and alpha is the fourth.
    auto alphaAt = [](const Image& image, uint32_t x, uint32_t y) { return image.pixels().pixels[(size_t(y) * image.pixels().width + x) * 4 + 3]; };

    // 10 columns at full scale on the left, silence on the right.
    ZVWaveformColumns loud(0), silent(0);
    std::vector<int16_t> frames;
    for (int i = 0; i < 10; ++i) frames.insert(frames.end(), {32767, 0});
    loud.add(frames.data(), 10);
    std::vector<int16_t> zeros(20, 0);
    silent.add(zeros.data(), 10);
    std::vector<double> seen;
    // The callback gets the percentage and decides whether to go on: true continues, false gives
    // the drawing up.
    auto wave = composer.renderWaveform(loud, 108, [&](double p) {
        seen.push_back(p);
        return true;
    });
    ASSERT_TRUE(wave);
    // Ten columns give 60 pixels, six for each; the height is the one asked for.
    EXPECT_EQ(wave->pixels().width, 60u);
    EXPECT_EQ(wave->pixels().height, 108u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 100.0);
    // The centre line of a 108-pixel picture is at 54. The point at 3, 20 lies in the first
    // column's left half, the one at 3, 100 in its right half.
    EXPECT_GT(alphaAt(*wave, 3, 20), 100);   // painted above the centre line ...
    EXPECT_EQ(alphaAt(*wave, 3, 100), 0);    // ... and nothing below it for a silent right channel
    auto quiet = composer.renderWaveform(silent, 108, [](double) { return true; });
    ASSERT_TRUE(quiet);
    for (size_t i = 3; i < quiet->pixels().pixels.size(); i += 4) ASSERT_EQ(quiet->pixels().pixels[i], 0);
    // Stopping once the percentage reaches 50 must give no picture at all, not a half-drawn one.
    EXPECT_FALSE(composer.renderWaveform(loud, 108, [](double p) { return p < 50; }));

    struct Case {
        int w, h;
        uint32_t width, height;
    };
    // Landscape: the strip below the screenshot, overlapping it by 30 points; portrait: over its
    // bottom; odd sizes rounded up to even for the movie.
    const Case cases[] = {{640, 360, 640, 506}, {320, 480, 320, 480}, {331, 201, 332, 348}};
    for (const Case& c : cases) {
        auto still = composer.composeStill("title", screenshot(c.w, c.h), *wave);
        ASSERT_TRUE(still);
        EXPECT_EQ(still->pixels().width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(still->pixels().height, c.height) << c.w << "x" << c.h;
        // The still must be opaque everywhere, including the row and column added by the rounding.
        for (size_t i = 3; i < still->pixels().pixels.size(); i += 4) ASSERT_EQ(still->pixels().pixels[i], 255);
    }
}

TEST(SocialVideoOverlayTest, ShowsTheComposersReportsOnTheMainThread) {
    auto screen = std::make_shared<FakeScreen>();
    auto overlay = std::make_shared<ZVSocialVideoOverlay>();
    overlay->observe(screen);
    overlay->setFrame({{0, 0}, 800, 600});
    // `message` is what the notification carries, `shown` the text expected on the overlay and
    // `bar` its progress from 0 to 1.
    struct Case {
        std::string name;
        std::string message;
        std::string shown;
        double bar;
    };
    // The cases share one overlay and depend on their order. 42.0% sets the bar to 0.42; a text
    // without a percentage and the error leave it there, and the finish fills it.
    const Case cases[] = {
        {ZVVideoCreationTitleProvidedNotification, "", "Preparing video", 0.0},
        {ZVVideoCreationProgressNotification, "Rendering video 42.0%", "Rendering video 42.0%", 0.42},
        {ZVVideoCreationProgressNotification, "Assembling video and audio", "Assembling video and audio", 0.42},
        {ZVVideoCreationErrorNotification, "", "The video could not be made", 0.42},
        {ZVVideoCreationFinishedNotification, "", "Saved to your Videos folder", 1.0},
    };
    for (const Case& c : cases) {
        std::map<std::string, platform::NotificationValue> info;
        if (!c.message.empty()) info["message"] = c.message;
        // From another thread, as the composer posts.
        std::thread([&] { screen->centre.post(c.name, {}, info); }).join();
        // The posting thread has been joined, so what it queued for the main thread is already
        // waiting when the queue runs.
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_EQ(overlay->message(), c.shown);
        EXPECT_DOUBLE_EQ(overlay->progress(), c.bar);
    }
#ifdef SOCIAL_VIDEO_SNAPSHOT_DIR
    // Drawn over a stand-in screen, to look at.
    {
        auto backdrop = std::make_shared<platform::ui::ImageView>(platform::ui::Rect{{0, 0}, 800, 600}, screenshot(800, 600));
        backdrop->setFrame({{0, 0}, 800, 600});
        backdrop->addSubview(overlay);
        // The last case left the overlay at its finished state, so a progress report is posted
        // again to get a half-filled bar into the picture.
        screen->centre.post(ZVVideoCreationProgressNotification, {}, {{"message", std::string("Rendering video 42.0%")}});
        platform::MainQueue::shared().runUntilIdle();
        overlay->layoutIfNeeded();
        auto picture = platform::ui::renderView(*backdrop, 1.0);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(platform::gpu::writePNG(std::string(SOCIAL_VIDEO_SNAPSHOT_DIR) + "/social-video-overlay.png", *picture));
        // The backdrop shares ownership of the overlay, so it is taken out before the reset below
        // is meant to release it.
        overlay->removeFromSuperview();
    }
#endif
    // Gone with the overlay: no observer is left behind.
    overlay.reset();
    // The overlay was the only observer on this screen, so any count above zero would be one that
    // it left behind.
    EXPECT_EQ(screen->centre.observerCount(), 0u);
}
