// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-man: writes a program's manual page from the option table its --help prints, so the
// two never drift apart. Run by the build (packaging/manpages.cmake).
//
//   corvan-man PROGRAM VERSION PREFIX OUT.1 [DATE]   PROGRAM: corvan or corvan-render; DATE: the
//                                                    page's date (YYYY-MM-DD), blank without it

#include <cstdio>
#include <fstream>
#include <string>

#include "ManPage.h"
#include "RenderDoc.h"
#ifdef CORVAN_MAN_WITH_APP
#include "AppDoc.h"
#endif

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: corvan-man PROGRAM VERSION PREFIX OUT.1 [DATE]\n");
        return 2;
    }
    const std::string program = argv[1];
    const cli::ProgramDoc* doc = nullptr;
    if (program == "corvan-render") doc = &render::renderDoc();
#ifdef CORVAN_MAN_WITH_APP
    if (program == "corvan") doc = &corvan::appDoc();
#endif
    if (!doc) {
        std::fprintf(stderr, "corvan-man: no option table for '%s'\n", program.c_str());
        return 2;
    }
    const std::string page = cli::manPage(*doc, {argv[2], argv[3], argc == 6 ? argv[5] : ""});
    // Written whole or not at all: the build must not keep half a page.
    const std::string out = argv[4], temporary = out + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << page;
        if (!file.flush()) {
            std::fprintf(stderr, "corvan-man: cannot write '%s'\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "corvan-man: cannot write '%s'\n", out.c_str());
        return 1;
    }
    return 0;
}
