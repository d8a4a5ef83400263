// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of corvan-render: prepares the storage, starts the engine inside the product's audio
// unit as a plug-in, loads the preset, plays the notes or the MIDI file through an in-process
// host and streams the output into a WAV file.

#include <cstdio>
#include <string>
#include <vector>

#include "RenderOptions.h"
#include "foundation/StorageRoots.h"

class Graph;

namespace render {

// The storage roots of a run: the default ones, or with a data folder the app-private, shared
// and caches roots as DIR/app/, DIR/shared/ and DIR/caches/ (resources stay the default).
platform::StorageRoots storageRootsFor(const RenderOptions& options);

// The shared documents folder lacks "presets" or "app": the plug-in start would refuse. Runs the
// standalone program's first-run set-up (the patch's storage set-up under a facade that is not
// a plug-in, discarded afterwards). True when both folders are there afterwards.
bool ensureStandaloneStorage(const platform::StorageRoots& roots);

// SIGINT and SIGTERM stop a render between two buffers: the partial output is removed and the
// exit code is 128 plus the signal. A second signal ends the process at once.
void installInterruptHandlers();

// How an output path is written: beside its target and renamed over it (a new name or a regular
// file, links followed to their target), or in place (character devices, pipes).
struct OutputTarget {
    std::string path;  // after links
    bool inPlace = false;
};
// False with the reason in *error when the path cannot take a WAV (a folder, a block device,
// a socket, a link loop).
bool resolveOutputTarget(const std::string& path, OutputTarget& target, std::string* error);

// How a patch meets an effect's audio: a cable leaves the audio bridge's FROM jacks (the host's
// input), reaches its TO jacks (what --effect renders) or reaches the main output (what
// --plain-effect renders).
struct EffectRouting {
    bool readsInput = false;
    bool feedsBridge = false;
    bool feedsMain = false;
};
EffectRouting effectRoutingOf(Graph& graph);
// Moves every cable that reaches the audio bridge's TO jacks to the main output (TO 0 to the left
// input, TO 1 to the right), where the main output's jack is free: the effect template played as
// the plain effect, whose output is the main output. Answers how many cables moved.
int routeBridgeOutputToMain(Graph& graph);
// What a user should hear of before rendering a patch with that routing as `variant`: an input
// file it never reads, an output it never reaches. Empty for the instrument.
std::vector<std::string> effectRoutingWarnings(UnitVariant variant, bool hasInput, const EffectRouting& routing);

// Prints every host parameter of the unit: address, identifier, name, range and unit.
int listParameters(const RenderOptions& options, FILE* out, FILE* err);

// Prints the unit's factory presets as a host lists them: number, a tab, the name.
int listPresets(const RenderOptions& options, FILE* out, FILE* err);

// What a finished render measured, from its first buffer to its last frame written.
struct RenderTiming {
    double renderedSeconds = 0.0;  // of audio
    double wallSeconds = 0.0;      // the summary line's real-time factor divides by this
    double cpuSeconds = 0.0;       // of the rendering thread
};

// Runs the whole render and answers the process exit code. Messages go to `err`, the summary
// line to `out`; the progress line goes to `err` when `errIsTerminal`. A render that completes
// fills *timing when given.
int runRender(const RenderOptions& options, FILE* out, FILE* err, bool errIsTerminal, RenderTiming* timing = nullptr);

}  // namespace render
