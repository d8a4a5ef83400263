// SPDX-License-Identifier: GPL-3.0-or-later
// The render pass, block timing and tempo of Graph.

#include <cmath>
#include <cstring>
#include <typeinfo>

#include "Graph.h"
#include "Midi.h"
#include "Vizer.h"
#include "foundation/HostClock.h"

void Graph::bufferStart(unsigned frames, uint64_t machTimeAtBegin, double sampleTimeAtEnd, uint64_t hostTimeAtEnd,
                        double beatAtBegin, double beatAtEnd, bool linkEnabled_, bool linkConnected_,
                        double linkTempo_) {
    noteBlocksWritten();
    const double beginSample = sampleTimeAtEnd - static_cast<double>(frames);
    if (!beatReferenceSet) {
        beatReferenceSampleTime = beginSample;
        beatReferenceSet = true;
    }
    if (!(beatAtBegin < beatAtEnd)) {
        // No beat range from the host: derive it from the sample time and the tempo in force.
        const double t = getEffectiveTempo();
        const double scale = t / (static_cast<double>(globals.syncedHostRate) * 60.0);
        beatAtBegin = (beginSample - beatReferenceSampleTime) * scale;
        beatAtEnd = (sampleTimeAtEnd - beatReferenceSampleTime) * scale;
    }
    inNumberFrames_ = frames;
    framesIntoBuffer_ = 0;
    if (frames != 0) renderProgress_.bufferStarted(frames, globals.hostRate);
    sampleTimeAtBufferEnd_ = sampleTimeAtEnd;
    machTimeAtBufferBegin_ = machTimeAtBegin;
    hostTimeAtBufferEnd_ = hostTimeAtEnd;
    secondsAtBufferEnd_ = static_cast<double>(hostTimeAtEnd) * secondsPerHostTick;
    beatTimeAtBufferBegin_ = beatAtBegin;
    beatTimeAtBufferEnd_ = beatAtEnd;
    linkEnabled.store(linkEnabled_, std::memory_order_relaxed);
    linkConnected.store(linkConnected_, std::memory_order_relaxed);
    linkTempo.store(static_cast<float>(linkTempo_), std::memory_order_relaxed);
}

// The node list is fixed once the signal path is ready, and the cables change only while the render
// gate keeps passes out (PatchEdit): the pass reads both without a lock.
void Graph::render() {
    noteBlocksWritten();
    if (!isSignalPathReady()) return;
    passViewChecked_ = refreshPassView();
    // Asked every pass, so the answer follows rewiring and the tracking switch at once.
    updatePhaseDemand();
    if (!partialPass()) {
        clearProcessedFlags();
        const std::vector<Node*>& order = passViewChecked_ ? passNodes_ : processingList;
        for (Node* n : order) {
            if (n->isParam) continue;
            // Draining before every node lets a message that arrives during the pass reach the
            // synth node before the next node runs.
            checkSynthMessages();
            n->process();
            n->processed = 1;
        }
    }
    postProcessParams();
    passViewChecked_ = false;
    postProcessPorts();
    globals.renderClock += globals.blockSize;
}

bool Graph::refreshPassView() {
    const size_t n = processingList.size();
    if (passViewValid_ && n == passListed_.size() &&
        (n == 0 || std::memcmp(passListed_.data(), processingList.data(), n * sizeof(Node*)) == 0))
        return true;
    passViewValid_ = false;
    // Built within the room setSignalPathReady reserved: the render thread never allocates.
    if (n > passListed_.capacity() || n > passNodes_.capacity() || n > passOtherParams_.capacity()) return false;
    if (++passViewGeneration_ == 0) ++passViewGeneration_;
    passListed_.assign(processingList.begin(), processingList.end());
    passNodes_.clear();
    passOtherParams_.clear();
    for (Node* node : processingList) {
        if (!node->isParam)
            passNodes_.push_back(node);
        else if (typeid(*node) == typeid(Param))
            static_cast<Param*>(node)->passViewMark = passViewGeneration_;
        else
            passOtherParams_.push_back(node);
    }
    passViewValid_ = true;
    return true;
}

void Graph::clearProcessedFlags() {
    if (!passViewChecked_ || touchedOverflow_) {
        for (Node* n : processingList) n->processed = 0;
        return;
    }
    // A listed Param nothing touched since its post-processing holds 0 already.
    for (Param* p : touchedParams_)
        if (p->passViewMark == passViewGeneration_) p->processed = 0;
    for (Node* n : passOtherParams_) n->processed = 0;
    for (Node* n : passNodes_) n->processed = 0;
}

void Graph::postProcessParams() {
    if (!passViewChecked_ || touchedOverflow_) {
        for (Node* n : processingList)
            if (n->isParam) n->postProcess();
        // Overflowed, the list lost track; else what it holds is post-processed again later,
        // which changes nothing.
        if (touchedOverflow_) {
            for (Param* p : touchedParams_) p->touchListed = false;
            touchedParams_.clear();
            touchedOverflow_ = false;
        }
        return;
    }
    for (Node* n : passOtherParams_) n->postProcess();
    // Only the Params something touched differ from what Param::postProcess writes. One outside
    // the processing list is left as the pass leaves it, and stays listed.
    size_t kept = 0;
    for (Param* p : touchedParams_) {
        if (p->passViewMark == passViewGeneration_) {
            p->Param::postProcess();
            p->touchListed = false;
        } else {
            touchedParams_[kept++] = p;
        }
    }
    touchedParams_.resize(kept);
}

bool Graph::phasesReadLocked() {
    for (Node* n : passViewChecked_ ? passNodes_ : processingList)
        if (!n->isParam && n->readsPhases()) return true;
    return false;
}

void Graph::noteHistoryReader(Port* port) {
    // Each port is listed at most once (its historyActive guards), so the reserved room holds
    // them all and the render thread never allocates here.
    if (historyReaders_.size() < historyReaders_.capacity()) historyReaders_.push_back(port);
}

void Graph::forgetHistoryReader(Port* port) {
    for (size_t i = 0; i < historyReaders_.size(); ++i) {
        if (historyReaders_[i] != port) continue;
        historyReaders_[i] = historyReaders_.back();
        historyReaders_.pop_back();
        return;
    }
}

void Graph::postProcessPorts() {
    for (Port* port : historyReaders_) port->postProcess();
}

bool Graph::takeResetRequest() {
    // A plain load first: the slice that has nothing to reset (nearly all of them) writes nothing.
    if (resetRequested_.load(std::memory_order_acquire) == 0) return false;
    // An edit in the way: the request waits for the next slice.
    SliceHold slice(*this);
    return slice.entered() && applyResetRequestLocked();
}

bool Graph::applyResetRequestLocked() {
    if (resetRequested_.load(std::memory_order_acquire) == 0) return false;
    const uint32_t asked = resetRequested_.exchange(0, std::memory_order_acq_rel);
    if (asked == 0) return false;
    for (Node* n : processingList) n->reset();
    // A feedback cable reads its source's block of 256 samples ago from the history: the sound
    // before the reset would come back through it.
    for (Port* port : historyReaders_) dsp::clearBlock(port->history, 2 * kMaxBlockSize);
    decimatorCarry = float4{};
    for (int j = 0; j < interpolationPhases && interpolationTable; ++j)
        for (float4& h : interpolationTable[j].history) h = float4{};
    outputGain.value = outputGain.target;
    bridgeGain.value = bridgeGain.target;
    currentLevelAtTrunk.store(0.0f, std::memory_order_relaxed);
    // The keys held before are released: the same key pressed again is a new note.
    if (asked & kResetReleasesKeys)
        if (Midi* m = vizer ? vizer->midi() : nullptr)
            if (m->noteMap) m->noteMap->clear();
    resting_ = partial_ = false;  // every node starts over: what was at rest is looked at anew
    return true;
}

void Graph::resultTrunk(bool first, int portIndex, const float*, float* output) {
    setFirstRenderInBuffer(first);
    const int frames = globals.hostFramesPerBlock;
    RenderProgress::Slice acknowledged(renderProgress_);
    SliceHold slice(*this);
    if (!slice.entered() || !isSignalPathReady()) {
        for (int i = 0; i < 2 * frames; ++i) output[i] = 0.0f;
        return;
    }
    applyResetRequestLocked();
    const float target = vizer && vizer->isPowerOn() ? 1.0f : 0.0f;
    outputGain.target = target;
    bridgeGain.target = target;
    advanceProgramChangeHold(frames);
    checkSynthMessages();
    render();
    firstRenderInBuffer_ = false;
    addFramesIntoBuffer(static_cast<unsigned>(frames));
    const float4* signal = getPort(portIndex)->signal;
    for (int i = 0; i < frames; ++i) {
        outputGain.step();
        output[2 * i] = signal[i][0] * outputGain.value;
        output[2 * i + 1] = signal[i][1] * outputGain.value;
    }
}

double Graph::currentHostTimeInSeconds() const {
    return static_cast<double>(platform::absoluteTime()) * secondsPerHostTick;
}

void Graph::changeTempo(float bpm) {
    tempo.store(bpm, std::memory_order_relaxed);
    activeTempo.store(bpm, std::memory_order_relaxed);
    if (vizer && vizer->isPowerOn()) tempoChanged = true;
}

float Graph::getEffectiveTempo() const {
    const float t = isLinkEnabledAndConnected() ? linkTempo.load(std::memory_order_relaxed)
                                                : activeTempo.load(std::memory_order_relaxed);
    return t > 0.0f ? t : 0.00001f;
}

void Graph::adaptLeadInsForSync(int& beat, int& offset) {
    const double span = beatTimeAtBufferEnd_ - beatTimeAtBufferBegin_;
    if (!(span > 0.0) || !firstRenderInBuffer_) return;
    double whole = 0.0;
    const double fraction = std::modf(beatTimeAtBufferBegin_, &whole);
    const int b = static_cast<int>(whole);
    // The offset is counted in host frames, as the looper's and the beep's beat counters are:
    // the beat fraction at the buffer's start over the beats the buffer spans, times its frames.
    // (Scaling by the internal block size agreed only for 256-frame buffers.)
    const int s = static_cast<int>(std::lround(fraction * static_cast<double>(inNumberFrames_) / span));
    if (beat != b) {
        offset = s;
    } else {
        offset = static_cast<int>(0.85 * offset + 0.15 * s);
    }
    beat = b;
}
