// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder under /tmp for one test, removed with everything in it when the test is done.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& tag = "corvan-test") {
        std::string pattern = "/tmp/" + tag + "-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};
