// SPDX-License-Identifier: GPL-3.0-or-later
// The message queue into the render thread.

#include <algorithm>
#include <cstdio>

#include "Graph.h"

void Graph::messageSynth(uint64_t time, int type, int data, float a, float b) {
    const SynthMessage m{time, type, data, a, b};
    // The ring is single-producer; main, render and MIDI threads all write, so producers take
    // turns. The section is one bounds test and a 24-byte copy, so a waiting writer spins briefly.
    SpinHold hold(producerBusy_);
    messageQueue.produceBytes(&m, sizeof m);  // dropped silently when fewer than 24 bytes are free
}

void Graph::checkSynthMessages() {
    if (!isSignalPathReady() || !isProcessingSynthMessages()) return;
    Node* consumer = synthNode();
    if (!consumer) return;  // keep the records until there is someone to hand them to
    size_t remaining = messageQueue.fillCount();
    while (remaining >= sizeof(SynthMessage) && messageQueue.fillCount() >= sizeof(SynthMessage)) {
        SynthMessage m;
        messageQueue.peekBytes(&m, sizeof m);
        consumer->onMessage(m.time, m.type, m.data, m.a, m.b);
        messageQueue.consume(sizeof m);
        remaining -= sizeof m;
        if (!isProcessingSynthMessages()) break;
    }
}

void Graph::holdSynthMessagesForProgramChange() {
    const double rate = globals.hostRate > 0.0f ? globals.hostRate : 44100.0;
    programChangeHoldFrames_.store(std::max<int64_t>(1, static_cast<int64_t>(rate * kProgramChangeHoldSeconds)),
                                   std::memory_order_release);
    flagStopProcessingSynthMessages();
}

void Graph::endProgramChangeHold() {
    programChangeHoldFrames_.store(0, std::memory_order_release);
    flagStartProcessingSynthMessages();
}

void Graph::advanceProgramChangeHold(int frames) {
    int64_t left = programChangeHoldFrames_.load(std::memory_order_acquire);
    if (left <= 0) return;
    const int64_t after = std::max<int64_t>(0, left - std::max(frames, 1));
    // Lost to the main thread ending the hold first: nothing more to do.
    if (!programChangeHoldFrames_.compare_exchange_strong(left, after, std::memory_order_acq_rel)) return;
    // A preset switch that began meanwhile switches draining on itself when it ends.
    if (after == 0 && !isSwitchingState()) flagStartProcessingSynthMessages();
}

void Graph::messageNode(Node* node, int data, int type, float value) {
    if (!node) {
        fprintf(stderr, "messageNode: node is null!\n");
        return;
    }
    node->onMessage(data, type, value);
    editGeneration.fetch_add(1, std::memory_order_acq_rel);  // a resting patch wakes to hear it
}

void Graph::messageNode(Node* node, int data, int type, float a, float b, float c, float d) {
    if (!node) {
        fprintf(stderr, "messageNode: node is null!\n");
        return;
    }
    node->onMessage(data, type, a, b, c, d);
    editGeneration.fetch_add(1, std::memory_order_acq_rel);
}
