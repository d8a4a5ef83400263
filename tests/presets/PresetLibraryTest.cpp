// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library over a temporary presets folder and the real shell and engine: the index
// (banks, root bank, order files, sorting), storing the order, names and protection, the state
// restored from the engine, stepping with wrap-around, and MIDI program and bank changes from
// other threads.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Bundle.h"
#include "Notifications.h"
#include "ShellRig.h"
#include "Vizer.h"
#include "ZVPresetTableViewManager.h"
#include "foundation/UndoManager.h"

namespace fs = std::filesystem;
using Library = ZVPresetTableViewManager;
using Names = std::vector<std::string>;

namespace {

// The shell's controller, logging every load with an undo step ("bank|name") before doing it.
class LoggingController : public TestShellController {
public:
    using TestShellController::TestShellController;
    using TestShellController::loadPreset;
    // The name is recorded before the base class runs, so a load that then fails is still listed.
    // Presets made with putPresets are empty files, so tests using them check which load was asked
    // for, not what ended up in the engine.
    std::vector<std::string> loads;
    void loadPreset(const std::string& fileName, const std::string& bank, const std::string& presetName) override {
        loads.push_back(bank + "|" + presetName);
        TestShellController::loadPreset(fileName, bank, presetName);
    }
};

// Binary mode keeps carriage returns and line feeds as stored, so order files compare byte for
// byte. A path that cannot be opened also gives an empty string, so an empty result alone does not
// prove that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kBack = Library::kBackRow;

}  // namespace

// gtest builds a new fixture for each test, so rig, controller and logs start fresh there. Tests
// that loop over cases within one body share them and clear loads, posted or the delegate's calls
// themselves.
class PresetLibrary : public ::testing::Test {
protected:
    ShellRig rig;
    std::shared_ptr<LoggingController> controller;
    fs::path presets;
    // Holds the names of the three notifications observed in SetUp, in the order they were posted.
    // Other notifications do not show up here, so an empty list only speaks for those three.
    std::vector<std::string> posted;
    std::vector<platform::NotificationCenter::Token> tokens;

    // The logging controller is put into the rig before rig.setUp(). If that assertion fails,
    // gtest skips the test body but still calls TearDown, which then finds no tokens and leaves
    // the controller alone.
    void SetUp() override {
        controller = std::make_shared<LoggingController>(&rig.delegate);
        controller->view()->setFrame({{0, 0}, 1024, 768});
        rig.controller = controller;
        ASSERT_TRUE(rig.setUp());
        // Work queued during start-up is run now, so that it does not mix with the first
        // runMainQueue() of a test.
        rig.runMainQueue();
        presets = controller->engine()->bundle()->presetsPath("");
        // Only what each test puts there.
        fs::remove_all(presets);
        fs::create_directories(presets);
        for (const char* name : {ZVPresetChangedNotification, ZVCurrentBankChangedNotification,
                                 ZVBankSelectedNotification})
            tokens.push_back(controller->notificationCenter()->addObserver(
                name, [this](const platform::Notification& note) { posted.push_back(note.name); }));
        // Start-up calls are dropped so that counts taken by a test begin at zero.
        rig.delegate.calls.clear();
    }
    // The observers capture this fixture, so they have to be gone before it is destroyed.
    void TearDown() override {
        for (auto token : tokens) controller->notificationCenter()->removeObserver(token);
    }

    // Gives a library wired to the controller but still marked dirty. Tests that need the index at
    // once call reload() after putting their files in place; others leave the reading to the call
    // they test.
    std::shared_ptr<Library> makeLibrary(bool sliding = false) {
        auto library = std::make_shared<Library>(sliding);
        library->setPip(controller);
        library->setUip(controller);
        library->awakeFromNib();
        return library;
    }
    // A file below the presets folder (folders made as needed).
    void put(const std::string& rel, const std::string& content = "") {
        // rel must not begin with a slash: the path operator would then drop the presets folder
        // and write at the absolute path.
        const fs::path path = presets / rel;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before a library scans the folder.
        std::ofstream(path, std::ios::binary) << content;
    }
    // An empty bank adds no "bank/" prefix, which keeps the path relative: "" with INIT gives
    // INIT.crvp, and A with ONE gives A/ONE.crvp.
    void putPresets(const std::string& bank, const Names& names) {
        for (const auto& name : names) put((bank.empty() ? "" : bank + "/") + name + ".crvp");
    }
    // A real preset of the current patch whose description names it.
    void savePreset(const std::string& bank, const std::string& name) {
        // A failed assertion leaves only this helper; the calling test goes on. The description is
        // written afterwards as a mark that lets a test tell which file the engine really loaded.
        ASSERT_TRUE(controller->savePreset(controller->presetFileName(name, bank), bank, name));
        controller->engine()->writeDescription(controller->engine()->bundle()->presetsPath(controller->presetFileName(name, bank)),
                                               "about " + name);
    }
    // Returns a copy, so a list taken before a change can be compared with the one after it. A
    // null result becomes "<no list>", which keeps a bank that is not in the index apart from a
    // listed bank without presets.
    Names list(Library& library, const std::string& bank) {
        const Names* names = library.presetsForBank(bank);
        return names ? *names : Names{"<no list>"};
    }
};

// ---- the index

TEST_F(PresetLibrary, OrderFilesPutTheirNamesFirstAndTheRestSorted) {
    // The array holds a zero byte in its middle, so its size has to be passed along when the
    // string is built; a plain conversion would stop at that byte.
    static const char kGarbage[] = "\xff\xfe\0B\nC\n\x80\x81\x82\n";
    std::string reversed;
    // The lines run from N9999 down to N0 while only N0 to N4 exist as files. The expected N4 to
    // N0 is the reverse of the sorted order, so it can only come from the order file.
    for (int i = 9999; i >= 0; --i) reversed += "N" + std::to_string(i) + "\n";
    struct Case {
        const char* label;
        Names files;
        // No value means that no order file is written, while an empty string writes an empty one.
        // Both cases are expected to fall back to sorting.
        std::optional<std::string> order;
        Names expected;
    };
    // Matching is by whole line. With files A, B, C, Z and lines B, Z, B, GONE, the list takes B
    // and Z, drops the repeat and the name without a file, then adds A and C sorted. "C\r" is not
    // C, so only B moves to the front. In the long line, 255 letters P come before the B: cutting
    // it at 255 bytes would leave a line "B" and put B first, but A, B is expected.
    const std::vector<Case> cases = {
        {"duplicates and a name without a file", {"A", "B", "C", "Z"}, "B\nZ\nB\nGONE\n", {"B", "Z", "A", "C"}},
        {"no order file: case-insensitive sort", {"c", "A", "b"}, std::nullopt, {"A", "b", "c"}},
        {"a preset added after the order was written", {"A", "B", "C", "D"}, "C\nA\n", {"C", "A", "B", "D"}},
        {"CRLF: the carriage return stays in the entry", {"A", "B", "C"}, "C\r\nB\n", {"B", "A", "C"}},
        {"last line without a line feed", {"A", "B", "C", "Z"}, "Z\nB", {"Z", "B", "A", "C"}},
        {"blanks and empty lines are part of entries", {"A", "B"}, " A\n\nB \n", {"A", "B"}},
        {"binary garbage lines are skipped, the rest stands",
         {"A", "B", "C"},
         std::string(kGarbage, sizeof(kGarbage) - 1),
         {"C", "A", "B"}},
        {"a line over 255 bytes stays one entry", {"A", "B"}, std::string(255, 'P') + "B\n", {"A", "B"}},
        {"10,000 lines", {"N0", "N1", "N2", "N3", "N4"}, reversed, {"N4", "N3", "N2", "N1", "N0"}},
        {"an empty order file", {"B", "A"}, "", {"A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the previous case's presets and its order file; a leftover order file would spoil
        // the case that needs none.
        fs::remove_all(presets / "BANK");
        putPresets("BANK", c.files);
        if (c.order) put("BANK/.order.txt", *c.order);
        auto library = makeLibrary();
        library->reload();
        EXPECT_EQ(list(*library, "BANK"), c.expected);
    }
}

TEST_F(PresetLibrary, BanksRootBankAndWhatIsNoPreset) {
    fs::create_directories(presets / "beta");
    fs::create_directories(presets / "Alpha");
    putPresets("beta", {"ONE", "TWO"});
    put("beta/UPPER.CRVP");                  // the suffix is compared case-sensitively
    put("beta/Sub/NESTED.crvp");             // sub-folders of a bank are not listed anywhere
    put("beta/notes.txt");
    put("Alpha/.crvp");                      // no name before the suffix
    fs::create_directories(presets / std::string("bad\xff"));  // not UTF-8: no bank
    auto library = makeLibrary();
    EXPECT_TRUE(library->presetsDirty());
    // A new library starts dirty; this call reads the folder and clears the flag.
    library->reloadIfDirty();
    EXPECT_FALSE(library->presetsDirty());
    // Only bank folders: no root bank.
    EXPECT_EQ(library->banks(), (Names{"Alpha", "beta"}));
    EXPECT_EQ(list(*library, "beta"), (Names{"ONE", "TWO"}));
    // A bank without presets has an empty list, whereas the nested folder Sub below is no bank at
    // all and gives null.
    EXPECT_EQ(list(*library, "Alpha"), Names{});
    EXPECT_EQ(library->presetsForBank("Sub"), nullptr);

    // Any file directly in the presets folder makes the root bank, first.
    put("stray.txt");
    // The flag was cleared above, yet reload() picks up the new file: it scans without waiting for
    // the index to be marked dirty.
    library->reload();
    EXPECT_EQ(library->banks(), (Names{"", "Alpha", "beta"}));
    // The stray file is enough to create the root bank but is not a preset, so the list stays
    // empty.
    EXPECT_EQ(list(*library, ""), Names{});
    putPresets("", {"INIT", "🎹 KEYS", "50%"});
    library->reload();
    EXPECT_EQ(list(*library, ""), (Names{"50%", "INIT", "🎹 KEYS"}));

    // A missing presets folder gives an empty index.
    fs::remove_all(presets);
    library->reload();
    EXPECT_TRUE(library->banks().empty());
}

TEST_F(PresetLibrary, SlidingListsStartWithTheBackRowWhichOtherDevicesSkip) {
    putPresets("BANK", {"A", "B", "C"});
    put("BANK/.order.txt", "C\n");
    auto phone = makeLibrary(true);
    phone->reload();
    // Row 0 is the back row, so presets begin at row 1. C comes from the order file, and A and B
    // follow sorted.
    EXPECT_EQ(list(*phone, "BANK"), (Names{kBack, "C", "A", "B"}));
    EXPECT_FALSE(phone->canIndexMove(0));
    EXPECT_TRUE(phone->canIndexMove(1));
    ASSERT_TRUE(phone->selectBank(0));
    // Rows 1 and 3 hold C and B, so the list becomes back row, B, A, C.
    ASSERT_TRUE(phone->exchangePresetsFrom(1, 3));
    ASSERT_TRUE(phone->storeOrder());
    // The back row is written to the file as its first line. The library without sliding lists,
    // reading the same file below, must not show it as a preset.
    EXPECT_EQ(readFile(presets / "BANK/.order.txt"), kBack + "\nB\nA\nC\n");

    auto desk = makeLibrary(false);
    desk->reload();
    EXPECT_EQ(list(*desk, "BANK"), (Names{"B", "A", "C"}));
    EXPECT_TRUE(desk->canIndexMove(0));
}

TEST_F(PresetLibrary, ExchangeRefusesRowsOutsideTheList) {
    putPresets("BANK", {"A", "B", "C"});
    struct Case {
        bool sliding;
        long from, to;
        bool done;
    };
    // With three presets the valid rows are 0 to 2 side by side and 1 to 3 with sliding lists,
    // where row 0 is the back row and can be neither source nor target.
    const std::vector<Case> cases = {
        {false, 0, 2, true}, {false, -1, 0, false}, {false, 0, 3, false}, {false, 3, 0, false},
        {true, 1, 3, true},  {true, 0, 1, false},   {true, 1, 0, false},  {true, 1, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sliding " << c.sliding << ", " << c.from << " <-> " << c.to);
        // Each case gets a new library, and the exchange is never stored, so every case starts
        // again from A, B, C.
        auto library = makeLibrary(c.sliding);
        library->reload();
        ASSERT_TRUE(library->selectBank(0));
        const Names before = list(*library, "BANK");
        EXPECT_EQ(library->exchangePresetsFrom(c.from, c.to), c.done);
        Names expected = before;
        if (c.done) std::swap(expected[static_cast<size_t>(c.from)], expected[static_cast<size_t>(c.to)]);
        EXPECT_EQ(list(*library, "BANK"), expected);
    }
    // No selected bank in the index: nothing to exchange.
    auto library = makeLibrary();
    library->reload();
    EXPECT_FALSE(library->exchangePresetsFrom(0, 1));
}

TEST_F(PresetLibrary, StoringTheOrderIsAtomicAndReportsWhatFailed) {
    putPresets("", {"INIT"});
    putPresets("KEEP", {"A", "B"});
    putPresets("GONE", {"X"});
    fs::create_directories(presets / "EMPTY");
    putPresets("LOCKED", {"P", "Q"});
    fs::create_directories(presets / "LOCKED/.order.txt");  // a folder where the file belongs
    auto library = makeLibrary();
    library->reload();
    // The root bank sorts first, giving "", EMPTY, GONE, KEEP, LOCKED, so index 3 is KEEP.
    ASSERT_TRUE(library->selectBank(3));
    ASSERT_EQ(library->selectedBank(), "KEEP");
    ASSERT_TRUE(library->exchangePresetsFrom(0, 1));
    fs::remove_all(presets / "GONE");  // the bank folder vanishes while listed

    // GONE and LOCKED cannot be stored, which makes the result false, but the files of the other
    // banks are still written. A false result therefore does not mean that nothing was saved.
    EXPECT_FALSE(library->storeOrder());
    EXPECT_EQ(readFile(presets / ".order.txt"), "INIT\n");
    EXPECT_EQ(readFile(presets / "KEEP/.order.txt"), "B\nA\n");
    EXPECT_EQ(readFile(presets / "EMPTY/.order.txt"), "");
    EXPECT_FALSE(fs::exists(presets / "GONE"));  // not made again
    EXPECT_TRUE(fs::is_directory(presets / "LOCKED/.order.txt"));
    // No temporary files left behind.
    for (const auto& entry : fs::recursive_directory_iterator(presets))
        EXPECT_TRUE(entry.path().filename() == ".order.txt" || entry.path().extension() == ".crvp" ||
                    fs::is_directory(entry.path()))
            << entry.path();

    // The vanished bank lists nothing on its rescan; the rest reads back as stored.
    library->reloadBank("GONE");
    // An empty list and not "<no list>": rescanning one bank empties it but leaves it in the index
    // until a full reload.
    EXPECT_EQ(list(*library, "GONE"), Names{});
    library->reload();
    EXPECT_EQ(list(*library, "KEEP"), (Names{"B", "A"}));
    // This removes the last cause of failure. The reload drops both LOCKED and GONE from the
    // index, so storing can succeed for the banks that remain.
    fs::remove_all(presets / "LOCKED");
    library->reload();
    EXPECT_TRUE(library->storeOrder());
}

TEST_F(PresetLibrary, BankNamesSortCaseInsensitively) {
    for (const char* bank : {"beta", "Alpha", "gamma", "BETA2", "TUTORIAL", "émigré"}) fs::create_directories(presets / bank);
    put("stray");
    auto library = makeLibrary();
    library->reload();
    // The root bank leads whatever the other names are. "émigré" belongs between BETA2 and gamma,
    // which comparing raw UTF-8 bytes would not give, as the bytes of é are higher than those of
    // plain letters.
    EXPECT_EQ(library->banks(), (Names{"", "Alpha", "beta", "BETA2", "émigré", "gamma", "TUTORIAL"}));
    // The fixed label and the upper case are for display only; banks() above keeps the empty name
    // and the folder's own spelling.
    EXPECT_EQ(Library::bankDisplayName(""), "(UNCATEGORIZED)");
    EXPECT_EQ(Library::bankDisplayName("émigré"), "ÉMIGRÉ");
}

// ---- names and protection

TEST(PresetLibraryNames, TypedNamesAreTrimmedUpperCasedAndStripped) {
    // Blanks also have to go after slashes and quotes are stripped: a quoted " a " followed by a
    // slash first loses its quotes and slash, leaving blanks around the letter, and must still end
    // as "A". The no-break space counts as a blank too. A result can be empty, which the validity
    // check in the next test refuses.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  my preset \n", "MY PRESET"},
        {"\t\r\n", ""},
        {"a/b\"c\"", "ABC"},
        {"../x", "..X"},
        {" \"/ \n\"", ""},
        {"\" a \"/", "A"},
        {"🎹 keys", "🎹 KEYS"},
        {"50% wet", "50% WET"},
        {"émigré\u00a0", "ÉMIGRÉ"},
    };
    for (const auto& [typed, stored] : cases) EXPECT_EQ(Library::normalizedTypedName(typed), stored) << typed;
}

TEST(PresetLibraryNames, ValidNamesStayOneComponentThatFitsTheFileSystem) {
    struct Case {
        std::string name;
        bool preset, bank;
    };
    // The preset suffix .crvp takes 5 bytes, so a preset name may have 250 bytes while a bank name
    // may use the full 255. The name with a zero byte is built with its length, since otherwise it
    // would be cut to "A" before reaching the check.
    const std::vector<Case> cases = {
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"A/B", false, false},
        {std::string("A\0B", 3), false, false},
        {"\xff\xfe", false, false},
        {"🎹", true, true},
        {"100%", true, true},
        {"..X", true, true},
        {std::string(250, 'A'), true, true},   // 255 bytes with the suffix
        {std::string(251, 'A'), false, true},
        {std::string(255, 'A'), false, true},
        {std::string(256, 'A'), false, false},
        {std::string(300, 'A'), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " (" + std::to_string(c.name.size()) + " bytes)");
        EXPECT_EQ(Library::isValidPresetName(c.name), c.preset);
        EXPECT_EQ(Library::isValidBankName(c.name), c.bank);
    }
}

TEST(PresetLibraryNames, ProtectedItems) {
    struct Case {
        const char* bank;
        const char* name;
        bool protectedPreset;
    };
    // Bank and name must both match exactly, including case: INIT is protected only in the root
    // bank, and "init" there is not.
    const std::vector<Case> presetCases = {
        {"", "INIT", true},
        {"TUTORIAL", "SIGNAL FLOW PART 1", true},
        {"TUTORIAL", "SIGNAL FLOW PART 2", true},
        {"TUTORIAL", "INIT", false},
        {"USER", "INIT", false},
        {"", "init", false},
        {"USER", "SIGNAL FLOW PART 1", false},
        {"TUTORIAL", "SIGNAL FLOW PART 3", false},
    };
    for (const auto& c : presetCases) {
        SCOPED_TRACE(std::string(c.bank) + "/" + c.name);
        EXPECT_EQ(Library::isProtectedPreset(c.bank, c.name), c.protectedPreset);
        EXPECT_EQ(Library::canRenameOrDeletePreset(c.bank, c.name), !c.protectedPreset);
        EXPECT_EQ(Library::canOverwritePreset(c.bank, c.name), !c.protectedPreset);
    }
    // These checks work on the name alone, so no folders are needed. The root bank and TUTORIAL
    // are fixed, "tutorial" in lower case is an ordinary bank, and names that are no valid bank
    // are refused as well.
    const std::vector<std::pair<std::string, bool>> bankCases = {
        {"", false}, {"TUTORIAL", false}, {"tutorial", true}, {"USER", true}, {"..", false}, {"A/B", false}, {".", false},
    };
    for (const auto& [bank, deletable] : bankCases) EXPECT_EQ(Library::canRenameOrDeleteBank(bank), deletable) << bank;

    struct Move {
        const char* from;
        const char* name;
        const char* to;
        bool allowed;
    };
    // A move is judged at both ends. USER/INIT may go to OTHER but not to the root bank, where it
    // would land on the protected INIT. TUTORIAL/MINE may not leave although its name is not one
    // of the protected ones.
    const std::vector<Move> moves = {
        {"USER", "PAD", "OTHER", true},
        {"USER", "PAD", "TUTORIAL", true},           // presets may be moved into the tutorial bank
        {"USER", "PAD", "USER", false},              // not onto its own bank
        {"", "INIT", "USER", false},                 // the root bank's INIT stays
        {"TUTORIAL", "MINE", "USER", false},         // tutorial presets stay
        {"USER", "INIT", "", false},                 // onto the protected INIT
        {"USER", "SIGNAL FLOW PART 1", "TUTORIAL", false},
        {"USER", "INIT", "OTHER", true},
        {"USER", "PAD", "../X", false},
    };
    for (const auto& m : moves)
        EXPECT_EQ(Library::canMovePreset(m.from, m.name, m.to), m.allowed) << m.from << "/" << m.name << " -> " << m.to;
    // The root bank can be reordered even though it can be neither renamed nor deleted.
    EXPECT_TRUE(Library::canReorderBank(""));
    EXPECT_FALSE(Library::canReorderBank("TUTORIAL"));
}

// ---- the state restored from the engine

TEST_F(PresetLibrary, RestoredBankAndNameAreTakenOnlyWhenTheyNameALibraryPlace) {
    putPresets("USER", {"PAD"});
    putPresets("", {"INIT"});
    struct Case {
        const char* label;
        std::string bank, name;
        bool adopted;
    };
    const std::vector<Case> cases = {
        {"a preset of a bank", "USER", "PAD", true},
        {"the root bank", "", "INIT", true},
        {"a new blank patch", "", "", true},
        {"a bank that climbs out", "../X", "PAD", false},
        {"a bank inside another", "USER/SUB", "PAD", false},
        {"the presets folder's parent", "..", "PAD", false},
        {"a bank that does not exist", "NOPE", "PAD", false},
        {"a name with a slash", "USER", "../../PAD", false},
        {"a name of 300 bytes", "USER", std::string(300, 'N'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto library = makeLibrary();
        // Gives the library a known current bank, so that a refused state can be seen to leave it
        // unchanged.
        library->setCurrentBank("USER");
        rig.delegate.calls.clear();
        controller->notificationCenter()->post(ZVSavedStateRestoredNotification, {},
                                               {{"description", std::string("d")}, {"bank", c.bank}, {"name", c.name}});
        // The flag is set for refused states too, and before the main queue runs, so the bank and
        // name below are also settled within the post itself.
        EXPECT_TRUE(library->savedStateRestoredPending());
        if (c.adopted) {
            EXPECT_EQ(library->currentBank(), c.bank);
            EXPECT_EQ(library->selectedBank(), c.bank);
            EXPECT_EQ(library->currentPreset(), c.name);
        } else {
            // A state is refused as a whole: with the valid bank USER and a bad name, the bank is
            // not selected either.
            EXPECT_EQ(library->currentBank(), "USER");
            EXPECT_EQ(library->selectedBank(), "");
            EXPECT_EQ(library->currentPreset(), "");
        }
        // The shell's pass runs either way (it resumes rendering).
        rig.runMainQueue();
        EXPECT_EQ(rig.delegate.count("customSavedStateRestored"), 1u);
    }
}

TEST_F(PresetLibrary, OpeningThePanelSelectsTheCurrentBankAndRescans) {
    putPresets("A", {"ONE"});
    putPresets("B", {"TWO"});
    for (bool sliding : {false, true}) {
        SCOPED_TRACE(sliding ? "sliding lists" : "side by side");
        auto library = makeLibrary(sliding);
        controller->notificationCenter()->post(ZVSavedStateRestoredNotification, {},
                                               {{"description", std::string()}, {"bank", std::string("B")}, {"name", std::string("TWO")}});
        // THREE is added after the state was restored, so it can only be listed if syncState()
        // scans the folder again.
        putPresets("B", {"THREE"});
        // Drops what restoring the state may have posted, leaving only what syncState() posts.
        posted.clear();
        library->syncState();
        EXPECT_EQ(library->selectedBank(), "B");
        EXPECT_FALSE(library->savedStateRestoredPending());
        EXPECT_EQ(list(*library, "B"), sliding ? (Names{kBack, "THREE", "TWO"}) : (Names{"THREE", "TWO"}));
        // Only the phone slides to the current bank's presets.
        EXPECT_EQ(posted, sliding ? Names{ZVBankSelectedNotification} : Names{});
        // Removes the added preset so that the second round also starts without it.
        fs::remove(presets / "B/THREE.crvp");
    }
}

TEST_F(PresetLibrary, ChoosingTheSelectedBankAgainSlidesOnlyOnThePhone) {
    putPresets("A", {"ONE"});
    putPresets("B", {"TWO"});
    for (bool sliding : {false, true}) {
        auto library = makeLibrary(sliding);
        library->reload();
        // The first selection returns true in both modes; repeating it returns true only with
        // sliding lists. The banks are A and B, so 2 and -1 below lie just outside the index.
        EXPECT_TRUE(library->selectBank(1));
        EXPECT_EQ(library->selectedBank(), "B");
        EXPECT_EQ(library->selectBank(1), sliding);
        EXPECT_FALSE(library->selectBank(2));
        EXPECT_FALSE(library->selectBank(-1));
    }
}

// ---- stepping

TEST_F(PresetLibrary, SteppingWrapsAroundInTheCurrentBank) {
    putPresets("BANK", {"A", "B", "C"});
    putPresets("ONE", {"ONLY"});
    putPresets("OTHER", {"X", "Y"});
    struct Case {
        bool sliding;
        const char* bank;
        const char* from;
        int step;
        const char* loaded;  // none: nothing loads
    };
    // With sliding lists, stepping back from A must pass over the back row at row 0 and wrap to C.
    // A lone preset wraps onto itself and is loaded again. Where the current preset or bank is not
    // found, there is no starting row and nothing loads.
    const std::vector<Case> cases = {
        {false, "BANK", "A", +1, "B"},   {false, "BANK", "C", +1, "A"},   {false, "BANK", "A", -1, "C"},
        {true, "BANK", "C", +1, "A"},    {true, "BANK", "A", -1, "C"},    {true, "BANK", "B", -1, "A"},
        {false, "ONE", "ONLY", +1, "ONLY"}, {false, "ONE", "ONLY", -1, "ONLY"},
        {true, "ONE", "ONLY", +1, "ONLY"},  {true, "ONE", "ONLY", -1, "ONLY"},
        {false, "BANK", "GONE", +1, nullptr},   // the current preset is not listed
        {false, "NOBANK", "A", +1, nullptr},    // the current bank is not in the index
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sliding ? "sliding " : "") << c.bank << "/" << c.from << " step " << c.step);
        auto library = makeLibrary(c.sliding);
        library->reload();
        library->setCurrentBank(c.bank);
        library->updateCurrentPreset(c.from);
        // Another bank is shown meanwhile: stepping follows the current bank.
        ASSERT_TRUE(library->selectBank(2));
        ASSERT_EQ(library->selectedBank(), "OTHER");
        // Cleared after the bank selection, so the logs hold only what the step causes.
        controller->loads.clear();
        posted.clear();
        c.step > 0 ? library->nextPreset() : library->previousPreset();
        EXPECT_TRUE(controller->loads.empty());  // on a later pass of the main queue
        rig.runMainQueue();
        if (c.loaded) {
            EXPECT_EQ(controller->loads, Names{std::string(c.bank) + "|" + c.loaded});
            // No bank notification is expected, since a step changes neither the current nor the
            // selected bank.
            EXPECT_EQ(posted, Names{ZVPresetChangedNotification});
            EXPECT_EQ(library->currentPreset(), c.loaded);
            EXPECT_EQ(library->currentBank(), c.bank);
            EXPECT_EQ(library->selectedBank(), "OTHER");
        } else {
            EXPECT_TRUE(controller->loads.empty());
            EXPECT_TRUE(posted.empty());
        }
    }
}

TEST_F(PresetLibrary, SteppingThroughTheToolbarLoadsRealPresetsOfTheRootBank) {
    savePreset("", "INIT");
    savePreset("", "🎹 KEYS");
    savePreset("", "50%");
    auto library = makeLibrary();
    Vizer* engine = controller->engine();
    // There is no reload() here, so the library has to fill its index itself by the time the step
    // runs.
    library->updateCurrentPreset("INIT");
    // Without an order file the list is 50%, INIT, 🎹 KEYS. Starting at INIT, the second step wraps
    // from the end to the start, and the third wraps back.
    const std::vector<std::pair<const char*, std::string>> steps = {
        {ZVPresetNextNotification, "🎹 KEYS"},
        {ZVPresetNextNotification, "50%"},
        {ZVPresetPreviousNotification, "🎹 KEYS"},
        {ZVPresetPreviousNotification, "INIT"},
    };
    platform::UndoManager* undo = controller->mainUndoManager();
    ASSERT_NE(undo, nullptr);
    for (const auto& [note, name] : steps) {
        SCOPED_TRACE(name);
        // Clears older undo steps so that the action name checked below must come from this load.
        undo->removeAllActions();
        controller->notificationCenter()->post(note);
        rig.runMainQueue();
        // The shell loaded the file (root-bank file names begin with the slash) with its undo step.
        EXPECT_EQ(undo->undoActionName(), "load preset");
        EXPECT_EQ(library->currentPreset(), name);
        EXPECT_EQ(engine->getCurrentPresetName(), name);
        EXPECT_EQ(engine->getCurrentBankName(), "");
        // The description was written into the file by savePreset, so it shows that this very file
        // was read and not just that the names were updated.
        EXPECT_EQ(engine->getCurrentDescription(), "about " + name);
    }
    // Each step causes exactly one load.
    EXPECT_EQ(controller->loads.size(), steps.size());
}

// ---- MIDI program and bank change

TEST_F(PresetLibrary, ProgramChangesFromOtherThreadsLoadOnceTheNewest) {
    putPresets("BANK", {"P0", "P1", "P2", "P3"});
    auto library = makeLibrary();
    library->reload();
    ASSERT_TRUE(library->selectBank(0));

    // One after another from three threads, through the notification: the last one loads.
    for (int program : {3, 1, 2})
        std::thread([&] { controller->notificationCenter()->post(ZVProgramChangeNotification, program); }).join();
    // Each thread was joined before the next one started, so the order 3, 1, 2 is fixed. The
    // queued requests collapse into one load of the newest, P2.
    rig.runMainQueue();
    EXPECT_EQ(controller->loads, Names{"BANK|P2"});
    EXPECT_EQ(library->currentBank(), "BANK");
    EXPECT_EQ(library->currentPreset(), "P2");

    // At the same time: still one load, of one of them.
    controller->loads.clear();
    // Holds the threads back until all have been created, so that their calls overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // program is captured by value, because the loop variable changes while threads already
    // started still use theirs.
    for (int program : {0, 1, 3})
        threads.emplace_back([&, program] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) library->programChange(program);
        });
    go = true;
    // All 600 requests are in before the main queue runs, so they must end in a single load. Which
    // program wins depends on thread timing, hence the three accepted results below.
    for (auto& t : threads) t.join();
    rig.runMainQueue();
    // Has to stop the test on failure, since the next check reads the first element.
    ASSERT_EQ(controller->loads.size(), 1u);
    EXPECT_TRUE(controller->loads[0] == "BANK|P0" || controller->loads[0] == "BANK|P1" || controller->loads[0] == "BANK|P3")
        << controller->loads[0];
}

TEST_F(PresetLibrary, ProgramNumbersCountThePresetsOfTheShownBank) {
    putPresets("BANK", {"P0", "P1"});
    struct Case {
        bool sliding;
        int program;
        const char* loaded;
    };
    // Program 0 is the first preset in both modes, so with sliding lists it means row 1. Program 2
    // is out of range there as well, even though the list has three rows including the back row.
    const std::vector<Case> cases = {
        {false, 0, "P0"}, {true, 0, "P0"}, {false, 1, "P1"}, {true, 1, "P1"},
        {false, 2, nullptr}, {true, 2, nullptr}, {false, -1, nullptr}, {true, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.sliding ? "sliding, " : "") << "program " << c.program);
        auto library = makeLibrary(c.sliding);
        library->reload();
        ASSERT_TRUE(library->selectBank(0));
        controller->loads.clear();
        library->programChange(c.program);
        rig.runMainQueue();
        EXPECT_EQ(controller->loads, c.loaded ? Names{std::string("BANK|") + c.loaded} : Names{});
        // The shown bank is current even when nothing loads.
        EXPECT_EQ(library->currentBank(), "BANK");
    }
}

TEST_F(PresetLibrary, ABankChangeThenAProgramChangeLoadsFromTheNewBank) {
    putPresets("", {"INIT"});
    putPresets("A", {"A0", "A1"});
    putPresets("B", {"B0", "B1"});
    auto library = makeLibrary();
    library->reload();
    // The banks are "", A, B, so index 1 is A and the bank change to 2 below means B.
    ASSERT_TRUE(library->selectBank(1));
    library->setCurrentBank("A");
    library->updateCurrentPreset("A0");

    posted.clear();
    std::thread([&] { controller->notificationCenter()->post(ZVBankChangeNotification, 2); }).join();
    std::thread([&] { controller->notificationCenter()->post(ZVProgramChangeNotification, 1); }).join();
    // Both requests wait for this one pass. The bank has to be applied before the program, because
    // program 1 would otherwise load A1 instead of B1.
    rig.runMainQueue();
    EXPECT_EQ(controller->loads, Names{"B|B1"});
    EXPECT_EQ(library->selectedBank(), "B");
    EXPECT_EQ(library->currentBank(), "B");
    EXPECT_EQ(library->currentPreset(), "B1");
    // The selection is announced before the current bank. Unlike a step with nextPreset(), a
    // program change posts no ZVPresetChangedNotification.
    EXPECT_EQ(posted, (Names{ZVBankSelectedNotification, ZVCurrentBankChangedNotification}));

    // Banks outside the list are ignored; a bank change alone loads nothing.
    controller->loads.clear();
    // With three banks, 3 and -1 are out of range; 0 is the root bank and takes effect.
    for (int bank : {3, -1, 0}) library->bankChange(bank);
    rig.runMainQueue();
    EXPECT_EQ(library->selectedBank(), "");
    // A bank change moves only the selected bank. The current bank stays with the loaded preset
    // until a program change follows.
    EXPECT_EQ(library->currentBank(), "B");
    library->bankChange(7);
    rig.runMainQueue();
    EXPECT_EQ(library->selectedBank(), "");
    EXPECT_TRUE(controller->loads.empty());
}

TEST_F(PresetLibrary, AVanishedBankStepsNowhereAndLosesNothing) {
    putPresets("A", {"ONE", "TWO"});
    putPresets("B", {"KEPT"});
    auto library = makeLibrary();
    library->reload();
    library->setCurrentBank("A");
    library->updateCurrentPreset("ONE");
    fs::remove_all(presets / "A");
    // Empties the list of A while keeping the bank in the index, so the current preset ONE can no
    // longer be found and the step has no starting row.
    library->reloadBank("A");
    library->nextPreset();
    rig.runMainQueue();
    EXPECT_TRUE(controller->loads.empty());
    // A is still listed but its folder is gone, so storing reports failure and must not create the
    // folder again.
    EXPECT_FALSE(library->storeOrder());
    EXPECT_FALSE(fs::exists(presets / "A"));
    EXPECT_TRUE(fs::exists(presets / "B/KEPT.crvp"));
}

TEST_F(PresetLibrary, ReleasedLibraryIgnoresLateRequests) {
    putPresets("BANK", {"P0"});
    auto library = makeLibrary();
    library->reload();
    // Leaves a request waiting on the main queue when the library is released on the next line.
    library->programChange(0);
    library.reset();
    // A second late request, this time through the notification: the released library must no
    // longer react to it, and the pass queued earlier must find it gone without loading.
    controller->notificationCenter()->post(ZVProgramChangeNotification, 0);
    rig.runMainQueue();
    EXPECT_TRUE(controller->loads.empty());
}
