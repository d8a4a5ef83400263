// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's four-lane vector: one lane per voice. A GCC vector type, so arithmetic on it
// compiles to SSE on x86-64.

typedef float float4 __attribute__((vector_size(16)));

inline float4 float4Splat(float v) { return float4{v, v, v, v}; }

// The longest block the engine renders, in four-lane vectors.
constexpr int kMaxBlockSize = 256;
