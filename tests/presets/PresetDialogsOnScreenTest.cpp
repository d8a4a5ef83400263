// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library's save dialog as the desktop window shows it: the shell's screen in a window,
// the drawn alert over it, typed into with keys and answered with a tap on its drawn buttons.

#include "PresetEditFixture.h"
#include "ZVArpeggiosTableViewManager.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/alert/AlertView.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/keys/KeyboardDriver.h"
#include "ui/views/Window.h"

// Fontconfig's configuration and the fonts Pango's font map keeps live for the whole process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace presetedit;

namespace {

class PresetDialogsOnScreen : public PresetEdit {
protected:
    void SetUp() override {
        PresetEdit::SetUp();
        window->addSubview(controller->view());
        driver.setWindow(window.get());
    }
    void TearDown() override {
        PresetEdit::TearDown();
        driver.setWindow(nullptr);
        controller->view()->removeFromSuperview();
    }
    std::shared_ptr<platform::ui::AlertViewController> shown() {
        return std::dynamic_pointer_cast<platform::ui::AlertViewController>(controller->presentedViewController());
    }
    void tapDrawn(const std::string& title) {
        auto button = shown()->alertView().buttonTitled(title);
        ASSERT_TRUE(button);
        const platform::ui::Rect b = button->bounds();
        driver.tap({button->convertToWindow({b.width / 2, b.height / 2})});
        run();
    }

    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>(platform::ui::Size{1024, 768});
    platform::ui::TouchDriver driver;
    platform::ui::KeyboardDriver keys;
};

TEST_F(PresetDialogsOnScreen, TheSaveDialogIsDrawnTypedIntoAndAnsweredByItsButtons) {
    putPresets("B", {"TWO"});
    auto library = makeLibrary();
    library->reload();
    library->selectBank(static_cast<long>(std::find(library->banks().begin(), library->banks().end(), "B") -
                                          library->banks().begin()));
    ASSERT_EQ(library->selectedBank(), "B");
    controller->engine()->setCurrentPresetName("warm pad");

    // Cancel: nothing written, the dialog gone from the window.
    library->savePreset();
    ASSERT_TRUE(shown());
    auto first = shown();
    ASSERT_EQ(first->viewIfLoaded()->superview(), window.get());
    tapDrawn("Cancel");
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(first->viewIfLoaded()->superview(), nullptr);
    EXPECT_EQ(tree(), (Names{"B/", "B/TWO.crvp"}));

    // The field offers the name and has the keys; the drawn Save writes what was typed.
    library->savePreset();
    ASSERT_TRUE(shown());
    const auto& field = shown()->alertView().textField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "WARM PAD");
    EXPECT_TRUE(field->isFirstResponder());
    for (int i = 0; i < 3; ++i) keys.pressKey(platform::ui::kKeyInputBackspace);
    for (const char* c : {"l", "e", "a", "d"}) keys.pressKey(c);
    EXPECT_EQ(fieldText(), "WARM lead");
    tapDrawn("Save");
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(tree(), (Names{"B/", "B/TWO.crvp", "B/WARM LEAD.crvp"}));
    EXPECT_EQ(library->currentPreset(), "WARM LEAD");
    EXPECT_EQ(window->subviews().size(), 1u);
}

// The arpeggio list's popover: below the load key that opened it, inside the window, drawn over
// the screen, and gone again after a tap on its drawn "DONE".
TEST_F(PresetDialogsOnScreen, TheArpeggioPopoverStandsBelowItsKeyAndDoneTakesItAway) {
    const fs::path folder = controller->engine()->bundle()->arpeggiosPath("");
    fs::create_directories(folder);
    auto arpeggios = std::make_shared<ZVArpeggiosTableViewManager>();
    arpeggios->setWip(controller);
    arpeggios->setUip(controller);
    // The key near the window's right edge, in a bar near its top.
    auto bar = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 60}, 1024, 50});
    auto key = std::make_shared<platform::ui::Button>(platform::ui::Rect{{960, 5}, 60, 40});
    controller->view()->addSubview(bar);
    bar->addSubview(key);

    arpeggios->openArpeggioFolder(*key);
    auto popover = std::dynamic_pointer_cast<ZVArpeggiosPopoverController>(controller->presentedViewController());
    ASSERT_TRUE(popover);
    ASSERT_EQ(popover->viewIfLoaded()->superview(), window.get());
    const platform::ui::Rect f = popover->viewIfLoaded()->frame();
    EXPECT_DOUBLE_EQ(f.origin.y, 60 + 45 + platform::ui::Window::kPopoverGap);
    EXPECT_DOUBLE_EQ(f.origin.x + f.width, 1024 - platform::ui::Window::kPopoverMargin);  // pushed in from the edge
    EXPECT_GT(f.width, 0);
    EXPECT_LE(f.origin.y + f.height, 768);
    auto image = platform::ui::renderView(*window);
    ASSERT_TRUE(image);
    const fs::path shots = UI_SNAPSHOT_DIR;
    fs::create_directories(shots);
    EXPECT_TRUE(platform::gpu::writePNG((shots / "arpeggio_popover_in_window.png").string(), *image));

    const auto& done = popover->doneButton();
    const platform::ui::Rect b = done->bounds();
    driver.tap({done->convertToWindow({b.width / 2, b.height / 2})});
    run();
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    EXPECT_EQ(popover->viewIfLoaded()->superview(), nullptr);
}

}  // namespace
