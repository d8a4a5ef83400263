// SPDX-License-Identifier: GPL-3.0-or-later
// Controller bindings (learning, bound controllers) and MIDI output (output zone, MPE
// announcement, delivery to the host or the ports).

#include <algorithm>
#include <cstdlib>

#include "Graph.h"
#include "Midi.h"
#include "MidiOutbox.h"
#include "Param.h"
#include "RtMidi.h"
#include "SoundDevice.h"
#include "Vizer.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"

// ---- ParamList ----

void Midi::ParamList::append(Param* p) {
    SpinHold hold(busy_);
    params_.push_back(p);
}

void Midi::ParamList::remove(Param* p) {
    SpinHold hold(busy_);
    auto it = std::find(params_.begin(), params_.end(), p);
    if (it != params_.end()) params_.erase(it);
}

void Midi::ParamList::clear() {
    SpinHold hold(busy_);
    params_.clear();
}

void Midi::ParamList::copyTo(std::vector<Param*>& out) const {
    SpinHold hold(busy_);
    out.assign(params_.begin(), params_.end());
}

std::vector<Param*> Midi::ParamList::snapshot() const {
    std::vector<Param*> out;
    copyTo(out);
    return out;
}

size_t Midi::ParamList::size() const {
    SpinHold hold(busy_);
    return params_.size();
}

bool Midi::ParamList::hasParamWithCC(int cc) const {
    SpinHold hold(busy_);
    return std::any_of(params_.begin(), params_.end(), [cc](Param* p) { return p->midiCC == cc; });
}

// ---- learning and bindings ----

void Midi::mappingEnabled(bool on) {
    mappingEnabled_ = on;
    lastCC = -1;
}

void Midi::selectParam(Param* param) {
    selectedParam = param;
    lastCC = -1;
}

void Midi::bindCC(int cc, bool is14Bit, Param* param) {
    if (!param) return;
    if (param->midiCC >= 0 && param->midiCC < 128) ccParams[param->midiCC].remove(param);
    if (cc >= 0 && cc < 120) {
        ccParams[cc].append(param);
        param->midiCC = cc;
        param->midiCC14Bit = is14Bit;
        param->updateUI();
    } else {
        param->midiCC = -1;
        param->midiCC14Bit = false;
    }
}

void Midi::clearMapping() {
    selectedParam = nullptr;
    if (graph) graph->clearMidiMappings();
    for (ParamList& list : ccParams) list.clear();
}

bool Midi::isControllerBound(int cc) const {
    return std::any_of(ccParams.begin(), ccParams.end(), [cc](const ParamList& l) { return l.hasParamWithCC(cc); });
}

void Midi::learn(int c) {
    // The bindings' lists grow and the panel hears of it: work for the main thread. Another
    // thread (the render thread, a MIDI port's) hands over the controller and the one before it.
    if (!platform::MainQueue::shared().isMainThread()) {
        platform::MainQueue::shared().postFromRealTime(
            [](void* midi, uint64_t cc, uint64_t before) {
                const auto previous = static_cast<int>(static_cast<int64_t>(before));
                static_cast<Midi*>(midi)->learnAfter(static_cast<int>(cc), previous);
            },
            this, static_cast<uint64_t>(c), static_cast<uint64_t>(static_cast<int64_t>(lastCC)));
        lastCC = c;
        return;
    }
    learnAfter(c, lastCC);
    lastCC = c;
}

void Midi::learnAfter(int c, int before) {
    Param* p = selectedParam;
    if (!mappingEnabled_ || !p) return;
    if (before >= 0 && before <= 119) {
        int target = c;
        bool is14Bit = false;
        if (c != before && std::abs(c - before) == 32) {
            target = std::min(c, before);
            is14Bit = true;
        }
        if (p->midiCC >= 0 && p->midiCC < 128) ccParams[p->midiCC].remove(p);
        if (target >= 120) {
            p->midiCC = -1;
            p->midiCC14Bit = false;
        } else {
            ccParams[target].append(p);
            p->midiCC = target;
            p->midiCC14Bit = is14Bit;
            p->updateUI();
        }
    }
}

void Midi::setBoundParams(int c, int v) {
    // Works on a copy, so a binding changed meanwhile affects the next message only.
    ccParams[c].copyTo(boundScratch_);
    for (Param* p : boundScratch_) {
        if (p->midiLocked) continue;
        if (p->midiCC14Bit && previousCC[c] == currentCC[c]) continue;
        const float value = p->range.minimum + (v / 127.0f) * (p->range.maximum - p->range.minimum);
        graph->messageNode(p, 176, 1, value);
    }
    if (c < 32) return;
    ccParams[c - 32].copyTo(boundScratch_);
    for (Param* p : boundScratch_) {
        if (!p->midiCC14Bit || p->midiLocked) continue;
        const int msb = p->midiCC;
        if (msb < 0 || msb >= 128) continue;  // unbound meanwhile
        const int w = (currentCC[msb] & 0x7F) * 128 + (v & 0x7F);
        const float value = p->range.minimum + (p->range.maximum - p->range.minimum) * w / 16383.0f;
        graph->messageNode(p, 176, 1, value);
    }
}

float Midi::ccValueNorm(int cc) const {
    if (cc < 0 || cc >= 128) return 0.0f;
    const float x = (currentCC[cc] & 0x7F) * 2.0f / 127.0f - 1.0f;
    return std::min(1.0f, std::max(-1.0f, x)) * 5.0f;
}

float Midi::ccValueNorm(int msb, int lsb) const {
    if (msb < 0 || msb >= 128 || lsb < 0 || lsb >= 128) return 0.0f;
    const float x = ((currentCC[msb] & 0x7F) * 128 + (currentCC[lsb] & 0x7F)) * 2.0f / 16383.0f - 1.0f;
    return std::min(1.0f, std::max(-1.0f, x)) * 5.0f;
}

// ---- output zone ----

void Midi::setOutputChannel(int channel) {
    outputChannel = std::min(17, std::max(1, channel));
    if (outputChannel == 17) {
        outputManagerChannel = 0;
        outputMemberChannels = 15;
        sendOutputMCM();
    } else {
        sendOutputMCM();  // announces that there is no zone
        outputManagerChannel = -1;
        outputMemberChannels = 0;
    }
    graph->saveSettings();
}

int Midi::getOutputChannel() const {
    if (outputChannel == 17 && (outputManagerChannel == 0 || outputManagerChannel == 15) && outputMemberChannels <= 0)
        return outputManagerChannel + 1;
    return outputChannel;
}

bool Midi::isMPEOutputActive() const {
    return outputChannel == 17 && (outputManagerChannel == 0 || outputManagerChannel == 15) && outputMemberChannels > 0;
}

void Midi::sendOutputMCM() {
    if (isMPEOutputActive()) {
        const uint8_t manager = static_cast<uint8_t>(outputManagerChannel);
        sendRpnMessage(manager, 6, 15 * 128);
        const int range = static_cast<int>(graph->getWheelPitchBendRange());
        sendRpnMessage(manager, 0, static_cast<uint16_t>(range * 128));
        const int memberRange = static_cast<int>(graph->getOutputMPEPitchBendRange());
        for (int i = 0; i < outputMemberChannels; ++i) {
            const int channel = outputManagerChannel == 0 ? i + 1 : 14 - i;
            sendRpnMessage(static_cast<uint8_t>(channel), 0, static_cast<uint16_t>(memberRange * 128));
        }
    } else {
        sendRpnMessage(0, 6, 0);
        sendRpnMessage(15, 6, 0);
    }
}

void Midi::sendRpnMessage(uint8_t channel, uint16_t rpn, uint16_t value) {
    Vizer* v = graph ? graph->vizer : nullptr;
    if (!v) return;
    const uint64_t now = platform::absoluteTime();
    v->sendMidiMessage(now, 0xB0, channel, 101, (rpn >> 7) & 0x7F);
    v->sendMidiMessage(now, 0xB0, channel, 100, rpn & 0x7F);
    v->sendMidiMessage(now, 0xB0, channel, 6, (value >> 7) & 0x7F);
    v->sendMidiMessage(now, 0xB0, channel, 38, value & 0x7F);
    v->sendMidiMessage(now, 0xB0, channel, 101, 127);
    v->sendMidiMessage(now, 0xB0, channel, 100, 127);
}

// ---- delivery ----

void Midi::sendMessage(uint64_t time, uint8_t status, uint8_t data1) {
    message2[0] = status;
    message2[1] = data1;
    sendMessage(time, message2);
}

void Midi::sendMessage(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    message3[0] = status;
    message3[1] = data1;
    message3[2] = data2;
    sendMessage(time, message3);
}

void Midi::sendMessage(uint64_t time, std::vector<uint8_t>& message) {
    graph->midiOutputEvent();
    Vizer* v = graph->vizer;
    if (!v) return;
    // At the block that sends it, counted in the host's samples: a host that renders faster
    // or slower than real time (an export) gets it where the audio that made it is, which the
    // wall-clock `time` would not say.
    const double bufferBegin = graph->sampleTimeAtBufferEnd() - static_cast<double>(graph->inNumberFrames());
    const double sampleTime = bufferBegin + static_cast<double>(graph->framesIntoBuffer());
    if (v->operatesAsPlugin()) {
        v->sendPluginMIDI(static_cast<uint64_t>(sampleTime), message);
        return;
    }
    // The device's own MIDI output (the desktop program's JACK port) gets every message too.
    if (SoundDevice* device = v->isActivated() ? v->device() : nullptr)
        device->midiOutputCopy(static_cast<int64_t>(sampleTime), message);
    // The sequencer's ports: the main thread sends at once; any other (the render thread above
    // all) through the outbox, whose thread does the sending (a port's send allocates and calls
    // the kernel, which the render thread must not).
    if (MidiOutbox* box = coreMidiOutputEnabled ? outbox.load(std::memory_order_acquire) : nullptr) {
        if (platform::MainQueue::shared().isMainThread())
            sendToPorts(time, message);
        else
            box->post(time, message.data(), message.size());
        return;
    }
    v->sendAudiobusMIDI(time, message);
}

void Midi::sendToPorts(uint64_t time, std::vector<uint8_t>& message) {
    // Held across the virtual output too, so switching output off cannot delete it mid-send.
    ReadLock guard(portsLock);
    if (!virtualOutput) return;
    try {
        virtualOutput->sendMessage(time, &message);
        for (RtMidiOut* port : outputs) port->sendMessage(time, &message);
    } catch (const RtMidiError&) {
        // Only a message too large for one packet throws; ours are two or three bytes.
    }
}
