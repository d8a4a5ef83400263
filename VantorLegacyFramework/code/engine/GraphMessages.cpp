// The message queue into the render thread.

#include <cstdio>
#include <thread>

#include "Graph.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVAN_CPU_RELAX() _mm_pause()
#else
#define CORVAN_CPU_RELAX() std::this_thread::yield()
#endif

void Graph::messageSynth(uint64_t time, int type, int data, float a, float b) {
    const SynthMessage m{time, type, data, a, b};
    // The ring is single-producer; main, render and MIDI threads all write, so producers take
    // turns. The section is one bounds test and a 24-byte copy, so a waiting writer spins briefly.
    while (producerBusy_.test_and_set(std::memory_order_acquire)) CORVAN_CPU_RELAX();
    messageQueue.produceBytes(&m, sizeof m);  // dropped silently when fewer than 24 bytes are free
    producerBusy_.clear(std::memory_order_release);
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

void Graph::messageNode(Node* node, int data, int type, float value) {
    if (!node) {
        printf("messageNode: node is null!\n");
        return;
    }
    node->onMessage(data, type, value);
}

void Graph::messageNode(Node* node, int data, int type, float a, float b, float c, float d) {
    if (!node) {
        printf("messageNode: node is null!\n");
        return;
    }
    node->onMessage(data, type, a, b, c, d);
}
