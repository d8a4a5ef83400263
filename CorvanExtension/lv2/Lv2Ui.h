// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plug-in's panel in a host's window as an LV2 X11 UI: the format-neutral embedded panel
// (EmbeddedPanel) in the host's parent window, driven by the host's idle calls. The panel's
// parameter edits go to the host's control ports (with touch where the host offers it), so the
// host records them; values the engine takes by itself (a preset loaded, a state restored) are
// written to the ports as well, so the host's controls and automation lanes show them; host
// automation reaches the engine through the ports and the panel follows the engine.
//
// All entry points run on the host's UI thread; the panel itself lives on the plug-in's main
// thread.

#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "EmbeddedPanel.h"
#include "PluginMainThread.h"

namespace corvan::lv2 {

class Lv2Instance;

class Lv2Ui {
public:
    // Null, with the reason logged, when there is no display or the parent window is gone.
    static Lv2Ui* create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features);
    ~Lv2Ui();
    Lv2Ui(const Lv2Ui&) = delete;
    Lv2Ui& operator=(const Lv2Ui&) = delete;

    // 0 while the window lives; 1 once it is gone (the host should close the UI).
    int idle();
    // Warns in the host's log where no idle call comes in a few seconds.
    void warnWithoutIdle();
    // The host tells the value one of its control ports holds (port_event): the panel writes a port
    // only when the engine moved away from what the host holds.
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    // The host gives the UI a new size.
    int hostResized(int width, int height);
    // A host without embedding shows and hides the panel's own top-level window (0: done).
    int show();
    int hide();

private:
    Lv2Ui() = default;
    void sendEdits();
    // On the main thread: the control ports whose parameter the engine changed by itself (a preset
    // loaded, a state restored), queued for the next idle call.
    void followEngine();

    LV2_Log_Logger logger_{};
    LV2UI_Write_Function write_ = nullptr;
    LV2UI_Controller controller_ = nullptr;
    const LV2UI_Resize* hostResize_ = nullptr;
    const LV2UI_Touch* touch_ = nullptr;
    Lv2Instance* instance_ = nullptr;
    PluginMainThread::Hold mainThread_;  // while the panel is
    // Whether the host called idle(); shared with the check that warns without it.
    std::shared_ptr<std::atomic<bool>> idleHeard_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<EmbeddedPanel> panel_;
    const void* observer_ = nullptr;  // on the unit's parameter tree

    // Edits the panel made, waiting for the next idle call (filled on the main thread).
    struct Edit {
        uint32_t port;
        float value;
        int type;  // 0 value, 1 touch, 2 release
    };
    std::mutex editsMutex_;
    std::vector<Edit> edits_;
    // The engine's values of the ports it changed by itself, one per port (filled on the main
    // thread), and the value each port holds in the host as far as the UI knows (its own writes and
    // the host's port events).
    std::map<uint32_t, float> follow_;
    std::map<uint32_t, float> hostValues_;
    // Each parameter's engine value at the main thread's last look, and the host's restores then.
    std::vector<float> engineSeen_;
    uint64_t restoresSeen_ = 0;
};

}  // namespace corvan::lv2
