#include <gtest/gtest.h>

#include "TestGraph.h"

TEST(GraphSmoke, BuildsAndRenders) {
    TestEngine e([](TestGraph& g) {
        g.synth = g.add<RecordingSynthNode>("synth");
        g.add<RampSourceNode>("ramp", 0);
        g.add<CaptureNode>("cap", 1, 2);
    });
    e.graph->getPort(1)->wire(*e.graph->getPort(0));
    e.graph->render();
    EXPECT_EQ(e.graph->getNode("cap") != nullptr, true);
}
