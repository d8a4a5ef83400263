#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MidiFileEvents.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A standard MIDI file of the given format and division; each track is its raw event bytes
// (delta times included); the end-of-track event is appended unless the track is given raw.
std::string midiFile(int format, int division, const std::vector<Bytes>& tracks, bool appendEnd = true) {
    std::string s = "MThd";
    put32(s, 6);
    s.push_back(0);
    s.push_back(static_cast<char>(format));
    s.push_back(0);
    s.push_back(static_cast<char>(tracks.size()));
    s.push_back(static_cast<char>((division >> 8) & 0xFF));
    s.push_back(static_cast<char>(division & 0xFF));
    for (Bytes track : tracks) {
        if (appendEnd) track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        s += "MTrk";
        put32(s, static_cast<uint32_t>(track.size()));
        s.append(track.begin(), track.end());
    }
    return s;
}

// 96 pulses per quarter note. Track 1: tempo 120 (0.5 s a beat), after two beats tempo 60.
// Track 2: notes, a controller, pitch bend, program change, pressure, running status, sysex.
std::string songFile() {
    const Bytes tempoTrack = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // 500000 us a beat
                              0x81, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // at 192: 1000000 us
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

}  // namespace

TEST(MidiFileEvents, ChannelMessagesFollowTheTempoMap) {
    render::MidiFileContent content;
    std::string error;
    ASSERT_TRUE(render::readMidiBytes(songFile(), "song.mid", content, &error)) << error;
    struct Expect {
        double seconds;
        Bytes bytes;
    };
    const Expect expected[] = {
        {0.0, {0x90, 60, 100}}, {0.25, {0x90, 64, 90}}, {0.5, {0xB1, 7, 80}}, {1.0, {0xE0, 0x00, 0x50}},
        {2.0, {0xC3, 12}},      {2.0, {0xD0, 33}},      {3.0, {0x80, 60, 0}},
    };
    ASSERT_EQ(content.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = content.events[i];
        EXPECT_NEAR(e.seconds, expected[i].seconds, 1e-9) << i;
        EXPECT_EQ(Bytes(e.bytes, e.bytes + e.length), expected[i].bytes) << i;
    }
    EXPECT_NEAR(content.lengthSeconds, 3.0, 1e-9);
}

TEST(MidiFileEvents, MalformedFilesAreRefusedWithACause) {
    const std::string good = songFile();
    std::vector<std::pair<std::string, std::string>> bad = {
        {"", "empty"},
        {"garbage garbage garbage", "garbage"},
        {"MThd", "header only"},
        {midiFile(1, 96, {}), "no tracks"},
        {midiFile(0, 96, {{0x00, 0x90, 60, 100}, {0x00, 0x90, 60, 100}}), "format 0 with two tracks"},
        {midiFile(0, 0xE728, {{0x00, 0x90, 60, 100}}), "SMPTE division"},
        {midiFile(0, 0, {{0x00, 0x90, 60, 100}}), "zero division"},
        {midiFile(0, 96, {{0x00, 0x90, 60, 100}}, false), "no end of track"},
        {midiFile(0, 96, {{}}, false), "empty track chunk"},
        {midiFile(0, 96, {{0x00, 60, 100}}), "data without status"},
        {midiFile(0, 96, {{0x00, 0x90, 0xC0, 100}}), "status inside a message"},
        {midiFile(0, 96, {{0x00, 0xF7, 0x01, 0x01}}), "escape event"},
        {midiFile(0, 96, {{0x00, 0xF2, 0x01, 0x01}}), "system common"},
        {midiFile(0, 96, {{0x00, 0xFF, 0x51, 0x7F, 0x00}}), "meta past the track"},
        {midiFile(0, 96, {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100}}), "five-byte delta"},
        {midiFile(0, 96, {{0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 60, 100}}, false), "events after end"},
        {midiFile(0, 1, {{0xFF, 0xFF, 0xFF, 0x70, 0x90, 60, 100}}), "years long"},
    };
    // Every truncation of a good file.
    for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.substr(0, n), "truncated to " + std::to_string(n));
    for (const auto& [bytes, what] : bad) {
        render::MidiFileContent content;
        std::string error;
        EXPECT_FALSE(render::readMidiBytes(bytes, "x.mid", content, &error)) << what;
        EXPECT_NE(error.find("'x.mid'"), std::string::npos) << what << ": " << error;
        EXPECT_TRUE(content.events.empty()) << what;
    }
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
    EXPECT_EQ(render::frameOfSeconds(0.4999 / 44100.0, 44100.0), 0);
    EXPECT_EQ(render::frameOfSeconds(0.5001 / 44100.0, 44100.0), 1);
    EXPECT_EQ(render::frameOfSeconds(-3.0, 44100.0), 0);

    std::vector<render::TimedMidiEvent> timed(3);
    timed[0].seconds = 0.5;
    timed[0].bytes[1] = 1;
    timed[1].seconds = 0.5;  // same frame: keeps file order
    timed[1].bytes[1] = 2;
    timed[2].seconds = 1.25;
    timed[2].bytes[1] = 3;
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
        EXPECT_GT(e.bytes[2], 0);
    }
}
