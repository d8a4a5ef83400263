// SPDX-License-Identifier: GPL-3.0-or-later
// The reports a VST3 host hands back to the processor: found as the host keeps them (a float),
// let go once handed back with the ones before them, kept per parameter, forgotten when old, and
// no more than a few at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Vst3Echoes.h"

namespace {

using corvan::vst3::Vst3Echoes;

// One step of a case: report VALUE in SLOT, let BLOCKS blocks pass, or ask whether the host's
// VALUE for SLOT is handed back (expecting HANDED).
struct Step {
    enum Kind { report, blocks, ask } kind;
    size_t slot = 0;
    double value = 0.0;
    bool handed = false;
};
Step report(size_t slot, double value) { return {Step::report, slot, value}; }
Step pass(double blocks) { return {Step::blocks, 0, blocks}; }
Step ask(size_t slot, double value, bool handed) { return {Step::ask, slot, value, handed}; }

struct Case {
    std::string what;
    std::vector<Step> steps;
};

TEST(Vst3Echoes, FindsWhatTheHostHandsBackAndLetsItGo) {
    // A semitone of 24 (7 of -12 to 12), as reported and as a host keeping floats hands it back.
    const double semitone = 19.0 / 24.0;
    const double asFloat = static_cast<float>(semitone);
    ASSERT_NE(asFloat, semitone);
    const std::vector<Case> cases = {
        {"handed back once", {report(0, 0.25), ask(0, 0.25, true), ask(0, 0.25, false)}},
        {"handed back as a float", {report(3, semitone), ask(3, asFloat, true)}},
        {"a value never reported is the host's own", {report(0, 0.25), ask(0, 0.5, false), ask(0, 0.25, true)}},
        {"the last of a drag handed back lets the earlier go",
         {report(0, 0.1), report(0, 0.2), report(0, 0.3), ask(0, 0.3, true), ask(0, 0.1, false), ask(0, 0.2, false)}},
        {"an earlier one handed back leaves the later",
         {report(0, 0.1), report(0, 0.2), ask(0, 0.1, true), ask(0, 0.2, true)}},
        {"each parameter its own", {report(0, 0.25), ask(1, 0.25, false), ask(0, 0.25, true)}},
        {"a host's value once reported long ago is its own (an undo)",
         {report(0, 0.25), pass(Vst3Echoes::kLifetime + 1), ask(0, 0.25, false)}},
        {"handed back a while later", {report(0, 0.25), pass(Vst3Echoes::kLifetime), ask(0, 0.25, true)}},
        {"an old report is passed over",
         {report(0, 0.1), pass(Vst3Echoes::kLifetime + 1), report(0, 0.2), ask(0, 0.2, true), ask(0, 0.1, false)}},
        {"no slot, no number", {report(9, 0.25), ask(9, 0.25, false), report(0, NAN), ask(0, NAN, false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vst3Echoes echoes(4);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.kind == Step::report) echoes.reported(s.slot, s.value);
            if (s.kind == Step::blocks)
                for (int b = 0; b < static_cast<int>(s.value); ++b) echoes.block();
            if (s.kind == Step::ask) {
                EXPECT_EQ(echoes.handedBack(s.slot, s.value), s.handed) << "step " << i;
            }
        }
    }
}

// A host that hands nothing back: a few reports are kept, then no more until some are handed back
// or grow old.
TEST(Vst3Echoes, KeepsAFewReportsAtATime) {
    Vst3Echoes echoes(1);
    for (uint32_t i = 0; i < Vst3Echoes::kKept; ++i) echoes.reported(0, 0.1 * i);
    echoes.reported(0, 0.95);
    EXPECT_FALSE(echoes.handedBack(0, 0.95)) << "a report beyond the few was kept";
    EXPECT_TRUE(echoes.handedBack(0, 0.0));
    echoes.reported(0, 0.95);
    EXPECT_TRUE(echoes.handedBack(0, 0.95));
}

}  // namespace
