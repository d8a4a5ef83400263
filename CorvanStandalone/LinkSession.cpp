// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinkSession.h"

#include <ableton/Link.hpp>
#include <ableton/link/HostTimeFilter.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNoTempo = std::numeric_limits<double>::quiet_NaN();

}  // namespace

struct LinkSession::Impl {
    explicit Impl(double tempo) : link(tempo) {}
    ableton::Link link;
    // Sample time -> Link's clock; holds its points in room reserved up front (no allocation on
    // the audio thread).
    ableton::link::HostTimeFilter<ableton::Link::Clock> filter;
};

LinkSession::LinkSession(double tempo) : pendingTempo_(kNoTempo) {
    // A start tempo that is no tempo (NaN, out of every range) becomes the usual one.
    if (!std::isfinite(tempo) || tempo <= 0.0) tempo = 120.0;
    impl_ = std::make_unique<Impl>(clampToEngine(tempo));
    impl_->link.setTempoCallback([this](double bpm) { onLinkTempo(bpm); });
}

LinkSession::~LinkSession() {
    impl_->link.enable(false);
    {
        std::lock_guard<std::mutex> hold(callbackMutex_);
        callback_ = nullptr;
        context_ = nullptr;
    }
    impl_.reset();
}

double LinkSession::clampToEngine(double bpm) {
    if (std::isnan(bpm)) return bpm;
    return std::min(kMaximumTempo, std::max(kMinimumTempo, bpm));
}

void LinkSession::start() { impl_->link.enable(true); }
void LinkSession::stop() { impl_->link.enable(false); }
bool LinkSession::isRunning() const { return impl_->link.isEnabled(); }
size_t LinkSession::numPeers() const { return impl_->link.numPeers(); }
void LinkSession::enableStartStopSync(bool on) {
    impl_->link.enableStartStopSync(on);
    startStopSync_.store(on, std::memory_order_relaxed);  // Link's own query is not real-time safe
}

void LinkSession::setTempoCallback(TempoCallback callback, void* context) {
    std::lock_guard<std::mutex> hold(callbackMutex_);
    callback_ = callback;
    context_ = context;
}

void LinkSession::onLinkTempo(double bpm) {
    // Link's thread. What reaches the engine is a number within its range.
    if (std::isnan(bpm)) return;
    const double tempo = clampToEngine(bpm);
    std::lock_guard<std::mutex> hold(callbackMutex_);
    if (callback_) callback_(tempo, context_);
}

void LinkSession::setTempo(double bpm) {
    if (!std::isfinite(bpm) || bpm <= 0.0) return;
    if (audioRunning_.load(std::memory_order_acquire)) {
        pendingTempo_.store(bpm, std::memory_order_release);
        return;
    }
    // No audio thread to hand it to: the application's side of the session takes it now.
    auto state = impl_->link.captureAppSessionState();
    state.setTempo(bpm, impl_->link.clock().micros());
    impl_->link.commitAppSessionState(state);
}

double LinkSession::sessionTempo() const { return impl_->link.captureAppSessionState().tempo(); }

void LinkSession::setOutputLatency(std::chrono::microseconds latency) {
    outputLatencyMicros_.store(std::max<int64_t>(0, latency.count()), std::memory_order_relaxed);
}

void LinkSession::setSampleClock(double rate) { sampleClockRate_ = rate > 0.0 ? rate : 0.0; }

void LinkSession::resetTiming() {
    impl_->filter.reset();
    sampleClockOrigin_ = -1.0;
    audioRunning_.store(false, std::memory_order_release);
}

std::chrono::microseconds LinkSession::clockNow() const { return impl_->link.clock().micros(); }

LinkSession::AudioState LinkSession::captureAudioSessionState(double sampleTime, double tempoRequest) {
    // The filter smooths the callback's jitter: a line through the recent (sample time, clock)
    // pairs gives the time the buffer was due; the output latency moves it to when it is heard.
    std::chrono::microseconds due;
    if (sampleClockRate_ > 0.0) {
        const double perSample = 1e6 / sampleClockRate_;
        if (sampleClockOrigin_ < 0.0)
            sampleClockOrigin_ = static_cast<double>(clockNow().count()) - sampleTime * perSample;
        due = std::chrono::microseconds(std::llround(sampleClockOrigin_ + sampleTime * perSample));
    } else {
        due = impl_->filter.sampleTimeToHostTime(sampleTime);
    }
    const std::chrono::microseconds latency(outputLatencyMicros_.load(std::memory_order_relaxed));
    return captureAudioSessionStateAt(due + latency, tempoRequest);
}

LinkSession::AudioState LinkSession::captureAudioSessionStateAt(std::chrono::microseconds outputTime,
                                                                 double tempoRequest) {
    audioRunning_.store(true, std::memory_order_release);
    ableton::Link& link = impl_->link;
    auto state = link.captureAudioSessionState();
    const double pending = pendingTempo_.exchange(kNoTempo, std::memory_order_acq_rel);
    const double wanted = std::isfinite(tempoRequest) && tempoRequest > 0.0 ? tempoRequest : pending;
    if (std::isfinite(wanted)) {
        state.setTempo(wanted, outputTime);
        link.commitAudioSessionState(state);
    }
    AudioState s;
    s.sessionTempo = state.tempo();
    s.outputTime = outputTime;
    s.peers = link.numPeers();
    if (std::isnan(s.sessionTempo)) return s;
    s.valid = true;
    s.tempo = clampToEngine(s.sessionTempo);
    s.inRange = s.tempo == s.sessionTempo;
    s.beat = state.beatAtTime(outputTime, kQuantum);
    s.phase = state.phaseAtTime(outputTime, kQuantum);
    s.isPlaying = startStopSync_.load(std::memory_order_relaxed) ? state.isPlaying() : true;
    return s;
}
