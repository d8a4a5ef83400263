// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverNode.h"

#include "Dsp.h"
#include "Graph.h"
#include "Param.h"
#include "Port.h"

DriverNode::DriverNode(Graph* g, int port, int paramNode_, int keyPort_)
    : Node(g, "driver", -1), portIndex(port), paramNode(paramNode_), keyPort(keyPort_) {
    graph->getPort(port + Semi)->init(this, "semi", port + Semi, Port::Input, 0.0f);
    graph->getPort(port + Range)->init(this, "range", port + Range, Port::Input, 0.0f);
    graph->getPort(port + Freq)->init(this, "freq", port + Freq, Port::Input, 100000.0f);
    graph->getPort(port + Width)->init(this, "width", port + Width, Port::Input, 0.0f);
    graph->getPort(port + WidthControl)->init(this, "width", port + WidthControl, Port::Input, 100000.0f);
    graph->getPort(port + WidthOut)->init(this, "width_out", port + WidthOut, Port::Output, 0.0f);
    graph->getPort(port + Out)->init(this, "out", port + Out, Port::Output, 0.0f);
}

const float4* DriverNode::keyPitch() const {
    // A switch index that names no parameter (an empty slot or a module) leaves the key pitch
    // out rather than reading a node as something it is not.
    Node* node = getParam(paramNode);
    if (!node || !node->isParam) return nullptr;
    if (static_cast<Param*>(node)->getValue() != 0.0f) return nullptr;
    // Read as its node last wrote it: the synth node runs earlier in the same pass.
    return graph->getPort(keyPort)->signal;
}

void DriverNode::process() {
    const int n = globals->blockSize;

    const float4* width = graph->getPort(portIndex + Width)->collect();
    const float4* widthControl = graph->getPort(portIndex + WidthControl)->collect();
    float4* widthOut = graph->getPort(portIndex + WidthOut)->signal;
    const float4 widthScale = dsp::splat(0.08f);
    for (int i = 0; i < n; ++i) widthOut[i] = width[i] + widthScale * widthControl[i];

    const float4* freq = graph->getPort(portIndex + Freq)->collect();
    const float range = graph->getPort(portIndex + Range)->collectOne()[0];
    const float semi = graph->getPort(portIndex + Semi)->collectOne()[0];
    const float4 base = dsp::splat(range == 0.0f ? semi : semi * 6.0f);
    const float4 freqScale = dsp::splat(1.01f);

    float4* out = graph->getPort(portIndex + Out)->signal;
    const float4* key = keyPitch();
    if (key) {
        for (int i = 0; i < n; ++i) out[i] = base + freqScale * freq[i] + key[i];
    } else {
        for (int i = 0; i < n; ++i) out[i] = base + freqScale * freq[i];
    }
}
