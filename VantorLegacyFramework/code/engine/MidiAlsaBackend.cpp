// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiAlsaBackend.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"

namespace {

// Maps the port and endpoint calls of a MIDI service onto one ALSA sequencer handle, shared by the
// clients made here. The first clientCreate opens the handle and starts a reader thread; disposing
// of the last client ends both. Incoming events go from readLoop through handle to the read
// procedure registered for the destination port, while the system's own announcements go through
// announce to the clients' hooks on the main queue. Outgoing packets go through emit, which takes
// no lock and reaches the handle and the per-port encoders through atomics. The other calls take
// the mutex first.
constexpr const char* kSequencerDevice = "/dev/snd/seq";
constexpr int kMaxPorts = 256;             // more than a client can have
constexpr size_t kEncoderBufferBytes = 256;  // longer system exclusive data goes out in pieces

// Endpoints and ports are sequencer addresses packed into a reference (never 0).
MidiRef refOf(int client, int port) {
    // The 1 added keeps client 0, port 0 from packing to 0, which stands for no reference. Client
    // 128, port 2 gives 0x00800002 + 1 = 0x00800003.
    return (static_cast<MidiRef>(client) << 16 | static_cast<MidiRef>(port & 0xFFFF)) + 1;
}
// Undoes refOf: 0x00800003 less 1 is 0x00800002, whose upper half is 128 and lower half 2. Only
// endpoint and port references may be passed; client references are plain counters and would
// unpack to nonsense.
int clientOf(MidiRef ref) { return static_cast<int>((ref - 1) >> 16); }
int portOf(MidiRef ref) { return static_cast<int>((ref - 1) & 0xFFFF); }

// "client port", or the port's name alone when it already names the client (as "Midi Through
// Port-0" does); no numbers, so a device keeps its name when it comes back under another number.
std::string displayName(const std::string& clientName, const std::string& portName) {
    if (portName.empty()) return clientName;
    // The comparison covers just the first clientName.size() characters, so it is a prefix test; a
    // port name shorter than the client's cannot match. "USB Keys" with port "MIDI 1" falls
    // through to "USB Keys MIDI 1".
    if (clientName.empty() || portName.compare(0, clientName.size(), clientName) == 0) return portName;
    return clientName + " " + portName;
}

// One row of a port listing. Its place in the sorted result is the index that source() and
// destination() take.
struct Listed {
    std::string name;
    int client;
    int port;
};

}  // namespace

struct MidiAlsaBackend::Impl {
    struct ClientEntry {
        std::string name;
        // Borrowed from the caller and read later on the main queue, so it has to stay valid until
        // the client is disposed of. Being a pointer, it also lets the caller change the hook
        // after creating the client.
        MidiNotifyHook* hook = nullptr;
    };
    struct Reader {
        MidiRef client = 0;
        MidiReadProc readProc = nullptr;
        void* context = nullptr;
    };
    // Records which client a port belongs to, so that clientDispose can find the ports to delete.
    // The announcement port is not entered here.
    struct OwnPort {
        MidiRef client = 0;
        bool endpoint = false;  // a virtual destination or source
    };

    std::mutex mutex;  // the sequencer handle's life, clients and own ports
    snd_seq_t* seq = nullptr;
    int clientId = -1;
    // Copies of the two for the render thread, which takes no lock.
    std::atomic<snd_seq_t*> sendHandle{nullptr};
    // Written before sendHandle on opening, so a sender that sees the handle also sees the
    // matching number.
    std::atomic<int> sendClient{-1};
    int announcePort = -1;
    // Starts at 1, so no client reference is 0, and is not reset when the sequencer closes, so an
    // old reference does not come to mean a newer client.
    MidiRef nextClient = 1;
    std::map<MidiRef, ClientEntry> clients;
    std::map<int, OwnPort> ownPorts;

    // Held by the reader thread while it runs a read procedure, so that a port whose reader is
    // removed under it is never read again afterwards. Taken after `mutex`, never before it.
    std::recursive_mutex dispatchMutex;
    // Keyed by our port number and guarded by dispatchMutex, not by mutex, because the reader
    // thread looks ports up here for incoming events.
    std::map<int, Reader> readers;

    // Encoders of the ports that send, by port number: the render thread reaches them without a lock.
    std::array<std::atomic<snd_midi_event_t*>, kMaxPorts> encoders{};

    std::thread readerThread;
    // The read end sits in the reader's poll set; a byte written to the other end is what makes
    // the reader leave its loop.
    int wakePipe[2] = {-1, -1};
    snd_midi_event_t* decoder = nullptr;
    // Weak, so a notification waiting on the main queue does not keep the backend's state and the
    // open sequencer alive.
    std::weak_ptr<Impl> self;

    ~Impl() { close(); }

    // Opens the sequencer and starts the reader; called with `mutex` held.
    int open(const std::string& name) {
        struct stat st;
        if (::stat(kSequencerDevice, &st) != 0) return -ENOENT;  // spares ALSA's own complaint
        // Non-blocking mode serves both directions: the reader drains input until it gets -EAGAIN,
        // and a send that finds no room returns an error instead of holding up the render thread.
        int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        if (err < 0) {
            // A non-null seq means open everywhere else, so it must be null after a failure; the
            // next clientCreate then tries again.
            seq = nullptr;
            return err;
        }
        snd_seq_set_client_name(seq, name.c_str());
        clientId = snd_seq_client_id(seq);
        // The system's announcements arrive at a private port.
        announcePort = snd_seq_create_simple_port(seq, "announcements",
                                                  SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                  SND_SEQ_PORT_TYPE_APPLICATION);
        // Failing to get this port is tolerated: MIDI still flows, and since no event has
        // destination port -1, handle never takes one for an announcement.
        if (announcePort >= 0)
            snd_seq_connect_from(seq, announcePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        // closeHandles copes with a half-finished opening, because the decoder is null and the
        // pipe ends are -1 until they have been made.
        if (snd_midi_event_new(32, &decoder) < 0 || ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            closeHandles();
            return -ENOMEM;
        }
        // One decoder serves all the ports. With running status, a note for one port could lose
        // its status byte because the previous event, for another port, had the same one.
        snd_midi_event_no_status(decoder, 1);
        sendClient.store(clientId, std::memory_order_relaxed);
        // The release makes the client number stored just before visible to emit, which loads the
        // handle with acquire.
        sendHandle.store(seq, std::memory_order_release);
        // Started last, since the loop uses seq, the decoder and the pipe without taking the
        // mutex.
        readerThread = std::thread([this] { readLoop(); });
        return 0;
    }

    bool onReaderThread() const { return readerThread.get_id() == std::this_thread::get_id(); }

    void close() {
        // The reader cannot wait for itself; the handle then stays open for the next client.
        if (!seq || onReaderThread()) return;
        if (readerThread.joinable()) {
            const char byte = 1;
            // One byte is enough, because the reader only checks that the pipe has become readable
            // and never empties it.
            [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
            // The reader must be gone before closeHandles frees the decoder, the pipe and the
            // handle it works with.
            readerThread.join();
        }
        closeHandles();
    }

    // Runs only when no reader thread is using the handles: after the join, or when opening failed
    // before the thread started. Each member goes back to its unopened value, so open can run
    // again and a second call finds nothing to free.
    void closeHandles() {
        // Cleared ahead of the encoders, so that an emit starting from here on stops at the null
        // handle.
        sendHandle.store(nullptr, std::memory_order_release);
        sendClient.store(-1, std::memory_order_relaxed);
        for (auto& slot : encoders) {
            if (snd_midi_event_t* e = slot.exchange(nullptr)) snd_midi_event_free(e);
        }
        {
            std::lock_guard<std::recursive_mutex> lock(dispatchMutex);
            readers.clear();
        }
        // The ports need no deleting one by one; the sequencer drops them when the client's handle
        // closes.
        ownPorts.clear();
        if (decoder) snd_midi_event_free(decoder);
        decoder = nullptr;
        // Taken by reference so that -1 is written back and a later call does not close a
        // descriptor number that has since been reused.
        for (int& fd : wakePipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        if (seq) snd_seq_close(seq);
        seq = nullptr;
        clientId = -1;
        announcePort = -1;
    }

    void readLoop() {
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        // Slot 0 is for the wake pipe and ALSA's descriptors follow from slot 1, hence the extra
        // element and the offset in the next call.
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        snd_seq_poll_descriptors(seq, fds.data() + 1, static_cast<unsigned>(count), POLLIN);
        fds[0] = pollfd{wakePipe[0], POLLIN, 0};
        for (;;) {
            // There is no timeout: the thread sleeps until an event or the wake byte arrives. A
            // signal only restarts the wait.
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            // Reads until ALSA reports -EAGAIN. One read can bring several events into the
            // library's own buffer, where poll does not see them, so stopping after one event
            // could leave the rest waiting for new traffic.
            for (;;) {
                snd_seq_event_t* ev = nullptr;
                const int r = snd_seq_event_input(seq, &ev);
                if (r == -EAGAIN) break;
                if (r == -ENOSPC) continue;  // the input pool overran; events were lost
                if (r < 0 || !ev) break;
                // The event lies in ALSA's input buffer and is only good until the next input
                // call, so handle has to be finished with it on return.
                handle(*ev);
            }
        }
    }

    void handle(const snd_seq_event_t& ev) {
        // Both the port and the sender are checked, so an event another program addresses to the
        // announcement port is not read as one from the system.
        if (ev.dest.port == announcePort && ev.source.client == SND_SEQ_CLIENT_SYSTEM) {
            announce(ev);
            return;
        }
        // Packets carry the host clock's time of arrival, not the event's own time stamp. All
        // pieces of one event share it.
        const uint64_t now = platform::absoluteTime();
        // Room for the longer decoded forms too: an NRPN event turns into four controller messages
        // of 3 bytes, 12 in all.
        unsigned char buffer[16];
        const unsigned char* data = buffer;
        long length;
        if (ev.type == SND_SEQ_EVENT_SYSEX) {
            // Handed over in place, whatever its length.
            data = static_cast<const unsigned char*>(ev.data.ext.ptr);
            length = static_cast<long>(ev.data.ext.len);
        } else {
            length = snd_midi_event_decode(decoder, buffer, sizeof buffer, &ev);
        }
        if (length <= 0 || !data) return;  // not a MIDI event
        // Held across the read procedure, which is what makes deletePort wait for it. An event
        // whose port has no reader is dropped.
        std::lock_guard<std::recursive_mutex> lock(dispatchMutex);
        auto it = readers.find(ev.dest.port);
        if (it == readers.end()) return;
        // The packet length has 16 bits, so longer system exclusive data is split: 70000 bytes
        // arrive as packets of 65535 and 4465.
        while (length > 0) {
            MidiPacket packet;
            packet.timeStamp = now;
            packet.length = static_cast<uint16_t>(std::min<long>(length, 0xFFFF));
            packet.data = data;
            // The data points into ALSA's buffer or the local array, so the procedure must copy
            // whatever it wants to keep.
            it->second.readProc(&packet, 1, it->second.context);
            data += packet.length;
            length -= packet.length;
            it = readers.find(ev.dest.port);  // the procedure may have closed the port
            if (it == readers.end()) return;
        }
    }

    void announce(const snd_seq_event_t& ev) {
        int code;
        switch (ev.type) {
            case SND_SEQ_EVENT_PORT_START: code = kMidiMsgObjectAdded; break;
            case SND_SEQ_EVENT_PORT_EXIT: code = kMidiMsgObjectRemoved; break;
            case SND_SEQ_EVENT_PORT_CHANGE: code = kMidiMsgSetupChanged; break;  // a rename changes the lists
            default: return;
        }
        // Our own ports come and go with every opened connection; announcing them would make the
        // listeners reopen ports, which announces again.
        if (ev.data.addr.client == clientId) return;
        // The reader takes no lock that the main thread holds while it waits for the reader to end;
        // the clients are looked up on the main queue instead.
        platform::MainQueue::shared().async([weak = self, code] {
            auto impl = weak.lock();
            if (!impl) return;
            // The hooks are copied out and called after the mutex is released. A hook may well
            // list or open ports, which locks the same non-recursive mutex and would deadlock.
            std::vector<MidiNotifyHook> hooks;
            {
                std::lock_guard<std::mutex> lock(impl->mutex);
                for (const auto& [ref, entry] : impl->clients)
                    if (entry.hook && *entry.hook) hooks.push_back(*entry.hook);
            }
            for (const auto& hook : hooks) hook(code);
        });
    }

    // Scans the whole system anew on every call and keeps nothing, so an index is only meaningful
    // while the set of ports stays the same.
    std::vector<Listed> list(bool sources) {
        std::vector<Listed> found;
        std::lock_guard<std::mutex> lock(mutex);
        if (!seq) return found;
        snd_seq_client_info_t* clientInfo;
        snd_seq_port_info_t* portInfo;
        snd_seq_client_info_alloca(&clientInfo);
        snd_seq_port_info_alloca(&portInfo);
        // Both bits are required: a port that can be read but not subscribed to could be listed
        // but never connected. The directions are the sequencer's, so a source is a port others
        // read from.
        const unsigned need = sources ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                      : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        snd_seq_client_info_set_client(clientInfo, -1);
        while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
            const int client = snd_seq_client_info_get_client(clientInfo);
            if (client == SND_SEQ_CLIENT_SYSTEM) continue;
            const std::string clientName = snd_seq_client_info_get_name(clientInfo);
            snd_seq_port_info_set_client(portInfo, client);
            // Starting from -1 makes the query return the client's lowest port first; it has to be
            // reset for each client or the later ones would lose ports.
            snd_seq_port_info_set_port(portInfo, -1);
            while (snd_seq_query_next_port(seq, portInfo) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(portInfo);
                // The no-export flag hides the private ports made by inputPortCreate and
                // outputPortCreate. Our virtual endpoints lack it and do appear in the lists.
                if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                found.push_back(Listed{displayName(clientName, snd_seq_port_info_get_name(portInfo)), client,
                                       snd_seq_port_info_get_port(portInfo)});
            }
        }
        std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
            // Client and port break ties, so two identical devices keep a definite order: the same
            // name at clients 24 and 28 lists 24 first.
            return std::tie(a.name, a.client, a.port) < std::tie(b.name, b.client, b.port);
        });
        return found;
    }

    // Creates a port of our client; called with `mutex` held.
    int createPort(MidiRef client, const std::string& name, unsigned caps, bool endpoint, bool sends,
                   MidiReadProc readProc, void* context, MidiRef* ref) {
        if (!seq || !clients.count(client)) return -EINVAL;
        const int port = snd_seq_create_simple_port(seq, name.c_str(), caps,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return port;
        // The port number indexes the encoder array, so 255 is the highest usable one.
        if (port >= kMaxPorts) {
            snd_seq_delete_simple_port(seq, port);
            return -ENOSPC;
        }
        if (sends) {
            snd_midi_event_t* encoder = nullptr;
            if (snd_midi_event_new(kEncoderBufferBytes, &encoder) < 0) {
                snd_seq_delete_simple_port(seq, port);
                return -ENOMEM;
            }
            // The encoder is in place before the reference is handed out, so whoever gets the
            // reference can send with it.
            encoders[port].store(encoder, std::memory_order_release);
        }
        // Events that reach the new port before this entry exists find no reader and are dropped.
        if (readProc) {
            std::lock_guard<std::recursive_mutex> lock(dispatchMutex);
            readers[port] = Reader{client, readProc, context};
        }
        ownPorts[port] = OwnPort{client, endpoint};
        *ref = refOf(clientId, port);
        return 0;
    }

    // Deletes a port of our client; called with `mutex` held.
    void deletePort(int port) {
        // A port that was already deleted, or never entered, ends here, so disposing twice does no
        // harm and the announcement port cannot be deleted by number.
        if (!seq || !ownPorts.erase(port)) return;
        {
            // Waits for a read procedure running on the port to finish.
            std::lock_guard<std::recursive_mutex> lock(dispatchMutex);
            readers.erase(port);
        }
        snd_seq_delete_simple_port(seq, port);
        if (port >= 0 && port < kMaxPorts) {
            // emit takes no lock, so the caller must have finished sending from this port before
            // disposing of it.
            if (snd_midi_event_t* e = encoders[port].exchange(nullptr)) snd_midi_event_free(e);
        }
    }

    // Render thread: encodes the bytes into events from one of our ports and sends them at once.
    int emit(MidiRef ref, const MidiPacket& packet) {
        snd_seq_t* handle = sendHandle.load(std::memory_order_acquire);
        // Besides null, this refuses references to other programs' ports, and those from an
        // earlier opening if the client number has changed since.
        if (!handle || ref == 0 || clientOf(ref) != sendClient.load(std::memory_order_relaxed)) return -EINVAL;
        const int port = portOf(ref);
        if (port < 0 || port >= kMaxPorts) return -EINVAL;
        snd_midi_event_t* encoder = encoders[port].load(std::memory_order_acquire);
        if (!encoder) return -EINVAL;
        // Drops any unfinished message left by the previous packet. Each packet therefore has to
        // begin with a status byte of its own.
        snd_midi_event_reset_encode(encoder);
        const unsigned char* data = packet.data;
        long left = packet.length;
        int result = 0;
        // Each turn consumes the bytes of at most one event, so a packet holding two 3-byte note
        // messages takes two turns and sends two events.
        while (left > 0) {
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            const long used = snd_midi_event_encode(encoder, data, left, &ev);
            // Without this exit, an encoder that consumes nothing would keep the loop running
            // forever.
            if (used <= 0) return used < 0 ? static_cast<int>(used) : -EINVAL;
            data += used;
            left -= used;
            // The bytes were taken in but complete no event yet. System exclusive data also comes
            // out whenever the buffer fills: 600 bytes leave as pieces of 256, 256 and 88.
            if (ev.type == SND_SEQ_EVENT_NONE) continue;
            snd_seq_ev_set_source(&ev, port);
            snd_seq_ev_set_subs(&ev);
            snd_seq_ev_set_direct(&ev);
            const int err = snd_seq_event_output_direct(handle, &ev);
            // A failed event does not hold back the ones after it; the last error is what the
            // caller gets.
            if (err < 0) result = err;
        }
        return result;
    }
};

// The weak self-reference can only be set once a shared pointer owns the Impl, so it happens here
// and not in Impl's own construction.
MidiAlsaBackend::MidiAlsaBackend() : impl(std::make_shared<Impl>()) {
    impl->self = impl;
}

// Clients are cleared first, so a notification still queued finds no hook to call even if it
// briefly keeps the Impl alive.
MidiAlsaBackend::~MidiAlsaBackend() {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->clients.clear();
    impl->close();
}

// Only registers a maker; the sequencer is not touched until a backend made by it gets its first
// client.
void MidiAlsaBackend::installAsSystemService() {
    RtMidi::setSystemBackendMaker([]() -> std::shared_ptr<MidiBackend> { return std::make_shared<MidiAlsaBackend>(); });
}

// Looks for the device node without opening it, so a true result does not promise that
// clientCreate will succeed.
bool MidiAlsaBackend::sequencerPresent() {
    struct stat st;
    return ::stat(kSequencerDevice, &st) == 0;
}

int MidiAlsaBackend::clientNumber() const {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->clientId;
}

// A failed opening returns its negative error code and leaves *client unwritten. Later clients
// share the open handle, and their names do not rename it.
int MidiAlsaBackend::clientCreate(const std::string& name, MidiNotifyHook* hook, MidiRef* client) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (!impl->seq) {
        const int err = impl->open(name);
        if (err < 0) return err;
    }
    const MidiRef ref = impl->nextClient++;
    impl->clients[ref] = Impl::ClientEntry{name, hook};
    *client = ref;
    return 0;
}

void MidiAlsaBackend::clientDispose(MidiRef client) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (!impl->clients.erase(client)) return;
    // The port numbers are gathered first, because deletePort erases from ownPorts and would
    // invalidate the iterator of a loop over it.
    std::vector<int> owned;
    for (const auto& [port, own] : impl->ownPorts)
        if (own.client == client) owned.push_back(port);
    for (int port : owned) impl->deletePort(port);
    if (impl->clients.empty()) impl->close();
}

unsigned MidiAlsaBackend::sourceCount() {
    return static_cast<unsigned>(impl->list(true).size());
}

unsigned MidiAlsaBackend::destinationCount() {
    return static_cast<unsigned>(impl->list(false).size());
}

// An index past the end gives 0, which also covers a port that vanished between counting and
// asking.
MidiRef MidiAlsaBackend::source(unsigned index) {
    const auto found = impl->list(true);
    return index < found.size() ? refOf(found[index].client, found[index].port) : 0;
}

MidiRef MidiAlsaBackend::destination(unsigned index) {
    const auto found = impl->list(false);
    return index < found.size() ? refOf(found[index].client, found[index].port) : 0;
}

// Asks the sequencer directly instead of searching the list, so it can name any existing port. One
// that has disappeared gives an empty string.
std::string MidiAlsaBackend::endpointName(MidiRef endpoint) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (!impl->seq || endpoint == 0) return std::string();
    snd_seq_client_info_t* clientInfo;
    snd_seq_port_info_t* portInfo;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_port_info_alloca(&portInfo);
    if (snd_seq_get_any_client_info(impl->seq, clientOf(endpoint), clientInfo) < 0) return std::string();
    if (snd_seq_get_any_port_info(impl->seq, clientOf(endpoint), portOf(endpoint), portInfo) < 0)
        return std::string();
    return displayName(snd_seq_client_info_get_name(clientInfo), snd_seq_port_info_get_name(portInfo));
}

int MidiAlsaBackend::inputPortCreate(MidiRef client, const std::string& name, MidiReadProc readProc, void* context,
                                     MidiRef* port) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    // Write capability because, seen from the sequencer, others write into an input port.
    return impl->createPort(client, name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, false, false,
                            readProc, context, port);
}

int MidiAlsaBackend::outputPortCreate(MidiRef client, const std::string& name, MidiRef* port) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->createPort(client, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT, false, true, nullptr,
                            nullptr, port);
}

// The port must be ours, while the source may belong to any client. From then on the source's
// events arrive at the port and reach its read procedure.
int MidiAlsaBackend::portConnectSource(MidiRef port, MidiRef source) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (!impl->seq || clientOf(port) != impl->clientId || source == 0) return -EINVAL;
    return snd_seq_connect_from(impl->seq, portOf(port), clientOf(source), portOf(source));
}

// Sets up the subscription that send relies on; a port without one sends to nobody.
int MidiAlsaBackend::portConnectDestination(MidiRef port, MidiRef destination) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (!impl->seq || clientOf(port) != impl->clientId || destination == 0) return -EINVAL;
    return snd_seq_connect_to(impl->seq, portOf(port), clientOf(destination), portOf(destination));
}

void MidiAlsaBackend::portDispose(MidiRef port) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (port == 0 || clientOf(port) != impl->clientId) return;
    impl->deletePort(portOf(port));
}

// Unlike an input port, this one may be subscribed to by others and is exported, so other programs
// see it as a destination.
int MidiAlsaBackend::destinationCreate(MidiRef client, const std::string& name, MidiReadProc readProc, void* context,
                                       MidiRef* endpoint) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->createPort(client, name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, true, false,
                            readProc, context, endpoint);
}

int MidiAlsaBackend::sourceCreate(MidiRef client, const std::string& name, MidiRef* endpoint) {
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->createPort(client, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, true, true, nullptr,
                            nullptr, endpoint);
}

void MidiAlsaBackend::endpointDispose(MidiRef endpoint) {
    portDispose(endpoint);
}

// Plays the packet out of a virtual source, to whichever programs have subscribed to it.
int MidiAlsaBackend::received(MidiRef source, const MidiPacket& packet) {
    return impl->emit(source, packet);
}

int MidiAlsaBackend::send(MidiRef port, MidiRef, const MidiPacket& packet) {
    // The port is subscribed to its destination, so the events go to the subscribers.
    return impl->emit(port, packet);
}
