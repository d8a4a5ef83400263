// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiMemoryBackend.h"

#include <algorithm>

#include "foundation/MainQueue.h"

namespace {

// Simulates a MIDI system inside one locked State, where clients, ports and endpoints are map
// entries that refer to each other by number. Clients create ports and virtual endpoints, and the
// test adds endpoints of its own. Packets from inject, received and send all end in deliver, which
// calls the read procedures at once on the calling thread. Setup changes take the other path:
// postNotification queues one task per client on the main queue, and each task looks its client up
// again before calling the hook.
struct Client {
    std::string name;
    // Not owned. It is read when a notification runs, not when it is posted, so it must stay valid
    // until clientDispose removes the entry.
    MidiNotifyHook* hook = nullptr;
};

struct MemoryPort {
    MidiRef client = 0;
    bool input = false;
    MidiReadProc readProc = nullptr;
    void* context = nullptr;
    std::vector<MidiRef> sources;  // inputs: connected sources
    MidiRef destination = 0;       // outputs: connected destination
};

struct Endpoint {
    std::string name;
    bool isSource = false;
    MidiRef owner = 0;  // the client of a virtual endpoint; 0 for those the test added
    MidiReadProc readProc = nullptr;
    void* context = nullptr;
    std::vector<MidiMemoryBackend::Packet> captured;
};

}  // namespace

struct MidiMemoryBackend::State {
    // Recursive: read procedures run with the lock held and may call back into the system.
    mutable std::recursive_mutex mutex;
    // One sequence numbers clients, ports and endpoints alike, so a client, its port and a source
    // may get 1, 2 and 3. It starts at 1 because 0 means "none", and disposal gives no number
    // back.
    MidiRef next = 1;
    std::map<MidiRef, Client> clients;
    std::map<MidiRef, MemoryPort> ports;
    std::map<MidiRef, Endpoint> endpoints;
    // These two lists hold the order that source(index) and destination(index) show. Every key of
    // the endpoints map stands in exactly one of them, and findNamed relies on that, as at()
    // throws for a missing key.
    std::vector<MidiRef> sources;
    std::vector<MidiRef> destinations;
    Counters counters;

    // The pointer stays good while other entries come and go, as std::map does not move its
    // elements, but it dangles once this endpoint is removed.
    Endpoint* endpoint(MidiRef ref) {
        auto it = endpoints.find(ref);
        return it == endpoints.end() ? nullptr : &it->second;
    }

    MidiRef findNamed(const std::vector<MidiRef>& list, const std::string& name) const {
        for (MidiRef ref : list)
            if (endpoints.at(ref).name == name) return ref;
        return 0;
    }

    // Clears every reference to the endpoint before its entry goes. Removing source 5 turns a
    // port's {3, 5, 7} into {3, 7}, and the port itself lives on. Later endpoints in the list move
    // down one index. The counters are left to the callers, since only endpoints owned by clients
    // are counted.
    void removeEndpoint(MidiRef ref) {
        sources.erase(std::remove(sources.begin(), sources.end(), ref), sources.end());
        destinations.erase(std::remove(destinations.begin(), destinations.end(), ref), destinations.end());
        for (auto& [portRef, port] : ports) {
            port.sources.erase(std::remove(port.sources.begin(), port.sources.end(), ref), port.sources.end());
            if (port.destination == ref) port.destination = 0;
        }
        endpoints.erase(ref);
    }
};

using Lock = std::lock_guard<std::recursive_mutex>;

MidiMemoryBackend::MidiMemoryBackend() : state(std::make_shared<State>()) {}

MidiMemoryBackend::~MidiMemoryBackend() = default;

// --- The test's side ---

MidiRef MidiMemoryBackend::addEndpoint(const std::string& name, bool isSource) {
    MidiRef ref;
    {
        Lock lock(state->mutex);
        ref = state->next++;
        Endpoint& e = state->endpoints[ref];
        e.name = name;
        e.isSource = isSource;
        (isSource ? state->sources : state->destinations).push_back(ref);
    }
    postNotification(kMidiMsgObjectAdded);
    return ref;
}

MidiRef MidiMemoryBackend::addSource(const std::string& name) { return addEndpoint(name, true); }

MidiRef MidiMemoryBackend::addDestination(const std::string& name) { return addEndpoint(name, false); }

bool MidiMemoryBackend::removeEndpoint(MidiRef ref) {
    {
        Lock lock(state->mutex);
        Endpoint* e = state->endpoint(ref);
        // An endpoint owned by a client is refused just like an unknown number; those go through
        // endpointDispose or clientDispose.
        if (!e || e->owner != 0) return false;
        state->removeEndpoint(ref);
    }
    postNotification(kMidiMsgObjectRemoved);
    return true;
}

void MidiMemoryBackend::notify(int code) {
    postNotification(code);
}

// Only clients that exist at the time of posting are told. One that is created before the queue is
// drained does not hear of this change.
void MidiMemoryBackend::postNotification(int code) {
    std::vector<MidiRef> clients;
    {
        Lock lock(state->mutex);
        for (const auto& [ref, client] : state->clients) clients.push_back(ref);
    }
    // A queued task must not keep the state alive: once the back end is destroyed, lock() yields
    // null and the task does nothing.
    std::weak_ptr<State> weak = state;
    for (MidiRef ref : clients) {
        platform::MainQueue::shared().async([weak, ref, code] {
            auto s = weak.lock();
            if (!s) return;
            MidiNotifyHook hook;
            {
                Lock lock(s->mutex);
                auto it = s->clients.find(ref);
                // The client may have been disposed of between posting and now, and its hook
                // pointer with it, so the lookup is made again here.
                if (it == s->clients.end() || !it->second.hook) return;
                // Copied so that the call below runs without the lock, and so that the hook may
                // dispose of its own client while it runs.
                hook = *it->second.hook;
            }
            if (hook) hook(code);
        });
    }
}

bool MidiMemoryBackend::inject(MidiRef ref, const std::vector<Packet>& packets) {
    Lock lock(state->mutex);
    Endpoint* e = state->endpoint(ref);
    if (!e) return false;
    // A source is accepted even with no port connected, so true does not prove that a port read
    // the packets. A destination added by the test has no read procedure and gives false. Injected
    // packets are not added to the captured ones.
    if (!e->isSource && !e->readProc) return false;
    deliver(ref, packets);
    return true;
}

bool MidiMemoryBackend::inject(MidiRef ref, uint64_t time, const std::vector<uint8_t>& bytes) {
    return inject(ref, std::vector<Packet>{Packet{time, bytes}});
}

// Hands packets that left an endpoint to its readers: the input ports connected to a source, or
// the read procedure of a virtual destination. Called with the lock held.
void MidiMemoryBackend::deliver(MidiRef ref, const std::vector<Packet>& packets) {
    std::vector<MidiPacket> list;
    list.reserve(packets.size());
    for (const Packet& p : packets) {
        MidiPacket mp;
        mp.timeStamp = p.time;
        mp.length = static_cast<uint16_t>(p.bytes.size());
        // Points into the caller's packet without a copy. The data is valid only during the read
        // procedure's call, so a reader must copy what it wants to keep.
        mp.data = p.bytes.data();
        list.push_back(mp);
    }
    Endpoint* e = state->endpoint(ref);
    if (!e) return;
    if (!e->isSource) {
        if (e->readProc) e->readProc(list.data(), list.size(), e->context);
        return;
    }
    // The numbers are collected first because a read procedure may create or dispose of ports, and
    // erasing the current one would break a walk over the map. A port connected during delivery
    // misses this list, and a port connected twice to the source still gets it once.
    std::vector<MidiRef> readers;
    for (const auto& [portRef, port] : state->ports)
        if (port.input && std::find(port.sources.begin(), port.sources.end(), ref) != port.sources.end())
            readers.push_back(portRef);
    for (MidiRef portRef : readers) {
        // A reader may have closed a port of the list meanwhile.
        auto it = state->ports.find(portRef);
        if (it == state->ports.end()) continue;
        // Needs no null check, as inputPortCreate refuses a port without a read procedure.
        it->second.readProc(list.data(), list.size(), it->second.context);
    }
}

MidiRef MidiMemoryBackend::findSource(const std::string& name) const {
    Lock lock(state->mutex);
    return state->findNamed(state->sources, name);
}

MidiRef MidiMemoryBackend::findDestination(const std::string& name) const {
    Lock lock(state->mutex);
    return state->findNamed(state->destinations, name);
}

std::vector<MidiMemoryBackend::Packet> MidiMemoryBackend::captured(MidiRef ref) const {
    Lock lock(state->mutex);
    auto it = state->endpoints.find(ref);
    return it == state->endpoints.end() ? std::vector<Packet>{} : it->second.captured;
}

void MidiMemoryBackend::clearCaptured() {
    Lock lock(state->mutex);
    for (auto& [ref, e] : state->endpoints) e.captured.clear();
}

// Counts connections rather than ports: one port connected twice to the same source adds 2.
int MidiMemoryBackend::connectionCount(MidiRef source) const {
    Lock lock(state->mutex);
    int n = 0;
    for (const auto& [ref, port] : state->ports)
        n += static_cast<int>(std::count(port.sources.begin(), port.sources.end(), source));
    return n;
}

int MidiMemoryBackend::liveClients() const {
    Lock lock(state->mutex);
    return static_cast<int>(state->clients.size());
}

int MidiMemoryBackend::livePorts() const {
    Lock lock(state->mutex);
    return static_cast<int>(state->ports.size());
}

int MidiMemoryBackend::liveEndpoints() const {
    Lock lock(state->mutex);
    int n = 0;
    for (const auto& [ref, e] : state->endpoints) n += e.owner != 0 ? 1 : 0;
    return n;
}

MidiMemoryBackend::Counters MidiMemoryBackend::counters() const {
    Lock lock(state->mutex);
    return state->counters;
}

// --- MidiBackend ---

int MidiMemoryBackend::clientCreate(const std::string& name, MidiNotifyHook* hook, MidiRef* client) {
    Lock lock(state->mutex);
    // A refused call uses up no number, changes no counter and leaves the caller's variable as it
    // was. The other create calls behave the same way.
    if (failures.client) return -1;
    const MidiRef ref = state->next++;
    state->clients[ref] = Client{name, hook};
    state->counters.clientsCreated++;
    *client = ref;
    return 0;
}

void MidiMemoryBackend::clientDispose(MidiRef client) {
    Lock lock(state->mutex);
    // An unknown or already disposed client ends here, so a second call does not count twice.
    if (!state->clients.erase(client)) return;
    state->counters.clientsDisposed++;
    // Like the real system: a client's ports and virtual endpoints go with it.
    for (auto it = state->ports.begin(); it != state->ports.end();) {
        if (it->second.client == client) {
            it = state->ports.erase(it);
            state->counters.portsDisposed++;
        } else {
            ++it;
        }
    }
    // Gathered before removal, since removeEndpoint erases from the very map this loop walks.
    std::vector<MidiRef> owned;
    for (const auto& [ref, e] : state->endpoints)
        if (e.owner == client) owned.push_back(ref);
    for (MidiRef ref : owned) {
        state->removeEndpoint(ref);
        state->counters.endpointsDisposed++;
    }
}

unsigned MidiMemoryBackend::sourceCount() {
    Lock lock(state->mutex);
    return static_cast<unsigned>(state->sources.size());
}

unsigned MidiMemoryBackend::destinationCount() {
    Lock lock(state->mutex);
    return static_cast<unsigned>(state->destinations.size());
}

MidiRef MidiMemoryBackend::source(unsigned index) {
    Lock lock(state->mutex);
    // An index past the end gives 0, which can happen when the list shrinks between sourceCount
    // and this call.
    return index < state->sources.size() ? state->sources[index] : 0;
}

MidiRef MidiMemoryBackend::destination(unsigned index) {
    Lock lock(state->mutex);
    return index < state->destinations.size() ? state->destinations[index] : 0;
}

std::string MidiMemoryBackend::endpointName(MidiRef ref) {
    Lock lock(state->mutex);
    Endpoint* e = state->endpoint(ref);
    return e ? e->name : std::string();
}

int MidiMemoryBackend::inputPortCreate(MidiRef client, const std::string&, MidiReadProc readProc, void* context,
                                       MidiRef* port) {
    Lock lock(state->mutex);
    if (failures.port || !state->clients.count(client) || !readProc) return -1;
    const MidiRef ref = state->next++;
    MemoryPort& p = state->ports[ref];
    p.client = client;
    p.input = true;
    p.readProc = readProc;
    p.context = context;
    state->counters.portsCreated++;
    *port = ref;
    return 0;
}

int MidiMemoryBackend::outputPortCreate(MidiRef client, const std::string&, MidiRef* port) {
    Lock lock(state->mutex);
    if (failures.port || !state->clients.count(client)) return -1;
    const MidiRef ref = state->next++;
    MemoryPort& p = state->ports[ref];
    p.client = client;
    p.input = false;
    state->counters.portsCreated++;
    *port = ref;
    return 0;
}

int MidiMemoryBackend::portConnectSource(MidiRef port, MidiRef source) {
    Lock lock(state->mutex);
    if (failures.connect) return -1;
    auto it = state->ports.find(port);
    Endpoint* e = state->endpoint(source);
    // Only an input port can be connected to a source; portConnectDestination asks for the
    // opposite pair.
    if (it == state->ports.end() || !it->second.input || !e || !e->isSource) return -1;
    it->second.sources.push_back(source);
    state->counters.connects++;
    return 0;
}

int MidiMemoryBackend::portConnectDestination(MidiRef port, MidiRef destination) {
    Lock lock(state->mutex);
    if (failures.connect) return -1;
    auto it = state->ports.find(port);
    Endpoint* e = state->endpoint(destination);
    if (it == state->ports.end() || it->second.input || !e || e->isSource) return -1;
    // An output port holds one destination, so connecting again replaces the former one, whereas
    // an input port gathers sources.
    it->second.destination = destination;
    state->counters.connects++;
    return 0;
}

void MidiMemoryBackend::portDispose(MidiRef port) {
    Lock lock(state->mutex);
    if (state->ports.erase(port)) state->counters.portsDisposed++;
}

int MidiMemoryBackend::destinationCreate(MidiRef client, const std::string& name, MidiReadProc readProc,
                                         void* context, MidiRef* endpoint) {
    Lock lock(state->mutex);
    if (failures.endpoint || !state->clients.count(client) || !readProc) return -1;
    const MidiRef ref = state->next++;
    Endpoint& e = state->endpoints[ref];
    e.name = name;
    e.isSource = false;
    e.owner = client;
    e.readProc = readProc;
    e.context = context;
    // Shares the list with the test's destinations, so it is found by name and index like them. No
    // notification is posted for virtual endpoints.
    state->destinations.push_back(ref);
    state->counters.endpointsCreated++;
    *endpoint = ref;
    return 0;
}

int MidiMemoryBackend::sourceCreate(MidiRef client, const std::string& name, MidiRef* endpoint) {
    Lock lock(state->mutex);
    if (failures.endpoint || !state->clients.count(client)) return -1;
    const MidiRef ref = state->next++;
    Endpoint& e = state->endpoints[ref];
    e.name = name;
    e.isSource = true;
    e.owner = client;
    state->sources.push_back(ref);
    state->counters.endpointsCreated++;
    *endpoint = ref;
    return 0;
}

void MidiMemoryBackend::endpointDispose(MidiRef endpoint) {
    Lock lock(state->mutex);
    Endpoint* e = state->endpoint(endpoint);
    // Endpoints the test added have owner 0 and are left alone; the public removeEndpoint is for
    // those.
    if (!e || e->owner == 0) return;
    state->removeEndpoint(endpoint);
    state->counters.endpointsDisposed++;
}

int MidiMemoryBackend::received(MidiRef source, const MidiPacket& packet) {
    Lock lock(state->mutex);
    if (failures.send) return -1;
    Endpoint* e = state->endpoint(source);
    // Only a client's virtual source may emit here; packets from a source of the test come through
    // inject.
    if (!e || !e->isSource || e->owner == 0) return -1;
    Packet p{packet.timeStamp, std::vector<uint8_t>(packet.data, packet.data + packet.length)};
    // Recorded before delivery, so a reader that calls captured() already sees the packet. The
    // pointer must not be used after deliver, because a reader may dispose of this endpoint.
    e->captured.push_back(p);
    state->counters.packetsSent++;
    deliver(source, {p});
    return 0;
}

int MidiMemoryBackend::send(MidiRef port, MidiRef destination, const MidiPacket& packet) {
    Lock lock(state->mutex);
    if (failures.send) return -1;
    auto it = state->ports.find(port);
    Endpoint* e = state->endpoint(destination);
    if (it == state->ports.end() || it->second.input || !e || e->isSource) return -1;
    Packet p{packet.timeStamp, std::vector<uint8_t>(packet.data, packet.data + packet.length)};
    e->captured.push_back(p);
    state->counters.packetsSent++;
    // For a destination the test added, deliver finds no read procedure and the packet is only
    // captured; a virtual one also has its procedure called before send returns.
    deliver(destination, {p});
    return 0;
}
