#include "SynthNode.h"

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
    if (!port.upstreamConnected()) {
        dsp::clearBlock(port.signal, n);
        return;
    }
    dsp::copyBlock(port.signal, port.collect(), n);
}

// Every lane of the smoother at its target: a step would change nothing but the coefficient's rate.
template <typename V>
bool atTarget(const VectorSmoother<V>& s) {
    for (int i = 0; i < 4; ++i)
        if (!(s.value[i] == s.target[i])) return false;
    return true;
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

void SynthNode::process() {
    const int n = globals->blockSize;

    keyboard->handleArp();
    // The constructor accepts null wheels, so they are only processed when present.
    if (modWheel) modWheel->process();
    if (pitchWheel) pitchWheel->process();

    Port& modWheelPort = port(kModWheel);
    Port& pitchWheelPort = port(kPitchWheel);
    Port& glidePort = port(kGlide);
    Port& ribbon1 = port(kRibbon1);
    Port& ribbon2 = port(kRibbon2);
    collectOwn(modWheelPort, n);
    collectOwn(pitchWheelPort, n);
    collectOwn(glidePort, n);
    collectOwn(ribbon1, n);
    collectOwn(ribbon2, n);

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

    float4* pitch = port(kPitch).signal;
    float4* velocity = port(kVelocity).signal;
    float4* aftertouch = port(kAftertouch).signal;
    float4* modWheelBlock = modWheelPort.signal;
    const float4* pitchWheelBlock = pitchWheelPort.signal;
    const float4* glide = glidePort.signal;
    const float4 reference = float4Splat(referencePitch);
    const float wheelRange = graph->getWheelPitchBendRange();
    const float4 modRange = float4Splat(graph->modWheelRange);
    const float4 perOctave = float4Splat(1.0f / 12.0f);
    ModularVoiceExpressionGroup& group = *expressionGroup;
    // Held notes at rest: the smoothers would step in place all block long, so they are left
    // as the last frame's glide setting and step would leave them.
    const bool settled = n > 0 && atTarget(group.pitchSmoother) && atTarget(group.pressureSmoother) &&
                         atTarget(group.timbreSmoother);
    if (settled) {
        group.setGlide(glide[n - 1][0]);
        group.pitchSmoother.updateCoefficient();
        group.pressureSmoother.updateCoefficient();
        group.timbreSmoother.updateCoefficient();
    }
    for (int j = 0; j < n; ++j) {
        if (!settled) {
            group.setGlide(glide[j][0]);
            group.integrate();
        }
        const float4 p = __builtin_convertvector(group.pitchSmoother.value, float4);
        // Volts per octave, 0 V at the reference pitch.
        pitch[j] = (p - reference + pitchWheelBlock[j] * wheelRange) * perOctave;
        velocity[j] = group.velocity;
        aftertouch[j] = group.pressureSmoother.value;
        modWheelBlock[j] = (modWheelBlock[j] + group.timbreSmoother.value) * modRange;
    }

    Param* onOff = paramAt(ribbonOnOffNode);
    if (!onOff || onOff->getValue() != 0.0f) {
        dsp::clearBlock(ribbon1.signal, n);
        dsp::clearBlock(ribbon2.signal, n);
    } else {
        Param* select = paramAt(ribbonSelectNode);
        if (!select || select->getValue() != 0.0f) dsp::scaleBlock(ribbon1.signal, ribbon1.signal, 0.25f, n);
    }
}
