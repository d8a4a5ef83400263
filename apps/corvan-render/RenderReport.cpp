// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderReport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace render {

void LevelMeter::add(const float* interleaved, int64_t samples) {
    // Peak, clipping and finiteness in one pass without branches, then the sum of squares alone
    // (in the same order as ever, so the figures stay exact): one loop of all four, branching on
    // each sample, cost a few per cent of a render.
    float peak = 0.0f;
    int64_t clipped = 0;
    bool finite = true;
    for (int64_t i = 0; i < samples; ++i) {
        const float a = std::fabs(interleaved[i]);
        finite &= a <= std::numeric_limits<float>::max();
        peak = a > peak ? a : peak;
        clipped += a >= 1.0f;
    }
    if (finite) {
        peak_ = std::max(peak_, static_cast<double>(peak));
        clipped_ += clipped;
        samples_ += samples;
        // Silence adds exactly nothing to the sum: its chain of dependent additions is left out.
        if (peak == 0.0f) return;
        double sum = sumSquares_;
        for (int64_t i = 0; i < samples; ++i) {
            const double v = interleaved[i];
            sum += v * v;
        }
        sumSquares_ = sum;
        return;
    }
    for (int64_t i = 0; i < samples; ++i) {
        const double v = interleaved[i];
        if (!std::isfinite(v)) {
            finite_ = false;
            continue;
        }
        peak_ = std::max(peak_, std::fabs(v));
        if (std::fabs(v) >= 1.0) ++clipped_;
        sumSquares_ += v * v;
    }
    samples_ += samples;
}

double LevelMeter::rms() const { return samples_ > 0 ? std::sqrt(sumSquares_ / static_cast<double>(samples_)) : 0.0; }

std::string decibelText(double level) {
    if (!(level > 0.0)) return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

std::string summaryLine(const std::string& path, double seconds, double sampleRate, const LevelMeter& meter,
                        double realTimeFactor) {
    char text[256];
    std::snprintf(text, sizeof text, ": %.2f s, %.0f Hz stereo float, peak %s, RMS %s, %.1fx real time", seconds,
                  sampleRate, decibelText(meter.peak()).c_str(), decibelText(meter.rms()).c_str(), realTimeFactor);
    std::string line = "wrote " + path + text;
    if (!meter.finite()) line += " (non-finite samples found)";
    return line;
}

std::vector<std::string> levelWarnings(const LevelMeter& meter) {
    std::vector<std::string> out;
    if (!(meter.peak() >= std::pow(10.0, kSilentPeakDecibels / 20.0)))
        out.push_back("warning: the output is silent (peak below " + decibelText(std::pow(10.0, kSilentPeakDecibels / 20.0)) + ")");
    if (meter.clipped() > 0)
        out.push_back("warning: " + std::to_string(meter.clipped()) + " samples clip (at or above full scale)");
    return out;
}

ProgressLine::ProgressLine(FILE* stream, bool isTerminal, double totalSeconds)
    : stream_(stream), enabled_(isTerminal && stream), total_(totalSeconds), start_(Clock::now()), lastShown_(start_) {}

void ProgressLine::update(double renderedSeconds) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // Short renders finish before the first line would appear.
    if (now - start_ < std::chrono::seconds(1) || (shown_ && now - lastShown_ < std::chrono::milliseconds(250))) return;
    lastShown_ = now;
    shown_ = true;
    const double percent = total_ > 0.0 ? 100.0 * renderedSeconds / total_ : 100.0;
    std::fprintf(stream_, "\rrendering %.1f s of %.1f s (%3.0f%%)", renderedSeconds, total_, percent);
    std::fflush(stream_);
}

void ProgressLine::finish() {
    if (!shown_) return;
    std::fprintf(stream_, "\r\033[K");
    std::fflush(stream_);
    shown_ = false;
}

}  // namespace render
