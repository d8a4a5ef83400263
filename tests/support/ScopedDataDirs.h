// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's storage roots (app documents, shared documents, caches) and the defaults stores in
// folders under `root` for the object's lifetime: the environment and the defaults root are put
// back when it goes. The folders themselves are the caller's.

#include <cstdlib>
#include <filesystem>

#include "foundation/UserDefaults.h"

class ScopedDataDirs {
public:
    explicit ScopedDataDirs(const std::filesystem::path& root) {
        ::setenv("CORVAN_DATA_DIR", (root / "app/").c_str(), 1);
        ::setenv("CORVAN_SHARED_DIR", (root / "shared/").c_str(), 1);
        ::setenv("CORVAN_CACHE_DIR", (root / "caches/").c_str(), 1);
        platform::UserDefaults::setRootDirectory((root / "config").string());
    }
    ~ScopedDataDirs() {
        platform::UserDefaults::setRootDirectory(platform::UserDefaults::defaultRootDirectory());
        for (const char* v : {"CORVAN_DATA_DIR", "CORVAN_SHARED_DIR", "CORVAN_CACHE_DIR"}) ::unsetenv(v);
    }
    ScopedDataDirs(const ScopedDataDirs&) = delete;
    ScopedDataDirs& operator=(const ScopedDataDirs&) = delete;
};
