// SPDX-License-Identifier: GPL-3.0-or-later
// ALSA's and libjack's own messages in the program's log: traces marked with their source, shown
// only while verbose, never straight on stderr. The libraries themselves are driven into their
// complaints (an unknown PCM, a JACK server that is not there).

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "SoundLibraryLog.h"
#include "foundation/LogSink.h"
#include "foundation/Verbosity.h"

namespace {

// The format attribute sits on a separate declaration because GCC does not accept it on a
// definition. Argument 6 is the format and 7 the first value, so the compiler checks each call
// below.
std::string formatted(size_t size, const char* file, int line, const char* function, int err, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
std::string formatted(size_t size, const char* file, int line, const char* function, int err, const char* format, ...) {
    std::vector<char> buffer(size + 8, 'X');  // bytes past `size` show an overrun
    va_list args;
    va_start(args, format);
    const size_t n = formatAlsaMessage(buffer.data(), size, file, line, function, err, format, args);
    va_end(args);
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 'X') << "written past " << size << " bytes";
    // With size 0 there is no room even for a terminator, so the buffer is still all X and must
    // not be read as a C string. The returned count has to be the length after cutting, terminator
    // excluded.
    const std::string text = size ? std::string(buffer.data()) : std::string();
    EXPECT_EQ(n, text.size());
    return text;
}

TEST(SoundLibraryLog, AlsaMessagesReadAsAlsaPrintsThemAndAreCutToTheBuffer) {
    const std::string full = "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n";
    struct Case {
        const char* what;
        size_t size;
        int err;
        std::string expected;
    };
    // The full line is 64 characters, so 65 bytes hold it with its terminator. At 64 bytes, 62
    // characters of text remain plus newline and terminator; at 12, ten characters plus those two.
    // A nonzero err of either sign puts its text before the newline.
    const Case cases[] = {
        {"room to spare", 1024, 0, full},
        {"exactly fits", full.size() + 1, 0, full},
        {"one byte short: cut, newline kept", full.size(), 0, full.substr(0, full.size() - 2) + "\n"},
        {"cut inside the source", 12, 0, "ALSA lib p\n"},
        {"only the newline fits", 2, 0, "\n"},
        {"only the terminator fits", 1, 0, ""},
        {"no room at all", 0, 0, ""},
        {"a system error (positive errno)", 1024, ENOENT, full.substr(0, full.size() - 1) + ": No such file or directory\n"},
        {"an ALSA error code (negative)", 1024, -EBUSY, full.substr(0, full.size() - 1) + ": Device or resource busy\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formatted(c.size, "pcm.c", 2666, "snd_pcm_open_noupdate", c.err, "Unknown PCM %s", "default"), c.expected);
    }
    // ALSA may hand no source at all.
    EXPECT_EQ(formatted(64, nullptr, 0, nullptr, 0, "%s", "x"), "ALSA lib ?:0:(?) x\n");
}

// The messages the log lets through, and what reached stderr meanwhile.
struct Heard {
    std::vector<std::pair<platform::LogLevel, std::string>> messages;
    std::string stderrText;
    std::string all() const {
        std::string text;
        for (const auto& m : messages) text += m.second;
        return text;
    }
};

// The context is the Heard registered with the sink; the text is copied into a string, so it need
// not outlive the call.
void collect(void* context, platform::LogLevel level, const char* text) {
    static_cast<Heard*>(context)->messages.emplace_back(level, text);
}

// An unknown PCM and a client of a JACK server that does not run: each library complains.
Heard provokeBothLibraries(bool verbose) {
    Heard heard;
    platform::setVerboseLogging(verbose);
    platform::addLogSink(&collect, &heard);
    // The capture replaces the stderr descriptor itself, so what the C libraries print directly is
    // caught too.
    testing::internal::CaptureStderr();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "corvan_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0) == 0) snd_pcm_close(pcm);
    // The process id keeps the name distinct between test runs going on at once.
    const std::string server = "corvan-absent-" + std::to_string(::getpid());
    jack_status_t status{};
    // JackServerName makes libjack read the extra server argument, and JackNoStartServer keeps it
    // from launching a server. Or-ing the enum values gives an int, hence the cast.
    if (jack_client_t* client = jack_client_open("corvan-log-test", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                                 &status, server.c_str()))
        jack_client_close(client);
    heard.stderrText = testing::internal::GetCapturedStderr();
    // The sink holds the address of a local, so it must go before the return, with the same
    // function and context as it was added.
    platform::removeLogSink(&collect, &heard);
    // Verbose logging is left on whichever way the caller asked for.
    platform::setVerboseLogging(true);
    return heard;
}

TEST(SoundLibraryLog, AlsaAndLibjackSpeakOnlyThroughTheVerboseLog) {
    routeSoundLibraryMessagesToLog();
    {
        SCOPED_TRACE("verbose: traces marked with their source");
        const Heard heard = provokeBothLibraries(true);
        EXPECT_EQ(heard.stderrText, "");
        EXPECT_NE(heard.all().find("ALSA lib pcm.c:"), std::string::npos) << heard.all();
        EXPECT_NE(heard.all().find("Unknown PCM corvan_no_such_pcm\n"), std::string::npos) << heard.all();
        bool jack = false;
        for (const auto& [level, text] : heard.messages) {
            EXPECT_EQ(level, platform::LogLevel::Trace) << text;
            // An assertion, because back() on an empty string is undefined.
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
            EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line per message: " << text;
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix.
            EXPECT_TRUE(text.rfind("ALSA lib ", 0) == 0 || text.rfind("libjack: ", 0) == 0) << text;
            jack = jack || text.rfind("libjack: ", 0) == 0;
        }
        EXPECT_TRUE(jack) << "libjack said nothing of the missing server:\n" << heard.all();
    }
    {
        SCOPED_TRACE("not verbose: nothing anywhere");
        // The same calls made both libraries speak in the first pass, so silence here comes from
        // the verbosity setting.
        const Heard heard = provokeBothLibraries(false);
        EXPECT_EQ(heard.stderrText, "");
        EXPECT_TRUE(heard.messages.empty()) << heard.all();
    }
    snd_lib_error_set_handler(nullptr);  // ALSA's own printing again for the other tests
}

}  // namespace
