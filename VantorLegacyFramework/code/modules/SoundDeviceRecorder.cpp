// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder files of the audio device: the looper's takes and seam tails on disk (raw
// frames of two native-order 32-bit floats, frame k at byte 8 k), their meta texts, the current
// slot, and the export of a take as a WAV file and the import of an audio file into a take.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "Bundle.h"
#include "DspGlobals.h"
#include "SoundDevice.h"
#include "Utils.h"
#include "Vizer.h"
#include "foundation/IOChannel.h"
#include "media/AudioFile.h"
#include "media/RateConverter.h"

namespace {

constexpr size_t kFrameBytes = 8;  // one recorder frame: left and right float

// Released once by the completion handler of an operation the caller waits for.
class Completion {
public:
    void signal() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    // Unbounded on purpose: the handler writes into the caller's memory, so the caller must not
    // return before it has run. The channel's worker always runs while the channel exists, and
    // closing the channel completes every queued operation (cancelled), so this always ends.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

long nowMs() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<long>(tv.tv_sec) * 1000L + static_cast<long>(tv.tv_usec / 1000);
}

// Export and import block the calling thread: the medium sinc converter keeps a 300-second take
// to a few seconds (the best one takes about four times as long) while staying well below what
// 16-bit output can show.
constexpr platform::RateConverter::Quality kConversionQuality = platform::RateConverter::Quality::Medium;

bool validIndex(int index) { return index >= 0 && index <= 3; }

bool laterThan(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Moves `from` over `to` in one step, so `to` keeps its old content unless the move succeeds.
// Across file systems (the cache and the documents may lie on different ones) the file is copied
// beside `to` and renamed into place instead.
bool replaceFile(const std::string& from, const std::string& to) {
    if (Bundle::rename(from, to) == 0) return true;
    if (errno != EXDEV) return false;
    return Bundle::copyFile(from, to) == 0;
}

// The stream formats the recorder's export and import handle: interleaved, native-order 32-bit
// floats, which is what the recorder files hold.
bool isInterleavedFloat32(const AudioStreamBasicDescription& f) {
    return (f.formatFlags & AudioStreamBasicDescription::kFlagIsFloat) &&
           !(f.formatFlags & AudioStreamBasicDescription::kFlagIsNonInterleaved) &&
           !(f.formatFlags & AudioStreamBasicDescription::kFlagIsBigEndian) && f.bitsPerChannel == 32 &&
           f.channelsPerFrame >= 1 && f.bytesPerFrame == 4 * f.channelsPerFrame &&
           f.bytesPerPacket == f.bytesPerFrame && f.sampleRate > 0.0;
}

// Converts a WAV file into 16-bit, 44.1 kHz, stereo, little-endian interleaved PCM at
// `destination`. The result is built at `workPath` and moved over the destination only when it
// is complete, so a failed conversion leaves an older destination as it was.
bool convertToCDAudioFormat(const std::string& source, const std::string& destination, const std::string& workPath) {
    if (!Bundle::exists(source)) fprintf(stderr, "Source path doesn't exist '%s.'\n", source.c_str());
    std::string error;
    int code = 0;
    auto reader = platform::AudioFile::openRead(source, &error, &code);
    if (!reader) {
        fprintf(stderr, "Error %ld, %s\n", static_cast<long>(code), error.c_str());
        return false;
    }
    auto writer = platform::AudioFile::createWav(workPath, 44100.0, 2, platform::SampleFormat::Int16, &error, &code);
    if (!writer) {
        fprintf(stderr, "Error %ld, %s\n", static_cast<long>(code), error.c_str());
        return false;
    }

    const int channels = reader->info().channels;
    const bool resample = reader->info().sampleRate != 44100.0;
    platform::RateConverter converter(2, reader->info().sampleRate, 44100.0, kConversionQuality);
    if (resample && !converter.valid()) {
        fprintf(stderr, "Error %ld, %s\n", -1L, converter.error().c_str());
        writer->close();
        Bundle::deleteFile(workPath);
        return false;
    }

    constexpr int64_t kBlock = 8192;
    std::vector<float> raw(static_cast<size_t>(kBlock * channels));
    std::vector<float> stereo(static_cast<size_t>(kBlock * 2));
    const int64_t outCapacity = kBlock * 2;  // what does not fit comes out on the next call
    std::vector<float> converted(static_cast<size_t>(outCapacity * 2));
    bool failed = false;
    bool endOfInput = false;
    while (!failed && !endOfInput) {
        const int64_t n = reader->readFrames(raw.data(), kBlock);
        if (n < 0) {
            fprintf(stderr, "%s\n", reader->lastError().c_str());
            failed = true;
            break;
        }
        endOfInput = n == 0;
        // Mono is heard on both sides; of more channels the first two are left and right.
        for (int64_t i = 0; i < n; ++i) {
            const float* frame = &raw[static_cast<size_t>(i * channels)];
            stereo[static_cast<size_t>(2 * i)] = frame[0];
            stereo[static_cast<size_t>(2 * i + 1)] = channels > 1 ? frame[1] : frame[0];
        }
        if (!resample) {
            if (n > 0 && writer->writeFrames(stereo.data(), n) != n) failed = true;
            continue;
        }
        int64_t offset = 0;
        for (;;) {
            platform::RateConverter::Result r;
            if (!converter.process(stereo.data() + 2 * offset, n - offset, converted.data(), outCapacity, endOfInput,
                                   r)) {
                fprintf(stderr, "%s\n", converter.error().c_str());
                failed = true;
                break;
            }
            offset += r.inputUsed;
            if (r.outputWritten > 0 && writer->writeFrames(converted.data(), r.outputWritten) != r.outputWritten) {
                failed = true;
                break;
            }
            // Input left over: convert on. At the end: drain until the converter gives nothing.
            if (endOfInput ? r.outputWritten == 0 : (offset >= n && r.outputWritten < outCapacity)) break;
        }
    }
    if (failed && !writer->lastError().empty()) fprintf(stderr, "%s\n", writer->lastError().c_str());
    if (!writer->close()) {
        fprintf(stderr, "%s\n", writer->lastError().c_str());
        failed = true;
    }
    const bool ok = !failed && replaceFile(workPath, destination);
    Bundle::deleteFile(workPath);  // left behind when the result was copied across file systems
    fputs(ok ? "Writer completed\n" : "Writer failed\n", stderr);
    return ok;
}

// Reads an audio file as frames of the client format: its channels mapped (mono to every
// channel, extra channels dropped, missing ones silent) and its rate converted.
class ClientReader {
public:
    ClientReader(platform::AudioFile& file, int channels, double rate)
        : file_(file),
          fileChannels_(file.info().channels),
          channels_(channels),
          resample_(file.info().sampleRate != rate),
          converter_(channels, file.info().sampleRate, rate, kConversionQuality) {}

    bool valid() const { return !resample_ || converter_.valid(); }
    const std::string& error() const { return error_; }

    // Up to `frames` client frames into `out`; 0 at the end, -1 on error.
    int64_t read(float* out, int64_t frames) {
        if (!resample_) return readMapped(out, frames);
        int64_t produced = 0;
        while (produced < frames) {
            if (pendingPos_ == pendingFrames_ && !eof_) {
                const int64_t n = readMapped(pending_.data(), kBlock);
                if (n < 0) return -1;
                pendingFrames_ = n;
                pendingPos_ = 0;
                eof_ = n == 0;
            }
            platform::RateConverter::Result r;
            if (!converter_.process(pending_.data() + pendingPos_ * channels_, pendingFrames_ - pendingPos_,
                                    out + produced * channels_, frames - produced, eof_, r)) {
                error_ = converter_.error();
                return -1;
            }
            pendingPos_ += r.inputUsed;
            produced += r.outputWritten;
            if (eof_ && r.outputWritten == 0) break;
        }
        return produced;
    }

private:
    static constexpr int64_t kBlock = 8192;

    int64_t readMapped(float* out, int64_t frames) {
        int64_t done = 0;
        raw_.resize(static_cast<size_t>(kBlock * fileChannels_));
        while (done < frames) {
            const int64_t want = std::min(kBlock, frames - done);
            const int64_t n = file_.readFrames(raw_.data(), want);
            if (n < 0) {
                error_ = file_.lastError();
                return -1;
            }
            for (int64_t i = 0; i < n; ++i) {
                const float* in = &raw_[static_cast<size_t>(i * fileChannels_)];
                float* o = out + (done + i) * channels_;
                for (int c = 0; c < channels_; ++c) {
                    o[c] = fileChannels_ == 1 ? in[0] : (c < fileChannels_ ? in[c] : 0.0f);
                }
            }
            done += n;
            if (n < want) break;
        }
        return done;
    }

    platform::AudioFile& file_;
    int fileChannels_;
    int channels_;
    bool resample_;
    platform::RateConverter converter_;
    std::vector<float> raw_;
    std::vector<float> pending_ = std::vector<float>(static_cast<size_t>(kBlock * channels_));
    int64_t pendingFrames_ = 0;
    int64_t pendingPos_ = 0;
    bool eof_ = false;
    std::string error_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Diagnostics

void printStatus(int status, const char* operation) {
    const auto u = static_cast<uint32_t>(status);
    const char chars[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                           static_cast<char>(u)};
    bool printable = true;
    for (char c : chars) printable = printable && std::isprint(static_cast<unsigned char>(c));
    char text[20];
    if (printable) {
        snprintf(text, sizeof(text), "'%c%c%c%c'", chars[0], chars[1], chars[2], chars[3]);
    } else {
        snprintf(text, sizeof(text), "%d", status);
    }
    fprintf(stderr, "Error: %s (%s)\n", operation, text);
}

void reportSuccess(int status, const char* operation) {
    if (status == 0) {
        fprintf(stderr, "%s\n", operation);
    } else {
        printStatus(status, operation);
    }
}

void reportError(int status, const char* operation) {
    if (status != 0) printStatus(status, operation);
}

// ---------------------------------------------------------------------------------------------
// Paths

std::string SoundDevice::recorderFilePath(int index) const {
    if (!vizer || !vizer->bundle()) return std::string();
    const std::string name = vizer->operatesAsPlugin()
                                 ? format("recorder-audio-plugin-%d.0%d", static_cast<int>(soundDeviceIndex), index)
                                 : format("recorder-audio.0%d", index);
    return vizer->bundle()->appPath(name);
}

std::string SoundDevice::recorderMetaPath(int index) const {
    const std::string path = recorderFilePath(index);
    return path.empty() ? path : path + "-meta";
}

// ---------------------------------------------------------------------------------------------
// Slots 15 to 27

bool SoundDevice::saveToWavFile(std::string /*path*/, int /*index*/, unsigned /*frames*/, bool /*convert*/) {
    return false;
}

unsigned SoundDevice::readFromWavFile(std::string /*path*/, int /*index*/, unsigned /*maxFrames*/) { return 0; }

bool SoundDevice::initRecorderFile(int index) {
    const std::string path = recorderFilePath(index);
    if (!validIndex(index) || path.empty()) return false;
    const DspGlobals* globals = vizer->globals();
    const double rate = globals ? globals->hostRate : 44100.0;

    auto opened = std::make_shared<Completion>();
    auto openError = std::make_shared<int>(0);
    {
        std::lock_guard<std::mutex> lock(recorderChannelsMutex);
        int flags = O_RDWR | O_CREAT;
        if (recorderChannels[index]) {
            // Reopening starts a new take: pending operations are dropped, and the old worker
            // has finished before the file is truncated, so no late write lands in the new take.
            recorderChannels[index]->close(platform::IOChannel::CloseMode::Stop);
            recorderChannels[index].reset();
            flags |= O_TRUNC;
        }
        // No O_APPEND (the channel refuses it anyway): every read and write names its offset.
        auto channel = std::make_unique<platform::IOChannel>(path, flags, 0755, [](int error) {
            if (error != 0) fprintf(stderr, "Got an error opening recorder file: %d (%s)\n", error, strerror(error));
        });
        const size_t second = static_cast<size_t>(rate) * kFrameBytes;
        channel->setLowWater(second);
        channel->setHighWater(second);
        // A one-frame read: it runs after the open, so its result says whether the file is open.
        channel->read(0, kFrameBytes, [opened, openError](bool done, const uint8_t*, size_t, int error) {
            if (!done) return;
            *openError = error;
            opened->signal();
        });
        recorderChannels[index] = std::move(channel);
    }
    opened->wait();
    if (*openError == 0) return true;
    // A channel that could not open its file is dropped, so that the next initRecorderFile is a
    // first opening again and does not truncate a file that may still hold a take.
    std::lock_guard<std::mutex> lock(recorderChannelsMutex);
    recorderChannels[index].reset();
    return false;
}

void SoundDevice::deleteRecorderFile(int index) {
    const std::string path = recorderFilePath(index);
    if (validIndex(index) && !path.empty()) Bundle::deleteFile(path);
}

void SoundDevice::writeRecorderFileMeta(int index, const std::string& text) {
    const std::string path = recorderMetaPath(index);
    if (!validIndex(index) || path.empty()) return;
    if (text.empty()) {
        Bundle::deleteFile(path);
    } else {
        Bundle::writeString(path, text);
    }
}

std::string SoundDevice::readRecorderFileMeta(int index) {
    const std::string path = recorderMetaPath(index);
    if (!validIndex(index) || path.empty() || !Bundle::isFile(path)) return std::string();
    return Bundle::loadString(path);
}

void SoundDevice::chunkFromFile(int index, int frameOffset, float2* destination, int frames, bool wait,
                                long startMs) {
    if (index < 0 || index > 3 || frameOffset < 0 || frames < 1) return;
    struct ReadState {
        size_t copied = 0;
        Completion completion;
    };
    auto state = std::make_shared<ReadState>();
    const size_t expected = static_cast<size_t>(frames) * kFrameBytes;
    auto* out = reinterpret_cast<uint8_t*>(destination);
    {
        std::lock_guard<std::mutex> lock(recorderChannelsMutex);
        if (!recorderChannels[index]) return;
        recorderChannels[index]->read(
            static_cast<off_t>(frameOffset) * static_cast<off_t>(kFrameBytes), expected,
            [state, out, expected, wait, startMs](bool done, const uint8_t* data, size_t size, int error) {
                if (error != 0) {
                    fprintf(stderr, "Read %zu bytes but got an error: %d!\n", size, error);
                } else if (size > 0 && out) {
                    const size_t n = std::min(size, expected - state->copied);
                    memcpy(out + state->copied, data, n);
                    state->copied += n;
                }
                if (!done) return;
                if (out && state->copied != expected)
                    fprintf(stderr, "Read %zu bytes of the %zu expected!\n", state->copied, expected);
                if (startMs != -1) fprintf(stderr, "  => Read chunk in %ldms\n", nowMs() - startMs);
                if (wait) state->completion.signal();
            });
    }
    if (wait) state->completion.wait();
}

void SoundDevice::chunkToFile(int index, int frameOffset, const float2* source, int frames, long startMs) {
    if (frameOffset < 0 || frames < 1 || index < 0 || index > 3 || !source) return;
    const size_t size = static_cast<size_t>(frames) * kFrameBytes;
    const size_t offset = static_cast<size_t>(frameOffset) * kFrameBytes;
    std::lock_guard<std::mutex> lock(recorderChannelsMutex);
    if (!recorderChannels[index]) return;
    // The channel copies the frames before this returns: the caller reuses its buffer at once.
    recorderChannels[index]->write(static_cast<off_t>(offset), source, size,
                                   [size, offset, startMs](size_t /*remaining*/, int error) {
                                       if (error != 0)
                                           fprintf(stderr, "Written %zu bytes at offset %zu, but got an error: %d!\n",
                                                   size, offset, error);
                                       if (startMs != -1)
                                           fprintf(stderr, "  => Wrote chunk in %ldms\n", nowMs() - startMs);
                                   });
}

int SoundDevice::durationOfRecording(int index) {
    const std::string path = recorderFilePath(index);
    if (!validIndex(index) || path.empty()) return 0;
    const int size = Bundle::fileSize(path);
    return size > 0 ? size / static_cast<int>(kFrameBytes) : 0;
}

int SoundDevice::currentRecorderIndex() {
    timespec dates[2] = {};
    bool hasDate[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const std::string path = recorderFilePath(i);
        struct stat st;
        if (!path.empty() && stat(path.c_str(), &st) == 0) {
            dates[i] = st.st_mtim;
            hasDate[i] = true;
        } else {
            fprintf(stderr, "Couldn't read recorder file #%d 's modification date: %s\n", i,
                    path.empty() ? "no application folder" : strerror(errno));
        }
    }
    // Whole nanoseconds: two slots marked within the same second must still be told apart.
    return hasDate[1] && (!hasDate[0] || laterThan(dates[1], dates[0])) ? 1 : 0;
}

void SoundDevice::currentRecorderIndex(int index) {
    const std::string path = recorderFilePath(index);
    if (!validIndex(index) || path.empty()) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The marked slot must come out later than the other one, even when the other was written
    // within the same tick of the file system's clock (its dates are coarser than this clock).
    if (index < 2) {
        const std::string other = recorderFilePath(1 - index);
        struct stat st;
        if (stat(other.c_str(), &st) == 0 && !laterThan(now, st.st_mtim)) {
            now = st.st_mtim;
            if (++now.tv_nsec >= 1000000000L) {
                now.tv_nsec = 0;
                ++now.tv_sec;
            }
        }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, now};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        fprintf(stderr, "Couldn't update recorder file #%d 's modification date: %s\n", index, strerror(errno));
}

bool SoundDevice::saveToWavFile(AudioStreamBasicDescription format, std::string destination, int index,
                                unsigned frames, bool convert) {
    if (!vizer || !vizer->bundle() || !validIndex(index)) return false;
    const std::string tmpPath = vizer->bundle()->cachePath("_tmp.wav");

    // Any failure below leaves the destination as it was and answers false: an export whose
    // file could not be created or written must neither replace nor delete an older export.
    bool ok = true;
    std::unique_ptr<platform::AudioFile> audio;
    if (!isInterleavedFloat32(format)) {
        printStatus(-1, "AudioFileCreateWithURL failed");
        fprintf(stderr, "  unsupported stream format for '%s'\n", tmpPath.c_str());
        ok = false;
    } else {
        std::string error;
        int code = 0;
        audio = platform::AudioFile::createWav(tmpPath, format.sampleRate, static_cast<int>(format.channelsPerFrame),
                                               platform::SampleFormat::Float32, &error, &code);
        if (!audio) {
            printStatus(code, "AudioFileCreateWithURL failed");
            fprintf(stderr, "  %s\n", error.c_str());
            ok = false;
        }
    }

    // The take is read through its channel, so it comes after every write already queued.
    struct ExportState {
        platform::AudioFile* audio = nullptr;
        size_t bytesPerPacket = 0;
        std::vector<uint8_t> partial;  // bytes of a packet split between two pieces
        bool failed = false;
        Completion completion;
    };
    auto state = std::make_shared<ExportState>();
    state->audio = audio.get();
    state->bytesPerPacket = format.bytesPerPacket;
    bool issued = false;
    {
        std::lock_guard<std::mutex> lock(recorderChannelsMutex);
        if (recorderChannels[index]) {
            issued = true;
            recorderChannels[index]->read(0, static_cast<size_t>(frames) * kFrameBytes,
                                          [state](bool done, const uint8_t* data, size_t size, int error) {
                if (error != 0) {
                    fprintf(stderr, "Read %zu bytes but got an error: %d!\n", size, error);
                    state->failed = true;
                } else if (size > 0 && state->audio && !state->failed && state->bytesPerPacket > 0) {
                    std::vector<uint8_t>& bytes = state->partial;
                    bytes.insert(bytes.end(), data, data + size);
                    const size_t packets = bytes.size() / state->bytesPerPacket;
                    if (packets > 0) {
                        const size_t used = packets * state->bytesPerPacket;
                        std::vector<float> samples(used / sizeof(float));
                        memcpy(samples.data(), bytes.data(), used);
                        if (state->audio->writeFrames(samples.data(), static_cast<int64_t>(packets)) !=
                            static_cast<int64_t>(packets)) {
                            printStatus(-1, "Couldn't write packets to file");
                            fprintf(stderr, "  %s\n", state->audio->lastError().c_str());
                            state->failed = true;
                        }
                        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(used));
                    }
                }
                if (done) state->completion.signal();
            });
        }
    }
    if (issued) {
        state->completion.wait();
    } else {
        fprintf(stderr, "Recorder file #%d is not open\n", index);
        ok = false;
    }
    if (state->failed) ok = false;
    if (audio && !audio->close()) {
        fprintf(stderr, "%s\n", audio->lastError().c_str());
        ok = false;
    }
    audio.reset();

    if (ok) {
        if (convert) {
            ok = convertToCDAudioFormat(tmpPath, destination, vizer->bundle()->cachePath("_tmp-cd.wav"));
        } else if (!replaceFile(tmpPath, destination)) {
            fprintf(stderr, "Couldn't move the export to '%s': %s\n", destination.c_str(), strerror(errno));
            ok = false;
        }
    }
    Bundle::deleteFile(tmpPath);
    return ok;
}

unsigned SoundDevice::readFromWavFile(AudioStreamBasicDescription format, std::string source, int index,
                                      unsigned maxFrames) {
    if (!validIndex(index)) return 0;
    std::string error;
    int code = 0;
    auto file = platform::AudioFile::openRead(source, &error, &code);
    if (!file) {
        printStatus(code, "ExtAudioFileOpenURL failed");
        fprintf(stderr, "  %s\n", error.c_str());
        return 0;
    }
    if (!isInterleavedFloat32(format)) {
        printStatus(-1, "ExtAudioFileSetProperty failed");
        fprintf(stderr, "  unsupported client format for '%s'\n", source.c_str());
        return 0;
    }
    const int channels = static_cast<int>(format.channelsPerFrame);
    ClientReader reader(*file, channels, format.sampleRate);
    if (!reader.valid()) {
        printStatus(-1, "ExtAudioFileSetProperty failed");
        fprintf(stderr, "  cannot convert '%s' from %g Hz to %g Hz\n", source.c_str(), file->info().sampleRate,
                format.sampleRate);
        return 0;
    }
    if (file->info().truncated)
        fprintf(stderr, "Audio file '%s' ends before its header says: importing the %lld frames it holds\n",
                source.c_str(), static_cast<long long>(file->info().frames));

    const int chunk = static_cast<int>(5 * format.sampleRate);
    const size_t chunkBytes = static_cast<size_t>(chunk) * kFrameBytes;
    const int64_t framesPerRead = static_cast<int64_t>(chunkBytes / format.bytesPerPacket);
    std::vector<float> buffer(chunkBytes / sizeof(float));
    unsigned written = 0;
    if (format.bytesPerPacket <= chunkBytes && maxFrames != 0) {
        for (;;) {
            const int64_t n = reader.read(buffer.data(), framesPerRead);
            if (n < 0) {
                printStatus(-1, "Couldn't read packets from file");
                fprintf(stderr, "  %s\n", reader.error().c_str());
                break;
            }
            if (n == 0) break;
            const size_t bytes = static_cast<size_t>(n) * format.bytesPerFrame;
            const size_t offset = static_cast<size_t>(written) * format.bytesPerFrame;
            struct WriteState {
                int error = 0;
                Completion completion;
            };
            auto state = std::make_shared<WriteState>();
            {
                std::lock_guard<std::mutex> lock(recorderChannelsMutex);
                if (!recorderChannels[index]) {
                    fprintf(stderr, "Recorder file #%d is not open\n", index);
                    break;
                }
                recorderChannels[index]->write(static_cast<off_t>(offset), buffer.data(), bytes,
                                               [state, bytes, offset](size_t /*remaining*/, int error) {
                                                   if (error != 0)
                                                       fprintf(stderr,
                                                               "Written %zu bytes at offset %zu, but got an error: %d!\n",
                                                               bytes, offset, error);
                                                   state->error = error;
                                                   state->completion.signal();
                                               });
            }
            state->completion.wait();
            // A chunk that did not reach the disk is not counted: the caller takes the result as
            // the length of the take.
            if (state->error != 0) break;
            written += static_cast<unsigned>(n);
            if (written >= maxFrames) break;
        }
    }
    return written;
}
