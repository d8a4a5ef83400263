// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter step of the patch: value maps, press callbacks and the parameter table's build,
// with the hand-over of the arpeggiator's parameters.

#include <cmath>

#include "CorvanArpParameters.h"
#include "CorvanGraph.h"
#include "CorvanPatchTables.h"
#include "DspGlobals.h"
#include "Vizer.h"

namespace corvan_maps {

// Cubic taper scaled by seven: 0 stays 0, the row default 0.5 gives 0.875, and 1 gives 7, so the
// result is a gain that can exceed one. The Vizer argument is unused and is there just to fit the
// common map signature.
float levelK61Aux(Vizer*, float v) { return (v * v) * (7.0f * v); }

// Cubic polynomial evaluated in Horner form. It rises over 0 to 1 but doesn't hit the ends
// exactly: v = 0 gives about 0.0022 and v = 1 about 1.0134, and nothing here clamps the result.
// The lp0 and hp0 frequency parameters share it, so changing a coefficient moves both filters.
float frequencyModuleK63(Vizer*, float v) {
    // The sum is carried in double and rounded to float once, at the end.
    const double x = v;
    return static_cast<float>(((-0.591691183523705 * x + 1.526276995436222) * x + 0.07655390209569468) * x +
                              0.002243512280046489);
}

float levelModuleK47A(Vizer*, float v) { return (v * v) * v; }

// Same curve as levelModuleK47A but a separate function, so the volume taper can change without
// touching the filter bank. The default 0.7 becomes 0.343.
float levelVolume(Vizer*, float v) { return (v * v) * v; }

// Stretches the 0 to 1 mod wheel parameter to 0 to 5.
float controlRange(Vizer*, float v) { return 5.0f * v; }

// Turns the glide knob into the per-sample coefficient of a one-pole smoother, so a larger v gives
// a smaller coefficient and a slower glide. At 176400 Hz, v = 0 gives about 0.00565 and v = 1
// about 0.0000057. The result holds for the rate read during this call; a later rate change
// doesn't alter a value already returned.
float glideDecayConstant(Vizer* vizer, float v) {
    // Time constant from 1 ms (v = 0) to 1 s (v = 1), exponential in v.
    const float tau = std::exp(std::fma(6.9077554f, v, -6.9077554f));
    float rate = 0.0f;
    // A null vizer and null globals both leave rate at 0, which selects the fixed rate further
    // down.
    if (DspGlobals* g = vizer ? vizer->globals() : nullptr) {
        rate = g->internalRate;
        // Before the first render the derived rate is not set yet; the same rate follows from
        // the host rate and the oversampling factor.
        if (rate <= 0.0f) rate = g->hostRate * static_cast<float>(g->oversampling);
    }
    // Last resort when neither the globals nor the host rate gave a positive rate: 176400 Hz. It
    // also keeps the division below from having a zero divisor.
    if (rate <= 0.0f) rate = 44100.0f * 4.0f;
    // With a positive rate and tau the exponent is negative, so the coefficient can't go below 0
    // or above 1.
    return 1.0f - std::exp(-1.0f / (rate * tau));
}

}  // namespace corvan_maps

// Translates the tag stored in a parameter row into the function to call, which lets the table
// hold plain enum values. The tag none yields an empty map. A new enumerator needs its own case
// here, or it falls through to the last return and behaves like none.
Param::ValueMap corvanValueMap(CorvanValueMap which) {
    switch (which) {
        case CorvanValueMap::none: return {};
        case CorvanValueMap::levelK61Aux: return corvan_maps::levelK61Aux;
        case CorvanValueMap::frequencyModuleK63: return corvan_maps::frequencyModuleK63;
        case CorvanValueMap::levelModuleK47A: return corvan_maps::levelModuleK47A;
        case CorvanValueMap::levelVolume: return corvan_maps::levelVolume;
        case CorvanValueMap::controlRange: return corvan_maps::controlRange;
        case CorvanValueMap::glideDecayConstant: return corvan_maps::glideDecayConstant;
    }
    return {};
}

namespace {

// Shared by syn_arp_on_off_t and arp_on_off_t. The Param argument is ignored, so the graph learns
// the new state but not which of the two buttons sent it. Only an exact 1 counts as on, which
// suits these two-step parameters.
void arpOnOffPressedEvent(Vizer* vizer, Param*, float x) {
    // The cast gives null both for a missing graph and for a graph of another type, so one test
    // covers both.
    auto* graph = vizer ? dynamic_cast<CorvanGraph*>(vizer->graph()) : nullptr;
    if (!graph) return;  // the facade was deactivated
    graph->arpOnOffPressed(x == 1.0f);
}

// The buttons that act when released.
template <void (Vizer::*action)()>
void onRelease(Vizer* vizer, Param*, float x) {
    // Acts only when the value is exactly 0; the call that reports 1 passes without effect. The
    // action is a template argument, so each instantiation is an ordinary function with the
    // callback signature and no captured state.
    if (vizer && x == 0.0f) (vizer->*action)();
}

// Unlike onRelease this ignores the value, so the action runs on each call, whether the button
// reports 0, 1 or, for the three-step record button, a further step.
template <void (Vizer::*action)()>
void onEveryPress(Vizer* vizer, Param*, float) {
    if (vizer) (vizer->*action)();
}

}  // namespace

// Counterpart of corvanValueMap for button actions: maps a row's press tag to its callback, or to
// an empty one for none. The choice of onRelease, onEveryPress or a lambda decides which value
// changes reach the Vizer.
Param::PressCallback corvanPressCallback(CorvanPress which) {
    switch (which) {
        case CorvanPress::none: return {};
        case CorvanPress::arpOnOffPressedEvent: return arpOnOffPressedEvent;
        // Held voices are let go when the hold button returns to 0; switching it on calls nothing
        // here.
        case CorvanPress::holdPressed: return onRelease<&Vizer::heldVoicesOff>;
        case CorvanPress::midiBridge14BitPressedEvent:
            // A lambda is used because the setter takes the on/off state, whereas the templates
            // above accept only actions without arguments.
            return [](Vizer* vizer, Param*, float x) {
                if (vizer) vizer->setMidiBridge14Bit(x == 1.0f);
            };
        case CorvanPress::playPressed: return onEveryPress<&Vizer::playTrigger>;
        case CorvanPress::recordPressed: return onEveryPress<&Vizer::recordTrigger>;
        case CorvanPress::overdubPressed:
            // Passes the state on as well, so the Vizer hears of both switching on and switching
            // off.
            return [](Vizer* vizer, Param*, float x) {
                if (vizer) vizer->overdubTrigger(x == 1.0f);
            };
        case CorvanPress::copyPressed: return onRelease<&Vizer::copyTrigger>;
        case CorvanPress::pastePressed: return onRelease<&Vizer::pasteTrigger>;
        case CorvanPress::undoPressed: return onRelease<&Vizer::undoTrigger>;
        case CorvanPress::clearPressed: return onRelease<&Vizer::clearTrigger>;
        case CorvanPress::sharePressed: return onRelease<&Vizer::shareTrigger>;
    }
    return {};
}

// Builds one Param per table row, stores it in the graph member that the row names, and applies
// the row's options. Afterwards it hands the arpeggiator its parameters. It has to run before
// createModules, which passes several of these members to node constructors.
void CorvanGraph::createParameters() {
    for (const CorvanParamRow& row : kCorvanParams) {
        Param* p = nullptr;
        const Param::ValueMap map = corvanValueMap(row.map);
        switch (row.kind) {
            case Param::K:
                p = addKParam(row.name, row.node, row.port, row.minimum, row.maximum, row.defaultValue, row.steps, map);
                break;
            case Param::T:
                p = addTParam(row.name, row.node, row.port, row.minimum, row.maximum, row.defaultValue, row.steps, map);
                break;
            // S parameters take no step count, so the steps column has no effect on rows of this
            // kind.
            case Param::S:
                p = addSParam(row.name, row.node, row.port, row.minimum, row.maximum, row.defaultValue, map);
                break;
        }
        // Writes through the row's pointer to member, which is what ties a table line to a named
        // field. The store comes before the null test, so the member holds null rather than an old
        // pointer when no Param was made.
        this->*row.member = p;
        if (!p) continue;
        if (row.smoothingOff) p->setTc(1.0f);
        // The flag is only ever cleared here; for saved rows the value that Param starts with
        // stays in force.
        if (!row.saved) p->savedInPreset = false;
        if (row.press != CorvanPress::none) p->pressCallback = corvanPressCallback(row.press);
    }

    // arpParameters must already point to an object here. It is the same pointer that
    // createModules later gives to the SynthNode, so the synth sees the parameters filled in
    // below.
    CorvanArpParameters& arp = *arpParameters;
    arp.latch = arp_latch_t;
    arp.retrigger = arp_retrigger_t;
    arp.gateLength = arp_gatelength_k;
    // These local arrays turn the separately named members into something the loop can index.
    // Their order is the step order: index 0 is step 1. The members are read here, so the table
    // loop must have finished first.
    Param* const gates[] = {arp_gate1_k, arp_gate2_k, arp_gate3_k, arp_gate4_k,
                            arp_gate5_k, arp_gate6_k, arp_gate7_k, arp_gate8_k};
    Param* const velocities[] = {arp_velocity1_k, arp_velocity2_k, arp_velocity3_k, arp_velocity4_k,
                                 arp_velocity5_k, arp_velocity6_k, arp_velocity7_k, arp_velocity8_k};
    Param* const pitches[] = {arp_pitch1_k, arp_pitch2_k, arp_pitch3_k, arp_pitch4_k,
                              arp_pitch5_k, arp_pitch6_k, arp_pitch7_k, arp_pitch8_k};
    Param* const switches[] = {arp_step1_t, arp_step2_t, arp_step3_t, arp_step4_t,
                               arp_step5_t, arp_step6_t, arp_step7_t, arp_step8_t};
    Param* const lights[] = {arp_step1_active_t, arp_step2_active_t, arp_step3_active_t, arp_step4_active_t,
                             arp_step5_active_t, arp_step6_active_t, arp_step7_active_t, arp_step8_active_t};
    // Each array above has eight entries, so kSteps must not exceed 8 unless the arrays grow with
    // it.
    for (int s = 0; s < ArpParameters::kSteps; ++s) {
        arp.gate[s] = gates[s];
        arp.velocity[s] = velocities[s];
        arp.pitch[s] = pitches[s];
        arp.stepSwitch[s] = switches[s];
        arp.stepLight[s] = lights[s];
    }
}
