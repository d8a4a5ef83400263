// SPDX-License-Identifier: GPL-3.0-or-later
// The arpeggiator half of KeyBoard: once per block it plays the keys that are down (or latched)
// one at a time on the beat grid, and reports a display state per step.

#include <algorithm>
#include <cmath>

#include "ArpParameters.h"
#include "Graph.h"
#include "KeyBoard.h"
#include "Vizer.h"
#include "VoiceExpression.h"

namespace {

// Step lengths in beats, by stepSize.
constexpr double kStepBeats[10] = {1.5, 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};

double stepBeats(int stepSize) { return stepSize >= 0 && stepSize < 10 ? kStepBeats[stepSize] : 1.0; }

// The step count is bounded by ArpParameters' eight steps; every writer keeps patternLength
// in 0..7, but a stray value must not index past the step arrays or divide by zero.
int clampedPatternLength(int patternLength) { return std::clamp(patternLength, 0, ArpParameters::kSteps - 1); }

struct ArpNoteValues {
    int touch;
    float pitch, velocity, pressure, timbre, angle;
};

}  // namespace

void KeyBoard::initArpSettings() {
    arpVoice = 0;
    arpTouch = -1;
    sortOrder = 2;
    velocityMode = 0;
    direction = 0;
    stepSize = 4;
    octaveRange = 0;
    patternLength = 0;
}

bool KeyBoard::arpLatch() { return arpParameters && arpParameters->arpLatch(); }
bool KeyBoard::arpRetrigger() { return arpParameters && arpParameters->arpRetrigger(); }
float KeyBoard::arpGateLength() { return arpParameters ? arpParameters->arpGateLength() : 0.0f; }
float KeyBoard::arpStepGateLength() { return arpParameters ? arpParameters->arpGateLength(step) * 0.5f : 0.0f; }
bool KeyBoard::arpStepActive() { return arpParameters && arpParameters->arpStepActive(step); }
float KeyBoard::arpStepVelocityOffset() { return arpParameters ? arpParameters->arpVelocityOffset(step) : 0.0f; }
float KeyBoard::arpStepPitchOffset() {
    return (arpParameters ? arpParameters->arpPitchOffset(step) : 0.0f) + 12.0f * static_cast<float>(octave);
}

void KeyBoard::processArpUI() {
    if (arpParameters) arpParameters->processArpUI();
}

// ---------------------------------------------------------------------------------------------
// MIDI output

int KeyBoard::arpMidiNoteNumber(float pitch) const {
    // The note that is heard: the per-voice detune only moves the pitch by a fraction of a semitone.
    if (!(pitch > 0.0f)) return 0;
    return static_cast<int>(std::min(std::lround(pitch), 127L));
}

int KeyBoard::arpMidiVelocity(float velocity) const {
    // The arpeggio velocity carries the expression scale; 0 would read as a note-off, so the
    // softest note still sends 1.
    const float unit = expressionScale > 0.0f ? velocity / expressionScale : 0.0f;
    if (!(unit > 0.0f)) return 1;
    return static_cast<int>(std::clamp(std::lround(unit * 127.0f), 1L, 127L));
}

void KeyBoard::sendArpMidi(int status, int note, int velocity) {
    if (graph->vizer) graph->vizer->sendMidiChannelMessage(status, note, velocity);
}

void KeyBoard::endArpMidiNote() {
    // The note-off goes to exactly the note number that was sent, whatever changed since (step
    // pitch offset, octave, voice, settings): recomputing it could leave a note hanging at the
    // receiver. It is sent whenever a note-on went out, even when MIDI output of arpeggio notes
    // was switched off meanwhile or the arpeggiator itself is being switched off.
    if (arpMidiNote < 0) return;
    sendArpMidi(0x80, arpMidiNote, 100);
    arpMidiNote = -1;
}

// ---------------------------------------------------------------------------------------------
// Notes

void KeyBoard::arpNoteOn(uint16_t touch, float pitch, float velocity, float pressure, float timbre, float angle) {
    arpTouch = touch;
    const ArpNoteValues values{touch, pitch, velocity, pressure, timbre, angle};
    group->withVoice(arpVoice, [vv = &values](int, VoiceExpression* e) {
        e->noteOn(vv->touch, vv->pitch, vv->velocity, vv->pressure, vv->timbre, vv->angle);
    });
    Vizer* vizer = graph->vizer;
    if (vizer && vizer->getSendArpNotes()) {
        endArpMidiNote();  // never two arpeggio notes open at the receiver
        const int note = arpMidiNoteNumber(pitch);
        const int byte = vizer->getSendVelocity() ? arpMidiVelocity(velocity) : 100;
        sendArpMidi(0x90, note, byte);
        arpMidiNote = note;
    }
}

void KeyBoard::arpNoteOff() {
    group->withVoice(arpVoice, [](int, VoiceExpression* e) { e->voiceOff(); });
    endArpMidiNote();
    arpTouch = -1;
}

void KeyBoard::setStepState(int s, int64_t state) {
    if (arpParameters && s >= 0 && s < ArpParameters::kSteps) arpParameters->stepStates[s] = state;
}

void KeyBoard::resetArp() {
    setStepState(step, 0);
    // A reset (voiceOffAll among others) must not strand a note at a MIDI receiver.
    endArpMidiNote();
    arpVoice = 0;
    arpTouch = -1;
    sampleCounter = 0;
    step = 0;
    directionPhase = 0;
    noteIndex = -1;
    arpActive = 0;
    octave = 0;
    stepNoteOn = false;
    stepNoteOff = false;
}

void KeyBoard::arpGateStep() {
    stepNoteOff = true;
    arpNoteOff();
    setStepState(step, 2);
}

void KeyBoard::advanceArpVoice() {
    if (!graph->isOperatingAsPoly()) {
        arpVoice = 0;
        return;
    }
    ++arpVoice;
    if (arpVoice >= graph->globals.voices) arpVoice = 0;
}

void KeyBoard::arpTransitionStep() {
    if (!stepNoteOff) arpGateStep();
    stepNoteOn = false;
    sampleCounter = 0;
    advanceArpVoice();
    step = step >= clampedPatternLength(patternLength) ? 0 : step + 1;
}

// Proposes octave + delta (range 4, "-1..0", walks the other way) within the rising or falling
// column of the octave range; stores it and answers true when it is accepted.
bool KeyBoard::advanceArpOctave(int delta, bool falling) {
    int next, lo, hi;
    switch (octaveRange) {
        case 0:
            octave = 0;
            return false;
        case 1:
        case 2:
        case 3:
            next = octave + delta;
            lo = falling ? -octaveRange : 0;
            hi = falling ? 0 : octaveRange;
            break;
        case 4:
            next = octave - delta;
            lo = falling ? 0 : -1;
            hi = falling ? 1 : 0;
            break;
        default:
            return false;
    }
    if (next < lo || next > hi) return false;
    octave = next;
    return true;
}

bool KeyBoard::advanceArpOctaveUp(int delta) { return advanceArpOctave(delta, false); }

bool KeyBoard::advanceArpOctaveDown(int delta) { return advanceArpOctave(delta, true); }

int KeyBoard::chooseArpNote(int n) {
    int i = noteIndex;
    if (i < 0 || i >= n) {
        directionPhase = 0;
        octave = 0;
        switch (direction) {
            case 0:
            case 2:
            case 3: i = 0; break;
            case 1:
            case 4:
            case 5: i = n - 1; break;
            case 6: i = static_cast<int>(graph->random->uniform(static_cast<uint32_t>(n))); break;
            default: break;  // unknown direction: nothing chosen
        }
        noteIndex = i;
        return i;
    }
    switch (direction) {
        case 0:  // UP
            directionPhase = 0;
            if (++i >= n) {
                i = 0;
                if (!advanceArpOctaveUp(1)) octave = 0;
            }
            break;
        case 1:  // DOWN
            directionPhase = 0;
            if (--i < 0) {
                i = n - 1;
                if (!advanceArpOctaveDown(-1)) octave = 0;
            }
            break;
        case 2:  // UP/DOWN
            if (directionPhase == 0) {
                if (++i >= n) {
                    if (advanceArpOctaveUp(1)) {
                        i = 0;
                    } else {
                        directionPhase = 1;
                        i = std::max(n, 2) - 2;
                    }
                }
            } else if (--i < 0) {
                if (advanceArpOctaveUp(-1)) {
                    i = n - 1;
                } else {
                    octave = 0;
                    directionPhase = 0;
                    i = std::min(n, 2) - 1;
                }
            }
            break;
        case 3:  // UP/DOWN 2
            if (directionPhase == 0) {
                if (++i >= n) {
                    if (advanceArpOctaveUp(1)) {
                        i = std::min(n, 2) - 1;
                    } else {
                        directionPhase = 1;
                        i = n - 1;
                    }
                }
            } else if (--i < 0) {
                if (advanceArpOctaveUp(-1)) {
                    i = n - 1;
                } else {
                    octave = 0;
                    directionPhase = 0;
                    i = 0;
                }
            }
            break;
        case 4:  // DOWN/UP
            if (directionPhase == 0) {
                if (--i < 0) {
                    if (advanceArpOctaveDown(-1)) {
                        i = n - 1;
                    } else {
                        directionPhase = 1;
                        i = std::min(n, 2) - 1;
                    }
                }
            } else if (++i >= n) {
                if (advanceArpOctaveDown(1)) {
                    i = 0;
                } else {
                    octave = 0;
                    directionPhase = 0;
                    i = std::max(n, 2) - 2;
                }
            }
            break;
        case 5:  // DOWN/UP 2
            if (directionPhase == 0) {
                if (--i < 0) {
                    if (advanceArpOctaveDown(-1)) {
                        i = n - 1;
                    } else {
                        directionPhase = 1;
                        i = 0;
                    }
                }
            } else if (++i >= n) {
                if (advanceArpOctaveDown(1)) {
                    i = 0;
                } else {
                    octave = 0;
                    directionPhase = 0;
                    i = n - 1;
                }
            }
            break;
        case 6: {  // RANDOM
            directionPhase = 0;
            i = static_cast<int>(graph->random->uniform(static_cast<uint32_t>(n)));
            static constexpr uint32_t kOctaveChoices[5] = {0, 2, 3, 4, 2};
            if (octaveRange >= 1 && octaveRange <= 4) {
                octave = static_cast<int>(graph->random->uniform(kOctaveChoices[octaveRange]));
                if (octaveRange == 4) octave = -octave;
            } else {
                octave = 0;
            }
            break;
        }
        default:  // unknown direction: the note last chosen plays again
            break;
    }
    noteIndex = i;
    return i;
}

void KeyBoard::startArpNote(std::vector<Touch>& list, bool keysDown, float F, float& velocityValue, bool& sorted) {
    stepNoteOn = true;
    stepNoteOff = false;
    if (retriggerPending && (keysDown || latchRestarted)) {
        step = 0;
        noteIndex = -1;
        retriggerPending = false;
        latchRestarted = false;
    }
    const int gateMin = static_cast<int>(F * 0.1f);
    const int gateMax = static_cast<int>(F * 1.9f);
    const float gate = std::clamp((arpGateLength() + arpStepGateLength()) * F, static_cast<float>(gateMin),
                                  static_cast<float>(gateMax));
    gateSamples = static_cast<int>(gate);
    setStepState(step, 1);

    // Sorted once per block: the list is the block's, and reversing it again for a second
    // note start in the same block would undo the first.
    switch (sorted ? 1 : sortOrder) {
        case 0: std::reverse(list.begin(), list.end()); break;
        case 1: break;
        case 2: std::sort(list.begin(), list.end(), notesAscending); break;
        case 3: std::sort(list.begin(), list.end(), notesDescending); break;
        case 4: std::sort(list.begin(), list.end(), velocityAscending); break;
        case 5: std::sort(list.begin(), list.end(), velocityDescending); break;
        default: break;
    }
    sorted = true;
    const int n = static_cast<int>(list.size());
    if (n == 0) {
        noteIndex = -1;
        return;
    }

    switch (velocityMode) {
        case 1: velocityValue = list.front().velocity; break;
        case 2: velocityValue = list.back().velocity; break;
        case 3:
            velocityValue = expressionScale;
            for (const Touch& t : list) velocityValue = std::min(velocityValue, t.velocity);
            break;
        case 4:
            velocityValue = 0.0f;
            for (const Touch& t : list) velocityValue = std::max(velocityValue, t.velocity);
            break;
        case 5: {
            float sum = 0.0f;
            for (const Touch& t : list) sum += t.velocity;
            velocityValue = sum / static_cast<float>(n);
            break;
        }
        case 6: velocityValue = 0.0f; break;
        case 7:
            velocityValue =
                static_cast<float>(static_cast<double>(graph->random->next32()) * 0x1p-32 * expressionScale);
            break;
        default: break;
    }

    const int i = chooseArpNote(n);
    if (!arpStepActive()) return;
    if (i < 0 || i >= n) return;
    const Touch& e = list[static_cast<size_t>(i)];
    const float pitch = graph->scaleVoiceNote(arpVoice, e.note + e.offset) + arpStepPitchOffset();
    const float base = velocityMode == 0 ? e.velocity : velocityValue;
    const float velocity = std::clamp(base + arpStepVelocityOffset(), -expressionScale, expressionScale);
    arpNoteOn(static_cast<uint16_t>(e.index), pitch, velocity, e.pressure, e.timbre, e.angle);
}

double KeyBoard::arpBeatAt(long offset) const {
    const double begin = graph->beatTimeAtBufferBegin();
    const double internalFrames = static_cast<double>(globals->oversampling) * graph->inNumberFrames();
    if (offset == 0 || !(internalFrames > 0.0)) return begin;
    return begin + (graph->beatTimeAtBufferEnd() - begin) * (static_cast<double>(offset) / internalFrames);
}

double KeyBoard::arpGridOf(double beat, double beats) {
    // A step's first frame may come out a few ulps short of a whole number of steps, and by how
    // much depends on where the host's buffer began (the beat range is the buffer's, interpolated
    // across it). Whatever lies within rounding of a step's start belongs to that step, so the
    // step begins on the same frame however the buffers are cut. The margin stays far below a
    // frame: a frame is at least about a millionth of a step.
    const double q = beat / beats;
    const double whole = std::round(q);
    const double step = std::fabs(q - whole) <= 1e-10 * std::max(1.0, std::fabs(q)) ? whole : std::floor(q);
    return step * beats;
}

uint32_t KeyBoard::arpFramesBeforeNextEvent(uint32_t start, uint32_t frames) {
    if (frames < 2 || !graph->vizer || !graph->vizer->isPowerOn() || !graph->isArpOn()) return frames;
    const double span = graph->beatTimeAtBufferEnd() - graph->beatTimeAtBufferBegin();
    if (span == 0.0) return frames;
    const long os = globals->oversampling;
    const double beats = stepBeats(stepSize);
    // The same arithmetic as handleArp applies at the start of each block, so the block that
    // starts at the returned frame is the one that sees the new step.
    auto gridAt = [&](uint32_t frame) { return arpGridOf(arpBeatAt(os * static_cast<long>(frame)), beats); };
    const double here = gridAt(start);
    uint32_t limit = frames;
    if (gridAt(start + frames - 1) != here) {
        // The grid only moves forward within a buffer: the first frame on a new step, by bisection.
        uint32_t lo = start, hi = start + frames - 1;
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            (gridAt(mid) != here ? hi : lo) = mid;
        }
        limit = hi - start;
    }
    // The note's gate, when it ends within this step: counted in internal samples like the
    // per-sample loop of handleArp. A gate that ends inside a block closes at the block's start,
    // so the block ends at the host frame at or before the gate's sample, and the next block
    // (which closes it) starts less than a frame early.
    if (arpActive && here == lastBeatGrid && stepNoteOn && !stepNoteOff && gateSamples > sampleCounter) {
        const long toGate = (static_cast<long>(gateSamples) - sampleCounter) / os;
        if (toGate > 0 && toGate < static_cast<long>(limit)) limit = static_cast<uint32_t>(toGate);
    }
    return limit;
}

int KeyBoard::arpBlockStart() const { return graph->firstRenderInBuffer() ? 0 : arpNextBlockOffset; }

float KeyBoard::arpStepFrames(double beats) const {
    // Capped so that the sample counts below stay within int even at an absurdly slow tempo.
    return static_cast<float>(std::min(
        beats * 60.0 * static_cast<double>(globals->internalRate) / static_cast<double>(graph->getEffectiveTempo()),
        1e9));
}

int KeyBoard::arpCounterAt(double begin, double grid, double span) const {
    const double frames = static_cast<double>(globals->oversampling) * static_cast<double>(graph->inNumberFrames());
    return static_cast<int>(std::max(0LL, std::llround((begin - grid) * frames / span)));
}

void KeyBoard::followArpGrid(double beats, double span) {
    const double begin = arpBeatAt(arpBlockOffset);
    const double grid = arpGridOf(begin, beats);
    const bool newStep = grid != lastBeatGrid;
    if (newStep) {
        if (!stepNoteOff) arpGateStep();
        stepNoteOn = false;
        sampleCounter = 0;
        advanceArpVoice();
        // grid is a whole number of steps; rounding keeps a quotient such as 8.9999999 (a
        // triplet step) from landing on the step before.
        const int steps = clampedPatternLength(patternLength) + 1;
        const long long r = std::llround(grid / beats) % steps;
        step = std::clamp(static_cast<int>(std::min<long long>(r, patternLength)), 0, ArpParameters::kSteps - 1);
    }
    // The counter follows the beat position at each new step and at each buffer's start,
    // and counts samples in between.
    if (newStep || graph->firstRenderInBuffer()) sampleCounter = arpCounterAt(begin, grid, span);
    lastBeatGrid = grid;
}

void KeyBoard::handleArp() {
    // Where this block starts in the host buffer: the render block may end a block anywhere.
    arpBlockOffset = arpBlockStart();
    arpNextBlockOffset = arpBlockOffset + globals->blockSize;
    if (!graph->vizer || !graph->vizer->isPowerOn()) return;
    const bool on = graph->isArpOn();
    if (!on) arpNotes.clear();

    if (on != (arpActive != 0)) {
        const int voices = graph->globals.voices;
        if (!on) {
            endArpMidiNote();
            setStepState(step, 2);
            // Keys still down sound normally again on their own voices.
            for (int v = 0; v < voices; ++v) {
                const int owner = tracker->ownerOf(v);
                if (owner >= 0 && tracker->touches[owner].active) {
                    Touch* t = &tracker->touches[owner];
                    const ArpNoteValues values{t->index, getNote(t, v), t->velocity, t->pressure, t->timbre, t->angle};
                    group->withVoice(v, [vv = &values](int, VoiceExpression* e) {
                        e->noteOn(vv->touch, vv->pitch, vv->velocity, vv->pressure, vv->timbre, vv->angle);
                    });
                } else {
                    group->withVoice(v, [](int, VoiceExpression* e) { e->voiceOff(); });
                }
            }
        } else {
            for (int v = 0; v < voices; ++v) group->withVoice(v, [](int, VoiceExpression* e) { e->voiceOff(); });
            resetArp();
            setStepState(step, 1);
        }
        arpActive = on ? 1 : 0;
    }
    if (!on) return;

    // The note list of this block.
    std::vector<Touch>& list = arpScratch;
    list.clear();
    bool keysDown = false;
    if (arpLatch()) {
        for (int position = 0; position < kTouches; ++position) {
            const Touch& t = tracker->touches[tracker->touchOrder[position]];
            if (!t.active) continue;
            keysDown = true;
            if (latchRestartPending) {
                arpNotes.clear();
                latchRestarted = true;
                latchRestartPending = false;
            } else {
                arpNotes.erase(std::remove_if(arpNotes.begin(), arpNotes.end(),
                                              [&t](const Touch& e) { return e.note == t.note; }),
                               arpNotes.end());
            }
            arpNotes.push_back(t);
        }
        if (!keysDown && !arpNotes.empty()) latchRestartPending = true;
        list.assign(arpNotes.begin(), arpNotes.end());
    } else {
        arpNotes.clear();
        for (int position = 0; position < kTouches; ++position) {
            const Touch& t = tracker->touches[tracker->touchOrder[position]];
            if (!t.active) continue;
            keysDown = true;
            list.push_back(t);
        }
    }
    if (!keysDown && arpRetrigger()) retriggerPending = true;

    double span = 0.0;
    const float F = startArpClock(span);
    float velocityValue = 0.0f;
    bool sorted = false;
    const int blockSize = globals->blockSize;
    for (int i = 0; i < blockSize; ++i) {
        arpSample(list, keysDown, F, span, velocityValue, sorted);
        ++sampleCounter;
    }
}

float KeyBoard::startArpClock(double& span) {
    const double beats = stepBeats(stepSize);
    const float F = arpStepFrames(beats);
    stepSamples = static_cast<int>(F);
    if (gateSamples == -1) gateSamples = stepSamples;
    // Steps follow the beat grid. The grid is checked at the start of every block, and the
    // render block ends a block where a step begins (arpFramesBeforeNextEvent), so a step takes
    // effect at its own frame whatever the host's buffer size.
    span = graph->beatTimeAtBufferEnd() - graph->beatTimeAtBufferBegin();
    if (span != 0.0) followArpGrid(beats, span);
    return F;
}

void KeyBoard::arpSample(std::vector<Touch>& list, bool keysDown, float F, double span, float& velocityValue,
                         bool& sorted) {
    if (sampleCounter >= gateSamples && !stepNoteOff) arpGateStep();
    if (!stepNoteOn) {
        startArpNote(list, keysDown, F, velocityValue, sorted);
    } else if (span == 0.0 && sampleCounter > stepSamples) {
        arpTransitionStep();
        startArpNote(list, keysDown, F, velocityValue, sorted);
    }
}

// ---------------------------------------------------------------------------------------------
// Rest

bool KeyBoard::atRest() const {
    for (const Touch& t : tracker->touches)
        if (t.active) return false;
    // Latched notes play on; with the arpeggiator off they are dropped at the next block.
    if (!arpNotes.empty()) return false;
    if (!graph->vizer || !graph->vizer->isPowerOn()) return true;
    // Switching the arpeggiator on or off moves voices; its steps with no note to play do not
    // (passArpTime takes them).
    return graph->isArpOn() == (arpActive != 0);
}

void KeyBoard::passArpTime(int frames) {
    // handleArp for a block with no key and nothing latched: its steps choose no note, so the
    // per-sample loop only counts, and its step starts and gate ends are taken where they fall.
    arpBlockOffset = arpBlockStart();
    arpNextBlockOffset = arpBlockOffset + frames;
    if (!graph->vizer || !graph->vizer->isPowerOn() || !graph->isArpOn()) return;
    if (arpRetrigger()) retriggerPending = true;
    double span = 0.0;
    const float F = startArpClock(span);

    std::vector<Touch>& list = arpScratch;
    list.clear();
    float velocityValue = 0.0f;
    bool sorted = false;
    for (int remaining = frames; remaining > 0;) {
        // The checks of one sample of handleArp's loop...
        arpSample(list, false, F, span, velocityValue, sorted);
        // ...then straight on to the next sample at which one of them can fire.
        long skip = remaining;
        if (!stepNoteOff) skip = std::min(skip, static_cast<long>(gateSamples) - sampleCounter);
        if (span == 0.0) skip = std::min(skip, static_cast<long>(stepSamples) + 1 - sampleCounter);
        skip = std::max(skip, 1L);
        sampleCounter += static_cast<int>(skip);
        remaining -= static_cast<int>(skip);
    }
}
