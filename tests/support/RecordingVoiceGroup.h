// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes for keyboard and arpeggiator tests: a voice group that logs every voice call, and
// arpeggiator step data set field by field.

#include <cstdio>
#include <string>
#include <vector>

#include "ArpParameters.h"
#include "VoiceExpression.h"

// Turns calls on voices into a log that a test can compare as text, and lets a test script what an
// arpeggiator reads. withVoice lends out a Voice from the group's array, and that Voice appends
// its calls to the shared list through its back pointer, so calls on different voices stay in
// order of arrival. take() converts the list to strings and empties it, so each take covers only
// what came after the last one. The arpeggiator fake is independent of the log: its getters return
// public fields that the test writes directly.
class RecordingVoiceGroup : public VoiceExpressionGroup {
public:
    struct Call {
        std::string op;  // on, change, pitch, velocity, pressure, timbre, angle, noteOff, voiceOff, offAll
        int voice = -1;
        int touch = -1;
        float pitch = 0, velocity = 0, pressure = 0, timbre = 0, angle = 0;
        // Stays 0 for "on" and "change", whose arguments go into the named fields above.
        float value = 0;  // the argument of a single-value call

        // Compact form for tables: "on 0 60", "change 1 61.5", "pressure 2 2.5", "voiceOff 3".
        std::string str() const {
            // Velocity, touch and the other note arguments are left out of the text, so a test
            // that needs them reads `calls` before take() clears it. %g drops trailing zeros and
            // keeps six significant digits: 60.0f prints as 60.
            char buf[64];
            if (op == "on" || op == "change")
                std::snprintf(buf, sizeof buf, "%s %d %g", op.c_str(), voice, static_cast<double>(pitch));
            else if (op == "noteOff" || op == "voiceOff")
                std::snprintf(buf, sizeof buf, "%s %d", op.c_str(), voice);
            else if (op == "offAll")
                std::snprintf(buf, sizeof buf, "offAll");
            else
                std::snprintf(buf, sizeof buf, "%s %d %g", op.c_str(), voice, static_cast<double>(value));
            return buf;
        }
    };

    class Voice : public VoiceExpression {
    public:
        // Set by the constructor of the group that holds this voice. Copying a group copies the
        // pointer unchanged, so use the group in place.
        RecordingVoiceGroup* group = nullptr;
        int index = 0;
        void noteOn(int touch, float p, float v, float pr, float t, float a) override {
            // The braces fill Call in declaration order, so its fields can't be reordered without
            // changing this line and the one in noteChange.
            Call c{"on", index, touch, p, v, pr, t, a, 0};
            group->calls.push_back(c);
        }
        void noteChange(float p, float v, float pr, float t, float a) override {
            Call c{"change", index, -1, p, v, pr, t, a, 0};
            group->calls.push_back(c);
        }
        void pitch(float v) override { single("pitch", v); }
        void velocity(float v) override { single("velocity", v); }
        void pressure(float v) override { single("pressure", v); }
        void timbre(float v) override { single("timbre", v); }
        void angle(float v) override { single("angle", v); }
        void noteOff() override { single("noteOff", 0); }
        void voiceOff() override { single("voiceOff", 0); }

    private:
        // The argument goes to `value` even for pitch: pitch(61.5f) leaves Call::pitch at 0 and
        // prints as "pitch 0 61.5" on voice 0.
        void single(const char* op, float v) {
            Call c;
            c.op = op;
            c.voice = index;
            c.value = v;
            group->calls.push_back(c);
        }
    };

    static constexpr int kMaxVoices = 8;
    // Must not exceed kMaxVoices, as withVoice checks an index against this count alone before it
    // reads the array.
    int voiceCount;
    Voice voices[kMaxVoices];
    std::vector<Call> calls;

    explicit RecordingVoiceGroup(int count = 4) : voiceCount(count) {
        // Wires the whole array, not just the first `count` voices, so a test may raise voiceCount
        // later up to kMaxVoices.
        for (int i = 0; i < kMaxVoices; ++i) {
            voices[i].group = this;
            voices[i].index = i;
        }
    }

    // Runs fn before returning, so its calls are already logged when the caller goes on. With the
    // default count, voices 0 to 3 are accepted; voice 4, a negative index or an empty fn gives
    // false and logs nothing.
    bool withVoice(int voice, std::function<void(int, VoiceExpression*)> fn) override {
        if (voice < 0 || voice >= voiceCount || !fn) return false;
        fn(voice, &voices[voice]);
        return true;
    }
    // Logs one entry with voice -1 rather than a voiceOff for each voice.
    void voiceOffAll() override {
        Call c;
        c.op = "offAll";
        calls.push_back(c);
    }

    // The compact log since the last take, then clears it.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (const Call& c : calls) out.push_back(c.str());
        calls.clear();
        return out;
    }
};

class FakeArpParameters : public ArpParameters {
public:
    bool latch = false;
    bool retrigger = false;
    float gateLength = 0.5f;
    float stepGate[kSteps] = {};
    float velocityOffset[kSteps] = {};
    float pitchOffset[kSteps] = {};
    // If kSteps exceeds the eight values listed, the remaining steps start inactive.
    bool stepActive[kSteps] = {true, true, true, true, true, true, true, true};
    int uiPasses = 0;

    bool arpLatch() override { return latch; }
    bool arpRetrigger() override { return retrigger; }
    float arpGateLength() override { return gateLength; }
    // Independent of gateLength. The step indexes the array unchecked, here and in the getters
    // below, so it must lie in 0 to kSteps - 1.
    float arpGateLength(int step) override { return stepGate[step]; }
    float arpVelocityOffset(int step) override { return velocityOffset[step]; }
    float arpPitchOffset(int step) override { return pitchOffset[step]; }
    bool arpStepActive(int step) override { return stepActive[step]; }
    // The product's display pass: shows the states and turns "ended" into idle.
    void processArpUI() override {
        ++uiPasses;
        for (int64_t& s : stepStates)
            if (s == 2) s = 0;
    }
};
