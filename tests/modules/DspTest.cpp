// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Dsp.h"

namespace {

TEST(DspSoftClip, StaysWithinUnitAndFollowsTheCubic) {
    // The cubic x * (1.5 - 0.5 x^2) inside [-1, 1], the clamp outside it.
    struct Case {
        float x;
        float y;
    };
    const Case cases[] = {{0.0f, 0.0f},      {0.5f, 0.6875f},  {-0.5f, -0.6875f}, {0.25f, 0.3671875f},
                          {0.9f, 0.9855f},   {1.0f, 1.0f},     {-1.0f, -1.0f},    {1.5f, 1.0f},
                          {-7.0f, -1.0f},    {1e30f, 1.0f},    {-INFINITY, -1.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(dsp::softClip(c.x), c.y, 1e-6f) << c.x;
        const float4 v = dsp::softClip(dsp::splat(c.x));
        for (int lane = 0; lane < 4; ++lane) EXPECT_NEAR(v[lane], c.y, 1e-6f) << c.x;
    }
    // Monotonic and bounded over a sweep.
    float previous = -2.0f;
    for (float x = -3.0f; x <= 3.0f; x += 0.01f) {
        const float y = dsp::softClip(x);
        EXPECT_LE(std::fabs(y), 1.0f);
        EXPECT_GE(y, previous - 1e-7f);
        previous = y;
    }
}

TEST(DspMinMax, PickAsTheComparisonDoesForEveryPairOfSpecialValues) {
    // vmin is a < b ? a : b and vmax a > b ? a : b, bit for bit: with NaN on either side or zeros
    // of opposite signs the comparison fails and the second operand is taken.
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, 1e-40f, -1e-40f, INFINITY, -INFINITY, NAN, -NAN};
    auto bits = [](float x) {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    for (float a : values) {
        for (float b : values) {
            const float4 lo = dsp::vmin(dsp::splat(a), float4{b, b, b, b});
            const float4 hi = dsp::vmax(dsp::splat(a), float4{b, b, b, b});
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(bits(lo[lane]), bits(a < b ? a : b)) << "vmin(" << a << ", " << b << ")";
                EXPECT_EQ(bits(hi[lane]), bits(a > b ? a : b)) << "vmax(" << a << ", " << b << ")";
            }
        }
    }
}

TEST(DspDrand, FirstValuesFollowTheLcgFromTheInitialSeed) {
    const uint32_t initial[4] = {1137007256u, 371872225u, 574573927u, 777384087u};
    dsp::DrandState state;
    uint32_t x[4] = {initial[0], initial[1], initial[2], initial[3]};
    for (int step = 0; step < 3; ++step) {
        const float4 r = dsp::drand(state);
        for (int lane = 0; lane < 4; ++lane) {
            x[lane] = x[lane] * 1103515245u + 12345u;
            const double expected = static_cast<double>(static_cast<int32_t>(x[lane])) * std::ldexp(1.0, -31);
            // The lane value is the signed step result scaled by 2^-31, to float precision.
            EXPECT_FLOAT_EQ(r[lane], static_cast<float>(expected)) << "step " << step << " lane " << lane;
            EXPECT_GE(r[lane], -1.0f);
            EXPECT_LT(r[lane], 1.0f);
            EXPECT_EQ(state.seed[lane], x[lane]);
        }
    }
    // The first draw, spelled out for lane 0: 1137007256 * 1103515245 + 12345 mod 2^32.
    dsp::DrandState fresh;
    const uint32_t first = static_cast<uint32_t>((1137007256ull * 1103515245ull + 12345ull) & 0xffffffffull);
    EXPECT_FLOAT_EQ(dsp::drand(fresh)[0],
                    static_cast<float>(static_cast<int32_t>(first) * std::ldexp(1.0, -31)));

    state.reset();
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(state.seed[lane], initial[lane]);
}

TEST(DspRounding, FloorAndTruncPerLane) {
    struct Case {
        float x;
        float floor;
        float trunc;
    };
    const Case cases[] = {{1.5f, 1.0f, 1.0f},       {-1.5f, -2.0f, -1.0f},   {2.0f, 2.0f, 2.0f},
                          {-2.0f, -2.0f, -2.0f},    {0.999f, 0.0f, 0.0f},    {-0.001f, -1.0f, 0.0f},
                          {0.0f, 0.0f, 0.0f},       {-0.0f, 0.0f, 0.0f},     {123456.5f, 123456.0f, 123456.0f},
                          {-123456.5f, -123457.0f, -123456.0f}};
    for (const Case& c : cases) {
        // Put the value in a different lane each time so every lane is exercised.
        for (int lane = 0; lane < 4; ++lane) {
            float4 v = dsp::splat(0.25f);
            v[lane] = c.x;
            const float4 f = dsp::vfloor(v), t = dsp::vtrunc(v);
            EXPECT_EQ(f[lane], c.floor) << c.x;
            EXPECT_EQ(t[lane], c.trunc) << c.x;
            EXPECT_EQ(f[(lane + 1) % 4], 0.0f);
            EXPECT_EQ(t[(lane + 1) % 4], 0.0f);
        }
    }
}

}  // namespace
