// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fonts and colours of the text stand-in. Fonts are asked for by name and resolved through
// fontconfig; the style fonts of the product are served by DejaVu faces (see Font.cpp's alias table).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Colour.h"

namespace platform::ui {

// The font every label falls back to when its font name is unknown.
inline constexpr const char* kFallbackFontName = "FuturaBT-Book";

using Color = platform::Colour;

class Font {
public:
    // The font of that name at pointSize, or none when the system has no font of that name (an alias
    // of the table, a family, a PostScript name or a full name, compared without case).
    // A point size that is not finite or below 0 counts as 0.
    static std::optional<Font> named(std::string_view name, double pointSize);
    // As named(), falling back to kFallbackFontName at the same size; each unknown name is logged once.
    static Font namedOrFallback(std::string_view name, double pointSize);

    const std::string& name() const { return name_; }
    double pointSize() const { return pointSize_; }
    Font withSize(double pointSize) const;

    // The face that serves the font, as Pango names it ("DejaVu Sans Bold"), without the size.
    const std::string& faceDescription() const { return face_; }

    bool operator==(const Font&) const = default;

private:
    Font(std::string name, std::string face, double pointSize)
        : name_(std::move(name)), face_(std::move(face)), pointSize_(pointSize) {}
    std::string name_;
    std::string face_;
    double pointSize_ = 0;
};

// Where the text stand-in's warnings go (stderr by default; null restores the default).
using TextLogHandler = std::function<void(std::string_view message)>;
void setTextLogHandler(TextLogHandler handler);
void textLog(std::string_view message);

}  // namespace platform::ui
