// SPDX-License-Identifier: GPL-3.0-or-later
#include "cloud/MetadataQuery.h"

#include <algorithm>
#include <filesystem>

#include "cloud/CloudDocument.h"
#include "foundation/BackgroundQueue.h"
#include "foundation/MainQueue.h"

namespace fs = std::filesystem;

namespace platform::cloud {

// Lists the visible files below the container's document folder. start() fixes the scope, then
// walks it on the background queue and hands the sorted paths to the main queue. The walk and the
// delivery share a cancel flag with the query, which stop() raises.
std::string MetadataQuery::documentsScope() {
    std::optional<std::string> container = ubiquityContainerPath();
    return container ? (fs::path(*container) / "Documents").string() : std::string();
}

bool MetadataQuery::start(Gathered gathered) {
    // The flag stays set after the first successful start, so a query object runs once; a start
    // refused for want of a container can be tried again.
    if (cancelled_) return false;
    const std::string scope = documentsScope();
    if (scope.empty()) return false;
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    auto cancelled = cancelled_;
    BackgroundQueue::global().async([scope, cancelled, gathered = std::move(gathered)]() mutable {
        std::vector<std::string> paths;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(scope, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (cancelled->load()) return;
            const std::string name = it->path().filename().string();
            if (!name.empty() && name[0] == '.') {
                // Skipping the entry alone would still descend into a hidden folder.
                if (it->is_directory(ec)) it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file(ec)) paths.push_back(it->path().string());
        }
        // Directory order differs between file systems: the results come sorted.
        std::sort(paths.begin(), paths.end());
        MainQueue::shared().async([cancelled, paths = std::move(paths), gathered = std::move(gathered)] {
            // Checked again here, since stop() may come after the walk ended but before this block
            // runs.
            if (!cancelled->load() && gathered) gathered(paths);
        });
    });
    return true;
}

void MetadataQuery::stop() {
    if (cancelled_) cancelled_->store(true);
    stopped_ = true;
}

}  // namespace platform::cloud
