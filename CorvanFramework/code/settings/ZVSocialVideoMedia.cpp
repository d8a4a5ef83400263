// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSocialVideoMedia.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "ZVVideoLibrariesHint.h"
#include "foundation/AtomicFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace zvvideo {

namespace {

// Does the media work of the video through FFmpeg in three services: readStereo16() decodes a
// recording to 16-bit stereo, MovieWriter encodes pictures into a silent H.264 movie, and
// composeMovie() joins such a movie with the recording, copying the video packets and encoding the
// sound as AAC. Each service first goes through librariesReady(), because the FFmpeg functions are
// pointers that stay null until then. SoundInput is the decoder shared by reading and joining.
// Failures travel up as false or an error value with a text in `why`, destructors release whatever
// was opened, and the movies are written under a temporary path until complete.
constexpr int kMovieFramesPerSecond = 30;
constexpr int64_t kMovieBitRate = 16000000;
// Counted in frames: 300 at 30 frames a second is a key frame at least every ten seconds.
constexpr int kMovieKeyFrameInterval = 300;
// With the pause of 50 ms after each refusal, a full encoder gets about half a second before
// append() gives up.
constexpr int kAppendAttempts = 10;
// The rate for two channels; a mono recording is given half of it, 128000.
constexpr int64_t kSoundBitRate = 256000;

// Returns false so that a caller can record the reason and leave in one statement. A null `why` is
// allowed, as when a movie is finished after a failure that has already been reported.
bool failWith(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return false;
}

// FFmpeg's libraries are opened when the first video is made, not linked: with what they pull in
// they are some seventy shared libraries, which every start of the programs (and every host that
// loads the plug-in) would otherwise map and relocate before main, for a feature few runs use.
// Each pointer below stands in for FFmpeg's function of the same name, so the code of this
// namespace calls them unchanged.
#define ZV_FFMPEG_FUNCTIONS(X)                                                                                               \
    X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_read) X(av_audio_fifo_size) X(av_audio_fifo_write)           \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_compare_ts) X(av_find_best_stream) X(av_frame_alloc)          \
    X(av_frame_free) X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_unref) X(av_interleaved_write_frame)          \
    X(av_log_set_level) X(av_opt_set) X(av_packet_alloc) X(av_packet_clone) X(av_packet_free) X(av_packet_rescale_ts)         \
    X(av_packet_unref) X(av_read_frame) X(av_strerror) X(av_write_trailer) X(avcodec_alloc_context3) X(avcodec_find_encoder)  \
    X(avcodec_find_encoder_by_name) X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_copy)                        \
    X(avcodec_parameters_from_context) X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_receive_packet)    \
    X(avcodec_send_frame) X(avcodec_send_packet) X(avformat_alloc_output_context2) X(avformat_close_input)                    \
    X(avformat_find_stream_info) X(avformat_free_context) X(avformat_new_stream) X(avformat_open_input)                       \
    X(avformat_write_header) X(avio_closep) X(avio_open) X(sws_freeContext) X(sws_getCoefficients) X(sws_getContext)          \
    X(sws_scale) X(sws_setColorspaceDetails)
// Taking each type from FFmpeg's own header keeps pointer and function in step. The names live in
// this namespace and so are found before the global ones; a function used here but not in the list
// would bind to the global one and need linking.
#define ZV_DECLARE_FFMPEG(name) decltype(&::name) name = nullptr;
ZV_FFMPEG_FUNCTIONS(ZV_DECLARE_FFMPEG)
#undef ZV_DECLARE_FFMPEG

// Opens the libraries (once) and quiets their own chatter (encoder statistics): errors come back
// through the results. False with the reason when they cannot be had; nothing else here may run then.
bool librariesReady(std::string* why) {
    // Success or failure is decided once for the life of the process, so libraries installed while
    // the program runs are noticed only after a restart. Threads that arrive during the first call
    // wait for its result.
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        // The sonames of the versions the code was built against.
        const char* const names[] = {"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                     "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
                                     "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                     "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};
        std::vector<void*> handles;  // kept open for the life of the process
        // Opened with the libraries the others depend on first, so a failure names the library
        // that is really absent and not one that needs it.
        for (const char* name : names) {
            // RTLD_NOW brings unresolved symbols to light here rather than in the middle of a
            // movie, and RTLD_LOCAL keeps these names from serving other modules loaded into the
            // process.
            void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                // Read at once, since a later call of the loader replaces the message; it may be
                // null, in which case the library's name serves as the reason.
                const char* error = ::dlerror();
                failure = missingLibrariesReason(std::vector<std::string>(std::begin(names), std::end(names)),
                                                 error ? error : name);
                return;
            }
            handles.push_back(handle);
        }
        auto find = [&](const char* symbol) -> void* {
            // The handles are tried in turn and the first one that has the symbol wins, so the
            // list of functions need not say which library each comes from.
            for (void* handle : handles)
                if (void* found = ::dlsym(handle, symbol)) return found;
            // Only the first absent symbol is kept as the reason. The others are still looked up,
            // but a non-empty reason already closes off the rest of this code.
            if (failure.empty())
                failure = std::string("FFmpeg's libraries cannot be used: no ") + symbol + " in " + names[3] +
                          " and the libraries it uses";
            return nullptr;
        };
#define ZV_RESOLVE_FFMPEG(name) name = reinterpret_cast<decltype(name)>(find(#name));
        ZV_FFMPEG_FUNCTIONS(ZV_RESOLVE_FFMPEG)
#undef ZV_RESOLVE_FFMPEG
        if (failure.empty()) av_log_set_level(AV_LOG_ERROR);
    });
    // Can be read without a lock, because call_once makes the write visible to each caller that
    // returns from it.
    if (!failure.empty()) return failWith(why, failure);
    return true;
}

std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// One sample of a decoded frame as -1..1, whatever the decoder's layout.
float sampleOf(const AVFrame* f, int channel, int index) {
    const int channels = f->ch_layout.nb_channels;
    // Packed formats keep the channels interleaved in data[0], so stereo sample 5 of the right
    // channel is at 5 * 2 + 1 = 11. Planar formats keep one array per channel, reached through
    // extended_data, which also covers layouts with more channels than data has entries.
    switch (static_cast<AVSampleFormat>(f->format)) {
        // Unsigned 8-bit silence is 128, so 0 becomes -1 and 255 becomes about 0.99.
        case AV_SAMPLE_FMT_U8: return (f->data[0][index * channels + channel] - 128) / 128.0f;
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[index * channels + channel] / 32768.0f;
        // Divided as a double and narrowed afterwards, since a float cannot hold all 32-bit
        // integers.
        case AV_SAMPLE_FMT_S32: return float(reinterpret_cast<const int32_t*>(f->data[0])[index * channels + channel] / 2147483648.0);
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[index * channels + channel];
        case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double*>(f->data[0])[index * channels + channel]);
        case AV_SAMPLE_FMT_U8P: return (f->extended_data[channel][index] - 128) / 128.0f;
        case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(f->extended_data[channel])[index] / 32768.0f;
        case AV_SAMPLE_FMT_S32P: return float(reinterpret_cast<const int32_t*>(f->extended_data[channel])[index] / 2147483648.0);
        case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f->extended_data[channel])[index];
        case AV_SAMPLE_FMT_DBLP: return float(reinterpret_cast<const double*>(f->extended_data[channel])[index]);
        // A format not listed above is read as silence.
        default: return 0.0f;
    }
}

int16_t sample16Of(const AVFrame* f, int channel, int index) {
    // 16-bit samples pass through untouched, without the detour over float.
    if (f->format == AV_SAMPLE_FMT_S16)
        return reinterpret_cast<const int16_t*>(f->data[0])[index * f->ch_layout.nb_channels + channel];
    const float v = std::clamp(sampleOf(f, channel, index), -1.0f, 1.0f);
    // Full scale upward would be 32768, one more than 16 bits hold, so it is limited to 32767. A
    // sample of 0.5 becomes 16384 and -1 becomes -32768.
    return static_cast<int16_t>(std::lrint(std::min(v * 32768.0f, 32767.0f)));
}

// The first audio stream of a file, decoded frame by frame.
class SoundInput {
public:
    // These calls accept pointers that are still null, so an input whose open() failed halfway is
    // released correctly. The functions themselves must have been loaded, which is why users of
    // this class call librariesReady() first.
    ~SoundInput() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&decoder_);
        avformat_close_input(&format_);
    }

    bool open(const std::string& path, std::string* why) {
        int r = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
        if (r < 0) return failWith(why, "cannot open the recording \"" + path + "\": " + avText(r));
        if ((r = avformat_find_stream_info(format_, nullptr)) < 0) return failWith(why, "cannot read the recording: " + avText(r));
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        // The stream search also looks for a decoder, so the codec is tested together with the
        // index.
        if (stream_ < 0 || !codec) return failWith(why, "the recording has no audio track");
        decoder_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!decoder_ || !packet_ || !frame_) return failWith(why, "out of memory");
        if ((r = avcodec_parameters_to_context(decoder_, format_->streams[stream_]->codecpar)) < 0 ||
            (r = avcodec_open2(decoder_, codec, nullptr)) < 0)
            return failWith(why, "cannot decode the recording: " + avText(r));
        // Checked once here because the users go on to build a time base from the sample rate and
        // to index by channel without asking again.
        if (decoder_->ch_layout.nb_channels < 1 || decoder_->sample_rate <= 0)
            return failWith(why, "the recording's sound format is not usable");
        return true;
    }

    int channels() const { return decoder_->ch_layout.nb_channels; }
    int sampleRate() const { return decoder_->sample_rate; }

    // 1 with a frame, 0 at the end, -1 on a read or decode error.
    int next(const AVFrame** out, std::string* why) {
        // The decoder is asked for a frame first and fed only when it wants more, because one
        // packet can hold several frames.
        for (;;) {
            int r = avcodec_receive_frame(decoder_, frame_);
            if (r == 0) {
                *out = frame_;
                // The frame stays the property of this object and is overwritten by the next call,
                // so a caller must be done with it or copy it before then.
                return 1;
            }
            if (r == AVERROR_EOF) return 0;
            if (r != AVERROR(EAGAIN)) {
                failWith(why, "cannot decode the recording: " + avText(r));
                return -1;
            }
            r = av_read_frame(format_, packet_);
            if (r == AVERROR_EOF) {
                // An empty packet at the end of the file tells the decoder to give out the frames
                // it still holds; when these are used up it answers with end of file, and the loop
                // ends above.
                avcodec_send_packet(decoder_, nullptr);
                continue;
            }
            if (r < 0) {
                failWith(why, "cannot read the recording: " + avText(r));
                return -1;
            }
            // Packets of other streams, such as a cover picture, are released and passed over.
            if (packet_->stream_index != stream_) {
                av_packet_unref(packet_);
                continue;
            }
            r = avcodec_send_packet(decoder_, packet_);
            // The decoder takes its own reference to the data, so the packet is released whatever
            // the result was.
            av_packet_unref(packet_);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                failWith(why, "cannot decode the recording: " + avText(r));
                return -1;
            }
        }
    }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
};

}  // namespace

ReadEnd readStereo16(const std::string& path, const std::function<bool()>& reading,
                     const std::function<void(const int16_t* frames, size_t count)>& buffer, std::string* why) {
    if (!librariesReady(why)) return ReadEnd::failed;
    SoundInput input;
    if (!input.open(path, why)) return ReadEnd::failed;
    std::vector<int16_t> stereo;
    for (;;) {
        // Asked before each decoded frame, so a stop takes effect within one frame's worth of
        // sound, and also once before the end is noticed.
        if (!reading()) return ReadEnd::stopped;
        const AVFrame* frame = nullptr;
        const int got = input.next(&frame, why);
        if (got < 0) return ReadEnd::failed;
        if (got == 0) return ReadEnd::completed;
        const int count = frame->nb_samples;
        // A mono recording supplies the same channel to both sides; channels beyond the second are
        // ignored.
        const int right = frame->ch_layout.nb_channels > 1 ? 1 : 0;
        stereo.resize(size_t(count) * 2);
        for (int i = 0; i < count; ++i) {
            stereo[2 * size_t(i)] = sample16Of(frame, 0, i);
            stereo[2 * size_t(i) + 1] = sample16Of(frame, right, i);
        }
        // The samples lie in a buffer that the next frame reuses, so the callback has to take what
        // it needs during the call. The count is in frames, half the number of values.
        buffer(stereo.data(), size_t(count));
    }
}

// ---- the silent movie

struct MovieWriter::State {
    // First, so that it goes last: the temporary file is removed once the writer has let go of it.
    std::unique_ptr<platform::AtomicPath> target;
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int width = 0, height = 0;
    // Set once the file's header is out; append() and finish() refuse to run before that.
    bool headerWritten = false;
    bool finished = false;

    // The encoder and its frames go first, then the file is closed, then the container that owns
    // the file pointer is freed. This works from whatever stage open() reached.
    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Writes every packet the encoder has ready; false on a write error.
    bool drain(std::string* why) {
        for (;;) {
            int r = avcodec_receive_packet(encoder, packet);
            // Neither is an error: the encoder either wants another picture or, after the flush in
            // finish(), has given out its last packet.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return failWith(why, "the video encoder failed: " + avText(r));
            // The encoder counts in thirtieths of a second, but the container may choose a finer
            // unit when the header is written. With 1/15360, for example, picture 30 becomes
            // 15360, which is still one second.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the same one serves for
            // the next round.
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) return failWith(why, "cannot write the movie: " + avText(r));
        }
    }
};

// Constructor and destructor are defined here, after State, because the owning pointer needs the
// complete type in order to delete it.
MovieWriter::MovieWriter() = default;
MovieWriter::~MovieWriter() = default;

bool MovieWriter::open(const std::string& path, int width, int height, std::string* why) {
    if (!librariesReady(why)) return false;
    // 4:2:0 video stores colour at half the width and half the height, so both sides have to be
    // even.
    if (width <= 0 || height <= 0 || width % 2 || height % 2) return failWith(why, "the picture size is not usable for the movie");
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.width = width;
    s.height = height;
    // Written beside `path` and put in its place only once finished: a failure keeps the old movie.
    s.target = std::make_unique<platform::AtomicPath>(path);
    const std::string& temp = s.target->tempPath();
    // The container is named outright and not guessed from the ending of the temporary file's
    // name.
    int r = avformat_alloc_output_context2(&s.format, nullptr, "mp4", temp.c_str());
    if (r < 0 || !s.format) return failWith(why, "cannot create the movie writer: " + avText(r));
    // libx264 is preferred, and any other H.264 encoder that FFmpeg offers is taken when it is
    // absent.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return failWith(why, "no H.264 encoder is available");
    s.encoder = avcodec_alloc_context3(codec);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.encoder || !s.packet || !s.frame) return failWith(why, "out of memory");
    AVCodecContext* e = s.encoder;
    e->width = width;
    e->height = height;
    e->pix_fmt = AV_PIX_FMT_YUV420P;
    // With a unit of one frame, the picture's index can be used as its time stamp unchanged.
    e->time_base = AVRational{1, kMovieFramesPerSecond};
    e->framerate = AVRational{kMovieFramesPerSecond, 1};
    e->bit_rate = kMovieBitRate;
    e->gop_size = kMovieKeyFrameInterval;
    e->profile = FF_PROFILE_H264_HIGH;
    e->level = 41;
    e->sample_aspect_ratio = AVRational{1, 1};
    e->colorspace = AVCOL_SPC_BT709;
    e->color_primaries = AVCOL_PRI_BT709;
    e->color_trc = AVCOL_TRC_BT709;
    e->color_range = AVCOL_RANGE_MPEG;
    // A neighbourly share of the machine: the movie is not made in real time anyway.
    e->thread_count = 2;
    // The results of both settings are ignored on purpose of the fallback: these are private
    // options, and another encoder may not know them.
    av_opt_set(e->priv_data, "profile", "high", 0);
    av_opt_set(e->priv_data, "preset", "fast", 0);
    // MP4 keeps the encoder's parameter sets in the file header instead of in the stream. The flag
    // has to be set before the encoder is opened, since that is when they are produced.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(e, codec, nullptr)) < 0) return failWith(why, "cannot start the video encoder: " + avText(r));
    s.stream = avformat_new_stream(s.format, nullptr);
    if (!s.stream) return failWith(why, "cannot add the video track");
    // Copied only after the encoder is open, because the stream description needs the header data
    // made by opening it.
    if ((r = avcodec_parameters_from_context(s.stream->codecpar, e)) < 0) return failWith(why, "cannot add the video track: " + avText(r));
    s.stream->time_base = e->time_base;
    s.stream->avg_frame_rate = e->framerate;
    if ((r = avio_open(&s.format->pb, temp.c_str(), AVIO_FLAG_WRITE)) < 0)
        return failWith(why, "cannot write the movie \"" + path + "\": " + avText(r));
    if ((r = avformat_write_header(s.format, nullptr)) < 0) return failWith(why, "cannot write the movie: " + avText(r));
    s.headerWritten = true;
    // Format and size have to be filled in first, as the buffer below is allocated from them.
    s.frame->format = e->pix_fmt;
    s.frame->width = width;
    s.frame->height = height;
    if ((r = av_frame_get_buffer(s.frame, 0)) < 0) return failWith(why, "out of memory");
    // Blue, green, red, alpha is the byte order of Cairo's ARGB32 on little-endian machines. The
    // size stays the same, so only the colours are converted.
    s.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND,
                              nullptr, nullptr, nullptr);
    if (!s.scaler) return failWith(why, "cannot convert the pictures for the movie");
    // Full-range RGB in, studio-range BT.709 out, as the stream says.
    sws_setColorspaceDetails(s.scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16,
                             1 << 16);
    return true;
}

bool MovieWriter::append(const uint8_t* bgra, int stride, int64_t index, std::string* why) {
    if (!state_ || !state_->headerWritten || state_->finished) return failWith(why, "the movie is not open");
    State& s = *state_;
    // The encoder may still hold earlier pictures for looking ahead. If it shares this frame's
    // buffer, a new one is provided here, so that converting the next picture does not change one
    // already sent.
    int r = av_frame_make_writable(s.frame);
    if (r < 0) return failWith(why, "out of memory");
    const uint8_t* planes[1] = {bgra};
    const int strides[1] = {stride};
    // Converts into the writer's own frame, so the caller may repaint its surface as soon as
    // append() returns.
    sws_scale(s.scaler, planes, strides, 0, s.height, s.frame->data, s.frame->linesize);
    // Indexes have to rise from call to call. Index 45 is shown at 1.5 seconds.
    s.frame->pts = index;
    for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
        r = avcodec_send_frame(s.encoder, s.frame);
        // Packets are collected after each accepted picture, which keeps the encoder's output from
        // filling up.
        if (r == 0) return s.drain(why);
        if (r != AVERROR(EAGAIN)) return failWith(why, "the video encoder refused frame " + std::to_string(index) + ": " + avText(r));
        // Full: hand on what it has and give it a moment.
        if (!s.drain(why)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return failWith(why, "the video encoder did not take frame " + std::to_string(index) + " after " +
                             std::to_string(kAppendAttempts) + " attempts");
}

bool MovieWriter::finish(std::string* why) {
    if (!state_ || !state_->headerWritten) return failWith(why, "the movie is not open");
    State& s = *state_;
    if (s.finished) return true;
    s.finished = true;
    // A null picture marks the end: the encoder then gives out everything it was holding back, and
    // drain() writes it.
    int r = avcodec_send_frame(s.encoder, nullptr);
    if (r < 0 && r != AVERROR_EOF) return failWith(why, "the video encoder failed: " + avText(r));
    if (!s.drain(why)) return false;
    // The trailer completes the index that players need to find the pictures, so it must follow
    // the last packet and come before the file is closed.
    if ((r = av_write_trailer(s.format)) < 0) return failWith(why, "cannot finish the movie: " + avText(r));
    // Closing writes what is still buffered, so an error such as a full disk may show up only
    // here. It also clears the pointer, which keeps the destructor from closing the file a second
    // time.
    if ((r = avio_closep(&s.format->pb)) < 0) return failWith(why, "cannot finish the movie: " + avText(r));
    // Last of all, since only a closed and complete file may take the place of the one at the
    // target path.
    if (std::string reason; !s.target->commit(&reason)) return failWith(why, "cannot save the movie: " + reason);
    return true;
}

// ---- the final movie

namespace {

struct Output {
    AVFormatContext* format = nullptr;
    ~Output() {
        // An output file is opened separately from its container and has to be closed separately,
        // unlike an input, where avformat_close_input() does both. After a successful run the file
        // pointer is already null.
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

struct Input {
    AVFormatContext* format = nullptr;
    ~Input() { avformat_close_input(&format); }
};

struct SoundEncoder {
    AVCodecContext* encoder = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    // Counted in samples per channel, the unit of the sound encoder's time base.
    int64_t nextPts = 0;
    ~SoundEncoder() {
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        avcodec_free_context(&encoder);
    }
};

bool composeInto(Output& out, const std::string& moviePath, const std::string& audioPath, const std::string& outPath,
                 std::string* why) {
    // The objects declared from here on own what they open, so each early return below releases
    // everything. The video is copied packet by packet without encoding it again; only the sound
    // is converted.
    Input movie;
    int r = avformat_open_input(&movie.format, moviePath.c_str(), nullptr, nullptr);
    if (r < 0) return failWith(why, "cannot open the silent movie: " + avText(r));
    if ((r = avformat_find_stream_info(movie.format, nullptr)) < 0) return failWith(why, "cannot read the silent movie: " + avText(r));
    const int videoIndex = av_find_best_stream(movie.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) return failWith(why, "the silent movie has no video track");
    const AVStream* videoIn = movie.format->streams[videoIndex];

    SoundInput sound;
    if (!sound.open(audioPath, why)) return false;

    if ((r = avformat_alloc_output_context2(&out.format, nullptr, "mov", outPath.c_str())) < 0 || !out.format)
        return failWith(why, "cannot create the final movie: " + avText(r));
    AVStream* videoOut = avformat_new_stream(out.format, nullptr);
    if (!videoOut || avcodec_parameters_copy(videoOut->codecpar, videoIn->codecpar) < 0)
        return failWith(why, "cannot add the video track to the final movie");
    // The tag stored in the MP4 belongs to that container; 0 lets the MOV writer choose its own.
    videoOut->codecpar->codec_tag = 0;
    videoOut->time_base = videoIn->time_base;
    videoOut->avg_frame_rate = videoIn->avg_frame_rate;

    SoundEncoder aac;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return failWith(why, "no AAC encoder is available");
    aac.encoder = avcodec_alloc_context3(codec);
    aac.frame = av_frame_alloc();
    if (!aac.encoder || !aac.frame) return failWith(why, "out of memory");
    AVCodecContext* e = aac.encoder;
    // Recordings with more than two channels keep the first two.
    const int channels = std::min(sound.channels(), 2);
    e->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e->sample_rate = sound.sampleRate();
    av_channel_layout_default(&e->ch_layout, channels);
    // Gives 256000 for stereo and 128000 for mono.
    e->bit_rate = kSoundBitRate * channels / 2;
    // One unit is one sample, so at 44100 a block of 1024 samples lasts about 23 ms.
    e->time_base = AVRational{1, e->sample_rate};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(e, codec, nullptr)) < 0) return failWith(why, "cannot start the sound encoder: " + avText(r));
    AVStream* soundOut = avformat_new_stream(out.format, nullptr);
    if (!soundOut || avcodec_parameters_from_context(soundOut->codecpar, e) < 0)
        return failWith(why, "cannot add the sound track to the final movie");
    soundOut->time_base = e->time_base;
    // Decoded blocks and AAC frames differ in size, and the queue evens this out. The capacity is
    // only a starting size, as writing enlarges it when needed.
    aac.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, std::max(e->frame_size, 1024) * 4);
    if (!aac.fifo) return failWith(why, "out of memory");

    if ((r = avio_open(&out.format->pb, outPath.c_str(), AVIO_FLAG_WRITE)) < 0)
        return failWith(why, "cannot write the final movie \"" + outPath + "\": " + avText(r));
    // May replace the time bases suggested above with the container's own, which is why packets
    // are rescaled just before they are written and not earlier.
    if ((r = avformat_write_header(out.format, nullptr)) < 0) return failWith(why, "cannot write the final movie: " + avText(r));

    AVPacket* videoPacket = av_packet_alloc();
    AVPacket* soundPacket = av_packet_alloc();
    std::deque<AVPacket*> soundQueue;
    // Frees both packets and whatever is still queued on each way out. It is declared after the
    // things it refers to and is therefore destroyed before them.
    struct Cleanup {
        AVPacket*& a;
        AVPacket*& b;
        std::deque<AVPacket*>& queue;
        ~Cleanup() {
            av_packet_free(&a);
            av_packet_free(&b);
            for (AVPacket* p : queue) av_packet_free(&p);
        }
    } cleanup{videoPacket, soundPacket, soundQueue};
    if (!videoPacket || !soundPacket) return failWith(why, "out of memory");

    // Moves what the sound encoder has ready into the queue.
    auto collectSound = [&]() -> bool {
        for (;;) {
            int got = avcodec_receive_packet(e, soundPacket);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return failWith(why, "the sound encoder failed: " + avText(got));
            // The clone holds its own reference to the data, so the one working packet can be
            // released and filled again.
            soundQueue.push_back(av_packet_clone(soundPacket));
            av_packet_unref(soundPacket);
        }
    };
    auto encodeSound = [&](int count) -> bool {
        // Normally a full encoder frame; the very last one may be shorter.
        aac.frame->nb_samples = count;
        aac.frame->format = e->sample_fmt;
        aac.frame->sample_rate = e->sample_rate;
        // A fresh buffer is needed each time, because the frame is emptied again after sending and
        // the encoder may still hold the earlier data.
        if (av_channel_layout_copy(&aac.frame->ch_layout, &e->ch_layout) < 0 || av_frame_get_buffer(aac.frame, 0) < 0)
            return failWith(why, "out of memory");
        av_audio_fifo_read(aac.fifo, reinterpret_cast<void**>(aac.frame->data), count);
        aac.frame->pts = aac.nextPts;
        // Time advances by the samples really taken, so the sound stays continuous whatever sizes
        // the decoder delivers.
        aac.nextPts += count;
        const int sent = avcodec_send_frame(e, aac.frame);
        av_frame_unref(aac.frame);
        if (sent < 0) return failWith(why, "the sound encoder failed: " + avText(sent));
        return collectSound();
    };
    bool soundDone = false, soundFlushed = false;
    std::vector<float> planes[2];
    // Feeds the encoder until it has a packet for the queue or the sound is over.
    auto produceSound = [&]() -> bool {
        while (soundQueue.empty() && !soundDone) {
            // A frame size of 0 means that the encoder takes blocks of any length, and 1024 is
            // then used.
            const int frameSize = e->frame_size > 0 ? e->frame_size : 1024;
            // Stored samples are used up before more are decoded. With frames of 1024, a decoded
            // block of 4096 feeds four of them.
            if (av_audio_fifo_size(aac.fifo) >= frameSize) {
                if (!encodeSound(frameSize)) return false;
                continue;
            }
            // Reached only with an empty packet queue and less than a frame left in the sample
            // queue after the flush, so nothing more can come.
            if (soundFlushed) {
                soundDone = true;
                break;
            }
            const AVFrame* decoded = nullptr;
            const int got = sound.next(&decoded, why);
            if (got < 0) return false;
            if (got == 0) {
                // What remains at the end is shorter than a frame and is sent as it is, so the
                // last moment of the recording is not lost. The empty frame after it makes the
                // encoder give out its delayed packets.
                if (av_audio_fifo_size(aac.fifo) > 0 && !encodeSound(av_audio_fifo_size(aac.fifo))) return false;
                avcodec_send_frame(e, nullptr);
                if (!collectSound()) return false;
                soundFlushed = true;
                continue;
            }
            const int count = decoded->nb_samples;
            void* data[2];
            for (int c = 0; c < channels; ++c) {
                planes[c].resize(size_t(count));
                // Whatever the recording's own format, the encoder is fed floating-point samples
                // with one array per channel.
                for (int i = 0; i < count; ++i) planes[c][size_t(i)] = sampleOf(decoded, c, i);
                data[c] = planes[c].data();
            }
            // Copies the samples, so the arrays can be refilled for the next block.
            if (av_audio_fifo_write(aac.fifo, data, count) < count) return failWith(why, "out of memory");
        }
        return true;
    };

    bool videoPending = false, videoDone = false;
    for (;;) {
        // Keeps one video packet waiting, so that its time can be compared with the oldest sound
        // packet. Packets of other streams are dropped on the way.
        while (!videoPending && !videoDone) {
            r = av_read_frame(movie.format, videoPacket);
            if (r == AVERROR_EOF) {
                videoDone = true;
            } else if (r < 0) {
                return failWith(why, "cannot read the silent movie: " + avText(r));
            } else if (videoPacket->stream_index != videoIndex) {
                av_packet_unref(videoPacket);
            } else {
                videoPending = true;
            }
        }
        if (!produceSound()) return false;
        // Ends only when both sides are used up; if one is longer, the rest of it is written
        // alone.
        if (!videoPending && soundQueue.empty()) break;
        // Whichever comes first in time goes next, so the file interleaves as it is played.
        const bool videoFirst = videoPending && (soundQueue.empty() || av_compare_ts(videoPacket->dts, videoIn->time_base,
                                                                                    soundQueue.front()->dts, e->time_base) <= 0);
        // The two time stamps have different units, and the comparison takes that into account; on
        // a tie the video goes first.
        if (videoFirst) {
            av_packet_rescale_ts(videoPacket, videoIn->time_base, videoOut->time_base);
            videoPacket->stream_index = videoOut->index;
            // The byte position refers to the silent movie and means nothing in the new file.
            videoPacket->pos = -1;
            r = av_interleaved_write_frame(out.format, videoPacket);
            // Writing has taken over the packet's data, so the same packet is free for the next
            // read.
            videoPending = false;
        } else {
            AVPacket* p = soundQueue.front();
            soundQueue.pop_front();
            av_packet_rescale_ts(p, e->time_base, soundOut->time_base);
            p->stream_index = soundOut->index;
            r = av_interleaved_write_frame(out.format, p);
            // Writing took the data; this releases the packet structure that was made by the
            // clone.
            av_packet_free(&p);
        }
        if (r < 0) return failWith(why, "cannot write the final movie: " + avText(r));
    }
    if ((r = av_write_trailer(out.format)) < 0) return failWith(why, "cannot finish the final movie: " + avText(r));
    if ((r = avio_closep(&out.format->pb)) < 0) return failWith(why, "cannot finish the final movie: " + avText(r));
    return true;
}

}  // namespace

bool composeMovie(const std::string& moviePath, const std::string& audioPath, const std::string& outPath, std::string* why) {
    if (!librariesReady(why)) return false;
    // Made beside `outPath` and put in its place only when complete: a half-written movie is never
    // mistaken for one, and a failure keeps the earlier movie.
    platform::AtomicPath target(outPath);
    bool ok = false;
    {
        Output out;
        // The inner scope ends before the commit, so the output is closed and released before its
        // file is renamed or, after a failure, removed.
        ok = composeInto(out, moviePath, audioPath, target.tempPath(), why);
    }
    // The commit is tried only after a complete run, and a failing commit turns the whole result
    // into a failure with its own reason.
    if (std::string reason; ok && !target.commit(&reason)) ok = failWith(why, "cannot save the final movie: " + reason);
    return ok;
}

}  // namespace zvvideo
