// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A running average that moves a share (the coefficient) of the way toward its target at each
// step. The tap-tempo control averages tap intervals with it.

struct DspGlobals;

struct LeakyIntegrator {
    DspGlobals* globals = nullptr;
    float value = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;

    // One step; a step too small to move the value in float lands on the target instead, so the
    // value cannot stall short of it.
    float step() {
        const float next = value + coefficient * (target - value);
        value = next == value ? target : next;
        return value;
    }
};
