// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing files with the desktop and the bank archive, over the real shell and engine.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Bundle.h"
#include "FaultInjection.h"
#include "ScreenNotifications.h"
#include "ShellRig.h"
#include "TextFiles.h"
#include "Vizer.h"
#include "ZVBankArchive.h"
#include "ZVShareUtils.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/share/DocumentInteraction.h"

// Packs folders with zvWriteBankArchive and shares files, banks and the current patch through
// ZVShareUtils, then checks the files that end up on disk. The archive tests read each result back
// through minizip in readArchive or through the desktop's unzip in run, so agreement does not rest
// on one reader. The sharing test drives a single controller through a chain of alerts, and its
// steps build on one another: a menu is answered before the next share starts, and the refused
// copy needs the earlier saved one. The function here keeps LeakSanitizer from reporting leaks
// whose stack passes through libfontconfig.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fs = std::filesystem;

namespace {

struct Entry {
    uLong mode = 0;  // upper 16 bits of the external attributes
    uLong size = 0;
    int year = 0, month = 0, day = 0;
    std::string content;
};

// The archive as a reader sees it: entry name -> mode, size, DOS date and content.
std::map<std::string, Entry> readArchive(const std::string& path, std::vector<std::string>* order = nullptr) {
    std::map<std::string, Entry> entries;
    unzFile zip = unzOpen64(path.c_str());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so only
    // fit void functions. The early return then hands back an empty map.
    EXPECT_NE(zip, nullptr) << path;
    if (!zip) return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[512] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        Entry e;
        // Unix modes sit in the upper half: a regular file with 0640 is stored as 0x81A0 there,
        // which is S_IFREG | 0640.
        e.mode = info.external_fa >> 16;
        e.size = uLong(info.uncompressed_size);
        // minizip gives the full year but counts months from 0, so only the month needs adjusting.
        e.year = int(info.tmu_date.tm_year);
        e.month = int(info.tmu_date.tm_mon) + 1;
        e.day = int(info.tmu_date.tm_mday);
        EXPECT_EQ(info.flag & 1, 0u) << "no entry is encrypted";
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            // The extra byte keeps the buffer non-empty for entries of size 0.
            std::vector<char> buffer(e.size + 1);
            const int got = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
            // A negative result is a minizip error code; converted straight to size_t it would
            // become a huge length, so it counts as no content.
            e.content.assign(buffer.data(), size_t(std::max(got, 0)));
            unzCloseCurrentFile(zip);
        }
        // A repeated name would overwrite its map entry but still appear twice in order.
        entries[name] = e;
        if (order) order->push_back(name);
    }
    unzClose(zip);
    return entries;
}

// Returns what the command prints to standard output. The exit status is dropped and a pipe that
// fails to open gives an empty string, so callers search for an expected text. The command passes
// through the shell, which is why callers put paths in single quotes.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Creates the parent folders first, since ofstream does not. The stream is a temporary, so the
// file is flushed and closed before the next statement runs.
void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/corvan-share-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the link one test makes
    // to /etc/hostname is harmless here.
    ~TempFolder() { fs::remove_all(path); }
};

}  // namespace

TEST(BankArchiveTest, HoldsEveryFileAndEmptyFolderWithTimesAndModes) {
    TempFolder temp;
    const fs::path bank = temp.path / "Pads";
    write(bank / ".order.txt", "B\nA\n");
    write(bank / "A.crvp", "preset A\n");
    write(bank / "Ünïcödé pad.crvp", "");
    write(bank / "deeper" / "x.crvp", std::string(100000, 'x'));
    fs::create_directories(bank / "Empty");
    ::chmod((bank / "A.crvp").c_str(), 0640);
    // Following this link would pack the content of a file from outside the bank.
    fs::create_symlink("/etc/hostname", bank / "link.crvp");
    const std::string archive = (temp.path / "Pads.crvb").string();
    std::string why;
    ASSERT_TRUE(zvWriteBankArchive(archive, bank.string(), &why)) << why;

    // The map sorts its keys, so only this vector shows the order in the archive. The expected
    // order goes by byte value: '.' is 0x2E, 'A' 0x41, 'E' 0x45, 'd' 0x64, and 'Ü' starts with
    // 0xC3 in UTF-8. The folder "deeper" has no entry of its own because its file already implies
    // it.
    std::vector<std::string> order;
    const auto entries = readArchive(archive, &order);
    // No bank-folder prefix, hidden files included, the empty folder as an entry, the link left out.
    EXPECT_EQ(order, (std::vector<std::string>{".order.txt", "A.crvp", "Empty/", "deeper/x.crvp", "Ünïcödé pad.crvp"}));
    EXPECT_EQ(entries.at("A.crvp").content, "preset A\n");
    EXPECT_EQ(entries.at("A.crvp").mode, uLong(S_IFREG | 0640));
    // Only the type bits are compared, because the permissions of a newly made folder depend on
    // the umask; the file above got its mode from chmod.
    EXPECT_EQ(entries.at("Empty/").mode & S_IFMT, uLong(S_IFDIR));
    EXPECT_EQ(entries.at("deeper/x.crvp").content, std::string(100000, 'x'));
    EXPECT_EQ(entries.at("Ünïcödé pad.crvp").size, 0u);
    // DOS dates carry no time zone, so the comparison uses local time. tm_year counts from 1900
    // and tm_mon from 0.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(entries.at("A.crvp").year, local.tm_year + 1900);
    EXPECT_EQ(entries.at("A.crvp").month, local.tm_mon + 1);

    // The desktop's unzip reads it the same way and finds it intact.
    const std::string listing = run("unzip -l '" + archive + "'");
    EXPECT_NE(listing.find("deeper/x.crvp"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Empty/"), std::string::npos) << listing;
    EXPECT_NE(run("unzip -tq '" + archive + "'").find("No errors detected"), std::string::npos);
    EXPECT_NE(run("zipinfo '" + archive + "' A.crvp").find("-rw-r-----"), std::string::npos);
}

TEST(BankArchiveTest, EmptyOrMissingFoldersGiveEmptyArchivesAndFailuresLeaveNothing) {
    TempFolder temp;
    fs::create_directories(temp.path / "empty");
    for (const char* source : {"empty", "missing"}) {
        SCOPED_TRACE(source);
        const std::string archive = (temp.path / (std::string(source) + ".crvb")).string();
        // A missing folder is treated like an empty one: the call succeeds and still writes an
        // archive.
        ASSERT_TRUE(zvWriteBankArchive(archive, (temp.path / source).string()));
        // Only the end-of-central-directory record: a valid archive without entries (minizip's
        // reader refuses those; the desktop's unzip calls it empty).
        EXPECT_EQ(fs::file_size(archive), 22u);
        EXPECT_EQ(slurp(archive).substr(0, 4), std::string("PK\x05\x06"));
        // run captures standard output only, so the redirect brings in messages unzip sends to
        // standard error.
        EXPECT_NE(run("unzip -l '" + archive + "' 2>&1").find("zipfile is empty"), std::string::npos);
    }
    // A folder that cannot be written: no archive and no partial file.
    std::string why;
    // The parent folder does not exist, and the writer must report that instead of creating it.
    EXPECT_FALSE(zvWriteBankArchive((temp.path / "nowhere" / "x.crvb").string(), (temp.path / "empty").string(), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(fs::exists(temp.path / "nowhere"));

    // A full disk: the earlier archive stays byte for byte, nothing else is left, and it is said.
    fs::create_directories(temp.path / "full" / "bank");
    std::string noise(20000, '\0');  // does not compress below the cap
    uint32_t seed = 1;
    // A fixed seed gives the same bytes on each run, with the multiplication wrapping at 32 bits.
    // The top byte is taken because the low bits of such a generator repeat quickly and would
    // compress. The first step gives 1015568748, whose top byte is 60.
    for (char& c : noise) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    std::ofstream(temp.path / "full" / "bank" / "A.crvp", std::ios::binary) << noise;
    const std::string earlier = (temp.path / "full" / "bank.crvb").string();
    std::ofstream(earlier) << "the earlier archive";
    std::string said;
    {
        // Both helpers live only in this block, so they are gone before the checks below read the
        // disk. The text has to be fetched while err still exists.
        StderrPipe err;
        DiskFullAfter full(512);
        EXPECT_FALSE(zvWriteBankArchive(earlier, (temp.path / "full" / "bank").string(), &why));
        said = err.text();
    }
    EXPECT_EQ(slurp(earlier), "the earlier archive");
    // A partial file left beside the target would show up as a third name.
    EXPECT_EQ(folderNames((temp.path / "full").string()), (std::vector<std::string>{"bank", "bank.crvb"}));
    EXPECT_NE(said.find(earlier), std::string::npos) << said;
}

TEST(ShareTest, FilesGoToTheDesktopMenuAndBanksAndTheCurrentPatchAreWrittenFirst) {
    ShellRig rig;
    ASSERT_TRUE(rig.setUp());
    ZVShareUtils* share = rig.controller->shareUtils();
    ASSERT_NE(share, nullptr);
    // Becomes the documents folder through the environment variable below, which is why the save
    // dialog later proposes a path inside it.
    TempFolder temp;
    ::setenv("XDG_DOCUMENTS_DIR", temp.path.c_str(), 1);
    std::vector<std::string> opened;
    // The callback holds opened by reference and skips notifications whose object is not a string.
    auto token = rig.controller->notificationCenter()->addObserver(ZVOpenURLNotification, [&](const platform::Notification& n) {
        if (auto* url = std::get_if<std::string>(&n.object)) opened.push_back(*url);
    });
    // Looks the alert up afresh on each call, since tapping an action can put another one in its
    // place. The result is null when nothing, or something other than an alert, is presented.
    auto presentedAlert = [&]() -> std::shared_ptr<platform::ui::AlertViewController> {
        return std::dynamic_pointer_cast<platform::ui::AlertViewController>(rig.controller->presentedViewController());
    };

    // A file: the menu, a copy saved where the user typed, the folder shown.
    const fs::path file = temp.path / "src" / "Warm Pad.crvp";
    write(file, "pad bytes\n");
    ASSERT_TRUE(share->sharePatchFromPath(file.string()));
    ASSERT_TRUE(presentedAlert());
    EXPECT_EQ(presentedAlert()->alert()->title(), "Warm Pad.crvp");
    EXPECT_EQ(presentedAlert()->alert()->actionTitles(), (std::vector<std::string>{"Save a Copy\u2026", "Show in Folder", "Cancel"}));
    ASSERT_TRUE(presentedAlert()->tapAction("Save a Copy\u2026"));
    auto dialog = presentedAlert();
    ASSERT_TRUE(dialog && dialog->alert()->textField());
    EXPECT_EQ(dialog->alert()->textField()->text, (temp.path / "Warm Pad.crvp").string());
    ASSERT_TRUE(dialog->tapAction("Save"));
    EXPECT_EQ(slurp((temp.path / "Warm Pad.crvp").string()), "pad bytes\n");
    // Saving again over the copy is refused and said.
    ASSERT_TRUE(share->sharePatchFromPath(file.string()));
    presentedAlert()->tapAction("Save a Copy\u2026");
    // The proposed path is left unchanged, so it names the copy saved a moment ago.
    presentedAlert()->tapAction("Save");
    ASSERT_TRUE(presentedAlert());
    EXPECT_EQ(presentedAlert()->alert()->title(), "Couldn't save the copy");
    EXPECT_EQ(presentedAlert()->alert()->message(), "Warm Pad.crvp already exists there");
    presentedAlert()->tapAction("Ok");
    ASSERT_TRUE(share->shareArpeggioFromPath(file.string()));
    presentedAlert()->tapAction("Show in Folder");
    // The URL names the containing folder, not the file, and being the only one shows that the
    // saves above opened nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"file://" + (temp.path / "src").string()}));

    // A bank: its archive in the temporary folder; the root bank as "uncategorized".
    Vizer* engine = rig.controller->engine();
    ASSERT_NE(engine, nullptr);
    write(engine->bundle()->presetsPath("Shared Bank") + "/One.crvp", "one\n");
    ASSERT_TRUE(share->shareBankWithName(std::string("Shared Bank"), ".crvb"));
    EXPECT_EQ(share->documentInteractionController()->path(), ZVShareUtils::temporaryFolder() + "Shared Bank.crvb");
    EXPECT_EQ(readArchive(share->documentInteractionController()->path()).count("One.crvp"), 1u);
    presentedAlert()->tapAction("Cancel");
    ASSERT_TRUE(share->shareBankWithName(std::string(), ".crvb"));
    // The root bank spans the whole presets folder, so the same preset now carries its bank folder
    // in front, where the bank's own archive held plain "One.crvp". Counting one name leaves room
    // for other presets.
    EXPECT_EQ(readArchive(ZVShareUtils::temporaryFolder() + "uncategorized.crvb").count("Shared Bank/One.crvp"), 1u);
    presentedAlert()->tapAction("Cancel");
    // Names that would leave the temporary folder or the presets folder share nothing.
    EXPECT_FALSE(share->shareBankWithName(std::nullopt, ".crvb"));
    EXPECT_FALSE(share->shareBankWithName(std::string("../x"), ".crvb"));

    // The current patch: written under its name, then shared; a name from a file that would leave
    // the temporary folder is refused.
    engine->writePreset(ZVShareUtils::temporaryFolder() + "probe.crvp", "", "My Patch");
    // The file takes the name passed to writePreset just before, "My Patch", and not the probe
    // file's name.
    ASSERT_TRUE(share->shareCurrentPatchWithSuffix(".crvp"));
    EXPECT_EQ(share->documentInteractionController()->path(), ZVShareUtils::temporaryFolder() + "My Patch.crvp");
    EXPECT_TRUE(fs::exists(ZVShareUtils::temporaryFolder() + "My Patch.crvp"));
    presentedAlert()->tapAction("Cancel");
    engine->writePreset(ZVShareUtils::temporaryFolder() + "probe.crvp", "", "../../escape");
    // A refused share is not followed by a Cancel, unlike the successful ones.
    EXPECT_FALSE(share->shareCurrentPatchWithSuffix(".crvp"));
    // These files lie in the folder ZVShareUtils picks, outside temp, so they are removed by hand.
    fs::remove(ZVShareUtils::temporaryFolder() + "probe.crvp");
    fs::remove(ZVShareUtils::temporaryFolder() + "My Patch.crvp");
    fs::remove(ZVShareUtils::temporaryFolder() + "Shared Bank.crvb");
    fs::remove(ZVShareUtils::temporaryFolder() + "uncategorized.crvb");
    // rig was declared before opened and so outlives it; removing the observer keeps a late
    // notification from reaching a destroyed vector.
    rig.controller->notificationCenter()->removeObserver(token);
    ::unsetenv("XDG_DOCUMENTS_DIR");
}
