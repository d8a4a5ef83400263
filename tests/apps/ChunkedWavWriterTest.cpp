// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChunkedWavWriter.h"
#include "RenderReport.h"
#include "media/AudioFile.h"

namespace {

// A temporary folder for the test's WAV files.
struct TempFolder {
    // Empty when the folder could not be made; the tests must not go on with it, and the
    // destructor then removes nothing.
    std::string path;
    TempFolder() {
        // A writable array, since mkdtemp() puts the real name in place of the X characters.
        char pattern[] = "/tmp/corvan-chunked-wav-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the test program.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// Frame i of the test signal: each sample distinct, so a frame out of place or a swapped
// channel shows.
float leftAt(int64_t i) { return static_cast<float>(i) * 1e-6f; }
// The offset keeps the channels apart: over the longest case, 60002 frames, left stays between 0
// and about 0.06 and right between -0.5 and about -0.56.
float rightAt(int64_t i) { return -static_cast<float>(i) * 1e-6f - 0.5f; }

}  // namespace

// Writes each series of buffers, then reads the file back and compares every sample with the
// signal for its frame number, so lost, repeated or reordered frames show.
TEST(ChunkedWavWriter, BuffersOfAnyLengthLandInOrderAcrossPieces) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // Buffers that fill a piece exactly, overflow it, are longer than a piece.
    struct Case {
        // The longest buffer announced to the writer; the last case breaks that promise on
        // purpose.
        int maxFrames;
        std::vector<int> buffers;
    };
    const std::vector<Case> cases = {
        {256, std::vector<int>(200, 256)},
        {7, {1, 7, 3, 0, 7, 7}},
        {5000, {5000, 5000, 5000, 1, 4999, 5000, 17}},
        {20000, {20000, 3, 20000, 19999}},
        {100, {100, 20000, 50}},  // a buffer longer than promised
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::string path = folder.path + "/out" + std::to_string(c) + ".wav";
        std::unique_ptr<platform::AudioFile> file =
            platform::AudioFile::createWav(path, 48000.0, 2, platform::SampleFormat::Float32);
        ASSERT_TRUE(file) << path;
        render::ChunkedWavWriter writer(*file, cases[c].maxFrames);
        // Frame number of the current buffer's start within the whole file, and after the loop the
        // total expected in it.
        int64_t at = 0;
        for (const int n : cases[c].buffers) {
            std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                left[static_cast<size_t>(i)] = leftAt(at + i);
                right[static_cast<size_t>(i)] = rightAt(at + i);
            }
            const float* interleaved = writer.add(left.data(), right.data(), n);
            ASSERT_NE(interleaved, nullptr) << file->lastError();
            // What it answers is this buffer, interleaved (the level meter reads it).
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(interleaved[2 * i], leftAt(at + i)) << "case " << c << " frame " << at + i;
                ASSERT_EQ(interleaved[2 * i + 1], rightAt(at + i)) << "case " << c << " frame " << at + i;
            }
            at += n;
        }
        // Has to come before close(), or frames still held would not reach the file.
        ASSERT_TRUE(writer.flush()) << file->lastError();
        EXPECT_EQ(writer.framesHeld(), 0);
        ASSERT_TRUE(file->close());

        std::unique_ptr<platform::AudioFile> back = platform::AudioFile::openRead(path);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->info().frames, at) << "case " << c;
        std::vector<float> frames(2 * static_cast<size_t>(at));
        ASSERT_EQ(back->readFrames(frames.data(), at), at);
        for (int64_t i = 0; i < at; ++i) {
            // Exact comparison is right here: the samples are stored as 32-bit floats, so nothing
            // is rounded on the way.
            ASSERT_EQ(frames[2 * i], leftAt(i)) << "case " << c << " frame " << i;
            ASSERT_EQ(frames[2 * i + 1], rightAt(i)) << "case " << c << " frame " << i;
        }
    }
}

TEST(ChunkedWavWriter, AFileThatRefusesThePieceIsReported) {
    TempFolder folder;
    std::unique_ptr<platform::AudioFile> file =
        platform::AudioFile::createWav(folder.path + "/closed.wav", 44100.0, 2, platform::SampleFormat::Float32);
    ASSERT_TRUE(file);
    render::ChunkedWavWriter writer(*file, 512);
    std::vector<float> left(512, 0.25f), right(512, -0.25f);
    ASSERT_NE(writer.add(left.data(), right.data(), 512), nullptr);
    // Closed behind the writer's back, so that a later write is bound to fail while the writer
    // still holds the first 512 frames.
    ASSERT_TRUE(file->close());
    // A full piece goes to the writing thread when the next buffer finds no room; its refusal is
    // answered by the hand-over after it, or at the end.
    const int buffersToFill = render::ChunkedWavWriter::kChunkFrames / 512;
    for (int i = 0; i < buffersToFill; ++i) ASSERT_NE(writer.add(left.data(), right.data(), 512), nullptr);
    EXPECT_FALSE(writer.flush());
    EXPECT_NE(file->lastError().find("not open for writing"), std::string::npos) << file->lastError();
    // Starts as any non-null pointer so that the loop runs; it stops at the first refused buffer.
    const float* last = left.data();
    for (int i = 0; i <= buffersToFill && last; ++i) last = writer.add(left.data(), right.data(), 512);
    EXPECT_EQ(last, nullptr) << "a buffer was taken after the file refused a piece";
}

TEST(ChunkedWavWriter, TheMeterReadsEveryFrameWrittenInOrder) {
    TempFolder folder;
    std::unique_ptr<platform::AudioFile> file =
        platform::AudioFile::createWav(folder.path + "/metered.wav", 48000.0, 2, platform::SampleFormat::Float32);
    ASSERT_TRUE(file);
    // One meter is fed by the writer, the other directly with the same samples in the same order.
    render::LevelMeter written, direct;
    render::ChunkedWavWriter writer(*file, 300, &written);
    int64_t at = 0;
    // Pieces cut across buffers, and a buffer of silence among them.
    for (const int n : {300, 7, 300, 300, 0, 300, 299}) {
        std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n)), both;
        for (int i = 0; i < n; ++i) {
            // Silence up to frame 599, then a sine. The third buffer starts at 307, so it holds
            // both. The right channel peaks near 1.5, which gives the clipping count something to
            // find.
            left[static_cast<size_t>(i)] = at + i < 600 ? 0.0f : std::sin(0.01f * static_cast<float>(at + i));
            right[static_cast<size_t>(i)] = 1.5f * left[static_cast<size_t>(i)];
            both.push_back(left[static_cast<size_t>(i)]);
            both.push_back(right[static_cast<size_t>(i)]);
        }
        // Each buffer is repeated 40 times, 60240 frames in all; the empty one must be accepted as
        // well.
        for (int k = 0; k < 40; ++k) ASSERT_NE(writer.add(left.data(), right.data(), n), nullptr);
        // The meter counts samples, not frames, hence twice n for two channels.
        for (int k = 0; k < 40; ++k) direct.add(both.data(), 2 * static_cast<int64_t>(n));
        at += n;
    }
    // Frames still held may not have been metered yet, so the results are read only after this.
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(written.peak(), direct.peak());
    // Compared without a tolerance: rounding in a running sum depends on the order of the samples,
    // so both meters must have seen the same sequence.
    EXPECT_EQ(written.rms(), direct.rms());
    EXPECT_EQ(written.clipped(), direct.clipped());
    EXPECT_GT(written.clipped(), 0);
}
