// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The echo: a four-lane modulated delay with saturating, DC-blocked feedback, an optional
// tempo-synced time and a dry/wet mix. Lanes 0 and 2 delay by half the time of lanes 1 and 3, and
// lane 1's feedback returns into lanes 0 and 1 (lane 2's into 2 and 3), so the echoes alternate
// between the stereo sides.
//
// The model, per internal frame (the smoothed time t, feedback f and mix m; the line's length L):
//
//   delay     d = D - cap x s, D = t x (L/2 - 1, L - 1, L/2 - 1, L - 1) frames, cap = min(D,
//             0.036883168 x (1200, 912.3, 720, 1025)) frames; s in [0, 1] is a parabolic sine,
//             0.5 + c (4 - 8|c|) for the phase c in (-0.5, 0.5], at (0.147, 0.112, 0.088, 0.126)
//             turns per host-rate second per lane (4x as many per second at 4x oversampling): a
//             slow chorus that keeps the echoes from sounding static.
//   read      r = the line d frames back, linearly interpolated (DelayLine).
//   wet       w = 2.5 u / (1 + 0.32 u^2), u = 0.4 r held to +-1/sqrt(0.32): unity gain for small
//             signals, peaking at 2.21 where the curve does; +0 below -120 dB (quietFloor).
//   feedback  x = w f A, y = x - x_prev + B y_prev: a bilinear one-pole high-pass with
//             w0 = pi / host rate (1 Hz at the host rate, the oversampling factor in Hz at the
//             internal rate the loop runs at), A = 1 / (1 + w0), B = A (1 - w0). So no DC builds
//             up in the loop. Lane 1's y returns into lanes 0 and 1, lane 2's into 2 and 3.
//   write     in - y (ping-pong lanes), then + 0 so a -0 is stored as +0.
//   out       in x (1 - m^2) + w x (m - m^2 + m^3): the dry part falls with the square of the mix,
//             the wet part rises from 0 to 1, and at m = 0.5 both are 0.75 and 0.375.
//   controls  t = time + 0.08 x -len, held to [0, 1] (1 is the line's 1.4 s); with sync, time picks
//             one of (1, 2, 3, 4, 5, 6, 8) sixteenths at the tempo, 15 / bpm s each, over 1.4 s;
//             f held to [0, 0.95]; m to [0, 1]; in poly mode each is the four lanes' mean. Each
//             goes through a one-pole smoother, coefficient 0.0001 a frame at the reference rate
//             (a time constant of 10,000 frames, 57 ms).

#include "DelayLine.h"
#include "Dsp.h"
#include "DspGlobals.h"
#include "Float4.h"
#include "OnePoleSmoother.h"

namespace dsp {

// What the echo's loop shares with the bender, which runs a line of its own.
namespace echo {
// Clamp in which NaN falls to the lower bound, so a broken control cannot poison a smoother.
inline float clampSafe(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }
// -120 dBFS. What recirculates (the wet signal read back, the feedback high-pass) is +0 below
// it, frame by frame: an echo tail then falls silent a few echoes after it is inaudible, on the
// same frame whatever the host's buffers, instead of decaying for tens of seconds towards the
// denormal floor, and the delay can rest once its line holds only the silent input's zeros.
inline float4 quietFloor(float4 x) { return dsp::select(dsp::vabs(x) < dsp::splat(1e-6f), float4{}, x); }
// The feedback high-pass's own term, B times its last output: dropped once that output is below
// the floor, so the filter ends at +0 when nothing else comes in. The test reads the last output,
// not the new one, so it runs beside the recursion instead of lengthening it.
inline float4 feedbackTerm(float4 B, float4 last) {
    return dsp::select(dsp::vabs(last) < dsp::splat(1e-6f), float4{}, B * last);
}
}  // namespace echo

struct EchoDelay : DelayLine {
    // The rates the echo runs at; the owner's, kept alive by it.
    const DspGlobals* globals = nullptr;
    float4 lfoPhase{};
    float4 wet{};
    float4 lfoRate{0.14732806f, 0.112006165f, 0.08839683f, 0.12584272f};
    float modDepth = 0.036883168f;
    float4 blockIn{};
    float4 blockOut{};
    OnePoleSmoother timeSmoother;
    OnePoleSmoother feedbackSmoother;
    OnePoleSmoother mixSmoother;
    // The next block starts the smoothers on its first frame's targets instead of gliding there:
    // set when the delay is made (before the patch gives it its settings) and by a reset, while
    // the line is empty, so the first note meets the echo a later one meets.
    bool placeAtTargets = true;

    explicit EchoDelay(const DspGlobals* globals);
    // Whether settled blocks whose delays lie in [2, length - 1) take two frames a step: set where
    // the processor has eight-lane registers (AVX2), since builds for older processors spell the
    // eight-lane operations out lane by lane. Both ways give the same values; tests switch it to
    // compare them.
    static bool twoFrameLoop;
    // Likewise four frames a step, in sixteen-lane registers (AVX-512), for delays of 4 or more.
    static bool fourFrameLoop;
    // Whether settled blocks with the mix and the feedback at zero only record the input and pass
    // it on, computing the wet path where it can still show (see runDry). Both ways give the same
    // values; tests switch it off to compare them.
    static bool dryLoop;

    // One block's inputs and output; len may be null. `tempo` is the effective tempo in beats a
    // minute; at rest (`resting`) the modulation stands still.
    struct Io {
        const float4* in;
        const float4* timeIn;
        const float4* len;
        const float4* fed;
        const float4* mixIn;
        float4* out;
        bool poly;
        float sync;
        float tempo;
        bool resting;
    };
    void process(const Io& io);
    // Sets the smoothed time, feedback and mix at once, skipping their glide.
    void cook(float time, float feedback, float mix);
    // Each lane's delay in frames for a smoothed time of 1: lanes 0 and 2 delay by half.
    float4 timeScale() const {
        const float half = static_cast<float>(length / 2 - 1), full = static_cast<float>(length - 1);
        return float4{half, full, half, full};
    }
    // How far the modulation pulls each lane's delay in, at most (held to the delay itself).
    float4 depthCap() const { return modDepth * float4{1200.0f, 912.3f, 720.0f, 1025.0f}; }

private:
    struct Block;
    struct Loop;
    // process() itself, in the kernel clones (DSP_KERNEL_CLONES): clang 14 names a cloned function
    // so that only its own file can call it.
    void processBlock(const Io& io);
    struct Settings;
    // The stages of process(): the block's coefficients and targets at control rate; whether the
    // smoothers can be skipped for the block; then one of the frame loops: settled in two-frame
    // steps, settled frame by frame, or with the smoothers stepping.
    Block prepare(const Io& io);
    void frameTargets(const Block& b, int i, float& timeTarget, float& feedbackTarget, float& mixTarget) const;
    bool settledBlock(const Block& b);
    void runSettledTwoFrames(const Block& b, Loop& loop, const Settings& s);
    void runSettledFourFrames(const Block& b, Loop& loop, const Settings& s);
    void runSettled(const Block& b, Loop& loop, const Settings& s, bool held);
    // Whether a settled block with these settings and this loop state may take runDry.
    static bool dryBlock(const Settings& s, const Loop& loop);
    template <bool held>
    static void runDry(const Block& b, Loop& loop, const Settings& s);
    void runGliding(const Block& b, Loop& loop);
    template <bool held>
    static void runFrame(const Block& b, Loop& loop, int i, const Settings& k);
};

}  // namespace dsp
