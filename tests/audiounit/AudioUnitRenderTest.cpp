// SPDX-License-Identifier: GPL-3.0-or-later
// The render block through the scripted host: slicing and sample-accurate events whatever the
// host's buffer size, long buffers in pieces, rates, allocation errors, events stamped before
// the buffer or past 2^32 samples, tempo, effect input through the bridge, the bridge-output
// variant and MIDI output.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "AuRig.h"
#include "Signal.h"

namespace {

constexpr uint64_t kVolume = 57;  // syn_volume_k

// True when every sample is finite and either zero or a normal number.
bool clean(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v) || (v != 0.0f && std::fabs(v) < FLT_MIN)) return false;
    return true;
}

// Saw to the trunk; a note held, a volume automation at offsets no slice boundary shares, then
// the note released and the tail rendered. The notes sit at offsets that no host buffer size
// tested shares a boundary with, so a note applied at the start of its slice instead of its own
// frame shows as a difference.
std::vector<float> scriptedRender(uint32_t bufferFrames, int64_t startSample = 0, double rate = 44100.0) {
    AuRig rig(corvanInstrumentDescription(), rate);
    EXPECT_TRUE(rig.allocated);
    EXPECT_TRUE(rig.cable("vco0_saw", "trunk_left"));
    EXPECT_TRUE(rig.cable("vco0_sin", "trunk_right"));
    auto& h = *rig.host;
    h.sampleTime = startSample;
    h.midi(startSample + 1001, {0x90, 57, 100});
    for (int64_t at : {3001, 3002, 5077, 7333, 9999})
        h.parameter(startSample + at, kVolume, 0.2f + 0.0001f * static_cast<float>(at % 1000));
    h.ramp(startSample + 12345, kVolume, 0.5f, 64);
    h.midi(startSample + 15237, {0x80, 57, 0});
    return h.render(1088 * 18, bufferFrames);
}

// Voices whose gate is open.
int openGates(AuRig& rig) {
    int open = 0;
    for (int v = 0; v < 4; ++v) open += rig.graph()->isVoiceGateClosed(v) ? 0 : 1;
    return open;
}

}  // namespace

TEST(AudioUnitRender, OutputDoesNotDependOnTheHostBufferSize) {
    const std::vector<float> reference = scriptedRender(256);
    ASSERT_GT(measure::rms(channel(reference, 0), 1088), 0.01);
    EXPECT_TRUE(clean(reference));
    for (uint32_t frames : {1u, 17u, 64u, 1024u, 4096u}) {
        const std::vector<float> out = scriptedRender(frames);
        ASSERT_EQ(out.size(), reference.size());
        size_t firstDifference = out.size();
        for (size_t i = 0; i < out.size() && firstDifference == out.size(); ++i)
            if (std::fabs(out[i] - reference[i]) > 1e-6f) firstDifference = i;
        EXPECT_EQ(firstDifference, out.size()) << frames << "-frame buffers differ from frame " << firstDifference / 2;
        EXPECT_TRUE(clean(out)) << frames;
    }
}

TEST(AudioUnitRender, EventOffsetsStayExactPastTwoToThe32Samples) {
    const std::vector<float> reference = scriptedRender(256);
    for (int64_t start : {(int64_t{1} << 32) - 3000, (int64_t{1} << 32) + 77, int64_t{1} << 40}) {
        const std::vector<float> out = scriptedRender(256, start);
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - reference[i]));
        EXPECT_LE(worst, 1e-6f) << "start " << start;
    }
}

TEST(AudioUnitRender, LongBuffersArePiecedAndNeverBorrowPastTheBusBuffer) {
    AuRig rig;
    ASSERT_TRUE(rig.cable("vco0_saw", "trunk_left"));
    rig.host->midi(0, {0x90, 57, 100});
    std::vector<float> left(8192), right(8192);
    EXPECT_EQ(rig.host->renderBuffer(8192, left.data(), right.data()), 0);
    EXPECT_GT(measure::rms(left, 6000), 0.01);  // the last piece was rendered too
    // Without host buffers the unit lends its own, which hold 2048 frames: refused, not overrun.
    rig.host->hostOutputBuffers = false;
    EXPECT_EQ(rig.host->renderBuffer(2048, left.data(), right.data()), 0);
    EXPECT_EQ(rig.host->renderBuffer(2049, left.data(), right.data()), platform::kErrTooManyFramesToProcess);
}

TEST(AudioUnitRender, InterleavedHostBufferTooSmallForItsStrideIsRefused) {
    // Rendered before allocation, so the host's channel count is kept and is the write stride.
    AuRig rig(corvanInstrumentDescription(), 44100.0, false);
    ASSERT_TRUE(rig.cable("vco0_saw", "trunk_left"));
    auto block = rig.unit->internalRenderBlock();
    constexpr uint32_t n = 256;
    for (uint32_t bytes : {n * 4u, n * 8u}) {
        std::vector<float> data(bytes / 4, 0.0f);
        platform::AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = 2;
        list.mBuffers[0].mDataByteSize = bytes;
        list.mBuffers[0].mData = data.data();
        platform::AudioTimeStamp ts;
        platform::AudioUnitRenderActionFlags flags = 0;
        const int32_t status = block(&flags, &ts, n, 0, &list, nullptr, nullptr);
        EXPECT_EQ(status, bytes < n * 8u ? platform::kErrTooManyFramesToProcess : 0) << bytes;
    }
}

TEST(AudioUnitRender, InputPullGetsTheHostTimeStamp) {
    AuRig rig(corvanEffectDescription());
    ASSERT_TRUE(rig.allocated);
    auto block = rig.unit->internalRenderBlock();
    platform::AudioTimeStamp seen;
    uint32_t seenFrames = 0;
    platform::AURenderPullInputBlock pull = [&](platform::AudioUnitRenderActionFlags*,
                                                const platform::AudioTimeStamp* ts, uint32_t frames, int64_t bus,
                                                platform::AudioBufferList*) -> int32_t {
        EXPECT_EQ(bus, 0);
        seen = *ts;
        seenFrames = frames;
        return 0;
    };
    std::vector<float> left(128), right(128);
    platform::AudioBufferList list;
    list.mNumberBuffers = 2;
    for (uint32_t c = 0; c < 2; ++c) {
        list.mBuffers[c].mDataByteSize = 128 * 4;
        list.mBuffers[c].mData = c == 0 ? left.data() : right.data();
    }
    platform::AudioTimeStamp ts;
    ts.mSampleTime = 4096.0;
    ts.mHostTime = 777;
    ts.mFlags = platform::AudioTimeStamp::kSampleTimeValid;
    platform::AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(block(&flags, &ts, 128, 0, &list, nullptr, &pull), 0);
    EXPECT_EQ(seenFrames, 128u);
    EXPECT_EQ(seen.mSampleTime, 4096.0);
    EXPECT_EQ(seen.mHostTime, 777u);
    EXPECT_EQ(seen.mFlags, platform::AudioTimeStamp::kSampleTimeValid);
}

TEST(AudioUnitRender, PitchHoldsAtEveryRate) {
    double expected = 0.0;
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        AuRig rig(corvanInstrumentDescription(), rate);
        ASSERT_TRUE(rig.allocated);
        EXPECT_EQ(rig.graph()->globals.hostRate, static_cast<float>(rate));
        ASSERT_TRUE(rig.cable("vco0_sin", "trunk_left"));
        rig.host->midi(0, {0x90, 69, 100});
        const auto left = channel(rig.host->render(static_cast<int64_t>(rate / 2), 512), 0);
        const double f = measure::dominantFrequency(left, rate, 20.0, 5000.0, left.size() / 2);
        if (expected == 0.0) expected = f;
        EXPECT_NEAR(f, expected, expected * 0.005) << rate;
        EXPECT_TRUE(clean(left));
    }
    EXPECT_GT(expected, 20.0);
}

TEST(AudioUnitRender, AllocationWantsStereo) {
    struct Case {
        platform::AudioComponentDescription description;
        uint32_t outputChannels;
        uint32_t inputChannels;
        bool ok;
    } cases[] = {
        {corvanInstrumentDescription(), 2, 0, true},  {corvanInstrumentDescription(), 1, 0, false},
        {corvanInstrumentDescription(), 4, 0, false}, {corvanEffectDescription(), 2, 2, true},
        {corvanEffectDescription(), 2, 1, false},     {corvanAudioBridgeInsertDescription(), 1, 2, false},
    };
    for (const Case& c : cases) {
        auto unit = ZVCorvanAudioUnit::create(c.description);
        ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(platform::AVAudioFormat::standard(48000.0, c.outputChannels)));
        if (c.inputChannels) {
            ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(platform::AVAudioFormat::standard(48000.0, c.inputChannels)));
        }
        platform::AUError error;
        EXPECT_EQ(unit->allocateRenderResources(&error), c.ok);
        EXPECT_EQ(unit->renderResourcesAllocated(), c.ok);
        EXPECT_EQ(error.code, c.ok ? 0 : -10875);
        if (!c.ok) {
            EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
        }
    }
}

TEST(AudioUnitRender, SilentAndDeafUntilTheEngineIsHandedOver) {
    AuRig rig(corvanInstrumentDescription(), 44100.0, false);
    auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription());
    platform::ScriptedHost host(*unit);
    ASSERT_TRUE(host.setFormat(44100.0));
    ASSERT_TRUE(host.allocate());
    host.parameter(10, 0, 0.9f);
    host.midi(0, {0x90, 60, 100});
    const auto out = host.render(512, 256);
    EXPECT_EQ(measure::peak(out), 0.0);
    EXPECT_FLOAT_EQ(rig.vizer()->getParamValue(0), 0.5f);
}

TEST(AudioUnitRender, AllocationBeforeTheHandOverStillSetsTheEngineRate) {
    CorvanGraph* graph = nullptr;
    {
        StorageTree tree;
        std::filesystem::create_directories(tree.shared() + "app");
        CorvanExtension extension({tree.resources(), tree.app(), tree.shared(), tree.caches()});
        auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription());
        platform::ScriptedHost host(*unit);
        host.setFormat(96000.0);
        ASSERT_TRUE(host.allocate());
        ASSERT_TRUE(extension.start());
        graph = extension.graph();
        EXPECT_EQ(graph->globals.hostRate, 44100.0f);  // the allocation found no engine
        extension.setAudioUnit(unit);
        EXPECT_EQ(graph->globals.hostRate, 96000.0f);
    }
}

TEST(AudioUnitRender, EarlyStampedNoteOffStillEndsTheNote) {
    AuRig rig;
    auto& h = *rig.host;
    h.sampleTime = 100000;
    h.midi(100000, {0x90, 60, 100});
    h.render(1024, 256);
    ASSERT_EQ(openGates(rig), 1);
    // A late note-off, stamped before the buffer it arrives in: played at its start rather than
    // dropped, which would leave the voice sounding.
    h.nextBuffer(platform::AURenderEvent::midi(h.sampleTime - 300, 0x80, 60, 0));
    h.render(1024, 256);
    EXPECT_EQ(openGates(rig), 0);
}

// The host's activation resets the sound; a note in the first buffer after it must still end
// with its note-off (the reset once forgot the note after it had been handed over).
TEST(AudioUnitRender, ANoteInTheFirstBufferAfterAResetEndsWithItsNoteOff) {
    AuRig rig;
    auto& h = *rig.host;
    h.render(1024, 256);
    rig.graph()->requestReset();
    h.midi(h.sampleTime, {0x90, 60, 100});
    h.render(1024, 256);
    ASSERT_EQ(openGates(rig), 1);
    h.midi(h.sampleTime + 10, {0x80, 60, 0});
    h.render(1024, 256);
    EXPECT_EQ(openGates(rig), 0);
}

TEST(AudioUnitRender, ParametersOutsideTheBufferAndAtTheImmediateTime) {
    AuRig rig;
    auto& h = *rig.host;
    h.sampleTime = 5000;
    // Past the end of the buffer: applied before the first slice.
    h.nextBuffer(platform::AURenderEvent::parameter(5000 + 256 + 40, 0, 0.125f));
    // The immediate time with no offset, before a positive buffer time: applied in the buffer.
    h.nextBuffer(platform::AURenderEvent::parameter(static_cast<int64_t>(0xFFFFFFFF00000000ull), 2, 0.75f));
    // Not a parameter the patch has: ignored.
    h.nextBuffer(platform::AURenderEvent::parameter(5010, uint64_t{1} << 40, 0.5f));
    h.render(256, 256);
    EXPECT_FLOAT_EQ(rig.vizer()->getParamValue(0), 0.125f);
    EXPECT_FLOAT_EQ(rig.vizer()->getParamValue(2), 0.75f);
}

TEST(AudioUnitRender, HostTempoBecomesTheActiveTempo) {
    for (bool moving : {false, true}) {
        AuRig rig;
        rig.host->tempo = 97.0;
        rig.host->transportMoving = moving;
        rig.host->beatAtSampleZero = 8.0;
        rig.host->render(512, 256);
        EXPECT_FLOAT_EQ(rig.graph()->activeTempo, 97.0f);
        if (moving) {
            const double perFrame = 97.0 / (44100.0 * 60.0);
            EXPECT_NEAR(rig.graph()->beatTimeAtBufferBegin(), 8.0 + 256 * perFrame, 1e-9);
            EXPECT_NEAR(rig.graph()->beatTimeAtBufferEnd(), 8.0 + 512 * perFrame, 1e-9);
        }
    }
}

TEST(AudioUnitRender, EffectInputGoesThroughTheBridge) {
    for (uint32_t inputChannels : {2u, 1u}) {
        AuRig rig(corvanEffectDescription());
        ASSERT_TRUE(rig.allocated);
        // Bus 1 is stereo: the jack carries the host's left and right.
        ASSERT_TRUE(rig.cable("audiobridge_from_port0", "trunk_left"));
        rig.host->inputChannels = inputChannels;
        rig.host->input = [](int64_t t, uint32_t frames, float* l, float* r) {
            for (uint32_t i = 0; i < frames; ++i) {
                l[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(t + i) / 44100.0));
                r[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(t + i) / 44100.0));
            }
        };
        const auto out = rig.host->render(44100 / 2, 256);
        const auto left = channel(out, 0), right = channel(out, 1);
        EXPECT_GT(measure::toneAmplitude(left, 44100.0, 440.0, 4096), 0.01) << inputChannels;
        // The trunk plays lane 0; the host's right channel is in lane 1 of both bridge inputs
        // (lanes 1 and 3 of the bridge's host port), and only when the host gave it.
        const Port* fromHost = rig.graph()->getPort(340);
        float lane1 = 0.0f, lane3 = 0.0f;
        for (int i = 0; i < rig.graph()->globals.blockSize; ++i) {
            lane1 = std::max(lane1, std::fabs(fromHost->signal[i][1]));
            lane3 = std::max(lane3, std::fabs(fromHost->signal[i][3]));
        }
        EXPECT_EQ(lane1 > 0.0f, inputChannels == 2);
        EXPECT_EQ(lane3 > 0.0f, inputChannels == 2);
        EXPECT_TRUE(clean(out));

        rig.host->inputFails = true;  // no input for the buffer; the render goes on
        const auto failed = rig.host->render(8192, 256);
        EXPECT_LT(measure::rms(channel(failed, 0), 4096), 1e-3);
    }
}

TEST(AudioUnitRender, BridgeOutputVariantPlaysTheBridgeNotTheMainOutput) {
    for (bool bridgeVariant : {false, true}) {
        AuRig rig(bridgeVariant ? corvanAudioBridgeInsertDescription() : corvanEffectDescription());
        ASSERT_TRUE(rig.cable("vco0_saw", "audiobridge_to_port0"));
        ASSERT_TRUE(rig.cable("vco0_sin", "trunk_left"));
        rig.host->midi(0, {0x90, 69, 100});
        const auto left = channel(rig.host->render(22050, 256), 0);
        const double f = measure::dominantFrequency(left, 44100.0, 20.0, 5000.0, 4096);
        // A saw has its second harmonic at half the fundamental's level; a sine has none.
        const double second = measure::toneAmplitude(left, 44100.0, 2 * f, 4096);
        const double first = measure::toneAmplitude(left, 44100.0, f, 4096);
        ASSERT_GT(first, 0.01) << bridgeVariant;
        if (bridgeVariant)
            EXPECT_GT(second / first, 0.3);
        else
            EXPECT_LT(second / first, 0.05);
    }
}

TEST(AudioUnitRender, MidiOutputReachesTheHostWithSampleTimes) {
    AuRig rig;
    auto& h = *rig.host;
    h.sampleTime = 48000;
    h.render(256, 256);
    rig.vizer()->sendMidiChannelMessage(0x90, 64, 90);
    h.render(256, 256);
    ASSERT_FALSE(h.midiOutput().empty());
    const auto& m = h.midiOutput().back();
    EXPECT_EQ(m.length, 3);
    EXPECT_EQ(m.bytes[0] & 0xF0, 0x90);
    EXPECT_EQ(m.bytes[1], 64);
    EXPECT_GE(m.sampleTime, 48256);
    EXPECT_LT(m.sampleTime, 48512 + 256);
}

TEST(AudioUnitRender, MidiOutputBlockSetBeforeTheHandOverReachesTheDevice) {
    for (bool effect : {false, true}) {
        StorageTree tree;
        std::filesystem::create_directories(tree.shared() + "app");
        CorvanExtension extension({tree.resources(), tree.app(), tree.shared(), tree.caches()});
        auto unit = ZVCorvanAudioUnit::create(effect ? corvanEffectDescription() : corvanInstrumentDescription());
        platform::ScriptedHost host(*unit);  // sets the host's MIDI output block now
        ASSERT_TRUE(extension.start());
        extension.setAudioUnit(unit);
        EXPECT_EQ(extension.device()->hasMidiOutputBlock(), !effect);
        unit->setMIDIOutputEventBlock({});
        EXPECT_FALSE(extension.device()->hasMidiOutputBlock());
    }
}
