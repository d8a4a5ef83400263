// The preset library's save dialog as the desktop window shows it: the shell's screen in a window,
// the drawn alert over it, typed into with keys and answered with a tap on its drawn buttons.

#include "PresetEditFixture.h"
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

}  // namespace
