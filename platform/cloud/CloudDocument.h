// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cloud container stand-in. On this system the ubiquity container is a folder the user names in
// the settings file under "CloudFolder" (a folder a sync client keeps in step with other machines);
// without one, or when it is not an existing folder, there is no container. Documents are plain
// files there: opening reads the whole file, saving writes a temporary file and renames it into
// place, deleting is coordinated with the saves of this process. Completions run on the main queue.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::cloud {

inline constexpr const char* kCloudFolderKey = "CloudFolder";

// The container folder, or none.
std::optional<std::string> ubiquityContainerPath();
// Makes sure the item is on this machine: here, whether it exists (false with a reason otherwise).
bool startDownloadingUbiquitousItem(const std::string& path, std::string* why);
// Runs `access` while no save of this process writes; its error code is the caller's.
void coordinateWritingForDeleting(const std::string& path, const std::function<void(const std::string& path)>& access);

class Document {
public:
    explicit Document(std::string path) : path_(std::move(path)) {}
    virtual ~Document() = default;
    const std::string& path() const { return path_; }

    // Reads the file on the background queue; the completion gets the result on the main queue.
    void openWithCompletion(std::function<void(bool success)> completion);
    // Writes the document's contents over whatever is at the path (atomically), on the background
    // queue; the completion gets the result on the main queue.
    void saveForOverwriting(std::function<void(bool success)> completion);
    // Nothing to release here; the completion runs on the main queue with true.
    void closeWithCompletion(std::function<void(bool success)> completion = {});

    // Files larger than this are not opened.
    static constexpr size_t kMaxBytes = 64u << 20;

protected:
    virtual std::vector<uint8_t> contentsForType() const = 0;
    virtual bool loadFromContents(const std::vector<uint8_t>& bytes) = 0;

private:
    std::string path_;
};

}  // namespace platform::cloud
