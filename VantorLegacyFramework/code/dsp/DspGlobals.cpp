// SPDX-License-Identifier: GPL-3.0-or-later
#include "DspGlobals.h"

// The derived rates and sizes stay zero until sync(); dirty starts at 1, so the first sync() sets
// the block size.
DspGlobals::DspGlobals(int oversampling_, int voices_)
    : voices(voices_), oversampling(oversampling_), referenceOversampling(oversampling_) {}

void DspGlobals::syncRate() {
    hostRateReciprocal = 1.0f / hostRate;
    internalRate = hostRate * static_cast<float>(oversampling);
    internalRateReciprocal = 1.0f / internalRate;
    // Compared before syncedHostRate is overwritten below, or a rate change would go unnoticed.
    if (syncedHostRate != hostRate) dirty = 1;

    // Fixed to 44.1 kHz whatever the host runs at: factor 4 gives 176400.
    referenceRate = static_cast<float>(referenceOversampling) * 44100.0f;
    // A ratio of small powers of two: exact, so the reference factor gives hostRate's own bits.
    referenceHostRate = hostRate * (static_cast<float>(oversampling) / static_cast<float>(referenceOversampling));
    syncedHostRate = hostRate;
    piOverInternalRate = 3.1415927f / internalRate;
    fourHundredPiOverInternalRate = 1256.6371f / internalRate;
    internalRateOverFourHundredPi = internalRate * 0.0007957747f;
    framesIn300Seconds = static_cast<int>(300.0f * hostRate);
    framesIn10Milliseconds = static_cast<int>(0.01f * hostRate);
}

void DspGlobals::sync() {
    syncRate();
    // Tested after syncRate(), which may itself have set dirty.
    if (!dirty && blockSize != 0) return;

    const int n = framesPerSlice * oversampling;
    // Rounds down to 256, 128 or 64, while smaller products stay as they are: 48 frames at 4x make
    // 192, so the block is 128.
    const int block = n >= 256 ? 256 : n >= 128 ? 128 : n >= 64 ? 64 : n;
    previousBlockSize = blockSize;
    if (block != blockSize) {
        blockSize = block;
        blockSizeReciprocal = block > 0 ? 1.0f / static_cast<float>(block) : 0.0f;
        blockBytes = block * 16;
        blockFloats = block * 4;
    }
    // Also when only the factor changed (an engine quality switch), the block staying the same.
    hostFramesPerBlock = oversampling > 0 ? block / oversampling : 0;
    // Sixteen bytes, or four floats, per four-lane frame.
    hostBlockBytes = hostFramesPerBlock * 16;
    hostBlockFloats = hostFramesPerBlock * 4;
    // The factor is 256 / 44100, and the cast truncates: 48 kHz gives 278.
    hostFramesPer256Reference = static_cast<int>(hostRate * 0.0058049886f);
    dirty = 0;
}
