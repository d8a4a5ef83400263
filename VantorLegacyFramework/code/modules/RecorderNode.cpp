// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecorderNode.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <thread>

#include "BeepNode.h"
#include "Dsp.h"
#include "Graph.h"
#include "Port.h"
#include "Vizer.h"

namespace {

int64_t packRequest(int offset, int count) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(offset)) << 32) |
                                static_cast<uint64_t>(static_cast<uint32_t>(count)));
}
int requestOffset(int64_t word) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(word) >> 32));
}
int requestCount(int64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(word))); }
const int64_t kNoRequest = packRequest(-1, -1);

// A frame count from a tempo-derived length, held to a range that cannot overflow the counters
// (the effective tempo may be as low as 0.00001 beats a minute).
int framesOf(double v) {
    if (!(v >= 0.0)) return 0;
    return v >= 1e8 ? 100000000 : static_cast<int>(v);
}

bool isRecording(RecorderState s) {
    return s == RecorderState::Recording || s == RecorderState::RecordingUntilBeatThenPlay ||
           s == RecorderState::RecordingUntilBeatThenStop;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Requests and the operations flag

RecorderNode::Request::Request() : word(kNoRequest) {}

void RecorderNode::Request::post(int offset, int count) {
    word.store(packRequest(offset, count), std::memory_order_release);
}

bool RecorderNode::Request::pending() const { return requestCount(word.load(std::memory_order_acquire)) > 0; }

void RecorderNode::Request::clear() { word.store(kNoRequest, std::memory_order_release); }

// Held by an operation for its whole change of state. The render pass holds it for one block at
// most, so the spin is short; the render pass itself only tries it.
class RecorderNode::OpsLock {
public:
    explicit OpsLock(RecorderNode& node) : node_(node) { lock(); }
    ~OpsLock() {
        if (held_) unlock();
    }
    OpsLock(const OpsLock&) = delete;
    OpsLock& operator=(const OpsLock&) = delete;
    void lock() {
        while (node_.opsBusy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
        held_ = true;
    }
    void unlock() {
        node_.opsBusy_.store(false, std::memory_order_release);
        held_ = false;
    }

private:
    RecorderNode& node_;
    bool held_ = false;
};

// ---------------------------------------------------------------------------------------------
// Construction

RecorderNode::RecorderNode(Graph* g, int first, BeepNode* b) : Node(g, "recorder", -1), firstPort(first), beep(b) {
    port(In).init(this, "in", firstPort + In, Port::Input, 0.0f);
    port(Bypass).init(this, "bypass", firstPort + Bypass, Port::Input, 0.0f);
    port(Out).init(this, "out", firstPort + Out, Port::Output, 0.0f);
    Vizer* v = vizer();
    fileIndex.store(v ? v->currentRecorderIndex() : 0);
    for (int i = 0; i < 2; ++i) {
        int length = 0, tailLength = 0;
        if (v) v->recorderSizes(i, length, tailLength);
        lengths[i].store(std::max(0, length));
        tailLengths[i] = tailLength;
    }
    leadInBeats = 4;
    playGain.init(globals, 0.0f, 0.015f);
    recordGain.init(globals, 0.0f, 0.015f);
    if (v) v->overdubTriggerChanged(false);
}

RecorderNode::~RecorderNode() = default;

Port& RecorderNode::port(int offset) const { return *graph->getPort(firstPort + offset); }

Vizer* RecorderNode::vizer() const { return graph ? graph->vizer : nullptr; }

float2* RecorderNode::bufferAt(int index) const { return index == 2 ? headBuffer.get() : chunkBuffers[index].get(); }

bool RecorderNode::buffersReady() const {
    return headBuffer && chunkFrames > 0 && pendingResize.load(std::memory_order_acquire) <= 0 &&
           pendingReload.load(std::memory_order_acquire) <= 0;
}

// ---------------------------------------------------------------------------------------------
// Queries

bool RecorderNode::hasRecording() const { return currentLength() > 0; }

bool RecorderNode::isRecordActive() const {
    const RecorderState s = getState();
    return s == RecorderState::Recording || s == RecorderState::LeadIn;
}

bool RecorderNode::isRecordLeadIn() const { return getState() == RecorderState::LeadIn; }

bool RecorderNode::isPlayActive() const { return getState() == RecorderState::Playing; }

bool RecorderNode::isOverdubActive() const { return overdubActive.load(std::memory_order_acquire); }

bool RecorderNode::checkForPendingOps() const {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (const Request& r : pendingWrite)
        if (r.pending()) return true;
    for (const Request& r : pendingRead)
        if (r.pending()) return true;
    return pendingSeamPatch.pending() || pendingTailWrite.load(std::memory_order_acquire) > 0 ||
           pendingReload.load(std::memory_order_acquire) > 0 || pendingResize.load(std::memory_order_acquire) > 0;
}

// ---------------------------------------------------------------------------------------------
// Render pass

void RecorderNode::process() {
    const int n = globals->hostFramesPerBlock;
    const float4* in = port(In).collectBlock();
    const float4 bypassValue = port(Bypass).collectOne();
    float4* out = port(Out).signal;

    // An operation is changing the state: this block passes the input through untouched.
    if (opsBusy_.exchange(true, std::memory_order_acquire)) {
        dsp::copyBlock(out, in, n);
        return;
    }

    if (!sizeChanged && (maxLength != globals->framesIn300Seconds || tailFrames != globals->framesIn10Milliseconds))
        recSizeChanged();
    if (sizeChanged) {
        if (checkForPendingOps()) {
            // Held until the disk side has made and loaded the buffers. The input still passes:
            // repeating the last output block instead would buzz at the block rate.
            dsp::copyBlock(out, in, n);
            opsBusy_.store(false, std::memory_order_release);
            return;
        }
        sizeChanged = false;
    }

    const bool bypass = bypassValue[0] != 0.0f;
    if (bypass != bypassed) {
        bypassed = bypass;
        const RecorderState s = state.load(std::memory_order_relaxed);
        if (bypass) {
            playGain.target = 0.0f;
            recordGain.target = 0.0f;
        } else {
            if (isRecording(s)) recordGain.target = 1.0f;
            if (s == RecorderState::Playing) playGain.target = 1.0f;
        }
    }

    if (state.load(std::memory_order_relaxed) == RecorderState::Idle || !headBuffer || chunkFrames <= 0) {
        dsp::copyBlock(out, in, n);
    } else {
        processFrames(in, out, n);
    }
    opsBusy_.store(false, std::memory_order_release);
}

// A reset stops what sounds, but the loop is the user's recording, not a tail: it is kept, and a
// loop the user set playing goes on, from its start as if play had just been pressed, so that it
// lines up again with a host transport that jumped or restarted. A take being recorded is left
// alone: cutting it would lose what the user played.
void RecorderNode::reset() {
    // An operation changing the state from another thread: the loop plays on where it is.
    if (opsBusy_.exchange(true, std::memory_order_acquire)) return;
    if (state.load(std::memory_order_relaxed) == RecorderState::Playing) {
        position = 0;
        tailPlayIndex = 0;
        loopCount = 0;
    }
    opsBusy_.store(false, std::memory_order_release);
}

bool RecorderNode::atRest() const {
    if (state.load(std::memory_order_acquire) != RecorderState::Idle) return false;
    return !sizeChanged && maxLength == globals->framesIn300Seconds && tailFrames == globals->framesIn10Milliseconds;
}

void RecorderNode::processFrames(const float4* in, float4* out, int n) {
    const double sr = globals->hostRate;
    const double tempo = graph->getEffectiveTempo();
    const int samplesPerBeat = std::max(1, framesOf(sr * 60.0 / tempo));
    const int halfBeat = framesOf(sr * 30.0 / tempo);
    const int beatLength = 2 * halfBeat;
    const int blinkHalf = static_cast<int>(std::trunc(sr / 2.0) * 0.125);
    const int blinkPeriod = static_cast<int>(sr / 2.0) / 4;
    graph->adaptLeadInsForSync(beatCounter, beatSampleCounter);
    const bool arpOn = graph->isArpOn();

    for (int i = 0; i < n; ++i) {
        const float4 x = in[i];
        float4 y = x;
        const RecorderState s = state.load(std::memory_order_relaxed);

        if (s == RecorderState::LeadIn || isRecording(s)) {
            // Blink while waiting for the host's beat.
            bool blinked = false;
            if (arpOn && beatCounter <= 0 && beatSampleCounter <= 0 && s == RecorderState::LeadIn) {
                if (blinkCounter == 0)
                    setDisplay(beatIndicator, 1.0f);
                else if (blinkCounter == blinkHalf)
                    setDisplay(beatIndicator, 0.5f);
                blinkCounter = blinkCounter + 1 < blinkPeriod ? blinkCounter + 1 : 0;
                blinked = true;
            }
            // Beat tracking.
            const bool firstHalf = beatSampleCounter >= 0 && beatSampleCounter < halfBeat;
            if (!blinked && beatCounter >= 0) setDisplay(beatIndicator, firstHalf ? 1.0f : 0.5f);
            if (s == RecorderState::LeadIn && firstHalf && beatCounter >= leadInBeats) {
                state.store(RecorderState::Recording, std::memory_order_release);
                beatCounter = 0;
            }
            const int before = beatSampleCounter++;
            if (before >= beatLength) {
                beatSampleCounter = 0;
                ++beatCounter;
            }

            if (isRecording(s)) {
                if (position == 0) {
                    recordGain.value = recordGain.target = 0.0f;
                    if (!bypassed) recordGain.target = 1.0f;
                }
                const int k = position / chunkFrames;
                const int b = bufferIndexOfChunk(k);
                if (b < 2) bufferChunk[b] = k;
                const float g = recordGain.value;
                bufferAt(b)[position - k * chunkFrames] = float2{x[0] * g, x[1] * g};
                bufferDirty[b] = 1;
                ++position;
                // Every recording state leaves a full chunk here, the states that wait for the
                // beat too: each frame keeps its own place, and the close at the beat reads the
                // frames past the beat from wherever they are.
                if (position % chunkFrames == 0) flipActiveBuffer();
                if (position >= maxLength) {
                    beatSampleCounter = 0;
                    overdubOn(true);
                    transitionFromRecToPlay();
                } else if ((s == RecorderState::RecordingUntilBeatThenPlay ||
                            s == RecorderState::RecordingUntilBeatThenStop) &&
                           beatCounter != requestBeat) {
                    closeAtBeat(samplesPerBeat);
                }
            }
        } else {
            const int slot = fileIndex.load(std::memory_order_relaxed);
            const int length = lengths[slot].load(std::memory_order_relaxed);
            if (length > 0) {
                if (position >= length || position < 0) position = 0;
                if (position % chunkFrames == 0) readChunkFromFile();
                captureTail(x, length);
                const int k = position / chunkFrames;
                const int b = bufferIndexOfChunk(k);
                float2 sample = float2{0.0f, 0.0f};
                // A chunk buffer that does not hold this chunk (a read not carried out in time)
                // plays silence rather than another part of the take.
                if (b == 2 || bufferChunk[b] == k) {
                    float2& frame = bufferAt(b)[position - k * chunkFrames];
                    sample = frame;
                    if (overdubActive.load(std::memory_order_relaxed)) {
                        const float g = recordGain.value;
                        frame = sample + float2{x[0] * g, x[1] * g};
                        bufferDirty[b] = 1;
                    }
                }
                const float pg = playGain.value;
                y[0] += sample[0] * pg;
                y[1] += sample[1] * pg;
                const int tailLength = tailLengths[slot];
                if (loopCount >= 1 && tailLength >= 1) {
                    const int start = tailStarts[slot];
                    if (tailPlayIndex >= tailLength && position == start) tailPlayIndex = 0;
                    if (tailPlayIndex < tailLength && position >= start) {
                        const float2 t = tailBuffers[slot][tailPlayIndex++];
                        y[0] += t[0] * pg;
                        y[1] += t[1] * pg;
                    }
                }
                if (++position >= length) {
                    position = 0;
                    ++loopCount;
                }
            }
        }

        out[i] = y;
        if (state.load(std::memory_order_relaxed) == RecorderState::Stopping && playGain.value == 0.0f)
            state.store(RecorderState::Idle, std::memory_order_release);
        playGain.step();
        recordGain.step();
    }

    const RecorderState s = state.load(std::memory_order_relaxed);
    if (isRecording(s) && maxLength > 0) setDisplay(recordProgress, static_cast<float>(position) / maxLength);
    if (s == RecorderState::Playing) {
        const int length = currentLength();
        if (length > 0) setDisplay(playProgress, static_cast<float>(position) / length);
    }
}

// ---------------------------------------------------------------------------------------------
// Streaming

// Posts the chunk a buffer holds for writing when it has changed: in a recording state the
// frames recorded so far (`extent` = position), else the chunk's part of the take (`extent` =
// the take's length). Frames past the extent (recorded after a close at the beat) are dropped.
void RecorderNode::flushBuffer(int index, int extent) {
    if (!bufferDirty[index]) return;
    bufferDirty[index] = 0;
    const int chunk = index == 2 ? 0 : bufferChunk[index];
    if (chunk < 0) return;
    const int count = std::min(chunkFrames, extent - chunk * chunkFrames);
    if (count > 0) pendingWrite[index].post(chunk * chunkFrames, count);
}

// Tail buffer 3 keeps the tailFrames frames before `endPosition` (the end of the chunk just
// left), so that a punch-out tail crossing into that chunk can still be added to it.
void RecorderNode::copyTail3(int endPosition) {
    float2* t = tailBuffers[3].get();
    if (!t || tailFrames < 1) return;
    tail3Start = endPosition - tailFrames;
    for (int j = 0; j < tailFrames; ++j) {
        const int p = tail3Start + j;
        float2 f = float2{0.0f, 0.0f};
        if (p >= 0) {
            const int k = p / chunkFrames;
            const int b = bufferIndexOfChunk(k);
            if (b == 2 || bufferChunk[b] == k) f = bufferAt(b)[p - k * chunkFrames];
        }
        t[j] = f;
    }
}

// Leaves the chunk in use: the chunk that holds the frame before `position` (at position 0 the
// take's last chunk, whose end was just played) is written back when it changed.
void RecorderNode::flipActiveBuffer() {
    const RecorderState s = state.load(std::memory_order_relaxed);
    const int extent = isRecording(s) ? position : currentLength();
    if (extent <= 0) return;
    const int chunk = position > 0 ? (position - 1) / chunkFrames : (extent - 1) / chunkFrames;
    flushBuffer(bufferIndexOfChunk(chunk), extent);
    copyTail3(std::min((chunk + 1) * chunkFrames, extent));
}

// The wrap and read-ahead step, at the first frame of a chunk while playing.
void RecorderNode::readChunkFromFile() {
    flipActiveBuffer();
    const int length = currentLength();
    const int next = position / chunkFrames + 1;
    if (static_cast<long>(next) * chunkFrames < length) postRead(next, length);
}

void RecorderNode::postRead(int chunk, int length) {
    const int b = bufferIndexOfChunk(chunk);
    // Whatever the buffer still holds unwritten goes out first; the disk side does the write
    // before the read.
    flushBuffer(b, length);
    bufferChunk[b] = chunk;
    const int offset = chunk * chunkFrames;
    pendingRead[b].post(offset, std::max(0, std::min(chunkFrames, length - offset)));
}

// ---------------------------------------------------------------------------------------------
// Tails

void RecorderNode::startFadeOutRecording(bool punchOut) {
    const int target = punchOut ? 2 : fileIndex.load(std::memory_order_relaxed);
    fadeOutTarget = target;
    tailMixFlag = punchOut ? 1 : 0;
    tailLengths[target] = 0;
    tailStarts[target] = position;
    tailFillIndex = 0;
}

void RecorderNode::captureTail(const float4& input, int length) {
    if (fadeOutTarget < 0 || tailFrames < 1 || tailLengths[fadeOutTarget] != 0 || length < tailFrames) return;
    float2* t = tailBuffers[fadeOutTarget].get();
    if (tailFillIndex < tailFrames) t[tailFillIndex++] = float2{input[0], input[1]};
    // Also completes a tail that the frames past a beat have already filled.
    if (tailFillIndex < tailFrames) return;

    const int count = tailFrames;
    tailLengths[fadeOutTarget] = count;
    tailFillIndex = count;
    for (int j = 0; j < count; ++j) t[j] *= static_cast<float>(count - j) / static_cast<float>(count);
    if (tailMixFlag) {
        mixPunchOutTail(length);
    } else {
        const int slot = fileIndex.load(std::memory_order_relaxed);
        if (tailLengths[slot] >= 1) pendingTailWrite.store(tailLengths[slot], std::memory_order_release);
    }
    fadeOutTarget = -1;
}

// Adds the faded punch-out tail into the loop from where the overdub ended. Frames in the chunk
// now playing are added in memory; frames in the chunk just left, already posted for writing,
// are added to tail buffer 3 and written again as a seam patch. Positions wrap at the loop's
// end, so a punch-out just before the seam lands on the loop's last frames and its first ones.
void RecorderNode::mixPunchOutTail(int length) {
    const int count = tailLengths[2];
    const int start = tailStarts[2];
    const float2* t = tailBuffers[2].get();
    const int current = position / chunkFrames;
    float2* tail3 = tailBuffers[3].get();
    int patchFrom = -1, patchCount = 0;
    for (int i = 0; i < count && start >= 0; ++i) {
        int q = start + i;
        while (q >= length) q -= length;
        const int k = q / chunkFrames;
        const int b = bufferIndexOfChunk(k);
        if (k == current) {
            if (b == 2 || bufferChunk[b] == k) {
                bufferAt(b)[q - k * chunkFrames] += t[i];
                bufferDirty[b] = 1;
            }
            continue;
        }
        const int j = q - tail3Start;
        if (j >= 0 && j < tailFrames) {
            tail3[j] += t[i];
            if (patchFrom < 0) patchFrom = q;
            ++patchCount;
        }
        if (k == 0) headBuffer[q] += t[i];  // the head stays in memory
    }
    if (patchCount > 0) pendingSeamPatch.post(patchFrom, patchCount);
    tailStarts[2] = -1;
    tailLengths[2] = -1;
    tailFillIndex = 0;
    tailMixFlag = 0;
}

// ---------------------------------------------------------------------------------------------
// Transitions

void RecorderNode::overdubOn(bool trigger) {
    overdubActive.store(true, std::memory_order_release);
    setDisplay(overdubIndicator, 1.0f);
    if (trigger)
        if (Vizer* v = vizer()) v->overdubTriggerChanged(true);
}

bool RecorderNode::transitionFromRecToPlay() {
    if (graph->isArpOn() && beatSampleCounter != 0) {
        requestBeat = beatCounter;
        state.store(RecorderState::RecordingUntilBeatThenPlay, std::memory_order_release);
        return false;
    }
    Vizer* v = vizer();
    setDisplay(playProgress, 0.0f);
    setDisplay(recordProgress, 0.0f);
    state.store(RecorderState::Playing, std::memory_order_release);
    lengths[fileIndex.load(std::memory_order_relaxed)].store(position, std::memory_order_release);
    position = 0;
    setDisplay(beatIndicator, 0.0f);
    if (beep) beep->stop();
    if (v) v->recordTriggerChanged(false);
    if (!bypassed) playGain.target = 1.0f;
    ++loopCount;
    setDisplay(playIndicator, 1.0f);
    if (v) v->playTriggerChanged(true);
    return true;
}

bool RecorderNode::transitionFromRecToStop() {
    if (graph->isArpOn() && beatSampleCounter != 0) {
        requestBeat = beatCounter;
        state.store(RecorderState::RecordingUntilBeatThenStop, std::memory_order_release);
        return false;
    }
    Vizer* v = vizer();
    setDisplay(playProgress, 0.0f);
    setDisplay(recordProgress, 0.0f);
    state.store(RecorderState::Stopping, std::memory_order_release);
    lengths[fileIndex.load(std::memory_order_relaxed)].store(position, std::memory_order_release);
    position = 0;
    setDisplay(beatIndicator, 0.0f);
    if (beep) beep->stop();
    if (v) v->recordTriggerChanged(false);
    playGain.target = 0.0f;
    setDisplay(playIndicator, 0.0f);
    if (v) v->playTriggerChanged(false);
    return true;
}

void RecorderNode::closeAtBeat(int samplesPerBeat) {
    const bool toPlay = state.load(std::memory_order_relaxed) == RecorderState::RecordingUntilBeatThenPlay;
    const int recorded = position;
    int overshoot = recorded % samplesPerBeat;
    // The counted beat began with the frame that switched to recording, which is not in the
    // take; where a counted beat (2 x halfBeat + 1 frames) is no longer than a take beat, the beat
    // arrives one frame before the take's whole beat and the floor would cut a whole beat off
    // (and mix it onto the loop's start). Frames past the beat are always few, so half a beat or
    // more of them means the take is whole: it keeps every frame.
    if (overshoot * 2 >= samplesPerBeat) overshoot = 0;
    position = std::max(0, recorded - overshoot);
    beatSampleCounter = 0;
    if (toPlay) {
        transitionFromRecToPlay();
    } else {
        transitionFromRecToStop();
    }
    const int slot = fileIndex.load(std::memory_order_relaxed);
    const int take = lengths[slot].load(std::memory_order_relaxed);
    // The frames recorded past the beat, wherever they lie (they may cross a chunk boundary).
    auto recordedFrame = [this](int p) {
        const int k = p / chunkFrames;
        const int b = bufferIndexOfChunk(k);
        return (b == 2 || bufferChunk[b] == k) ? bufferAt(b)[p - k * chunkFrames] : float2{0.0f, 0.0f};
    };

    if (overdubActive.load(std::memory_order_relaxed)) {
        if (overshoot >= 1 && take > 0) {
            // Only the head is sure to be in memory; past a chunk of overshoot (a tempo below 12
            // beats a minute) the rest is dropped.
            overshoot = std::min(overshoot, chunkFrames - 1);
            for (int i = 0; i < overshoot; ++i) headBuffer[i] += recordedFrame(take + i);
            bufferDirty[2] = 1;
            readChunkFromFile();
            position = overshoot;
        }
    } else {
        fadeOutTarget = slot;
        tailMixFlag = 0;
        tailLengths[slot] = 0;
        tailStarts[slot] = position;
        tailFillIndex = 0;
        if (overshoot >= 1 && tailFrames >= 1) {
            const int count = std::min(tailFrames, overshoot);
            for (int i = 0; i < count; ++i) tailBuffers[slot][i] = recordedFrame(take + i);
            tailFillIndex = count;
        }
    }
}

void RecorderNode::stopSequence() {
    Vizer* v = vizer();
    if (beep) beep->stop();
    setDisplay(overdubIndicator, 0.0f);
    setDisplay(playProgress, 0.0f);
    setDisplay(recordProgress, 0.0f);
    setDisplay(playIndicator, 0.0f);
    setDisplay(beatIndicator, 0.0f);
    state.store(RecorderState::Stopping, std::memory_order_release);
    playGain.target = 0.0f;
    if (v) {
        v->playTriggerChanged(false);
        v->recordTriggerChanged(false);
        v->overdubTriggerChanged(false);
    }
    // The overdub ends with the loop: left on, it would go on overdubbing at the next play
    // while the overdub indicator and trigger say it is off.
    overdubActive.store(false, std::memory_order_release);
    if (!buffersReady()) return;
    // Everything changed is written back, not only the chunk in use. A take stopped while it
    // was recording keeps length 0, so its frames are dropped.
    const int extent = currentLength();
    for (int b = 0; b < 3; ++b) flushBuffer(b, extent);
}

void RecorderNode::recSizeChanged() {
    stopSequence();
    fadeOutTarget = -1;
    tailLengths[2] = -1;
    tailStarts[2] = -1;
    // The disk side makes the new buffers (no allocation on the render thread), then reloads.
    resizeMaxLength.store(globals->framesIn300Seconds, std::memory_order_relaxed);
    resizeChunkFrames.store(static_cast<int>(5.0 * static_cast<double>(globals->hostRate)), std::memory_order_relaxed);
    resizeTailFrames.store(globals->framesIn10Milliseconds, std::memory_order_relaxed);
    pendingResize.store(1, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    sizeChanged = true;
}

// ---------------------------------------------------------------------------------------------
// Operations

// Waits for the disk side, with the operations flag held: the render pass posts nothing new
// meanwhile, so once the requests are done none is pending.
void RecorderNode::settle() { waitForPendingOps(); }

bool RecorderNode::waitForPendingOps() {
    bool waited = false;
    const auto start = std::chrono::steady_clock::now();
    while (checkForPendingOps()) {
        waited = true;
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kDiskWaitMs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // No disk thread has answered (the host runs none, or it has stopped): waiting on would
        // block for ever, so the requests are carried out here. A disk pass in progress finishes
        // first.
        std::unique_lock<std::mutex> guard(diskMutex_, std::defer_lock);
        const auto lockBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDiskLockWaitMs);
        while (!guard.try_lock() && std::chrono::steady_clock::now() < lockBy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (guard.owns_lock()) {
            serveRequests();
            if (!checkForPendingOps()) break;
            continue;
        }
        // The disk side is stuck in a file operation. The transfers still pending are dropped,
        // so that none of them lands in a slot that the caller is about to reuse.
        fprintf(stderr, "Recorder: the disk side does not answer; pending transfers dropped\n");
        dropPendingRequests();
        break;
    }
    return waited;
}

void RecorderNode::recordCheckpoint() {
    // What has changed of the take being left is written first, so the take kept for undo is
    // complete on disk.
    if (buffersReady()) {
        const int extent = currentLength();  // 0 for a take still recording: it is dropped
        for (int b = 0; b < 3; ++b) flushBuffer(b, extent);
    }
    settle();
    const int current = fileIndex.load(std::memory_order_relaxed);
    // An empty current slot holds nothing to keep: moving on would land on the slot that holds
    // the previous take and empty it. (So a second rec during the count-in, a rec after a stopped
    // take or after clear, keeps the take that undo brings back.)
    if (lengths[current].load(std::memory_order_relaxed) > 0) {
        const int other = 1 - current;
        lengths[other].store(lengths[current].load(std::memory_order_relaxed), std::memory_order_release);
        tailLengths[other] = tailLengths[current].load();
        tailStarts[other] = tailStarts[current].load();
        fileIndex.store(other, std::memory_order_release);
    }
    pendingMarkCurrent.store(fileIndex.load(std::memory_order_relaxed), std::memory_order_release);
    fadeOutTarget = -1;
    bufferDirty[0] = bufferDirty[1] = bufferDirty[2] = 0;
    bufferChunk[0] = bufferChunk[1] = -1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void RecorderNode::readHeadWaiting(int frames) {
    Vizer* v = vizer();
    if (!v || frames < 1 || !buffersReady()) return;
    v->chunkFromFile(fileIndex.load(std::memory_order_relaxed), 0, headBuffer.get(), std::min(frames, chunkFrames),
                     true, -1);
}

void RecorderNode::rec() {
    OpsLock lock(*this);
    Vizer* v = vizer();
    const RecorderState s = state.load(std::memory_order_relaxed);
    if (s == RecorderState::RecordingUntilBeatThenPlay) return;
    if (s == RecorderState::Recording) {
        if (!graph->stopsWhenPressingRecordWhileRecording()) {
            overdubOn(true);
            transitionFromRecToPlay();
        } else {
            transitionFromRecToStop();
        }
        return;
    }
    recordCheckpoint();
    const int slot = fileIndex.load(std::memory_order_relaxed);
    if (v) v->resetToBeatTime();
    if (beep) beep->play();
    setDisplay(playProgress, 0.0f);
    setDisplay(recordProgress, 0.0f);
    position = 0;
    lengths[slot].store(0, std::memory_order_release);
    if (v) v->resetRecorderFiles(slot);
    loopCount = -1;
    tailStarts[slot] = -1;
    tailLengths[slot] = -1;
    tailPlayIndex = 0;
    overdubActive.store(false, std::memory_order_release);
    setDisplay(overdubIndicator, 0.0f);
    setDisplay(playIndicator, 0.0f);
    setDisplay(beatIndicator, 0.5f);
    state.store(RecorderState::LeadIn, std::memory_order_release);
    if (graph->isArpOn()) {
        beatCounter = -1;
        blinkCounter = 0;
    } else {
        beatCounter = 0;
    }
    requestBeat = 0;
    beatSampleCounter = 0;
    if (v) {
        v->playTriggerChanged(false);
        v->recordTriggerChanged(true);
    }
}

void RecorderNode::play() {
    OpsLock lock(*this);
    Vizer* v = vizer();
    setDisplay(playProgress, 0.0f);
    setDisplay(recordProgress, 0.0f);
    const RecorderState s = state.load(std::memory_order_relaxed);
    if (s == RecorderState::Recording) {
        setDisplay(overdubIndicator, 0.0f);
        if (v) v->overdubTriggerChanged(false);
        if (transitionFromRecToPlay()) startFadeOutRecording(false);
        overdubActive.store(false, std::memory_order_release);
        return;
    }
    if (s == RecorderState::Playing) {
        if (overdubActive.load(std::memory_order_relaxed)) {
            setDisplay(overdubIndicator, 0.0f);
            if (v) v->overdubTriggerChanged(false);
            overdubActive.store(false, std::memory_order_release);
        }
        stopSequence();
        return;
    }
    if (beep) beep->stop();
    setDisplay(beatIndicator, 0.0f);
    state.store(RecorderState::Playing, std::memory_order_release);
    position = 0;
    fadeOutTarget = -1;
    playGain.value = playGain.target = 0.0f;
    if (!bypassed) playGain.target = 1.0f;
    tailPlayIndex = 0;
    loopCount = 0;
    if (v) {
        v->recordTriggerChanged(false);
        v->playTriggerChanged(true);
    }
    if (currentLength() == 0) stopSequence();
}

void RecorderNode::stop() {
    OpsLock lock(*this);
    stopSequence();
}

void RecorderNode::overdub(bool on) {
    OpsLock lock(*this);
    if (state.load(std::memory_order_relaxed) == RecorderState::Recording) {
        transitionFromRecToPlay();
        on = true;
    }
    if (on) {
        // The fade-in of an overdub onto the loop; a take still recording up to the beat keeps
        // its full gain (a dip would cut a gap into the take).
        if (!isRecording(state.load(std::memory_order_relaxed))) {
            recordGain.value = recordGain.target = 0.0f;
            if (!bypassed) recordGain.target = 1.0f;
        }
    } else if (overdubActive.load(std::memory_order_relaxed)) {
        // Only an overdub that was on has a punch-out to smooth; otherwise the live input would
        // be mixed into the loop.
        startFadeOutRecording(true);
    }
    overdubActive.store(on, std::memory_order_release);
    setDisplay(overdubIndicator, on ? 1.0f : 0.0f);
    if (Vizer* v = vizer()) v->overdubTriggerChanged(on);
}

void RecorderNode::clear() {
    OpsLock lock(*this);
    Vizer* v = vizer();
    if (beep) beep->stop();
    recordCheckpoint();
    const int slot = fileIndex.load(std::memory_order_relaxed);
    position = 0;
    lengths[slot].store(0, std::memory_order_release);
    if (v) v->resetRecorderFiles(slot);
    loopCount = 0;
    if (tailBuffers[slot] && buffersReady()) std::fill_n(tailBuffers[slot].get(), tailFrames, float2{0.0f, 0.0f});
    tailStarts[slot] = -1;
    tailLengths[slot] = -1;
    tailPlayIndex = 0;
    overdubActive.store(false, std::memory_order_release);
    setDisplay(playProgress, 0.0f);
    setDisplay(recordProgress, 0.0f);
    setDisplay(playIndicator, 0.0f);
    setDisplay(beatIndicator, 0.0f);
    setDisplay(overdubIndicator, 0.0f);
    for (Request& r : pendingRead) r.clear();
    for (Request& r : pendingWrite) r.clear();
    pendingSeamPatch.clear();
    pendingTailWrite.store(-1, std::memory_order_release);
    if (v) {
        v->playTriggerChanged(false);
        v->recordTriggerChanged(false);
        v->overdubTriggerChanged(false);
    }
    state.store(RecorderState::Idle, std::memory_order_release);
}

void RecorderNode::undo() {
    OpsLock lock(*this);
    stopSequence();
    // The loop fades out while the disk side catches up.
    lock.unlock();
    waitForPendingOps();
    lock.lock();
    settle();
    const int slot = 1 - fileIndex.load(std::memory_order_relaxed);
    fileIndex.store(slot, std::memory_order_release);
    pendingMarkCurrent.store(slot, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A tail being captured belongs to the take just left.
    fadeOutTarget = -1;
    bufferDirty[0] = bufferDirty[1] = bufferDirty[2] = 0;
    bufferChunk[0] = bufferChunk[1] = -1;
    readHeadWaiting(std::min(lengths[slot].load(std::memory_order_relaxed), chunkFrames));
}

void RecorderNode::loadIntoBuffer(const std::string& path, const std::string& meta) {
    OpsLock lock(*this);
    Vizer* v = vizer();
    stopSequence();
    lock.unlock();
    waitForPendingOps();
    lock.lock();
    recordCheckpoint();
    const int slot = fileIndex.load(std::memory_order_relaxed);
    lengths[slot].store(0, std::memory_order_release);
    if (v) v->resetRecorderFiles(slot);
    const int limit = maxLength > 0 ? maxLength : globals->framesIn300Seconds;
    const unsigned imported = v ? v->readFromWavFile(path, slot, static_cast<unsigned>(std::max(0, limit))) : 0u;
    const int frames = static_cast<int>(std::min<unsigned>(imported, INT_MAX));
    lengths[slot].store(frames, std::memory_order_release);
    readHeadWaiting(std::min(chunkFrames, frames));
    if (tailBuffers[slot] && buffersReady()) std::fill_n(tailBuffers[slot].get(), tailFrames, float2{0.0f, 0.0f});
    tailStarts[slot] = -1;
    tailLengths[slot] = -1;
    tailPlayIndex = 0;
    if (v) v->writeRecordingMeta(slot, meta);
}

std::string RecorderNode::save(bool cdQuality, double* seconds) {
    Vizer* v = vizer();
    int frames = 0, slot = 0;
    {
        OpsLock lock(*this);
        frames = currentLength();
        if (frames > 0) {
            stopSequence();
            lock.unlock();
            waitForPendingOps();
            lock.lock();
            settle();
            slot = fileIndex.load(std::memory_order_relaxed);
            frames = lengths[slot].load(std::memory_order_relaxed);
        }
    }
    std::string result;
    if (frames > 0 && v) {
        const std::string path = v->docPath("recorder.wav");
        // A failed export hands no path on, so copy and share do not offer a missing file.
        if (v->saveToWavFile(path, slot, static_cast<unsigned>(frames), cdQuality)) result = path;
    }
    if (seconds) *seconds = globals->hostRate > 0.0f ? frames / static_cast<double>(globals->hostRate) : 0.0;
    return result;
}

void RecorderNode::copy() {
    Vizer* v = vizer();
    if (!v) return;
    double seconds = 0.0;
    const std::string path = save(v->getShareWithCDQuality(), &seconds);
    if (!path.empty()) v->audioCopy(path, "Recorder", seconds);
}

void RecorderNode::share() {
    Vizer* v = vizer();
    if (!v) return;
    double seconds = 0.0;
    const std::string path = save(v->getShareWithCDQuality(), &seconds);
    if (!path.empty()) v->audioOpenWith(path, "Recorder", seconds);
}

void RecorderNode::transitionFromRecWithoutBeatAlign(int newState) {
    OpsLock lock(*this);
    lengths[fileIndex.load(std::memory_order_relaxed)].store(position, std::memory_order_release);
    state.store(static_cast<RecorderState>(newState), std::memory_order_release);
    setDisplay(beatIndicator, 0.0f);
    if (beep) beep->stop();
    if (Vizer* v = vizer()) v->recordTriggerChanged(false);
}

void RecorderNode::resetPlayingFadeOut() {
    OpsLock lock(*this);
    const int slot = fileIndex.load(std::memory_order_relaxed);
    tailLengths[slot] = -1;
    tailStarts[slot] = -1;
    tailPlayIndex = 0;
}

// ---------------------------------------------------------------------------------------------
// Disk side

void RecorderNode::processRecorderIO() {
    std::lock_guard<std::mutex> guard(diskMutex_);
    serveRequests();
}

void RecorderNode::serveRequests() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    Vizer* v = vizer();
    if (!v) return;
    const int slot = fileIndex.load(std::memory_order_acquire);
    serveWrites(v, slot);
    const int mark = pendingMarkCurrent.exchange(-1, std::memory_order_acq_rel);
    if (mark != -1) v->currentRecorderIndex(mark);
    if (pendingResize.load(std::memory_order_acquire) > 0) {
        // The writes posted with the resize still come from the old buffers.
        serveWrites(v, slot);
        serveResize();
    }
    if (pendingReload.load(std::memory_order_acquire) >= 1) {
        serveReload(v, slot);
        pendingReload.store(-1, std::memory_order_release);
    }
    for (int b = 0; b < 2; ++b) {
        const int64_t w = pendingRead[b].word.load(std::memory_order_acquire);
        const int count = requestCount(w);
        if (count < 1) continue;
        // A write from this buffer posted after the write step above goes first, next pass.
        if (pendingWrite[b].pending()) continue;
        // The read waits: once a pass is over nothing is still filling a buffer, so the render
        // pass may play it and a resize may free it.
        v->chunkFromFile(slot, requestOffset(w), chunkBuffers[b].get(), std::min(count, chunkFrames), true, -1);
        int64_t expected = w;
        pendingRead[b].word.compare_exchange_strong(expected, kNoRequest, std::memory_order_acq_rel);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void RecorderNode::serveWrites(Vizer* v, int slot) {
    for (int b = 0; b < 3; ++b) {
        const int64_t w = pendingWrite[b].word.load(std::memory_order_acquire);
        const int count = requestCount(w);
        if (count < 1) continue;
        if (float2* source = bufferAt(b))
            v->chunkToFile(slot, requestOffset(w), source, std::min(count, chunkFrames), -1);
        // A request posted again meanwhile stays for the next pass.
        int64_t expected = w;
        pendingWrite[b].word.compare_exchange_strong(expected, kNoRequest, std::memory_order_acq_rel);
    }
    const int64_t seam = pendingSeamPatch.word.load(std::memory_order_acquire);
    const int seamCount = std::min(requestCount(seam), tailFrames);
    if (seamCount >= 1 && tailBuffers[3]) {
        v->chunkToFile(slot, requestOffset(seam), tailBuffers[3].get() + (tailFrames - seamCount), seamCount, -1);
        int64_t expected = seam;
        pendingSeamPatch.word.compare_exchange_strong(expected, kNoRequest, std::memory_order_acq_rel);
    }
    const int tailCount = pendingTailWrite.load(std::memory_order_acquire);
    if (tailCount > 0) {
        if (tailBuffers[slot])
            v->chunkToFile(slot + 2, 0, tailBuffers[slot].get(), std::min(tailCount, tailFrames), -1);
        int expected = tailCount;
        pendingTailWrite.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
    }
}

// New buffers for the sample rate in force. The render pass is held meanwhile and the operations
// leave the buffers alone while a resize or reload is pending.
void RecorderNode::serveResize() {
    const int chunk = std::max(1, resizeChunkFrames.load(std::memory_order_relaxed));
    const int tail = std::max(0, resizeTailFrames.load(std::memory_order_relaxed));
    for (auto& b : chunkBuffers) b = std::make_unique<float2[]>(chunk);
    headBuffer = std::make_unique<float2[]>(chunk);
    for (auto& t : tailBuffers) t = std::make_unique<float2[]>(std::max(1, tail));
    maxLength = resizeMaxLength.load(std::memory_order_relaxed);
    chunkFrames = chunk;
    tailFrames = tail;
    tail3Start = 0;
    bufferDirty[0] = bufferDirty[1] = bufferDirty[2] = 0;
    bufferChunk[0] = bufferChunk[1] = -1;
    for (Request& r : pendingRead) r.clear();
    for (Request& r : pendingWrite) r.clear();
    pendingSeamPatch.clear();
    pendingTailWrite.store(-1, std::memory_order_release);
    // The reload is posted before the resize is cleared, so the render pass never sees a moment
    // with nothing pending before the buffers are loaded.
    pendingReload.store(1, std::memory_order_release);
    pendingResize.store(-1, std::memory_order_release);
}

void RecorderNode::serveReload(Vizer* v, int slot) {
    if (!headBuffer) return;
    const int frames = std::min(chunkFrames, lengths[slot].load(std::memory_order_acquire));
    if (frames > 0) v->chunkFromFile(slot, 0, headBuffer.get(), frames, true, -1);
    for (int i = 0; i < 2; ++i) {
        int length = tailLengths[i].load(std::memory_order_relaxed);
        if (length <= 0) continue;
        // A tail recorded at a higher rate is longer than the buffer: only what fits is kept.
        const int count = std::min(tailFrames, length);
        if (count > 0) v->chunkFromFile(i + 2, 0, tailBuffers[i].get(), count, true, -1);
        // Unless an operation started the slot over meanwhile (this side was stuck in a read).
        if (!tailLengths[i].compare_exchange_strong(length, count, std::memory_order_relaxed)) continue;
        tailStarts[i] = 0;
    }
}

void RecorderNode::dropPendingRequests() {
    for (Request& r : pendingRead) r.clear();
    for (Request& r : pendingWrite) r.clear();
    pendingSeamPatch.clear();
    pendingTailWrite.store(-1, std::memory_order_release);
}

// The device's slot 28: the disk side of the graph's looper, while the facade is active.
void SoundDevice::processRecorderIO() {
    if (!vizer || !vizer->isActivated()) return;
    Graph* g = vizer->graph();
    if (RecorderNode* recorder = g ? g->recorderNode() : nullptr) recorder->processRecorderIO();
}

// ---------------------------------------------------------------------------------------------
// Disk loop

void RecorderIORunner::run() {
    // The flag is cleared as run ends rather than as it begins: a stop() issued before the new
    // thread has reached run() would otherwise be lost, and the host's join would wait for ever.
    // The runner can still be run again after it stopped.
    do {
        _sd->processRecorderIO();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (!_done.exchange(false, std::memory_order_acq_rel));
}
