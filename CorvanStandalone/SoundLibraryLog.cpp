// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundLibraryLog.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/LogSink.h"

namespace {

// ALSA's longest lines name a configuration file and a device; longer ones are cut.
constexpr size_t kMessageBytes = 1024;

bool tracing() { return platform::logShows(platform::LogLevel::Trace); }

// The handlers return at once unless the line will show: without --verbose a call formats
// nothing, allocates nothing and takes no lock, whichever thread the library calls from.
void alsaToLog(const char* file, int line, const char* function, int err, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void alsaToLog(const char* file, int line, const char* function, int err, const char* format, ...) {
    if (!tracing()) return;
    char text[kMessageBytes];
    va_list args;
    va_start(args, format);
    formatAlsaMessage(text, sizeof text, file, line, function, err, format, args);
    va_end(args);
    platform::log(platform::LogLevel::Trace, "%s", text);
}

// libjack hands over whole lines without their newline.
void jackToLog(const char* message) {
    if (!tracing() || !message) return;
    const size_t length = strnlen(message, kMessageBytes);
    const int shown = static_cast<int>(length > 0 && message[length - 1] == '\n' ? length - 1 : length);
    platform::log(platform::LogLevel::Trace, "libjack: %.*s\n", shown, message);
}

}  // namespace

size_t formatAlsaMessage(char* out, size_t size, const char* file, int line, const char* function, int err,
                         const char* format, va_list args) {
    if (!out || size == 0) return 0;
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    // The text takes at most size - 2 bytes: the newline and the terminator always fit.
    const size_t limit = size - 2;
    size_t length = 0;
    auto took = [&](int n) { length = n > 0 ? std::min(limit, length + static_cast<size_t>(n)) : length; };
    took(std::snprintf(out, limit + 1, "ALSA lib %s:%d:(%s) ", file ? file : "?", line, function ? function : "?"));
    if (format && length < limit) took(std::vsnprintf(out + length, limit + 1 - length, format, args));
    if (err != 0 && length < limit) took(std::snprintf(out + length, limit + 1 - length, ": %s", snd_strerror(err)));
    out[length] = '\n';
    out[length + 1] = '\0';
    return length + 1;
}

void routeSoundLibraryMessagesToLog() {
    snd_lib_error_set_handler(&alsaToLog);
    jack_set_error_function(&jackToLog);
    jack_set_info_function(&jackToLog);
}
