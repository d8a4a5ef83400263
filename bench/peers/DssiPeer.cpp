// SPDX-License-Identifier: GPL-3.0-or-later
#include "DssiPeer.h"

#include <dlfcn.h>
#include <dssi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

// Hosts a DSSI synth directly: finds its library, instantiates the first descriptor in it and
// renders it block by block. The search takes the first folder in DSSI_PATH, or in the two usual
// ones, that holds the file; an empty result ends the constructor with a reason. The constructor
// then connects every port, activates the plug-in and selects its first program. After that,
// block() turns MIDI bytes into sequencer events, points the outputs at the caller's buffers and
// runs the synth.
std::string findLibrary(const std::string& library) {
    const char* env = std::getenv("DSSI_PATH");
    std::string path = env && *env ? env : "/usr/lib/dssi:/usr/local/lib/dssi";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::error_code ignored;
        if (!dir.empty() && std::filesystem::is_regular_file(dir + "/" + library, ignored)) return dir + "/" + library;
    }
    return {};
}

// A control input's default as LADSPA's hints give it (bounds scaled by the rate where asked).
float ladspaDefault(const LADSPA_PortRangeHint& hint, double rate) {
    const LADSPA_PortRangeHintDescriptor d = hint.HintDescriptor;
    float lo = hint.LowerBound, hi = hint.UpperBound;
    // These bounds are fractions of the sample rate: an upper bound of 0.5 at 48000 Hz becomes
    // 24000.
    if (LADSPA_IS_HINT_SAMPLE_RATE(d)) {
        lo *= static_cast<float>(rate);
        hi *= static_cast<float>(rate);
    }
    // Logarithms need both bounds above zero; otherwise the scale falls back to linear.
    const bool log = LADSPA_IS_HINT_LOGARITHMIC(d) && lo > 0.0f && hi > 0.0f;
    auto between = [&](float w) {
        // From 20 to 20000 the middle (w = 0.5) is about 632 on the logarithmic scale and 10010 on
        // the linear one.
        return log ? std::exp(std::log(lo) * (1.0f - w) + std::log(hi) * w) : lo * (1.0f - w) + hi * w;
    };
    float v = 0.0f;
    // The fixed defaults 1, 100 and 440 ignore the bounds. A port with no default hint takes its
    // lower bound if it has one, else 0.
    if (LADSPA_IS_HINT_DEFAULT_MINIMUM(d)) v = lo;
    else if (LADSPA_IS_HINT_DEFAULT_LOW(d)) v = between(0.25f);
    else if (LADSPA_IS_HINT_DEFAULT_MIDDLE(d)) v = between(0.5f);
    else if (LADSPA_IS_HINT_DEFAULT_HIGH(d)) v = between(0.75f);
    else if (LADSPA_IS_HINT_DEFAULT_MAXIMUM(d)) v = hi;
    else if (LADSPA_IS_HINT_DEFAULT_1(d)) v = 1.0f;
    else if (LADSPA_IS_HINT_DEFAULT_100(d)) v = 100.0f;
    else if (LADSPA_IS_HINT_DEFAULT_440(d)) v = 440.0f;
    else if (LADSPA_IS_HINT_BOUNDED_BELOW(d)) v = lo;
    if (LADSPA_IS_HINT_INTEGER(d)) v = std::round(v);
    return v;
}

class DssiPeerSynth : public PeerSynth {
public:
    DssiPeerSynth(const std::string& library, double rate, uint32_t maxFrames, std::string* why) {
        const std::string path = findLibrary(library);
        if (path.empty()) {
            *why = "not installed (no " + library + " in $DSSI_PATH, /usr/lib/dssi or /usr/local/lib/dssi)";
            return;
        }
        // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than in the middle
        // of a render; RTLD_LOCAL keeps the plug-in's symbols from other libraries.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            *why = std::string("cannot load ") + path + ": " + dlerror();
            return;
        }
        auto entry = reinterpret_cast<DSSI_Descriptor_Function>(dlsym(handle_, "dssi_descriptor"));
        descriptor_ = entry ? entry(0) : nullptr;
        if (!descriptor_ || !descriptor_->LADSPA_Plugin || !descriptor_->run_synth) {
            *why = path + " holds no DSSI synth";
            return;
        }
        const LADSPA_Descriptor& ladspa = *descriptor_->LADSPA_Plugin;
        instance_ = ladspa.instantiate(&ladspa, static_cast<unsigned long>(rate));
        if (!instance_) {
            *why = path + " did not instantiate";
            return;
        }
        // Sized before any port is connected: the plug-in keeps pointers into these vectors, so
        // they must not be resized while it lives.
        controls_.assign(ladspa.PortCount, 0.0f);
        silence_.assign(maxFrames, 0.0f);
        scratch_.assign(maxFrames, 0.0f);
        for (unsigned long i = 0; i < ladspa.PortCount; ++i) {
            const LADSPA_PortDescriptor p = ladspa.PortDescriptors[i];
            if (LADSPA_IS_PORT_CONTROL(p)) {
                if (LADSPA_IS_PORT_INPUT(p)) controls_[i] = ladspaDefault(ladspa.PortRangeHints[i], rate);
                ladspa.connect_port(instance_, i, &controls_[i]);
            } else if (LADSPA_IS_PORT_INPUT(p)) {
                ladspa.connect_port(instance_, i, silence_.data());
            } else {
                // Outputs start on the scratch buffer, so each has a valid address before the
                // first block; their indices are kept so block() can connect them again.
                audioOutputs_.push_back(i);
                ladspa.connect_port(instance_, i, scratch_.data());
            }
        }
        if (ladspa.activate) ladspa.activate(instance_);
        // As DSSI hosts do at start, the first program is selected; the plug-in writes its
        // values into the control ports. (amsynth's voices fall silent within a quarter second
        // from the bare port defaults, but hold from its first program.)
        if (descriptor_->get_program && descriptor_->select_program)
            if (const DSSI_Program_Descriptor* first = descriptor_->get_program(instance_, 0))
                descriptor_->select_program(instance_, first->Bank, first->Program);
        // Set last, so the destructor calls deactivate only for a plug-in that got through
        // activation, while cleanup runs for any instance.
        active_ = true;
    }
    ~DssiPeerSynth() override {
        if (instance_) {
            const LADSPA_Descriptor& ladspa = *descriptor_->LADSPA_Plugin;
            if (active_ && ladspa.deactivate) ladspa.deactivate(instance_);
            ladspa.cleanup(instance_);
        }
        // The library stays loaded: a plug-in's static destructors at dlclose are not part of
        // the measure and some do not survive a second load.
    }
    DssiPeerSynth(const DssiPeerSynth&) = delete;
    DssiPeerSynth& operator=(const DssiPeerSynth&) = delete;

    bool ok() const { return active_; }

    void block(int64_t blockStart, uint32_t frames, const ScoreEvent* events, size_t count, float* left,
               float* right) override {
        // Clearing keeps the capacity, so up to 256 events a block need no allocation on the
        // render path.
        seqEvents_.clear();
        for (size_t i = 0; i < count; ++i) {
            const ScoreEvent& e = events[i];
            snd_seq_event_t s;
            std::memset(&s, 0, sizeof s);
            // The tick carries the frame within the block: an event at frame 1100 in a block
            // starting at 1024 gets 76.
            s.time.tick = static_cast<snd_seq_tick_time_t>(e.frame - blockStart);
            s.data.note.channel = e.bytes[0] & 0x0F;
            s.data.note.note = e.bytes[1];
            s.data.note.velocity = e.bytes[2];
            const uint8_t status = e.bytes[0] & 0xF0;
            // The low four bits are the channel, so 0x93 is a note-on for channel 3. A note-on
            // with velocity 0 counts as a note-off, as MIDI has it, and messages other than notes
            // are dropped below.
            s.type = status == 0x90 && e.bytes[2] > 0 ? SND_SEQ_EVENT_NOTEON : SND_SEQ_EVENT_NOTEOFF;
            if (status != 0x80 && status != 0x90) continue;
            seqEvents_.push_back(s);
        }
        const LADSPA_Descriptor& ladspa = *descriptor_->LADSPA_Plugin;
        // Connected again each block because the caller's buffers may differ. Outputs past the
        // second go to scratch, which holds maxFrames samples, so frames must not exceed that.
        for (size_t c = 0; c < audioOutputs_.size(); ++c)
            ladspa.connect_port(instance_, audioOutputs_[c], c == 0 ? left : c == 1 ? right : scratch_.data());
        descriptor_->run_synth(instance_, frames, seqEvents_.data(), seqEvents_.size());
        // A mono synth wrote only the left buffer, so it is copied to the right.
        if (audioOutputs_.size() == 1) std::memcpy(right, left, frames * sizeof(float));
    }

private:
    void* handle_ = nullptr;
    const DSSI_Descriptor* descriptor_ = nullptr;
    LADSPA_Handle instance_ = nullptr;
    bool active_ = false;
    std::vector<float> controls_, silence_, scratch_;
    std::vector<unsigned long> audioOutputs_;
    std::vector<snd_seq_event_t> seqEvents_ = std::vector<snd_seq_event_t>(256);
};

}  // namespace

PeerFactory dssiPeer(const std::string& library) {
    return [library](double rate, uint32_t maxFrames, std::string* why) -> std::unique_ptr<PeerSynth> {
        auto synth = std::make_unique<DssiPeerSynth>(library, rate, maxFrames, why);
        if (!synth->ok()) return nullptr;
        return synth;
    };
}
