// SPDX-License-Identifier: GPL-3.0-or-later
// The audio unit's render block: the host's timing, tempo, transport, parameter and MIDI events
// go to the engine, the patch renders in slices of one internal block and its output is added
// into the host's buffers. Real-time: nothing here allocates or takes a lock of its own.

#include <algorithm>
#include <climits>
#include <cstring>

#include "CorvanGraph.h"
#include "DspGlobals.h"
#include "KeyBoard.h"
#include "ZVCorvanAudioUnit.h"
#include "foundation/HostClock.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

using platform::AudioBuffer;
using platform::AudioBufferList;
using platform::AURenderEvent;
using platform::AURenderEventType;

namespace {

// Denormal numbers are flushed to zero while the patch renders: decaying filters and envelopes
// would otherwise leave denormals in the output and cost far more time per sample.
class FlushDenormals {
public:
#if defined(__SSE__) || defined(__x86_64__)
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // flush-to-zero, denormals-are-zero
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#endif
};

// Sample times at or above this, with its high 32 bits all set, are the host's "immediate" time
// plus a small frame offset in the low 32 bits.
constexpr uint64_t kImmediateHigh = 0xFFFFFFFFull;

// An event's frame offset from the buffer's first frame, in 64 bits so it stays exact at any
// sample time. An event stamped before the buffer (late, or stamped with the immediate time and
// no offset) happens now, at offset 0: dropping it would lose, say, a note-off and leave the
// voice stuck. The immediate time plus k means k frames into the buffer.
int64_t eventOffset(int64_t eventTime, int64_t bufferStart) {
    if (eventTime >= bufferStart) return eventTime - bufferStart;
    const uint64_t t = static_cast<uint64_t>(eventTime);
    if ((t >> 32) == kImmediateHigh) return static_cast<int64_t>(t & 0xFFFFFFFFull);
    return 0;
}

// Host frames from the graph's clock to the next multiple of a full internal block.
uint32_t framesToRestGrid(const DspGlobals& g) {
    const int64_t os = std::max(g.oversampling, 1);
    const int64_t left = kMaxBlockSize - g.renderClock % kMaxBlockSize;
    return static_cast<uint32_t>(std::max<int64_t>(left / os, 1));
}

bool isParameterEvent(const AURenderEvent& e) {
    return e.eventType == AURenderEventType::Parameter || e.eventType == AURenderEventType::ParameterRamp;
}

// Parameter addresses are node indices; anything beyond int cannot name one.
bool validAddress(uint64_t address) { return address <= static_cast<uint64_t>(INT_MAX); }

// Adds `frames` samples of a host input buffer into one lane (0 left, 1 right) of both bridge
// inputs.
void addInputLane(const AudioBuffer& buffer, uint32_t frames, int lane, float* a, float* b) {
    const float* src = static_cast<const float*>(buffer.mData);
    if (!src) return;
    const uint32_t stride = buffer.mNumberChannels ? buffer.mNumberChannels : 1;
    const uint32_t count = std::min(frames, buffer.mDataByteSize / 4 / stride);
    for (uint32_t i = 0; i < count; ++i) {
        const float x = src[static_cast<size_t>(i) * stride];
        a[2 * i + lane] += x;
        b[2 * i + lane] += x;
    }
}

}  // namespace

platform::AUInternalRenderBlock ZVCorvanAudioUnit::internalRenderBlock() {
    std::shared_ptr<ZVCorvanAudioUnit> self = shared_from_this();
    return [self](platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp* timestamp,
                  uint32_t frameCount, int64_t, AudioBufferList* outputData, const AURenderEvent* events,
                  const platform::AURenderPullInputBlock* pullInputBlock) -> int32_t {
        return self->render(timestamp, frameCount, outputData, events, pullInputBlock);
    };
}

int32_t ZVCorvanAudioUnit::render(const platform::AudioTimeStamp* timestamp, uint32_t n, AudioBufferList* out,
                                  const AURenderEvent* events, const platform::AURenderPullInputBlock* pull) {
    const uint64_t now = platform::absoluteTime();
    if (!timestamp) return platform::kErrInvalidDescription;
    AudioUnitIOData& s = *state_;

    // The output list: our channel layout, n frames, zeroed. A buffer without data borrows the
    // bus's own, which holds only maxFrames frames; a larger request (or a host buffer smaller
    // than n frames at the stride it will be written with) is refused before anything is written.
    const AudioBufferList* own = outputBusBuffer_.originalAudioBufferList;
    if (out) {
        out->mNumberBuffers = std::min(out->mNumberBuffers, AudioBufferList::kMaxBuffers);
        for (uint32_t i = 0; i < out->mNumberBuffers; ++i) {
            const AudioBuffer& b = out->mBuffers[i];
            const bool borrow = b.mData == nullptr;
            if (borrow && (!own || i >= own->mNumberBuffers || n > outputBusBuffer_.maxFrames))
                return platform::kErrTooManyFramesToProcess;
            // Without allocated buses the host's channel count stays and is the stride below.
            const uint32_t channels = own && i < own->mNumberBuffers ? own->mBuffers[i].mNumberChannels
                                                                     : b.mNumberChannels;
            const uint64_t needed = uint64_t{n} * 4u * std::max<uint32_t>(channels, 1u);
            if (!borrow && b.mDataByteSize < needed) return platform::kErrTooManyFramesToProcess;
        }
        for (uint32_t i = 0; i < out->mNumberBuffers; ++i) {
            AudioBuffer& b = out->mBuffers[i];
            if (own && i < own->mNumberBuffers) b.mNumberChannels = own->mBuffers[i].mNumberChannels;
            b.mDataByteSize = n * 4u;
            if (!b.mData) b.mData = own->mBuffers[i].mData;
            std::memset(b.mData, 0, static_cast<size_t>(n) * 4u);
        }
    }

    EngineUse use(renderCalls_);
    Vizer* vizer = s.vizer.load(std::memory_order_seq_cst);
    if (!vizer) return 0;
    Vizer::RenderScope scope(vizer);
    if (!vizer->isPowerOn()) return 0;
    auto* graph = static_cast<CorvanGraph*>(vizer->graph());
    DspGlobals* globals = vizer->globals();
    if (!graph || !globals) return 0;
    FlushDenormals flush;
    graph->requestQuality(engineQuality());

    // Only the rate here: the block size is synced once per slice, right before that slice is
    // rendered, so that previousBlockSize is the size of the block rendered last (oscillators and
    // multiples read their previous block's last phase at that index).
    globals->syncRate();
    const double rate = static_cast<double>(globals->hostRate);

    bool moving = false;
    if (s.transportState) {
        uint32_t flags = 0;
        moving = s.transportState(&flags, nullptr, nullptr, nullptr) && (flags & platform::kTransportMoving) != 0;
    }
    bool hostBeats = false;
    double beatStart = 0.0, beatsPerFrame = 0.0;
    if (s.musicalContext) {
        double tempo = -1.0, beat = 0.0;
        if (s.musicalContext(&tempo, nullptr, nullptr, &beat, nullptr, nullptr) && tempo > 0.0) {
            vizer->setActiveTempo(static_cast<float>(tempo));
            if (moving) {
                hostBeats = true;
                beatStart = beat;
                beatsPerFrame = tempo / (rate * 60.0);
            }
        }
    }

    const int64_t bufferStart = static_cast<int64_t>(timestamp->mSampleTime);
    // Parameter events no slice covers are applied before the first slice.
    for (const AURenderEvent* e = events; e; e = e->next)
        if (isParameterEvent(*e) && validAddress(e->parameterAddress) &&
            eventOffset(e->eventSampleTime, bufferStart) >= static_cast<int64_t>(n)) {
            vizer->modularValueChangedByHost(static_cast<int>(e->parameterAddress), e->value, 1, 0);
            graph->noteParameterEvent();
        }

    // The work buffers hold kFrames frames, so a longer host buffer is rendered in pieces of at
    // most that many frames, each with its own timing, input and slices.
    const double ticksPerFrame = s.secondsToHostTime / rate;
    for (uint32_t p0 = 0; p0 < n;) {
        const uint32_t m = std::min(n - p0, AudioUnitIOData::kFrames);
        Piece piece;
        piece.timestamp = timestamp;
        piece.offset = p0;
        piece.frames = m;
        piece.now = now + static_cast<uint64_t>(p0 * ticksPerFrame);
        piece.sampleTime = timestamp->mSampleTime + p0;
        piece.hostTime = timestamp->mHostTime + static_cast<uint64_t>(p0 * ticksPerFrame);
        piece.hostTimeAtEnd = timestamp->mHostTime + static_cast<uint64_t>((p0 + m) * ticksPerFrame);
        if (hostBeats) {
            piece.beatStart = beatStart + p0 * beatsPerFrame;
            piece.beatEnd = piece.beatStart + m * beatsPerFrame;
        }
        renderPiece(vizer, graph, globals, piece, bufferStart, out, events, pull);
        p0 += m;
    }
    return 0;
}

void ZVCorvanAudioUnit::renderPiece(Vizer* vizer, CorvanGraph* graph, DspGlobals* globals, const Piece& piece,
                                    int64_t bufferStart, AudioBufferList* out, const AURenderEvent* events,
                                    const platform::AURenderPullInputBlock* pull) {
    AudioUnitIOData& s = *state_;
    const uint32_t m = piece.frames;
    // The graph takes the piece's end: it derives the beat positions from the sample time less
    // the frame count when the host gives none, so the start here would shift the beat grid by
    // the difference whenever a buffer is shorter than the first (the arpeggio would jump).
    graph->bufferStart(m, piece.now, piece.sampleTime + m, piece.hostTimeAtEnd, piece.beatStart, piece.beatEnd, false, false,
                       0.0);

    if (s.effect) {
        std::memset(s.bufferBridgeFromA, 0, sizeof(float) * 2 * m);
        std::memset(s.bufferBridgeFromB, 0, sizeof(float) * 2 * m);
        AudioBufferList* in = inputBusBuffer_.mutableAudioBufferList;
        const AudioBufferList* inOwn = inputBusBuffer_.originalAudioBufferList;
        if (pull && *pull && in && inOwn) {
            in->mNumberBuffers = inOwn->mNumberBuffers;
            for (uint32_t i = 0; i < in->mNumberBuffers; ++i) {
                in->mBuffers[i].mNumberChannels = inOwn->mBuffers[i].mNumberChannels;
                in->mBuffers[i].mData = inOwn->mBuffers[i].mData;
                in->mBuffers[i].mDataByteSize = std::min(inputBusBuffer_.maxFrames, m) * 4u;
            }
            platform::AudioUnitRenderActionFlags flags = 0;
            platform::AudioTimeStamp ts = *piece.timestamp;  // the host's flags with the piece's times
            ts.mSampleTime = piece.sampleTime;
            ts.mHostTime = piece.hostTime;
            if ((*pull)(&flags, &ts, m, 0, in) == 0 && in->mNumberBuffers >= 1) {
                addInputLane(in->mBuffers[0], m, 0, s.bufferBridgeFromA, s.bufferBridgeFromB);
                if (in->mNumberBuffers >= 2)
                    addInputLane(in->mBuffers[1], m, 1, s.bufferBridgeFromA, s.bufferBridgeFromB);
            }
        }
    }

    float* ch0 = nullptr;
    float* ch1 = nullptr;
    uint32_t stride0 = 1, stride1 = 1;
    if (out && out->mNumberBuffers > 0) {
        ch0 = static_cast<float*>(out->mBuffers[0].mData);
        stride0 = out->mBuffers[0].mNumberChannels ? out->mBuffers[0].mNumberChannels : 1;
        if (out->mNumberBuffers > 1) {
            ch1 = static_cast<float*>(out->mBuffers[1].mData);
            stride1 = out->mBuffers[1].mNumberChannels ? out->mBuffers[1].mNumberChannels : 1;
        }
    }

    KeyBoard* keyboard = graph->keyBoard();
    bool first = true;
    for (uint32_t start = 0; start < m;) {
        // A slice ends where the next MIDI event of this piece begins: MIDI reaches the voices
        // through the message queue, drained at the start of a slice, so cutting there keeps
        // notes sample-accurate and the output the same whatever the host's buffer size.
        uint32_t sliceLimit = m - start;
        for (const AURenderEvent* e = events; e; e = e->next) {
            if (e->eventType != AURenderEventType::MIDI) continue;
            const int64_t at = eventOffset(e->eventSampleTime, bufferStart) - static_cast<int64_t>(piece.offset);
            if (at > static_cast<int64_t>(start) && at < static_cast<int64_t>(start + sliceLimit))
                sliceLimit = static_cast<uint32_t>(at - start);
        }
        // For the same reason a slice ends where an arpeggio step begins or its gate ends: the
        // arpeggiator acts on the voices at the start of a block.
        if (keyboard) sliceLimit = keyboard->arpFramesBeforeNextEvent(start, sliceLimit);
        // And where the 256-sample grid falls, the only place a rest may begin: every buffer size
        // then reaches the same rest checks at the same frames.
        // A requested engine quality takes over on that grid too, at a quiet point: before the
        // first block, at a reset (a host starting an export activates first) or at a rest.
        if (globals->renderClock % kMaxBlockSize == 0)
            graph->applyQualityRequest(globals->renderClock == 0 || graph->isResetPending());
        sliceLimit = std::min(sliceLimit, framesToRestGrid(*globals));
        globals->framesPerSlice = static_cast<int>(sliceLimit);
        globals->dirty = 1;
        globals->sync();
        const uint32_t len = std::min(static_cast<uint32_t>(std::max(globals->hostFramesPerBlock, 0)), sliceLimit);
        if (len == 0) break;
        // A reset (the host's activation asks for one) forgets which touch each held key has: it
        // is taken before this slice's notes are handed over, or their note-offs would find
        // nothing to end and the notes would hang.
        graph->takeResetRequest();
        // Offsets of this slice, from the start of the host buffer.
        const int64_t lo = static_cast<int64_t>(piece.offset) + start;
        const int64_t hi = lo + len;
        for (const AURenderEvent* e = events; e; e = e->next) {
            const int64_t offset = eventOffset(e->eventSampleTime, bufferStart);
            if (offset < lo || offset >= hi) continue;
            if (isParameterEvent(*e)) {
                if (validAddress(e->parameterAddress)) {
                    vizer->modularValueChangedByHost(static_cast<int>(e->parameterAddress), e->value, 2,
                                                     static_cast<int>(offset - lo));
                    graph->noteParameterEvent();
                }
            } else if (e->eventType == AURenderEventType::MIDI) {
                // The frame offset counts from the start of the piece, whose timing the graph holds.
                const int at = static_cast<int>(offset - static_cast<int64_t>(piece.offset));
                if (e->length == 2)
                    vizer->interAppMidiEvent(e->data[0], e->data[1], 0, at);
                else if (e->length == 3)
                    vizer->interAppMidiEvent(e->data[0], e->data[1], e->data[2], at);
            }
        }

        // An instrument has no audio input: its bridge inputs keep the zeros they start with
        // instead of being written again every slice (at rest that copy was most of the work).
        graph->result(first, s.effect ? s.bufferBridgeFromA + 2 * start : nullptr,
                      s.effect ? s.bufferBridgeFromB + 2 * start : nullptr, s.bufferTrunkOutput, s.bufferBridgeToA,
                      s.bufferBridgeToB);

        const size_t at = piece.offset + start;
        const float* left = s.audioBridgeOutput ? nullptr : s.bufferTrunkOutput;
        for (uint32_t i = 0; i < len; ++i) {
            float l, r;
            if (left) {
                l = left[2 * i];
                r = left[2 * i + 1];
            } else {
                l = s.bufferBridgeToA[2 * i] + s.bufferBridgeToB[2 * i];
                r = s.bufferBridgeToA[2 * i + 1] + s.bufferBridgeToB[2 * i + 1];
            }
            if (ch0) ch0[(at + i) * stride0] = l;
            if (ch1) ch1[(at + i) * stride1] = r;
        }
        start += len;
        first = false;
    }
}
