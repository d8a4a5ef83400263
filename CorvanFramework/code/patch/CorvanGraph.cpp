// SPDX-License-Identifier: GPL-3.0-or-later
// The product patch's answers to the engine, the quiet preset switch and the host output stage.

#include "CorvanGraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ADSRNode.h"
#include "BeepNode.h"
#include "CorvanArpParameters.h"
#include "DelayNode.h"
#include "KeyBoard.h"
#include "SynthNode.h"
#include "TrunkNode.h"
#include "VoiceExpression.h"
#include "Vizer.h"

// Answers the engine's questions from the patch's parameters, empties the patch for a preset
// switch and renders the host's output. The switch and the renderer work as a pair:
// beginStateSwitch posts its requests and waits on the render progress, which result reports with
// a RenderProgress::Slice in each call. The trunk stays silenced after a quiet switch until
// endStateSwitch is called. The looper's display values take their own path, from its atomics
// through processRecorderUI into the button parameters.
UIRecorderNode::UIRecorderNode(CorvanGraph* graph, int firstPort, BeepNode* beep)
    : RecorderNode(graph, firstPort, beep), corvanGraph(graph) {}

void UIRecorderNode::processRecorderUI() {
    if (corvanGraph) corvanGraph->processRecorderUI();
}

// Bit 4 of the type marks a gate jack, and both jacks must agree on it before anything else
// counts. After that a Bidirectional jack joins either side, and otherwise exactly one of the two
// must have bit 1 set. Values 4 and 5 may be joined; 1 and 5 may not, since only one of them is a
// gate.
bool isWireable(Port::PortType a, Port::PortType b) {
    const bool gateA = (static_cast<int>(a) & 4) != 0;
    const bool gateB = (static_cast<int>(b) & 4) != 0;
    if (gateA != gateB) return false;
    if (a == Port::Bidirectional || b == Port::Bidirectional) return true;
    const bool receivingA = (static_cast<int>(a) & 1) != 0;
    const bool receivingB = (static_cast<int>(b) & 1) != 0;
    return receivingA != receivingB;
}

// The arpeggiator object only stores the graph pointer when constructed, so it can be given a
// graph that is still being built.
CorvanGraph::CorvanGraph() : Graph(4, 4), arpParameters(new CorvanArpParameters(this)) {}

CorvanGraph::~CorvanGraph() {
    delete arpParameters;
    arpParameters = nullptr;
}

SynthNode* CorvanGraph::synthNode() { return syn; }
RecorderNode* CorvanGraph::recorderNode() { return recorder; }
KeyBoard* CorvanGraph::keyBoard() { return syn ? syn->keyboard : nullptr; }

void CorvanGraph::setPolyphonic(bool poly) {
    if (ctrlout_mono_poly_t) ctrlout_mono_poly_t->setValue(poly ? 1.0f : 0.0f);
}

bool CorvanGraph::getPolyphonic() { return ctrlout_mono_poly_t && ctrlout_mono_poly_t->getValue() == 1.0f; }

// The mono/poly switch decides, except when both controlsto0 switches are on and neither the
// synth's pitch nor its gate port feeds a cable: then the answer is mono whatever the switch says.
bool CorvanGraph::isOperatingAsPoly() {
    const bool poly = getPolyphonic();
    if (!controlsto0_oscillators_t || !controlsto0_envelopes_t) return poly;
    const bool pitchOrGateCabled = getPort(kSynthPitchPort)->downstreamConnected() ||
                                   getPort(kSynthGatePort)->downstreamConnected();
    if (!pitchOrGateCabled && controlsto0_oscillators_t->getValue() != 0.0f &&
        controlsto0_envelopes_t->getValue() != 0.0f)
        return false;
    return poly;
}

bool CorvanGraph::isSynthHeld() { return keyboard_hold_t && keyboard_hold_t->getValue() != 0.0f; }

// Returns true when the hold is being released, not when it is set: from 0 it sends 1 and returns
// false, from 1 it sends 0 and returns true. A missing parameter also gives false.
bool CorvanGraph::toggleHold() {
    if (!keyboard_hold_t) return false;
    const float next = 1.0f - keyboard_hold_t->getValue();
    messageNode(keyboard_hold_t, -1, 1, next);
    return next == 0.0f;
}

// Writes the value to all four lanes, but only into the first frame of each ribbon gate's block.
void CorvanGraph::triggerRibbonGate(float v) {
    noteBlocksWritten();
    for (int port : {kRibbon1GatePort, kRibbon2GatePort}) getPort(port)->signal[0] = float4{v, v, v, v};
}

bool CorvanGraph::isArpOn() {
    if (arp_on_off_t && arp_on_off_t->getValue() != 0.0f) return true;
    return syn_arp_on_off_t && syn_arp_on_off_t->getValue() != 0.0f;
}

void CorvanGraph::beginStateSwitch() {
    // With the arpeggiator locked, its settings survive the switch on both paths below.
    const bool arpLocked = vizer && vizer->isArpeggiatorLocked();
    KeyBoard* keyboard = keyBoard();
    // An engine that is off, or has not rendered yet, has nothing sounding to fade out or echo
    // to empty; a clear asked for now would wait for the first block rendered and cut its input.
    if (!(vizer && vizer->isPowerOn() && vizer->getSilentPresetChanges()) || !trunk || inNumberFrames() == 0) {
        clearAllWires();
        if (!arpLocked && keyboard) keyboard->initArpSettings();
        return;
    }
    // Each step below is asked of the render thread and taken once it acknowledges it. While no
    // render runs (the host stopped or deactivated it, or sends no buffers) nobody would: the
    // steps are asked all the same, for the next block to take, and the switch goes on at once.
    trunk->silence(true);
    lastSwitchWaits_[0] = renderProgress().waitFor([this] { return trunk->muteLevel() <= kSwitchFadedOut; },
                                                   slicesFor(kSwitchFadeSeconds));
    // The cables go only after the wait for the fade, because pulling them at an audible level
    // would be heard as a click.
    clearAllWires();
    if (!arpLocked && keyboard) keyboard->initArpSettings();
    // With times and levels at 0 the envelopes close within the short second wait instead of
    // running out a long release.
    for (Param* p : {syn_volume_k, adsr0_att_k, adsr0_dec_k, adsr0_sus_k, adsr0_rel_k, adsr1_att_k, adsr1_dec_k,
                     adsr1_sus_k, adsr1_rel_k, delay0_fed_k, delay0_time_k, delay0_mix_k})
        if (p) messageNode(p, -1, 1, 0.0f);
    if (adsr0) adsr0->notesOff();
    if (adsr1) adsr1->notesOff();
    if (delay0) delay0->clear();
    lastSwitchWaits_[1] = renderProgress().waitFor(
        [this] {
            // A node that does not exist counts as finished, so it cannot hold up the wait.
            return (!delay0 || delay0->wasCleared()) && (!adsr0 || adsr0->isGateClosed()) &&
                   (!adsr1 || adsr1->isGateClosed());
        },
        slicesFor(kSwitchQuietSeconds));
}

// Rounds up to whole slices and adds 4. For 0.01 s at 48000 Hz with 64 frames a slice, 480 / 64 =
// 7.5 becomes 8, plus 4 gives 12. The lower limit of 1 frame prevents a division by zero before
// the block size is known.
int CorvanGraph::slicesFor(double seconds) const {
    const int frames = std::max(globals.hostFramesPerBlock, 1);
    return static_cast<int>(std::ceil(seconds * static_cast<double>(globals.hostRate) / frames)) + 4;
}

void CorvanGraph::endStateSwitch() {
    if (trunk) trunk->silence(false);
}

bool CorvanGraph::isVoiceGateClosed(int voice) {
    // Maps any voice number to lanes 0 to 3, negative ones too: -1 % 4 is -1, plus 4 is 3.
    const int lane = ((voice % 4) + 4) % 4;
    if (getPort(kSynthGatePort)->signal[0][lane] == 0.0f) return true;
    bool queuedOff = false;
    if (syn && syn->expressionGroup)
        syn->expressionGroup->withVoice(voice, [&](int, VoiceExpression* e) {
            // A gate that still reads open counts as closed once its gate-off is queued.
            // Expressions of another type leave the answer unchanged.
            if (auto* m = dynamic_cast<ModularVoiceExpression*>(e)) queuedOff = m->hasQueuedGateOff();
        });
    return queuedOff;
}

// Multiplies the note by a fixed factor for its lane, so the four voices differ slightly in pitch.
// Note 60 stays 60 in lane 0 and becomes about 60.037 in lane 2.
float CorvanGraph::scaleVoiceNote(int voice, float note) {
    static constexpr double kDetune[4] = {1.0, 0.9998997687, 1.0006216538, 0.9998047644};
    return static_cast<float>(static_cast<double>(note) * kDetune[((voice % 4) + 4) % 4]);
}

bool CorvanGraph::isParamNameLocked(const std::string& name) {
    if (!vizer) return false;
    if (vizer->isScaleLocked() &&
        (name == "standard_keyboard_scroller_s" || name == "plexa_keyboard_scroller_s" ||
         name == "plexa_keyboard_scroller_width_s" || name == "plexa_keyboard_scale_s"))
        return true;
    // rfind from position 0 matches only at the start of the name: "arp_gate1_k" is locked,
    // "syn_arp_on_off_t" is not.
    return vizer->isArpeggiatorLocked() && name.rfind("arp_", 0) == 0;
}

// Sets the light and both switches together, since isArpOn reports on while either switch is still
// set.
void CorvanGraph::arpOnOffPressed(bool on) {
    const float y = on ? 1.0f : 0.0f;
    for (Param* p : {arp_light_t, arp_on_off_t, syn_arp_on_off_t})
        if (p) p->updateValue(y);
}

void CorvanGraph::processRecorderUI() {
    if (!recorder) return;
    struct Mirror {
        std::atomic<float>& value;
        Param* param;
    };
    Mirror mirrors[] = {{recorder->playProgress, recorder_playbusy_t},
                        {recorder->recordProgress, recorder_recordbusy_t},
                        {recorder->playIndicator, recorder_play_t},
                        {recorder->beatIndicator, recorder_record_t},
                        {recorder->overdubIndicator, recorder_overdub_t}};
    for (Mirror& m : mirrors) {
        const float v = m.value.load(std::memory_order_relaxed);
        if (v >= 0.0f) {
            if (m.param) m.param->updateValue(v);
            // -1 marks the value as taken, so later passes leave the parameter alone until the
            // looper stores a value of 0 or more.
            m.value.store(-1.0f, std::memory_order_relaxed);
        }
    }
}

void CorvanGraph::result(bool first, const float* inA, const float* inB, float* mainOut, float* bridgeOutA,
                         float* bridgeOutB) {
    setFirstRenderInBuffer(first);
    const int frames = globals.hostFramesPerBlock;
    RenderProgress::Slice acknowledged(renderProgress());
    // The slice holds the render gate: no cable changes under it, and it never waits for one (an
    // edit in the way makes it silent).
    SliceHold slice(*this);
    if (!slice.entered() || !isSignalPathReady()) {
        for (float* out : {mainOut, bridgeOutA, bridgeOutB})
            if (out)
                for (int i = 0; i < 2 * frames; ++i) out[i] = 0.0f;
        return;
    }
    // Asked before the drain below: a message for this slice wakes a resting patch.
    bool quiet = !applyResetRequestLocked() && messageQueue.fillCount() == 0;
    const float target = vizer && vizer->isPowerOn() ? 1.0f : 0.0f;
    // Only the targets are set here; the gains advance by one step() per frame in the loops below.
    outputGain.target = target;
    bridgeGain.target = target;
    advanceProgramChangeHold(frames);
    checkSynthMessages();

    const int n = globals.oversampling;
    if (inA && inB && n >= 2) {
        float4* in = getPort(kBridgeFromHostPort)->signal;
        for (int i = 0; i < frames; ++i) {
            // Lanes 0 and 1 carry the first stereo input, 2 and 3 the second. Each host frame is
            // repeated for all its oversampled frames: with n = 4, frame 3 fills 12 to 15.
            const float4 v{inA[2 * i], inA[2 * i + 1], inB[2 * i], inB[2 * i + 1]};
            for (int k = 0; k < n; ++k) in[i * n + k] = v;
        }
    }

    // restBlock comes first so that it is called even while resting is disabled.
    if (restBlock(quiet) && restingEnabled.load(std::memory_order_relaxed)) {
        // A rest is silence: nothing below would change a sample.
        for (float* out : {mainOut, bridgeOutA, bridgeOutB})
            if (out) std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        setFirstRenderInBuffer(false);
        addFramesIntoBuffer(static_cast<unsigned>(frames));
        return;
    }
    if (!isResting()) {
        render();
        considerResting();
    }
    setFirstRenderInBuffer(false);
    addFramesIntoBuffer(static_cast<unsigned>(frames));

    // Nothing through the bridge (its block held at +0, the decimator silent) gives +0 on every
    // frame: the gain steps on alone.
    const Port& bridge = *getPort(kBridgeToHostPort);
    const float4 zero{};
    if (bridgeOutA && bridgeOutB && bridge.heldLength >= globals.blockSize &&
        std::memcmp(&bridge.held, &zero, sizeof zero) == 0 && decimatorSilent()) {
        for (int i = 0; i < frames; ++i) bridgeGain.step();
        std::memset(bridgeOutA, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        std::memset(bridgeOutB, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    } else if (bridgeOutA && bridgeOutB) {
        const float4* s = bridge.signal;
        for (int i = 0; i < frames; ++i) {
            bridgeGain.step();
            const float g = bridgeGain.value;
            float4 y;
            if (n <= 1) {
                y = s[i];
            } else {
                // The carry is the first oversampled frame of the previous host frame. Carry and
                // histories outlive the call, so a slice continues from the last one without a
                // seam. With n = 2, frame i averages s[2i-2] with a weighted sum of s[2i+1],
                // s[2i-1], s[2i-3] and s[2i-5].
                const float4 c = decimatorCarry;
                decimatorCarry = s[i * n];
                float4 sum = c;
                for (int j = 1; j < n; ++j) {
                    InterpolationEntry& e = interpolationTable[j];
                    // Shifted from the oldest end, so no value is overwritten before it has moved
                    // on.
                    e.history[3] = e.history[2];
                    e.history[2] = e.history[1];
                    e.history[1] = e.history[0];
                    e.history[0] = s[i * n + j];
                    sum += e.w0 * e.history[0] + e.w1 * e.history[1] + e.w2 * e.history[2] + e.w3 * e.history[3];
                }
                y = sum / static_cast<float>(n);
            }
            bridgeOutA[2 * i] = y[0] * g;
            bridgeOutA[2 * i + 1] = y[1] * g;
            bridgeOutB[2 * i] = y[2] * g;
            bridgeOutB[2 * i + 1] = y[3] * g;
        }
    }

    // Without the looper there is no beep node, so the output comes straight from the downsampler.
    // Either port is read at one frame per host frame, unlike the oversampled bridge, and only
    // lanes 0 and 1 are used.
    const float4* out = getPort(recorder ? kBeepOutPort : kDownsampleOutPort)->signal;
    for (int i = 0; i < frames; ++i) {
        outputGain.step();
        const float g = outputGain.value;
        mainOut[2 * i] = out[i][0] * g;
        mainOut[2 * i + 1] = out[i][1] * g;
    }
}
