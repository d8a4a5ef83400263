// SPDX-License-Identifier: GPL-3.0-or-later
#include "SynthNode.h"

#include <cstring>

#include "Dsp.h"
#include "Graph.h"
#include "KeyBoard.h"
#include "Midi.h"
#include "Param.h"
#include "Port.h"
#include "Vizer.h"
#include "VoiceExpression.h"

namespace {

// Brings a port's sources into the port's own block, which this node then reads and may
// rewrite. A port with no source is cleared: otherwise a rewritten port (the mod wheel adds the
// timbre to what it collected) would feed its own last output back in and grow block by block.
void collectOwn(Port& port, int n) {
    port.forgetHeld();
    if (!port.upstreamConnected()) {
        dsp::clearBlock(port.signal, n);
        return;
    }
    dsp::copyBlock(port.signal, port.collect(), n);
}

// True when collecting the port would give one value all block, then in `value`: nothing patched
// in (0), or a lone parameter that does not ramp this block. The parameter is brought up to date
// first, as collection would, so a skipped collection leaves it as a done one would.
bool steadyUpstream(Port& port, float& value) {
    if (!port.upstreamConnected()) {
        value = 0.0f;
        return true;
    }
    if (!port.sources.empty() || port.paramSources.size() != 1) return false;
    auto* param = static_cast<Param*>(port.paramSources.front());
    if (param->shouldStep() || param->prefilled != 0) param->process();
    if (param->ramping) return false;
    value = param->getValue();
    if (port.scalingFactorSet != 0.0f && port.scalingFactorValue != 0.0f) value *= port.scalingFactorValue;
    return true;
}

// A port that carries its sources unchanged: a steady value is written only when it changes.
// Returns whether it was steady, with the value.
bool collectHeld(Port& port, int n, float& value) {
    if (!steadyUpstream(port, value)) {
        collectOwn(port, n);
        return false;
    }
    port.fillHeld(float4Splat(value), n);
    return true;
}

// Every lane of the smoother at its target: a step would change nothing but the coefficient's rate.
template <typename V>
bool atTarget(const VectorSmoother<V>& s) {
    for (int i = 0; i < 4; ++i)
        if (!(s.value[i] == s.target[i])) return false;
    return true;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameVector(float4 a, float4 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every lane at its target bit for bit (and no NaN): a step then leaves the value exactly as it
// is (t - v is +0, and v + 0 == v compares equal, so the lane takes its target, which is v).
template <typename V>
bool restingBitwise(const VectorSmoother<V>& s) {
    return atTarget(s) && std::memcmp(&s.value, &s.target, sizeof s.value) == 0;
}

// VectorSmoother::step, lane for lane the same operations, on values held in registers: v
// steps towards t by c and takes t once a step no longer changes it. The select is written with
// bit operations, which the baseline instruction set has for two doubles or four floats.
typedef double double2 __attribute__((vector_size(16)));
typedef int64_t long2 __attribute__((vector_size(16)));
inline double2 stepTowards(double2 v, double2 t, double c) {
    const double2 next = v + (t - v) * c;
    const long2 same = next == v;
    return (double2)((same & (long2)t) | (~same & (long2)next));
}
inline float4 stepTowards(float4 v, float4 t, float c) {
    const float4 next = v + (t - v) * c;
    const int4 same = next == v;
    return (float4)((same & (int4)t) | (~same & (int4)next));
}
}  // namespace

SynthNode::SynthNode(Graph* g, ArpParameters* arpParameters, float reference, int firstPort, int nodeIndex,
                     Param* modWheelParam, Param* pitchWheelParam, Param** cv, float expressionScale, int ribbonOnOff,
                     int ribbonSelect)
    : Node(g, "syn", nodeIndex),
      referencePitch(reference),
      modWheel(modWheelParam),
      pitchWheel(pitchWheelParam),
      portIndex(firstPort),
      ribbonOnOffNode(ribbonOnOff),
      ribbonSelectNode(ribbonSelect),
      keyboard(nullptr),
      expressionGroup(nullptr) {
    for (int i = 0; i < kCVParams; ++i) cvParams[i] = cv ? cv[i] : nullptr;
    expressionGroup = new ModularVoiceExpressionGroup(globals, referencePitch);

    struct PortSpec {
        const char* name;
        Port::PortType type;
        float ohms;
    };
    static constexpr PortSpec kPorts[kPortCount] = {
        {"pitch", Port::Output, 1000.0f},     {"gate", Port::GateOutput, 0.0f},
        {"trigger", Port::GateOutput, 0.0f},  {"pitchwheel", Port::Output, 1000.0f},
        {"modwheel", Port::Output, 1000.0f},  {"velocity", Port::Output, 1000.0f},
        {"aftertouch", Port::Output, 1000.0f}, {"ribbon1", Port::Output, 1000.0f},
        {"ribbon1_gate", Port::GateOutput, 0.0f}, {"ribbon2", Port::Output, 1000.0f},
        {"ribbon2_gate", Port::GateOutput, 0.0f}, {"glide", Port::Output, 0.0f},
        {"volume", Port::Output, 0.0f},
    };
    for (int i = 0; i < kPortCount; ++i)
        graph->getPort(portIndex + i)->init(this, kPorts[i].name, portIndex + i, kPorts[i].type, kPorts[i].ohms);

    keyboard = new KeyBoard(graph, expressionGroup, arpParameters, expressionScale);
    if (pitchWheel) pitchWheel->setValue(0.0f);
    if (modWheel) modWheel->setValue(0.0f);
}

SynthNode::~SynthNode() {
    // The keyboard borrows the group, so it goes first.
    delete keyboard;
    delete expressionGroup;
}

Port& SynthNode::port(int offset) const { return *graph->getPort(portIndex + offset); }

Param* SynthNode::paramAt(int nodeIndex) const {
    if (nodeIndex < 0) return nullptr;
    Node* n = getParam(nodeIndex);
    return n && n->isParam ? static_cast<Param*>(n) : nullptr;
}

void SynthNode::onMessage(uint64_t time, int type, int data, float a, float b) {
    if (type > 127) {
        Midi* midi = graph->vizer ? graph->vizer->midi() : nullptr;
        if (!midi) return;
        // Only the low nibble may carry the channel: a larger value would spill into the status
        // nibble and turn, say, a note-off into a note-on.
        const uint8_t channel = static_cast<uint8_t>((data >> 14) & 0x0F);
        const uint8_t data1 = static_cast<uint8_t>((data >> 7) & 0x7F);
        const uint8_t data2 = static_cast<uint8_t>(data & 0x7F);
        switch (type) {
            case 0x80:
            case 0x90:
            case 0xA0:
            case 0xB0:
            case 0xE0:
                midi->sendMessage(time, static_cast<uint8_t>(type | channel), data1, data2);
                break;
            case 0xD0:
                midi->sendMessage(time, static_cast<uint8_t>(0xD0 | channel), data2);
                break;
            default:
                break;
        }
        return;
    }

    switch (type) {
        case kMsgVoiceOff:
            keyboard->voiceOff(data);
            break;
        case kMsgNoteChange:
            keyboard->voiceNoteChange(data, b);
            break;
        case kMsgNoteOffset:
            keyboard->voiceNoteOffset(data, b * graph->getNotePitchBendRange());
            break;
        case kMsgVoicePressure:
            keyboard->voicePressure(data, b);
            break;
        case kMsgVoiceTimbre:
            keyboard->voiceTimbre(data, b);
            break;
        case kMsgVoiceAngle:
            keyboard->voiceAngle(data, b);
            break;
        case kMsgPitchControlVoltage: {
            // The resting pitch of the idle voices: a note held while the keyboard moves (a preset,
            // the strip's first frame) keeps sounding where it was played.
            const double p = a;
            for (int lane = 0; lane < ModularVoiceExpressionGroup::kVoices; ++lane)
                if (!keyboard->voiceHoldsNote(lane)) expressionGroup->pitchSmoother.target[lane] = p;
            break;
        }
        case kMsgVoiceHeld:
            keyboard->voiceHeld(data);
            break;
        case kMsgHeldVoicesOff:
            keyboard->voiceOffHeld();
            break;
        case kMsgAllVoicesOff:
            keyboard->voiceOffAll();
            break;
        case kMsgParameterValue:
            if (data >= 0 && data < kCVParams && cvParams[data]) graph->messageNode(cvParams[data], -1, 0, a);
            break;
        case kMsgVoiceOn:
            keyboard->voiceOn(data, a, b);
            break;
        case kMsgController:
            // Only the modulation wheel; controller learning happens in Midi.
            if (a >= 0.0f && a <= 119.0f && static_cast<int>(a) == 1 && modWheel) modWheel->updateValue(b);
            break;
        case kMsgGlobalPressure:
            keyboard->globalPressure(a);
            break;
        case kMsgPitchWheel:
            if (pitchWheel) pitchWheel->updateValue(b);
            break;
        default:
            break;
    }
}

void SynthNode::reset() {
    keyboard->releaseAll();
    ModularVoiceExpressionGroup& group = *expressionGroup;
    group.gateOnQueued = float4{};
    group.gateOffQueued = float4{};
    group.velocity = float4{};
    group.pressureSmoother.value = group.pressureSmoother.target = float4{};
    group.timbreSmoother.value = group.timbreSmoother.target = float4{};
    group.pitchSmoother.value = group.pitchSmoother.target;
    // Gates are read from the first frame only and hold until written again.
    for (int offset : {kGate, kTrigger, kRibbon1Gate, kRibbon2Gate}) port(offset).signal[0] = float4{};
    // The next block is written in full, whatever it was before.
    for (int offset = 0; offset < kPortCount; ++offset) port(offset).forgetHeld();
}

void SynthNode::process() {
    keyboard->handleArp();
    // The constructor accepts null wheels, so they are only processed when present.
    if (modWheel) modWheel->process();
    if (pitchWheel) pitchWheel->process();
    const SteadyInputs steady = collectInputs();
    readGates();
    const float wheelRange = graph->getWheelPitchBendRange();
    writeExpression(steady, wheelRange);
    writeRibbons(steady);
    ribbonGatesSeen_ = float4{port(kRibbon1Gate).signal[0][0], port(kRibbon2Gate).signal[0][0], 0.0f, 0.0f};
    wheelRangeSeen_ = wheelRange;
    modRangeSeen_ = graph->modWheelRange;
}

SynthNode::SteadyInputs SynthNode::collectInputs() {
    // Most blocks repeat the last one's control values: a steady output is written only when its
    // value changes (Port::fillHeld). The mod wheel and the ribbons are rewritten after collection,
    // so a steady one is collected only when its final block cannot be held either.
    const int n = globals->blockSize;
    SteadyInputs s;
    s.modWheel = steadyUpstream(port(kModWheel), s.modWheelValue);
    if (!s.modWheel) collectOwn(port(kModWheel), n);
    s.pitchWheel = collectHeld(port(kPitchWheel), n, s.pitchWheelValue);
    s.glide = collectHeld(port(kGlide), n, s.glideValue);
    s.ribbon1 = steadyUpstream(port(kRibbon1), s.ribbon1Value);
    if (!s.ribbon1) collectOwn(port(kRibbon1), n);
    s.ribbon2 = steadyUpstream(port(kRibbon2), s.ribbon2Value);
    if (!s.ribbon2) collectOwn(port(kRibbon2), n);
    return s;
}

void SynthNode::readGates() {
    // Gates and triggers are read at block rate: only their first frame is written. A trigger
    // lasts one block; a gate holds until changed.
    float4& gate = port(kGate).signal[0];
    float4& trigger = port(kTrigger).signal[0];
    trigger = float4{};
    for (int lane = 0; lane < ModularVoiceExpressionGroup::kVoices; ++lane) {
        ModularVoiceExpression* voice = expressionGroup->voices[lane];
        if (voice->queuedGateOffTiggered()) gate[lane] = 0.0f;
        if (voice->queuedGateOnTiggered()) {
            gate[lane] = 1.0f;
            trigger[lane] = 1.0f;
        }
    }
}

void SynthNode::writeExpression(const SteadyInputs& steady, float wheelRange) {
    const int n = globals->blockSize;
    Port& modWheelPort = port(kModWheel);
    Port& pitchWheelPort = port(kPitchWheel);
    Port& glidePort = port(kGlide);
    const bool modWheelSteady = steady.modWheel, pitchWheelSteady = steady.pitchWheel, glideSteady = steady.glide;
    const float modWheelValue = steady.modWheelValue, pitchWheelValue = steady.pitchWheelValue;
    Port& pitchPort = port(kPitch);
    Port& aftertouchPort = port(kAftertouch);
    float4* pitch = pitchPort.signal;
    float4* aftertouch = aftertouchPort.signal;
    float4* modWheelBlock = modWheelPort.signal;
    const float4* pitchWheelBlock = pitchWheelPort.signal;
    const float4* glide = glidePort.signal;
    const float4 reference = float4Splat(referencePitch);
    const float4 modRange = float4Splat(graph->modWheelRange);
    const float4 perOctave = float4Splat(1.0f / 12.0f);
    ModularVoiceExpressionGroup& group = *expressionGroup;
    // Held notes at rest: the smoothers would step in place all block long, so they are left
    // as the last frame's glide setting and step would leave them.
    const bool settled = n > 0 && atTarget(group.pitchSmoother) && atTarget(group.pressureSmoother) &&
                         atTarget(group.timbreSmoother);
    // The glide knob held through the block: every frame's setting gives the pitch smoother the
    // same coefficient, so it is set once, and a smoother resting on its target bit for bit
    // (which a step leaves as it is) is not stepped at all.
    bool glideHeld = !settled && n > 0;
    for (int j = 1; j < n && glideHeld && !glideSteady; ++j) glideHeld = sameBits(glide[j][0], glide[0][0]);
    if (settled || glideHeld) {
        group.setGlide(glide[settled ? n - 1 : 0][0]);
        group.pitchSmoother.updateCoefficient();
        group.pressureSmoother.updateCoefficient();
        group.timbreSmoother.updateCoefficient();
    }
    const bool movePitch = glideHeld && !restingBitwise(group.pitchSmoother);
    const bool movePressure = glideHeld && !restingBitwise(group.pressureSmoother);
    const bool moveTimbre = glideHeld && !restingBitwise(group.timbreSmoother);
    const bool perFrame = !settled && !glideHeld;
    // The outputs that come out one value all block; the others are written frame by frame.
    const bool pitchSteady = !perFrame && !movePitch && pitchWheelSteady;
    const bool pressureSteady = !perFrame && !movePressure;
    const bool modSteady = !perFrame && !moveTimbre && modWheelSteady;
    if (modWheelSteady && !modSteady) dsp::fillBlock(modWheelBlock, float4Splat(modWheelValue), n);
    // The smoothers' values, targets and coefficients in locals for the block (stored back at
    // its end), the pitch's four doubles as two pairs.
    double2 pitchLo = {group.pitchSmoother.value[0], group.pitchSmoother.value[1]};
    double2 pitchHi = {group.pitchSmoother.value[2], group.pitchSmoother.value[3]};
    const double2 pitchTargetLo = {group.pitchSmoother.target[0], group.pitchSmoother.target[1]};
    const double2 pitchTargetHi = {group.pitchSmoother.target[2], group.pitchSmoother.target[3]};
    const double pitchCoefficient = static_cast<double>(group.pitchSmoother.coefficient);
    float4 pressure = group.pressureSmoother.value;
    const float4 pressureTarget = group.pressureSmoother.target;
    const float pressureCoefficient = group.pressureSmoother.coefficient;
    float4 timbre = group.timbreSmoother.value;
    const float4 timbreTarget = group.timbreSmoother.target;
    const float timbreCoefficient = group.timbreSmoother.coefficient;
    auto pitchFloats = [&] { return __builtin_convertvector(__builtin_shufflevector(pitchLo, pitchHi, 0, 1, 2, 3), float4); };
    const float4 pitchAtRest = pitchFloats() - reference;
    if (!(pitchSteady && pressureSteady && modSteady)) {
        for (int j = 0; j < n; ++j) {
            float4 fromReference = pitchAtRest;
            if (perFrame) {
                group.setGlide(glide[j][0]);
                group.integrate();
                fromReference = __builtin_convertvector(group.pitchSmoother.value, float4) - reference;
                pressure = group.pressureSmoother.value;
                timbre = group.timbreSmoother.value;
            } else {
                if (movePitch) {
                    pitchLo = stepTowards(pitchLo, pitchTargetLo, pitchCoefficient);
                    pitchHi = stepTowards(pitchHi, pitchTargetHi, pitchCoefficient);
                    fromReference = pitchFloats() - reference;
                }
                if (movePressure) pressure = stepTowards(pressure, pressureTarget, pressureCoefficient);
                if (moveTimbre) timbre = stepTowards(timbre, timbreTarget, timbreCoefficient);
            }
            // Volts per octave, 0 V at the reference pitch.
            if (!pitchSteady) pitch[j] = (fromReference + pitchWheelBlock[j] * wheelRange) * perOctave;
            if (!pressureSteady) aftertouch[j] = pressure;
            if (!modSteady) modWheelBlock[j] = (modWheelBlock[j] + timbre) * modRange;
        }
    }
    if (!perFrame) {
        group.pitchSmoother.value = double4{pitchLo[0], pitchLo[1], pitchHi[0], pitchHi[1]};
        group.pressureSmoother.value = pressure;
        group.timbreSmoother.value = timbre;
    }
    // The same operations as the frame loop's, once.
    if (pitchSteady)
        pitchPort.fillHeld((pitchAtRest + float4Splat(pitchWheelValue) * wheelRange) * perOctave, n);
    else
        pitchPort.forgetHeld();
    if (pressureSteady)
        aftertouchPort.fillHeld(pressure, n);
    else
        aftertouchPort.forgetHeld();
    if (modSteady)
        modWheelPort.fillHeld((float4Splat(modWheelValue) + timbre) * modRange, n);
    else
        modWheelPort.forgetHeld();
    port(kVelocity).fillHeld(group.velocity, n);
}

void SynthNode::writeRibbons(const SteadyInputs& steady) {
    const int n = globals->blockSize;
    Port& ribbon1 = port(kRibbon1);
    Port& ribbon2 = port(kRibbon2);
    Param* onOff = paramAt(ribbonOnOffNode);
    if (!onOff || onOff->getValue() != 0.0f) {
        ribbon1.fillHeld(float4{}, n);
        ribbon2.fillHeld(float4{}, n);
    } else {
        Param* select = paramAt(ribbonSelectNode);
        const bool scaled = !select || select->getValue() != 0.0f;
        if (steady.ribbon1) {
            const float4 v = float4Splat(steady.ribbon1Value);
            ribbon1.fillHeld(scaled ? v * float4Splat(0.25f) : v, n);
        } else if (scaled) {
            dsp::scaleBlock(ribbon1.signal, ribbon1.signal, 0.25f, n);
        }
        if (steady.ribbon2) ribbon2.fillHeld(float4Splat(steady.ribbon2Value), n);
    }
}

bool SynthNode::atRest() const {
    const ModularVoiceExpressionGroup& group = *expressionGroup;
    const float4 zero{};
    // A gate open, an edge waiting, or the trigger of the last block still to be cleared.
    if (!sameVector(group.gateOnQueued, zero) || !sameVector(group.gateOffQueued, zero)) return false;
    for (int offset : {kGate, kTrigger})
        if (!(dsp::allLanes(port(offset).signal[0] == zero))) return false;
    // Settled smoothers are not stepped at all (see process).
    if (!atTarget(group.pitchSmoother) || !atTarget(group.pressureSmoother) || !atTarget(group.timbreSmoother))
        return false;
    for (const Param* wheel : {modWheel, pitchWheel})
        if (wheel && (wheel->shouldStep() || wheel->ramping)) return false;
    // Written from outside (the ribbon strip, the settings): a change wakes the patch.
    const float4 ribbonGates{port(kRibbon1Gate).signal[0][0], port(kRibbon2Gate).signal[0][0], 0.0f, 0.0f};
    if (!sameVector(ribbonGates, ribbonGatesSeen_)) return false;
    if (!sameBits(graph->getWheelPitchBendRange(), wheelRangeSeen_) || !sameBits(graph->modWheelRange, modRangeSeen_))
        return false;
    return keyboard->atRest();
}

void SynthNode::passTime(int frames) {
    keyboard->passArpTime(frames);
    // An arpeggio step's gate end queues a gate-off on a voice already closed; process would
    // take it in this block and leave the gate at 0.
    for (ModularVoiceExpression* voice : expressionGroup->voices) voice->queuedGateOffTiggered();
}
