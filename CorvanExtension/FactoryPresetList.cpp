// SPDX-License-Identifier: GPL-3.0-or-later
#include "FactoryPresetList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

#include "foundation/ResourceBundle.h"

namespace {

// Builds a sorted catalogue of the preset files lying one folder level below "presets" and loads
// their contents on demand. of() keeps one shared list per root path, and the constructor scans
// the disk and fixes presets_ for good. bytes_ runs parallel to presets_, one slot per preset,
// which bytes() fills under the list's own mutex.
constexpr const char* kFactorySuffix = ".crvp";

std::string lowercased(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The entries of a folder in case-insensitive order (ties in byte order, so the order is total);
// a folder that cannot be listed has none.
std::vector<std::filesystem::directory_entry> sortedEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // An error while advancing ends the loop, and the entries gathered so far are kept.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const std::string x = a.path().filename().string(), y = b.path().filename().string();
        const std::string lx = lowercased(x), ly = lowercased(y);
        // "Alpha" and "alpha" both fold to "alpha", so the byte comparison decides and puts
        // "Alpha" first.
        return lx != ly ? lx < ly : x < y;
    });
    return entries;
}

bool hasSuffix(const std::string& text, const std::string& suffix) {
    // The size test comes first, as the subtraction would wrap for a text shorter than the suffix.
    // The match is case-sensitive: "Lead.CRVP" fails.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A lone "/" is kept, so the root folder does not turn into an empty path.
std::string withoutFinalSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

FactoryPresetList::FactoryPresetList(const std::string& resources) {
    if (resources.empty()) return;
    const std::filesystem::path root = std::filesystem::path(resources) / "presets";
    for (const auto& folder : sortedEntries(root)) {
        std::error_code error;
        if (!folder.is_directory(error)) continue;  // presets lying in the root are not listed
        const std::string bank = folder.path().filename().string();
        for (const auto& file : sortedEntries(folder.path())) {
            const std::string fileName = file.path().filename().string();
            if (!hasSuffix(fileName, kFactorySuffix)) continue;
            // "Lead.crvp" has 9 characters and the suffix 5, so the name is the first 4, "Lead".
            presets_.push_back(Preset{bank, fileName.substr(0, fileName.size() - std::string(kFactorySuffix).size()),
                                      file.path().string()});
        }
    }
    // One null slot per preset, so an index valid for presets_ is valid for bytes_ too.
    bytes_.resize(presets_.size());
}

std::shared_ptr<const FactoryPresetList> FactoryPresetList::of(const std::string& resourcesRoot) {
    // A guarded static and a plain mutex: std::call_once's thread-locals would need dynamic TLS in
    // the plug-in's sound object.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const FactoryPresetList>> lists;
    const std::string key = withoutFinalSlashes(resourcesRoot);
    std::lock_guard<std::mutex> hold(mutex);
    std::shared_ptr<const FactoryPresetList>& list = lists[key];
    // Made with the lock held, so two threads asking for the same root cannot both scan it.
    if (!list) list = std::make_shared<const FactoryPresetList>(resourcesRoot);
    return list;
}

std::shared_ptr<const std::vector<uint8_t>> FactoryPresetList::bytes(size_t index) const {
    if (index >= presets_.size()) return nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!bytes_[index]) {
        if (std::optional<std::vector<uint8_t>> read = platform::readFileBytes(presets_[index].path))
            bytes_[index] = std::make_shared<const std::vector<uint8_t>>(std::move(*read));
    }
    return bytes_[index];
}
