// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvanLv2Peer.h"

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <optional>

#include "Lv2Peer.h"

namespace {

// Runs the instrument through the general LV2 peer while the environment points its user folders
// into a temporary folder. The constructor saves and replaces the three variables before it makes
// the plug-in, and block() and idle() only pass through to it. The destructor undoes this in
// reverse: plug-in, variables, folder.
constexpr const char* kInstrumentUri = "urn:corvan:lv2:instrument";

// The plug-in finds its user folders through these, when it is made and while it runs.
constexpr std::array<const char*, 3> kFolderVariables = {"CORVAN_DATA_DIR", "CORVAN_SHARED_DIR", "CORVAN_CACHE_DIR"};

class CorvanLv2Peer : public PeerSynth {
public:
    CorvanLv2Peer(const std::string& bundleDir, double rate, uint32_t maxFrames, std::string* why) {
        char pattern[] = "/tmp/corvan-bench-peers-lv2-XXXXXX";
        if (!mkdtemp(pattern)) {
            *why = "no temporary folder for the plug-in's user folders";
            return;
        }
        root_ = pattern;
        const std::array<std::string, 3> folders = {root_ + "/app/", root_ + "/shared/", root_ + "/caches/"};
        for (size_t i = 0; i < kFolderVariables.size(); ++i) {
            // Copied into a string because setenv may invalidate what getenv returned. An entry
            // stays empty when the variable was not set, which later means unset rather than set
            // to nothing.
            if (const char* old = getenv(kFolderVariables[i])) saved_[i] = old;
            setenv(kFolderVariables[i], folders[i].c_str(), 1);
        }
        // lv2Peer() gives a factory, called at once. A null result makes ok() false.
        synth_ = lv2Peer(kInstrumentUri, bundleDir)(rate, maxFrames, why);
    }
    ~CorvanLv2Peer() override {
        // The plug-in goes first, since it uses the variables and the folders while it runs.
        synth_.reset();
        for (size_t i = 0; i < kFolderVariables.size(); ++i) {
            if (saved_[i]) setenv(kFolderVariables[i], saved_[i]->c_str(), 1);
            else unsetenv(kFolderVariables[i]);
        }
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    CorvanLv2Peer(const CorvanLv2Peer&) = delete;
    CorvanLv2Peer& operator=(const CorvanLv2Peer&) = delete;

    bool ok() const { return synth_ != nullptr; }

    void block(int64_t blockStart, uint32_t frames, const ScoreEvent* events, size_t count, float* left,
               float* right) override {
        synth_->block(blockStart, frames, events, count, left, right);
    }
    void idle() override { synth_->idle(); }

private:
    std::string root_;
    std::array<std::optional<std::string>, 3> saved_;
    std::unique_ptr<PeerSynth> synth_;
};

}  // namespace

PeerFactory corvanLv2Peer(const std::string& bundleDir) {
    return [bundleDir](double rate, uint32_t maxFrames, std::string* why) -> std::unique_ptr<PeerSynth> {
        auto synth = std::make_unique<CorvanLv2Peer>(bundleDir, rate, maxFrames, why);
        // The constructor returned normally, so dropping the object here still runs its destructor
        // and cleans up.
        if (!synth->ok()) return nullptr;
        return synth;
    };
}
