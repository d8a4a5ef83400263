// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's dealings with the system outside the engine: the storage folders, the
// resources folder, the audio API in use, and opening web and mail links.

#include <string>

#include "SoundDeviceStandalone.h"
#include "foundation/StorageRoots.h"

namespace corvan {

// Points the storage roots and the defaults stores at folders under `dataDir` (app/, shared/,
// caches/ and config/), through the same variables the roots are read from. Empty: nothing.
void useDataDir(const std::string& dataDir);

// A storage root (or the preferences folder `config`) that exists but is no folder (a stray file
// where the folder should be) is renamed aside ("<name>.corrupt", then ".corrupt-2" ...) so the
// folder can be made again; the folders are then made. False, with *why, when one cannot be made
// or is empty (no home folder to put it in).
bool prepareStorageFolders(const platform::StorageRoots& roots, const std::string& config, std::string* why);
// Renames `path` to the first free "<path>.corrupt", "<path>.corrupt-2" ...; the new name, or
// empty when the rename failed.
std::string moveAside(const std::string& path);

// The resources folder holding the panel ("CorvanStandalone.xml"): $CORVAN_RESOURCES_DIR, else
// the build's Resources folder, else one installed next to the program (<bin>/../share/corvan/ or
// <bin>/Resources/). Empty when none holds the panel. Ends in "/".
std::string findResources(const std::string& executable);

// The API to use when none was asked for: JACK when a server answers, else PulseAudio (or
// PipeWire's PulseAudio server) when its socket is there, else ALSA.
SoundDeviceStandalone::Api defaultAudioApi();

// Links the program opens for the user: http, https and mailto, and file links to existing WAV
// files (a recording offered to other programs).
bool isOpenableUrl(const std::string& url);
// Opens the link with `opener` (xdg-open, looked up in PATH), started directly with the link as
// its one argument: no shell sees it. Does not wait. False, with *why, for a link of another
// kind or when the opener cannot be started.
bool openUrl(const std::string& url, std::string* why, const char* opener = "xdg-open");

// The window title in Latin-1, for window managers that read only the legacy WM_NAME: characters
// Latin-1 lacks become look-alikes (dashes '-', curly quotes straight ones, the ellipsis "...")
// or '?'; a byte that is no UTF-8 becomes '?'.
std::string latin1Title(const std::string& utf8);

}  // namespace corvan
