// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output stage: soft-clips the oversampled signal and decimates it to the host rate. Every
// sub-sample phase j of a host frame has its own host-rate sequence, cubically interpolated back
// to the instant of the group's first sub-sample one host frame earlier; the host frame is the
// mean of those estimates. The host-rate frames are the first frames of "out".

#include <memory>

#include "Dsp.h"
#include "HalfBandDecimator.h"
#include "Node.h"

class DownSampleNode : public Node {
public:
    // Port offsets from `portIndex`.
    enum Ports { In = 0, Out = 1 };
    struct Branch {
        float4 taps[4] = {};  // newest first
        float w0 = 0.0f, w1 = 0.0f, w2 = 0.0f, w3 = 0.0f;
    };

    int factor;
    float4 held{};
    std::unique_ptr<Branch[]> table;  // `factor` entries; entry 0 is never read
    int portIndex;
    dsp::HalfBandDecimator halfBandByTwo{2}, halfBandByFour{4};

    DownSampleNode(Graph* graph, int port);
    void process() override;
    // The decimator's history at rest.
    void reset() override;
    // Every branch's taps hold the same value as `held` (the half-band decimator in force: its
    // history is steady): a steady input decimates to itself again and the history stays as it
    // is. Nothing moves at rest.
    bool atRest() const override;

private:
    // The half-band decimator for the factor in force, or null for the interpolating one.
    dsp::HalfBandDecimator* halfBand();
    const dsp::HalfBandDecimator* halfBand() const;
};
