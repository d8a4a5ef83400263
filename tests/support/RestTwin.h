// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two module rigs built alike, to hold a node's rest claim to account: both are brought to rest
// together, then one keeps calling process() while the other only passes the time, as the graph
// does for a patch at rest; after a wake both must go on bit for bit alike.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ModuleRig.h"
#include "foundation/RandomSource.h"

namespace resttest {

using Rig = moduletest::ModuleRig;

inline bool sameBits(const float4* a, const float4* b, int n) {
    return std::memcmp(a, b, sizeof(float4) * static_cast<size_t>(n)) == 0;
}

// Every frame of the block bit for bit the first.
inline bool constantBlock(const float4* x, int n) {
    for (int i = 1; i < n; ++i)
        if (!sameBits(x, x + i, 1)) return false;
    return true;
}

// Every value +0 (not -0).
inline bool plusZeros(const float4* x, int n) {
    static const float4 zero{};
    for (int i = 0; i < n; ++i)
        if (!sameBits(x + i, &zero, 1)) return false;
    return true;
}

class Twin {
public:
    // `make` adds the node under test at port 0 and returns it; `patch` then feeds and listens
    // to it, the same in both rigs (sources in order of feeding, listeners likewise).
    Twin(const std::function<Node*(TestGraph&)>& make, const std::function<void(Rig&)>& patch, int hostFrames = 64,
         bool dynamic = true) {
        for (int k = 0; k < 2; ++k) {
            platform::seedRandom(2024);  // the same dither seeds in both
            rig_[k] = std::make_unique<Rig>([&, k](TestGraph& g) { node_[k] = make(g); }, hostFrames);
            Rig& r = *rig_[k];
            r.g().inspectsPhases = false;
            r.g().filterRandom.reset();
            if (dynamic) r.g().requestAllowDynamicProcessing();
            patch(r);
        }
    }

    Rig& rig(int k) { return *rig_[k]; }
    Node& node(int k) { return *node_[k]; }
    int blockSize() { return rig_[0]->blockSize(); }

    // Sets a source (in order of feeding) in both rigs.
    void set(int source, float4 v) {
        for (auto& r : rig_) sourceOf(*r, source)->value = v;
    }
    void set(int source, float v) { set(source, float4Splat(v)); }

    // Renders both rigs; true once the patch could rest: the node says it is at rest (in both,
    // or the test fails) and every listened output held one constant block, as the graph checks.
    bool render(int blocks = 1) {
        for (int b = 0; b < blocks; ++b)
            for (auto& r : rig_) r->render();
        const bool rest = node_[0]->atRest();
        EXPECT_EQ(rest, node_[1]->atRest());
        if (!rest) return false;
        for (moduletest::Listener* l : listeners(0))
            if (!constantBlock(l->last.data(), blockSize())) return false;
        return true;
    }
    // Renders until the node is at rest; the blocks it took, or -1 after `limit`.
    int renderUntilRest(int limit) {
        for (int b = 1; b <= limit; ++b)
            if (render()) return b;
        return -1;
    }

    // `blocks` resting blocks: rig 0 runs process() and must stay at rest with its outputs as
    // they were; rig 1 only passes the time.
    void rest(int blocks, const std::vector<int>& outputs) {
        std::vector<std::vector<float4>> held;
        for (int out : outputs) held.emplace_back(rig(0).port(out).signal, rig(0).port(out).signal + blockSize());
        // The processing rig rests as the graph would, so its nodes see the rest.
        struct Resting {
            TestGraph& g;
            explicit Resting(TestGraph& graph) : g(graph) { g.setResting(true); }
            ~Resting() { g.setResting(false); }
        } resting(rig(0).g());
        for (int b = 0; b < blocks; ++b) {
            ASSERT_TRUE(node_[0]->atRest()) << "resting block " << b;
            rig(0).render();
            node_[1]->passTime(blockSize());
            for (size_t o = 0; o < outputs.size(); ++o)
                ASSERT_TRUE(sameBits(rig(0).port(outputs[o]).signal, held[o].data(), blockSize()))
                    << "output " << outputs[o] << " moved in resting block " << b;
        }
        ASSERT_TRUE(node_[0]->atRest());
    }

    // Renders both and compares every listener's block bit for bit, block by block.
    void expectSameAfterWake(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (auto& r : rig_) r->render();
            for (size_t l = 0; l < listeners(0).size(); ++l)
                ASSERT_TRUE(sameBits(listeners(0)[l]->last.data(), listeners(1)[l]->last.data(), blockSize()))
                    << "listener " << l << " differs " << b << " blocks after the wake";
        }
    }

private:
    std::unique_ptr<Rig> rig_[2];
    Node* node_[2] = {};

    static moduletest::LevelSource* sourceOf(Rig& r, int k) {
        return static_cast<moduletest::LevelSource*>(r.g().getPort(Rig::kFirstSource + k)->_owner);
    }
    std::vector<moduletest::Listener*> listeners(int k) {
        std::vector<moduletest::Listener*> found;
        for (int p = Rig::kFirstListener; p < rig(k).nextListener; ++p)
            found.push_back(static_cast<moduletest::Listener*>(rig(k).port(p)._owner));
        return found;
    }
};

}  // namespace resttest
