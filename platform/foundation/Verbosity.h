#pragma once
// One switch for the developer's traces: start-up steps, loaded textures, component descriptions,
// the MIDI layer's own messages. The programs turn it off for a normal run (a user sees only
// what they can act on) and back on with --verbose. It starts on, so a library used alone, a
// plug-in inside a host and the tests keep every line.

namespace platform {

bool verboseLogging();
void setVerboseLogging(bool on);

}  // namespace platform
