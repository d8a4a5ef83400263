// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the fuzz harnesses: a scratch folder and quiet readers.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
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

// The bounds every input of every harness is held to: a reader that recurses on its input or does
// work that grows faster than the input is caught at the input that shows it, as a crash, rather
// than passing as slow. The stack is measured on the harness's own thread (some harnesses need the
// main thread): the region below the caller is painted before the input and looked at after.
constexpr double kSecondsPerInput = 5.0;
constexpr size_t kStackBytesPerInput = 1 << 20;

class Bounds {
public:
    Bounds() : start_(std::chrono::steady_clock::now()) { paint(); }
    ~Bounds() {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const size_t used = stackUsed();
        if (seconds > kSecondsPerInput) {
            dprintf(2, "fuzz: an input took %.1f s, more than the bound of %.0f s\n", seconds, kSecondsPerInput);
            ::abort();
        }
        if (used > kStackBytesPerInput) {
            dprintf(2, "fuzz: an input took %zu bytes of stack, more than the bound of %zu\n", used,
                    kStackBytesPerInput);
            ::abort();
        }
    }
    Bounds(const Bounds&) = delete;
    Bounds& operator=(const Bounds&) = delete;

private:
    // Painted: the bound and a margin below the frame of the painter.
    static constexpr size_t kPainted = kStackBytesPerInput + (64 << 10);
    static constexpr uint64_t kPaint = 0x5AFEC0DEC0FFEE11ull;

    // Outside the sanitizer's view: the region lies below the stack pointer, where it keeps no
    // account of what may be written.
    __attribute__((noinline, no_sanitize("address"))) void paint() {
        char here;
        top_ = reinterpret_cast<uintptr_t>(&here) & ~uintptr_t{7};
        auto* p = reinterpret_cast<volatile uint64_t*>(top_ - kPainted);
        // Leaves the painter's own frame (a few hundred bytes below `here`) unpainted.
        for (size_t i = 0; i < (kPainted - 4096) / 8; ++i) p[i] = kPaint;
    }
    __attribute__((noinline, no_sanitize("address"))) size_t stackUsed() const {
        const auto* p = reinterpret_cast<const volatile uint64_t*>(top_ - kPainted);
        size_t untouched = 0;
        while (untouched < (kPainted - 4096) / 8 && p[untouched] == kPaint) ++untouched;
        return kPainted - untouched * 8;
    }

    std::chrono::steady_clock::time_point start_;
    uintptr_t top_ = 0;
};

}  // namespace fuzz
