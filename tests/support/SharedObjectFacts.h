// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a plug-in's shared object shows a host before it runs: the symbols it exports and the
// libraries it needs, as binutils read them.

#include <cstdio>
#include <string>
#include <vector>

// Lines a command prints, each without its newline.
inline std::vector<std::string> linesPrintedBy(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        s.erase(s.find_last_not_of('\n') + 1);
        lines.push_back(s);
    }
    ::pclose(pipe);
    return lines;
}

// The names of the symbols it defines in its dynamic table, in nm's order.
inline std::vector<std::string> exportedSymbols(const std::string& object) {
    std::vector<std::string> symbols;
    for (const std::string& line : linesPrintedBy("nm -D --defined-only " + object))
        symbols.push_back(line.substr(line.find_last_of(' ') + 1));
    return symbols;
}

// Its dynamic section's NEEDED entries, a line of readelf each.
inline std::vector<std::string> neededLibraries(const std::string& object) {
    return linesPrintedBy("readelf -d " + object + " | grep NEEDED");
}
