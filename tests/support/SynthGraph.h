// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test graph whose synth node (and with it the keyboard) is the real one, set by the test.

#include "KeyBoard.h"
#include "SynthNode.h"
#include "TestGraph.h"

class SynthGraph : public TestGraph {
public:
    SynthNode* player = nullptr;
    SynthGraph() : TestGraph(128, 64) {}
    Node* synthNode() override { return player; }
    KeyBoard* keyBoard() override { return player ? player->keyboard : nullptr; }
};
