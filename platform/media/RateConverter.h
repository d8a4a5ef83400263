// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sample-rate conversion of interleaved float frames through libsamplerate, streamed: feed
// input blocks as they come and mark the last one, collect what each call produces.

#include <cstdint>
#include <string>

struct SRC_STATE_tag;

namespace platform {

class RateConverter {
public:
    enum class Quality {
        Best,    // band-limited sinc, best quality
        Medium,  // band-limited sinc, medium quality
        Fast,    // band-limited sinc, fastest
    };

    // ratio = output rate / input rate. valid() is false (with error()) for a bad ratio or
    // channel count.
    RateConverter(int channels, double inputRate, double outputRate, Quality quality = Quality::Best);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool valid() const { return state_ != nullptr; }
    const std::string& error() const { return error_; }
    int channels() const { return channels_; }
    double ratio() const { return ratio_; }

    struct Result {
        int64_t inputUsed = 0;      // frames of the input consumed
        int64_t outputWritten = 0;  // frames written to the output
    };
    // Converts as much of `input` as fits into `output`. Call again with the unused input (and
    // with no input at all after the last block, `endOfInput` true) until no output comes.
    // Returns false (with error()) on failure.
    bool process(const float* input, int64_t inputFrames, float* output, int64_t outputCapacity, bool endOfInput,
                 Result& result);

    // Back to the state of a new converter.
    void reset();

    // Output frames for `inputFrames` input frames, rounded to the nearest frame.
    int64_t expectedOutputFrames(int64_t inputFrames) const;

private:
    SRC_STATE_tag* state_ = nullptr;
    int channels_;
    double ratio_;
    std::string error_;
};

}  // namespace platform
