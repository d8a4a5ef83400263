// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libsndfile writes a 32-bit float WAV file's fmt chunk in 16 bytes, without the cbSize field that
// every format other than plain PCM carries; strict readers (sox: "wave header missing extended
// part of fmt chunk") complain. The chunk is given the field (0: no extension) in place, taken from
// the padding chunk libsndfile puts before the data, so no sample moves.

#include <string>

namespace platform {

// On a finished WAV file: true when its fmt chunk now carries cbSize (or already did); false,
// leaving the file as it was, when the header is not one of libsndfile's float headers with room
// in a padding chunk, or the file cannot be rewritten.
bool addWavFloatCbSize(const std::string& path);

}  // namespace platform
