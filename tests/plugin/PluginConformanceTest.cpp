// SPDX-License-Identifier: GPL-3.0-or-later
// One table of the checks the field's plug-in validators make, run through the same cases for
// each format's effect as a host loads it (LV2 through lilv, CLAP and VST3 through their test
// hosts): the saved state with the bypass and a state saved by another format, loads with nothing
// rendering, parameter and program changes beside processing, sample rates refused where the host
// offers them, block lengths, quiet output and its silence reports, the editor opened and closed
// while processing, the tail before activation, values read back within range, and instances made
// and destroyed on threads. A format's adapter is one row; each case is written once.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConformanceHosts.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

using conformance::Host;

// A format's row: its effect, and its instrument for the cases about programs.
struct Format {
    const char* name;
    std::function<std::unique_ptr<Host>(bool instrument)> host;
    std::unique_ptr<Host> make() const { return host(false); }
    std::unique_ptr<Host> makeInstrument() const { return host(true); }
};

const Format kFormats[] = {
    {"LV2", conformance::makeLv2},
    {"CLAP", conformance::makeClap},
    {"VST3", conformance::makeVst3},
};

class Conformance : public ::testing::TestWithParam<Format> {};

std::string nameOf(const ::testing::TestParamInfo<Format>& info) { return info.param.name; }

// A second of a 441 Hz sine at half scale: what the effect is given to play.
std::vector<float> tone(uint32_t frames) {
    std::vector<float> out(frames);
    for (uint32_t i = 0; i < frames; ++i) out[i] = 0.5f * float(std::sin(2.0 * M_PI * 441.0 * i / 48000.0));
    return out;
}

double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    double most = 0.0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, double(std::fabs(a[i] - b[i])));
    return most;
}

double energy(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += double(s) * double(s);
    return sum;
}

// A session saved with the effect bypassed reopens bypassed, and one saved active reopens active.
TEST_P(Conformance, TheSavedStateHoldsTheBypass) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    host->play(1024);
    host->setBypass(1.0);
    EXPECT_EQ(host->bypass(), 1.0);
    const std::vector<uint8_t> bypassed = host->save();
    host->setBypass(0.0);
    const std::vector<uint8_t> active = host->save();
    ASSERT_FALSE(bypassed.empty());
    ASSERT_TRUE(host->load(bypassed));
    EXPECT_EQ(host->bypass(), 1.0);
    host->play(512);
    ASSERT_TRUE(host->load(active));
    EXPECT_EQ(host->bypass(), 0.0);
}

// A state moves between formats: the effect's program always, and the bypass where both formats
// keep it in the plug-in's state (an LV2 host keeps the bypass port's value itself).
TEST_P(Conformance, AStateOfEveryOtherFormatLoads) {
    const std::vector<float> input = tone(4096);
    for (const Format& other : kFormats) {
        SCOPED_TRACE(std::string("saved by ") + other.name);
        std::unique_ptr<Host> from = other.make();
        std::unique_ptr<Host> to = GetParam().make();
        std::unique_ptr<Host> fresh = GetParam().make();
        ASSERT_TRUE(from->ok() && to->ok() && fresh->ok());
        ASSERT_GT(fresh->programs(), 0u);
        ASSERT_TRUE(from->loadProgram(0));
        from->setBypass(1.0);
        ASSERT_TRUE(to->loadPortable(from->portable()));
        if (from->stateCarriesBypass() && to->stateCarriesBypass()) {
            EXPECT_EQ(to->bypass(), 1.0);
        }
        // The program came along: the loaded instance plays as one that loaded it itself.
        to->setBypass(0.0);
        ASSERT_TRUE(fresh->loadProgram(0));
        fresh->setBypass(0.0);
        EXPECT_LT(maxDifference(to->render(input, 256), fresh->render(input, 256)), 1e-6);
    }
}

// A load on an instance that played and then stopped (nothing renders any more) happens at once:
// it never waits for a render's acknowledgement that cannot come. A wait for one costs a quarter
// of a second; the load may take at most a tenth of a second longer than the same load on the
// fresh instance did (the rest is the load's own work, which the sanitizers slow).
TEST_P(Conformance, ALoadWithNothingRenderingDoesNotWaitForARender) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    const std::vector<uint8_t> state = host->save();
    auto timedLoad = [&] {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(host->load(state));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double fresh = timedLoad();
    host->play(200 * 256);
    host->stopProcessing();
    EXPECT_LT(timedLoad(), fresh + 0.1);
}

// The host's main thread and its audio thread change the bypass 500 times each at once, the
// main thread reading it back meanwhile: no crash, only values that were set are read (nothing
// torn or out of range), and the last value set wins.
TEST_P(Conformance, ParameterChangesFromTheMainAndTheAudioThreadAtOnce) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    std::atomic<bool> mainDone{false};
    std::thread audio([&] {
        conformance::AudioThread mark;
        for (int i = 0; i < 500 || !mainDone; ++i) host->block(64, i < 500 ? double(i % 2) : -1.0);
    });
    for (int i = 0; i < 500; ++i) {
        host->changeWhilePlaying(double((i + 1) % 2));
        const double seen = host->bypassWhilePlaying();
        EXPECT_TRUE(seen == 0.0 || seen == 1.0) << seen;
    }
    mainDone = true;
    audio.join();
    for (double last : {1.0, 0.0}) {
        host->changeWhilePlaying(last);
        host->block(64, -1.0);
        EXPECT_EQ(host->bypass(), last);
    }
}

// The instrument's programs (presets) chosen on the main thread while the audio thread plays a
// note: every block stays finite, and the last program chosen is the one the instance holds.
TEST_P(Conformance, ProgramChangesWhileProcessing) {
    std::unique_ptr<Host> host = GetParam().makeInstrument();
    ASSERT_TRUE(host->ok());
    const size_t programs = host->programs();
    ASSERT_GT(programs, 2u);
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        conformance::AudioThread mark;
        std::vector<float> out;
        for (bool first = true; !done; first = false) {
            host->process(nullptr, 256, out, -1.0, first ? 60 : -1);
            for (float s : out)
                if (!std::isfinite(s)) finite = false;
        }
    });
    for (size_t i = 0; i < 40; ++i) EXPECT_TRUE(host->loadProgram(i % programs)) << i;
    EXPECT_TRUE(host->loadProgram(1));
    done = true;
    audio.join();
    EXPECT_TRUE(finite);
    std::unique_ptr<Host> reference = GetParam().makeInstrument();
    ASSERT_TRUE(reference->loadProgram(1));
    EXPECT_EQ(host->portable(), reference->portable());
}

// The rates the engine does not play are refused where the host offers them, cleanly; the ones it
// plays are taken.
TEST_P(Conformance, SampleRatesOutsideTheEnginesAreRefusedAtSetUp) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    for (double rate : {1234.57, 7999.0, 384001.0, 1.23e6, 0.0, -48000.0, double(NAN)})
        EXPECT_FALSE(host->setUp(rate)) << rate;
    for (double rate : {8000.0, 44100.0, 96000.0, 384000.0}) EXPECT_TRUE(host->setUp(rate)) << rate;
}

// Blocks of any length from 1 to 8,192 frames, odd ones too, play the same sound: finite, and with
// the energy the same input has in blocks of 256.
TEST_P(Conformance, BlocksOfAnyLengthPlayTheSameSound) {
    const std::vector<float> input = tone(3 * 8192);
    std::unique_ptr<Host> reference = GetParam().make();
    ASSERT_TRUE(reference->ok());
    const double expected = energy(reference->render(input, 256));
    ASSERT_GT(expected, 1.0);
    for (uint32_t block : {1u, 2u, 3u, 17u, 64u, 127u, 1000u, 4095u, 8191u, 8192u}) {
        SCOPED_TRACE(block);
        std::unique_ptr<Host> host = GetParam().make();
        const std::vector<float> out = host->render(input, block);
        ASSERT_EQ(out.size(), 2 * input.size());
        for (float s : out) ASSERT_TRUE(std::isfinite(s));
        EXPECT_NEAR(energy(out), expected, 0.02 * expected);
    }
}

// Silent input gives quiet output (the engine's noise floor is far below -100 dB), and the
// bypassed effect exact silence; a format's silence report says so exactly when a block is all
// zeros, and sound is never reported silent.
TEST_P(Conformance, QuietInputIsQuietOutput) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    std::vector<float> out;
    const std::vector<float> silence(512, 0.0f);
    auto zeros = [&] { return std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }); };
    for (int i = 0; i < 20; ++i) host->process(silence.data(), 512, out);
    for (float s : out) ASSERT_LT(std::fabs(s), 1e-5f);
    if (std::optional<bool> flag = host->reportedSilent()) {
        EXPECT_EQ(*flag, zeros());
    }
    host->setBypass(1.0);
    for (int i = 0; i < 20; ++i) host->process(silence.data(), 512, out);
    EXPECT_TRUE(zeros()) << "the bypassed effect adds to silence";
    if (std::optional<bool> flag = host->reportedSilent()) {
        EXPECT_TRUE(*flag);
    }
    host->setBypass(0.0);
    const std::vector<float> input = tone(512);
    host->process(input.data(), 512, out);
    EXPECT_GT(energy(out), 1.0);
    if (std::optional<bool> flag = host->reportedSilent()) {
        EXPECT_FALSE(*flag);
    }
}

// The editor opened and closed, again and again, in a host's window while the audio thread
// processes: the sound plays on, finite. Needs an X display (the suite's Xvfb run); skipped
// without one.
TEST_P(Conformance, TheEditorOpensAndClosesWhileProcessing) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        GTEST_SKIP() << "no X display";
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1280, 800, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(x, window);
    xcb_flush(x);
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    const std::vector<float> input = tone(256);
    std::thread audio([&] {
        conformance::AudioThread mark;
        std::vector<float> out;
        while (!done) {
            host->process(input.data(), 256, out);
            for (float s : out)
                if (!std::isfinite(s)) finite = false;
            ++blocks;
        }
    });
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(host->openAndCloseEditor(window)) << i;
    const int before = blocks;
    while (blocks < before + 4) std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_TRUE(finite);
    xcb_destroy_window(x, window);
    xcb_disconnect(x);
}

// The voices' releases and the echo ring on after the input stops: a host asking before it
// activates hears that too, in frames of the rate it set up.
TEST_P(Conformance, TheTailIsKnownBeforeActivation) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    ASSERT_TRUE(host->setUp(48000.0));
    const std::optional<uint32_t> tail = host->tailBeforeActivation();
    if (!tail) GTEST_SKIP() << "the format has no tail";
    EXPECT_GE(*tail, 10u * 48000u);
    EXPECT_LT(*tail, 120u * 48000u);
}

// A value far outside the parameter's range is read back within it, where the plug-in holds the
// value (an LV2 port's value is the host's own).
TEST_P(Conformance, ValuesOutOfRangeReadBackWithinIt) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    if (!host->stateCarriesBypass()) GTEST_SKIP() << "the host holds the value";
    host->setBypass(1e300);
    EXPECT_EQ(host->bypass(), 1.0);
    host->setBypass(-1e300);
    EXPECT_EQ(host->bypass(), 0.0);
}

// Fifty instances made, played and destroyed on five threads at once.
TEST_P(Conformance, InstancesComeAndGoOnThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 5; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                std::unique_ptr<Host> host = GetParam().make();
                if (!host->ok()) continue;
                host->play(256);
                ++good;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good.load(), 50);
}

INSTANTIATE_TEST_SUITE_P(Formats, Conformance, ::testing::ValuesIn(kFormats), nameOf);

// CLAP only: a state the host loads is the host's own, so the values it restores reach the host as
// a rescan, never as parameter changes (which mark an unchanged session modified), neither at once
// nor in the blocks and flushes after.
TEST(ClapConformance, ALoadedStateIsNotReportedAsChanges) {
    ClapPlugin synth("net.corvan.instrument");
    ASSERT_TRUE(synth.ok());
    synth.play(1024, 256);
    ASSERT_TRUE(synth.load(tutorialState()));
    synth.outEvents.clear();
    synth.play(8192, 256);
    ClapEvents none;
    synth.params()->flush(synth.plugin(), none.list(), synth.outEvents.list());
    size_t values = 0;
    for (const ClapOutEvents::Seen& e : synth.outEvents.seen()) values += e.type == kClapEventParamValue;
    EXPECT_EQ(values, 0u);
}

// VST3 only: the controller answers with the value the host just set while processing, before
// the processor has the host's point for it.
TEST(Vst3Conformance, TheControllerReturnsWhatTheHostSetWhileProcessing) {
    Vst3Instance fx(corvan::vst3::kEffectClassId);
    ASSERT_TRUE(fx.ok());
    vst3abi::ParameterInfo info;
    vst3abi::ParamID id = 0xFFFFFFFFu;
    for (int32_t i = 0; i < fx.controller->getParameterCount() && id == 0xFFFFFFFFu; ++i)
        if (fx.controller->getParameterInfo(i, info) == vst3abi::kResultOk && info.stepCount == 0 &&
            !(info.flags & (vst3abi::ParameterInfo::kIsBypass | vst3abi::ParameterInfo::kIsHidden)))
            id = info.id;
    ASSERT_NE(id, 0xFFFFFFFFu);
    fx.play(256, 256);
    const double before = fx.controller->getParamNormalized(id);
    const double set = before < 0.5 ? 0.75 : 0.25;
    ASSERT_EQ(fx.controller->setParamNormalized(id, set), vst3abi::kResultOk);
    EXPECT_EQ(fx.controller->getParamNormalized(id), set);
    // The processor takes it with the host's point; the value holds.
    fx.play(256, 256, rig::Timeline().point(0, id, set));
    EXPECT_NEAR(fx.controller->getParamNormalized(id), set, 1e-6);
}

// VST3 only: the instrument's hidden controller parameters stay within [0, 1].
TEST(Vst3Conformance, HiddenControllerParametersStayWithinRange) {
    Vst3Instance synth(corvan::vst3::kInstrumentClassId);
    ASSERT_TRUE(synth.ok());
    const vst3abi::ParamID id = corvan::vst3::kMidiParamBase + 1;  // the modulation wheel
    for (double value : {1e300, 7.0, -3.0}) {
        synth.controller->setParamNormalized(id, value);
        const double read = synth.controller->getParamNormalized(id);
        EXPECT_GE(read, 0.0) << value;
        EXPECT_LE(read, 1.0) << value;
    }
}

}  // namespace
