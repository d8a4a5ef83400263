#pragma once
// The screen's user-interface services for views that are not layout widgets. Every operation is
// optional; the neutral answer means the screen does not offer it.

#include <optional>

#include "ui/text/Font.h"

class ZVUIIntegrationProtocol {
public:
    virtual ~ZVUIIntegrationProtocol() = default;

    // The font to use for `font` at the current screen size; none when the screen does not scale
    // fonts.
    virtual std::optional<platform::ui::Font> getScreenSizeFont(const platform::ui::Font&) { return std::nullopt; }
};
