// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One switch for the developer's traces: start-up steps, loaded textures, component descriptions,
// the MIDI layer's own messages. The programs turn it off for a normal run (a user sees only
// what they can act on) and back on with --verbose; the plug-in turns it on only with
// CORVAN_VERBOSE set. It starts on, so a library used alone and the tests keep every line.
// platform::log (LogSink.h) lets notes and traces through only while it is on.

namespace platform {

bool verboseLogging();
void setVerboseLogging(bool on);

}  // namespace platform
