// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "KeyBoard.h"
#include "RecordingVoiceGroup.h"
#include "TestGraph.h"
#include "foundation/HostClock.h"
#include "foundation/RandomSource.h"

namespace {

using Call = RecordingVoiceGroup::Call;

// A powered engine, a keyboard on a recording voice group, and a host transport that rolls at
// the graph's tempo. Every voice call lands in a timeline stamped with the internal sample at
// which its block began; MIDI output records are collected by the synth node.
class ArpRig {
public:
    struct Entry {
        long sample;  // first internal sample of the block the call was made in
        Call call;
        int step;     // the arpeggiator's step after that block
    };

    TestEngine engine;
    TestGraph& graph;
    RecordingVoiceGroup group;
    FakeArpParameters params;
    KeyBoard kb;
    std::vector<Entry> timeline;
    long internalSample = 0;
    double hostFrame = 0.0;       // sample clock of the host
    double transportFrame = 0.0;  // transport position in host frames (beat 0 at 0)

    explicit ArpRig(int oversampling = 4, int sliceFrames = 64)
        : engine([](TestGraph& g) { g.synth = g.add<RecordingSynthNode>("synth"); }, 64, 64, oversampling),
          graph(*engine.graph),
          kb(&graph, &group, &params, 5.0f) {
        engine.setSlice(sliceFrames);
        graph.arpOn = true;
    }

    int blockSize() const { return graph.globals.blockSize; }
    int oversampling() const { return graph.globals.oversampling; }

    void block() {
        kb.handleArp();
        for (const Call& c : group.calls) timeline.push_back({internalSample, c, kb.step});
        group.calls.clear();
        internalSample += blockSize();
    }

    // One host buffer with the given beat positions at its start and end.
    void buffer(unsigned frames, double beatBegin, double beatEnd) {
        hostFrame += frames;
        graph.bufferStart(frames, 0, hostFrame, 0, beatBegin, beatEnd, false, false, 0.0);
        const int blocks = static_cast<int>(frames) * oversampling() / blockSize();
        for (int b = 0; b < blocks; ++b) {
            graph.setFirstRenderInBuffer(b == 0);
            block();
        }
    }

    // One host buffer cut into blocks as the render block cuts it: each block ends at 64 frames,
    // the end of the buffer, or where the arpeggiator asks (a step or a gate end).
    void slicedBuffer(unsigned frames, double beatBegin, double beatEnd) {
        hostFrame += frames;
        graph.bufferStart(frames, 0, hostFrame, 0, beatBegin, beatEnd, false, false, 0.0);
        for (unsigned start = 0; start < frames;) {
            const uint32_t limit = kb.arpFramesBeforeNextEvent(start, frames - start);
            engine.setSlice(static_cast<int>(limit));
            graph.setFirstRenderInBuffer(start == 0);
            block();
            start += static_cast<unsigned>(graph.globals.hostFramesPerBlock);
        }
    }

    // The transport rolls for `frames` host frames in buffers of `bufferFrames`.
    void roll(double frames, unsigned bufferFrames = 256, bool sliced = false) {
        const double end = transportFrame + frames;
        while (transportFrame < end) {
            const double beatsPerFrame = graph.getEffectiveTempo() / 60.0 / 44100.0;
            const double begin = transportFrame * beatsPerFrame, finish = (transportFrame + bufferFrames) * beatsPerFrame;
            if (sliced)
                slicedBuffer(bufferFrames, begin, finish);
            else
                buffer(bufferFrames, begin, finish);
            transportFrame += bufferFrames;
        }
    }

    // Rolls until `count` arpeggio notes have started, or for at most `maxBuffers`.
    void rollNotes(size_t count, int maxBuffers = 20000) {
        for (int i = 0; i < maxBuffers && onCount() < count; ++i) roll(256);
    }
    size_t onCount() const {
        return static_cast<size_t>(
            std::count_if(timeline.begin(), timeline.end(), [](const Entry& e) { return e.call.op == "on"; }));
    }

    // Blocks without a beat span (a host buffer without frames): steps follow the sample count.
    void unsyncedBlocks(int count) {
        graph.bufferStart(0, 0, hostFrame, 0, 0.0, 0.0, false, false, 0.0);
        for (int b = 0; b < count; ++b) {
            graph.setFirstRenderInBuffer(b == 0);
            block();
        }
    }

    // Switches the arpeggiator on with a first block and forgets what that block did.
    void start() {
        roll(256);
        clear();
    }
    void clear() {
        timeline.clear();
        midi().clear();
    }

    // Key events; what they sound directly (arpeggiator not yet active) is not logged.
    void press(int touch, float note, float velocity = 0.8f) {
        kb.voiceOn(touch, note, velocity);
        group.calls.clear();
    }
    void release(int touch) {
        kb.voiceOff(touch);
        group.calls.clear();
    }

    std::vector<Entry> ons() const {
        std::vector<Entry> out;
        for (const Entry& e : timeline)
            if (e.call.op == "on") out.push_back(e);
        return out;
    }
    std::vector<float> pitches(size_t count) const {
        std::vector<float> out;
        for (const Entry& e : ons())
            if (out.size() < count) out.push_back(e.call.pitch);
        return out;
    }

    // MIDI output records queued so far, in order.
    std::vector<RecordingSynthNode::Record>& midi() {
        graph.checkSynthMessages();
        return graph.synth->received;
    }
};

// Step length in host frames at 120 beats per minute.
double stepFrames(double beats) { return beats * 0.5 * 44100.0; }

void pressChord(ArpRig& rig, std::initializer_list<float> notes) {
    int touch = 0;
    for (float n : notes) rig.press(touch++, n);
}

// ---------------------------------------------------------------------------------------------

TEST(ArpeggiatorTiming, StepLengthFollowsStepSizeAndTempo) {
    struct Case {
        int stepSize;
        float tempo;
        int stepSamples;
    };
    const Case cases[] = {{0, 120, 132300}, {1, 120, 88200}, {2, 120, 66150}, {3, 120, 58800},
                          {4, 120, 44100},  {5, 120, 33075}, {6, 120, 29400}, {7, 120, 22050},
                          {8, 120, 14700},  {9, 120, 11025}, {10, 120, 88200}, {-1, 120, 88200},
                          {4, 60, 88200},   {4, 240, 22050}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stepSize " << c.stepSize << " tempo " << c.tempo);
        ArpRig rig;
        rig.graph.setActiveTempo(c.tempo);
        rig.kb.stepSize = c.stepSize;
        rig.roll(256);
        EXPECT_EQ(rig.kb.stepSamples, c.stepSamples);
    }
}

TEST(ArpeggiatorTiming, EighthStepsAt120BeatsPerMinute) {
    ArpRig rig;
    pressChord(rig, {60, 64, 67});
    rig.roll(4 * stepFrames(0.5));
    EXPECT_EQ(rig.kb.stepSamples, 44100);
    EXPECT_EQ(rig.kb.gateSamples, 22050);

    // Blocks of 64 frames that nobody cuts: a new step begins with the first block at or after
    // each half beat (11025 host frames), and the note ends in the block that holds sample 22050
    // of its step.
    std::vector<long> onSamples, offSamples;
    bool started = false;
    for (const auto& e : rig.timeline) {
        if (e.call.op == "on") {
            onSamples.push_back(e.sample);
            started = true;
        } else if (e.call.op == "voiceOff" && started) {
            offSamples.push_back(e.sample);
        }
    }
    ASSERT_GE(onSamples.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const long boundaryFrame = static_cast<long>(std::ceil(k * 11025.0 / 64.0)) * 64;
        EXPECT_EQ(onSamples[k], boundaryFrame * 4);
        // Counted from the step boundary (the block began past it).
        const long offSample = k * 44100L + 22050L;
        EXPECT_LE(offSamples[k], offSample);
        EXPECT_GT(offSamples[k] + 256, offSample);
    }
}

TEST(ArpeggiatorTiming, BlocksCutWhereAskedStartStepsAndEndGatesOnTheirFrame) {
    // 1/16 steps at 123 beats per minute: 5378.05 frames, so boundaries fall between frames;
    // gate 0.3 of a step. Whatever the buffer size, a step starts on the first frame at or after
    // its boundary and its note ends on the first frame at or after its gate.
    const double step = 0.25 * 60.0 / 123.0 * 44100.0;
    for (unsigned bufferFrames : {256u, 100u, 2048u, 7u}) {
        SCOPED_TRACE(bufferFrames);
        ArpRig rig;
        rig.graph.setActiveTempo(123.0f);
        rig.kb.stepSize = 7;
        rig.params.gateLength = 0.3f;
        pressChord(rig, {60, 64, 67});
        rig.roll(6.5 * step, bufferFrames, true);
        const int gate = rig.kb.gateSamples;
        ASSERT_NEAR(gate, 0.3 * rig.kb.stepSamples, 1.0);
        std::vector<long> ons, offs;
        for (const auto& e : rig.timeline) {
            if (e.call.op == "on") ons.push_back(e.sample);
            if (e.call.op == "voiceOff" && !ons.empty()) offs.push_back(e.sample);
        }
        ASSERT_EQ(ons.size(), 7u);
        for (size_t k = 0; k < ons.size(); ++k) {
            SCOPED_TRACE(k);
            const long onFrame = static_cast<long>(std::ceil(static_cast<double>(k) * step));
            EXPECT_EQ(ons[k], 4 * onFrame);
            // The note's gate ends `gate` internal samples into the step, counted from where the
            // step began, between frames (the counter starts at the boundary's sample).
            const long offSample = static_cast<long>(std::llround(4.0 * static_cast<double>(k) * step)) + gate;
            ASSERT_LT(k, offs.size());
            EXPECT_GE(offs[k], offSample - 4);
            EXPECT_LE(offs[k], offSample + 4);
            EXPECT_EQ(offs[k] % 4, 0);
        }
    }
}

TEST(ArpeggiatorTiming, GateLengthIsClampedToATenthAndNineteenTenthsOfAStep) {
    struct Case {
        float gate;
        float stepGate;
        int gateSamples;
        bool endsWithTheStep;
    };
    const Case cases[] = {{0.5f, 0.0f, 22050, false},
                          {0.9f, 1.0f, 61740, true},   // 1.4 steps asked
                          {0.1f, -1.0f, 4410, false},  // -0.4 steps: at least a tenth
                          {3.0f, 0.0f, 83790, true},   // at most 1.9 steps
                          {1.0f, 0.0f, 44100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gate " << c.gate << " step gate " << c.stepGate);
        ArpRig rig;
        rig.params.gateLength = c.gate;
        for (float& g : rig.params.stepGate) g = c.stepGate;
        rig.press(0, 60);
        rig.start();
        rig.roll(stepFrames(0.5) + 512);
        EXPECT_EQ(rig.kb.gateSamples, c.gateSamples);
        const auto& t = rig.timeline;
        auto firstOff = std::find_if(t.begin(), t.end(), [](const ArpRig::Entry& e) { return e.call.op == "voiceOff"; });
        ASSERT_NE(firstOff, t.end());
        // The switch-on block started the note at sample 0; the first step boundary (frame
        // 11025) is taken at the block starting at frame 11072, internal sample 44288.
        const long stepEnd = 44288;
        if (c.endsWithTheStep) {
            EXPECT_EQ(firstOff->sample, stepEnd);
            // ... and the next note starts in the same block.
            auto nextOn = std::find_if(firstOff, t.end(), [](const ArpRig::Entry& e) { return e.call.op == "on"; });
            ASSERT_NE(nextOn, t.end());
            EXPECT_EQ(nextOn->sample, stepEnd);
        } else {
            const long offSample = c.gateSamples;
            EXPECT_LE(firstOff->sample, offSample);
            EXPECT_GT(firstOff->sample + 256, offSample);
        }
    }
}

TEST(ArpeggiatorTiming, BeatGridPicksTheStepAndTheOffsetIntoIt) {
    struct Case {
        int stepSize;
        double beats;
        int patternLength;
        double begin;
        int step;
        double offsetSteps;  // how far past the boundary the buffer begins, in steps
    };
    const Case cases[] = {
        {1, 1.0, 3, 3.25, 3, 0.25},        // a quarter of a step into step 3 of four
        {1, 1.0, 3, 5.0, 1, 0.0},          // step 5 of a four-step pattern
        {4, 0.5, 7, 3.25, 6, 0.5},         // six half beats since beat 0
        {3, 2.0 / 3.0, 7, 5.0, 7, 0.5},    // 7.5 triplet quarters: step 7, not 6
        {8, 1.0 / 6.0, 7, 1.25, 7, 0.5},   // 7.5 triplet sixteenths
        {9, 0.125, 0, 7.3, 0, 0.4},        // one-step pattern
        {7, 0.25, 2, 0.0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stepSize " << c.stepSize << " begin " << c.begin);
        ArpRig rig;
        rig.kb.stepSize = c.stepSize;
        rig.kb.patternLength = c.patternLength;
        rig.params.gateLength = 0.9f;  // still sounding after the offset, so the step stays lit
        rig.press(0, 60);
        const double span = 256.0 * 2.0 / 44100.0;
        rig.buffer(256, c.begin - 1.0 - span, c.begin - 1.0);  // an earlier buffer
        rig.buffer(256, c.begin, c.begin + span);
        EXPECT_EQ(rig.kb.step, c.step);
        // The counter started at the offset and then ran through the buffer's 1024 samples.
        const long expectedCounter = std::lround(c.offsetSteps * c.beats * 88200.0) + 1024;
        EXPECT_NEAR(rig.kb.sampleCounter, expectedCounter, 1);
        EXPECT_EQ(rig.params.stepStates[c.step], 1);
    }
}

TEST(ArpeggiatorTiming, WithoutABeatSpanAStepLastsStepSamplesPlusOne) {
    ArpRig rig(1, 1);  // one internal sample per block
    rig.kb.stepSize = 9;  // 2756.25 samples at 44100 Hz
    rig.press(0, 60);
    rig.unsyncedBlocks(4 * 2757 + 10);
    ASSERT_EQ(rig.kb.stepSamples, 2756);
    std::vector<long> onSamples;
    for (const auto& e : rig.ons()) onSamples.push_back(e.sample);
    EXPECT_EQ(onSamples, (std::vector<long>{0, 2757, 5514, 8271, 11028}));
}

TEST(ArpeggiatorTiming, StepsRotateThroughTheVoicesOnlyWhenPolyphonic) {
    for (bool poly : {true, false}) {
        SCOPED_TRACE(poly);
        ArpRig rig;
        rig.graph.poly = poly;
        rig.kb.stepSize = 9;
        rig.press(0, 60);
        rig.rollNotes(6);
        std::vector<int> voices;
        for (const auto& e : rig.ons()) voices.push_back(e.call.voice);
        voices.resize(6);
        EXPECT_EQ(voices, poly ? (std::vector<int>{0, 1, 2, 3, 0, 1}) : (std::vector<int>{0, 0, 0, 0, 0, 0}));
    }
}

// ---------------------------------------------------------------------------------------------

// Runs a pattern from a fresh index: the arpeggiator is switched on with no key down (so the
// first step finds an empty list), then the keys go down.
std::vector<float> pattern(int direction, int octaveRange, std::initializer_list<float> notes, size_t count) {
    ArpRig rig;
    rig.kb.stepSize = 9;
    rig.kb.direction = direction;
    rig.kb.octaveRange = octaveRange;
    rig.start();
    pressChord(rig, notes);
    rig.rollNotes(count, static_cast<int>(count + 2) * 12);  // a step is under 11 buffers
    return rig.pitches(count);
}

TEST(ArpeggiatorPattern, DirectionsAndOctaveRanges) {
    struct Case {
        const char* name;
        int direction;
        int range;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"UP 0", 0, 0, {60, 64, 67, 60, 64, 67, 60}},
        {"UP 0..1", 0, 1, {60, 64, 67, 72, 76, 79, 60, 64}},
        {"UP 0..1..2", 0, 2, {60, 64, 67, 72, 76, 79, 84, 88, 91, 60}},
        {"UP 0..3", 0, 3, {60, 64, 67, 72, 76, 79, 84, 88, 91, 96, 100, 103, 60}},
        {"UP -1..0", 0, 4, {60, 64, 67, 48, 52, 55, 60}},
        {"DOWN 0", 1, 0, {67, 64, 60, 67, 64}},
        {"DOWN 0..1", 1, 1, {67, 64, 60, 55, 52, 48, 67}},
        {"DOWN 0..1..2", 1, 2, {67, 64, 60, 55, 52, 48, 43, 40, 36, 67}},
        {"DOWN -1..0", 1, 4, {67, 64, 60, 79, 76, 72, 67}},
        {"UP/DOWN 0", 2, 0, {60, 64, 67, 64, 60, 64, 67, 64, 60}},
        {"UP/DOWN 0..1", 2, 1, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64, 67, 72}},
        {"UP/DOWN 2 0", 3, 0, {60, 64, 67, 67, 64, 60, 60, 64, 67, 67}},
        {"UP/DOWN 2 0..1", 3, 1, {60, 64, 67, 76, 79, 79, 76, 72, 67, 64, 60, 60}},
        {"DOWN/UP 0", 4, 0, {67, 64, 60, 64, 67, 64, 60, 64}},
        {"DOWN/UP 0..1", 4, 1, {67, 64, 60, 55, 52, 48, 52, 55, 60, 64, 67, 64}},
        {"DOWN/UP 2 0", 5, 0, {67, 64, 60, 60, 64, 67, 67, 64, 60}},
        {"DOWN/UP 2 -1..0", 5, 4, {67, 64, 60, 79, 76, 72, 72, 76, 79, 60, 64, 67, 67}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pattern(c.direction, c.range, {60, 64, 67}, c.expected.size()), c.expected);
    }
}

// The first keys a new arpeggiator (or one just reset or switched on) plays start the pattern
// where keys pressed after a pause start it, not one note further on: in the default patch the
// first note of a new instance came out an octave up, every later one at its key.
TEST(ArpeggiatorPattern, FirstKeysStartThePatternAsKeysAfterAPause) {
    struct Case {
        const char* name;
        int direction;
        int range;
        std::initializer_list<float> notes;
    };
    const Case cases[] = {{"UP one note 0..1", 0, 1, {60}}, {"UP chord", 0, 0, {60, 64, 67}},
                          {"DOWN chord 0..1", 1, 1, {60, 64, 67}}, {"UP/DOWN 2 one note 0..1", 3, 1, {60}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool reset : {false, true}) {
            ArpRig rig;
            rig.kb.stepSize = 9;
            rig.kb.direction = c.direction;
            rig.kb.octaveRange = c.range;
            if (reset) rig.kb.resetArp();
            pressChord(rig, c.notes);
            rig.rollNotes(4);
            const std::vector<float> first = rig.pitches(4);
            for (int t = 0; t < static_cast<int>(c.notes.size()); ++t) rig.release(t);
            rig.roll(3 * stepFrames(0.125));  // a pause of a few steps
            rig.clear();
            pressChord(rig, c.notes);
            rig.rollNotes(4);
            EXPECT_EQ(first, rig.pitches(4)) << (reset ? "reset first" : "fresh");
        }
    }
}

TEST(ArpeggiatorPattern, ShortListsAndTurningNotes) {
    struct Case {
        const char* name;
        int direction;
        int range;
        std::initializer_list<float> notes;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"UP one note", 0, 0, {60}, {60, 60, 60}},
        {"UP one note 0..1", 0, 1, {60}, {60, 72, 60, 72}},
        {"UP/DOWN two notes", 2, 0, {60, 64}, {60, 64, 60, 64, 60}},
        {"UP/DOWN one note", 2, 0, {60}, {60, 60, 60}},
        {"DOWN/UP one note", 4, 0, {60}, {60, 60, 60}},
        {"DOWN/UP 2 one note", 5, 0, {60}, {60, 60, 60, 60}},
        // Octaves 0, -1, -1, 0, 0, -1, -1.
        {"DOWN/UP 2 one note 0..1", 5, 1, {60}, {60, 48, 48, 60, 60, 48, 48, 60}},
        {"UP/DOWN 2 one note 0..1", 3, 1, {60}, {60, 72, 72, 60, 60, 72}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pattern(c.direction, c.range, c.notes, c.expected.size()), c.expected);
    }
}

TEST(ArpeggiatorPattern, RandomDirectionStaysWithinTheNotesAndOctaves) {
    struct Case {
        int range;
        std::set<int> octaves;
    };
    const Case cases[] = {{0, {0}}, {1, {0, 1}}, {2, {0, 1, 2}}, {3, {0, 1, 2, 3}}, {4, {0, -1}}, {7, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        platform::seedRandom(1234);
        const std::vector<float> got = pattern(6, c.range, {60, 64, 67}, 80);
        ASSERT_EQ(got.size(), 80u);
        std::set<std::pair<int, int>> seen;
        for (float p : got) {
            const int pitch = static_cast<int>(p);
            const int octave = static_cast<int>(std::floor((pitch - 60) / 12.0));
            const int note = pitch - 12 * octave;
            EXPECT_TRUE(note == 60 || note == 64 || note == 67) << p;
            EXPECT_TRUE(c.octaves.count(octave)) << p;
            seen.insert({note, octave});
        }
        EXPECT_EQ(seen.size(), 3 * c.octaves.size());  // every combination turns up

        // The same seed gives the same run.
        platform::seedRandom(1234);
        EXPECT_EQ(pattern(6, c.range, {60, 64, 67}, 80), got);
    }
}

TEST(ArpeggiatorPattern, UnknownDirectionRepeatsTheLastNoteOrPlaysNothing) {
    // After a fresh start nothing has been chosen: nothing plays.
    EXPECT_TRUE(pattern(9, 0, {60, 64, 67}, 3).empty());

    // Switched away from a known direction: the note last chosen plays again.
    ArpRig rig;
    rig.kb.stepSize = 9;
    rig.start();
    pressChord(rig, {60, 64, 67});
    rig.rollNotes(2);
    rig.kb.direction = 9;
    rig.rollNotes(5);
    EXPECT_EQ(rig.pitches(5), (std::vector<float>{60, 64, 64, 64, 64}));
}

TEST(ArpeggiatorPattern, SortOrders) {
    struct Case {
        int sortOrder;
        std::vector<float> expected;
    };
    // Pressed in this order: 64 (velocity 0.2), 60 (0.8), 67 (0.5).
    const Case cases[] = {{0, {64, 60, 67}}, {1, {67, 60, 64}}, {2, {60, 64, 67}}, {3, {67, 64, 60}},
                          {4, {64, 67, 60}}, {5, {60, 67, 64}}, {6, {67, 60, 64}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortOrder);
        ArpRig rig;
        rig.kb.stepSize = 9;
        rig.kb.sortOrder = c.sortOrder;
        rig.start();
        rig.press(3, 64, 0.2f);
        rig.press(1, 60, 0.8f);
        rig.press(2, 67, 0.5f);
        rig.rollNotes(3);
        EXPECT_EQ(rig.pitches(3), c.expected);
    }
}

TEST(ArpeggiatorPattern, PlayedOrderHoldsWhenStepsAreShorterThanABlock) {
    // At 6000 beats per minute a 1/32 step lasts 221 samples, so some 256-sample blocks start
    // two notes from the same note list.
    ArpRig rig;
    rig.graph.setActiveTempo(6000.0f);
    rig.kb.stepSize = 9;
    rig.kb.sortOrder = 0;
    rig.press(3, 64);
    rig.press(1, 60);
    rig.press(2, 67);
    rig.unsyncedBlocks(12);
    ASSERT_EQ(rig.kb.stepSamples, 220);
    EXPECT_EQ(rig.pitches(12), (std::vector<float>{64, 60, 67, 64, 60, 67, 64, 60, 67, 64, 60, 67}));
}

TEST(ArpeggiatorPattern, LatchKeepsTheChordUntilANewKeyGoesDown) {
    ArpRig rig;
    rig.kb.stepSize = 9;
    rig.params.latch = true;
    rig.start();
    pressChord(rig, {60, 64, 67});
    rig.rollNotes(3);
    for (int t = 0; t < 3; ++t) rig.release(t);
    rig.clear();
    rig.rollNotes(4);
    EXPECT_EQ(rig.pitches(4), (std::vector<float>{60, 64, 67, 60}));
    EXPECT_EQ(rig.kb.arpNotes.size(), 3u);

    // A key after all were released replaces the latched chord.
    rig.press(5, 62);
    rig.roll(256);
    ASSERT_EQ(rig.kb.arpNotes.size(), 1u);
    EXPECT_EQ(rig.kb.arpNotes[0].note, 62.0f);
    rig.clear();
    rig.rollNotes(2);
    EXPECT_EQ(rig.pitches(2), (std::vector<float>{62, 62}));

    // More keys while one is down are added; releasing them keeps them all.
    rig.press(6, 65);
    rig.roll(256);
    rig.release(5);
    rig.release(6);
    rig.clear();
    rig.rollNotes(4);
    const auto got = rig.pitches(4);
    EXPECT_EQ(std::set<float>(got.begin(), got.end()), (std::set<float>{62, 65}));

    // Switching the arpeggiator off forgets the latched notes.
    rig.graph.arpOn = false;
    rig.roll(256);
    EXPECT_TRUE(rig.kb.arpNotes.empty());
}

TEST(ArpeggiatorPattern, RetriggerRestartsThePatternAfterAllKeysWereReleased) {
    for (bool retrigger : {true, false}) {
        SCOPED_TRACE(retrigger);
        ArpRig rig;
        rig.kb.stepSize = 7;  // 1/16: 5512.5 host frames
        rig.kb.patternLength = 3;
        rig.params.retrigger = retrigger;
        rig.start();
        pressChord(rig, {60, 64, 67});
        rig.rollNotes(2);  // 60 on step 1, 64 on step 2
        // Within the same step: all keys up for a buffer, then a new chord.
        for (int t = 0; t < 3; ++t) rig.release(t);
        rig.roll(256);
        rig.press(5, 62);
        rig.press(6, 65);
        rig.press(7, 69);
        rig.clear();
        rig.rollNotes(1);
        const auto ons = rig.ons();
        ASSERT_EQ(ons.size(), 1u);
        if (retrigger) {
            EXPECT_EQ(ons[0].call.pitch, 62.0f);  // the pattern's first note ...
            EXPECT_EQ(ons[0].step, 0);            // ... on step 0
        } else {
            EXPECT_EQ(ons[0].call.pitch, 69.0f);  // the pattern goes on with the third note
            EXPECT_EQ(ons[0].step, 3);
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ArpeggiatorVelocity, VelocityModes) {
    struct Case {
        int mode;
        float stepOffset;
        std::vector<float> expected;
    };
    // Notes 60 (velocity 4 after the expression scale) and 64 (2.5), played UP.
    const Case cases[] = {
        {0, 0, {4, 2.5f, 4}},         {1, 0, {4, 4, 4}},       {2, 0, {2.5f, 2.5f, 2.5f}},
        {3, 0, {2.5f, 2.5f, 2.5f}},   {4, 0, {4, 4, 4}},       {5, 0, {3.25f, 3.25f, 3.25f}},
        {6, 0, {0, 0, 0}},            {8, 0, {0, 0, 0}},       {4, 1, {5, 5, 5}},
        {4, 2, {5, 5, 5}},            {6, -7, {-5, -5, -5}},   {0, -1, {3, 1.5f, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " offset " << c.stepOffset);
        ArpRig rig;
        rig.kb.stepSize = 9;
        rig.kb.velocityMode = c.mode;
        for (float& v : rig.params.velocityOffset) v = c.stepOffset;
        rig.start();
        rig.press(0, 60, 0.8f);
        rig.press(1, 64, 0.5f);
        rig.rollNotes(3);
        std::vector<float> got;
        for (const auto& e : rig.ons()) got.push_back(e.call.velocity);
        got.resize(3);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << i;
    }
}

TEST(ArpeggiatorVelocity, MinimumAndMaximumAreBoundedByTheScale) {
    struct Case {
        int mode;
        float played;
        float expected;
    };
    const Case cases[] = {{3, 1.4f, 5.0f}, {4, -0.2f, 0.0f}, {3, -0.2f, -1.0f}, {4, 1.4f, 5.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " played " << c.played);
        ArpRig rig;
        rig.kb.velocityMode = c.mode;
        rig.kb.stepSize = 9;
        rig.start();
        rig.press(0, 60, c.played);
        rig.rollNotes(1);
        ASSERT_EQ(rig.ons().size(), 1u);
        EXPECT_FLOAT_EQ(rig.ons()[0].call.velocity, c.expected);  // 7 is clamped to 5 at the end
    }
}

TEST(ArpeggiatorVelocity, RandomVelocityIsSeededAndBelowTheScale) {
    auto run = [] {
        ArpRig rig;
        rig.kb.velocityMode = 7;
        rig.kb.stepSize = 9;
        rig.start();
        rig.press(0, 60);
        rig.rollNotes(20);
        std::vector<float> v;
        for (const auto& e : rig.ons()) v.push_back(e.call.velocity);
        return v;
    };
    platform::seedRandom(99);
    const auto first = run();
    ASSERT_GE(first.size(), 20u);
    for (float v : first) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 5.0f);
    }
    EXPECT_GT(std::set<float>(first.begin(), first.end()).size(), 10u);
    platform::seedRandom(99);
    EXPECT_EQ(run(), first);
}

// ---------------------------------------------------------------------------------------------

TEST(ArpeggiatorSteps, PatternLengthStepOffsetsAndDisplayStates) {
    ArpRig rig;
    rig.kb.stepSize = 7;
    rig.kb.patternLength = 3;
    rig.params.pitchOffset[1] = 1.0f;
    rig.params.stepActive[2] = false;
    rig.start();
    pressChord(rig, {60, 64, 67});
    rig.rollNotes(6);
    std::vector<std::pair<int, float>> got;
    for (const auto& e : rig.ons()) got.emplace_back(e.step, e.call.pitch);
    got.resize(6);
    // Four steps; step 1 is a semitone up; step 2 is switched off: its note is chosen (the
    // pattern moves on) but not played.
    const std::vector<std::pair<int, float>> expected{{1, 61}, {3, 67}, {0, 60}, {1, 65}, {3, 60}, {0, 64}};
    EXPECT_EQ(got, expected);
}

TEST(ArpeggiatorSteps, DisplayStatesFollowTheStepAndTheDisplayPass) {
    ArpRig rig;
    rig.kb.patternLength = 3;
    rig.press(0, 60);
    rig.roll(256);  // switch-on block: step 0 lit
    EXPECT_EQ(rig.params.stepStates[0], 1);
    rig.roll(stepFrames(0.25));  // past the gate (half the step)
    EXPECT_EQ(rig.params.stepStates[0], 2);
    rig.kb.processArpUI();
    EXPECT_EQ(rig.params.uiPasses, 1);
    EXPECT_EQ(rig.params.stepStates[0], 0);
    rig.roll(stepFrames(0.25));  // into step 1
    EXPECT_EQ(rig.params.stepStates[1], 1);
    EXPECT_EQ(rig.params.stepStates[0], 0);

    // A switched-off step still lights.
    rig.params.stepActive[2] = false;
    rig.clear();
    rig.roll(stepFrames(0.5));
    EXPECT_EQ(rig.kb.step, 2);
    EXPECT_EQ(rig.params.stepStates[2], 1);
    EXPECT_TRUE(rig.ons().empty());

    // With an empty note list the steps and lights go on.
    rig.release(0);
    rig.roll(stepFrames(0.5));
    EXPECT_EQ(rig.kb.step, 3);
    EXPECT_EQ(rig.params.stepStates[3], 1);
    EXPECT_EQ(rig.kb.noteIndex, -1);
}

TEST(ArpeggiatorSteps, OutOfRangePatternLengthNeverLeavesTheEightSteps) {
    for (int length : {-5, 12}) {
        SCOPED_TRACE(length);
        ArpRig rig;
        rig.kb.stepSize = 9;
        rig.kb.patternLength = length;
        rig.press(0, 60);
        rig.rollNotes(12);
        for (const auto& e : rig.ons()) {
            EXPECT_GE(e.step, 0);
            EXPECT_LE(e.step, 7);
        }
        rig.unsyncedBlocks(200000 / rig.blockSize());
        EXPECT_GE(rig.kb.step, 0);
        EXPECT_LE(rig.kb.step, 7);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ArpeggiatorSwitching, OnWithKeysDownSilencesVoicesAndStartsAtOnce) {
    ArpRig rig;
    rig.graph.arpOn = false;
    for (int t = 0; t < 3; ++t) rig.kb.voiceOn(t, 60.0f + (t == 0 ? 0 : t == 1 ? 4 : 7), 0.8f);  // sounds directly
    EXPECT_EQ(rig.group.take(), (std::vector<std::string>{"on 0 60", "on 1 64", "on 2 67"}));
    rig.roll(256);
    EXPECT_TRUE(rig.timeline.empty());

    rig.graph.arpOn = true;
    rig.roll(256);
    std::vector<std::string> calls;
    for (const auto& e : rig.timeline) calls.push_back(e.call.str());
    // The pattern starts at its beginning: the list's first note.
    EXPECT_EQ(calls, (std::vector<std::string>{"voiceOff 0", "voiceOff 1", "voiceOff 2", "voiceOff 3", "on 0 60"}));
    EXPECT_EQ(rig.timeline.back().sample, 256 * 4);  // the first sample of the block
    EXPECT_EQ(rig.kb.arpActive, 1);
    EXPECT_EQ(rig.params.stepStates[0], 1);
}

TEST(ArpeggiatorSwitching, OffWhileAKeyIsHeldRestoresItsVoice) {
    ArpRig rig;
    rig.graph.sendArp = true;
    rig.graph.arpOn = false;
    rig.press(0, 60);  // voice 0
    rig.press(1, 64);  // voice 1
    rig.release(1);
    rig.graph.arpOn = true;
    rig.kb.stepSize = 9;
    rig.rollNotes(2);  // the second note sounds on voice 1
    const int stepNow = rig.kb.step;
    rig.clear();
    rig.graph.arpOn = false;
    rig.roll(256);
    std::vector<std::string> calls;
    for (const auto& e : rig.timeline) calls.push_back(e.call.str());
    EXPECT_EQ(calls, (std::vector<std::string>{"on 0 60", "voiceOff 1", "voiceOff 2", "voiceOff 3"}));
    EXPECT_EQ(rig.params.stepStates[stepNow], 2);
    EXPECT_EQ(rig.kb.arpActive, 0);
    // The MIDI note that was sounding is ended.
    ASSERT_EQ(rig.midi().size(), 1u);
    EXPECT_EQ(rig.midi()[0].type, 0x80);
    EXPECT_EQ(rig.midi()[0].data, 60 * 128 + 100);

    // Keys now sound directly again.
    rig.kb.voiceOn(2, 67.0f, 0.8f);
    EXPECT_EQ(rig.group.take(), (std::vector<std::string>{"on 2 67"}));  // voices 2 and 3 were freed before 1
}

TEST(ArpeggiatorSwitching, NothingHappensWhileUnpowered) {
    ArpRig rig;
    rig.press(0, 60);
    rig.engine.vizer->setPowered(false);
    rig.roll(4096);
    EXPECT_TRUE(rig.timeline.empty());
    EXPECT_EQ(rig.kb.arpActive, 0);
    rig.engine.vizer->setPowered(true);
    rig.roll(256);
    EXPECT_EQ(rig.kb.arpActive, 1);
}

TEST(ArpeggiatorSwitching, ResetKeepsTheOptions) {
    ArpRig rig;
    rig.kb.sortOrder = 5;
    rig.kb.velocityMode = 3;
    rig.kb.direction = 4;
    rig.kb.stepSize = 8;
    rig.kb.octaveRange = 2;
    rig.kb.patternLength = 6;
    rig.kb.step = 5;
    rig.kb.octave = -2;
    rig.params.stepStates[5] = 1;
    rig.kb.resetArp();
    EXPECT_EQ(rig.params.stepStates[5], 0);
    EXPECT_EQ(rig.kb.step, 0);
    EXPECT_EQ(rig.kb.octave, 0);
    EXPECT_EQ(rig.kb.noteIndex, -1);
    EXPECT_EQ(std::vector<int>({rig.kb.sortOrder, rig.kb.velocityMode, rig.kb.direction, rig.kb.stepSize,
                                rig.kb.octaveRange, rig.kb.patternLength}),
              std::vector<int>({5, 3, 4, 8, 2, 6}));
    rig.kb.initArpSettings();
    EXPECT_EQ(std::vector<int>({rig.kb.sortOrder, rig.kb.velocityMode, rig.kb.direction, rig.kb.stepSize,
                                rig.kb.octaveRange, rig.kb.patternLength}),
              std::vector<int>({2, 0, 0, 4, 0, 0}));
}

// ---------------------------------------------------------------------------------------------

TEST(ArpeggiatorMidi, NoteOnAndNoteOffRecords) {
    struct Case {
        const char* name;
        float note;
        float played;
        bool sendVelocity;
        float stepPitch;
        int midiNote;
        int velocityByte;
    };
    const Case cases[] = {
        {"velocity follows the played one", 60, 0.8f, true, 0, 60, 102},
        {"full velocity", 60, 1.0f, true, 0, 60, 127},
        {"half velocity", 60, 0.5f, true, 0, 60, 64},
        {"softest still sounds", 60, 0.001f, true, 0, 60, 1},
        {"velocity not sent", 60, 0.3f, false, 0, 60, 100},
        {"fractional pitch rounds", 60, 0.8f, true, 0.6f, 61, 102},
        {"too high clamps", 125, 0.8f, true, 7, 127, 102},
        {"too low clamps", 2, 0.8f, true, -7, 0, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ManualClock clock(777000);
        platform::ScopedHostClock scoped(clock);
        ArpRig rig;
        rig.graph.sendArp = true;
        rig.graph.sendVelocity = c.sendVelocity;
        // A slight per-voice detune does not move the note number.
        rig.graph.noteScale = [](int, float n) { return n * 1.0005f; };
        for (float& p : rig.params.pitchOffset) p = c.stepPitch;
        rig.press(0, c.note, c.played);
        rig.roll(stepFrames(0.5) * 0.75);  // the note and its gate end
        const auto& midi = rig.midi();
        ASSERT_EQ(midi.size(), 2u);
        EXPECT_EQ(midi[0].type, 0x90);
        EXPECT_EQ(midi[0].data, c.midiNote * 128 + c.velocityByte);
        EXPECT_EQ(midi[0].time, 777000u);
        EXPECT_EQ(midi[0].a, 0.0f);
        EXPECT_EQ(midi[1].type, 0x80);
        EXPECT_EQ(midi[1].data, c.midiNote * 128 + 100);
    }
}

TEST(ArpeggiatorMidi, NoteOffGoesToTheNoteThatWasSent) {
    struct Case {
        const char* name;
        void (*change)(ArpRig&);
        bool gateEnds;  // the note-off comes from the gate (else from the change itself)
    };
    const Case cases[] = {
        {"step pitch offset changed", [](ArpRig& r) { r.params.pitchOffset[0] = 12.0f; }, true},
        {"octave changed", [](ArpRig& r) { r.kb.octave = 2; }, true},
        {"the key's pitch bent", [](ArpRig& r) { r.kb.voiceNoteOffset(0, 3.0f); }, true},
        {"sending arpeggio notes switched off", [](ArpRig& r) { r.graph.sendArp = false; }, true},
        {"arpeggiator switched off", [](ArpRig& r) { r.graph.arpOn = false; }, true},
        {"all voices off", [](ArpRig& r) { r.kb.voiceOffAll(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArpRig rig;
        rig.graph.sendArp = true;
        rig.press(0, 60);
        rig.roll(256);
        ASSERT_EQ(rig.midi().size(), 1u);
        c.change(rig);
        if (c.gateEnds) rig.roll(stepFrames(0.5) * 0.5);
        const auto& midi = rig.midi();
        ASSERT_GE(midi.size(), 2u);
        EXPECT_EQ(midi[1].type, 0x80);
        EXPECT_EQ(midi[1].data, 60 * 128 + 100);
        // Exactly one note-off for the one note-on.
        EXPECT_EQ(std::count_if(midi.begin(), midi.end(), [](const auto& r) { return r.type == 0x80; }), 1);
    }
}

TEST(ArpeggiatorMidi, NothingIsSentUnlessArpeggioNotesGoToMidi) {
    struct Case {
        const char* name;
        bool sendNotes;
        bool sendArp;
    };
    const Case cases[] = {{"send arpeggio notes off", true, false}, {"send notes off", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArpRig rig;
        rig.graph.sendNotes = c.sendNotes;
        rig.graph.sendArp = c.sendArp;
        rig.kb.stepSize = 9;
        rig.press(0, 60);
        rig.rollNotes(3);
        EXPECT_EQ(rig.ons().size(), 3u);  // the voices still play
        EXPECT_TRUE(rig.midi().empty());
    }
}

TEST(ArpeggiatorFacade, MidiSettingsAndChannelMessages) {
    TestEngine e([](TestGraph& g) { g.synth = g.add<RecordingSynthNode>("synth"); });
    Vizer& v = *e.vizer;
    TestGraph& g = *e.graph;

    struct Case {
        bool sendNotes, sendArp, arpOn, expected;
    };
    const Case cases[] = {{true, true, true, true},
                          {false, true, true, false},
                          {true, false, true, false},
                          {true, true, false, false}};
    for (const Case& c : cases) {
        g.sendNotes = c.sendNotes;
        g.sendArp = c.sendArp;
        g.arpOn = c.arpOn;
        EXPECT_EQ(v.getSendArpNotes(), c.expected) << c.sendNotes << c.sendArp << c.arpOn;
    }
    g.sendVelocity = false;
    EXPECT_FALSE(v.getSendVelocity());
    g.sendVelocity = true;
    EXPECT_TRUE(v.getSendVelocity());

    platform::ManualClock clock(4242);
    platform::ScopedHostClock scoped(clock);
    v.sendMidiChannelMessage(0x90, 60, 100);
    v.sendMidiChannelMessage(0x80, 60 + 128, 300);  // only the low seven bits of each byte
    g.checkSynthMessages();
    ASSERT_EQ(g.synth->received.size(), 2u);
    EXPECT_EQ(g.synth->received[0].type, 144);
    EXPECT_EQ(g.synth->received[0].data, 7780);
    EXPECT_EQ(g.synth->received[0].time, 4242u);
    EXPECT_EQ(g.synth->received[1].type, 128);
    EXPECT_EQ(g.synth->received[1].data, 60 * 128 + (300 & 127));

    // Inactive: nothing is queued, arpeggio notes do not go out, velocity reads true.
    g.arpOn = true;
    g.sendVelocity = false;
    v.deactivate();
    v.sendMidiChannelMessage(0x90, 61, 100);
    g.checkSynthMessages();
    EXPECT_EQ(g.synth->received.size(), 2u);
    EXPECT_FALSE(v.getSendArpNotes());
    EXPECT_TRUE(v.getSendVelocity());
}

}  // namespace
