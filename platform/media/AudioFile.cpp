// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/AudioFile.h"

#include "media/WavFloatHeader.h"

#include <sndfile.h>

namespace platform {

namespace {

// Either pointer may be null, so callers that want just one of the text and the number, or
// neither, need no check of their own.
void setError(std::string* error, int* code, const std::string& text, int number) {
    if (error) *error = text;
    if (code) *code = number;
}

// libsndfile reads a file whose audio data ends early without complaint, reporting only the
// frames present; its header log marks the data chunk whose size is larger than what follows
// ("data : 384000 (should be 99942)"). Only the audio data chunk counts: a wrong RIFF size
// alone is common and harmless.
bool logShowsTruncatedData(SNDFILE* file) {
    // Zero-filled, and the call below is told of one byte less than its size, so the text stays
    // terminated even when the log fills the buffer.
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof(log) - 1);
    const std::string text(log);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline. Its end is then the end of the text, and start moves
        // past that, which stops the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // rfind with position 0 matches at the start of the line only. SSND is the name AIFF gives
        // its audio data chunk. A "should be" remark on a line for another chunk, such as RIFF, is
        // passed over.
        if ((line.rfind("data", 0) == 0 || line.rfind("SSND", 0) == 0) && line.find("(should be") != std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// Takes over the open handle, which close() releases. The constructor is private, so an object
// comes from openRead or createWav, each of which passes a handle that opened successfully.
AudioFile::AudioFile(SNDFILE* file, const std::string& path, bool writing)
    : file_(file), path_(path), writing_(writing) {}

// The result of close() is lost here. A writer that must know whether the file was finished has to
// call close() itself first; this second call then does nothing.
AudioFile::~AudioFile() { close(); }

// Fills info_ for both factories. The format value packs the container and the sample encoding
// into separate bits, and each mask below picks out one of them. Integer cases leave isFloat at
// its initial false, so this is meant to run once on a fresh object. A 16-bit WAV gives
// bitsPerSample 16 and isFloat false; a compressed encoding reaches the default and gives 0.
void AudioFile::fillInfo(int format, int channels, int sampleRate, int64_t frames) {
    info_.sampleRate = sampleRate;
    info_.channels = channels;
    info_.frames = frames;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT:
            info_.isFloat = true;
            info_.bitsPerSample = 32;
            break;
        case SF_FORMAT_DOUBLE:
            info_.isFloat = true;
            info_.bitsPerSample = 64;
            break;
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: info_.bitsPerSample = 8; break;
        case SF_FORMAT_PCM_16: info_.bitsPerSample = 16; break;
        case SF_FORMAT_PCM_24: info_.bitsPerSample = 24; break;
        case SF_FORMAT_PCM_32: info_.bitsPerSample = 32; break;
        default: info_.bitsPerSample = 0; break;
    }
    // This query is about the library rather than an open file, hence the null handle. It returns
    // 0 on success; otherwise formatName stays empty.
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof(major)) == 0 && major.name)
        info_.formatName = major.name;
}

std::unique_ptr<AudioFile> AudioFile::openRead(const std::string& path, std::string* error, int* code) {
    SF_INFO sfinfo{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfinfo);
    if (!file) {
        // There is no handle after a failed open, so the error text and number are asked for with
        // null, which libsndfile answers with the last open failure.
        setError(error, code, "Cannot open audio file '" + path + "': " + sf_strerror(nullptr), sf_error(nullptr));
        return nullptr;
    }
    if (sfinfo.channels < 1 || sfinfo.samplerate < 1) {
        // No AudioFile owns the handle yet, so it must be closed by hand on this path.
        sf_close(file);
        setError(error, code, "Cannot open audio file '" + path + "': no audio channels or no sample rate",
                 SF_ERR_MALFORMED_FILE);
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach. From here on the object
    // owns the handle and closes it on every path.
    std::unique_ptr<AudioFile> audio(new AudioFile(file, path, false));
    audio->fillInfo(sfinfo.format, sfinfo.channels, sfinfo.samplerate, sfinfo.frames);
    // The log is filled while sf_open parses the header, so it can be searched before any frame is
    // read.
    audio->info_.truncated = logShowsTruncatedData(file);
    return audio;
}

std::unique_ptr<AudioFile> AudioFile::createWav(const std::string& path, double sampleRate, int channels,
                                                SampleFormat format, std::string* error, int* code) {
    SF_INFO sfinfo{};
    // Adding a half before the cast rounds to the nearest whole rate: 44099.6 becomes 44100.1 and
    // is cut to 44100.
    sfinfo.samplerate = static_cast<int>(sampleRate + 0.5);
    sfinfo.channels = channels;
    sfinfo.format = SF_FORMAT_WAV | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    // Checked before sf_open, so a refused format neither creates a file nor truncates an existing
    // one.
    if (channels < 1 || sfinfo.samplerate < 1 || !sf_format_check(&sfinfo)) {
        setError(error, code,
                 "Cannot create WAV file '" + path + "': unsupported format (" + std::to_string(channels) +
                     " channels at " + std::to_string(sfinfo.samplerate) + " Hz)",
                 SF_ERR_UNSUPPORTED_ENCODING);
        return nullptr;
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &sfinfo);
    if (!file) {
        setError(error, code, "Cannot create WAV file '" + path + "': " + sf_strerror(nullptr), sf_error(nullptr));
        return nullptr;
    }
    // Integer files: out-of-range floats clip instead of wrapping around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The peak chunk carries the time of writing: the same audio would give different files.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    std::unique_ptr<AudioFile> audio(new AudioFile(file, path, true));
    // A new file starts with 0 frames; writeFrames adds to the count.
    audio->fillInfo(sfinfo.format, channels, sfinfo.samplerate, 0);
    return audio;
}

// On failure info is left untouched. On success the file is closed when the local pointer goes out
// of scope.
bool AudioFile::readInfo(const std::string& path, AudioFileInfo& info, std::string* error) {
    auto file = openRead(path, error);
    if (!file) return false;
    info = file->info();
    return true;
}

int64_t AudioFile::readFrames(float* interleaved, int64_t frames) {
    if (!file_ || writing_) {
        lastError_ = "Cannot read from '" + path_ + "': not open for reading";
        return -1;
    }
    if (frames <= 0) return 0;
    const sf_count_t n = sf_readf_float(file_, interleaved, frames);
    // A short count is normal at the end of the file, so only the handle's error state tells a
    // failure from the end. With an error the answer is -1 even if some frames arrived.
    if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        lastError_ = "Cannot read from '" + path_ + "': " + sf_strerror(file_);
        return -1;
    }
    return n;
}

int64_t AudioFile::writeFrames(const float* interleaved, int64_t frames) {
    if (!file_ || !writing_) {
        lastError_ = "Cannot write to '" + path_ + "': not open for writing";
        return -1;
    }
    if (frames <= 0) return 0;
    const sf_count_t n = sf_writef_float(file_, interleaved, frames);
    // A write has no normal reason to fall short, so any difference is an error, and info_.frames
    // is then not advanced.
    if (n != frames) {
        lastError_ = "Cannot write to '" + path_ + "': " + sf_strerror(file_);
        return -1;
    }
    info_.frames += n;
    return n;
}

// closedOk_ starts true and keeps the first outcome, which later calls return without touching the
// file.
bool AudioFile::close() {
    if (!file_) return closedOk_;
    if (writing_) sf_write_sync(file_);
    const int result = sf_close(file_);
    // Cleared even when sf_close reports an error, because the handle is gone either way. Later
    // reads and writes see null and answer -1.
    file_ = nullptr;
    if (result != 0) {
        // The text is looked up from the number, since there is no handle left to ask.
        lastError_ = "Cannot finish '" + path_ + "': " + sf_error_number(result);
        closedOk_ = false;
    }
    // A float file's fmt chunk gets its cbSize field, which strict readers expect.
    if (closedOk_ && writing_ && info_.isFloat && info_.bitsPerSample == 32) addWavFloatCbSize(path_);
    // The fmt rewrite above opens the file by its path, so it has to follow sf_close. Its own
    // result does not change this answer.
    return closedOk_;
}

}  // namespace platform
