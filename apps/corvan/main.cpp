// SPDX-License-Identifier: GPL-3.0-or-later
// corvan: the synthesizer as a desktop program. See --help.
#include <cstdio>
#include <string>
#include <vector>

#include "AppOptions.h"
#include "CorvanApp.h"
#include "ProgramVersion.h"
#include "SoundLibraryLog.h"

// Under LeakSanitizer (the sanitizer builds): fontconfig's caches live until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    // Before anything can open ALSA or JACK (RtAudio, the MIDI sequencer, the JACK probe).
    routeSoundLibraryMessagesToLog();
    std::vector<std::string> args(argv + 1, argv + argc);
    corvan::AppOptions options;
    std::string error;
    switch (corvan::parseOptions(args, &options, &error)) {
    case corvan::ParseResult::Help:
        std::fputs(corvan::helpText().c_str(), stdout);
        return 0;
    case corvan::ParseResult::Version:
        std::fputs(cli::versionText("corvan").c_str(), stdout);
        return 0;
    case corvan::ParseResult::Error:
        std::fprintf(stderr, "corvan: %s\nTry 'corvan --help'.\n", error.c_str());
        return 2;
    case corvan::ParseResult::Run:
        break;
    }
    return corvan::runApp(options, argc > 0 ? argv[0] : "corvan");
}
