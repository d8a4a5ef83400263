// SPDX-License-Identifier: GPL-3.0-or-later
// Replays the saved inputs of a harness without libFuzzer: every file of the folders (or the
// files) named on the command line goes through the harness once, in name order. The test
// build uses it so the seed corpora and the inputs that once broke a reader run with every test
// run, under the same sanitizers as the tests. An input that takes too long or too much memory fails
// the run as a crash would, as it does under libFuzzer (scripts/fuzz).

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Twice libFuzzer's limit in scripts/fuzz: the replay shares the machine with the rest of the tests.
// Every saved input takes well under a second. CORVAN_REPLAY_SECONDS chooses another time.
constexpr unsigned kDefaultSecondsPerInput = 10;
constexpr long kMaxResidentMegabytes = 2048;

char timedOutInput[4096];

void onAlarm(int) {
    static const char kPrefix[] = "replay: timeout: ";
    [[maybe_unused]] ssize_t w = write(2, kPrefix, sizeof kPrefix - 1);
    w = write(2, timedOutInput, std::strlen(timedOutInput));
    w = write(2, "\n", 1);
    _exit(70);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (const auto& entry : fs::directory_iterator(arg, ec)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(arg, ec)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "replay: no such input '%s'\n", argv[i]);
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    unsigned secondsPerInput = kDefaultSecondsPerInput;
    if (const char* s = std::getenv("CORVAN_REPLAY_SECONDS"); s && std::atoi(s) > 0) secondsPerInput = std::atoi(s);
    struct sigaction alarm{};
    alarm.sa_handler = onAlarm;
    sigaction(SIGALRM, &alarm, nullptr);
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A named copy on the heap, so the sanitizers see reads past the end of the input.
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), copy.size());
        std::snprintf(timedOutInput, sizeof timedOutInput, "%s took more than %u s", path.c_str(), secondsPerInput);
        ::alarm(secondsPerInput);
        LLVMFuzzerTestOneInput(copy.data(), copy.size());
        ::alarm(0);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        if (usage.ru_maxrss / 1024 > kMaxResidentMegabytes) {
            std::fprintf(stderr, "replay: out of memory: %s took the process to %ld MB (limit %ld MB)\n", path.c_str(),
                         usage.ru_maxrss / 1024, kMaxResidentMegabytes);
            return 71;
        }
    }
    std::fprintf(stderr, "replay: %zu inputs, none failed\n", inputs.size());
    return 0;
}
