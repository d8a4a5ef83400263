// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DeviceInfo.h"
#include "foundation/NotificationCenter.h"

namespace {

namespace fs = std::filesystem;
using platform::DeviceInfo;

// Counts the power-state notifications posted while it lives, and restores the system's values.
struct PowerStateWatch {
    int posts = 0;
    platform::NotificationCenter::Token token;
    // The observer holds `this`, so a watch must stay at its address until the destructor has
    // removed it.
    PowerStateWatch() {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::ProcessInfoPowerStateDidChangeNotification, [this](const platform::Notification&) { ++posts; });
    }
    ~PowerStateWatch() {
        // Removed before the values are restored, because restoring may itself change the power
        // state and post to a watch that is going away.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        platform::restoreSystemDeviceInfo();
    }
};

TEST(DeviceInfoTest, SystemValuesComeFromTheMachine) {
    const DeviceInfo info = platform::systemDeviceInfo();
    // 64 MiB, a floor that hardly any machine running the tests falls below.
    EXPECT_GT(info.physicalMemory, 64u << 20);
    EXPECT_GE(info.processorCount, 1u);
    EXPECT_EQ(info.systemName, "Linux");
    EXPECT_FALSE(info.systemVersion.empty());
    EXPECT_FALSE(info.machine.empty());
    const char* path = std::getenv("PATH");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(info.environment.at("PATH"), path);
    EXPECT_TRUE(info.lowPowerModeAvailable);

    // The low-power state is the firmware's platform profile.
    std::string pattern = (fs::temp_directory_path() / "corvan-sys-XXXXXX").string();
    // This folder is passed as the root of the system tree, so the test sets the profile itself
    // and does not depend on the machine's firmware.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path sys(pattern);
    // The first two differ only in the line end, which must not affect the answer.
    const std::vector<std::pair<const char*, bool>> profiles = {
        {"low-power\n", true}, {"low-power", true}, {"balanced\n", false}, {"performance\n", false}, {"", false}};
    for (const auto& [profile, lowPower] : profiles) {
        fs::create_directories(sys / "firmware" / "acpi");
        // The stream truncates the file and closes it within the statement, so the next read sees
        // this profile alone.
        std::ofstream(sys / "firmware" / "acpi" / "platform_profile") << profile;
        EXPECT_EQ(platform::systemDeviceInfo(sys.string()).lowPowerModeEnabled, lowPower) << profile;
    }
    fs::remove_all(sys / "firmware");
    EXPECT_FALSE(platform::systemDeviceInfo(sys.string()).lowPowerModeEnabled) << "no profile at all";
    fs::remove_all(sys);
}

TEST(DeviceInfoTest, InstalledValuesAnswerUntilRestored) {
    // Its count is not used here. It is present for its destructor, which restores the values even
    // if a lookup below throws.
    PowerStateWatch watch;
    DeviceInfo phone;
    phone.physicalMemory = 3'000'000'000;
    phone.machine = "iPhone13,1";
    phone.idiom = platform::UserInterfaceIdiom::phone;
    // The native scale of 3.2 differs from the 3 before it, so mixing up the two would show.
    phone.mainScreen = {812, 375, 3, 3.2, 2436, 1125, 120};
    phone.environment = {{"SIMULATOR_MODEL_IDENTIFIER", "iPhone14,2"}};
    platform::installDeviceInfo(phone);

    const DeviceInfo now = platform::deviceInfo();
    EXPECT_EQ(now.physicalMemory, 3'000'000'000u);
    EXPECT_EQ(now.machine, "iPhone13,1");
    EXPECT_EQ(now.idiom, platform::UserInterfaceIdiom::phone);
    EXPECT_EQ(now.mainScreen.nativeScale, 3.2);
    EXPECT_EQ(now.mainScreen.modeWidth, 2436);
    EXPECT_EQ(now.environment.at("SIMULATOR_MODEL_IDENTIFIER"), "iPhone14,2");

    platform::restoreSystemDeviceInfo();
    // Compared with a fresh reading, as the machine's own name is not known in advance.
    EXPECT_EQ(platform::deviceInfo().machine, platform::systemDeviceInfo().machine);
}

// Follows one count through a series of changes. From the baseline, on gives 1, on again stays 1,
// off gives 2, installing values with the mode on gives 3, and installing them again stays 3.
TEST(DeviceInfoTest, LowPowerChangesArePostedOnce) {
    PowerStateWatch watch;
    DeviceInfo info = platform::deviceInfo();
    info.lowPowerModeEnabled = false;
    platform::installDeviceInfo(info);
    // Installing the values above may already have posted once, so the later checks use
    // differences from this count.
    const int before = watch.posts;  // the system may have been in low power

    platform::setLowPowerModeEnabled(true);
    EXPECT_TRUE(platform::isLowPowerModeEnabled());
    EXPECT_EQ(watch.posts - before, 1);
    platform::setLowPowerModeEnabled(true);
    EXPECT_EQ(watch.posts - before, 1) << "no change, no notification";
    platform::setLowPowerModeEnabled(false);
    EXPECT_FALSE(platform::isLowPowerModeEnabled());
    EXPECT_EQ(watch.posts - before, 2);

    info.lowPowerModeEnabled = true;
    platform::installDeviceInfo(info);
    EXPECT_EQ(watch.posts - before, 3) << "installing a different state is a change";
    platform::installDeviceInfo(info);
    EXPECT_EQ(watch.posts - before, 3);
    platform::pollLowPowerMode();
    EXPECT_TRUE(platform::isLowPowerModeEnabled()) << "installed values are not polled over";

    // Where the state cannot be asked, the answer is no.
    info.lowPowerModeAvailable = false;
    // The enabled flag in these values is still true; availability alone turns the answer to no.
    platform::installDeviceInfo(info);
    EXPECT_FALSE(platform::isLowPowerModeEnabled());

    // Posted on the thread that made the change.
    std::thread::id postedOn;
    // The observer writes to a local through a reference, so it has to be removed before the test
    // returns.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ProcessInfoPowerStateDidChangeNotification,
        [&](const platform::Notification&) { postedOn = std::this_thread::get_id(); });
    std::thread changer([] { platform::setLowPowerModeEnabled(false); });
    // Read before the join, because a joined thread reports the default id. `postedOn` starts with
    // that same value, so the comparison would then pass even if nothing was posted.
    const std::thread::id changerId = changer.get_id();
    changer.join();
    EXPECT_EQ(postedOn, changerId);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(DeviceInfoTest, UniqueStringsAndTheTemporaryFolder) {
    std::mutex mutex;
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Made outside the lock, so the four threads really call the generator at the same
                // time; the lock guards only the set.
                const std::string s = platform::globallyUniqueString();
                std::lock_guard<std::mutex> lock(mutex);
                seen.insert(s);
            }
        });
    for (auto& t : threads) t.join();
    // The set drops repeats, so 4 threads of 500 strings reach 2000 only if no two are equal.
    EXPECT_EQ(seen.size(), 2000u);
    // isxdigit is undefined for negative values other than EOF, hence the cast where char is
    // signed.
    for (char c : *seen.begin()) EXPECT_TRUE(isxdigit(static_cast<unsigned char>(c)) || c == '-') << "safe in a file name";

    const char* saved = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv. After the loop `saved` serves
    // only to tell whether the variable was set at all.
    const std::string keep = saved ? saved : "";
    // A slash is added only where it is missing, and a relative path gives way to /tmp/.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/var/tmp", "/var/tmp/"}, {"/scratch/", "/scratch/"}, {"relative", "/tmp/"}, {"", "/tmp/"}};
    for (const auto& [value, folder] : cases) {
        setenv("TMPDIR", value, 1);
        EXPECT_EQ(platform::temporaryDirectory(), folder) << value;
    }
    if (saved) setenv("TMPDIR", keep.c_str(), 1);
    else unsetenv("TMPDIR");
}

}  // namespace
