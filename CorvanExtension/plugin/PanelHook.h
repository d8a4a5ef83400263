// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an instance knows of the panels showing it: they hear of its end before it goes. The
// panels live in the panel's shared object; the instance calls them only through this.

namespace corvan::lv2 {

class Lv2PanelHook {
public:
    virtual ~Lv2PanelHook() = default;
    // Main thread: the instance is going; the panel lets go of its engine.
    virtual void instanceGone() = 0;
};

}  // namespace corvan::lv2
