// SPDX-License-Identifier: GPL-3.0-or-later
#include "Node.h"

#include "Graph.h"

// Gives every node neutral defaults: messages and upkeep calls do nothing, atRest() is false, and
// an input counts as open and feeding each output. A node built without a graph gets null globals.
Node::Node(Graph* g, const std::string& n, int i) : name(n), index(i), graph(g), globals(g ? &g->globals : nullptr) {}

Node::~Node() = default;

void Node::onMessage(int, int, float) {}
void Node::onMessage(int, int, float, float, float, float) {}
void Node::onMessage(uint64_t, int, int, float, float) {}
void Node::postProcess() {}
void Node::reset() {}
void Node::prepareForRate(float) {}
bool Node::readsPhases() const { return false; }
// A node that overrides only readsPhases() thereby answers for all its ports.
bool Node::readsPhasesAt(int) const { return readsPhases(); }
bool Node::atRest() const { return false; }
void Node::passTime(int) {}
bool Node::inputClosed(int) const { return false; }
bool Node::inputFeeds(int, int) const { return true; }
bool Node::holdsStillAtRest() const { return false; }
void Node::addedConnection(int, int) {}
void Node::removedConnection(int, int) {}

Node* Node::getNode(int i) const { return graph->getNode(i); }
// The same lookup as getNode(): i is an index among the graph's nodes, not a parameter's
// paramIndex.
Node* Node::getParam(int i) const { return graph->getNode(i); }
bool Node::isDynamicProcessingAllowed() const { return graph->isDynamicProcessingAllowed(); }
bool Node::isOperatingAsPoly() const { return graph->isOperatingAsPoly(); }
