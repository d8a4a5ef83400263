// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How finely the engine renders, chosen per instance. Studio is the reference sound: 4x
// oversampling and the interpolating decimator, bit for bit what the stored preset renders hold.
// Live renders at 2x through a half-band decimator for about half the cost, held to Studio's
// level and spectrum; what is given per second keeps its meaning (DspGlobals::referenceOversampling).

#include <cstdint>

enum class EngineQuality : uint8_t { Live = 0, Studio = 1 };

// The oversampling factor of a quality, for a graph whose reference factor is `reference`.
inline int oversamplingOf(EngineQuality q, int reference) { return q == EngineQuality::Live ? 2 : reference; }
