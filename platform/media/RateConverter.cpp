// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/RateConverter.h"

#include <samplerate.h>

#include <cmath>

namespace platform {

// A zero, negative or NaN input rate gives ratio 0 instead of a division; the check in the body
// then refuses it.
RateConverter::RateConverter(int channels, double inputRate, double outputRate, Quality quality)
    : channels_(channels), ratio_(inputRate > 0.0 ? outputRate / inputRate : 0.0) {
    // Written as !(x > 0.0) so that NaN fails too. Returning early leaves state_ null, which is
    // what valid() tests.
    if (channels < 1 || !(inputRate > 0.0) || !(outputRate > 0.0) || !src_is_valid_ratio(ratio_)) {
        error_ = "Cannot convert from " + std::to_string(inputRate) + " Hz to " + std::to_string(outputRate) +
                 " Hz with " + std::to_string(channels) + " channels";
        return;
    }
    const int type = quality == Quality::Best     ? SRC_SINC_BEST_QUALITY
                     : quality == Quality::Medium ? SRC_SINC_MEDIUM_QUALITY
                                                  : SRC_SINC_FASTEST;
    int code = 0;
    state_ = src_new(type, channels, &code);
    if (!state_) error_ = std::string("Cannot create the rate converter: ") + src_strerror(code);
}

RateConverter::~RateConverter() {
    if (state_) src_delete(state_);
}

bool RateConverter::process(const float* input, int64_t inputFrames, float* output, int64_t outputCapacity,
                            bool endOfInput, Result& result) {
    // Cleared first, so a failed call reports no frames used or written.
    result = Result{};
    if (!state_) return false;
    SRC_DATA data{};
    data.data_in = input;
    // Null input counts as zero frames whatever inputFrames says, which is how the tail is drained
    // after the last block.
    data.input_frames = static_cast<long>(input ? inputFrames : 0);
    data.data_out = output;
    data.output_frames = static_cast<long>(outputCapacity);
    data.end_of_input = endOfInput ? 1 : 0;
    data.src_ratio = ratio_;
    const int code = src_process(state_, &data);
    if (code != 0) {
        error_ = std::string("Rate conversion failed: ") + src_strerror(code);
        return false;
    }
    result.inputUsed = data.input_frames_used;
    result.outputWritten = data.output_frames_gen;
    return true;
}

// Drops the samples the library holds from the previous stream. The ratio, channel count and last
// error text stay.
void RateConverter::reset() {
    if (state_) src_reset(state_);
}

// For 44100 to 48000 Hz, 1000 input frames give 1088.4, rounded to 1088. This is an estimate for a
// whole stream; a single process() call may return a different number.
int64_t RateConverter::expectedOutputFrames(int64_t inputFrames) const {
    return static_cast<int64_t>(std::llround(static_cast<double>(inputFrames) * ratio_));
}

}  // namespace platform
