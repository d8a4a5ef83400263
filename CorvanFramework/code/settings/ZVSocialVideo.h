// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The performance video composer: turns the looper's recording into a movie of one still picture
// (a screenshot of the instrument over a strip with the recording's painted waveform and the
// user's title) with a dark bar growing across its bottom while the recording plays, and saves
// it to the user's videos folder. The build runs on a worker thread of the composer's own; the
// main screen starts it, the host application gives the title or cancels, and everything is
// reported through the notifications of ScreenNotifications.h on the screen's centre.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ZVMainScreenParts.h"
#include "foundation/NotificationCenter.h"
#include "ui/canvas/Image.h"

namespace platform {
class BackgroundQueue;
class Timer;
}  // namespace platform
class Vizer;
class ZVUIIntegrationProtocol;

// The waveform's columns: every column covers S + 1 frames and keeps the left and the right
// channel's peak magnitude; frames after the last complete column are left out.
class ZVWaveformColumns {
public:
    explicit ZVWaveformColumns(uint64_t framesPerColumn) : framesPerColumn_(framesPerColumn) {}
    // Interleaved stereo 16-bit frames.
    void add(const int16_t* frames, size_t count);
    // Left, right, left, right ... one pair per complete column.
    const std::vector<int16_t>& peaks() const { return peaks_; }
    size_t columns() const { return peaks_.size() / 2; }
    int16_t overallPeak() const { return overall_; }

private:
    uint64_t framesPerColumn_;
    uint64_t counter_ = 0;
    int left_ = 0, right_ = 0;
    int16_t overall_ = 0;
    std::vector<int16_t> peaks_;
};

class ZVSocialVideo : public ZVSocialVideoComposer, public std::enable_shared_from_this<ZVSocialVideo> {
public:
    // What the composer asks of the engine; by default the engine behind the screen (tests put
    // their own recording in its place).
    struct Engine {
        std::function<void()> stopRecorder;
        std::function<bool()> hasRecording;
        // Writes the recording as a CD-format WAV file; its path (empty: none) and its seconds.
        std::function<std::string(double* seconds)> saveRecording;
        // The shared documents folder and the app folder, each ending in "/".
        std::function<std::string()> documentsFolder;
        std::function<std::string()> appFolder;
    };

    // Brushes "waveform-brush0.png" to "4" and the strip "waveform-background.png" come from the
    // framework's resources.
    explicit ZVSocialVideo(std::weak_ptr<ZVUIIntegrationProtocol> uip);
    ZVSocialVideo(std::weak_ptr<ZVUIIntegrationProtocol> uip, Engine engine);
    // A build still running is asked to stop and waited for.
    ~ZVSocialVideo() override;
    ZVSocialVideo(const ZVSocialVideo&) = delete;
    ZVSocialVideo& operator=(const ZVSocialVideo&) = delete;

    // Main thread. Hides the panels, stops the recorder; without a recording posts the no-audio
    // notification, else 0.2 s later takes the screenshot and posts the started notification.
    void initiateVideoCreation() override;
    // Main thread. Starts a build with the title when none runs and a screenshot exists.
    void generateVideoWithTitle(const std::string& title) override;
    // Any thread. A running build stops at its next check.
    void cancel() override;
    bool isBusy() const { return busy_.load(); }
    bool hasScreenshot() const;

    // The final movie: "corvan.mov" in the shared documents folder.
    std::string videoPath() const;
    // Where the last finished video was saved in the videos folder (empty before the first).
    std::string savedVideoPath() const;
    // Blocks until the build posted so far has ended (tests, orderly exit).
    void waitUntilIdle();

    // The waveform picture of the columns (6 points a column, `height` high, transparent where
    // nothing is painted); none when stopped by `keepGoing` (asked before every column).
    std::optional<platform::ui::Image> renderWaveform(const ZVWaveformColumns& columns, int height,
                                                      const std::function<bool(double percent)>& keepGoing);
    // The still picture of every frame (its width and height rounded up to even numbers for the
    // movie's 4:2:0 pictures).
    std::optional<platform::ui::Image> composeStill(const std::string& title, const platform::ui::Image& screenshot,
                                                    const platform::ui::Image& waveform);

private:
    void build(const std::string& title, platform::ui::Image screenshot);
    void buildMovie(const std::string& title, const platform::ui::Image& screenshot);
    std::optional<platform::ui::Image> analyseAndRender(const std::string& wavPath, double seconds, double width);
    bool writeMovie(const platform::ui::Image& still, double seconds, const std::string& path);
    void composeAndSave(const std::string& audioPath, const std::string& moviePath);

    void post(const std::string& name, std::map<std::string, platform::NotificationValue> info = {});
    void progress(const std::string& message);
    bool checkForCancel();
    void reset();
    void cancelled();
    void noAudio();
    void finished();
    // On failure: logs the reason, resets and posts the error notification. True when it failed.
    bool assertWithError(bool success, const std::string& reason);

    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    Engine engine_;
    // Taken from the screen on the main thread when a video starts; the build posts and reads
    // through them on its own thread.
    std::atomic<platform::NotificationCenter*> centre_{nullptr};
    std::atomic<Vizer*> vizer_{nullptr};
    // Read by loadPictures() on first use, on whichever thread builds the first video.
    void loadPictures();
    std::once_flag picturesLoaded_;
    std::vector<platform::ui::Image> brushes_;
    std::optional<platform::ui::Image> background_;
    // The screenshot and the saved path are read on the main thread and dropped or set by the
    // build's thread.
    mutable std::mutex stateMutex_;
    std::optional<platform::ui::Image> screenshot_;
    std::string savedPath_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> shouldCancel_{false};
    std::shared_ptr<platform::Timer> startTimer_;
    std::unique_ptr<platform::BackgroundQueue> queue_;
};
