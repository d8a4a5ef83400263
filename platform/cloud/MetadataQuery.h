// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search over the cloud container's documents: every file below the container's "Documents"
// folder (names starting with a dot are skipped: order files, partial writes). The folder is walked
// on the background queue; the results reach the main queue, unless the query was stopped first.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::cloud {

class MetadataQuery {
public:
    using Gathered = std::function<void(const std::vector<std::string>& paths)>;

    MetadataQuery() = default;
    ~MetadataQuery() { stop(); }
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    // False (nothing runs) without a container or when started already.
    bool start(Gathered gathered);
    // The pending results are dropped.
    void stop();
    bool isStarted() const { return cancelled_ != nullptr; }
    bool isStopped() const { return stopped_; }

    // The scope of the search (the container's "Documents" folder), or empty without a container.
    static std::string documentsScope();

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
    bool stopped_ = false;
};

}  // namespace platform::cloud
