// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/CloudDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "foundation/AtomicFile.h"
#include "foundation/BackgroundQueue.h"
#include "foundation/DeviceInfo.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"

namespace platform::cloud {

namespace {

// Finds the folder that serves as the cloud container and moves document contents between files
// and memory. Opening and saving do their file work on the background queue and finish on the main
// queue, where the contents are loaded and the completions run. Saves and coordinated deletes
// share one process-wide mutex, so such a delete cannot fall in the middle of a save's write;
// opening does not take it. The container setting is read again at each lookup, so nothing here
// caches the path.
std::mutex& coordination() {
    static std::mutex mutex;
    return mutex;
}

bool writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    return writeFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace

std::optional<std::string> ubiquityContainerPath() {
    std::optional<std::string> folder = UserDefaults::standardUserDefaults()->stringForKey(kCloudFolderKey);
    if (!folder || folder->empty() || (*folder)[0] != '/') return std::nullopt;
    struct stat st {};
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    // A trailing slash is cut before the path is returned, so "/data/cloud//" becomes
    // "/data/cloud", while a lone "/" stays.
    return folder;
}

bool startDownloadingUbiquitousItem(const std::string& path, std::string* why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    if (why) *why = "no item at " + path;
    return false;
}

void coordinateWritingForDeleting(const std::string& path, const std::function<void(const std::string&)>& access) {
    // The mutex is not recursive, so `access` must not call this function again.
    std::lock_guard<std::mutex> hold(coordination());
    access(path);
}

void Document::openWithCompletion(std::function<void(bool)> completion) {
    // The document may go away before the read ends: the read keeps what it needs.
    auto result = std::make_shared<std::optional<std::vector<uint8_t>>>();
    const std::string path = path_;
    BackgroundQueue::global().async([this, path, result, completion = std::move(completion)]() mutable {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxBytes) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.bad()) *result = std::move(bytes);
        }
        MainQueue::shared().async([this, result, completion = std::move(completion)] {
            // An empty file still holds a value and reaches loadFromContents() with no bytes. A
            // missing path, a folder or a file above kMaxBytes leaves `result` without one, and
            // loading is not tried.
            const bool ok = result->has_value() && loadFromContents(**result);
            if (completion) completion(ok);
        });
    });
}

void Document::saveForOverwriting(std::function<void(bool)> completion) {
    // The contents are taken on the caller's thread before anything is queued, so later edits are
    // not in this save and the background work does not touch the document.
    std::vector<uint8_t> bytes = contentsForType();
    const std::string path = path_;
    BackgroundQueue::global().async([path, bytes = std::move(bytes), completion = std::move(completion)]() mutable {
        bool ok;
        {
            std::lock_guard<std::mutex> hold(coordination());
            ok = writeAtomically(path, bytes);
        }
        MainQueue::shared().async([ok, completion = std::move(completion)] {
            if (completion) completion(ok);
        });
    });
}

void Document::closeWithCompletion(std::function<void(bool)> completion) {
    MainQueue::shared().async([completion = std::move(completion)] {
        if (completion) completion(true);
    });
}

}  // namespace platform::cloud
