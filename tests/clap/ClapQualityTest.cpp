// SPDX-License-Identifier: GPL-3.0-or-later
// The engine quality through the CLAP plug-in: the Quality parameter and its texts, its place in
// the saved state, the render mode's Studio, and the latency told to the host, held to the delay
// measured through the effect and on the instrument's notes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ClapRig.h"
#include "ParameterTable.h"
#include "QualityChoice.h"
#include "StereoRender.h"

// Named: the suite is built as one unit with the host test.
namespace clap_quality {

using corvan::lv2::Variant;

constexpr const char* kInstrumentId = "net.corvan.instrument";
constexpr const char* kEffectId = "net.corvan.effect";
constexpr uint32_t kImpulseAt = 1000;

clap_id idOfSymbol(Variant v, const char* symbol) { return corvan::lv2::pinnedPort(v, symbol).value(); }
clap_id qualityId(Variant v) { return idOfSymbol(v, corvan::plugin::kQualitySymbol); }

// The host's flush of one parameter value, outside processing.
void choose(ClapPlugin& p, clap_id id, double value) {
    ClapEvents events;
    events.param(0, id, value);
    ClapOutEvents out;
    p.params()->flush(p.plugin(), events.list(), out.list());
}

uint32_t reportedLatency(const ClapPlugin& p) {
    const auto* latency = p.extension<clap_plugin_latency_t>(kClapExtLatency);
    return latency ? latency->get(p.plugin()) : UINT32_MAX;
}

// The frame of the left channel's largest magnitude.
long peakFrame(const std::vector<float>& stereo) {
    long best = 0;
    for (size_t i = 0; i < stereo.size() / 2; ++i)
        if (std::fabs(stereo[2 * i]) > std::fabs(stereo[2 * size_t(best)])) best = long(i);
    return best;
}

// The first frame whose left sample reaches a tenth of the render's peak.
long onsetFrame(const std::vector<float>& stereo) {
    const float top = std::fabs(stereo[2 * size_t(peakFrame(stereo))]);
    for (size_t i = 0; i < stereo.size() / 2; ++i)
        if (std::fabs(stereo[2 * i]) >= 0.1f * top) return long(i);
    return -1;
}

// The effect chosen to `q` (activated afresh, as a host restarts it), an impulse at kImpulseAt.
struct Measured {
    long delay;
    uint32_t told;
};
Measured impulseThroughEffect(EngineQuality q, double rate = 48000.0, uint32_t block = 256) {
    ClapPlugin p(kEffectId, rate);
    choose(p, qualityId(Variant::Effect), corvan::plugin::valueOfQuality(q));
    // The initial patch's low-pass filter opened all the way and without resonance, so the
    // impulse keeps its shape and the peak shows the stages' delay alone.
    clap_param_info_t info;
    for (uint32_t i = 0; i < p.params()->count(p.plugin()); ++i)
        if (p.params()->get_info(p.plugin(), i, &info)) {
            if (info.id == idOfSymbol(Variant::Effect, "vcf0_freq_k")) choose(p, info.id, info.max_value);
            if (info.id == idOfSymbol(Variant::Effect, "vcf0_regen_k")) choose(p, info.id, info.min_value);
        }
    p.activate(rate, 8192);
    std::vector<float> input(8192, 0.0f);
    input[kImpulseAt] = 0.5f;
    const std::vector<float> out = p.play(8192, block, {}, &input);
    return {peakFrame(out) - long(kImpulseAt), reportedLatency(p)};
}

}  // namespace clap_quality

using namespace clap_quality;

class ClapQuality : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(ClapWorld::get().factory, nullptr) << "corvan.clap: " << ::dlerror(); }
};

// What the host reads is where the impulse comes out, in both qualities, whatever the rate and
// the block length.
TEST_F(ClapQuality, TheLatencyToldIsTheDelayOfAnImpulseThroughTheEffect) {
    struct Case {
        double rate;
        uint32_t block;
    };
    for (const Case c : {Case{48000.0, 256}, Case{44100.0, 64}, Case{96000.0, 1024}})
        for (const EngineQuality q : {EngineQuality::Live, EngineQuality::Studio}) {
            SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block) + ", " +
                         corvan::plugin::qualityLabel(q));
            const Measured m = impulseThroughEffect(q, c.rate, c.block);
            EXPECT_EQ(m.told, corvan::plugin::latencyFrames(q, true));
            EXPECT_NEAR(double(m.delay), double(m.told), 2.0);
        }
}

// A note sounds later at Live by as much as the latency told grows.
TEST_F(ClapQuality, ANoteSoundsAsLateAsTheLatencyTold) {
    long onset[2] = {0, 0};
    uint32_t told[2] = {0, 0};
    for (const EngineQuality q : {EngineQuality::Live, EngineQuality::Studio}) {
        ClapPlugin p(kInstrumentId);
        choose(p, qualityId(Variant::Instrument), corvan::plugin::valueOfQuality(q));
        p.activate(48000.0, 8192);
        ClapEvents notes;
        notes.note(kClapEventNoteOn, 2000, 60, 1.0);
        const std::vector<float> out = p.play(8192, 256, notes);
        onset[int(q)] = onsetFrame(out);
        told[int(q)] = reportedLatency(p);
    }
    ASSERT_GE(onset[0], 2000);
    EXPECT_NEAR(double(onset[0] - onset[1]), double(told[0]) - double(told[1]), 2.0);
}

// Live by default; Studio while the host renders offline; a choice made while active asks for a
// restart, whose activation tells the host the new latency; the texts read and are taken back.
TEST_F(ClapQuality, TheChoiceAndTheRenderModeSetTheLatencyAtActivation) {
    ClapPlugin p(kInstrumentId);
    ASSERT_TRUE(p.ok());
    const clap_id id = qualityId(Variant::Instrument);
    EXPECT_EQ(p.value(id), corvan::plugin::valueOfQuality(EngineQuality::Live));
    EXPECT_EQ(reportedLatency(p), corvan::plugin::latencyFrames(EngineQuality::Live, false));
    const int changesAtStart = p.calls.latencyChanges.load();

    const auto* render = p.extension<clap_plugin_render_t>(kClapExtRender);
    ASSERT_TRUE(render);
    ASSERT_TRUE(render->set(p.plugin(), kClapRenderOffline));
    EXPECT_EQ(p.calls.restartRequests.load(), 1);
    p.activate(48000.0, 8192);
    EXPECT_EQ(reportedLatency(p), corvan::plugin::latencyFrames(EngineQuality::Studio, false));
    EXPECT_EQ(p.calls.latencyChanges.load(), changesAtStart + 1);
    EXPECT_EQ(p.value(id), corvan::plugin::valueOfQuality(EngineQuality::Live)) << "the choice for real time stays";
    ASSERT_TRUE(render->set(p.plugin(), kClapRenderRealtime));
    p.activate(48000.0, 8192);

    ClapEvents studio;
    studio.param(0, id, 1.0);
    p.process(256, studio);
    EXPECT_EQ(p.value(id), corvan::plugin::valueOfQuality(EngineQuality::Studio));
    EXPECT_EQ(p.calls.restartRequests.load(), 3);
    p.activate(48000.0, 8192);
    EXPECT_EQ(reportedLatency(p), corvan::plugin::latencyFrames(EngineQuality::Studio, false));

    char text[64];
    ASSERT_TRUE(p.params()->value_to_text(p.plugin(), id, 0.0, text, sizeof text));
    EXPECT_STREQ(text, "Live");
    ASSERT_TRUE(p.params()->value_to_text(p.plugin(), id, 1.0, text, sizeof text));
    EXPECT_STREQ(text, "Studio");
    double value = -1.0;
    ASSERT_TRUE(p.params()->text_to_value(p.plugin(), id, "studio", &value));
    EXPECT_EQ(value, 1.0);
    EXPECT_FALSE(p.params()->text_to_value(p.plugin(), id, "best", &value));
}

// The choice is saved with the state; a state without it (an older one) loads as Live.
TEST_F(ClapQuality, TheChoiceIsSavedAndAnOldStateLoadsAsLive) {
    const clap_id id = qualityId(Variant::Instrument);
    std::vector<uint8_t> saved;
    {
        ClapPlugin p(kInstrumentId);
        choose(p, id, 1.0);
        saved = p.save();
    }
    ASSERT_FALSE(saved.empty());
    ClapPlugin again(kInstrumentId);
    ASSERT_TRUE(again.load(saved));
    EXPECT_EQ(again.value(id), corvan::plugin::valueOfQuality(EngineQuality::Studio));

    platform::PlistReadResult read = platform::readPropertyList(saved);
    ASSERT_TRUE(read && read.value->dictionary());
    platform::PlistDictionary old = *read.value->dictionary();
    ASSERT_EQ(old.erase(corvan::plugin::kQualityKey), 1u);
    const std::optional<std::vector<uint8_t>> oldBytes =
        platform::writePropertyList(platform::PlistValue(old), platform::PlistFormat::binary);
    ASSERT_TRUE(oldBytes);
    ASSERT_TRUE(again.load(*oldBytes));
    EXPECT_EQ(again.value(id), corvan::plugin::valueOfQuality(EngineQuality::Live));
}
