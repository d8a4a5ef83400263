/*
 * Holds what the plug-in and its Turtle generator look up per variant, and the rule that turns
 * parameter identifiers into port symbols.
 */
#include "Lv2Plugin.h"

#include "ZVCorvanAudioUnit.h"

namespace corvan::lv2 {

const char* uriOf(Variant v) { return v == Variant::Effect ? kEffectUri : kInstrumentUri; }

platform::AudioComponentDescription descriptionOf(Variant v) {
    return v == Variant::Effect ? corvanAudioBridgeInsertDescription() : corvanInstrumentDescription();
}

const char* infoFolderOf(Variant v) { return v == Variant::Effect ? "effect" : "instrument"; }

// Works byte by byte: "2nd-cutoff" becomes "_2nd_cutoff", and an empty identifier becomes "_", so
// the result is never empty.
std::string portSymbol(const std::string& identifier) {
    std::string symbol;
    for (const char c : identifier) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        symbol += ok ? c : '_';
    }
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol.insert(symbol.begin(), '_');
    return symbol;
}

}  // namespace corvan::lv2
