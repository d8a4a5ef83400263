// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Peer.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Numbers URIs from 1 upward in the order they are first asked for; 0 is never given out, since
// LV2 keeps it for "no URID". Each synth holds a map of its own, so an id from one instance means
// nothing in another.
class PeerUridMap {
public:
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> hold(mutex_);
        // The new id is worked out before the insertion, so the first URI gets 1. A URI already
        // present keeps its entry and its old id.
        auto [it, added] = ids_.try_emplace(uri, static_cast<LV2_URID>(ids_.size() + 1));
        // Keys of a std::map stay at their address as it grows, so the pointer stays good, and id
        // n sits at uris_[n - 1].
        if (added) uris_.push_back(&it->first);
        return it->second;
    }
    const char* unmap(LV2_URID id) {
        std::lock_guard<std::mutex> hold(mutex_);
        return id >= 1 && id <= uris_.size() ? uris_[id - 1]->c_str() : nullptr;
    }
    // A lambda without captures converts to the plain C function pointer LV2 wants; the object
    // travels as the handle, so it has to stay at one address.
    LV2_URID_Map mapFeature{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<PeerUridMap*>(h)->map(uri); }};
    LV2_URID_Unmap unmapFeature{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<PeerUridMap*>(h)->unmap(id); }};

private:
    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::vector<const std::string*> uris_;
};

// Errors and warnings of the plug-ins go to stderr; their notes are dropped.
struct PeerLog {
    LV2_URID error = 0, warning = 0;
    static int vprint(LV2_Log_Handle h, LV2_URID type, const char* fmt, va_list args) {
        auto* self = static_cast<PeerLog*>(h);
        // Both ids have to be set before the plug-in can log. The 0 returned for a dropped message
        // is the count of characters printed.
        if (type != self->error && type != self->warning) return 0;
        return std::vfprintf(stderr, fmt, args);
    }
    static int print(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        const int n = vprint(h, type, fmt, args);
        va_end(args);
        return n;
    }
};

// The lilv world is loaded once: the installed bundles do not change during a run.
LilvWorld* sharedWorld() {
    // A function-local static: the first call builds the world, later calls get the same pointer,
    // and it is kept until the process ends.
    static LilvWorld* world = [] {
        // A plug-in built on Qt (synthv1) starts a GUI application when it is made; with no
        // display that ends the program unless Qt draws offscreen.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        LilvWorld* w = lilv_world_new();
        lilv_world_load_all(w);
        return w;
    }();
    return world;
}

// A bundle outside the LV2 path (the build's), loaded once.
void loadBundle(LilvWorld* world, const std::string& dir) {
    static std::set<std::string> loaded;
    // An empty name means the installed bundles alone are wanted; a name seen before fails the
    // insert and returns here.
    if (dir.empty() || !loaded.insert(dir).second) return;
    // A bundle URI has to end in a slash, so that relative names in its manifest resolve inside
    // the folder.
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (dir + "/").c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
}

// One running plug-in instance. The constructor does all the setup and, on failure, writes *why
// and returns early with active_ still false, which is what ok() reports. The plug-in keeps raw
// pointers to members of this object (features, options, port buffers), so it must neither move
// nor be copied.
class Lv2PeerSynth : public PeerSynth {
public:
    Lv2PeerSynth(const std::string& uri, const std::string& bundleDir, double rate, uint32_t maxFrames,
                 std::string* why)
        : maxFrames_(static_cast<int32_t>(maxFrames)), rate_(static_cast<float>(rate)) {
        LilvWorld* world = sharedWorld();
        loadBundle(world, bundleDir);
        LilvNode* uriNode = lilv_new_uri(world, uri.c_str());
        // The world owns the plug-in record, so it is not freed here; null means no loaded bundle
        // has this URI.
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uriNode);
        lilv_node_free(uriNode);
        if (!plugin_) {
            *why = bundleDir.empty() ? "not installed (no LV2 plug-in " + uri + ")"
                                     : "no LV2 plug-in " + uri + " in " + bundleDir;
            return;
        }
        // Done before instantiation, as the plug-in may already log while it is being made.
        log_ = PeerLog{urids_.map(LV2_LOG__Error), urids_.map(LV2_LOG__Warning)};
        midiEvent_ = urids_.map(LV2_MIDI__MidiEvent);
        const LV2_URID intType = urids_.map(LV2_ATOM__Int), floatType = urids_.map(LV2_ATOM__Float);
        // Each option points at a member rather than a local, so the values last as long as the
        // instance. The zeroed entry ends the list.
        options_ = {
            {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &rate_},
            {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &minFrames_},
            {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &maxFrames_},
            {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType, &maxFrames_},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        // Set only now: the vector was still empty when the feature member was initialized, and
        // filling it changed its data pointer.
        optionsFeature_.data = options_.data();
        features_ = {&mapFeature_, &unmapFeature_, &logFeature_, &optionsFeature_, &scheduleFeature_,
                     &boundedFeature_, nullptr};
        instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
        if (!instance_) {
            *why = "the plug-in " + uri + " did not instantiate";
            return;
        }
        // Null for a plug-in without a worker, which runWorker() allows for.
        worker_ = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
        connectPorts(world, maxFrames);
        lilv_instance_activate(instance_);
        active_ = true;
    }
    ~Lv2PeerSynth() override {
        // Copes with a half-finished setup: nothing to free if instantiation was never reached or
        // failed. The members are destroyed after this body, so the plug-in can still use its
        // buffers and features while it shuts down.
        if (instance_) {
            if (active_) lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
    }
    Lv2PeerSynth(const Lv2PeerSynth&) = delete;
    Lv2PeerSynth& operator=(const Lv2PeerSynth&) = delete;

    bool ok() const { return active_; }

    // Expects `frames` no larger than maxFrames, the size of the silence and scratch buffers, and
    // events in time order that fall inside this block.
    void block(int64_t blockStart, uint32_t frames, const ScoreEvent* events, size_t count, float* left,
               float* right) override {
        // The same 8192-byte buffer is written afresh each block. A three-byte message takes 24
        // bytes (8 for time, 8 of header, 3 padded to 8), so after the 16-byte sequence head there
        // is room for 340.
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(eventsIn_.data()), sizeof(uint64_t) * eventsIn_.size());
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
        for (size_t i = 0; i < count; ++i) {
            // Score frames are absolute, sequence times count from the block's start: frame 300 in
            // a block starting at 256 becomes 44.
            lv2_atom_forge_frame_time(&forge_, events[i].frame - blockStart);
            lv2_atom_forge_atom(&forge_, 3, midiEvent_);
            lv2_atom_forge_write(&forge_, events[i].bytes.data(), 3);
        }
        lv2_atom_forge_pop(&forge_, &sequence);
        // The output sequences' capacity is handed over each time.
        for (std::vector<uint64_t>* out : atomOutputs_) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(out->data());
            seq->atom.type = 0;
            // The plug-in replaces this size with what it wrote, so it has to be reset before each
            // run. The atom header is not counted: 65536 - 8 = 65528 bytes.
            seq->atom.size = static_cast<uint32_t>(sizeof(uint64_t) * out->size() - sizeof(LV2_Atom));
        }
        // Reconnected each block because the caller chooses the buffers. In port order the first
        // output is left and the second right; the rest share a scratch buffer. With a single
        // output, `right` is not written.
        for (size_t c = 0; c < audioOutputs_.size(); ++c)
            lilv_instance_connect_port(instance_, audioOutputs_[c], c == 0 ? left : c == 1 ? right : scratch_.data());
        lilv_instance_run(instance_, frames);
        runWorker();
    }

private:
    void connectPorts(LilvWorld* world, uint32_t maxFrames) {
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* cv = lilv_new_uri(world, LV2_CORE__CVPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
        // A port without a default stays NaN and so keeps the 0 given to controls_ below.
        std::vector<float> defaults(ports, NAN);
        lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
        // Sized before the loop, since the plug-in keeps the address of each element. Output
        // controls get a slot to write to as well.
        controls_.assign(ports, 0.0f);
        silence_.assign(maxFrames, 0.0f);
        scratch_.assign(maxFrames, 0.0f);
        // Room for one buffer per port, the most there can be, so emplace_back never moves the
        // elements that atomOutputs_ points to.
        atomBuffers_.reserve(ports);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            const bool in = lilv_port_is_a(plugin_, port, input);
            if (lilv_port_is_a(plugin_, port, control)) {
                if (in && !std::isnan(defaults[i])) controls_[i] = defaults[i];
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            } else if (lilv_port_is_a(plugin_, port, audio) || lilv_port_is_a(plugin_, port, cv)) {
                if (in) {
                    lilv_instance_connect_port(instance_, i, silence_.data());
                } else {
                    // Only noted here; block() connects it before each run.
                    audioOutputs_.push_back(i);
                }
            } else if (lilv_port_is_a(plugin_, port, atom)) {
                if (in) {
                    lilv_instance_connect_port(instance_, i, eventsIn_.data());
                } else {
                    atomBuffers_.emplace_back(8192);
                    atomOutputs_.push_back(&atomBuffers_.back());
                    lilv_instance_connect_port(instance_, i, atomBuffers_.back().data());
                }
            } else {
                lilv_instance_connect_port(instance_, i, nullptr);
            }
        }
        lilv_node_free(control);
        lilv_node_free(audio);
        lilv_node_free(cv);
        lilv_node_free(atom);
        lilv_node_free(input);
        // The forge looks up its atom types in this instance's map, so its ids match those the
        // plug-in gets.
        lv2_atom_forge_init(&forge_, &urids_.mapFeature);
        // An empty sequence until the first block.
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(eventsIn_.data());
        seq->atom.type = urids_.map(LV2_ATOM__Sequence);
        // An atom's size leaves out its own header, so an empty sequence counts just the 8 bytes
        // of unit and pad.
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    // Work the plug-in scheduled during the block runs right after it, on the same thread, and
    // its responses are delivered before the next block: the plug-ins' own cost, counted as such.
    void runWorker() {
        if (!worker_ || !worker_->work) {
            jobs_.clear();
            return;
        }
        // Work may schedule more work. Swapping the queue out lets new jobs land in jobs_ without
        // disturbing the loop over the current ones, and the outer loop goes round until none are
        // left.
        while (!jobs_.empty()) {
            std::vector<std::vector<uint8_t>> jobs;
            jobs.swap(jobs_);
            for (const std::vector<uint8_t>& job : jobs)
                worker_->work(lilv_instance_get_handle(instance_), &Lv2PeerSynth::respond, this,
                              static_cast<uint32_t>(job.size()), job.data());
        }
        // Delivered once all jobs are done. A job scheduled from work_response stays in jobs_
        // until the next block's call.
        std::vector<std::vector<uint8_t>> responses;
        responses.swap(responses_);
        if (worker_->work_response)
            for (const std::vector<uint8_t>& r : responses)
                worker_->work_response(lilv_instance_get_handle(instance_), static_cast<uint32_t>(r.size()), r.data());
        if (worker_->end_run) worker_->end_run(lilv_instance_get_handle(instance_));
    }
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
        auto* self = static_cast<Lv2PeerSynth*>(h);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copied, because the plug-in's data need last only for this call while the job runs
        // later.
        self->jobs_.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
        auto* self = static_cast<Lv2PeerSynth*>(h);
        const auto* bytes = static_cast<const uint8_t*>(data);
        self->responses_.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    bool active_ = false;
    int32_t minFrames_ = 1, maxFrames_;
    float rate_;
    PeerUridMap urids_;
    PeerLog log_{};
    LV2_URID midiEvent_ = 0;
    // Holds the address of log_, so the ids assigned in the constructor reach it without any
    // update here.
    LV2_Log_Log logInterface_{&log_, PeerLog::print, PeerLog::vprint};
    LV2_Worker_Schedule scheduleInterface_{this, &Lv2PeerSynth::schedule};
    std::vector<LV2_Options_Option> options_;
    LV2_Feature mapFeature_{LV2_URID__map, &urids_.mapFeature};
    LV2_Feature unmapFeature_{LV2_URID__unmap, &urids_.unmapFeature};
    LV2_Feature logFeature_{LV2_LOG__log, &logInterface_};
    LV2_Feature optionsFeature_{LV2_OPTIONS__options, nullptr};
    LV2_Feature scheduleFeature_{LV2_WORKER__schedule, &scheduleInterface_};
    LV2_Feature boundedFeature_{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> features_;
    std::vector<float> controls_, silence_, scratch_;
    std::vector<uint32_t> audioOutputs_;
    // Elements of 64 bits give the 8-byte alignment that atoms need.
    std::vector<uint64_t> eventsIn_ = std::vector<uint64_t>(1024);
    std::vector<std::vector<uint64_t>> atomBuffers_;
    std::vector<std::vector<uint64_t>*> atomOutputs_;
    LV2_Atom_Forge forge_{};
    std::vector<std::vector<uint8_t>> jobs_, responses_;
};

}  // namespace

void loadLv2World(const std::string& bundleDir) { loadBundle(sharedWorld(), bundleDir); }

PeerFactory lv2Peer(const std::string& uri, const std::string& bundleDir) {
    // The strings are captured by copy, so the factory can outlive its arguments and be called
    // repeatedly, each call making a separate instance. `why` has to point to a string, as a
    // failure writes to it.
    return [uri, bundleDir](double rate, uint32_t maxFrames, std::string* why) -> std::unique_ptr<PeerSynth> {
        auto synth = std::make_unique<Lv2PeerSynth>(uri, bundleDir, rate, maxFrames, why);
        if (!synth->ok()) return nullptr;
        return synth;
    };
}
