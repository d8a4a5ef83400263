// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four storage roots on Linux (read-only resources, app-private documents, shared
// documents, caches), each ending in "/", the way the engine's Bundle expects them.

#include <string>

namespace platform {

struct StorageRoots {
    std::string resources;
    std::string appDocuments;
    std::string sharedDocuments;
    std::string caches;
};

// From the environment, without touching the file system:
//   resources        $CORVAN_RESOURCES_DIR, else the fallback set below, else the program's own
//                    (ProgramResources.h: an installed tree's share/corvan/ or the build tree's)
//   app documents    $CORVAN_DATA_DIR, else $XDG_DATA_HOME/corvan/ (~/.local/share/corvan/)
//   shared documents $CORVAN_SHARED_DIR, else "shared/" inside the app documents
//   caches           $CORVAN_CACHE_DIR, else $XDG_CACHE_HOME/corvan/ (~/.cache/corvan/)
// Empty variables count as unset; so do relative XDG variables, which the XDG rules declare
// invalid. The home is HomeFolder.h's; without one, the folders under it are empty (never relative
// to the working folder) and the programs refuse to start.
StorageRoots defaultStorageRoots();

// The resources root used when $CORVAN_RESOURCES_DIR is unset, in place of the build tree's: a
// plug-in loaded into a host names the one installed beside its bundle. Empty restores the
// program's own. Call before anything reads the roots.
void setFallbackResourcesRoot(const std::string& folder);

// The user's videos folder, ending in "/": $XDG_VIDEOS_DIR when absolute, else ~/Videos/; empty
// without a home. The folder may not exist yet.
std::string userVideosFolder();

}  // namespace platform
