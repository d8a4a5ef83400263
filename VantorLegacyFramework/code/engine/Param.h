// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A node that is one user-controllable value: rounded to its steps, clamped to its range,
// smoothed on the render thread (K kind), optionally mapped, and pulled by the ports that
// read it.

#include <functional>
#include <string>

#include "Float4.h"
#include "Node.h"
#include "OnePoleSmoother.h"

class Vizer;

// Final: the ports call it for every parameter they read each block, directly.
class Param final : public Node {
public:
    struct Range {
        float minimum = 0.0f;
        float maximum = 1.0f;
        float defaultValue = 0.0f;
        int steps = 0;
    };
    enum Kind { K = 0, T = 1, S = 2 };

    using ValueMap = std::function<float(Vizer*, float)>;
    using UICallback = std::function<void(Vizer*, const std::string&, float)>;
    using PressCallback = std::function<void(Vizer*, Param*, float)>;

    // What a pass reads of a parameter every block comes first, next to the node's own fields,
    // so that it spans few cache lines: a pass visits hundreds of parameters.
    float value;
    float valueOffset = 1.0f;
    dsp::OnePoleSmoother smoother;
    int prefilled = 0;
    bool needsProcess = true;
    bool ramping = false;
    // The graph's bookkeeping: listed as touched since the last post-processing, and the pass
    // view this parameter is in (Graph::refreshPassView).
    bool touchListed = false;
    int kind;
    float mapInput;
    float mapOutput;
    uint32_t passViewMark = 0;
    ValueMap valueMap;
    int paramIndex;
    int portIndex;
    int midiCC = -1;
    bool midiCC14Bit = false;
    float resetValue;
    Range range;
    bool savedInPreset = true;
    bool midiLocked = false;
    PressCallback pressCallback;
    UICallback uiCallback;

    Param(Graph* graph, int paramIndex, int kind, int nodeIndex, int portIndex, const std::string& name,
          Range range, UICallback uiCallback, ValueMap valueMap);
    ~Param() override;

    float calcValue(float v) const;
    void setRange(float minimum, float maximum, float defaultValue);
    void setStepsCount(float steps);

    void setValue(float v);
    void updateValue(float v);
    void setValueUnit(float u);
    void updateValueUnit(float u);
    float getValue() { return mapped(value); }
    float getValueWithOffset(float offset);
    float getValueUnit();
    void updateUI();
    bool shouldStep() const { return smoother.value != smoother.target; }
    // Neither moving nor written this pass: its block would be getValue() throughout.
    bool settled() const { return !shouldStep() && prefilled == 0 && !ramping; }
    float step();
    void setTc(float tc) { smoother.setTc(tc); }

    void onMessage(int data, int type, float v) override;
    using Node::onMessage;
    void process() override;
    void postProcess() override;
    // The value jumps to its target: a glide still under way would be heard after a reset.
    void reset() override;

    void collect(int& count, float4* block, float scale);
    void collectBlock(int& count, float4* block, float scale);
    void collectInBuffer(float4* block, float scale);
    void collectOne(int& count, float4& accumulator, float scale) {
        float c = getValue();
        if (scale != 0.0f) c *= scale;
        accumulator = count == 0 ? float4Splat(c) : accumulator + float4Splat(c);
        ++count;
    }

    // The output port's current block.
    float4* outputBlock() const;

private:
    Vizer* vizer() const;
    float mapped(float v) { return valueMap ? throughValueMap(v) : v; }
    float throughValueMap(float v);
    void setTarget(float v);
    void produce(int from, int to);
};
