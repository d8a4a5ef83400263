// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's shared tempo session: a tempo and beat grid shared with other programs on
// the local network (ableton-link). Made off: nothing goes on the network until start().
//
//   LinkSession session(120.0);
//   session.setTempoCallback(&onTempo, context);   // Link's thread -> the registered C callback
//   session.start();
//   // audio thread, once a buffer:
//   LinkSession::AudioState s = session.captureAudioSessionState(sampleTime, sampleRate);
//   // main thread, when the user changed the engine's tempo:
//   session.setTempo(bpm);
//
// Tempos handed on (to the callback and in AudioState::tempo) are within the engine's range
// (kMinimumTempo..kMaximumTempo); a session tempo that is not a number is never handed on.
//
// Threads: start, stop, setOutputLatency and resetTiming on the main thread (resetTiming while no
// audio cycle runs); setTempo and setTempoCallback from any thread; captureAudioSessionState on the
// one audio thread only, where it neither allocates nor blocks.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

class LinkSession {
public:
    using TempoCallback = void (*)(double tempo, void* context);

    // The engine's tempo range; the session's own (20..999) is wider.
    static constexpr double kMinimumTempo = 20.0;
    static constexpr double kMaximumTempo = 360.0;
    // Beats of a bar: the beat handed to the engine keeps its phase within a bar of four in step
    // with the other programs.
    static constexpr double kQuantum = 4.0;

    // What the audio thread is told about one buffer.
    struct AudioState {
        bool valid = false;        // false: the session's tempo is not a number; use none of this
        double sessionTempo = 0;   // the session's own tempo
        double tempo = 0;          // sessionTempo within the engine's range
        bool inRange = false;      // sessionTempo was within the engine's range (tempo == sessionTempo)
        double beat = 0;           // at the buffer's first frame as it leaves the output, quantum 4
        double phase = 0;          // beat within the bar of kQuantum, 0 <= phase < kQuantum
        bool isPlaying = true;     // the session's start/stop state; always true without start/stop sync
        std::chrono::microseconds outputTime{0};  // the buffer's first frame at the output, Link's clock
        size_t peers = 0;
    };

    explicit LinkSession(double tempo = 120.0);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Joins or leaves the session on the local network.
    void start();
    void stop();
    bool isRunning() const;
    size_t numPeers() const;

    // Sharing the start/stop state with the other programs (off unless asked).
    void enableStartStopSync(bool on);

    // The C callback the session's tempo changes go to (null: none), with its context. Called on
    // Link's own thread with a tempo in the engine's range.
    void setTempoCallback(TempoCallback callback, void* context);

    // The engine's tempo was changed here: the session takes it (clamped to Link's own range) at
    // the next audio capture, or at once when none has run since the last resetTiming().
    void setTempo(double bpm);
    // The session's tempo now (any thread except the audio thread).
    double sessionTempo() const;

    // How long after the audio callback a buffer's first frame leaves the output (the device's
    // buffering and the hardware's latency, as far as known).
    void setOutputLatency(std::chrono::microseconds latency);
    // A new stream: the sample-time-to-clock filter starts again.
    void resetTiming();
    // A sink pulled in bursts rather than at the clock's pace (rate > 0): a buffer's time is the
    // first capture's time plus its sample time at that rate, so its beats run evenly with the
    // samples. 0: a real stream, timed through the filter. Main thread, with resetTiming.
    void setSampleClock(double rate);

    // Audio thread, once per buffer: the buffer that starts at `sampleTime` (counted by the stream),
    // its time on Link's clock from a filter over the stream's sample times and the clock, plus the
    // output latency. `tempoRequest` (a number: the engine's tempo changed), else a pending
    // setTempo, is committed to the session at that time first.
    AudioState captureAudioSessionState(double sampleTime,
                                        double tempoRequest = std::numeric_limits<double>::quiet_NaN());
    // The same at a time on Link's clock given by the caller (the buffer's first frame at the output).
    AudioState captureAudioSessionStateAt(std::chrono::microseconds outputTime,
                                          double tempoRequest = std::numeric_limits<double>::quiet_NaN());

    // Link's clock now.
    std::chrono::microseconds clockNow() const;

    // `bpm` within the engine's range; NaN stays NaN.
    static double clampToEngine(double bpm);

private:
    struct Impl;
    void onLinkTempo(double bpm);

    std::mutex callbackMutex_;
    TempoCallback callback_ = nullptr;
    void* context_ = nullptr;
    // A tempo the engine asked for, committed by the audio thread; NaN: none pending.
    std::atomic<double> pendingTempo_;
    std::atomic<bool> audioRunning_{false};
    std::atomic<bool> startStopSync_{false};
    std::atomic<int64_t> outputLatencyMicros_{0};
    double sampleClockRate_ = 0.0;           // set while no audio cycle runs
    double sampleClockOrigin_ = -1.0;        // audio thread: micros at sample time 0; < 0: unset
    // Last: goes first, so Link's thread stops before the callback fields go.
    std::unique_ptr<Impl> impl_;
};
