// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns per-touch performance events into voice commands: maps up to 18 touches onto the graph's
// voices (stealing and handing back), keeps each touch's expression, implements hold and the
// poly / legato / mono modes, and hosts the arpeggiator. Everything runs on the render thread,
// except the arpeggiator option fields, which the main thread writes directly.

#include <cstdint>
#include <vector>

class Graph;
struct DspGlobals;
class VoiceExpressionGroup;
class ArpParameters;

class KeyBoard {
public:
    static constexpr int kTouches = 18;
    // The voice order and owner tables hold at most this many voices.
    static constexpr int kMaxVoices = 32;

    struct Touch {
        bool active = false;
        int16_t index = 0;
        int16_t voice = -1;
        float note = 0.0f;
        float offset = 0.0f;
        float velocity = 0.0f;
        float pressure = 0.0f;
        float timbre = 0.0f;
        float angle = 0.0f;
        bool held = false;

        float getNote() const { return note + offset; }
        void reset(int slot);
    };

    class Tracker {
    public:
        Graph* graph;  // borrowed; the graph outlives the keyboard
        int voiceCount = 0;
        // Every voice once; the front is taken next. Free voices first (in the order freed),
        // then busy ones in the order they were given out.
        int voiceOrder[kMaxVoices] = {};
        int voiceOrderSize = 0;
        // Every touch once; the front is the touch most recently given a voice.
        int touchOrder[kTouches] = {};
        Touch touches[kTouches];
        // Owner touch of each voice, -1 for a free voice.
        int voiceOwner[kMaxVoices] = {};

        explicit Tracker(Graph* graph);
        int16_t findVoice(unsigned touch);
        void useVoice(unsigned touch, int16_t voice);
        int16_t stopTouch(unsigned touch);
        void clear();
        void resetVoices();

        int ownerOf(int voice) const { return voice >= 0 && voice < voiceCount ? voiceOwner[voice] : -1; }

    private:
        int positionInVoiceOrder(int voice) const;
        void removeFromVoiceOrder(int position);
        void insertIntoVoiceOrder(int position, int voice);
    };

    Tracker* tracker;
    Graph* graph;                 // borrowed
    DspGlobals* globals;          // the graph's
    VoiceExpressionGroup* group;  // borrowed; owned by the synth node
    ArpParameters* arpParameters; // borrowed; owned by the product graph

    // Arpeggiator state. The six option fields are plain ints written from the main thread
    // (facade setters, presets, arpeggio files); a change takes effect at the next block.
    std::vector<Touch> arpNotes;  // latched notes (latch mode only)
    int arpVoice = 0;
    int arpTouch = -1;
    int sortOrder = 2;
    int velocityMode = 0;
    int direction = 0;
    int stepSize = 4;
    int octaveRange = 0;
    int patternLength = 0;
    int sampleCounter = 0;
    int step = 0;
    int directionPhase = 0;
    // The note of the list chosen last; -1 before the first, so the pattern starts at its
    // beginning (lowest note, base octave going up) as it does after every pause.
    int noteIndex = -1;
    int arpActive = 0;
    int octave = 0;
    bool stepNoteOn = false;
    bool stepNoteOff = false;
    int stepSamples = 0;
    int gateSamples = -1;
    double lastBeatGrid = 0.0;
    bool retriggerPending = false;
    bool latchRestarted = false;
    bool latchRestartPending = true;
    // The MIDI note number of the arpeggio note-on last sent, -1 for none; its note-off goes to
    // exactly this number.
    int arpMidiNote = -1;
    // Internal samples from the start of the host buffer to the block handleArp works on, and
    // to the block after it.
    int arpBlockOffset = 0;
    int arpNextBlockOffset = 0;

    float expressionScale;

    KeyBoard(Graph* graph, VoiceExpressionGroup* group, ArpParameters* arpParameters, float expressionScale);
    virtual ~KeyBoard();
    KeyBoard(const KeyBoard&) = delete;
    KeyBoard& operator=(const KeyBoard&) = delete;

    // Arpeggiator (KeyBoardArp.cpp), then voice bookkeeping, in slot order.
    virtual void initArpSettings();
    virtual void arpNoteOn(uint16_t touch, float pitch, float velocity, float pressure, float timbre, float angle);
    virtual void arpNoteOff();
    virtual void resetArp();
    virtual void handleArp();
    virtual void resetVoices();
    virtual void processArpUI();

    // The rest contract, for the synth node: no key held, nothing latched, the arpeggiator not
    // being switched. passArpTime runs the arpeggiator's clock over a skipped block exactly as
    // handleArp would, steps and gate ends included (with no note they play nothing).
    bool atRest() const;
    void passArpTime(int frames);

    // Render thread, between blocks: how many of the `frames` host frames from frame `start` of
    // the current host buffer the next block may cover so that it ends where an arpeggio step
    // begins or its note's gate ends. Cutting the block there (as MIDI events cut it) lets the
    // step take effect at its own frame instead of at the start of a later block. Answers
    // `frames` when nothing falls inside.
    uint32_t arpFramesBeforeNextEvent(uint32_t start, uint32_t frames);

    void voiceOn(int touch, float note, float velocity);
    void voiceOff(int touch);
    void voiceNoteChange(int touch, float note);
    void voiceNoteOffset(int touch, float offset);
    void voicePressure(int touch, float value);
    void voiceTimbre(int touch, float value);
    void voiceAngle(int touch, float value);
    void voiceHeld(int touch);
    void voiceOffHeld();
    void voiceOffAll();
    // Render thread, for a sound reset: every touch let go (held ones too), the latched arpeggio
    // notes dropped and the arpeggiator back before its first step, as on a fresh keyboard. No
    // gate-off is queued: the synth node closes the gates itself. The options stay.
    void releaseAll();
    void globalPressure(float value);
    float getNote(Touch* touch, int voice);
    // Whether `voice` plays a note that is held: a key (or hold) owns it, or, while the
    // arpeggiator runs, its current step's note sounds there.
    bool voiceHoldsNote(int voice) const;

    // Arpeggiator helpers, one step of handleArp each.
    bool arpLatch();
    bool arpRetrigger();
    float arpGateLength();
    float arpStepGateLength();
    bool arpStepActive();
    float arpStepVelocityOffset();
    float arpStepPitchOffset();
    void arpGateStep();
    void arpTransitionStep();
    bool advanceArpOctaveUp(int delta);
    bool advanceArpOctaveDown(int delta);
    bool advanceArpOctave(int delta, bool falling);
    static bool notesAscending(const Touch& a, const Touch& b) { return a.note < b.note; }
    static bool notesDescending(const Touch& a, const Touch& b) { return a.note > b.note; }
    static bool velocityAscending(const Touch& a, const Touch& b) { return a.velocity < b.velocity; }
    static bool velocityDescending(const Touch& a, const Touch& b) { return a.velocity > b.velocity; }

private:
    static bool validTouch(int touch) { return touch >= 0 && touch < kTouches; }
    void advanceArpVoice();
    void startArpNote(std::vector<Touch>& list, bool keysDown, float F, float& velocityValue, bool& sorted);
    int chooseArpNote(int n);
    void setStepState(int step, int64_t state);
    void sendArpMidi(int status, int note, int velocity);
    void endArpMidiNote();
    int arpMidiNoteNumber(float pitch) const;
    int arpMidiVelocity(float velocity) const;
    // Beat position of the internal sample `offset` of the current host buffer, and the grid
    // position (step boundary) a beat position belongs to.
    double arpBeatAt(long offset) const;
    static double arpGridOf(double beat, double beats);
    // handleArp's pieces that a skipped block repeats: where the block starts in the host
    // buffer, a step's length in internal samples, and the clock resynchronised to the beat.
    int arpBlockStart() const;
    float arpStepFrames(double beats) const;
    int arpCounterAt(double begin, double grid, double span) const;
    // At a block's start with the transport rolling: a new step when the beat grid moved, and
    // the clock set to the beat position.
    void followArpGrid(double beats, double span);
    // handleArp's work at a block's start: the step length and, with the transport rolling
    // (`span`, the buffer's beats, not 0), the grid; answers the step length in samples.
    float startArpClock(double& span);
    // The checks handleArp makes at each sample: a gate that ends, a step that begins.
    void arpSample(std::vector<Touch>& list, bool keysDown, float F, double span, float& velocityValue, bool& sorted);

    // The note list of the current block; capacity reserved up front so the render thread does
    // not allocate in steady state.
    std::vector<Touch> arpScratch;
};
