#pragma once
// The screen that hosts widgets and renderers: the services they reach through it. The shell's
// main view controller implements it, and the product's main screen overrides parts of it. Every
// widget, renderer and recognizer holds it weakly.

#include <memory>
#include <optional>
#include <string>

#include "ZVEngineFacade.h"
#include "ZVGeometry.h"

namespace platform {
class NotificationCenter;
}
namespace platform::ui {
class TextField;
}
class ZVShaderManager;
class ZVTextureManager;
class ZVWidget;

class ZVWidgetIntegrationProtocol {
public:
    virtual ~ZVWidgetIntegrationProtocol() = default;

    // The engine facade; none before set-up.
    virtual ZVEngineFacade* vizer() = 0;
    // The screen's private notification centre.
    virtual platform::NotificationCenter* notificationCenter() = 0;
    // The shell's shader-function cache; renderers build their pipelines through it.
    virtual ZVShaderManager* shaderManager() = 0;
    // The process-wide texture manager, its textures ensured for the screen's device (main
    // screen); none in the shell.
    virtual std::shared_ptr<ZVTextureManager> textureManager() { return nullptr; }

    virtual bool switchesSupportSwipeByDefault() { return false; }
    virtual void showTooltip() {}
    virtual void hideTooltip() {}
    virtual std::string currentTooltipLegend() { return ""; }
    virtual std::string currentTooltipValue() { return ""; }
    virtual float motionOffsetX() { return 0; }
    virtual float motionOffsetY() { return 0; }
    // The size of the layout's root area in layout units; none when the screen does not say.
    virtual std::optional<CGSize> getRootWidgetSize() { return std::nullopt; }
    // Registers a widget under an engine parameter name (sets its tag, range and value).
    virtual void uiAddToMap(const std::shared_ptr<ZVWidget>& widget, const std::string& parameterName) = 0;
    // Engine to screen: sets the value of the widget registered under the name.
    virtual void uiReceiveValueFromSynth(const std::string& parameterName, float value) = 0;
    // Remembers which text input has the keyboard; none clears it.
    virtual void focusTextInput(platform::ui::TextField*) {}
};
