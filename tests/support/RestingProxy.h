// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stands in a graph's processing list for one node and treats it as a resting graph treats a
// node that is heard: before each block it asks atRest(), and while the answer is yes, the
// listed outputs held one value all through the last block and the watched blocks feeding it
// are the same bits as last time (what the upstream nodes' own rest would guarantee), it lets
// time pass instead of processing. A twin graph without the proxy runs the node as usual; the
// rest contract holds when both give the same bits.

#include <algorithm>
#include <cstring>
#include <vector>

#include "Graph.h"
#include "Node.h"

class RestingProxy : public Node {
public:
    Node* node;  // borrowed: the graph owns it
    int rests = 0;
    int runs = 0;
    bool lastRested = false;
    std::vector<int> outputs;  // ports whose blocks must be constant
    std::vector<int> watched;  // ports feeding the node whose blocks must not change
    std::vector<std::vector<float4>> seen;

    RestingProxy(Graph* g, Node* n, std::vector<int> outs) : Node(g, "resting proxy", -1), node(n), outputs(std::move(outs)) {}

    // Puts a proxy in the node's place in the processing list; the caller owns the proxy and
    // must keep it until the graph is gone.
    static RestingProxy* install(Graph& g, Node* n, std::vector<int> outs) {
        auto* proxy = new RestingProxy(&g, n, std::move(outs));
        std::replace(g.processingList.begin(), g.processingList.end(), n, static_cast<Node*>(proxy));
        return proxy;
    }

    bool outputsConstant() const {
        for (int p : outputs) {
            const float4* x = graph->getPort(p)->signal;
            for (int i = 1; i < globals->blockSize; ++i)
                if (std::memcmp(&x[i], &x[0], sizeof x[0]) != 0) return false;
        }
        return true;
    }

    // Whether the watched blocks are as last time; remembers them.
    bool inputsSteady() {
        bool steady = seen.size() == watched.size();
        seen.resize(watched.size());
        for (size_t k = 0; k < watched.size(); ++k) {
            const float4* x = graph->getPort(watched[k])->signal;
            std::vector<float4> now(x, x + globals->blockSize);
            steady = steady && now.size() == seen[k].size() &&
                     std::memcmp(now.data(), seen[k].data(), sizeof(float4) * now.size()) == 0;
            seen[k] = std::move(now);
        }
        return steady;
    }

    void process() override {
        const bool steady = inputsSteady();
        lastRested = steady && node->atRest() && outputsConstant();
        if (lastRested) {
            node->passTime(globals->blockSize);
            ++rests;
        } else {
            node->process();
            ++runs;
        }
        // Readers later in the pass see the node's block as processed, as the resting graph
        // marks it.
        node->processed = 1;
    }
};
