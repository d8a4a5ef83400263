// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiFileEvents.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "RenderOptions.h"

namespace render {

namespace {

// Real MIDI files are a few hundred kilobytes at most; refusing bigger ones keeps a wrong path
// (a disk image, a device) from being read into memory whole.
constexpr size_t kMaxMidiFileBytes = 16 << 20;

// Microseconds a quarter note lasts until the first tempo event.
constexpr uint32_t kDefaultMicrosPerBeat = 500000;

// Pulse counts stay below this so they, and every difference of two, are exact in a double.
constexpr uint64_t kMaxPulses = uint64_t{1} << 53;

struct PulseEvent {
    uint64_t pulse = 0;
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t length = 0;
};

struct TempoChange {
    uint64_t pulse = 0;
    uint32_t microsPerBeat = kDefaultMicrosPerBeat;
};

// What the track chunks hold, timed in pulses.
struct PulseSong {
    std::vector<PulseEvent> events;  // track by track, each in its own order
    std::vector<TempoChange> tempi;
    uint64_t endPulse = 0;  // of the longest track
};

// False with the cause once the song holds as many events as a file may.
bool hasRoom(const PulseSong& song, std::string& cause) {
    if (song.events.size() + song.tempi.size() < kMaxMidiFileEvents) return true;
    cause = "more than " + std::to_string(kMaxMidiFileEvents) + " events";
    return false;
}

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

// One track chunk [at, end): every length inside the chunk, data bytes below 0x80, running
// status only after a channel message (meta and system exclusive events cancel it), and an
// end-of-track event closing the chunk. Channel messages and tempo changes go into `song`.
bool readTrack(const std::string& b, size_t at, size_t end, PulseSong& song, std::string& cause) {
    uint8_t running = 0;
    uint64_t pulse = 0;
    while (at < end) {
        uint32_t delta = 0;
        if (!readVariableLength(b, at, end, delta)) return cause = "bad delta time in a track", false;
        pulse += delta;
        if (pulse >= kMaxPulses) return cause = "track too long", false;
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
            if (type == 0x51) {
                if (length != 3) return cause = "bad tempo event", false;
                if (!hasRoom(song, cause)) return false;
                song.tempi.push_back({pulse, readBigEndian(b, at, 3)});
            }
            at += length;
            if (type == 0x2F) {
                if (at != end) return cause = "events after the end of a track", false;
                song.endPulse = std::max(song.endPulse, pulse);
                return true;
            }
        } else if (status == 0xF0 || status == 0xF7) {
            // System exclusive, its continuation packets and escaped bytes: all carry a length.
            running = 0;
            uint32_t length = 0;
            if (!readVariableLength(b, at, end, length) || length > end - at)
                return cause = "system exclusive runs past its track", false;
            at += length;
        } else if (status > 0xF0) {
            // System common and real-time messages have no length in a file to skip them by.
            return cause = "system message in a track", false;
        } else {
            running = status;
            const int data = channelMessageLength(status) - 1;
            if (static_cast<size_t>(data) > end - at) return cause = "truncated channel message", false;
            PulseEvent e;
            e.pulse = pulse;
            e.length = static_cast<uint8_t>(data + 1);
            e.bytes[0] = status;
            for (int i = 0; i < data; ++i) {
                e.bytes[i + 1] = static_cast<uint8_t>(b[at + i]);
                if (e.bytes[i + 1] & 0x80) return cause = "bad data byte", false;
            }
            at += data;
            if (!hasRoom(song, cause)) return false;
            song.events.push_back(e);
        }
    }
    return cause = "track without an end-of-track event", false;
}

// The header and every track chunk it announces; chunks of other types are skipped, bytes after
// the last track are ignored.
bool readChunks(const std::string& b, PulseSong& song, uint32_t& division, std::string& cause) {
    if (b.size() < 14 || b.compare(0, 4, "MThd") != 0) return cause = "not a standard MIDI file", false;
    const uint32_t headerLength = readBigEndian(b, 4, 4);
    const unsigned format = readBigEndian(b, 8, 2);
    const unsigned tracks = readBigEndian(b, 10, 2);
    division = readBigEndian(b, 12, 2);
    if (headerLength < 6 || headerLength > b.size() - 8) return cause = "bad header", false;
    // Format 2 holds independent songs, one a track, with no common time to merge them on.
    if (format == 2) return cause = "format 2 (independent songs) is not supported", false;
    if (format > 2 || tracks == 0 || (format == 0 && tracks != 1)) return cause = "bad header", false;
    if (division == 0) return cause = "bad time division", false;
    if (division & 0x8000) return cause = "SMPTE time division is not supported", false;
    size_t at = 8 + headerLength;
    unsigned found = 0;
    while (found < tracks) {
        if (b.size() - at < 8) return cause = "fewer tracks than the header announces", false;
        const uint32_t length = readBigEndian(b, at + 4, 4);
        if (length > b.size() - at - 8) return cause = "chunk runs past the end of the file", false;
        if (b.compare(at, 4, "MTrk") == 0) {
            if (!readTrack(b, at + 8, at + 8 + length, song, cause)) return false;
            ++found;
        }
        at += 8 + length;
    }
    return true;
}

// Seconds at pulses in ascending order along the tempo map (changes sorted by pulse).
class TempoClock {
public:
    TempoClock(const std::vector<TempoChange>& tempi, uint32_t division) : tempi_(tempi), division_(division) {}

    double seconds(uint64_t pulse) {
        while (next_ < tempi_.size() && tempi_[next_].pulse <= pulse) {
            startSeconds_ += span(tempi_[next_].pulse);
            startPulse_ = tempi_[next_].pulse;
            microsPerBeat_ = tempi_[next_].microsPerBeat;
            ++next_;
        }
        return startSeconds_ + span(pulse);
    }

private:
    double span(uint64_t pulse) const {
        return static_cast<double>(pulse - startPulse_) * microsPerBeat_ / (1e6 * division_);
    }

    const std::vector<TempoChange>& tempi_;
    const uint32_t division_;
    size_t next_ = 0;
    uint64_t startPulse_ = 0;
    double startSeconds_ = 0.0;
    uint32_t microsPerBeat_ = kDefaultMicrosPerBeat;
};

}  // namespace

bool readMidiFile(const std::string& path, MidiFileContent& content, std::string* error) {
    content = MidiFileContent{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open MIDI file '" + path + "': " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > static_cast<std::streamoff>(kMaxMidiFileBytes)) {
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
        return false;
    };
    if (bytes.size() > kMaxMidiFileBytes) return fail("larger than 16 MB");
    PulseSong song;
    uint32_t division = 0;
    std::string cause;
    if (!readChunks(bytes, song, division, cause)) return fail(cause);

    // Tracks merge on the pulse; at equal pulses the earlier track, then file order, goes first.
    const auto byPulse = [](const auto& a, const auto& b) { return a.pulse < b.pulse; };
    std::stable_sort(song.tempi.begin(), song.tempi.end(), byPulse);
    std::stable_sort(song.events.begin(), song.events.end(), byPulse);

    // A few bytes of delta time can stretch a song over years; its render would never end.
    const double length = TempoClock(song.tempi, division).seconds(song.endPulse);
    if (!(length <= kMaxSeconds)) return fail("longer than a day");

    TempoClock clock(song.tempi, division);
    content.events.reserve(song.events.size());
    for (const PulseEvent& p : song.events) {
        TimedMidiEvent e;
        e.seconds = clock.seconds(p.pulse);
        std::memcpy(e.bytes, p.bytes, sizeof e.bytes);
        e.length = p.length;
        content.events.push_back(e);
    }
    content.lengthSeconds = length;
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
