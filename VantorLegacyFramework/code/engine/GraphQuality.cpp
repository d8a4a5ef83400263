// SPDX-License-Identifier: GPL-3.0-or-later
// Switching the engine quality: the oversampling factor and the output stage's decimator. Every
// rate-derived constant follows on the next DspGlobals::sync(), as after a host rate change; the
// delay lines were sized for the larger factor (prepareForRate), the decimator clears its own
// history when the factor changes.
#include "Graph.h"

void Graph::setQuality(EngineQuality q) {
    const int factor = oversamplingOf(q, globals.referenceOversampling);
    const bool halfBand = q == EngineQuality::Live;
    if (factor == globals.oversampling && halfBand == globals.halfBandDecimator) return;
    globals.oversampling = factor;
    globals.halfBandDecimator = halfBand;
    globals.dirty = 1;
    globals.syncRate();
}

bool Graph::applyQualityRequest(bool quietPoint) {
    const EngineQuality wanted = requestedQuality();
    if (wanted == quality() || !(quietPoint || isResting())) return false;
    setQuality(wanted);
    return true;
}
