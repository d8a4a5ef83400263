// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/IOChannel.h"
#include "media/AudioFile.h"
#include "media/RateConverter.h"

namespace {

using namespace std::chrono_literals;
using platform::AudioFile;
using platform::AudioFileInfo;
using platform::IOChannel;
using platform::RateConverter;
using platform::SampleFormat;

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // A writable array, because mkdtemp replaces the X characters in place and returns the
        // same buffer.
        char pattern[] = "/tmp/corvan-media-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "/tmp";
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readAll(const std::string& path) {
    // Binary mode keeps each byte as stored. A file that cannot be opened reads as an empty
    // string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Zero crossings (upward) per second of one channel of interleaved frames.
double frequencyOf(const std::vector<float>& frames, int channels, int channel, double rate) {
    int first = -1, last = -1, count = 0;
    const size_t n = frames.size() / static_cast<size_t>(channels);
    for (size_t i = 1; i < n; ++i) {
        const float a = frames[(i - 1) * channels + channel];
        const float b = frames[i * channels + channel];
        // The test is strict on one side only, so a sample of exactly zero belongs to the upper
        // half and a crossing through it is counted once.
        if (a < 0.0f && b >= 0.0f) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++count;
        }
    }
    // One crossing spans no period, and first would equal last, making the division below one by
    // zero.
    if (count < 2) return 0.0;
    // The crossings enclose one period fewer than their number. With 10 crossings from frame 48 to
    // frame 480 at 48000 Hz, 9 * 48000 / 432 gives 1000 Hz.
    return (count - 1) * rate / (last - first);
}

std::vector<float> sine(double freq, double rate, int frames, int channels, float amp = 0.5f) {
    // Interleaved frames with the same value in each channel, starting at phase zero.
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] = amp * static_cast<float>(std::sin(2 * M_PI * freq * i / rate));
    return out;
}

// ---------------------------------------------------------------------------------------------
// IOChannel

// A read handler that collects the pieces and the final call.
struct ReadLog {
    // The handler may run on the channel's worker thread while the test's thread waits, so the
    // pieces are gathered under the lock.
    std::mutex mutex;
    std::vector<size_t> pieces;
    std::string bytes;
    // Starts at -1 so that a final call with error 0 can be told from no final call at all.
    int error = -1;
    std::promise<void> done;

    IOChannel::ReadHandler handler() {
        return [this](bool isDone, const uint8_t* data, size_t size, int err) {
            std::lock_guard<std::mutex> lock(mutex);
            // A call may bring data, the end, or both. An empty final call adds no piece, so
            // pieces lists only real data.
            if (size > 0) {
                pieces.push_back(size);
                bytes.append(reinterpret_cast<const char*>(data), size);
            }
            if (isDone) {
                error = err;
                // A promise takes one value only; a second final call would throw here.
                done.set_value();
            }
        };
    }
    // A future can be fetched from a promise only once, so wait() may be called once per ReadLog.
    void wait() { done.get_future().wait(); }
};

TEST(IOChannel, PositionedWritesLandAtTheirOffsetsEvenWhenAskedToAppend) {
    TempFolder dir;
    const std::string path = dir.file("f");
    writeAll(path, "0123456789");
    {
        // O_APPEND would send every pwrite to the end of the file on Linux; the channel drops it.
        IOChannel channel(path, O_RDWR | O_CREAT | O_APPEND, 0644);
        // Two bytes beyond the end of the ten-byte file, so the bytes at offsets 10 and 11 become
        // a hole that reads as zeros. The empty handler is allowed.
        channel.write(12, std::vector<uint8_t>{'X', 'Y'}, {});
        channel.write(2, std::vector<uint8_t>{'a', 'b', 'c'}, {});
        channel.write(0, std::vector<uint8_t>{'Z'}, {});
        ASSERT_TRUE(channel.waitIdle(5s));
    }
    // The length 14 is given because the text contains zero bytes, at which a plain literal would
    // stop: ten bytes, two zeros and "XY".
    EXPECT_EQ(readAll(path), std::string("Z1abc56789\0\0XY", 14));
}

TEST(IOChannel, WriteCopiesTheSourceBeforeReturning) {
    TempFolder dir;
    const std::string path = dir.file("f");
    // Declared outside the channel's block so that it outlives the channel whose handler refers to
    // it.
    std::promise<int> result;
    {
        IOChannel channel(path, O_RDWR | O_CREAT, 0644);
        std::string source = "original";
        channel.write(0, source.data(), source.size(), [&](size_t remaining, int error) {
            EXPECT_EQ(remaining, 0u);
            result.set_value(error);
        });
        // Overwrites the source while the write may still be queued. Had the channel kept only the
        // pointer, the file could end up with these bytes.
        source.assign("clobbered");
        EXPECT_EQ(result.get_future().get(), 0);
    }
    EXPECT_EQ(readAll(path), "original");
}

TEST(IOChannel, ReadsArriveInPiecesOfTheWaterMarksThenDone) {
    TempFolder dir;
    const std::string path = dir.file("f");
    std::string content(10000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    writeAll(path, content);

    IOChannel channel(path, O_RDWR, 0644);
    // With both marks at 4096 the size of a piece is fixed: 9000 bytes arrive as 4096, 4096 and a
    // rest of 808.
    channel.setLowWater(4096);
    channel.setHighWater(4096);
    ReadLog whole;
    channel.read(100, 9000, whole.handler());
    whole.wait();
    EXPECT_EQ(whole.error, 0);
    EXPECT_EQ(whole.pieces, (std::vector<size_t>{4096, 4096, 808}));
    EXPECT_EQ(whole.bytes, content.substr(100, 9000));

    // Past the end the read finishes early, without an error; beyond the end it brings nothing.
    ReadLog tail;
    // The file has 10000 bytes, so only the last 10 of the 100 asked for exist.
    channel.read(9990, 100, tail.handler());
    tail.wait();
    EXPECT_EQ(tail.error, 0);
    EXPECT_EQ(tail.bytes, content.substr(9990));
    ReadLog beyond;
    channel.read(20000, 8, beyond.handler());
    beyond.wait();
    EXPECT_EQ(beyond.error, 0);
    EXPECT_TRUE(beyond.bytes.empty());
}

TEST(IOChannel, OpenFailureReachesTheCleanupHandlerAndEveryOperation) {
    TempFolder dir;
    std::promise<int> cleanup;
    // O_CREAT creates the file but not the folder above it, hence ENOENT. The constructor itself
    // does not report this; the handlers do.
    IOChannel channel(dir.file("missing/f"), O_RDWR | O_CREAT, 0644, [&](int error) { cleanup.set_value(error); });
    ReadLog read;
    channel.read(0, 8, read.handler());
    read.wait();
    EXPECT_EQ(read.error, ENOENT);
    std::promise<std::pair<size_t, int>> written;
    channel.write(0, std::vector<uint8_t>(4, 1), [&](size_t remaining, int error) {
        written.set_value({remaining, error});
    });
    // The remaining count is the whole size, 4, since nothing was written.
    EXPECT_EQ(written.get_future().get(), std::make_pair(size_t{4}, ENOENT));
    EXPECT_EQ(cleanup.get_future().get(), ENOENT);
}

TEST(IOChannel, NormalCloseFinishesQueuedWorkAndStopCancelsIt) {
    TempFolder dir;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "normal");
        const std::string path = dir.file(stop ? "stop" : "normal");
        // What the handlers refer to is declared outside the channel's block, because handlers may
        // still run while the channel is being closed or destroyed.
        std::vector<int> errors;
        std::mutex mutex;
        std::promise<void> release;
        // A shared future can be copied, so the read handler holds its own copy instead of a
        // reference to a local.
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> cleanups{0};
        {
            IOChannel channel(path, O_RDWR | O_CREAT, 0644, [&](int error) {
                EXPECT_EQ(error, 0);
                ++cleanups;
            });
            // The first operation holds the worker, so the writes behind it are still queued.
            auto started = std::make_shared<std::promise<void>>();  // outlives a failed wait below
            std::future<void> running = started->get_future();
            channel.read(0, 1, [released, started](bool done, const uint8_t*, size_t, int) {
                // Only the final call signals and blocks. The file was just created and is empty,
                // so that call brings no data.
                if (!done) return;
                started->set_value();
                released.wait();
            });
            // The worker must have taken the read before the close: a stop would otherwise cancel
            // it here, on this thread, and its handler would wait for the release for ever.
            const bool holding = running.wait_for(5s) == std::future_status::ready;
            // If the wait timed out, the release has to come before the ASSERT leaves the block:
            // the channel is destroyed on the way out, and a read handler run then would otherwise
            // block on it.
            if (!holding) release.set_value();
            ASSERT_TRUE(holding) << "the worker did not start the first read";
            for (int i = 0; i < 3; ++i) {
                // Each write puts one letter at its own offset, so a full run leaves "abc" in the
                // file.
                channel.write(i, std::vector<uint8_t>{static_cast<uint8_t>('a' + i)}, [&](size_t, int error) {
                    std::lock_guard<std::mutex> lock(mutex);
                    errors.push_back(error);
                });
            }
            EXPECT_FALSE(channel.waitIdle(30ms));  // bounded: the worker is busy
            // The close must return while the first read is still held, as the release comes only
            // later on this same thread.
            channel.close(stop ? IOChannel::CloseMode::Stop : IOChannel::CloseMode::Normal);
            // Closed: later operations are refused at once.
            std::promise<int> late;
            channel.write(0, std::vector<uint8_t>{'!'}, [&](size_t, int error) { late.set_value(error); });
            // The answer arrives while the worker is still blocked, so the refusal cannot have
            // waited its turn in the queue.
            EXPECT_EQ(late.get_future().get(), ECANCELED);
            release.set_value();
            EXPECT_TRUE(channel.waitIdle(5s));
        }
        // Checked after the channel is gone, so a second cleanup call made by its destructor would
        // be counted as well.
        EXPECT_EQ(cleanups.load(), 1);
        if (stop) {
            // All three writes were queued behind the read, so a stop cancels each of them. Their
            // handlers are still called, and the file stays empty.
            EXPECT_EQ(errors, (std::vector<int>{ECANCELED, ECANCELED, ECANCELED}));
            EXPECT_EQ(readAll(path), "");
        } else {
            EXPECT_EQ(errors, (std::vector<int>{0, 0, 0}));
            EXPECT_EQ(readAll(path), "abc");
        }
    }
}

TEST(IOChannel, WriteErrorsAreReported) {
    // /dev/full accepts the open and fails every write, as a full disk does.
    IOChannel channel("/dev/full", O_RDWR, 0644);
    std::promise<std::pair<size_t, int>> written;
    channel.write(0, std::vector<uint8_t>(16, 0), [&](size_t remaining, int error) {
        written.set_value({remaining, error});
    });
    // All 16 bytes are reported as remaining, along with the error of the failed write.
    EXPECT_EQ(written.get_future().get(), std::make_pair(size_t{16}, ENOSPC));
}

// ---------------------------------------------------------------------------------------------
// AudioFile

TEST(AudioFile, FloatWavRoundTripIsExact) {
    TempFolder dir;
    const std::string path = dir.file("a.wav");
    std::vector<float> frames = sine(1000.0, 48000.0, 1000, 2);
    // Samples are interleaved, so indices 1 and 3 are the second channel of the first two frames.
    frames[1] = 1.75f;  // floats are kept as they are, beyond full scale too
    frames[3] = -3.0f;
    std::string error;
    auto out = AudioFile::createWav(path, 48000.0, 2, SampleFormat::Float32, &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(out->writeFrames(frames.data(), 600), 600);
    // Counts are in frames but the pointer moves in samples: 600 frames of 2 channels are 1200
    // floats.
    EXPECT_EQ(out->writeFrames(frames.data() + 1200, 400), 400);
    EXPECT_TRUE(out->close());

    AudioFileInfo info;
    ASSERT_TRUE(AudioFile::readInfo(path, info, &error)) << error;
    EXPECT_EQ(info.sampleRate, 48000.0);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 1000);
    EXPECT_TRUE(info.isFloat);
    EXPECT_EQ(info.bitsPerSample, 32);
    EXPECT_FALSE(info.truncated);

    auto in = AudioFile::openRead(path, &error);
    ASSERT_TRUE(in) << error;
    // Ten spare floats make room for five more frames, so the request for 1005 below would stay
    // within the buffer even if it were met in full.
    std::vector<float> back(frames.size() + 10);
    EXPECT_EQ(in->readFrames(back.data(), 1005), 1000);
    float more[20];
    // At the end of the data a read returns 0, which is not an error.
    EXPECT_EQ(in->readFrames(more, 10), 0);
    back.resize(frames.size());
    // Exact equality is right here, since floats are stored without conversion.
    EXPECT_EQ(back, frames);
}

TEST(AudioFile, SixteenBitWavScalesAndClips) {
    TempFolder dir;
    const std::string path = dir.file("b.wav");
    const std::vector<float> frames = {0.0f, 0.5f, -0.5f, 0.25f, 1.5f, -1.5f};
    auto out = AudioFile::createWav(path, 44100.0, 1, SampleFormat::Int16);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->writeFrames(frames.data(), 6), 6);
    ASSERT_TRUE(out->close());

    auto in = AudioFile::openRead(path);
    ASSERT_TRUE(in);
    EXPECT_FALSE(in->info().isFloat);
    EXPECT_EQ(in->info().bitsPerSample, 16);
    std::vector<float> back(6);
    ASSERT_EQ(in->readFrames(back.data(), 6), 6);
    // Values beyond full scale come back at the limit instead of wrapping round to the other sign.
    // The tolerance is one 16-bit step, because the largest positive sample is 32767 / 32768, just
    // below 1.0.
    const std::vector<float> expected = {0.0f, 0.5f, -0.5f, 0.25f, 1.0f, -1.0f};
    for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], expected[i], 1.0 / 32768) << i;
}

TEST(AudioFile, BadFilesGiveErrorsThatNameTheFile) {
    TempFolder dir;
    auto good = AudioFile::createWav(dir.file("good.wav"), 48000.0, 2, SampleFormat::Float32);
    const std::vector<float> frames = sine(440.0, 48000.0, 4800, 2);
    good->writeFrames(frames.data(), 4800);
    good->close();
    const std::string wav = readAll(dir.file("good.wav"));
    writeAll(dir.file("text.wav"), "this is not audio\n");
    // A WAV header takes at least 44 bytes, so 30 bytes end inside it, before any samples.
    writeAll(dir.file("header-only.wav"), wav.substr(0, 30));
    writeAll(dir.file("empty.wav"), "");
    mkdir(dir.file("folder.wav").c_str(), 0755);

    for (const char* name : {"missing.wav", "text.wav", "header-only.wav", "empty.wav", "folder.wav"}) {
        SCOPED_TRACE(name);
        std::string error;
        int code = 0;
        EXPECT_EQ(AudioFile::openRead(dir.file(name), &error, &code), nullptr);
        EXPECT_NE(error.find(dir.file(name)), std::string::npos) << error;
        EXPECT_GT(error.size(), dir.file(name).size() + 25) << error;  // a cause follows the name
        EXPECT_NE(code, 0);
    }

    std::string error;
    EXPECT_EQ(AudioFile::createWav(dir.file("missing/out.wav"), 48000.0, 2, SampleFormat::Float32, &error), nullptr);
    EXPECT_NE(error.find("missing/out.wav"), std::string::npos) << error;
    // The folder exists this time, so it is the channel count of zero that is refused.
    EXPECT_EQ(AudioFile::createWav(dir.file("zero.wav"), 48000.0, 0, SampleFormat::Float32, &error), nullptr);
    EXPECT_NE(error.find("unsupported"), std::string::npos) << error;
}

TEST(AudioFile, TruncatedDataIsFlaggedAndReadsWhatIsThere) {
    TempFolder dir;
    auto out = AudioFile::createWav(dir.file("full.wav"), 48000.0, 2, SampleFormat::Float32);
    const std::vector<float> frames = sine(440.0, 48000.0, 4800, 2);
    out->writeFrames(frames.data(), 4800);
    out->close();
    const std::string wav = readAll(dir.file("full.wav"));
    // A stereo float frame takes 8 bytes, so the samples fill 4800 * 8 = 38400 bytes and what is
    // left over is the header.
    const size_t header = wav.size() - 4800 * 8;
    // The header is kept unchanged and still announces 4800 frames, which is how the reader can
    // tell that data is missing.
    writeAll(dir.file("cut.wav"), wav.substr(0, header + 1000 * 8 + 3));  // 1000 frames and a partial one

    auto in = AudioFile::openRead(dir.file("cut.wav"));
    ASSERT_TRUE(in);
    EXPECT_TRUE(in->info().truncated);
    // The count is of whole frames present, not the number announced; the 3 stray bytes do not
    // make a frame.
    EXPECT_EQ(in->info().frames, 1000);
    std::vector<float> back(4800 * 2);
    EXPECT_EQ(in->readFrames(back.data(), 4800), 1000);
    // 1000 frames of 2 channels are 2000 floats; the rest of the buffer was never filled.
    back.resize(2000);
    EXPECT_EQ(back, std::vector<float>(frames.begin(), frames.begin() + 2000));
}

TEST(AudioFile, FullDiskFailsTheCreateOrTheWrite) {
    std::string error;
    // The header cannot be written to a full device.
    EXPECT_EQ(AudioFile::createWav("/dev/full", 48000.0, 2, SampleFormat::Float32, &error), nullptr);
    // The text the system gives for ENOSPC must be passed on, so that the user learns the cause.
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------------------------
// RateConverter

TEST(RateConverter, ConvertsAToneKeepingItsPitchLevelAndLength) {
    const int inFrames = 48000;
    const std::vector<float> in = sine(1000.0, 48000.0, inFrames, 2);
    RateConverter converter(2, 48000.0, 44100.0);
    ASSERT_TRUE(converter.valid()) << converter.error();
    EXPECT_EQ(converter.expectedOutputFrames(inFrames), 44100);

    // Fed in uneven blocks into a small output buffer, then drained.
    std::vector<float> out;
    std::vector<float> buffer(2 * 700);
    int64_t pos = 0;
    // Larger blocks overfill the output on purpose: 4096 input frames make about 3763 at the new
    // rate, while the buffer holds 700. The converter then takes only part of the block.
    const int blocks[] = {1, 333, 4096, 10000};
    int b = 0;
    for (;;) {
        // The end is announced only when all input has been taken. From then on n is 0 and the
        // input pointer, one past the last sample, is not to be read.
        const bool end = pos >= inFrames;
        const int64_t n = end ? 0 : std::min<int64_t>(blocks[b++ % 4], inFrames - pos);
        RateConverter::Result r;
        ASSERT_TRUE(converter.process(in.data() + 2 * pos, n, buffer.data(), 700, end, r)) << converter.error();
        // Advance by what was used and not by n, or the part of a block that was not taken would
        // be lost.
        pos += r.inputUsed;
        out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * r.outputWritten);
        // An empty result ends the loop only after the end of input. Earlier it can simply mean
        // that the converter needs more, as with the first block of a single frame.
        if (end && r.outputWritten == 0) break;
    }
    EXPECT_NEAR(static_cast<double>(out.size() / 2), 44100.0, 2.0);
    EXPECT_NEAR(frequencyOf(out, 2, 0, 44100.0), 1000.0, 1.0);
    // Both channels are measured, so a mix-up in the interleaving of one of them would show.
    EXPECT_NEAR(frequencyOf(out, 2, 1, 44100.0), 1000.0, 1.0);
    float peak = 0.0f;
    // The first and last 4000 samples, 2000 frames each, are left out, since the abrupt start and
    // stop of the tone can disturb the level there.
    for (size_t i = 4000; i < out.size() - 4000; ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST(RateConverter, RejectsBadRatesAndChannels) {
    // One fault per case: no channels, a zero input rate, a zero output rate, a negative rate, and
    // last two positive rates whose ratio of 1e9 is too large.
    struct Case {
        int channels;
        double in, out;
    } cases[] = {{0, 48000, 44100}, {2, 0, 44100}, {2, 48000, 0}, {2, 48000, -1}, {2, 1, 1e9}};
    for (const Case& c : cases) {
        RateConverter converter(c.channels, c.in, c.out);
        EXPECT_FALSE(converter.valid()) << c.channels << " " << c.in << " " << c.out;
        EXPECT_FALSE(converter.error().empty());
        RateConverter::Result r;
        float x[2] = {};
        // Using an invalid converter must fail cleanly instead of crashing. The array has room for
        // one frame of up to two channels.
        EXPECT_FALSE(converter.process(x, 1, x, 1, true, r));
    }
}

}  // namespace
