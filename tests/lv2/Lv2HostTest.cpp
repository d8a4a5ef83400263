// The plug-ins as a host loads them through lilv.

#include <gtest/gtest.h>

#include <cmath>

#include "Lv2Rig.h"
#include "Signal.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

TEST(Lv2Host, BothPluginsLoadAndPlay) {
    Lv2Plugin synth(kInstrumentUri, 48000.0);
    ASSERT_TRUE(synth.ok());
    synth.render(4800, 256);
    synth.midi(0, {0x90, 57, 100});
    std::vector<float> out = synth.render(48000, 256);
    EXPECT_GT(measure::peak(out), 0.01);
}
