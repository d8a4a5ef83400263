// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvanPeer.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "CorvanExtension.h"
#include "Vizer.h"
#include "ZVCorvanAudioUnit.h"
#include "audiounit/AudioSession.h"
#include "audiounit/ScriptedHost.h"
#include "foundation/MainQueue.h"
#include "foundation/StorageRoots.h"

namespace {

// Renders the instrument in this process, through the extension, its audio unit and a scripted
// host, over a temporary copy of the presets. The constructor builds these in order, each needing
// the one before, and on failure fills in the reason and returns early with ok_ still false. After
// that, block() queues the events and renders, while idle() runs the main queue's pending work
// between blocks. The destructor takes the chain down from the host back to the extension and
// removes the folder last.
class CorvanPeer : public PeerSynth {
public:
    CorvanPeer(double rate, uint32_t maxFrames, const std::string& presetFile, EngineQuality quality,
               std::string* why) {
        (void)maxFrames;
        char pattern[] = "/tmp/corvan-bench-peers-XXXXXX";
        root_ = mkdtemp(pattern) ? pattern : "/tmp/corvan-bench-peers";
        const std::string resources = platform::defaultStorageRoots().resources;
        std::error_code ignored;
        std::filesystem::create_directories(root_ + "/shared/app", ignored);
        std::filesystem::copy(resources + "presets", root_ + "/shared/presets",
                              std::filesystem::copy_options::recursive, ignored);
        // Set before the extension starts its engine, so that the session already has the bench's
        // rate by then.
        platform::AudioSession::shared().setSampleRate(rate);
        extension_ = std::make_unique<CorvanExtension>(
            CorvanExtension::Roots{resources, root_ + "/app/", root_ + "/shared/", root_ + "/caches/"});
        if (!extension_->start()) {
            *why = "the engine did not start (resources in " + resources + ")";
            return;
        }
        unit_ = extension_->createAudioUnit(corvanInstrumentDescription());
        if (!unit_) {
            *why = "the instrument unit could not be made";
            return;
        }
        unit_->setPlayingQuality(quality);
        if (!presetFile.empty()) {
            // Read before anything plays, as a preset read at the engine's start lands (no
            // switch fade over a sound that is not there).
            Vizer* vizer = extension_->vizer();
            vizer->setPowered(false);
            std::string description, bank, name;
            const bool read = vizer->readPreset(root_ + "/shared/presets/" + presetFile, description, bank, name);
            // Power comes back on before the result is looked at, so a failed read does not leave
            // the engine switched off.
            vizer->setPowered(true);
            if (!read) {
                *why = "cannot read preset " + presetFile;
                return;
            }
        }
        host_ = std::make_unique<platform::ScriptedHost>(*unit_);
        host_->setFormat(rate);
        // The main queue's work runs between blocks, off the clock (a host's main thread).
        host_->runMainQueue = false;
        if (!host_->allocate()) {
            *why = "the instrument cannot render at this rate";
            return;
        }
        // Reached only when every step has worked; the factory hands out no peer without it.
        ok_ = true;
    }
    ~CorvanPeer() override {
        // The host was made over a reference to the unit, so it must go before the unit does.
        host_.reset();
        if (extension_) extension_->deactivate();
        unit_.reset();
        extension_.reset();
        // Work still queued on the shared main queue runs now, before the folder it might touch is
        // removed and before another peer uses the same queue.
        platform::MainQueue::shared().runUntilIdle();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    CorvanPeer(const CorvanPeer&) = delete;
    CorvanPeer& operator=(const CorvanPeer&) = delete;

    bool ok() const { return ok_; }

    void block(int64_t blockStart, uint32_t frames, const ScoreEvent* events, size_t count, float* left,
               float* right) override {
        // Event frames count from the start of the score, not of the block, so the host's clock is
        // moved to the block's first frame and the events are passed on with their frames
        // unchanged.
        host_->sampleTime = blockStart;
        for (size_t i = 0; i < count; ++i)
            host_->midi(events[i].frame, {events[i].bytes[0], events[i].bytes[1], events[i].bytes[2]});
        host_->renderBuffer(frames, left, right);
    }
    void idle() override { platform::MainQueue::shared().runUntilIdle(); }

private:
    std::string root_;
    std::unique_ptr<CorvanExtension> extension_;
    std::shared_ptr<ZVCorvanAudioUnit> unit_;
    std::unique_ptr<platform::ScriptedHost> host_;
    bool ok_ = false;
};

}  // namespace

PeerFactory corvanPeer(const std::string& presetFile, EngineQuality quality) {
    // The preset name and quality are captured by value, so the factory can outlive the arguments
    // it was made from.
    return [presetFile, quality](double rate, uint32_t maxFrames, std::string* why) -> std::unique_ptr<PeerSynth> {
        auto synth = std::make_unique<CorvanPeer>(rate, maxFrames, presetFile, quality, why);
        if (!synth->ok()) return nullptr;
        return synth;
    };
}
