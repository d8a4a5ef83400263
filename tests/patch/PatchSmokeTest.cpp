#include <gtest/gtest.h>

#include "PatchRig.h"
#include "Signal.h"

TEST(PatchSmoke, SawToTrunkSounds) {
    PatchRig rig;
    rig.start();
    rig.setRate(44100.0f);
    ASSERT_NE(rig.graph->wire(rig.graph->getJack("vco0_saw"), rig.graph->getJack("trunk_left"), "red"), nullptr);
    rig.vizer->voiceOn(0, 69.0f, 1.0f);
    auto out = rig.render(44100);
    std::vector<float> left, right;
    for (size_t i = 0; i < out.size(); i += 2) {
        left.push_back(out[i]);
        right.push_back(out[i + 1]);
    }
    printf("rms L %f R %f f L %f R %f\n", measure::rms(left, 22050), measure::rms(right, 22050),
           measure::dominantFrequency(left, 44100, 50, 5000, 22050), measure::dominantFrequency(right, 44100, 50, 5000, 22050));
}
