// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiounit/ScriptedHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"

namespace platform {

namespace {
// Plays the host's part in rendering a unit: it sets the format, allocates, schedules events and
// renders buffer by buffer. allocate() has to succeed before renderBuffer() does any work, since
// it obtains renderBlock_. Each buffer gathers its events and input, calls the unit, then advances
// sampleTime. During that call the unit may call back for input, transport, musical context and
// MIDI output; the first three work from renderingAt_, the start of the current buffer. render()
// repeats renderBuffer() and interleaves the result.
constexpr int32_t kErrUninitialized = -10867;
}

ScriptedHost::ScriptedHost(AUAudioUnit& unit) : unit_(unit) {
    midiOut_.reserve(1u << 16);
    // Reserved up front: the unit calls this block on the render thread.
    unit_.setMIDIOutputEventBlock([this](int64_t time, uint8_t cable, long length, const uint8_t* bytes) -> int32_t {
        // A full list drops further messages instead of growing, because growth would allocate on
        // the render thread; the reserve above leaves room for at least 65,536.
        if (midiOut_.size() >= midiOut_.capacity()) return 0;
        MidiOut m;
        m.sampleTime = time;
        m.cable = cable;
        m.length = length;
        for (long i = 0; i < length && i < 3; ++i) m.bytes[static_cast<size_t>(i)] = bytes[i];
        midiOut_.push_back(m);
        return 0;
    });
    pullBlock_ = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp* ts, uint32_t frames, int64_t,
                        AudioBufferList* list) -> int32_t {
        if (inputFails) return kErrNoInput;
        if (!list || !ts) return kErrNoInput;
        // Offset of the requested time within the prepared input: with renderingAt_ at 1024, a
        // pull for 1280 starts at index 256.
        const int64_t at = static_cast<int64_t>(ts->mSampleTime) - renderingAt_;
        const std::vector<float>* sources[2] = {&inLeft_, &inRight_};
        for (uint32_t b = 0; b < list->mNumberBuffers && b < inputChannels && b < 2; ++b) {
            AudioBuffer& buf = list->mBuffers[b];
            const uint32_t stride = buf.mNumberChannels ? buf.mNumberChannels : 1;
            const std::vector<float>& src = *sources[b];
            if (!buf.mData) {
                // No buffer of the caller's: lend ours.
                buf.mData = const_cast<float*>(src.data()) + at;
                buf.mNumberChannels = 1;
                buf.mDataByteSize = frames * 4;
                continue;
            }
            float* dst = static_cast<float*>(buf.mData);
            // Frames that fit: 1024 bytes at stride 2 hold 1024 / 4 / 2 = 128.
            const uint32_t room = buf.mDataByteSize / 4 / stride;
            for (uint32_t i = 0; i < frames && i < room; ++i) {
                const int64_t k = at + i;
                dst[i * stride] = (k >= 0 && k < static_cast<int64_t>(src.size())) ? src[static_cast<size_t>(k)] : 0.0f;
            }
        }
        return 0;
    };
}

ScriptedHost::~ScriptedHost() {
    unit_.setMIDIOutputEventBlock({});
    // A set renderBlock_ marks resources as held; deallocate() clears it, so they are not released
    // twice.
    if (renderBlock_) unit_.deallocateRenderResources();
}

bool ScriptedHost::setFormat(double rate, uint32_t channels) {
    const AVAudioFormat format = AVAudioFormat::standard(rate, channels);
    bool ok = true;
    if (auto outputs = unit_.outputBusses(); outputs && (*outputs)[0]) ok = (*outputs)[0]->setFormat(format) && ok;
    // setFormat stands before "&& ok" so that the input bus is still tried after the output bus
    // has refused. A missing bus counts as accepted.
    if (auto inputs = unit_.inputBusses(); inputs && (*inputs)[0]) ok = (*inputs)[0]->setFormat(format) && ok;
    if (ok) sampleRate_ = rate;
    return ok;
}

bool ScriptedHost::allocate(AUError* error) {
    // The provide flags are read at this point, so changing one takes effect at the next
    // allocate(), whereas transportMoving and tempo are read at each callback.
    if (provideTransport) {
        unit_.setTransportStateBlock([this](uint32_t* flags, double* position, double* cycleStart, double* cycleEnd) {
            if (flags) *flags = transportMoving ? kTransportMoving : 0u;
            if (position) *position = static_cast<double>(renderingAt_);
            if (cycleStart) *cycleStart = 0.0;
            if (cycleEnd) *cycleEnd = 0.0;
            return true;
        });
    } else {
        unit_.setTransportStateBlock({});
    }
    if (provideMusicalContext) {
        unit_.setMusicalContextBlock([this](double* currentTempo, double* numerator, int64_t* denominator,
                                            double* beatPosition, int64_t* toNextBeat, double* downbeat) {
            // Written as a negation so that NaN is refused along with zero and negative tempos.
            if (!(tempo > 0.0)) return false;
            // At 120 beats per minute and 48000 Hz, sample 12000 lies 12000 * 120 / (60 * 48000) =
            // 0.5 beat past beatAtSampleZero.
            const double beat = beatAtSampleZero + static_cast<double>(renderingAt_) * tempo / (60.0 * sampleRate_);
            if (currentTempo) *currentTempo = tempo;
            if (numerator) *numerator = 4.0;
            if (denominator) *denominator = 4;
            if (beatPosition) *beatPosition = beat;
            if (toNextBeat) {
                // Part of a beat left until the next whole one, 0 when exactly on it; half a beat
                // at 120 and 48000 Hz makes 12000 samples.
                const double rest = std::ceil(beat) - beat;
                *toNextBeat = static_cast<int64_t>(rest * 60.0 * sampleRate_ / tempo);
            }
            // Start of the four-beat bar: beat 5.5 gives floor(1.375) * 4 = 4.
            if (downbeat) *downbeat = std::floor(beat / 4.0) * 4.0;
            return true;
        });
    } else {
        unit_.setMusicalContextBlock({});
    }
    if (!unit_.allocateRenderResources(error)) {
        renderBlock_ = {};
        return false;
    }
    renderBlock_ = unit_.internalRenderBlock();
    return static_cast<bool>(renderBlock_);
}

void ScriptedHost::deallocate() {
    renderBlock_ = {};
    unit_.deallocateRenderResources();
}

void ScriptedHost::event(const AURenderEvent& e) {
    // upper_bound puts the event after those of equal time, so events for the same sample keep the
    // order they were added in. The binary searches in renderBuffer() rely on this sorting.
    auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), e.eventSampleTime,
                               [](int64_t t, const AURenderEvent& x) { return t < x.eventSampleTime; });
    scheduled_.insert(at, e);
}

void ScriptedHost::parameter(int64_t time, uint64_t address, float value) {
    event(AURenderEvent::parameter(time, address, value));
}

void ScriptedHost::ramp(int64_t time, uint64_t address, float value, uint32_t durationFrames) {
    AURenderEvent e = AURenderEvent::parameter(time, address, value);
    e.eventType = AURenderEventType::ParameterRamp;
    e.rampDurationSampleFrames = durationFrames;
    event(e);
}

void ScriptedHost::midi(int64_t time, std::vector<uint8_t> bytes) {
    AURenderEvent e;
    e.eventSampleTime = time;
    e.eventType = AURenderEventType::MIDI;
    e.length = static_cast<uint16_t>(bytes.size());
    for (size_t i = 0; i < bytes.size() && i < 3; ++i) e.data[i] = bytes[i];
    event(e);
}

// These go ahead of the next buffer's scheduled events, whatever their time, and are delivered
// once.
void ScriptedHost::nextBuffer(const AURenderEvent& e) { immediate_.push_back(e); }

int32_t ScriptedHost::renderBuffer(uint32_t frames, float* left, float* right) {
    if (!renderBlock_) {
        lastStatus_ = kErrUninitialized;
        return lastStatus_;
    }
    // The buffer's event list, in time order.
    bufferEvents_.clear();
    for (const AURenderEvent& e : immediate_) bufferEvents_.push_back(e);
    immediate_.clear();
    const int64_t end = sampleTime + frames;
    // The buffer covers sampleTime up to but not including end: at 512 with 256 frames, events 512
    // to 767 belong to it and 768 to the next. Events stay in scheduled_, so moving sampleTime
    // back replays them, and one added behind sampleTime is passed over.
    auto from = std::lower_bound(scheduled_.begin(), scheduled_.end(), sampleTime,
                                 [](const AURenderEvent& x, int64_t t) { return x.eventSampleTime < t; });
    auto to = std::lower_bound(from, scheduled_.end(), end,
                               [](const AURenderEvent& x, int64_t t) { return x.eventSampleTime < t; });
    for (auto it = from; it != to; ++it) bufferEvents_.push_back(*it);
    // Linked only once the list is complete, as push_back can move the elements and leave earlier
    // pointers stale.
    for (size_t i = 0; i < bufferEvents_.size(); ++i)
        bufferEvents_[i].next = i + 1 < bufferEvents_.size() ? &bufferEvents_[i + 1] : nullptr;

    // The input the pull block hands out; without input channels there is no pull block.
    if (inputChannels > 0) {
        inLeft_.assign(frames, 0.0f);
        inRight_.assign(frames, 0.0f);
        if (input) input(sampleTime, frames, inLeft_.data(), inRight_.data());
    }

    uint32_t channels = 2;
    if (auto outputs = unit_.outputBusses(); outputs && (*outputs)[0]) channels = (*outputs)[0]->format().channelCount;
    channels = std::min(channels, AudioBufferList::kMaxBuffers);
    if (scratch_.size() < channels) scratch_.resize(channels);
    AudioBufferList list;
    list.mNumberBuffers = channels;
    for (uint32_t c = 0; c < channels; ++c) {
        float* dst = c == 0 ? left : c == 1 ? right : nullptr;
        if (!dst) {
            scratch_[c].assign(frames, 0.0f);
            dst = scratch_[c].data();
        }
        list.mBuffers[c].mNumberChannels = 1;
        list.mBuffers[c].mDataByteSize = frames * 4;
        // Null asks the unit to supply its own memory, which is copied out after the render.
        list.mBuffers[c].mData = hostOutputBuffers ? dst : nullptr;
    }

    AudioTimeStamp ts;
    ts.mSampleTime = static_cast<double>(sampleTime);
    const Timebase tb = timebaseInfo();
    // numer / denom turns ticks into nanoseconds, so this is the inverse: a timebase of 125 / 3
    // gives 24,000,000 ticks a second.
    const double ticksPerSecond = 1e9 * static_cast<double>(tb.denom) / static_cast<double>(tb.numer);
    ts.mHostTime = hostTimeBase + static_cast<uint64_t>(static_cast<double>(sampleTime) / sampleRate_ * ticksPerSecond);
    AudioUnitRenderActionFlags flags = 0;
    renderingAt_ = sampleTime;
    const AURenderPullInputBlock* pull = inputChannels > 0 ? &pullBlock_ : nullptr;

    // Runs after the event list is built, so an event scheduled from here for this buffer is not
    // in it.
    if (beforeRender) beforeRender();
    lastStatus_ = renderBlock_(&flags, &ts, frames, 0, &list, bufferEvents_.empty() ? nullptr : bufferEvents_.data(),
                               pull);
    if (afterRender) afterRender();

    if (!hostOutputBuffers) {
        for (uint32_t c = 0; c < channels && c < 2; ++c) {
            float* dst = c == 0 ? left : right;
            if (!dst || !list.mBuffers[c].mData) continue;
            std::memcpy(dst, list.mBuffers[c].mData, static_cast<size_t>(frames) * 4);
        }
    }
    // Time moves on even when the unit returned an error.
    sampleTime = end;
    if (runMainQueue && MainQueue::shared().isMainThread()) MainQueue::shared().runUntilIdle();
    return lastStatus_;
}

std::vector<float> ScriptedHost::render(int64_t frames, uint32_t bufferFrames) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    std::vector<float> left(bufferFrames), right(bufferFrames);
    for (int64_t done = 0; done < frames;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(bufferFrames, frames - done));
        // Cleared so that a buffer the unit does not fill comes out silent instead of repeating
        // the last one.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        uint32_t channels = 2;
        if (auto outputs = unit_.outputBusses(); outputs && (*outputs)[0])
            channels = (*outputs)[0]->format().channelCount;
        renderBuffer(n, left.data(), channels > 1 ? right.data() : nullptr);
        for (uint32_t i = 0; i < n; ++i) {
            // Left goes to even and right to odd places: with done at 512, frame 3 lands at 1030
            // and 1031. Mono fills both.
            out[2 * (done + i)] = left[i];
            out[2 * (done + i) + 1] = channels > 1 ? right[i] : left[i];
        }
        done += n;
    }
    return out;
}

}  // namespace platform
