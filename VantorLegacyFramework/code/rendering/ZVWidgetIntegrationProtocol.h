// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screen that hosts widgets and renderers: the services they reach through it, on top of
// what every interface object may ask (ZVUIIntegrationProtocol). The shell's main view
// controller implements it with base answers, and the product's main screen overrides those that
// depend on its layout. Every widget, renderer and recognizer holds it weakly.
//
// The MIDI-learn badge, its panels and the alert presentation that controls need are
// ZVControlsScreen's (controls/ZVControlEngine.h); the main undo manager is also offered through
// ZVMainUndoManagerSource.

#include <memory>
#include <optional>
#include <string>

#include "ZVEngineFacade.h"
#include "ZVGeometry.h"
#include "ZVUIIntegrationProtocol.h"

namespace platform::ui {
class GestureRecognizerDelegate;
}
class ZVKnobWidgetDelegate;
class ZVShaderManager;
class ZVSwitchWidgetDelegate;
class ZVTextureManager;
class ZVTooltipProtocol;
class ZVWidget;

class ZVWidgetIntegrationProtocol : public virtual ZVUIIntegrationProtocol {
public:
    ~ZVWidgetIntegrationProtocol() override = default;

    // The layout is ready to be drawn and touched.
    virtual bool readyForAppearance() { return true; }
    // Registers a widget under an engine parameter name (sets its tag, range and value).
    virtual void uiAddToMap(const std::shared_ptr<ZVWidget>& widget, const std::string& parameterName) = 0;
    // Engine to screen: sets the value of the widget registered under the name.
    virtual void uiReceiveValueFromSynth(const std::string& parameterName, float value) = 0;
    // The shell's shader-function cache; renderers build their pipelines through it.
    virtual ZVShaderManager* shaderManager() = 0;
    // The process-wide texture manager, its textures ensured for the screen's device (main
    // screen); none in the shell.
    virtual std::shared_ptr<ZVTextureManager> textureManager() { return nullptr; }

    // Panel geometry in points.
    virtual unsigned visiblePanelWidth() { return 0; }
    virtual unsigned maxPanelHeight() { return 0; }
    virtual unsigned fullPanelHeight() { return 0; }
    virtual unsigned visiblePanelHeight() { return 0; }
    virtual unsigned visibleControllerHeight() { return 0; }

    virtual bool switchesSupportSwipeByDefault() { return false; }
    virtual void toggleKBScales() {}
    virtual void bigSwitch() {}
    virtual void controllerTypeChanged() {}
    virtual bool topControllerVisible() { return false; }
    virtual bool bottomControllerVisible() { return true; }
    virtual float motionOffsetX() { return 0; }
    virtual float motionOffsetY() { return 0; }
    virtual bool getLeftHanded() { return false; }
    virtual CGPoint panVelocity() { return CGPoint{0, 0}; }
    virtual void setPanVelocity(CGPoint) {}
    virtual void resetAutomaticPanning() {}
    virtual void showTooltip() {}
    virtual void hideTooltip() {}
    virtual void setTooltipFocus(ZVTooltipProtocol*) {}
    virtual std::string currentTooltipLegend() { return ""; }
    virtual std::string currentTooltipValue() { return ""; }
    virtual platform::ui::GestureRecognizerDelegate* gestureRecognizerDelegate() { return nullptr; }
    virtual ZVKnobWidgetDelegate* knobWidgetDelegate() { return nullptr; }
    virtual ZVSwitchWidgetDelegate* switchWidgetDelegate() { return nullptr; }

    // The size of the layout's root area in layout units; none when the screen does not say.
    virtual std::optional<CGSize> getRootWidgetSize() { return std::nullopt; }
};
