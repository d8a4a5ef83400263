// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screen of the keyboard touch tests and bench: the engine facade over a Vizer and a
// notification centre, no shaders or atlases.

#include <memory>
#include <string>

#include "Vizer.h"
#include "ZVEngineFacade.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"

class KeyboardScreen : public ZVWidgetIntegrationProtocol {
public:
    explicit KeyboardScreen(Vizer* vizer) : facade(vizer) {}
    ZVVizerFacade facade;
    platform::NotificationCenter centre;
    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
};
