// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSocialVideo.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "Bundle.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVAppEvents.h"
#include "ZVDevice.h"
#include "ZVLog.h"
#include "ZVSocialVideoMedia.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/BackgroundQueue.h"
#include "foundation/StorageRoots.h"
#include "foundation/Timer.h"
#include "ui/canvas/CairoCanvas.h"
#include "ui/text/Font.h"

namespace fs = std::filesystem;
using platform::ui::Image;

namespace {

// Carries one performance video from the main screen's request to a saved file.
// initiateVideoCreation() stores a screenshot, generateVideoWithTitle() hands a copy of it to the
// worker queue, and build() then runs the stages in order: save the recording, paint its waveform,
// draw the still picture, write a silent movie, join it with the sound. The two threads share the
// screenshot and saved path under stateMutex_, and the busy and cancel flags and the engine and
// centre pointers as atomics. A cancel is a flag polled between steps, and the outcome handlers
// run reset() before they post their notification.
constexpr double kVideoSampleRate = 44100.0;
// Pixels from one waveform column to the next. It also decides how many columns fit the
// screenshot: 1024 wide leaves room for 170.
constexpr int kVideoColumnWidth = 6;
constexpr int kWaveformHeight = 108;
constexpr double kBrushStep = 0.4;
// One stamp is nearly invisible; the tone comes from overlap. Ten opaque stamps over the same
// pixel reach 1 - 0.92^10, about 57 percent.
constexpr double kBrushAlpha = 0.08;
constexpr int kBrushCount = 5;
constexpr double kVideoFramesPerSecond = 30.0;
constexpr double kProgressBarHeight = 146;
// The wait between the notifications that hide the panels and the screenshot, which would
// otherwise be taken in the same pass as the request to hide them.
constexpr double kStartDelaySeconds = 0.2;

// The text is cut to the buffer by snprintf if a stage name were ever too long, so it cannot run
// over.
std::string percentText(const char* stage, double percent) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %.1f%%", stage, percent);
    return text;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A straight-alpha picture as a premultiplied Cairo surface of its pixel size.
Surface surfaceOf(const Image& image) {
    const auto& px = image.pixels();
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(px.width), int(px.height)));
    // Cairo reports a failed creation through the status of an error surface, not through a null
    // pointer, so the status is what has to be asked. The error surface is released on return.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (uint32_t y = 0; y < px.height; ++y) {
        // Cairo may pad its rows, so each row is found through the stride and not through width *
        // 4.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (uint32_t x = 0; x < px.width; ++x) {
            const uint8_t* p = &px.pixels[(size_t(y) * px.width + x) * 4];
            const uint32_t a = p[3];
            // Adding 127 before dividing rounds to nearest: a channel of 200 at alpha 128 gives
            // (25600 + 127) / 255 = 100. A premultiplied channel never exceeds its alpha, which
            // Cairo's blending relies on.
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    // Cairo must be told that its pixels were changed behind its back, or it may go on using
    // cached content.
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// A premultiplied Cairo surface back as a straight-alpha picture at one pixel per point.
std::optional<Image> imageOf(cairo_surface_t* surface) {
    // Drawing still pending in Cairo has to reach memory before the pixels are read directly.
    cairo_surface_flush(surface);
    platform::gpu::ImageRGBA out;
    out.width = uint32_t(cairo_image_surface_get_width(surface));
    out.height = uint32_t(cairo_image_surface_get_height(surface));
    out.pixels.resize(size_t(out.width) * out.height * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (uint32_t y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t v = row[x], a = v >> 24;
            // Undoes the premultiplication with rounding. Alpha 0 has no colour to recover and
            // would divide by zero, so it gives 0. Eight bits lose a little on the way: 100 at
            // alpha 128 comes back as 199, where 200 went in.
            auto un = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            uint8_t* o = &out.pixels[(size_t(y) * out.width + x) * 4];
            o[0] = uint8_t(un((v >> 16) & 255));
            o[1] = uint8_t(un((v >> 8) & 255));
            o[2] = uint8_t(un(v & 255));
            o[3] = uint8_t(a);
        }
    }
    return Image::make(std::move(out), 1.0);
}

// Crisper stamp edges: a small unsharp step on the premultiplied pixels (colour kept within
// alpha), strong enough to tell the stamps apart as brush grain.
void sharpenSurface(cairo_surface_t* surface, double amount) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // A surface narrower or lower than the three-pixel kernel is left as it is.
    if (w < 3 || h < 3) return;
    // The filter reads from a copy, because the loop overwrites the pixels in place and a later
    // pixel needs its neighbours' old values.
    const std::vector<unsigned char> source(data, data + size_t(stride) * size_t(h));
    // Coordinates beyond the border are pulled back onto it, so an edge pixel stands in for its
    // absent neighbour.
    auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return double(source[size_t(y) * size_t(stride) + size_t(x) * 4 + size_t(c)]);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v[4];
            for (int c = 0; c < 4; ++c) {
                const double centre = at(x, y, c);
                // The difference from the four neighbours is zero in flat areas, which therefore
                // stay unchanged. A centre of 100 among neighbours of 80 gives 80, and with an
                // amount of 0.35 the result is 128.
                const double edge = 4 * centre - at(x - 1, y, c) - at(x + 1, y, c) - at(x, y - 1, c) - at(x, y + 1, c);
                v[c] = std::clamp(centre + amount * edge, 0.0, 255.0);
            }
            unsigned char* o = data + size_t(y) * size_t(stride) + size_t(x) * 4;
            const double alpha = v[3];  // byte 3 is alpha in ARGB32 on little-endian machines
            o[3] = uint8_t(std::lround(alpha));
            // Colour and alpha are sharpened separately, so a colour could end above its alpha;
            // capping it keeps the pixel valid as premultiplied data.
            for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::lround(std::min(v[c], alpha)));
        }
    cairo_surface_mark_dirty(surface);
}

// Works on whole UTF-8 characters, so accented letters in a title are raised too. The result can
// be longer than the input, as with the German sharp s, which becomes two letters.
std::string upperCase(const std::string& text) {
    gchar* upper = g_utf8_strup(text.c_str(), -1);
    std::string out = upper ? upper : text;
    g_free(upper);
    return out;
}

}  // namespace

// ---- waveform columns

void ZVWaveformColumns::add(const int16_t* frames, size_t count) {
    // The counter and running peaks are members, so a recording may arrive in blocks of any size
    // and a column may span several of them.
    for (size_t i = 0; i < count; ++i) {
        // The sample is widened to int before abs(), since the magnitude of -32768 does not fit 16
        // bits.
        left_ = std::max(left_, std::abs(int(frames[2 * i])));
        right_ = std::max(right_, std::abs(int(frames[2 * i + 1])));
        // The peaks above already include the current frame, so the frame that finds the counter
        // full closes the column and belongs to it. With a setting of 2, frames one and two count
        // up and the third closes the column; with 0, each frame is a column.
        if (counter_ < framesPerColumn_) {
            ++counter_;
            continue;
        }
        // -32768 has no positive 16-bit magnitude: it counts as full scale.
        const int16_t l = int16_t(std::min(left_, 32767)), r = int16_t(std::min(right_, 32767));
        peaks_.push_back(l);
        peaks_.push_back(r);
        overall_ = std::max({overall_, l, r});
        counter_ = 0;
        left_ = right_ = 0;
    }
}

// ---- set-up

ZVSocialVideo::ZVSocialVideo(std::weak_ptr<ZVUIIntegrationProtocol> uip) : ZVSocialVideo(uip, Engine{}) {
    // The engine behind the screen, read on the main thread when a video starts and handed on.
    engine_.stopRecorder = [this] {
        // vizer_ is null until a video is started from a living screen, so each of these callbacks
        // tests it and answers with nothing when there is no engine. The build's thread calls them
        // too, hence the atomic load.
        if (Vizer* v = vizer_.load()) v->stopRecorder();
    };
    engine_.hasRecording = [this] {
        Vizer* v = vizer_.load();
        return v && v->hasRecording();
    };
    engine_.saveRecording = [this](double* seconds) {
        Vizer* v = vizer_.load();
        return v ? v->recorderSaveCD(seconds) : std::string();
    };
    engine_.documentsFolder = [this] {
        Vizer* v = vizer_.load();
        return v && v->bundle() ? v->bundle()->docPath("") : std::string();
    };
    engine_.appFolder = [this] {
        Vizer* v = vizer_.load();
        return v && v->bundle() ? v->bundle()->appPath("") : std::string();
    };
}

ZVSocialVideo::ZVSocialVideo(std::weak_ptr<ZVUIIntegrationProtocol> uip, Engine engine)
    : uip_(std::move(uip)), engine_(std::move(engine)), queue_(std::make_unique<platform::BackgroundQueue>()) {
    reset();
}

// The pictures are read when a video is first built, not with the screen: the strip alone is
// megabytes of pixels that a start of the program never shows.
void ZVSocialVideo::loadPictures() {
    // Both the waveform and the still picture ask for the pictures. call_once lets one caller load
    // them and makes the others wait, after which the members are only read and need no lock.
    std::call_once(picturesLoaded_, [this] {
        for (int i = 0; i < kBrushCount; ++i) {
            const std::string name = "waveform-brush" + std::to_string(i);
            std::optional<std::string> path = ZVDevice::frameworkResourcePath(name, "png");
            std::optional<Image> brush = path ? Image::fromFile(*path) : std::nullopt;
            // A missing brush is logged and left out, and the painting chooses among those that
            // were found.
            if (brush) brushes_.push_back(*brush);
            else zvLog("The brush %s.png is not among the resources", name.c_str());
        }
        std::optional<std::string> path = ZVDevice::frameworkResourcePath("waveform-background", "png");
        if (path) background_ = Image::fromFile(*path);
        if (!background_) zvLog("The picture waveform-background.png is not among the resources");
    });
}

ZVSocialVideo::~ZVSocialVideo() {
    // The order matters: no timer may start something new, then the centre is taken away so the
    // build's last posts go nowhere, then the cancel flag is raised, and only then is the queue
    // waited for.
    if (startTimer_) startTimer_->invalidate();
    // The screen and its centre are going away: a build still running ends without a word.
    centre_.store(nullptr);
    shouldCancel_.store(true);
    // Waits for a running build; it stops at its next check.
    queue_.reset();
}

bool ZVSocialVideo::hasScreenshot() const {
    std::lock_guard<std::mutex> hold(stateMutex_);
    return screenshot_.has_value();
}

std::string ZVSocialVideo::videoPath() const {
    const std::string folder = engine_.documentsFolder ? engine_.documentsFolder() : std::string();
    // The folder already ends in a slash, so the name is simply appended. An empty result means
    // there is no folder, which composeAndSave() reports as an error.
    return folder.empty() ? std::string() : folder + "corvan.mov";
}

std::string ZVSocialVideo::savedVideoPath() const {
    std::lock_guard<std::mutex> hold(stateMutex_);
    return savedPath_;
}

void ZVSocialVideo::waitUntilIdle() { queue_->waitUntilIdle(); }

// ---- state helpers

void ZVSocialVideo::post(const std::string& name, std::map<std::string, platform::NotificationValue> info) {
    // The pointer is loaded once, so the test and the call see the same value even if the
    // destructor clears it in between. Without a centre the notification is dropped.
    if (platform::NotificationCenter* centre = centre_.load()) centre->post(name, {}, std::move(info));
}

void ZVSocialVideo::progress(const std::string& message) { post(ZVVideoCreationProgressNotification, {{"message", message}}); }

bool ZVSocialVideo::checkForCancel() {
    // A cancel is reported once: cancelled() runs reset(), which lowers the flag again.
    if (!shouldCancel_.load()) return false;
    cancelled();
    return true;
}

// Returns the composer to idle and drops the screenshot, so another title has no effect until
// initiateVideoCreation() has taken a new one. A build works on its own copy and does not notice
// the drop.
void ZVSocialVideo::reset() {
    {
        std::lock_guard<std::mutex> hold(stateMutex_);
        screenshot_.reset();
    }
    shouldCancel_.store(false);
    busy_.store(false);
}

void ZVSocialVideo::cancelled() {
    reset();
    post(ZVVideoCreationCancelledNotification);
}

void ZVSocialVideo::noAudio() {
    reset();
    post(ZVVideoCreationNoAudioNotification);
}

void ZVSocialVideo::finished() {
    // Resetting before posting lets a listener that reacts at once find isBusy() false. The other
    // outcome handlers keep the same order.
    reset();
    post(ZVVideoCreationFinishedNotification);
}

bool ZVSocialVideo::assertWithError(bool success, const std::string& reason) {
    // The result is inverted: true means failure, so callers write "if (assertWithError(ok, why))
    // return".
    if (success) return false;
    zvLog("The performance video failed: %s", reason.c_str());
    reset();
    // The reason goes with it: the notice shows it (what to install, when that is what is missing).
    post(ZVVideoCreationErrorNotification, {{"reason", reason}});
    return true;
}

// ---- start and title

void ZVSocialVideo::initiateVideoCreation() {
    auto uip = uip_.lock();
    if (uip) {
        centre_.store(uip->notificationCenter());
        vizer_.store(uip->engine());
    }
    ZVAppEvents::logShareEvent("Create Video");
    post(ZVHidePresetsPanelNotification);
    post(ZVHideSettingsPanelNotification);
    if (engine_.stopRecorder) engine_.stopRecorder();
    if (!engine_.hasRecording || !engine_.hasRecording()) {
        noAudio();
        return;
    }
    // A second request within the delay replaces the first, so one screenshot is taken and not
    // two.
    if (startTimer_) startTimer_->invalidate();
    // The timer holds only a weak reference; a waiting timer does not keep the composer alive, and
    // its callback does nothing once the composer is gone.
    std::weak_ptr<ZVSocialVideo> weak = weak_from_this();
    startTimer_ = platform::Timer::scheduledOneShot(kStartDelaySeconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto screen = self->uip_.lock();
        std::optional<Image> shot = screen ? screen->createScreenshot() : std::nullopt;
        if (!shot) {
            zvLog("The performance video has no screenshot to show");
            return;
        }
        {
            std::lock_guard<std::mutex> hold(self->stateMutex_);
            self->screenshot_ = std::move(shot);
        }
        // Posted after the screenshot is stored, so a listener that answers with a title straight
        // away is not turned down for lack of one.
        self->post(ZVVideoCreationStartedNotification);
    });
}

void ZVSocialVideo::generateVideoWithTitle(const std::string& title) {
    if (busy_.load()) return;
    std::optional<Image> screenshot;
    {
        std::lock_guard<std::mutex> hold(stateMutex_);
        screenshot = screenshot_;
    }
    if (!screenshot) return;
    if (auto uip = uip_.lock()) {
        centre_.store(uip->notificationCenter());
        // If the screen has no engine at this moment, the one taken by initiateVideoCreation()
        // stays in use.
        if (Vizer* v = uip->engine()) vizer_.store(v);
    }
    // A cancel given while no build ran (the title dialog's) must not stop this one.
    shouldCancel_.store(false);
    // Raised here and not in build(), so a second title given before the worker gets going is
    // already refused.
    busy_.store(true);
    post(ZVVideoCreationTitleProvidedNotification, {{"title", title}});
    // Title and picture are captured by value because the caller's string and the member may be
    // gone before the build ends. The bare this holds up because the destructor waits for the
    // queue.
    queue_->async([this, title, shot = *screenshot] { build(title, shot); });
}

// Only raises the flag. The build's own thread does the reset and posts the notification; with no
// build running nothing is posted, and the next start lowers the flag.
void ZVSocialVideo::cancel() { shouldCancel_.store(true); }

// ---- the build (worker thread)

void ZVSocialVideo::build(const std::string& title, Image screenshot) {
    progress("Retrieving audio");
    if (engine_.stopRecorder) engine_.stopRecorder();
    double seconds = 0;
    const std::string wavPath = engine_.saveRecording ? engine_.saveRecording(&seconds) : std::string();
    // No length (or none that makes sense) is no recording.
    if (wavPath.empty() || !(seconds > 0) || !std::isfinite(seconds)) {
        // The negated comparison above also catches a NaN length, and isfinite() rejects an
        // infinite one; the frame counts computed later depend on a finite, positive number.
        noAudio();
        return;
    }
    std::optional<Image> waveform = analyseAndRender(wavPath, seconds, screenshot.size().width);
    if (assertWithError(waveform.has_value(), "the waveform could not be made")) return;
    if (checkForCancel()) return;

    zvLog("Composing main image");
    std::optional<Image> still = composeStill(title, screenshot, *waveform);
    if (assertWithError(still.has_value(), "the still picture could not be drawn")) return;
    if (checkForCancel()) return;

    const std::string appFolder = engine_.appFolder ? engine_.appFolder() : std::string();
    if (assertWithError(!appFolder.empty(), "no app folder")) return;
    const std::string moviePath = appFolder + "corvan.mp4";
    // writeMovie() has already reported its failure or cancel, so the build just ends here.
    if (!writeMovie(*still, seconds, moviePath)) return;
    composeAndSave(wavPath, moviePath);
}

std::optional<Image> ZVSocialVideo::analyseAndRender(const std::string& wavPath, double seconds, double width) {
    zvLog("Writing waveform image");
    zvLog("Collecting waveform samples");
    // The expected frame count is at least 1, because the progress percentages divide by it.
    const uint64_t total = std::max<uint64_t>(1, uint64_t(float(seconds) * float(kVideoSampleRate)));
    const double columnsWide = std::max(1.0, std::floor(width));
    // Chosen so that the columns fit the width. Ten seconds are 441000 frames; times 6 over a
    // width of 1024 this gives 2583, so a column takes 2584 frames and 170 complete columns make a
    // picture 1020 wide. A very short recording gives 0, one column per frame.
    const uint64_t framesPerColumn = uint64_t(double(total * kVideoColumnWidth) / columnsWide);
    ZVWaveformColumns columns(framesPerColumn);
    uint64_t read = 0;
    std::string why;
    const zvvideo::ReadEnd end = zvvideo::readStereo16(
        wavPath,
        [&] {
            if (checkForCancel()) return false;
            progress(percentText("Analyzing audio", double(read) * 100.0 / double(total)));
            return true;
        },
        [&](const int16_t* frames, size_t count) {
            columns.add(frames, count);
            read += count;
        },
        &why);
    if (end == zvvideo::ReadEnd::stopped) return std::nullopt;
    if (end == zvvideo::ReadEnd::failed) {
        zvLog("The recording could not be read: %s", why.c_str());
        return std::nullopt;
    }
    progress(percentText("Analyzing audio", 100.0));
    zvLog("Rendering waveform image");
    return renderWaveform(columns, kWaveformHeight, [this](double percent) {
        if (checkForCancel()) return false;
        progress(percentText("Rendering waveform", percent));
        return true;
    });
}

std::optional<Image> ZVSocialVideo::renderWaveform(const ZVWaveformColumns& columns, int height,
                                                   const std::function<bool(double percent)>& keepGoing) {
    const size_t count = columns.columns();
    // No complete column still makes a picture (an empty one): one point wide, so it can be drawn.
    const int width = std::max<int>(1, int(count) * kVideoColumnWidth);
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_t* cr = cairo_create(surface.get());
    loadPictures();
    std::vector<Surface> brushes;
    // The brushes are converted for each rendering and released with it; one that cannot be
    // converted is skipped.
    for (const Image& b : brushes_)
        if (Surface s = surfaceOf(b)) brushes.push_back(std::move(s));
    // The seed is fixed, so the same columns and brushes give the same picture each time.
    std::mt19937 random(0x5eed);
    const float h = float(height) / 2.0f;
    const int16_t overall = columns.overallPeak();
    bool stopped = false;
    for (size_t i = 0; i < count; ++i) {
        if (!keepGoing(double(i) * 100.0 / double(count))) {
            stopped = true;
            break;
        }
        // Silence has nothing to scale: the picture stays transparent.
        if (overall == 0 || brushes.empty()) continue;
        // Scales the loudest peak to half the height. For 108 high and an overall peak of 27000, k
        // is 0.002: a left peak of 13500 reaches 27 above the middle and a right peak of 27000
        // reaches the lower edge at 108.
        const float k = h / float(overall);
        const double x = double(i) * kVideoColumnWidth;
        const double topY = h - k * columns.peaks()[2 * i], bottomY = h + k * columns.peaks()[2 * i + 1];
        // From the lower end upward; a stamp that would hang below the lower end is left out.
        const double dx = 0, dy = topY - bottomY;
        const float length = float(std::hypot(dx, dy));
        // A column with both peaks at zero has no length; painting it would divide by zero below.
        if (!(length > 0)) continue;
        // Stamps are placed every 0.4 pixels, so a column 81 long tries 203 positions, and their
        // overlap builds up the tone.
        for (double t = 0; t < length; t += kBrushStep) {
            cairo_surface_t* brush = brushes[random() % brushes.size()].get();
            const double px = x + dx * t / length, py = bottomY + dy * t / length;
            if (py + cairo_image_surface_get_height(brush) > bottomY) continue;
            cairo_set_source_surface(cr, brush, px, py);
            cairo_paint_with_alpha(cr, kBrushAlpha);
        }
    }
    cairo_destroy(cr);
    if (stopped) return std::nullopt;
    keepGoing(100.0);
    sharpenSurface(surface.get(), 0.35);
    return imageOf(surface.get());
}

std::optional<Image> ZVSocialVideo::composeStill(const std::string& title, const Image& screenshot, const Image& waveform) {
    loadPictures();
    const platform::ui::Size shot = screenshot.size();
    // Without the strip picture a height of 176 at the screenshot's width keeps the layout the
    // same, with black where the strip would be.
    const platform::ui::Size strip = background_ ? background_->size() : platform::ui::Size{shot.width, 176};
    const bool landscape = shot.width > shot.height;
    // Rounds up to the next even whole number: 375 becomes 376, 767.2 becomes 768.
    auto even = [](double v) { return std::ceil(std::ceil(v) / 2.0) * 2.0; };
    const double width = even(shot.width);
    // In landscape the canvas grows and the strip overlaps the last 30 rows of the screenshot: 768
    // high with a strip of 176 gives 914. In portrait the height stays and the strip covers the
    // lower part of the screenshot.
    const double height = even(landscape ? shot.height - 30 + strip.height : shot.height);
    if (!(width > 0 && height > 0)) return std::nullopt;
    platform::ui::CairoCanvas canvas(uint32_t(width), uint32_t(height), 1.0);
    if (!canvas.isValid()) return std::nullopt;
    const double top = height - strip.height;
    // Black goes down first, so the row or column added by rounding and any area no picture covers
    // are defined.
    canvas.setFillColor(platform::Colour::black());
    canvas.fillRect({{0, 0}, width, height});
    canvas.drawImage(screenshot.pixels(), {{0, 0}, shot.width, shot.height});
    if (background_) canvas.drawImage(background_->pixels(), {{(shot.width - strip.width) / 2, top}, strip.width, strip.height});
    const platform::ui::Size wave = waveform.size();
    canvas.drawImage(waveform.pixels(), {{(width - wave.width) / 2, height - 18 - wave.height}, wave.width, wave.height});
    const ZVDeviceType type = ZVDevice::type();
    const double band = type >= 5 && type <= 11 ? 3 : 4;
    canvas.setFillColor({0.16, 0.17, 0.18, 1});
    // The two bands are drawn after the waveform and so lie over it where they meet; the title's
    // box starts between them, 25 below the strip's top.
    canvas.fillRect({{0, top + 14}, width, band});
    canvas.fillRect({{0, top + 49}, width, band});
    canvas.drawText(upperCase(title), platform::ui::Font::namedOrFallback("TradeGothicLTCom-BdCn20", 14), {0.58, 0.59, 0.62, 1},
                    {{10, top + 25}, shot.width - 20, 20});
    return Image::make(canvas.image(), 1.0);
}

bool ZVSocialVideo::writeMovie(const Image& still, double seconds, const std::string& path) {
    zvLog("Write movie started to \"%s\"", path.c_str());
    const int width = int(still.pixels().width), height = int(still.pixels().height);
    zvvideo::MovieWriter writer;
    std::string why;
    // The reason is passed by reference, so the text that open() writes is seen by
    // assertWithError() in whichever order the arguments are evaluated. The later calls of this
    // shape rely on the same.
    if (assertWithError(writer.open(path, width, height, &why), why)) return false;
    // The still is converted once, and each frame is repainted from it into a second surface, so
    // the bar never marks the original.
    Surface picture = surfaceOf(still);
    Surface frame(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (assertWithError(picture && cairo_surface_status(frame.get()) == CAIRO_STATUS_SUCCESS, "out of memory")) return false;
    // Rounded up so the picture lasts at least as long as the sound: 10.01 seconds give 301
    // frames.
    const int64_t frames = std::max<int64_t>(1, int64_t(std::ceil(seconds * kVideoFramesPerSecond)));
    const double barTop = height - kProgressBarHeight;
    for (int64_t i = 0; i < frames; ++i) {
        progress(percentText("Rendering video", double(i) * 100.0 / double(frames)));
        if (checkForCancel()) {
            // The frames so far stay a playable (partial) silent movie; no final movie is made.
            writer.finish(nullptr);
            return false;
        }
        // Runs from 0 on the first frame to the full width on the last. With 301 frames and a
        // width of 1024, frame 150 stands at 512. A single frame has no bar, which also avoids
        // dividing by zero.
        const double bar = frames > 1 ? width * double(i) / double(frames - 1) : 0.0;
        cairo_t* cr = cairo_create(frame.get());
        // SOURCE replaces the earlier frame's pixels outright instead of blending over them, so
        // its bar is gone before the new one is drawn with OVER.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, picture.get(), 0, 0);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        if (bar > 0) {
            cairo_rectangle(cr, 0, barTop, bar, kProgressBarHeight);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(frame.get());
        if (assertWithError(writer.append(cairo_image_surface_get_data(frame.get()), cairo_image_surface_get_stride(frame.get()), i, &why),
                            why)) {
            writer.finish(nullptr);
            return false;
        }
    }
    progress(percentText("Rendering video", 100.0));
    return !assertWithError(writer.finish(&why), why);
}

void ZVSocialVideo::composeAndSave(const std::string& audioPath, const std::string& moviePath) {
    if (checkForCancel()) return;
    progress("Assembling video and audio");
    const std::string finalPath = videoPath();
    if (assertWithError(!finalPath.empty(), "no documents folder")) return;
    std::error_code ec;
    zvLog("Composing audio and video into final movie \"%s\"", finalPath.c_str());
    std::string why;
    // A movie that could not be made is an error, never a "Done".
    if (assertWithError(zvvideo::composeMovie(moviePath, audioPath, finalPath, &why), why)) return;

    // The videos folder is the photo library: a new file for every video, earlier ones untouched.
    const fs::path library = platform::userVideosFolder();
    if (assertWithError(!library.empty(), "no home folder to hold the videos folder")) return;
    // The error code keeps the call from throwing on the worker thread.
    fs::create_directories(library, ec);
    char stamp[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The variant with a caller's buffer is used because this runs beside the main thread, and
    // localtime() shares one result.
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "Corvan %Y-%m-%d %H.%M.%S", &local);
    fs::path target = library / (std::string(stamp) + ".mov");
    // Videos saved within the same second get " 2", " 3" and so on up to " 999". If that name is
    // taken as well, the check below skips the copy and the save is reported as failed.
    for (int n = 2; fs::exists(target, ec) && n < 1000; ++n) target = library / (std::string(stamp) + " " + std::to_string(n) + ".mov");
    bool copied = false;
    // Complete and synced before it takes its name; a file that appeared there meanwhile stays.
    if (!fs::exists(target, ec)) copied = platform::copyFileAtomically(finalPath, target.string(), platform::Placement::newName);
    if (assertWithError(copied, "cannot save the video into " + library.string())) return;
    {
        std::lock_guard<std::mutex> hold(stateMutex_);
        savedPath_ = target.string();
    }
    progress("Done");
    zvLog("Write movie ended");
    // Comes after the saved path is set, so a listener to the finished notification can read it.
    finished();
}
