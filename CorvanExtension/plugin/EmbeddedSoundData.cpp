// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmbeddedSoundData.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

// The table the generated EmbeddedSoundFiles.cpp assembles (hidden: no object exports it).
struct CorvanEmbeddedFileEntry {
    const char* name;
    // One past the last byte is what `end` marks, so `end - begin` is the size and an empty file
    // has both equal.
    const uint8_t* begin;
    const uint8_t* end;
};
extern "C" const CorvanEmbeddedFileEntry corvan_embedded_sound_files[];
extern "C" const uint64_t corvan_embedded_sound_file_count;

namespace corvan::lv2 {

namespace fs = std::filesystem;

// Copies no contents: each entry views the name and bytes linked into the object. The names are C
// strings, since the view finds its length by looking for the terminating null.
std::vector<EmbeddedFile> embeddedSoundFiles() {
    std::vector<EmbeddedFile> files;
    files.reserve(corvan_embedded_sound_file_count);
    for (uint64_t i = 0; i < corvan_embedded_sound_file_count; ++i) {
        const CorvanEmbeddedFileEntry& e = corvan_embedded_sound_files[i];
        files.push_back({e.name, e.begin, static_cast<size_t>(e.end - e.begin)});
    }
    return files;
}

namespace {

// FNV-1a over names and contents: a new build's data goes to a folder of its own.
uint64_t contentHash(const std::vector<EmbeddedFile>& files) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    for (const EmbeddedFile& f : files) {
        // The `+ 1` takes in the terminating null, so a name ends visibly in the hash. This holds
        // only for views made from C strings, as embeddedSoundFiles() makes them.
        add(reinterpret_cast<const uint8_t*>(f.name.data()), f.name.size() + 1);
        // Hashed ahead of the contents, so bytes moving from the end of one file to the start of
        // the next still change the result.
        const uint64_t size = f.size;
        add(reinterpret_cast<const uint8_t*>(&size), sizeof size);
        add(f.bytes, f.size);
    }
    return h;
}

// Keeps every written file below the target folder. Whole path parts are compared: "presets/../x"
// is refused, "presets/a..b" passes.
bool safeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    for (const auto& part : fs::path(name))
        if (part == "..") return false;
    return true;
}

// Stops at the first failure and leaves what it wrote so far; the caller removes the folder.
bool writeAll(const fs::path& folder, const std::vector<EmbeddedFile>& files) {
    std::error_code ec;
    for (const EmbeddedFile& f : files) {
        if (!safeName(f.name)) return false;
        const fs::path to = folder / fs::path(f.name);
        fs::create_directories(to.parent_path(), ec);
        if (ec) return false;
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.bytes), static_cast<std::streamsize>(f.size));
        if (!out.good()) return false;
    }
    return true;
}

}  // namespace

std::string embeddedSoundResources(const std::string& caches) {
    if (caches.empty()) return {};
    const std::vector<EmbeddedFile> files = embeddedSoundFiles();
    if (files.empty()) return {};
    char name[48];
    std::snprintf(name, sizeof name, "sound-data-%016llx", static_cast<unsigned long long>(contentHash(files)));
    const fs::path folder = fs::path(caches) / name;
    std::error_code ec;
    // The folder only gets its name by the rename below, after every file was written, so finding
    // "presets" in it stands for the complete set.
    if (!fs::is_directory(folder / "presets", ec)) {
        fs::create_directories(caches, ec);
        // The process id keeps processes apart, the address of a local keeps apart threads running
        // here at once. Being a sibling of the final folder lets a plain rename put it in place.
        const fs::path temporary = fs::path(caches) / (std::string(name) + ".part-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(reinterpret_cast<uintptr_t>(&files)));
        // Clears leftovers of an earlier process that had the same id and address.
        fs::remove_all(temporary, ec);
        const bool written = writeAll(temporary, files);
        // Another instance may have put the same folder in place meanwhile: then its copy stays.
        if (!written || (fs::rename(temporary, folder, ec), ec)) fs::remove_all(temporary, ec);
    }
    // Asked again whoever wrote the folder: this call, or another instance whose copy made the
    // rename fail.
    if (!fs::is_directory(folder / "presets", ec)) return {};
    std::string found = fs::canonical(folder, ec).string();
    if (ec) return {};
    return found + "/";
}

}  // namespace corvan::lv2
