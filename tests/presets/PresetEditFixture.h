// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preset library with its panel's views (two lists, labels, delete buttons, description,
// the sliding container) over a temporary presets folder and the real shell and engine. Dialogs
// are the alerts the shell presents; the fixture reads and taps them by title.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Notifications.h"
#include "ShellRig.h"
#include "Vizer.h"
#include "ZVPresetTableViewManager.h"
#include "ZVShareUtils.h"
#include "foundation/UndoManager.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"

namespace presetedit {

namespace fs = std::filesystem;
using Library = ZVPresetTableViewManager;
using Names = std::vector<std::string>;
using platform::ui::IndexPath;

// Both kinds of request share one record, so a single vector also shows the order they came in.
// The view is a bare pointer kept for comparison and owns nothing.
struct ShareRequest {
    std::string what;  // "patch" or "bank"
    std::string name;  // the path, or the bank's name
    std::string suffix;
    platform::ui::Rect rect;
    platform::ui::ViewNode* view = nullptr;
};

// Neither override calls its base, so a share ends in the vector and answers true. A false answer
// seen by a test therefore comes from the library's own checks, made before this utility is asked.
class RecordingShare : public ZVShareUtils {
public:
    using ZVShareUtils::ZVShareUtils;
    std::vector<ShareRequest> requests;
    bool sharePatchFromPath(const std::string& path, const platform::ui::Rect& rect, platform::ui::ViewNode* view) override {
        requests.push_back({"patch", path, "", rect, view});
        return true;
    }
    bool shareBankWithName(const std::optional<std::string>& bank, const std::string& suffix, const platform::ui::Rect& rect,
                           platform::ui::ViewNode* view) override {
        requests.push_back({"bank", bank.value_or("<none>"), suffix, rect, view});
        return true;
    }
};

// The shell's controller, logging loads and new presets, with a switch that fails every save and
// a share utility that records what it is asked to share.
class EditingController : public TestShellController {
public:
    using TestShellController::TestShellController;
    using TestShellController::loadPreset;
    // Entries read "bank|preset", so ONE of bank A is "A|ONE" and a root bank preset starts with
    // the bar.
    std::vector<std::string> loads;
    std::vector<std::string> focus;  // "none" for every focus taken away
    bool failSaves = false;
    RecordingShare share{std::weak_ptr<platform::ui::ViewController>{}, std::weak_ptr<ZVUIIntegrationProtocol>{}};

    void loadPreset(const std::string& fileName, const std::string& bank, const std::string& presetName) override {
        loads.push_back(bank + "|" + presetName);
        TestShellController::loadPreset(fileName, bank, presetName);
    }
    bool savePreset(const std::string& fileName, const std::string& bank, const std::string& presetName) override {
        // With the switch on, the && stops before the base call: no file is touched and the
        // library sees a plain false.
        return !failSaves && TestShellController::savePreset(fileName, bank, presetName);
    }
    void newPreset() override {
        TestShellController::newPreset();
        engine()->newPreset();
    }
    ZVShareUtils* shareUtils() override { return &share; }
    void focusTextInput(platform::ui::TextField* field) override { focus.push_back(field ? "field" : "none"); }
};

// A file that can't be opened reads as an empty string, the same as an empty file, so a test that
// means absence has to ask fs::exists.
inline std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A test puts its files first, then calls makeLibrary() and reload(), then picks a bank. Files
// changed after the reload leave the library with its old list, which some tests use on purpose to
// make a listed preset whose file is gone.
class PresetEdit : public ::testing::Test {
protected:
    ShellRig rig;
    std::shared_ptr<EditingController> controller;
    fs::path presets;
    // Names of the observed selection notifications in the order they arrive. Setting up a library
    // can add to it, so a test clears it just before the step it measures.
    std::vector<std::string> posted;
    std::vector<platform::NotificationCenter::Token> tokens;

    // The panel's views.
    std::shared_ptr<platform::ui::ViewNode> panel = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 800, 600});
    std::shared_ptr<platform::ui::ViewNode> lists = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 100}, 700, 440});
    std::shared_ptr<platform::ui::TableView> bankTable = std::make_shared<platform::ui::TableView>(platform::ui::Rect{{0, 0}, 300, 440});
    std::shared_ptr<platform::ui::TableView> presetTable =
        std::make_shared<platform::ui::TableView>(platform::ui::Rect{{300, 0}, 400, 440});
    std::shared_ptr<platform::ui::LabelView> bankLabel = std::make_shared<platform::ui::LabelView>();
    std::shared_ptr<platform::ui::LabelView> presetLabel = std::make_shared<platform::ui::LabelView>();
    std::shared_ptr<platform::ui::Button> deleteBankButton = std::make_shared<platform::ui::Button>();
    std::shared_ptr<platform::ui::Button> deletePresetButton = std::make_shared<platform::ui::Button>();
    std::shared_ptr<platform::ui::TextView> description = std::make_shared<platform::ui::TextView>(platform::ui::Rect{{0, 0}, 300, 80});
    std::shared_ptr<platform::ui::LayoutConstraint> bankNameWidth = std::make_shared<platform::ui::LayoutConstraint>(0);
    std::shared_ptr<platform::ui::LayoutConstraint> bankListWidth = std::make_shared<platform::ui::LayoutConstraint>(300);
    std::vector<bool> placeholderCalls;
    int rearrangeCancels = 0;

    void SetUp() override {
        controller = std::make_shared<EditingController>(&rig.delegate);
        controller->view()->setFrame({{0, 0}, 1024, 768});
        rig.controller = controller;
        ASSERT_TRUE(rig.setUp());
        rig.runMainQueue();
        // The empty bank name gives the presets folder itself, which is also the root bank. It is
        // wiped and made again so that each test starts with no banks, whatever the set-up put
        // there.
        presets = controller->engine()->bundle()->presetsPath("");
        fs::remove_all(presets);
        fs::create_directories(presets);
        for (const char* name : {ZVPresetSelectedNotification, ZVBankSelectedNotification, ZVCurrentBankChangedNotification})
            tokens.push_back(controller->notificationCenter()->addObserver(
                name, [this](const platform::Notification& note) { posted.push_back(note.name); }));
        lists->addSubview(bankTable);
        lists->addSubview(presetTable);
        panel->addSubview(lists);
        panel->addSubview(description);
    }
    void TearDown() override {
        // The observers capture this fixture, so they have to go before it is destroyed. If SetUp
        // stopped early, the token list is empty and the loop does nothing.
        for (auto token : tokens) controller->notificationCenter()->removeObserver(token);
        dismissAll();
    }

    // The two protocols are set before awakeFromNib, the views after it. The fixture's views are
    // handed to every library a test makes, so a test that needs several makes them one after
    // another. A sliding library has a back row at the top of its preset list, which shifts the
    // presets down by one row.
    std::shared_ptr<Library> makeLibrary(bool sliding = false) {
        auto library = std::make_shared<Library>(sliding);
        library->setPip(controller);
        library->setUip(controller);
        library->awakeFromNib();
        library->setBankTable(bankTable);
        library->setPresetTable(presetTable);
        library->setBankNameLabel(bankLabel);
        library->setPresetNameLabel(presetLabel);
        library->setDeleteBankButton(deleteBankButton);
        library->setDeletePresetButton(deletePresetButton);
        library->setDescriptionView(description);
        library->setBankNameWidth(bankNameWidth);
        library->setBankListWidth(bankListWidth);
        library->setBankPresetLists(lists);
        library->setPresetPanel({panel, [this] { ++rearrangeCancels; },
                                 [this](bool editing) { placeholderCalls.push_back(editing); }});
        return library;
    }

    // ---- files
    void put(const std::string& rel, const std::string& content = "") {
        // The given path must be relative: joining an absolute one would drop the presets folder
        // and write elsewhere. Missing banks are created on the way, and an existing file is
        // replaced.
        const fs::path path = presets / rel;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    // The content names the preset it was made for, so after a move or rename the bytes still tell
    // where a file came from: TWO holds "bytes of TWO" under whatever name it ends up.
    void putPresets(const std::string& bank, const Names& names) {
        for (const auto& name : names) put(rel(bank, name), "bytes of " + name);
    }
    // The root bank adds no folder: ("", "INIT") gives "INIT.crvp", while ("B", "TWO") gives
    // "B/TWO.crvp".
    static std::string rel(const std::string& bank, const std::string& name) {
        return (bank.empty() ? "" : bank + "/") + name + ".crvp";
    }
    // A real preset of the current patch with a description.
    void savePreset(const std::string& bank, const std::string& name, const std::string& about) {
        fs::create_directories(presets / bank);
        // The qualified call goes past the failSaves switch. The ASSERT leaves this helper alone
        // on failure, not the test that called it.
        ASSERT_TRUE(controller->TestShellController::savePreset(controller->presetFileName(name, bank), bank, name));
        controller->engine()->writeDescription((presets / rel(bank, name)).string(), about);
    }
    Names list(Library& library, const std::string& bank) {
        const Names* names = library.presetsForBank(bank);
        // The marker keeps a bank without a list (null) apart from a bank whose list is empty.
        return names ? *names : Names{"<no list>"};
    }
    // Every file below the presets folder, relative, sorted.
    Names tree() {
        // Folders end in a slash, and order files or leftover temporary files show up too, so
        // comparing two trees catches any file added, removed or renamed, though not changed
        // content. Sorting is needed because directory iteration has no fixed order.
        Names out;
        for (const auto& entry : fs::recursive_directory_iterator(presets))
            out.push_back(fs::relative(entry.path(), presets).string() + (entry.is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }

    // ---- dialogs
    std::shared_ptr<platform::ui::AlertController> alert() {
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(controller->presentedViewController());
        return shown ? shown->alert() : nullptr;
    }
    std::string alertTitle() {
        auto a = alert();
        return a ? a->title() : "<no alert>";
    }
    std::string fieldText() {
        auto a = alert();
        return a && a->textField() ? a->textField()->text : "<no field>";
    }
    // Types into the shown dialog's field (when given), taps the button, runs the queued work.
    bool tap(const std::string& title, const std::optional<std::string>& typed = std::nullopt) {
        // Typing comes before the tap, since the button's handler reads the field. Without typed
        // text the field keeps what it holds. The result is false when no alert is shown, the
        // field refuses the text or the tap is not taken. The local pointer keeps the alert alive
        // while its own button dismisses it.
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(controller->presentedViewController());
        if (!shown) return false;
        if (typed && !shown->alert()->type(*typed)) return false;
        const bool tapped = shown->tapAction(title);
        rig.runMainQueue();
        return tapped;
    }
    void dismissAll() {
        if (controller && controller->presentedViewController()) controller->dismissViewControllerAnimated(false);
    }
    void run() { rig.runMainQueue(); }
    std::optional<size_t> selectedRow(platform::ui::TableView& table) {
        auto path = table.indexPathForSelectedRow();
        return path ? std::optional<size_t>(path->row) : std::nullopt;
    }
};

}  // namespace presetedit
