// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MidiFileEvents.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the most significant byte first, the byte order of MIDI file lengths: the header length 6
// becomes 00 00 00 06. The mask keeps each pushed value to one byte.
void put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A standard MIDI file of the given format and division; each track is its raw event bytes
// (delta times included); the end-of-track event is appended unless the track is given raw.
std::string midiFile(int format, int division, const std::vector<Bytes>& tracks, bool appendEnd = true) {
    std::string s = "MThd";
    // The header body is three 16-bit fields: format, track count and division. The first two get
    // a fixed zero high byte below, so this helper can express values up to 255 for them.
    put32(s, 6);
    s.push_back(0);
    s.push_back(static_cast<char>(format));
    s.push_back(0);
    s.push_back(static_cast<char>(tracks.size()));
    // Both bytes of the division are kept, because its top bit selects SMPTE timing: 0xE728 is
    // written as E7 28 and has that bit set, while 96 is written as 00 60 and means pulses per
    // quarter note.
    s.push_back(static_cast<char>((division >> 8) & 0xFF));
    s.push_back(static_cast<char>(division & 0xFF));
    // Each track is copied, so the end event added below stays out of the caller's vectors.
    for (Bytes track : tracks) {
        // This has to come before the length is written, since the chunk length counts the four
        // bytes of the end-of-track event.
        if (appendEnd) track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        s += "MTrk";
        put32(s, static_cast<uint32_t>(track.size()));
        s.append(track.begin(), track.end());
    }
    return s;
}

// A chunk of any type with its length field.
std::string chunk(const std::string& type, const Bytes& body) {
    // The type is written as given, so the caller must pass exactly four characters for the length
    // to land where a reader looks for it.
    std::string s = type;
    put32(s, static_cast<uint32_t>(body.size()));
    s.append(body.begin(), body.end());
    return s;
}

// 96 pulses per quarter note. Track 1: tempo 120 (0.5 s a beat), after two beats tempo 60.
// Track 2: notes, a controller, pitch bend, program change, pressure, running status, sysex.
std::string songFile() {
    // Delta times are variable-length, seven bits a byte with the top bit meaning that more
    // follow: 81 40 is 1 * 128 + 64 = 192 pulses, two beats at 96 a beat.
    const Bytes tempoTrack = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // 500000 us a beat
                              0x81, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // at 192: 1000000 us
    // The deltas add up to pulses 0, 48, 96, 192, 288 and 384. The first 192 last 0.5 s a beat and
    // end at 1.0 s; each later beat takes a full second, which gives 2.0 s and 3.0 s. The tempo
    // sits in the other track, so a reader that kept tempo per track would get the last times
    // wrong.
    const Bytes notes = {
        0x00, 0x90, 60, 100,        // 0 s: note on
        0x30, 64, 90,               // 48 pulses (0.25 s): running status note on 64
        0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7,  // sysex: left out
        0x30, 0xB1, 7, 80,          // 0.5 s: controller on channel 2
        0x60, 0xE0, 0x00, 0x50,     // 1.0 s: pitch bend
        0x60, 0xC3, 12,             // beat 3 under tempo 60: 2.0 s, program change (two bytes)
        0x00, 0xD0, 33,             // 2.0 s: channel pressure
        0x60, 0x80, 60, 0,          // beat 4: 3.0 s, note off
        0x00, 0xFF, 0x01, 0x02, 'h', 'i',  // text meta: left out
    };
    return midiFile(1, 96, {tempoTrack, notes});
}

// One channel message as the reader should deliver it. The bytes are the status and its data only,
// so program change and channel pressure have two and the others three.
struct Expect {
    double seconds;
    Bytes bytes;
};

}  // namespace

TEST(MidiFileEvents, ChannelMessagesFollowTheTempoMap) {
    render::MidiFileContent content;
    std::string error;
    ASSERT_TRUE(render::readMidiBytes(songFile(), "song.mid", content, &error)) << error;
    const Expect expected[] = {
        {0.0, {0x90, 60, 100}}, {0.25, {0x90, 64, 90}}, {0.5, {0xB1, 7, 80}}, {1.0, {0xE0, 0x00, 0x50}},
        {2.0, {0xC3, 12}},      {2.0, {0xD0, 33}},      {3.0, {0x80, 60, 0}},
    };
    // Stops the test on a wrong count, because the loop below indexes both lists with the same i.
    ASSERT_EQ(content.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = content.events[i];
        EXPECT_NEAR(e.seconds, expected[i].seconds, 1e-9) << i;
        // Only the first length bytes are compared, which checks the stored length as well: a
        // two-byte message reported as three would differ.
        EXPECT_EQ(Bytes(e.bytes, e.bytes + e.length), expected[i].bytes) << i;
    }
    // Both tracks end with a zero delta, so the song is as long as its last event's time: pulse
    // 384, or 3.0 s.
    EXPECT_NEAR(content.lengthSeconds, 3.0, 1e-9);
}

TEST(MidiFileEvents, WellFormedFilesGiveTheirChannelMessagesAtTheirTimes) {
    // 128 is the smallest length that needs a second byte: it is written 81 00, while 127 would
    // still fit in one.
    Bytes longText(128, 'a');  // a meta event whose length takes two bytes
    Bytes format0 = {
        0x00, 0x90, 60, 100,                    // 0 s
        0x83, 0x60, 60, 0,                      // 480 pulses, running status, velocity 0: 0.5 s
        0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 250000 us a beat from here
        0x00, 0xF7, 0x02, 0xF8, 0xFA,           // escaped real-time bytes, no system exclusive open
        0x00, 0xFF, 0x01, 0x81, 0x00,           // text of 128 bytes follows
    };
    format0.insert(format0.end(), longText.begin(), longText.end());
    // The status 0x90 is written out again because meta and escape events cancel running status.
    // 83 60 is 480 pulses, 0.25 s at the new tempo; 81 40 is 192 pulses, 192 / 480 * 0.25 = 0.1 s,
    // hence 0.85 s.
    format0.insert(format0.end(), {0x83, 0x60, 0x90, 64, 80,  // a beat at the new tempo: 0.75 s
                                   0x81, 0x40, 64, 0});       // running status again: 0.85 s

    // Format 1 at 96 a beat: the tempo drops to 60 after half a beat.
    const Bytes conductor = {0x00, 0xC0, 5, 0x30, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x30, 0x80, 60, 0};
    // The first 0x60 lands on pulse 96, where the conductor track has its note off. That is 48
    // pulses at 0.5 s a beat plus 48 at 1 s, 0.25 + 0.5 = 0.75 s. The tie must keep the earlier
    // track's event first, so the note off precedes this note on.
    const Bytes voice = {0x00, 0xB0, 7, 100, 0x60, 0x90, 60, 100, 0x60, 0x80, 60, 0};

    // Header two bytes longer than six, a chunk of unknown type before the track, bytes after it.
    std::string extras = "MThd";
    put32(extras, 8);
    // The explicit size is needed because the literal holds zero bytes, at which a plain C string
    // would end. It reads as format 0, one track, 96 pulses a beat, then the two extra bytes a
    // reader has to skip.
    extras += std::string("\0\0\0\1\0\x60\0\0", 8);
    // The header announces one track, so this chunk must be passed over by its length without
    // being counted. Its odd length of 3 is followed directly by the next chunk, with no padding
    // byte.
    extras += chunk("XFIH", {1, 2, 3});
    extras += chunk("MTrk", {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    extras += "trailing";

    const struct {
        const char* what;
        std::string file;
        std::vector<Expect> events;
        // Measured to the end-of-track event, not to the last channel message: the case with
        // nothing but an end of track 96 pulses in has no events and still lasts 0.5 s.
        double length;
    } cases[] = {
        {"format 0 with a tempo change", midiFile(0, 480, {format0}),
         {{0.0, {0x90, 60, 100}}, {0.5, {0x90, 60, 0}}, {0.75, {0x90, 64, 80}}, {0.85, {0x90, 64, 0}}}, 0.85},
        {"format 1, equal times in track order", midiFile(1, 96, {conductor, voice}),
         {{0.0, {0xC0, 5}}, {0.0, {0xB0, 7, 100}}, {0.75, {0x80, 60, 0}}, {0.75, {0x90, 60, 100}},
          {1.75, {0x80, 60, 0}}},
         1.75},
        {"longer header, unknown chunk, trailing bytes", extras, {{0.0, {0x90, 60, 100}}, {0.5, {0x80, 60, 0}}}, 0.5},
        {"escape event alone", midiFile(0, 96, {{0x00, 0xF7, 0x01, 0x01}}), {}, 0.0},
        {"only an end of track", midiFile(0, 96, {{0x60, 0xFF, 0x2F, 0x00}}, false), {}, 0.5},
    };
    for (const auto& c : cases) {
        render::MidiFileContent content;
        std::string error;
        // A refusal ends the whole test here, with the case's name and the reader's own message in
        // the output.
        ASSERT_TRUE(render::readMidiBytes(c.file, "song.mid", content, &error)) << c.what << ": " << error;
        ASSERT_EQ(content.events.size(), c.events.size()) << c.what;
        for (size_t i = 0; i < c.events.size(); ++i) {
            const auto& e = content.events[i];
            EXPECT_NEAR(e.seconds, c.events[i].seconds, 1e-9) << c.what << " " << i;
            EXPECT_EQ(Bytes(e.bytes, e.bytes + e.length), c.events[i].bytes) << c.what << " " << i;
        }
        EXPECT_NEAR(content.lengthSeconds, c.length, 1e-9) << c.what;
    }
}

TEST(MidiFileEvents, MalformedFilesAreRefusedWithACause) {
    const std::string good = songFile();
    const Bytes note = {0x00, 0x90, 60, 100};
    // Takes the file by value and returns the changed copy, so one good file can serve several
    // cases. The index is not checked and must lie within the string.
    auto withByte = [](std::string s, size_t at, uint8_t value) {
        s[at] = static_cast<char>(value);
        return s;
    };
    // Offsets used below: header length at bytes 4 to 7, track count at 10 and 11, track length at
    // 18 to 21. The track holds 8 bytes, so writing 13 at byte 21 claims more than the file has.
    const std::string oneTrack = midiFile(0, 96, {note});  // its track length field ends at byte 21
    std::string oversized = good;
    // One byte over 16 * 1024 * 1024. The front is still a valid song, so size is the only ground
    // for refusing it.
    oversized.resize((16 << 20) + 1, '\0');
    struct Bad {
        std::string bytes;
        std::string what;
        // A fragment to be found within the error message, so the rest of the wording may change
        // freely.
        const char* cause;
    };
    // Each entry is meant to break one rule. Tracks that must stop abruptly pass false, as the
    // appended end event would otherwise supply the missing bytes. Appended bytes also count as
    // track content: the escape claims 16 bytes where 1 + 4 remain. In the last entry the delta is
    // 268435440 pulses at one pulse a beat, which at the default 0.5 s a beat is over four years.
    std::vector<Bad> bad = {
        {"", "empty", "not a standard MIDI file"},
        {"garbage garbage garbage", "garbage", "not a standard MIDI file"},
        {"MThd", "header only", "not a standard MIDI file"},
        {oversized, "over 16 MB", "larger than 16 MB"},
        {withByte(oneTrack, 7, 5), "header shorter than six bytes", "bad header"},
        {withByte(oneTrack, 6, 1), "header past the file", "bad header"},
        {midiFile(1, 96, {}), "no tracks", "bad header"},
        {midiFile(0, 96, {note, note}), "format 0 with two tracks", "bad header"},
        {midiFile(2, 96, {note, note}), "format 2", "format 2"},
        {midiFile(3, 96, {note}), "format 3", "bad header"},
        {midiFile(0, 0xE728, {note}), "SMPTE division", "SMPTE"},
        {midiFile(0, 0, {note}), "zero division", "time division"},
        {withByte(midiFile(1, 96, {note, note}), 11, 3), "fewer tracks than announced", "fewer tracks"},
        {withByte(oneTrack, 21, 13), "track chunk past the file", "past the end of the file"},
        {chunk("MThd", {0, 0, 0, 1, 0, 96}) + chunk("XFIH", {1, 2}).substr(0, 9), "unknown chunk past the file",
         "past the end of the file"},
        {midiFile(0, 96, {note}, false), "no end of track", "end-of-track"},
        {midiFile(0, 96, {{}}, false), "empty track chunk", "end-of-track"},
        {midiFile(0, 96, {{0x00}}, false), "delta time only", "ends inside an event"},
        {midiFile(0, 96, {{0x00, 0x90, 60}}, false), "truncated note", "truncated channel message"},
        {midiFile(0, 96, {{0x00, 0x90}}, false), "status byte only", "truncated channel message"},
        {midiFile(0, 96, {{0x00, 0xFF}}, false), "meta type missing", "truncated meta event"},
        {midiFile(0, 96, {{0x00, 60, 100}}), "data without status", "without a status"},
        {midiFile(0, 96, {{0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 62, 100}}),
         "running status after a meta event", "without a status"},
        {midiFile(0, 96, {{0x00, 0x90, 60, 100, 0x00, 0xF0, 0x01, 0xF7, 0x00, 62, 100}}),
         "running status after system exclusive", "without a status"},
        {midiFile(0, 96, {{0x00, 0x90, 0xC0, 100}}), "status inside a message", "bad data byte"},
        {midiFile(0, 96, {{0x00, 0xF2, 0x01, 0x01}}), "system common", "system message"},
        {midiFile(0, 96, {{0x00, 0xF8}}), "system real-time", "system message"},
        {midiFile(0, 96, {{0x00, 0xFF, 0x51, 0x7F, 0x00}}), "meta past the track", "meta event runs past"},
        {midiFile(0, 96, {{0x00, 0xFF, 0x01, 0x81, 0x00, 'a'}}), "two-byte meta length past the track",
         "meta event runs past"},
        {midiFile(0, 96, {{0x00, 0xFF, 0x01, 0x81, 0x81, 0x81, 0x81, 0x00}}), "five-byte meta length",
         "meta event runs past"},
        {midiFile(0, 96, {{0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}}), "short tempo", "bad tempo event"},
        {midiFile(0, 96, {{0x00, 0xF0, 0x7F, 0xF7}}), "system exclusive past the track", "runs past its track"},
        {midiFile(0, 96, {{0x00, 0xF7, 0x10, 0x01}}), "escape past the track", "runs past its track"},
        {midiFile(0, 96, {{0x00, 0xF0, 0x81, 0x81, 0x81, 0x81, 0x00}}), "five-byte system exclusive length",
         "runs past its track"},
        {midiFile(0, 96, {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100}}), "five-byte delta", "bad delta time"},
        {midiFile(0, 96, {{0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 60, 100}}, false), "events after end",
         "events after the end"},
        {midiFile(0, 1, {{0xFF, 0xFF, 0xFF, 0x70, 0x90, 60, 100}}), "years long", "longer than a day"},
    };
    // Every truncation of a good file.
    for (size_t n = 0; n < good.size(); ++n)
        bad.push_back({good.substr(0, n), "truncated to " + std::to_string(n), ""});
    // The truncations run from an empty file to one lacking just its last byte; even that one
    // fails, since the second track's length then reaches past the end.
    for (const auto& [bytes, what, cause] : bad) {
        render::MidiFileContent content;
        content.events.resize(1);  // left from an earlier file: must not survive a failed read
        std::string error;
        EXPECT_FALSE(render::readMidiBytes(bytes, "x.mid", content, &error)) << what;
        EXPECT_NE(error.find("'x.mid'"), std::string::npos) << what << ": " << error;
        EXPECT_NE(error.find(cause), std::string::npos) << what << ": " << error;
        EXPECT_TRUE(content.events.empty()) << what;
        // Passing no error string is allowed and must not change the verdict.
        EXPECT_FALSE(render::readMidiBytes(bytes, "x.mid", content, nullptr)) << what;
    }
}

TEST(MidiFileEvents, EventCountIsCapped) {
    // Program changes under running status: two bytes each.
    auto programs = [](size_t count) {
        // Zero bytes serve as delta 0 and program 0 alike. For a count of 3 the seven bytes read
        // 00 C0 00, 00 00, 00 00: the first event carries the status, the others reuse it. The
        // count must be at least 1, or the status would be written outside the vector.
        Bytes track(count * 2 + 1, 0);
        track[1] = 0xC0;
        return midiFile(0, 96, {track});
    };
    render::MidiFileContent content;
    std::string error;
    // The cap itself is still accepted; one event more is refused below.
    EXPECT_TRUE(render::readMidiBytes(programs(render::kMaxMidiFileEvents), "full.mid", content, &error)) << error;
    EXPECT_EQ(content.events.size(), render::kMaxMidiFileEvents);
    // The content still holds the full list from the read before, so the final check proves that a
    // refusal empties it.
    EXPECT_FALSE(render::readMidiBytes(programs(render::kMaxMidiFileEvents + 1), "over.mid", content, &error));
    EXPECT_NE(error.find("events"), std::string::npos) << error;
    EXPECT_TRUE(content.events.empty());
}

TEST(MidiFileEvents, MissingFileNamesIt) {
    render::MidiFileContent content;
    std::string error;
    EXPECT_FALSE(render::readMidiFile("/nonexistent/song.mid", content, &error));
    EXPECT_NE(error.find("/nonexistent/song.mid"), std::string::npos) << error;
}

TEST(MidiFileEvents, EventsLandOnTheNearestFrameInOrder) {
    EXPECT_EQ(render::frameOfSeconds(0.0, 44100.0), 0);
    EXPECT_EQ(render::frameOfSeconds(1.0, 44100.0), 44100);
    // Just under and just over half a frame show rounding to the nearest frame, without relying on
    // how an exact tie falls.
    EXPECT_EQ(render::frameOfSeconds(0.4999 / 44100.0, 44100.0), 0);
    EXPECT_EQ(render::frameOfSeconds(0.5001 / 44100.0, 44100.0), 1);
    // Times before the start are held at frame 0 and never give a negative frame.
    EXPECT_EQ(render::frameOfSeconds(-3.0, 44100.0), 0);

    std::vector<render::TimedMidiEvent> timed(3);
    timed[0].seconds = 0.5;
    // The data byte only labels the event, so the checks below can tell which one landed where.
    timed[0].bytes[1] = 1;
    timed[1].seconds = 0.5;  // same frame: keeps file order
    timed[1].bytes[1] = 2;
    timed[2].seconds = 1.25;
    timed[2].bytes[1] = 3;
    // At 48000 frames a second, 0.5 s is frame 24000 and 1.25 s is frame 60000.
    const auto framed = render::frameEvents(timed, 48000.0);
    ASSERT_EQ(framed.size(), 3u);
    EXPECT_EQ(framed[0].frame, 24000);
    EXPECT_EQ(framed[0].bytes[1], 1);
    EXPECT_EQ(framed[1].frame, 24000);
    EXPECT_EQ(framed[1].bytes[1], 2);
    EXPECT_EQ(framed[2].frame, 60000);

    const auto held = render::heldNotes({60, 63, 67});
    ASSERT_EQ(held.size(), 3u);
    for (const auto& e : held) {
        EXPECT_EQ(e.frame, 0);
        EXPECT_EQ(e.bytes[0], 0x90);
        // The velocity must not be 0, since a note on with velocity 0 means note off and the chord
        // would not sound.
        EXPECT_GT(e.bytes[2], 0);
    }
}
