// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ALSA and libjack print their own complaints on stderr: a machine without a sound card gets a
// dozen "ALSA lib ..." lines, a JACK client without a server as many from libjack. The program
// says itself what a user can act on (no device, running silent), so the libraries' lines go to
// the log as traces instead, shown with --verbose and marked with where they came from.
//
// Process-wide: the program calls routeSoundLibraryMessagesToLog() first thing, before any ALSA
// or JACK call of its own or of RtAudio's. A plug-in never does: the handlers are its host's.

#include <cstdarg>
#include <cstddef>

void routeSoundLibraryMessagesToLog();

// One ALSA message as ALSA prints it ("ALSA lib file:line:(function) text[: error]"), with a
// newline, cut to fit `size` bytes (the newline kept). Returns the length written.
size_t formatAlsaMessage(char* out, size_t size, const char* file, int line, const char* function, int err,
                         const char* format, va_list args) __attribute__((format(printf, 7, 0)));
