// SPDX-License-Identifier: GPL-3.0-or-later
// The host hears when the patch changes outside its control ports: an edit (every panel edit ends
// in the engine's writePatchState) puts one state:StateChanged on the event output of the next
// run, and nothing after; a state the host restores itself is not told back.

#include <gtest/gtest.h>
#include <lv2/state/state.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Lv2PanelRig.h"
#include "Vizer.h"
#include "CorvanExtension.h"

CORVAN_LV2_PANEL_LEAK_SUPPRESSIONS

namespace {

using namespace panelrig;

// An event output the instance writes into, read back as the number of state:StateChanged objects.
class EventsOut {
public:
    explicit EventsOut(Lv2Instance* instance) {
        buffer_.assign(kBytes / 8, 0);
        instance->connectPort(corvan::lv2::kEventsOutPort, buffer_.data());
        rearm();
    }
    void rearm() {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer_.data());
        sequence->atom.size = kBytes - sizeof(LV2_Atom);
        sequence->atom.type = 0;
    }
    int stateChanges() {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(buffer_.data());
        const LV2_URID object = Host::get().map(LV2_ATOM__Object);
        const LV2_URID changed = Host::get().map(LV2_STATE__StateChanged);
        int count = 0;
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
            if (event->body.type != object) continue;
            const auto* body = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            if (body->body.otype == changed) ++count;
        }
        rearm();
        return count;
    }

private:
    static constexpr uint32_t kBytes = 8192;
    std::vector<uint64_t> buffer_;
};

// A host's retrieve function that hands back one factory preset's name.
const void* retrievePreset(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    if (key != Host::get().map(corvan::lv2::kFactoryPresetKey)) return nullptr;
    const char* name = static_cast<const char*>(handle);
    *size = std::strlen(name) + 1;
    *type = Host::get().map(LV2_ATOM__String);
    *flags = LV2_STATE_IS_POD;
    return name;
}

TEST(Lv2StateChanged, AnEditIsToldOnceAndARestoreIsNot) {
    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    EventsOut out(plugin.instance());
    plugin.run();
    EXPECT_EQ(out.stateChanges(), 0) << "nothing was edited since the start";

    onMain([&] { plugin.instance()->extension()->vizer()->writePatchState(); });
    plugin.run();
    EXPECT_EQ(out.stateChanges(), 1) << "an edit of the patch";
    plugin.run();
    EXPECT_EQ(out.stateChanges(), 0) << "told once";

    // Two edits between runs are one change to the host.
    onMain([&] {
        plugin.instance()->extension()->vizer()->writePatchState();
        plugin.instance()->extension()->vizer()->writePatchState();
    });
    plugin.run();
    EXPECT_EQ(out.stateChanges(), 1);

    char preset[] = "LEADS: SQUARE LEAD";
    ASSERT_EQ(plugin.instance()->restore(retrievePreset, preset, 0, nullptr), LV2_STATE_SUCCESS);
    plugin.run();
    EXPECT_EQ(out.stateChanges(), 0) << "the host's own restore is no change to tell it of";
}

// Opening the panel, drawing it and closing it edit nothing: a host must not take the session
// for changed because its user looked at the plug-in.
TEST(Lv2StateChanged, APanelOpenedAndClosedIsNoChange) {
    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    EventsOut out(plugin.instance());
    plugin.run();
    EXPECT_EQ(out.stateChanges(), 0);
    {
        Panel panel(plugin.instance());
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(i > 0 || panel.frame().has_value());
            plugin.run();
            EXPECT_EQ(out.stateChanges(), 0) << "run " << i << " with the panel open";
        }
    }
    plugin.run();
    EXPECT_EQ(out.stateChanges(), 0) << "after the panel closed";
}

// Factory presets chosen from the host's list while the panel shows the patch, the host running
// blocks all the while on its audio thread as hosts do: each is the host's own, told back neither
// while the restore runs nor afterwards, when the panel shows the preset's strips.
TEST(Lv2StateChanged, PresetsTheHostLoadsUnderAnOpenPanelAreNoChange) {
    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    EventsOut out(plugin.instance());
    plugin.run();
    EXPECT_EQ(out.stateChanges(), 0);
    Panel panel(plugin.instance());
    ASSERT_TRUE(panel.frame().has_value());
    const auto settle = [&](double seconds) {
        int told = 0;
        for (const double end = now() + seconds; now() < end;) {
            panel.frame();
            plugin.run();
            told += out.stateChanges();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return told;
    };
    EXPECT_EQ(settle(1.0), 0) << "with the panel open";
    std::vector<std::string> names;
    for (const auto& preset : plugin.instance()->unit()->factoryPresets())
        if (preset && preset->number >= 0) names.push_back(preset->name);
    ASSERT_GT(names.size(), 8u);
    for (size_t k : {size_t(0), size_t(3), size_t(8), size_t(0)}) {
        SCOPED_TRACE(names[k]);
        std::atomic<bool> restoring{true};
        std::atomic<int> toldMeanwhile{0};
        std::thread audio([&] {
            while (restoring.load()) {
                plugin.run();
                toldMeanwhile += out.stateChanges();
            }
        });
        std::vector<char> name(names[k].begin(), names[k].end());
        name.push_back('\0');
        const LV2_State_Status status = plugin.instance()->restore(retrievePreset, name.data(), 0, nullptr);
        restoring = false;
        audio.join();
        ASSERT_EQ(status, LV2_STATE_SUCCESS);
        EXPECT_EQ(toldMeanwhile.load(), 0) << "told while the restore ran";
        EXPECT_EQ(settle(1.5), 0) << "told after it, as the panel showed the preset";
    }
}

}  // namespace
