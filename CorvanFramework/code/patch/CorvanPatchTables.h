// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tables that define the product patch: its parameters, its fixed internal connections and
// its jacks, in creation order. createSignalPath builds the patch from them.

#include "Param.h"
#include "Port.h"

class CorvanGraph;

enum class CorvanValueMap { none, levelK61Aux, frequencyModuleK63, levelModuleK47A, levelVolume, controlRange,
                            glideDecayConstant };
enum class CorvanPress { none, arpOnOffPressedEvent, holdPressed, midiBridge14BitPressedEvent, playPressed,
                         recordPressed, overdubPressed, copyPressed, pastePressed, undoPressed, clearPressed,
                         sharePressed };

struct CorvanParamRow {
    const char* name;
    Param::Kind kind;
    int node;
    int port;
    float minimum;
    float maximum;
    float defaultValue;
    unsigned steps;
    CorvanValueMap map;
    CorvanPress press;
    bool saved;
    bool smoothingOff;
    Param* CorvanGraph::*member;
};

struct CorvanWireRow {
    int destination;
    int source;
};

struct CorvanJackRow {
    const char* name;
    int port;
    Port::PortType type;
};

extern const CorvanParamRow kCorvanParams[149];
extern const CorvanWireRow kCorvanFixedWires[75];  // the last two only with the looper
extern const CorvanJackRow kCorvanJacks[148];

// The value maps and press callbacks the table names.
Param::ValueMap corvanValueMap(CorvanValueMap which);
Param::PressCallback corvanPressCallback(CorvanPress which);

namespace corvan_maps {
float levelK61Aux(Vizer*, float v);
float frequencyModuleK63(Vizer*, float v);
float levelModuleK47A(Vizer*, float v);
float levelVolume(Vizer*, float v);
float controlRange(Vizer*, float v);
float glideDecayConstant(Vizer* vizer, float v);
}  // namespace corvan_maps
