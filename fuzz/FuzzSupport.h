// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the fuzz harnesses: a scratch folder and quiet readers.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>


namespace fuzz {

// A fresh folder under /tmp for this process, removed at exit.
inline const std::string& scratch() {
    static const std::string root = [] {
        char pattern[] = "/tmp/corvan-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) ::abort();
        std::string path = made;
        static struct Remover {
            std::string path;
            ~Remover() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } remover{path};
        return path;
    }();
    return root;
}

inline std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratch() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) ::abort();
    if (size && std::fwrite(data, 1, size, f) != size) ::abort();
    std::fclose(f);
    return path;
}

// Readers explain refused input on stderr (the drawing layer's log too, when no sink is set);
// millions of such lines would slow the run to a crawl. While one lives, stdio's stderr goes to
// /dev/null (the sanitizers and libFuzzer write to the descriptor and keep reporting). CORVAN_FUZZ_VERBOSE=1
// keeps the readers' words, to see why an input was refused.
class Quiet {
public:
    Quiet() {
        if (verbose()) return;
        saved_ = stderr;
        stderr = devNull();
    }
    ~Quiet() {
        if (!saved_) return;
        std::fflush(stderr);
        stderr = saved_;
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    static bool verbose() {
        static const bool on = [] {
            const char* v = std::getenv("CORVAN_FUZZ_VERBOSE");
            return v && *v && *v != '0';
        }();
        return on;
    }
    static FILE* devNull() {
        static FILE* f = std::fopen("/dev/null", "w");
        return f;
    }
    FILE* saved_ = nullptr;
};

}  // namespace fuzz
