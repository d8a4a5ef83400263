// SPDX-License-Identifier: GPL-3.0-or-later
// The property-list reader's budget: how long it takes to refuse lists that would expand to
// gigabytes through one shared data object (the file a host or a preferences folder might hold),
// against the read of the largest state the plug-in saves for any factory preset.
//
// The states are saved by corvan-render (--factory-preset N --state-out) into a temporary folder
// once, before the first benchmark; the largest is read.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HostilePlists.h"
#include "SharedReferencePlist.h"
#include "foundation/PlistExpansion.h"
#include "foundation/PropertyList.h"
#include "foundation/ResourceBundle.h"

namespace {

namespace fs = std::filesystem;

void refuse(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        const platform::PlistReadResult read = platform::readPropertyList(bytes);
        if (read) {
            state.SkipWithError("the list was read, not refused");
            return;
        }
        benchmark::DoNotOptimize(read.error.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

// 66 KB: 14 levels of arrays sharing one 64 KB data object, a gigabyte copied into every place.
void BM_RefuseSharedData_14Levels_64KB(benchmark::State& state) { refuse(state, sharedDataPlist(14, 64 << 10)); }
BENCHMARK(BM_RefuseSharedData_14Levels_64KB)->Unit(benchmark::kMicrosecond);

// 1 MB: 18 levels sharing one 1 MB data object, 256 GB.
void BM_RefuseSharedData_18Levels_1MB(benchmark::State& state) { refuse(state, sharedDataPlist(18, 1 << 20)); }
BENCHMARK(BM_RefuseSharedData_18Levels_1MB)->Unit(benchmark::kMicrosecond);

// 1 MB of "<string " tags that never close: each would look for its '>' to the end of the text if
// the measure before the read did not remember where the next one is.
void BM_RefuseUnclosedXmlTags_1MB(benchmark::State& state) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    while (text.size() < (1u << 20)) text += "<string ";
    refuse(state, std::vector<uint8_t>(text.begin(), text.end()));
}
BENCHMARK(BM_RefuseUnclosedXmlTags_1MB)->Unit(benchmark::kMicrosecond);

// The shapes made to crash or stall a reader that checks in pieces: 4.3 MB, a chain of 95,000 arrays
// behind a dictionary key that names no object; 5.2 MB, 400,000 offset-table entries naming one
// 400,000-byte string; 4.2 MB, 260,000 nested XML arrays opened with a newline inside the tag.
void BM_RefuseChainBehindBadKey_95000(benchmark::State& state) { refuse(state, chainBehindBadReference(95'000)); }
BENCHMARK(BM_RefuseChainBehindBadKey_95000)->Unit(benchmark::kMicrosecond);

void BM_RefuseOneStringManyNames_400000(benchmark::State& state) {
    refuse(state, manyNamesForOneString(400'000, 400'000));
}
BENCHMARK(BM_RefuseOneStringManyNames_400000)->Unit(benchmark::kMicrosecond);

void BM_RefuseDeepXml_260000(benchmark::State& state) {
    const std::string text = deepXmlArrays(260'000);
    refuse(state, std::vector<uint8_t>(text.begin(), text.end()));
}
BENCHMARK(BM_RefuseDeepXml_260000)->Unit(benchmark::kMicrosecond);

// The largest state of any factory preset, as corvan-render saves it; empty when none could be made.
struct LargestState {
    std::vector<uint8_t> bytes;
    std::string name;
};

LargestState largestFactoryState() {
    LargestState largest;
    char pattern[] = "/tmp/corvan-bench-plist-XXXXXX";
    if (!::mkdtemp(pattern)) return largest;
    const std::string dir = pattern;
    // Numbered from 0 on; corvan-render refuses the first number past the last preset.
    for (int preset = 0; preset < 1000; ++preset) {
        const std::string file = dir + "/state-" + std::to_string(preset) + ".plist";
        const std::string command = std::string(CORVAN_RENDER) + " --data-dir " + dir + " --factory-preset " +
                                    std::to_string(preset) + " --state-out " + file +
                                    " --seconds 0.01 -o /dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) break;
        std::optional<std::vector<uint8_t>> bytes = platform::readFileBytes(file);
        if (bytes && bytes->size() > largest.bytes.size()) {
            largest.bytes = std::move(*bytes);
            largest.name = "preset " + std::to_string(preset);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return largest;
}

void BM_ReadLargestFactoryState(benchmark::State& state) {
    static const LargestState largest = largestFactoryState();
    if (largest.bytes.empty()) {
        state.SkipWithError("corvan-render saved no state");
        return;
    }
    const platform::PlistExpansion expansion = platform::binaryPlistExpansion(
        largest.bytes.data(), largest.bytes.size(), {platform::kPlistNodeLimit, platform::kPlistByteLimit});
    for (auto _ : state) {
        const platform::PlistReadResult read = platform::readPropertyList(largest.bytes);
        if (!read) {
            state.SkipWithError(read.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(read.value->dictionary());
    }
    state.SetLabel(largest.name);
    state.counters["file_bytes"] = static_cast<double>(largest.bytes.size());
    state.counters["values"] = static_cast<double>(expansion.values);
    state.counters["expanded_bytes"] = static_cast<double>(expansion.bytes);
}
BENCHMARK(BM_ReadLargestFactoryState)->Unit(benchmark::kMicrosecond);

}  // namespace
