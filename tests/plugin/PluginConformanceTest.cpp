// SPDX-License-Identifier: GPL-3.0-or-later
// One table of the checks the field's plug-in validators make, run through the same cases for
// each format's object as a host loads it (CLAP and VST3 here, through their test hosts): the
// saved state with the effect's bypass and a state saved by the other format, sample rates refused
// where the host offers them, the tail before activation, values the host sets while processing
// read back at once, out-of-range values read back within range, and instances made and destroyed
// on threads. Rows for further formats and cases go into the table below.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClapRig.h"
#include "Vst3Rig.h"

namespace {

using corvan::vst3::kEffectClassId;
using corvan::vst3::kInstrumentClassId;

// The effect as a host drives it, whatever the format.
class Host {
public:
    virtual ~Host() = default;
    virtual bool ok() const = 0;
    // Sets the bypass as the host's automation does (1 passes the input through), between blocks.
    virtual void setBypass(double value) = 0;
    // The bypass as the host reads it back (0 to 1).
    virtual double bypass() = 0;
    virtual void play(uint32_t frames) = 0;
    virtual std::vector<uint8_t> save() = 0;
    virtual bool load(const std::vector<uint8_t>& bytes) = 0;
    // The format's set-up at `rate` before activation: false where refused there.
    virtual bool setUp(double rate) = 0;
    // The tail in frames at the rate set up, before activation.
    virtual uint32_t tailBeforeActivation() = 0;
};

class ClapHost final : public Host {
public:
    explicit ClapHost(const char* id = "net.corvan.effect") : plugin_(id) {
        if (!plugin_.plugin()) return;
        for (uint32_t i = 0; i < plugin_.params()->count(plugin_.plugin()); ++i) {
            clap_param_info_t info{};
            if (plugin_.params()->get_info(plugin_.plugin(), i, &info) && (info.flags & kClapParamIsBypass))
                bypass_ = info.id;
        }
    }
    bool ok() const override { return plugin_.ok() && bypass_ != kClapInvalidId; }
    void setBypass(double value) override {
        ClapEvents events;
        events.param(0, bypass_, value);
        plugin_.params()->flush(plugin_.plugin(), events.list(), nullptr);
    }
    double bypass() override { return plugin_.value(bypass_); }
    void play(uint32_t frames) override { plugin_.play(frames, 256); }
    std::vector<uint8_t> save() override { return plugin_.save(); }
    bool load(const std::vector<uint8_t>& bytes) override { return plugin_.load(bytes); }
    bool setUp(double rate) override {
        plugin_.deactivate();
        return plugin_.activate(rate, 512);
    }
    uint32_t tailBeforeActivation() override {
        plugin_.deactivate();
        const auto* tail = plugin_.extension<clap_plugin_tail_t>(kClapExtTail);
        return tail ? tail->get(plugin_.plugin()) : 0;
    }

private:
    ClapPlugin plugin_;
    clap_id bypass_ = kClapInvalidId;
};

class Vst3Host final : public Host {
public:
    explicit Vst3Host(const vst3abi::Uid& cid = kEffectClassId) : instance_(cid) {
        if (!instance_.controller) return;
        vst3abi::ParameterInfo info;
        for (int32_t i = 0; i < instance_.controller->getParameterCount(); ++i)
            if (instance_.controller->getParameterInfo(i, info) == vst3abi::kResultOk &&
                (info.flags & vst3abi::ParameterInfo::kIsBypass))
                bypass_ = info.id;
    }
    bool ok() const override { return instance_.ok() && bypass_ != kNone; }
    // As a host does: the controller hears it, and the processor gets it as a point of the next block.
    void setBypass(double value) override {
        instance_.controller->setParamNormalized(bypass_, value);
        instance_.play(64, 64, rig::Timeline().point(0, bypass_, value));
    }
    double bypass() override { return instance_.controller->getParamNormalized(bypass_); }
    void play(uint32_t frames) override { instance_.play(frames, 256); }
    std::vector<uint8_t> save() override { return instance_.save(); }
    bool load(const std::vector<uint8_t>& bytes) override { return instance_.load(bytes); }
    bool setUp(double rate) override {
        instance_.deactivate();
        vst3abi::ProcessSetup setup{vst3abi::kRealtime, vst3abi::kSample32, 512, rate};
        return instance_.processor->setupProcessing(setup) == vst3abi::kResultOk;
    }
    uint32_t tailBeforeActivation() override {
        instance_.deactivate();
        return instance_.processor->getTailSamples();
    }
    Vst3Instance& instance() { return instance_; }

private:
    static constexpr vst3abi::ParamID kNone = 0xFFFFFFFFu;
    Vst3Instance instance_;
    vst3abi::ParamID bypass_ = kNone;
};

struct Format {
    const char* name;
    std::function<std::unique_ptr<Host>()> make;
};

const Format kFormats[] = {
    {"CLAP", [] { return std::make_unique<ClapHost>(); }},
    {"VST3", [] { return std::make_unique<Vst3Host>(); }},
};

class Conformance : public ::testing::TestWithParam<Format> {};

std::string nameOf(const ::testing::TestParamInfo<Format>& info) { return info.param.name; }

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

// A state moves between formats, bypass and all.
TEST_P(Conformance, AStateOfEveryOtherFormatLoadsWithItsBypass) {
    for (const Format& other : kFormats) {
        SCOPED_TRACE(std::string("saved by ") + other.name);
        std::unique_ptr<Host> from = other.make();
        std::unique_ptr<Host> to = GetParam().make();
        ASSERT_TRUE(from->ok() && to->ok());
        from->setBypass(1.0);
        ASSERT_TRUE(to->load(from->save()));
        EXPECT_EQ(to->bypass(), 1.0);
    }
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

// The voices' releases and the echo ring on after the input stops: a host asking before it
// activates hears that too, in frames of the rate it set up.
TEST_P(Conformance, TheTailIsKnownBeforeActivation) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    ASSERT_TRUE(host->setUp(48000.0));
    const uint32_t tail = host->tailBeforeActivation();
    EXPECT_GE(tail, 10u * 48000u);
    EXPECT_LT(tail, 120u * 48000u);
}

// A value far outside the parameter's range is read back within it.
TEST_P(Conformance, ValuesOutOfRangeReadBackWithinIt) {
    std::unique_ptr<Host> host = GetParam().make();
    ASSERT_TRUE(host->ok());
    host->setBypass(1e300);
    EXPECT_EQ(host->bypass(), 1.0);
    host->setBypass(-1e300);
    EXPECT_EQ(host->bypass(), 0.0);
}

// Instances made, played and destroyed on several threads at once.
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
    Vst3Host host;
    ASSERT_TRUE(host.ok());
    Vst3Instance& fx = host.instance();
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
    Vst3Instance synth(kInstrumentClassId);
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
