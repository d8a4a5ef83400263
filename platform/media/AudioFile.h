// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Audio files through libsndfile: open any format it reads, create WAV files of 32-bit float or
// 16-bit integer samples, and read or write interleaved float frames. Errors are kept as text
// that names the file and the cause.

#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

namespace platform {

enum class SampleFormat {
    Float32,
    Int16,
};

struct AudioFileInfo {
    double sampleRate = 0.0;
    int channels = 0;
    int64_t frames = 0;
    bool isFloat = false;
    int bitsPerSample = 0;  // 0 when the encoding has no fixed sample width
    std::string formatName;  // e.g. "WAV (Microsoft)"
    // The header promises more audio data than the file holds; `frames` counts what it holds.
    bool truncated = false;
};

class AudioFile {
public:
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // Opens an existing audio file for reading; null with *error (the text) and *code (the
    // library's error number) set when it cannot be opened or is not audio.
    static std::unique_ptr<AudioFile> openRead(const std::string& path, std::string* error = nullptr,
                                               int* code = nullptr);
    // Creates (or truncates) a WAV file; null with *error and *code set on failure.
    static std::unique_ptr<AudioFile> createWav(const std::string& path, double sampleRate, int channels,
                                                SampleFormat format, std::string* error = nullptr,
                                                int* code = nullptr);
    // The header of an audio file without keeping it open.
    static bool readInfo(const std::string& path, AudioFileInfo& info, std::string* error = nullptr);

    const AudioFileInfo& info() const { return info_; }
    const std::string& path() const { return path_; }

    // Interleaved frames of info().channels floats. Return the frames read (0 at the end) or
    // written; -1 on error, with lastError() set. Integer files are scaled to and from [-1, 1];
    // writing clips to that range.
    int64_t readFrames(float* interleaved, int64_t frames);
    int64_t writeFrames(const float* interleaved, int64_t frames);

    // Finishes the header and closes; false (with lastError()) when that fails. Later calls
    // repeat the first result. Called by the destructor if not called before.
    bool close();

    const std::string& lastError() const { return lastError_; }

private:
    AudioFile(sf_private_tag* file, const std::string& path, bool writing);
    void fillInfo(int format, int channels, int sampleRate, int64_t frames);

    sf_private_tag* file_;
    std::string path_;
    bool writing_;
    bool closedOk_ = true;
    AudioFileInfo info_;
    std::string lastError_;
};

}  // namespace platform
