// SPDX-License-Identifier: GPL-3.0-or-later
// The arpeggio library over a temporary arpeggios folder and the real shell and engine: the list
// (suffix, folders, empty and garbage files), loading with its checkpoint, saving with every alert
// (overwrite, refused and failing names), renaming and deleting with undo, names kept inside the
// folder, and undo that never replaces a newer file.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "ShellRig.h"
#include "Vizer.h"
#include "ZVArpeggiosTableViewManager.h"
#include "foundation/UndoManager.h"
#include "gpu/Image.h"
#include "ui/alert/AlertController.h"
#include "ui/canvas/Compositor.h"
#include "ui/controllers/AlertViewController.h"

namespace fs = std::filesystem;
using Library = ZVArpeggiosTableViewManager;
using Names = std::vector<std::string>;
using platform::ui::IndexPath;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A saved arpeggio with one option changed, so a load shows in what the engine writes next.
std::string withDirection(const std::string& arpeggio, int direction) {
    const std::string key = "\"direction\": ";
    const size_t at = arpeggio.find(key);
    if (at == std::string::npos) return arpeggio;
    const size_t end = arpeggio.find(',', at);
    return arpeggio.substr(0, at + key.size()) + std::to_string(direction) + arpeggio.substr(end);
}

}  // namespace

class ArpeggioLibrary : public ::testing::Test {
protected:
    ShellRig rig;
    std::shared_ptr<TestShellController> controller;
    fs::path folder;
    std::shared_ptr<Library> library;
    int synced = 0;
    platform::NotificationCenter::Token token = 0;

    void SetUp() override {
        controller = rig.controller;
        ASSERT_TRUE(rig.setUp());
        rig.runMainQueue();
        folder = controller->engine()->bundle()->arpeggiosPath("");
        fs::remove_all(folder);
        fs::create_directories(folder);
        library = std::make_shared<Library>();
        library->setWip(controller);
        library->setUip(controller);
        token = controller->notificationCenter()->addObserver(Library::kSyncArpeggioNotification,
                                                              [this](const platform::Notification&) { ++synced; });
        controller->mainUndoManager()->removeAllActions();
    }
    void TearDown() override {
        controller->notificationCenter()->removeObserver(token);
        if (controller->presentedViewController()) controller->dismissViewControllerAnimated(false);
    }

    void put(const std::string& file, const std::string& content = "") { std::ofstream(folder / file, std::ios::binary) << content; }
    std::string fileOf(const std::string& name) const { return readFile(folder / (name + ".crva")); }
    bool has(const std::string& name) const { return fs::exists(folder / (name + ".crva")); }
    // What the engine's arpeggiator holds now, as it writes it.
    std::string engineArpeggio() {
        const fs::path probe = rig.root / "probe.crva";
        EXPECT_TRUE(controller->engine()->writeArpeggio(probe.string()));
        return readFile(probe);
    }
    Names list() {
        library->reload();
        return library->arpeggios();
    }
    long row(const std::string& name) const {
        const auto& names = library->arpeggios();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return long(i);
        return -1;
    }
    IndexPath at(const std::string& name) const { return IndexPath::forRow(size_t(row(name))); }

    // The alert on screen, or none.
    std::shared_ptr<platform::ui::AlertController> alert() const {
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(controller->presentedViewController());
        return shown ? shown->alert() : nullptr;
    }
    // Types into the alert on screen (when given) and taps an action; then lets the queue run.
    void answer(const std::string& action, const std::optional<std::string>& typed = std::nullopt) {
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(controller->presentedViewController());
        ASSERT_TRUE(shown) << "no alert for " << action;
        if (typed) {
            ASSERT_TRUE(shown->alert()->type(*typed));
        }
        ASSERT_TRUE(shown->tapAction(action));
        rig.runMainQueue();
    }
    void save(const std::string& typed) {
        library->saveArpeggio();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "Save the active arpeggio as?");
        EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Save"}));
        answer("Save", typed);
    }
    void rename(const std::string& from, const std::string& typed) {
        library->reload();
        ASSERT_GE(row(from), 1) << from;
        library->editArpeggioForIndexPath(at(from), *library->tableView());
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "Rename the arpeggio to?");
        answer("Save", typed);
    }
    bool undo() {
        const bool done = controller->mainUndoManager()->undo();
        rig.runMainQueue();
        return done;
    }
    std::string undoName() const { return controller->mainUndoManager()->undoActionName(); }
};

TEST_F(ArpeggioLibrary, ListsArpeggioFilesUnderInit) {
    EXPECT_EQ(list(), (Names{"INIT"}));
    put("b.crva", "");                        // empty
    put("A.crva", "\xff\xfe garbage \n\0\n");  // garbage
    put("INIT.crva");                         // a saved arpeggio named INIT is one more row
    put("notes.txt");
    put("upper.CRVA");                        // the suffix is compared as written
    put(".crva");                             // no name
    fs::create_directories(folder / "folder.crva");
    EXPECT_EQ(list(), (Names{"INIT", "A", "b", "INIT"}));
    // Row 0 is the reset, not a file: nothing to rename, delete or share.
    EXPECT_TRUE(library->editActionsForRowAtIndexPath(IndexPath::forRow(0)).empty());
    EXPECT_TRUE(library->editActionsForRowAtIndexPath(IndexPath::forRow(9)).empty());
    const auto actions = library->editActionsForRowAtIndexPath(IndexPath::forRow(1));
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].title, "\u2716\uFE0E");
    EXPECT_EQ(actions[0].background, (platform::Colour{0.7, 0.1, 0.1, 0.3}));
    EXPECT_EQ(actions[1].title, "\u270E");
    EXPECT_EQ(actions[2].title, "\u2350");
    EXPECT_EQ(actions[2].background, (platform::Colour{0, 0.27, 0.3, 0.4}));
    // The cells show the names upper-cased.
    auto cell = library->cellForRowAtIndexPath(*library->tableView(), IndexPath::forRow(2));
    EXPECT_EQ(cell->textLabel()->text(), "B");
    EXPECT_EQ(cell->reuseIdentifier(), "ArpeggioCell");
    // The arpeggiator toolbar showing reloads the list.
    put("C.crva");
    controller->notificationCenter()->post(Library::kShowArpeggiosNotification);
    EXPECT_EQ(library->arpeggios(), (Names{"INIT", "A", "b", "C", "INIT"}));
}

TEST_F(ArpeggioLibrary, ChoosingLoadsWithACheckpointAndInitResets) {
    const std::string defaults = engineArpeggio();
    put("UP.crva", withDirection(defaults, 2));
    put("EMPTY.crva");
    put("JUNK.crva", "{\n\t\"version\": x\n\x01\x02 not an arpeggio");
    library->reload();
    auto choose = [&](const std::string& name, long index) {
        EXPECT_EQ(library->willSelectRowAtIndexPath(*library->tableView(), IndexPath::forRow(size_t(index))), std::nullopt);
        EXPECT_EQ(library->currentArpeggio(), name);
        rig.runMainQueue();
    };
    choose("UP", row("UP"));
    EXPECT_EQ(engineArpeggio(), withDirection(defaults, 2));
    EXPECT_EQ(synced, 1);
    EXPECT_EQ(undoName(), "load arpeggio");
    EXPECT_EQ(library->tableView()->indexPathForSelectedRow(), at("UP"));
    // Undo reloads the patch as it was before the load.
    EXPECT_TRUE(undo());
    EXPECT_EQ(engineArpeggio(), defaults);

    choose("UP", row("UP"));
    choose("INIT", 0);
    EXPECT_EQ(engineArpeggio(), defaults);
    EXPECT_EQ(synced, 3);
    // Files that hold no arpeggio load without harm.
    choose("EMPTY", row("EMPTY"));
    choose("JUNK", row("JUNK"));
    EXPECT_EQ(synced, 5);
    // A row past the list is ignored.
    EXPECT_EQ(library->willSelectRowAtIndexPath(*library->tableView(), IndexPath::forRow(40)), std::nullopt);
    EXPECT_EQ(library->currentArpeggio(), "JUNK");
    // The current arpeggio's row is selected again after a reload.
    library->reload();
    EXPECT_EQ(library->tableView()->indexPathForSelectedRow(), at("JUNK"));
}

TEST_F(ArpeggioLibrary, SavesUnderTheTypedNameInsideTheFolder) {
    struct Case {
        const char* typed;
        const char* file;  // the name saved under
    } cases[] = {
        {"  my arp \n", "MY ARP"},
        {"say \"hi\"", "SAY HI"},
        {"../escape", "..ESCAPE"},
        {"a/b/c", "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        save(c.typed);
        EXPECT_FALSE(alert());
        EXPECT_TRUE(has(c.file));
        EXPECT_EQ(fileOf(c.file), engineArpeggio());
        EXPECT_GE(row(c.file), 1);  // listed at once
    }
    EXPECT_FALSE(fs::exists(folder.parent_path() / "ESCAPE.crva"));
    EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.crva"));
    // Saving chooses nothing and leaves no undo step.
    EXPECT_EQ(library->currentArpeggio(), "");
    EXPECT_FALSE(controller->mainUndoManager()->canUndo());
    // No name: nothing saved, nothing asked.
    const size_t files = size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    for (const char* blank : {"", "   ", "\"\"", "//"}) {
        SCOPED_TRACE(blank);
        save(blank);
        EXPECT_FALSE(alert());
    }
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator())), files);
}

TEST_F(ArpeggioLibrary, NamesNoFileCanHaveAskAgainForAnotherName) {
    for (const std::string& typed : Names{".", "..", std::string(300, 'x')}) {
        SCOPED_TRACE(typed.substr(0, 8));
        save(typed);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), "The arpeggio couldn't be saved, please use another name.");
        EXPECT_EQ(alert()->textField()->text, typed);  // what was typed stays
        answer("Cancel");
    }
    // A write that fails (the folder is a file now) asks again the same way.
    const fs::path plain = folder.filename().empty() ? folder.parent_path() : folder;
    fs::remove_all(plain);
    std::ofstream(plain) << "not a folder";
    save("lost");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "The arpeggio couldn't be saved, please use another name.");
    EXPECT_EQ(alert()->textField()->text, "lost");
    answer("Save", "still lost");
    EXPECT_EQ(alert()->title(), "The arpeggio couldn't be saved, please use another name.");
    answer("Cancel");
}

TEST_F(ArpeggioLibrary, OverwriteIsAskedAndCancelKeepsTheFile) {
    put("KEEP.crva", "old bytes");
    save("keep");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Please confirm overwrite");
    EXPECT_EQ(alert()->message(), "Are you sure you want to overwrite the arpeggio 'KEEP'?");
    EXPECT_EQ(alert()->actionTitles(), (Names{"Cancel", "Overwrite"}));
    EXPECT_EQ(alert()->actions()[1].style, platform::ui::AlertActionStyle::destructive);
    answer("Cancel");
    EXPECT_EQ(fileOf("KEEP"), "old bytes");

    // An overwrite whose write fails part way (files may not grow past 16 bytes) keeps the old file
    // whole and asks for another name.
    save("keep");
    {
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit tiny = old;
        tiny.rlim_cur = 16;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        answer("Overwrite");
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(fileOf("KEEP"), "old bytes");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "The arpeggio couldn't be saved, please use another name.");
    EXPECT_EQ(alert()->textField()->text, "keep");
    answer("Cancel");

    save("keep");
    answer("Overwrite");
    EXPECT_EQ(fileOf("KEEP"), engineArpeggio());
    // Written beside and renamed over: no temporary file is left, and nothing else is listed.
    EXPECT_EQ(list(), (Names{"INIT", "KEEP"}));
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator())), 1u);
}

TEST_F(ArpeggioLibrary, RenamesWithUndoAndKeepsTheCurrentName) {
    put("OLD.crva", "the arpeggio");
    put("TAKEN.crva", "another");
    library->reload();
    library->willSelectRowAtIndexPath(*library->tableView(), at("OLD"));
    rig.runMainQueue();
    controller->mainUndoManager()->removeAllActions();

    // Nothing happens for the same name, blanks, or names no file can have.
    for (const char* typed : {"old", "  OLD ", "   ", ".", ".."}) {
        SCOPED_TRACE(typed);
        rename("OLD", typed);
        EXPECT_FALSE(alert());
        EXPECT_EQ(list(), (Names{"INIT", "OLD", "TAKEN"}));
    }
    EXPECT_FALSE(controller->mainUndoManager()->canUndo());

    // An existing name is refused and the rename is asked again.
    rename("OLD", "taken");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Arpeggio already exists");
    EXPECT_EQ(alert()->message(), "The arpeggio 'TAKEN' already exists, please use another name.");
    EXPECT_EQ(alert()->actionTitles(), (Names{"Ok"}));
    answer("Ok");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Rename the arpeggio to?");
    answer("Cancel");
    EXPECT_EQ(fileOf("TAKEN"), "another");

    // A slash cannot move it out of the folder.
    rename("OLD", "../new");
    EXPECT_FALSE(has("OLD"));
    EXPECT_EQ(fileOf("..NEW"), "the arpeggio");
    EXPECT_FALSE(fs::exists(folder.parent_path() / "NEW.crva"));
    EXPECT_EQ(library->currentArpeggio(), "..NEW");
    EXPECT_EQ(undoName(), "rename arpeggio");

    // Undo renames the file back; the current name stays the new one. Redo renames it again.
    EXPECT_TRUE(undo());
    EXPECT_EQ(fileOf("OLD"), "the arpeggio");
    EXPECT_FALSE(has("..NEW"));
    EXPECT_EQ(list(), (Names{"INIT", "OLD", "TAKEN"}));
    EXPECT_EQ(library->currentArpeggio(), "..NEW");
    EXPECT_TRUE(controller->mainUndoManager()->redo());
    rig.runMainQueue();
    EXPECT_EQ(fileOf("..NEW"), "the arpeggio");
}

TEST_F(ArpeggioLibrary, UndoOfARenameNeverReplacesANewerFile) {
    put("FIRST.crva", "first");
    rename("FIRST", "second");
    ASSERT_TRUE(has("SECOND"));
    put("FIRST.crva", "saved later");
    EXPECT_TRUE(undo());
    EXPECT_EQ(fileOf("FIRST"), "saved later");
    EXPECT_EQ(fileOf("SECOND"), "first");
    // Nothing was undone, so there is nothing to redo.
    EXPECT_FALSE(controller->mainUndoManager()->canRedo());
}

TEST_F(ArpeggioLibrary, DeletesWithUndoThatWritesTheBytesBack) {
    const std::string bytes = std::string("binary\0bytes\xff\n", 14);
    put("GONE.crva", bytes);
    put("OTHER.crva", "x");
    library->reload();
    library->willSelectRowAtIndexPath(*library->tableView(), at("GONE"));
    rig.runMainQueue();
    controller->mainUndoManager()->removeAllActions();

    library->deleteArpeggioForIndexPath(at("GONE"));
    EXPECT_FALSE(has("GONE"));
    EXPECT_EQ(library->arpeggios(), (Names{"INIT", "OTHER"}));
    EXPECT_EQ(library->currentArpeggio(), "");
    EXPECT_EQ(undoName(), "delete arpeggio");
    EXPECT_TRUE(undo());
    EXPECT_EQ(fileOf("GONE"), bytes);
    EXPECT_EQ(library->arpeggios(), (Names{"INIT", "GONE", "OTHER"}));
    EXPECT_EQ(library->currentArpeggio(), "");  // an undo does not choose
    // Redo reloads the patch as it was; the file stays.
    EXPECT_TRUE(controller->mainUndoManager()->redo());
    rig.runMainQueue();
    EXPECT_TRUE(has("GONE"));

    // Row 0 and rows past the list delete nothing.
    library->deleteArpeggioForIndexPath(IndexPath::forRow(0));
    library->deleteArpeggioForIndexPath(IndexPath::forRow(7));
    EXPECT_EQ(list(), (Names{"INIT", "GONE", "OTHER"}));
}

TEST_F(ArpeggioLibrary, UndoOfADeleteNeverReplacesANewerFile) {
    put("NAME.crva", "deleted");
    library->reload();
    library->deleteArpeggioForIndexPath(at("NAME"));
    put("NAME.crva", "saved since");
    EXPECT_TRUE(undo());
    EXPECT_EQ(fileOf("NAME"), "saved since");
    // Nothing but the arpeggio is left in the folder (no temporary file).
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator())), 1u);
}

TEST_F(ArpeggioLibrary, ThePopoverShowsTheListAndDoneClosesIt) {
    auto strip = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 400, 60});
    auto bar = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 400, 60});
    auto sender = std::make_shared<platform::ui::Button>(platform::ui::Rect{{300, 10}, 40, 40});
    strip->addSubview(bar);
    bar->addSubview(sender);
    put("ONE.crva");
    library->reload();
    library->tableView()->selectRowAtIndexPath(IndexPath::forRow(1), false, platform::ui::TableViewScrollPosition::none);
    library->openArpeggioFolder(*sender);
    auto popover = library->popoverController();
    ASSERT_TRUE(popover);
    EXPECT_EQ(controller->presentedViewController(), popover);
    EXPECT_EQ(popover->modalPresentationStyle(), platform::ui::ModalPresentationStyle::popover);
    EXPECT_EQ(popover->titleLabel()->text(), "ARPEGGIOS");
    EXPECT_EQ(popover->doneButton()->title(), "DONE");
    EXPECT_EQ(popover->sourceView(), bar);
    EXPECT_EQ(popover->sourceRect().origin.x, 300);
    EXPECT_FALSE(library->tableView()->indexPathForSelectedRow());  // opening deselects

    // A picture of the list as it pops over the toolbar, the current arpeggio's row selected.
    library->willSelectRowAtIndexPath(*library->tableView(), IndexPath::forRow(1));
    rig.runMainQueue();
    popover->view()->setFrame({{0, 0}, 260, 200});
    auto image = platform::ui::renderView(*popover->view(), 2.0);
    ASSERT_TRUE(image);
    const std::string png = std::string(TEMPO_ARP_SNAPSHOT_DIR) + "/arpeggio-list.png";
    EXPECT_TRUE(platform::gpu::writePNG(png, *image));
    std::printf("snapshot: %s\n", png.c_str());
    EXPECT_EQ(library->tableView()->frame().origin.y, ZVArpeggiosPopoverController::kBarHeight);
    EXPECT_EQ(library->tableView()->numberOfRowsInSection(0), 2u);
    library->tableView()->deselectRowAtIndexPath(IndexPath::forRow(1));
    put("TWO.crva");
    popover->doneButton()->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_FALSE(controller->presentedViewController());
    EXPECT_EQ(library->arpeggios(), (Names{"INIT", "ONE", "TWO"}));  // done reloads

    // Sharing closes it and hands the file to the share menu.
    std::string shared;
    library->setShareHandler([&](const std::string& path, platform::ui::Rect, platform::ui::ViewNode*) { shared = path; });
    library->openArpeggioFolder(*sender);
    library->editActionsForRowAtIndexPath(at("TWO"))[2].handler();
    EXPECT_FALSE(controller->presentedViewController());
    EXPECT_EQ(fs::path(shared), folder / "TWO.crva");
}
