// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text/Font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace platform::ui {

namespace {

std::mutex gLogMutex;
TextLogHandler gLogHandler;

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

double sanitizedSize(double pointSize) { return std::isfinite(pointSize) && pointSize > 0 ? pointSize : 0.0; }

// The style fonts named by the product's resources, served by the DejaVu faces this system ships.
struct Alias {
    const char* name;
    const char* face;
};
constexpr Alias kAliases[] = {
    {"FuturaBT-Book", "DejaVu Sans"},
    {"FuturaBT-Light", "DejaVu Sans Light"},
    {"FuturaBT-Medium", "DejaVu Sans Bold"},
    {"FuturaBT-Bold", "DejaVu Sans Bold"},
    {"FuturaBT-BookItalic", "DejaVu Sans Oblique"},
    {"Futura", "DejaVu Sans"},
    {"Futura-Medium", "DejaVu Sans Bold"},
    // The settings pages' condensed bold.
    {"TradeGothicLTCom-BdCn20", "DejaVu Sans Condensed Bold"},
    {"TradeGothicLTCom-Cn18", "DejaVu Sans Condensed"},
};

// Every name under which fontconfig offers a face (families, PostScript names, full names), lowered,
// mapped to a Pango description of that face. Built once: the installed fonts do not change while
// the program runs.
const std::map<std::string, std::string>& installedFaces() {
    static const std::map<std::string, std::string> faces = [] {
        std::map<std::string, std::string> out;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                FcPattern* font = set->fonts[i];
                FcChar8* family = nullptr;
                if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
                // A family name alone means its regular face.
                for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n)
                    out.emplace(lowered(reinterpret_cast<const char*>(family)), reinterpret_cast<const char*>(family));
                // A PostScript or full name means that exact face: describe it by Pango's reading of
                // the fontconfig pattern (family, weight, slant, stretch).
                PangoFontDescription* desc = pango_fc_font_description_from_pattern(font, FALSE);
                char* text = pango_font_description_to_string(desc);
                const std::string face = text ? text : "";
                g_free(text);
                pango_font_description_free(desc);
                FcChar8* value = nullptr;
                if (FcPatternGetString(font, FC_POSTSCRIPT_NAME, 0, &value) == FcResultMatch && value)
                    out.emplace(lowered(reinterpret_cast<const char*>(value)), face);
                for (int n = 0; FcPatternGetString(font, FC_FULLNAME, n, &value) == FcResultMatch; ++n)
                    out.emplace(lowered(reinterpret_cast<const char*>(value)), face);
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        return out;
    }();
    return faces;
}

std::optional<std::string> faceFor(std::string_view name) {
    const std::string key = lowered(name);
    if (key.empty()) return std::nullopt;
    for (const Alias& alias : kAliases)
        if (lowered(alias.name) == key) return std::string(alias.face);
    const auto& faces = installedFaces();
    auto it = faces.find(key);
    if (it == faces.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<Font> Font::named(std::string_view name, double pointSize) {
    auto face = faceFor(name);
    if (!face) return std::nullopt;
    return Font(std::string(name), *face, sanitizedSize(pointSize));
}

Font Font::namedOrFallback(std::string_view name, double pointSize) {
    if (auto font = named(name, pointSize)) return *font;
    {
        static std::mutex mutex;
        static std::set<std::string, std::less<>> logged;
        std::lock_guard lock(mutex);
        if (logged.emplace(name).second)
            textLog("font \"" + std::string(name) + "\" not found, using \"" + kFallbackFontName + "\"");
    }
    // The fallback is in the alias table, so it always resolves.
    return *named(kFallbackFontName, pointSize);
}

Font Font::withSize(double pointSize) const { return Font(name_, face_, sanitizedSize(pointSize)); }

void setTextLogHandler(TextLogHandler handler) {
    std::lock_guard lock(gLogMutex);
    gLogHandler = std::move(handler);
}

void textLog(std::string_view message) {
    TextLogHandler handler;
    {
        std::lock_guard lock(gLogMutex);
        handler = gLogHandler;
    }
    if (handler)
        handler(message);
    else
        std::cerr << "text: " << message << '\n';
}

}  // namespace platform::ui
