// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arpeggiator's per-step answers, read from the patch's "arp_" parameters, and the step
// lights of the arpeggiator panel.

#include "ArpParameters.h"

class CorvanGraph;
class Param;

class CorvanArpParameters : public ArpParameters {
public:
    CorvanGraph* graph;  // borrowed: the graph owns this object
    Param* latch = nullptr;
    Param* retrigger = nullptr;
    Param* gateLength = nullptr;
    Param* gate[kSteps] = {};
    Param* velocity[kSteps] = {};
    Param* pitch[kSteps] = {};
    Param* stepSwitch[kSteps] = {};
    Param* stepLight[kSteps] = {};

    explicit CorvanArpParameters(CorvanGraph* graph) : graph(graph) {}

    bool arpLatch() override;
    bool arpRetrigger() override;
    float arpGateLength() override;
    float arpGateLength(int step) override;
    float arpVelocityOffset(int step) override;
    float arpPitchOffset(int step) override;
    bool arpStepActive(int step) override;
    void processArpUI() override;
};
