// SPDX-License-Identifier: GPL-3.0-or-later
#include "Param.h"

#include <algorithm>
#include <cmath>

#include "Graph.h"
#include "foundation/MainQueue.h"

// Holds one set value and renders it as a block only when a constant will not do. Setters pass
// through calcValue() and move the smoother's target; the collect functions, called by input
// ports, run process() if a glide or a partly written block needs it, and otherwise use getValue()
// directly. A timed event writes the part of the block before it with the old value, and prefilled
// records how far that got. postProcess() must follow each pass, or the next one would reuse the
// old block.
Param::Param(Graph* g, int paramIndex_, int kind_, int nodeIndex, int portIndex_, const std::string& name_,
             Range range_, UICallback uiCallback_, ValueMap valueMap_)
    : Node(g, "param " + name_, nodeIndex),
      value(range_.defaultValue),
      kind(kind_),
      mapInput(range_.defaultValue),
      mapOutput(range_.defaultValue),
      valueMap(std::move(valueMap_)),
      paramIndex(paramIndex_),
      portIndex(portIndex_),
      resetValue(range_.defaultValue),
      range(range_),
      uiCallback(std::move(uiCallback_)) {
    // Port::wire() tests this flag to list the owner under paramSources, whose entries collection
    // casts to Param.
    isParam = true;
    smoother.init(globals, range.defaultValue + valueOffset, 0.0005f);
    // mapInput already equals the default, so throughValueMap() would return mapOutput without
    // calling the map; it has to be filled here.
    if (valueMap) mapOutput = valueMap(vizer(), range.defaultValue);
    graph->getPort(portIndex)->init(this, "out", portIndex, Port::Output, 0.0f);
}

Param::~Param() = default;

Vizer* Param::vizer() const { return graph ? graph->vizer : nullptr; }

float Param::calcValue(float v) const {
    const float lo = range.minimum, hi = range.maximum;
    const int n = range.steps;
    if (n >= 1 && lo != hi) {
        // n evenly spaced positions, halves rounding up; one step means the minimum only.
        const float span = static_cast<float>(n - 1);
        // With range 0 to 10 and 5 steps, span is 4: 3.75 gives 1.5 + 0.5, truncated to position
        // 2, so the value becomes 5.
        const float pos = n > 1 ? std::trunc((v - lo) * span / (hi - lo) + 0.5f) : 0.0f;
        v = n > 1 ? lo + (hi - lo) * pos / span : lo;
    }
    if (lo <= hi) return std::max(lo, std::min(v, hi));
    // A reversed range (minimum above maximum) is clamped with its bounds swapped.
    return std::max(hi, std::min(v, lo));
}

void Param::setRange(float minimum, float maximum, float defaultValue) {
    range.minimum = minimum;
    range.maximum = maximum;
    range.defaultValue = defaultValue;
}

void Param::setStepsCount(float steps) { range.steps = static_cast<int>(steps); }

void Param::setTarget(float v) {
    value = v;
    // The smoother runs on the value shifted by valueOffset, and step() takes the shift off again:
    // at offset 1, a value of 0.25 has the target 1.25.
    smoother.target = value + valueOffset;
    // A preset switch makes parameters jump instead of gliding.
    if (graph->isSwitchingState()) smoother.value = smoother.target;
}

void Param::setValue(float v) {
    setTarget(calcValue(v));
    if (pressCallback) pressCallback(vizer(), this, value);
}

void Param::updateValue(float v) {
    const float previous = value;
    setTarget(calcValue(v));
    if (v != previous) updateUI();
}

// Linear in the range, before rounding and clamping: 0.75 of -12 to 12 is 6.
void Param::setValueUnit(float u) { setValue(range.minimum + u * (range.maximum - range.minimum)); }
void Param::updateValueUnit(float u) { updateValue(range.minimum + u * (range.maximum - range.minimum)); }

// Remembers the last input and result, so a value that stands still costs one call of the map.
// Needs a valueMap; mapped() checks for it.
float Param::throughValueMap(float v) {
    if (v != mapInput) {
        mapOutput = valueMap(vizer(), v);
        mapInput = v;
    }
    return mapOutput;
}

float Param::getValueWithOffset(float offset) { return mapped(value + offset); }

float Param::getValueUnit() {
    // An empty range has no position within it: answer 0 rather than dividing by zero.
    const float span = range.maximum - range.minimum;
    return span != 0.0f ? (getValue() - range.minimum) / span : 0.0f;
}

void Param::updateUI() {
    if (!uiCallback) return;
    // The panel hears at once on the main thread; any other thread (the render thread above all)
    // leaves the value for the main thread, which shows the newest one.
    if (platform::MainQueue::shared().isMainThread() || !graph || !graph->isSignalPathReady())
        uiCallback(vizer(), name, value);
    else
        graph->echoParamValue(*this);
}

float Param::step() {
    // Returns the value from before the advance, so a ramp's first vector is the value the
    // smoother already stood at. The map is called directly, since the input changes with each
    // step.
    const float before = smoother.value - valueOffset;
    smoother.step();
    return valueMap ? valueMap(vizer(), before) : before;
}

float4* Param::outputBlock() const { return graph->getPort(portIndex)->signal; }

// Writes vectors [from, to) of the output block: the ramp while the smoother moves, then the
// settled value.
void Param::produce(int from, int to) {
    float4* out = outputBlock();
    int i = from;
    for (; i < to && shouldStep(); ++i) {
        // Tells the collect functions that the block varies and must be read vector by vector.
        ramping = true;
        out[i] = float4Splat(step());
    }
    if (i < to) {
        const float4 c = float4Splat(getValue());
        for (; i < to; ++i) out[i] = c;
    }
}

void Param::onMessage(int data, int type, float v) {
    switch (type) {
        case 0:
            setValue(v);
            break;
        case 1:
            updateValue(v);
            prefilled = 0;
            if (pressCallback) pressCallback(vizer(), this, value);
            break;
        // At offset 10 with oversampling 2, e is 20: vectors up to 20 get the old course, the rest
        // the new one. An event at or before prefilled writes nothing and only changes the value.
        case 2: {
            // Sample-accurate host event at host-frame offset `data` within the current slice.
            const int e = data * globals->oversampling;
            if (kind == K && data >= 0 && e > prefilled && e <= globals->blockSize) {
                graph->noteParamTouched(*this);
                // Must come before updateValue(), which moves the target this stretch still
                // depends on.
                produce(prefilled, e);
                // Set even if the smoother stood still, because the block now holds an old and a
                // new part and a constant would lose the first.
                ramping = true;
                prefilled = e;
            }
            updateValue(v);
            if (pressCallback) pressCallback(vizer(), this, value);
            break;
        }
        default:
            break;
    }
}

void Param::process() {
    graph->noteParamTouched(*this);
    // Several ports may read one parameter in a pass; only the first call renders, or the smoother
    // would advance more than once per block.
    if (needsProcess) {
        if (kind == K) {
            produce(prefilled, globals->blockSize);
        } else {
            // Other kinds never ramp: just the first vector is written, unmapped, and the collect
            // functions take their constant path.
            outputBlock()[0] = float4Splat(value);
        }
        // Marks the block as full, so a timed event later in this pass cannot write into it.
        prefilled = globals->blockSize;
        needsProcess = false;
    }
    processed = 1;
}

void Param::reset() { smoother.value = smoother.target; }

void Param::postProcess() {
    needsProcess = true;
    ramping = false;
    prefilled = 0;
    processed = 0;
}

// The first source (count 0) overwrites the block and later ones add to it, so the caller need not
// clear it. count is shared across all sources of a port.
void Param::collect(int& count, float4* block, float scale) {
    if (shouldStep() || prefilled != 0) process();
    const int n = globals->blockSize;
    if (ramping) {
        const float4* src = outputBlock();
        // A scale of 0 means that none was set, not silence; both 0 and 1 leave the values as they
        // are.
        const bool scaled = scale != 0.0f && scale != 1.0f;
        const float4 s = float4Splat(scale);
        if (count == 0) {
            for (int i = 0; i < n; ++i) block[i] = scaled ? src[i] * s : src[i];
        } else {
            for (int i = 0; i < n; ++i) block[i] += scaled ? src[i] * s : src[i];
        }
    } else {
        // Nothing moved in this pass, so the output block is not read; it may not have been
        // written.
        float c = getValue();
        if (scale != 0.0f) c *= scale;
        const float4 v = float4Splat(c);
        if (count == 0) {
            for (int i = 0; i < n; ++i) block[i] = v;
        } else {
            for (int i = 0; i < n; ++i) block[i] += v;
        }
    }
    ++count;
}

void Param::collectBlock(int& count, float4* block, float scale) {
    if (shouldStep() || prefilled != 0) process();
    const int n = globals->hostFramesPerBlock;
    const int os = globals->oversampling;
    if (ramping) {
        const float4* src = outputBlock();
        const bool scaled = scale != 0.0f && scale != 1.0f;
        const float4 s = float4Splat(scale);
        for (int i = 0; i < n; ++i) {
            // Keeps one internal vector per host frame: with oversampling 4, host frame 3 reads
            // src[12].
            const float4 x = scaled ? src[i * os] * s : src[i * os];
            block[i] = count == 0 ? x : block[i] + x;
        }
    } else {
        float c = getValue();
        if (scale != 0.0f) c *= scale;
        const float4 v = float4Splat(c);
        for (int i = 0; i < n; ++i) block[i] = count == 0 ? v : block[i] + v;
    }
    ++count;
}

// Always adds and keeps no count, so the block must hold valid values beforehand.
void Param::collectInBuffer(float4* block, float scale) {
    if (shouldStep() || prefilled != 0) process();
    const int n = globals->blockSize;
    if (ramping) {
        const float4* src = outputBlock();
        const bool scaled = scale != 0.0f && scale != 1.0f;
        const float4 s = float4Splat(scale);
        for (int i = 0; i < n; ++i) block[i] += scaled ? src[i] * s : src[i];
    } else {
        float c = getValue();
        if (scale != 0.0f) c *= scale;
        const float4 v = float4Splat(c);
        for (int i = 0; i < n; ++i) block[i] += v;
    }
}
