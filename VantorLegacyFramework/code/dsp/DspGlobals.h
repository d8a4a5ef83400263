// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rate and block constants of one graph. The render block writes hostRate and framesPerSlice
// (setting dirty) and calls sync(); nodes read the derived values.

#include <cstdint>

struct DspGlobals {
    float hostRate = 44100.0f;
    int framesPerSlice = 256;
    int dirty = 1;
    int voices = 4;
    int oversampling = 4;
    // The output stage decimates through half-band filters (the Live quality) rather than the
    // reference interpolator.
    bool halfBandDecimator = false;
    // The factor the reference sound is made at: rates given "per host second" and the time
    // constants fitted at the reference rate keep their meaning in seconds at another factor (the
    // Live quality's 2x). The factor at construction unless a quality sets it.
    int referenceOversampling = 4;
    float referenceRate = 0.0f;
    // hostRate x oversampling / referenceOversampling: the host rate as the reference factor
    // counts it, for generators that step once per internal frame with host-rate coefficients
    // (drift, wow, the echo's modulation and DC blocker). hostRate itself at the reference factor.
    float referenceHostRate = 0.0f;
    float syncedHostRate = 0.0f;
    int blockSize = 0;
    float blockSizeReciprocal = 0.0f;
    int blockBytes = 0;
    int blockFloats = 0;
    int hostFramesPer256Reference = 0;
    int hostFramesPerBlock = 0;
    int hostBlockBytes = 0;
    int hostBlockFloats = 0;
    float hostRateReciprocal = 0.0f;
    float internalRate = 0.0f;
    float internalRateReciprocal = 0.0f;
    float piOverInternalRate = 0.0f;
    float fourHundredPiOverInternalRate = 0.0f;
    float internalRateOverFourHundredPi = 0.0f;
    int framesIn300Seconds = 0;
    int framesIn10Milliseconds = 0;
    int previousBlockSize = 0;
    // Internal samples the graph has rendered, advanced after every pass. What is drawn or
    // scheduled per stretch of time keys on it rather than on where a block began, so a render
    // comes out the same however the host cuts its buffers.
    int64_t renderClock = 0;

    DspGlobals() = default;
    DspGlobals(int oversampling, int voices);

    // Recomputes the derived constants; the block size only when dirty or not yet set.
    void sync();
    // Only the rate-derived constants; a rate change marks the block size dirty for the next
    // sync(). previousBlockSize must be the size of the block rendered last (nodes read the
    // last frame of their previous block at that index), so whoever renders calls sync() once
    // per block, before it, and this where it needs the rate without starting a block.
    void syncRate();
};
