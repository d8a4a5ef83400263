// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a plug-in instance of any format offers the panel that shows it (Lv2PanelView): its
// engine without views and the unit over it, and the list of panels that hear of its end. The LV2
// and CLAP instances both are one, so one panel serves every format.

#include <memory>

class CorvanExtension;
class ZVCorvanPluginAudioUnit;

namespace corvan::lv2 {

class Lv2PanelHook;

class PanelEngine {
public:
    virtual ~PanelEngine() = default;
    // Main thread, all of them.
    virtual CorvanExtension* extension() const = 0;
    virtual bool engineRunning() const = 0;
    virtual std::shared_ptr<ZVCorvanPluginAudioUnit> pluginUnit() const = 0;
    virtual void addPanel(Lv2PanelHook* panel) = 0;
    virtual void removePanel(Lv2PanelHook* panel) = 0;
};

}  // namespace corvan::lv2
