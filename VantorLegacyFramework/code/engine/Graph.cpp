// SPDX-License-Identifier: GPL-3.0-or-later
#include "Graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "Bundle.h"
#include "SoundDevice.h"
#include "Vizer.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"

// Holds the nodes, parameters, ports, jacks and wires of one synth patch and frees them with
// itself. Building follows a fixed order: init() makes the port and node tables, the add methods
// fill them, and setSignalPathReady() closes them. From then on new nodes and parameters are
// refused, while getNode() and getParam() begin to answer. Wires may still change later, inside a
// PatchEdit. Parameter values go back to the interface from echoParamValue() through the main
// queue to deliverParamEchoes().
Graph::Graph(int oversampling, int voices)
    : globals(oversampling, voices), interpolationPhases(oversampling), random(&platform::randomSource()) {
    globals.hostRate = 44100.0f;
    globals.framesPerSlice = 256;
    globals.sync();

    // At least one entry is allocated, even for a factor of 0. The trailing () zeroes the table,
    // and the loop starts at 1, so entry 0 keeps all its weights at zero.
    interpolationTable = new InterpolationEntry[std::max(interpolationPhases, 1)]();
    for (int i = 1; i < interpolationPhases; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(interpolationPhases);
        const float t2 = t * t, t3 = t2 * t;
        InterpolationEntry& e = interpolationTable[i];
        // Catmull-Rom weights for four neighbouring samples, with t running from the second to the
        // third. They add up to 1, so a constant signal keeps its level. With 4 phases, i = 2
        // gives t = 0.5 and the weights -0.0625, 0.5625, 0.5625, -0.0625.
        e.w0 = -0.5f * t3 + t2 - 0.5f * t;
        e.w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
        e.w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
        e.w3 = 0.5f * t3 - 0.5f * t2;
        e.t = t;
        e.i = i;
    }

    const platform::Timebase tb = platform::timebaseInfo();
    // numer/denom is the length of a tick in nanoseconds. With 125/3 a tick lasts about 41.67 ns,
    // and the inverse below gives 24,000,000 ticks per second.
    secondsPerHostTick = static_cast<double>(tb.numer) / static_cast<double>(tb.denom) * 1e-9;
    hostTicksPerSecond = static_cast<double>(tb.denom) / static_cast<double>(tb.numer) * 1e9;

    std::memset(static_cast<void*>(zeroBlock), 0, sizeof zeroBlock);
    std::memset(static_cast<void*>(scratchBlockA), 0, sizeof scratchBlockA);
    std::memset(static_cast<void*>(scratchBlockB), 0, sizeof scratchBlockB);

    outputGain.init(&globals, 1.0f, 0.0005f);
    bridgeGain.init(&globals, 1.0f, 0.0005f);

    messageQueue.init(kMessageQueueBytes);
}

// The order matters: rendering is shut out first, then the calls still queued with this graph's
// pointer are cancelled, and only then is anything freed. A queued deliverParamEchoes() would
// otherwise run on a dead graph.
Graph::~Graph() {
    signalPathReady.store(false, std::memory_order_release);
    // A slice under way ends first; none starts after (the gate stays held).
    renderGate_.beginEdit();
    platform::MainQueue::shared().cancelRealTimeCalls(this);
    messageQueue.cleanup();
    {
        NodesWrite hold(*this);
        // A node registered under two names is still freed once.
        std::set<Node*> owned(replacedNodes_.begin(), replacedNodes_.end());
        for (auto& entry : nodesByName) owned.insert(entry.second);
        for (Node* n : owned) delete n;
        nodesByName.clear();
        replacedNodes_.clear();
        processingList.clear();
        // Parameters are nodes too and were freed through the set above, so this only forgets the
        // pointers.
        params.clear();
    }
    for (Jack* j : jacks) delete j;
    jacks.clear();
    for (Wire* w : wires) delete w;
    wires.clear();
    // Frees the table alone; the nodes it pointed to are already gone.
    delete[] nodes;
    nodes = nullptr;
    destroyPorts();
    delete[] interpolationTable;
    interpolationTable = nullptr;
}

// Undoes what init() did by hand: the ports sit in raw memory, so each destructor is called
// explicitly before the memory is released. portCount_ must still be the count they were built
// with, which is why init() calls this before changing it. The pages go last because the ports
// were given pointers into them. Does nothing to the ports when there are none.
void Graph::destroyPorts() {
    if (ports) {
        for (int i = 0; i < portCount_; ++i) ports[i].~Port();
        ::operator delete(ports);
    }
    ports = nullptr;
    portPages_ = dsp::ZeroPages();
}

// Must run before any node is added, since addNode() refuses without a table. The two maxima are
// used as counts, so valid indices run from 0 to count - 1; a negative maximum becomes an empty
// table.
void Graph::init(Vizer* v) {
    destroyPorts();
    portCount_ = std::max(getPortIndexMax(), 0);
    nodeCount_ = std::max(getNodeIndexMax(), 0);
    // One allocation holds the sample blocks of all ports, and port i is tied to blocks[i] for its
    // whole life.
    portPages_ = dsp::ZeroPages(sizeof(Port::Blocks) * static_cast<size_t>(portCount_));
    auto* blocks = static_cast<Port::Blocks*>(portPages_.data());
    // Raw memory, because each port needs its own constructor argument, which new[] cannot pass.
    // It has to be released the way destroyPorts() does it, not with delete[].
    ports = static_cast<Port*>(::operator new(sizeof(Port) * static_cast<size_t>(portCount_)));
    for (int i = 0; i < portCount_; ++i) new (&ports[i]) Port(&blocks[i]);
    // Room for every port (and the spare) up front: the render thread adds readers.
    historyReaders_.reserve(static_cast<size_t>(portCount_) + 1);
    // Zeroed, so an index that no node takes reads as null in getNode().
    nodes = new Node*[nodeCount_]();
    vizer = v;
    controllerTypeTop = Vizer::getDefaultControllerTypeTop();
    controllerTypeBottom = Vizer::getDefaultControllerTypeBottom();
}

// ---- construction ----

Param* Graph::makeParam(const std::string& name, int kind, int nodeIndex, int portIndex, float min, float max,
                        float def, unsigned steps, Param::ValueMap valueMap) {
    // The index is used up even when the parameter is refused below, so paramIndex values can have
    // gaps. setSignalPathReady() allows for that.
    const int paramIndex = nextParamIndex++;
    if (isSignalPathReady()) {
        // Refuse before constructing: a new parameter would take over its port in the live patch.
        fprintf(stderr, "Can't add param '%s' since signal path is ready.\n", name.c_str());
        return nullptr;
    }
    Param::Range range{min, max, def, static_cast<int>(steps)};
    auto* p = new Param(this, paramIndex, kind, nodeIndex, portIndex, name, range, &Graph::uiCallback,
                        std::move(valueMap));
    Param* added = addParam(name, p);
    if (!added) {
        // Refused: nobody else refers to it. Its port keeps a dangling owner otherwise.
        Port* port = getPort(portIndex);
        if (port->_owner == p) port->_owner = nullptr;
        delete p;
    }
    return added;
}

// The K, T and S variants differ in the kind they pass on, and the S variant also fixes the steps
// at 0. A null result means the parameter was refused and nothing is left for the caller to free.
Param* Graph::addKParam(const std::string& name, int nodeIndex, int portIndex, float min, float max, float def,
                        unsigned steps, Param::ValueMap valueMap) {
    return makeParam(name, Param::K, nodeIndex, portIndex, min, max, def, steps, std::move(valueMap));
}

Param* Graph::addTParam(const std::string& name, int nodeIndex, int portIndex, float min, float max, float def,
                        unsigned steps, Param::ValueMap valueMap) {
    return makeParam(name, Param::T, nodeIndex, portIndex, min, max, def, steps, std::move(valueMap));
}

Param* Graph::addSParam(const std::string& name, int nodeIndex, int portIndex, float min, float max, float def,
                        Param::ValueMap valueMap) {
    return makeParam(name, Param::S, nodeIndex, portIndex, min, max, def, 0, std::move(valueMap));
}

// The graph takes ownership only on success; on null the parameter still belongs to the caller, as
// makeParam() relies on. It is listed twice, in params and as a node under param->index.
Param* Graph::addParam(const std::string& name, Param* param) {
    if (isSignalPathReady()) {
        fprintf(stderr, "Can't add param '%s' since signal path is ready.\n", name.c_str());
        return nullptr;
    }
    {
        // Held for the push alone, because addNode() takes the same lock itself.
        NodesWrite hold(*this);
        params.push_back(param);
    }
    if (!addNode(name, param, param->index)) {
        NodesWrite hold(*this);
        // Takes back the push above, which is still the last entry as long as one thread does the
        // building.
        params.pop_back();
        return nullptr;
    }
    return param;
}

// On success the graph owns the node and deletes it in the destructor; on null the caller keeps
// it. The order of these calls becomes the order of processingList.
Node* Graph::addNode(const std::string& name, Node* node, int index) {
    if (isSignalPathReady()) {
        fprintf(stderr, "Can't add node '%s' with index '%d' since signal path is ready.\n", name.c_str(), index);
        return nullptr;
    }
    if (!node || index < 0 || index >= nodeCount_ || !nodes) {
        // Outside the node table: the node could never be found or rendered consistently.
        fprintf(stderr, "Can't add node '%s' with index '%d' outside the node table.\n", name.c_str(), index);
        return nullptr;
    }
    NodesWrite hold(*this);
    // The last node given an index holds the slot. An earlier one with another name stays in
    // nodesByName and processingList.
    nodes[index] = node;
    auto it = nodesByName.find(name);
    if (it != nodesByName.end() && it->second != node) {
        // The replaced node stays in the render order; keep owning it so it is freed with the graph.
        replacedNodes_.push_back(it->second);
    }
    nodesByName[name] = node;
    processingList.push_back(node);
    node->name = name;
    node->index = index;
    return node;
}

// The port must already have an owner, so the node or parameter it belongs to has to be created
// first; otherwise the process aborts. The graph frees the jack.
Jack* Graph::addJack(const std::string& name, int portIndex, Port::PortType type) {
    Port* port = getPort(portIndex);
    if (port->_owner == nullptr) {
        fprintf(stderr, "Assertion failed: (port->_owner != NULL), function addJack, file jack.h.\n");
        abort();
    }
    auto* jack = new Jack(name, port, type);
    jacks.push_back(jack);
    return jack;
}

// With a 44100 Hz host, a current factor of 2 and a reference factor of 4, the nodes are prepared
// for 176400 Hz, although they run at 88200 Hz for now.
void Graph::prepareForRate() {
    // As DspGlobals::syncRate() will work it out on the render thread.
    // The larger of the factors a quality may switch to, so a switch needs nothing new.
    const float internalRate =
        globals.hostRate * static_cast<float>(std::max(globals.oversampling, globals.referenceOversampling));
    NodesRead hold(*this);
    for (Node* n : processingList) n->prepareForRate(internalRate);
}

// ---- lookups ----

Node* Graph::getNode(int index) {
    if (!isSignalPathReady()) {
        fprintf(stderr, "Can't get node with index '%d' since signal path is not ready.\n", index);
        return nullptr;
    }
    // No lock: the table is fixed once the signal path is ready (addNode refuses from then on),
    // and nodes render through this every block.
    if (index < 0 || index >= nodeCount_) return nullptr;
    return nodes[index];
}

// Finds the node last registered under the name. One that was replaced is no longer found here,
// though the index table may still hold it.
Node* Graph::getNode(const std::string& name) {
    if (!isSignalPathReady()) {
        fprintf(stderr, "Can't get node '%s' since signal path is not ready.\n", name.c_str());
        return nullptr;
    }
    NodesRead hold(*this);
    auto it = nodesByName.find(name);
    return it == nodesByName.end() ? nullptr : it->second;
}

// A linear search in the order of adding, so the first parameter with the name is returned.
Param* Graph::getParam(const std::string& name) {
    if (!isSignalPathReady()) {
        fprintf(stderr, "Can't get param '%s' since signal path is not ready.\n", name.c_str());
        return nullptr;
    }
    NodesRead hold(*this);
    for (Param* p : params)
        if (p->name == name) return p;
    return nullptr;
}

// The index is the position in params, not paramIndex and not the node index. A refused
// makeParam() uses up a paramIndex but no position, so the two can drift apart.
Param* Graph::getParamByIndex(int index) {
    if (!isSignalPathReady()) {
        fprintf(stderr, "Can't get param with index '%d' since signal path is not ready.\n", index);
        return nullptr;
    }
    NodesRead hold(*this);
    if (index < 0 || index >= static_cast<int>(params.size())) return nullptr;
    return params[index];
}

// Works as soon as init() has run, unlike the node lookups, because building needs the ports. Null
// before that or out of range.
Port* Graph::getInput(int index) {
    if (!ports || index < 0 || index >= portCount_) return nullptr;
    return &ports[index];
}

// Inputs and outputs share one array and one range of indices.
Port* Graph::getOutput(int index) { return getInput(index); }

Jack* Graph::getJack(int portIndex) {
    for (Jack* j : jacks)
        if (j->port->index == portIndex) return j;
    return nullptr;
}

Jack* Graph::getJack(const std::string& name) {
    for (Jack* j : jacks)
        if (j->name == name) return j;
    return nullptr;
}

Jack* Graph::getJack(const std::string& nodeName, const std::string& portName) {
    return getJack(nodeName, portName, std::string());
}

// An empty jackName accepts any jack on the port, and the first one added wins. Ports without an
// owner are passed over.
Jack* Graph::getJack(const std::string& nodeName, const std::string& portName, const std::string& jackName) {
    for (Jack* j : jacks) {
        const Port* p = j->port;
        if (p->_owner && p->_owner->name == nodeName && p->name == portName && (jackName.empty() || j->name == jackName))
            return j;
    }
    return nullptr;
}

// ---- wires ----

// Connects (or disconnects) the ports of two jacks: an input side is the destination; two
// bidirectional or mixed ends take the first odd (receiving) type; two outputs connect nothing.
void Graph::wirePortsLocked(Jack* a, Jack* b, bool connect) {
    // The result can depend on the order of a and b: with two inputs, a receives. Connecting and
    // disconnecting must therefore pass the jacks in the same order. Callers hold a PatchEdit.
    Jack* destination = nullptr;
    Jack* source = nullptr;
    auto isInput = [](Port::PortType t) { return t == Port::Input || t == Port::GateInput; };
    if (isInput(a->type)) {
        destination = a, source = b;
    } else if (isInput(b->type)) {
        destination = b, source = a;
    } else if (a->type & 1) {
        destination = a, source = b;
    } else if (b->type & 1) {
        destination = b, source = a;
    } else {
        return;
    }
    editGeneration.fetch_add(1, std::memory_order_acq_rel);  // a resting patch wakes to the new cable
    if (connect) {
        destination->port->wire(*source->port);
    } else {
        destination->port->unwire(*source->port);
    }
}

// The returned wire belongs to the graph and is valid until unwire(), clearAllWires() or the
// destructor. It is listed even when the two jacks are both outputs and no ports get connected.
Wire* Graph::wire(Jack* a, Jack* b, const std::string& colour) {
    auto* w = new Wire(a, b, colour);
    PatchEdit edit(*this);
    wires.push_back(w);
    wirePortsLocked(a, b, true);
    return w;
}

// The wire must not be null and is gone afterwards. It is deleted only after the edit has ended,
// when the list no longer holds it.
bool Graph::unwire(Wire* w) {
    {
        PatchEdit edit(*this);
        wirePortsLocked(w->first, w->second, false);
        wires.erase(std::remove(wires.begin(), wires.end(), w), wires.end());
    }
    delete w;
    return true;
}

void Graph::clearAllWires() {
    // The whole list at once: unwiring one wire at a time searches the list for each, which
    // grows with the square of the cables a patch holds.
    std::vector<Wire*> old;
    {
        PatchEdit edit(*this);
        // Empties the list inside the edit, so the deletions can wait until rendering is no longer
        // held up.
        old.swap(wires);
        for (Wire* w : old) wirePortsLocked(w->first, w->second, false);
    }
    for (Wire* w : old) delete w;
}

// With several wires on a jack, the earliest in the list is returned. The lock ends with the call,
// so a later unwire() can leave the pointer dangling.
Wire* Graph::getWire(Jack* jack) {
    WiresRead hold(*this);
    for (Wire* w : wires)
        if (w->first == jack || w->second == jack) return w;
    return nullptr;
}

// ---- flags and guards ----

void Graph::preventDynamicProcessing() {
    // A pending request is dropped only if processing was allowed until now. When it is already
    // prevented, a request made since then stays and takes effect at the next
    // isDynamicProcessingAllowed().
    bool expected = true;
    if (dynamicProcessingAllowed.compare_exchange_strong(expected, false, std::memory_order_acq_rel))
        dynamicProcessingRequested.store(false, std::memory_order_release);
}

// Only leaves a note; the permission itself is switched on by the next
// isDynamicProcessingAllowed().
void Graph::requestAllowDynamicProcessing() { dynamicProcessingRequested.store(true, std::memory_order_release); }

bool Graph::isDynamicProcessingAllowed() {
    // Every node asks once a block; a plain load first keeps the locked exchange (a full
    // barrier on x86) off the render path until a request is actually pending.
    if (dynamicProcessingRequested.load(std::memory_order_acquire) &&
        dynamicProcessingRequested.exchange(false, std::memory_order_acq_rel))
        dynamicProcessingAllowed.store(true, std::memory_order_release);
    // A pending request is used up above even while ecoMode is off, so the permission is already
    // there when ecoMode comes on.
    return ecoMode && dynamicProcessingAllowed.load(std::memory_order_acquire);
}

// Messages stop before the state switch begins, and endSwitchingState() undoes the steps in
// reverse. Each call needs its matching end, or switchingState stays set.
void Graph::beginSwitchingState() {
    flagStopProcessingSynthMessages();
    beginStateSwitch();
    switchingState.store(true, std::memory_order_release);
}

void Graph::endSwitchingState() {
    switchingState.store(false, std::memory_order_release);
    endStateSwitch();
    // A loaded preset answers any program change still waiting.
    programChangeHoldFrames_.store(0, std::memory_order_release);
    flagStartProcessingSynthMessages();
}

// ---- small operations ----

bool Graph::isOperatingAsMono() { return isOperatingAsPoly() ? false : !getLegato(); }
// Poly wins over legato: with both on, neither this nor isOperatingAsMono() is true.
bool Graph::isOperatingAsLegato() { return isOperatingAsPoly() ? false : getLegato(); }

// A sensitivity of 0 means "not set" and falls back to pitchBendRange: 0 with a range of 2 gives
// 2, while 48 gives 48 whatever the range.
float Graph::getWheelPitchBendRange() const {
    return managerPitchBendSensitivity != 0.0f ? managerPitchBendSensitivity : static_cast<float>(pitchBendRange);
}

float Graph::getNotePitchBendRange() const {
    return memberPitchBendSensitivity != 0.0f ? memberPitchBendSensitivity : static_cast<float>(pitchBendRange);
}

// Passing 0 returns to pitchBendRange. The value is stored before the device is told; without a
// device it is only stored.
void Graph::setManagerPitchBendSensitivity(float semitones) {
    managerPitchBendSensitivity = semitones;
    if (vizer && vizer->device()) vizer->device()->notifyMIDIInputSettingsChanged();
}

void Graph::setMemberPitchBendSensitivity(float semitones) {
    memberPitchBendSensitivity = semitones;
    if (vizer && vizer->device()) vizer->device()->notifyMIDIInputSettingsChanged();
}

void Graph::uiCallback(Vizer* v, const std::string& name, float value) {
    if (v) v->uiReceiveValueFromSynth(name, value);
}

// The last step of building. The buffers are sized here, ahead of the flag, while nothing more can
// be added afterwards.
void Graph::setSignalPathReady() {
    // Sized by the indices handed out, not by the parameters kept. If the second of three is
    // refused, indices 0 and 2 remain, the table has 3 slots and slot 1 stays null.
    echoParams_.assign(static_cast<size_t>(std::max(nextParamIndex, 0)), nullptr);
    for (Param* p : params)
        if (p->paramIndex >= 0 && p->paramIndex < nextParamIndex) echoParams_[static_cast<size_t>(p->paramIndex)] = p;
    paramEchoes_.resize(echoParams_.size());
    // The pass view's room, with some to spare for nodes a test slips into the list later.
    const size_t listed = 2 * processingList.size() + 64;
    passListed_.reserve(listed);
    passNodes_.reserve(listed);
    passOtherParams_.reserve(listed);
    touchedParams_.reserve(params.size() + 64);
    passViewValid_ = false;
    // Stored last with release order, so a thread that reads true with acquire order also sees the
    // filled tables.
    signalPathReady.store(true, std::memory_order_release);
}

// The lambda captures nothing and gets the graph as a plain pointer, which is why the destructor
// cancels queued calls. If the queue does not take the call, notTold() records that no delivery is
// on its way.
void Graph::echoParamValue(const Param& param) noexcept {
    if (param.paramIndex < 0 || !paramEchoes_.post(static_cast<size_t>(param.paramIndex), param.value)) return;
    if (!platform::MainQueue::shared().postFromRealTime(
            [](void* graph, uint64_t, uint64_t) { static_cast<Graph*>(graph)->deliverParamEchoes(); }, this))
        paramEchoes_.notTold();
}

void Graph::deliverParamEchoes() {
    paramEchoes_.drain([this](size_t index, float value) {
        // Null for an index whose parameter was refused.
        Param* p = index < echoParams_.size() ? echoParams_[index] : nullptr;
        if (p && p->uiCallback) p->uiCallback(vizer, p->name, value);
    });
}

// ---- base implementations of the product operations ----

void Graph::recallPresetFromProgramChange(int) {}

// Makes the current value of each K parameter the one it resets to; the other kinds keep theirs.
void Graph::updateParamsResetValues() {
    for (Param* p : params)
        if (p->kind == Param::K) p->resetValue = p->value;
}

void Graph::randomPreset() {}

int Graph::getSongCount() { return 1; }

// Bank "A", name "B" and suffix ".c" give "A/B.c" under the presets folder. Empty when there is no
// Vizer or no bundle, so callers should check before opening it.
std::string Graph::bundlePresetPath(const std::string& bank, const std::string& name, const std::string& suffix) {
    if (!vizer || !vizer->bundle()) return std::string();
    return vizer->bundle()->presetsPath(bank + "/" + name + suffix);
}

void Graph::setVoiceLimit(float) {}

// The base setVoiceLimit() ignores its argument, so this stays at the voice count the graph was
// built with unless a product overrides the pair.
float Graph::getVoiceLimit() { return static_cast<float>(globals.voices); }

void Graph::setAcceleration(double, double, double) {}

bool Graph::stopsWhenPressingRecordWhileRecording() { return false; }
