// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a patch is awake: walks back from the graph's output ports as its rest check does (every
// input not closed, output by output) and names each heard node that is not at its fixed point,
// with the cable that made it heard. Tests print it when a patch fails to rest; it reads the
// graph between renders, on the test's thread.

#include <string>
#include <vector>

#include "Graph.h"
#include "Node.h"
#include "Port.h"

inline std::string wakeReport(Graph& g) {
    std::vector<const Node*> heard;
    std::vector<std::string> via;
    std::vector<const Port*> ports;
    std::vector<bool> portSeen(4096, false);
    auto hear = [&](const Node* n, const std::string& why) {
        if (!n || n->isParam) return;
        for (const Node* h : heard)
            if (h == n) return;
        heard.push_back(n);
        via.push_back(why);
    };
    auto hearPort = [&](const Port* p, const Node* reader, const Port* input) {
        if (!p->_owner || p->_owner->isParam || p->index < 0 || p->index >= static_cast<int>(portSeen.size()) ||
            portSeen[static_cast<size_t>(p->index)])
            return;
        portSeen[static_cast<size_t>(p->index)] = true;
        hear(p->_owner, p->name + " -> " + reader->name + "." + input->name);
        ports.push_back(p);
    };
    auto inputsOf = [&g](const Node* n) {
        std::vector<const Port*> in;
        for (int i = 0; i < 4096; ++i)
            if (const Port* p = g.getPort(i); p && p->_owner == n && (p->type & Port::Input) && !p->sources.empty())
                in.push_back(p);
        return in;
    };
    auto whole = [&](const Node* n, const std::string& why) {
        hear(n, why);
        for (const Port* p : inputsOf(n))
            if (!n->inputClosed(p->index))
                for (const Port* s : p->sources) hearPort(s, n, p);
    };
    for (const Port* root : g.restRootPorts()) whole(root->_owner, "an output port");
    for (const Node* n : g.restAlwaysHeardNodes()) whole(n, "always heard");
    for (size_t i = 0; i < ports.size(); ++i) {
        const Port* out = ports[i];
        const Node* n = out->_owner;
        for (const Port* p : inputsOf(n))
            if (!n->inputClosed(p->index) && n->inputFeeds(p->index, out->index))
                for (const Port* s : p->sources) hearPort(s, n, p);
    }
    std::string report;
    for (size_t i = 0; i < heard.size(); ++i) {
        const Node* n = heard[i];
        if (!n->phasesInUse && n->atRest()) continue;
        report += "  " + n->name + (n->phasesInUse ? " (works out phases)" : "") + ", heard through " + via[i] + "\n";
    }
    if (g.phasesInUse) report += "  (phases in use)\n";
    for (const Param* p : g.params)
        if (!p->settled()) report += "  parameter " + p->name + " still moving\n";
    return report.empty() ? "  every heard node at rest\n" : report;
}
