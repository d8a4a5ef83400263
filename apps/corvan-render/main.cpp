// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-render: renders the instrument or the insert effect to a WAV file, as a plug-in host
// would drive it.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ProgramVersion.h"
#include "RenderOptions.h"
#include "RenderSession.h"
#include "ResourcesFolder.h"
#include "foundation/StorageRoots.h"
#include "foundation/Verbosity.h"

// Fontconfig keeps its configuration and fonts for the whole process (the extension's screen lays
// out text); only its own allocations are exempt from leak checking.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    // The environment's folder, else the one beside the program (<prefix>/share/corvan/ or the
    // build tree's). A folder that holds none keeps the default, and the missing files are
    // reported where they are read.
    const std::string resources = corvan::findResourcesFolder(
        platform::defaultStorageRoots().resources, corvan::runningProgram(argv[0]), "CorvanPlugin.xml");
    if (!resources.empty()) platform::setFallbackResourcesRoot(resources);

    const std::vector<std::string> args(argv + 1, argv + argc);
    render::RenderOptions options;
    std::string error;
    if (!render::parseArguments(args, options, &error)) {
        std::fprintf(stderr, "corvan-render: %s\n%s", error.c_str(), render::usageText());
        return render::kExitBadArguments;
    }
    platform::setVerboseLogging(options.verbose);
    if (options.help) {
        std::fputs(render::usageText(), stdout);
        return render::kExitOk;
    }
    if (options.version) {
        std::fputs(cli::versionText("corvan-render").c_str(), stdout);
        return render::kExitOk;
    }
    if (options.listParams) return render::listParameters(options, stdout, stderr);
    if (options.listPresets) return render::listPresets(options, stdout, stderr);
    render::installInterruptHandlers();
    return render::runRender(options, stdout, stderr, isatty(fileno(stderr)) == 1);
}
