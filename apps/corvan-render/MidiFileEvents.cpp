#include "MidiFileEvents.h"

#include <smf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "RenderOptions.h"

namespace render {

namespace {

// Real MIDI files are a few hundred kilobytes at most; refusing bigger ones keeps a wrong path
// (a disk image, a device) from being read into memory whole.
constexpr std::streamoff kMaxMidiFileBytes = 16 << 20;

// libsmf reports through GLib's log; the last message becomes the cause in our error text
// instead of a GLib warning on the terminal.
struct GlibLogCapture {
    std::string last;
    GLogFunc previous;
    gpointer previousData = nullptr;
    GlibLogCapture() { previous = g_log_set_default_handler(&GlibLogCapture::handler, this); }
    ~GlibLogCapture() { g_log_set_default_handler(previous, previousData); }
    GlibLogCapture(const GlibLogCapture&) = delete;
    GlibLogCapture& operator=(const GlibLogCapture&) = delete;
    static void handler(const gchar*, GLogLevelFlags level, const gchar* message, gpointer self) {
        // Errors and criticals say why a load failed; warnings and debug chatter do not.
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) && message)
            static_cast<GlibLogCapture*>(self)->last = message;
    }
};

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// Bytes of a channel voice message with this status, 0 for anything else.
int channelMessageLength(uint8_t status) {
    switch (status & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xE0:
            return 3;
        case 0xC0:
        case 0xD0:
            return 2;
        default:
            return 0;
    }
}

uint32_t readBigEndian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

// A variable-length quantity of at most four bytes inside [at, end); false when it runs over.
bool readVariableLength(const std::string& b, size_t& at, size_t end, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) return false;
        const uint8_t byte = static_cast<uint8_t>(b[at++]);
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// One track chunk's events: every length inside the chunk, data bytes below 0x80, running
// status only after a channel message, and an end-of-track event closing the chunk.
bool checkTrack(const std::string& b, size_t at, size_t end, std::string& cause) {
    uint8_t running = 0;
    uint64_t pulses = 0;
    while (at < end) {
        uint32_t delta = 0;
        if (!readVariableLength(b, at, end, delta)) return cause = "bad delta time in a track", false;
        pulses += delta;
        // libsmf counts pulses in an int.
        if (pulses > 0x7FFFFFFF) return cause = "track too long", false;
        if (at >= end) return cause = "track ends inside an event", false;
        uint8_t status = static_cast<uint8_t>(b[at]);
        if (status & 0x80) {
            ++at;
        } else if (running) {
            status = running;
        } else {
            return cause = "data byte without a status", false;
        }
        if (status == 0xFF) {
            running = 0;
            if (at >= end) return cause = "truncated meta event", false;
            const uint8_t type = static_cast<uint8_t>(b[at++]);
            uint32_t length = 0;
            if (!readVariableLength(b, at, end, length) || length > end - at)
                return cause = "meta event runs past its track", false;
            at += length;
            if (type == 0x2F) {
                if (at != end) return cause = "events after the end of a track", false;
                return true;
            }
        } else if (status == 0xF7) {
            // Escaped bytes: valid in the format, but libsmf aborts on them.
            return cause = "escape events are not supported", false;
        } else if (status == 0xF0) {
            running = 0;
            uint32_t length = 0;
            if (!readVariableLength(b, at, end, length) || length > end - at)
                return cause = "system exclusive runs past its track", false;
            at += length;
        } else if (status >= 0xF0) {
            return cause = "system message in a track", false;
        } else {
            running = status;
            const int data = channelMessageLength(status) - 1;
            if (data > static_cast<int>(end - at)) return cause = "truncated channel message", false;
            for (int i = 0; i < data; ++i)
                if (static_cast<uint8_t>(b[at + i]) & 0x80) return cause = "bad data byte", false;
            at += data;
        }
    }
    return cause = "track without an end-of-track event", false;
}

// libsmf asserts (aborts) or reads out of bounds on some malformed files, so the layout is
// checked before it sees the bytes.
bool checkFileLayout(const std::string& b, std::string& cause) {
    if (b.size() < 14 || b.compare(0, 4, "MThd") != 0) return cause = "not a standard MIDI file", false;
    const uint32_t headerLength = readBigEndian(b, 4, 4);
    const unsigned format = readBigEndian(b, 8, 2);
    const unsigned tracks = readBigEndian(b, 10, 2);
    const unsigned division = readBigEndian(b, 12, 2);
    if (headerLength < 6 || headerLength > b.size() - 8) return cause = "bad header", false;
    if (format > 2 || tracks == 0 || (format == 0 && tracks != 1)) return cause = "bad header", false;
    if (division == 0) return cause = "bad time division", false;
    // libsmf times only pulses per quarter note (and fails with a leak on the SMPTE form).
    if (division & 0x8000) return cause = "SMPTE time division is not supported", false;
    size_t at = 8 + headerLength;
    unsigned found = 0;
    while (found < tracks) {
        if (b.size() - at < 8) return cause = "fewer tracks than the header announces", false;
        const uint32_t length = readBigEndian(b, at + 4, 4);
        if (length > b.size() - at - 8) return cause = "chunk runs past the end of the file", false;
        if (b.compare(at, 4, "MTrk") == 0) {
            if (!checkTrack(b, at + 8, at + 8 + length, cause)) return false;
            ++found;
        }
        at += 8 + length;
    }
    return true;
}

}  // namespace

bool readMidiFile(const std::string& path, MidiFileContent& content, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open MIDI file '" + path + "': " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxMidiFileBytes) {
        if (error) *error = "cannot read MIDI file '" + path + "': not a readable file of at most 16 MB";
        return false;
    }
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) {
        if (error) *error = "cannot read MIDI file '" + path + "'";
        return false;
    }
    return readMidiBytes(bytes, path, content, error);
}

bool readMidiBytes(const std::string& bytes, const std::string& name, MidiFileContent& content, std::string* error) {
    content = MidiFileContent{};
    auto fail = [&](const std::string& cause) {
        if (error) *error = "cannot read MIDI file '" + name + "': " + cause;
        content = MidiFileContent{};
        return false;
    };
    std::string cause;
    if (!checkFileLayout(bytes, cause)) return fail(cause);

    GlibLogCapture log;
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())));
    if (!smf) return fail(log.last.empty() ? "malformed file" : log.last);

    smf_rewind(smf.get());
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        if (smf_event_is_metadata(event) || event->midi_buffer_length < 1 || !event->midi_buffer) continue;
        const uint8_t status = event->midi_buffer[0];
        const int length = channelMessageLength(status);
        if (length == 0 || event->midi_buffer_length < length) continue;
        if (!std::isfinite(event->time_seconds)) return fail("event time out of range");
        TimedMidiEvent e;
        e.seconds = std::max(0.0, event->time_seconds);
        e.length = static_cast<uint8_t>(length);
        for (int i = 0; i < length; ++i) e.bytes[i] = static_cast<uint8_t>(event->midi_buffer[i] & (i ? 0x7F : 0xFF));
        content.events.push_back(e);
    }
    const double length = smf_get_length_seconds(smf.get());
    // A few bytes of delta time can stretch a song over years; its render would never end.
    if (!std::isfinite(length) || length > kMaxSeconds) return fail("longer than a day");
    content.lengthSeconds = std::max(0.0, length);
    // Tracks are merged by libsmf in time order; keep it strict for equal times across tracks.
    std::stable_sort(content.events.begin(), content.events.end(),
                     [](const TimedMidiEvent& a, const TimedMidiEvent& b) { return a.seconds < b.seconds; });
    return true;
}

int64_t frameOfSeconds(double seconds, double sampleRate) {
    const double frame = std::floor(seconds * sampleRate + 0.5);
    if (!(frame > 0.0)) return 0;
    if (frame > 9.0e18) return INT64_MAX;
    return static_cast<int64_t>(frame);
}

std::vector<FramedMidiEvent> frameEvents(const std::vector<TimedMidiEvent>& events, double sampleRate) {
    std::vector<FramedMidiEvent> out;
    out.reserve(events.size());
    for (const TimedMidiEvent& e : events) {
        FramedMidiEvent f;
        f.frame = frameOfSeconds(e.seconds, sampleRate);
        std::memcpy(f.bytes, e.bytes, sizeof f.bytes);
        f.length = e.length;
        out.push_back(f);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const FramedMidiEvent& a, const FramedMidiEvent& b) { return a.frame < b.frame; });
    return out;
}

namespace {

// One channel-1 note message per note, all at `frame`.
std::vector<FramedMidiEvent> noteMessages(const std::vector<int>& notes, uint8_t status, uint8_t velocity,
                                          int64_t frame) {
    std::vector<FramedMidiEvent> out;
    out.reserve(notes.size());
    for (int note : notes) {
        FramedMidiEvent f;
        f.frame = frame;
        f.bytes[0] = status;
        f.bytes[1] = static_cast<uint8_t>(note & 0x7F);
        f.bytes[2] = velocity;
        f.length = 3;
        out.push_back(f);
    }
    return out;
}

}  // namespace

std::vector<FramedMidiEvent> heldNotes(const std::vector<int>& notes) { return noteMessages(notes, 0x90, 100, 0); }

std::vector<FramedMidiEvent> releasedNotes(const std::vector<int>& notes, int64_t frame) {
    return noteMessages(notes, 0x80, 0, frame);
}

}  // namespace render
