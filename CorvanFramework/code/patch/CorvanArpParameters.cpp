// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvanArpParameters.h"

#include "CorvanGraph.h"
#include "Param.h"
#include "Vizer.h"

namespace {
// A parameter that has not been assigned reads as 0, so its switch counts as off and its length or
// offset as 0.
float valueOf(Param* p) { return p ? p->getValue() : 0.0f; }
// Steps count from 0; any other index answers 0 or inactive instead of reading past the arrays.
bool validStep(int step) { return step >= 0 && step < ArpParameters::kSteps; }
}  // namespace

bool CorvanArpParameters::arpLatch() { return valueOf(latch) != 0.0f; }
bool CorvanArpParameters::arpRetrigger() { return valueOf(retrigger) != 0.0f; }
float CorvanArpParameters::arpGateLength() { return valueOf(gateLength); }
float CorvanArpParameters::arpGateLength(int step) { return validStep(step) ? valueOf(gate[step]) : 0.0f; }
float CorvanArpParameters::arpVelocityOffset(int step) { return validStep(step) ? valueOf(velocity[step]) : 0.0f; }
float CorvanArpParameters::arpPitchOffset(int step) { return validStep(step) ? valueOf(pitch[step]) : 0.0f; }
bool CorvanArpParameters::arpStepActive(int step) { return validStep(step) && valueOf(stepSwitch[step]) != 0.0f; }

void CorvanArpParameters::processArpUI() {
    Vizer* vizer = graph ? graph->vizer : nullptr;
    for (int s = 0; s < kSteps; ++s) {
        const int64_t state = stepStates[s];
        // An ended step is shown once more, then goes dark.
        if (state == 2) stepStates[s] = 0;
        // Tested after the state change above, so ended steps still go dark when there is no
        // display.
        if (!vizer) continue;
        // The switch and its light are shown in turn: state 0 shows the switch, any other state
        // the light.
        if (stepSwitch[s]) vizer->uiHiddenFromSynth(stepSwitch[s]->name, state != 0);
        if (stepLight[s]) vizer->uiHiddenFromSynth(stepLight[s]->name, state == 0);
    }
}
