// SPDX-License-Identifier: GPL-3.0-or-later
// Presented controllers shown in a window: the drawn alert (layout, look, buttons, field, keys)
// and popovers placed beside their source, taken down again with the chain they belong to.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/alert/AlertView.h"
#include "ui/canvas/Compositor.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/keys/KeyboardDriver.h"
#include "ui/views/Button.h"
#include "ui/views/Window.h"

// Fontconfig's configuration and the fonts Pango's font map keeps live for the whole process; only
// allocations made inside fontconfig are exempt from leak checking.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace platform::ui;
using platform::MainQueue;

namespace {

// A screen that counts its own key command, to see whether keys leak past an alert.
class ScreenController : public ViewController {
public:
    int zPresses = 0;
    // The action captures this, so a command must not be performed after the screen is gone. The
    // count goes up just when a bare z, without modifiers, gets as far as this controller.
    std::vector<KeyCommand> keyCommands() override {
        return {KeyCommand("z", 0, [this](const KeyCommand&) { ++zPresses; })};
    }
    // SetUp gives the screen the focus, and several tests check that it has it again once an alert
    // is gone.
    bool canBecomeFirstResponder() const override { return true; }
};

// A window whose root controller (the screen) holds a button under where alerts stand, so a
// touch that leaked through the backdrop would show.
class AlertPresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs what is still queued on the shared main queue before anything is wired up, so that
        // a block left by an earlier test does not run in the middle of this one.
        MainQueue::shared().runUntilIdle();
        window->setRootViewController(screen);
        underneath->addTarget(ControlEvent::touchUpInside, [this](Control&) { ++underneathPresses; });
        screen->view()->addSubview(underneath);
        driver.setWindow(window.get());
        screen->becomeFirstResponder();
    }
    // The order matters: first the presented chain goes, then the focus and the driver's window,
    // and the queue is drained last, while the fixture's members still exist for any block that
    // refers to them.
    void TearDown() override {
        // A test that stopped at a failed ASSERT can leave its alert up, so the chain is taken
        // down here as well.
        if (screen->presentedViewController()) screen->dismissViewControllerAnimated(false);
        screen->resignFirstResponder();
        // The driver was handed a plain pointer, so it lets go of the window before the shared
        // pointer releases it.
        driver.setWindow(nullptr);
        MainQueue::shared().runUntilIdle();
    }

    // Tests hold on to both halves: the alert to read the text and the dismissed state, the
    // controller to reach the drawn view. Both can still be read after the alert has left the
    // window.
    struct Made {
        std::shared_ptr<AlertController> alert;
        std::shared_ptr<AlertViewController> controller;
    };
    // An alert with the given actions; every handler notes its title and the field's text.
    Made make(std::vector<std::pair<std::string, AlertActionStyle>> actions, bool field = false,
              AlertStyle style = AlertStyle::alert, std::string title = "Save the preset as?",
              std::string message = "Names are kept per bank.") {
        Made m;
        m.alert = std::make_shared<AlertController>(std::move(title), std::move(message), style);
        if (field)
            m.alert->addTextField([](AlertTextField& f) {
                f.placeholder = "Preset name";
                f.text = "Init";
            });
        // The handlers are stored inside the alert, so they hold a plain pointer to it. A shared
        // pointer there would be a cycle that keeps the alert alive for good.
        AlertController* raw = m.alert.get();
        // The title is copied into the handler by an init-capture: a structured binding cannot be
        // captured directly before C++20, and a reference would dangle, because actions ends with
        // this function while the handler runs later.
        for (auto& [name, kind] : actions)
            m.alert->addAction({name, kind, [this, raw, name = name] {
                                    ran.push_back(name);
                                    // An alert without a field adds an empty string, which keeps
                                    // typed and ran the same length: typed[i] is the text at the
                                    // moment ran[i] was chosen.
                                    typed.push_back(raw->textField() ? raw->textField()->text : "");
                                }});
        m.controller = std::make_shared<AlertViewController>(m.alert);
        return m;
    }
    Made present(std::vector<std::pair<std::string, AlertActionStyle>> actions, bool field = false,
                 AlertStyle style = AlertStyle::alert) {
        Made m = make(std::move(actions), field, style);
        // An EXPECT, because the fatal ASSERT macros return without a value and so cannot stand in
        // a function that returns one.
        EXPECT_TRUE(screen->presentViewController(m.controller, true));
        return m;
    }
    // Takes the middle in the view's own coordinates and converts that, so it works for a button
    // nested at any depth. A view of 200 by 200 gives (100, 100) before the conversion.
    static Point centreInWindow(const ViewNode& view) {
        const Rect b = view.bounds();
        return view.convertToWindow({b.width / 2, b.height / 2});
    }
    bool inWindow(const ViewController& c) const {
        const ViewNode* v = c.viewIfLoaded();
        // A direct child of the window is asked for, so a view attached deeper down gives false,
        // as does a controller whose view has not been loaded.
        return v && v->superview() == window.get();
    }

    // The expected positions below are written for this size: its middle is (400, 300).
    std::shared_ptr<Window> window = std::make_shared<Window>(Size{800, 600});
    std::shared_ptr<ScreenController> screen = std::make_shared<ScreenController>();
    // Spans x 300 to 500 and y 200 to 400, so it lies under the middle of the window and also
    // contains (310, 210), the point that the touch tests tap.
    std::shared_ptr<Button> underneath = std::make_shared<Button>(Rect{{300, 200}, 200, 200});
    TouchDriver driver;
    KeyboardDriver keys;
    int underneathPresses = 0;
    std::vector<std::string> ran, typed;
};

// Compares the four numbers one by one, so a failure names the side that is off. The tolerance
// covers no more than rounding in double arithmetic.
void expectFrame(Rect actual, Rect expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

const auto kCancel = AlertActionStyle::cancel;
const auto kNormal = AlertActionStyle::normal;
const auto kDestructive = AlertActionStyle::destructive;

TEST_F(AlertPresentationTest, TheAlertCoversTheWindowWithItsCardCentredAndButtonsInOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, AlertActionStyle>> actions;
        AlertStyle style;
        std::vector<std::string> shown;  // left to right, top to bottom
        // What buttonsInRow() must say. Two actions stand in a row in an alert but in a column in
        // an action sheet, so the style counts as well as the number.
        bool row;
    };
    const std::vector<Case> cases = {
        {"a pair puts cancel on the left", {{"Save", kNormal}, {"Cancel", kCancel}}, AlertStyle::alert,
         {"Cancel", "Save"}, true},
        {"three stand in a column, cancel last",
         {{"Cancel", kCancel}, {"Overwrite", kDestructive}, {"Keep both", kNormal}}, AlertStyle::alert,
         {"Overwrite", "Keep both", "Cancel"}, false},
        {"one stands alone", {{"OK", kNormal}}, AlertStyle::alert, {"OK"}, false},
        {"an action sheet is a column", {{"Delete", kDestructive}, {"Cancel", kCancel}}, AlertStyle::actionSheet,
         {"Delete", "Cancel"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Made m = present(c.actions, false, c.style);
        ASSERT_TRUE(inWindow(*m.controller));
        AlertView& view = m.controller->alertView();
        expectFrame(view.frame(), window->bounds());
        // Later subviews are drawn over earlier ones, so being last puts the alert on top of the
        // screen's view.
        EXPECT_EQ(window->subviews().back().get(), &view);

        const Rect card = view.card()->frame();
        // Half a unit of slack lets a card of odd size sit on whole coordinates: 271 wide at x 264
        // has its middle at 399.5.
        EXPECT_NEAR(card.origin.x + card.width / 2, 400, 0.5);
        EXPECT_NEAR(card.origin.y + card.height / 2, 300, 0.5);
        ASSERT_TRUE(view.titleLabel() && view.messageLabel());
        EXPECT_GT(view.titleLabel()->frame().height, 0);
        EXPECT_GE(view.messageLabel()->frame().origin.y,
                  view.titleLabel()->frame().origin.y + view.titleLabel()->frame().height);
        EXPECT_EQ(view.textField(), nullptr);

        // This has to be an ASSERT: the loop below indexes buttons() by the expected count and
        // would read past the end if there were fewer.
        ASSERT_EQ(view.buttons().size(), c.shown.size());
        EXPECT_EQ(view.buttonsInRow(), c.row);
        // Starting at -1 lets the first button pass the strict comparisons even when it stands at
        // 0.
        double lastX = -1, lastY = -1;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            const Rect f = view.buttons()[i]->frame();
            EXPECT_EQ(view.buttons()[i]->title(), c.shown[i]);
            // Inside the card, under the message, each after the one before.
            EXPECT_GE(f.origin.x, 0);
            // The limits are 0 and the card's size, not its place in the window, because the
            // button frames count from the card's own corner.
            EXPECT_LE(f.origin.x + f.width, card.width);
            EXPECT_GT(f.origin.y, view.messageLabel()->frame().origin.y + view.messageLabel()->frame().height);
            EXPECT_LE(f.origin.y + f.height, card.height);
            // In a row x must grow while y stays exactly that of the first button; in a column
            // just y has to grow, and x is left open.
            if (c.row) {
                EXPECT_GT(f.origin.x, lastX);
                EXPECT_EQ(f.origin.y, view.buttons()[0]->frame().origin.y);
            } else {
                EXPECT_GT(f.origin.y, lastY);
            }
            lastX = f.origin.x, lastY = f.origin.y;
        }
        // Looks buttons up by title, since the order they are shown in differs from the order the
        // actions were added in.
        for (const auto& [name, kind] : c.actions) {
            if (kind == kDestructive) {
                EXPECT_EQ(view.buttonTitled(name)->titleColor(), AlertView::kDestructiveTitleColor);
            }
        }
        // Takes this alert down before the next case presents its own on the same screen.
        screen->dismissViewControllerAnimated(false);
        EXPECT_FALSE(inWindow(*m.controller));
    }
}

// Pixels of the drawn alert over a grey window: the backdrop darkens it, the card is its own dark
// grey, and the three kinds of alert are written out to look at.
TEST_F(AlertPresentationTest, DrawnOverAGreyWindowTheBackdropDarkensAndTheCardStandsOut) {
    // Much larger than a card, so that the pixel at (20, 20) is sure to show the backdrop and not
    // the alert.
    window->setFrame({{0, 0}, 1600, 1000});
    screen->view()->setBackgroundColor(Color{0.5, 0.5, 0.5, 1});
    // Hidden so that nothing but the grey ground and the alert goes into the picture.
    underneath->setHidden(true);
    // Four bytes a pixel, rows one after the other without padding; alpha is left out. With a
    // width of 1600, (20, 20) starts at byte (20 * 1600 + 20) * 4 = 128080. Fractions are cut off
    // and nothing checks the range, so the point must lie inside the image.
    auto pixel = [](const platform::gpu::ImageRGBA& image, double x, double y) {
        const size_t i = (static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 4;
        return std::vector<int>{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
    };
    struct Shot {
        const char* file;
        std::vector<std::pair<std::string, AlertActionStyle>> actions;
        bool field;
    };
    const std::vector<Shot> shots = {
        {"alert_two_buttons.png", {{"Delete", kDestructive}, {"Cancel", kCancel}}, false},
        {"alert_text_field.png", {{"Save", kNormal}, {"Cancel", kCancel}}, true},
        {"alert_three_actions.png", {{"Overwrite", kDestructive}, {"Save as new", kNormal}, {"Cancel", kCancel}}, false},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.file);
        Made m = present(s.actions, s.field);
        auto image = renderView(*window);
        ASSERT_TRUE(image);
        // One pixel for each unit of the window, which is what lets view coordinates serve as
        // pixel positions below.
        ASSERT_EQ(image->width, 1600u);
        // Grey 128 under a black backdrop at 0.55: about 58.
        for (int channel : pixel(*image, 20, 20)) EXPECT_NEAR(channel, 58, 3);
        // The sample lies 6 in from the card's left edge, halfway down. The card's grey, 0.13 *
        // 255, is about 33, so its accepted range of 29 to 37 stays clear of the backdrop's 55 to
        // 61, and one cannot pass for the other.
        const Rect card = m.controller->alertView().card()->frame();
        // Inside the card beside the title: the card's colour.
        for (int channel : pixel(*image, card.origin.x + 6, card.origin.y + card.height / 2))
            EXPECT_NEAR(channel, 0.13 * 255, 4);
        const std::filesystem::path dir = UI_SNAPSHOT_DIR;
        std::filesystem::create_directories(dir);
        // The colour checks above do not stop the test, so a picture with wrong colours is still
        // written out and can be looked at.
        EXPECT_TRUE(platform::gpu::writePNG((dir / s.file).string(), *image));
        screen->dismissViewControllerAnimated(false);
    }
}

TEST_F(AlertPresentationTest, ATappedButtonRunsItsActionAndTakesTheAlertAway) {
    Made m = present({{"Save", kNormal}, {"Cancel", kCancel}});
    AlertView& view = m.controller->alertView();
    // The backdrop over the screen's button takes the touch; nothing happens.
    driver.tap({{310, 210}});
    EXPECT_EQ(underneathPresses, 0);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(inWindow(*m.controller));

    // The point comes from the button's current frame, so the test does not depend on how the card
    // is laid out.
    driver.tap({centreInWindow(*view.buttonTitled("Save"))});
    EXPECT_EQ(ran, (std::vector<std::string>{"Save"}));
    // The alert has to be gone at three levels: its view from the window, the link from the
    // screen, and the state in the alert itself.
    EXPECT_FALSE(inWindow(*m.controller));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_TRUE(m.alert->dismissed());
    // The screen takes touches again, and the keys.
    driver.tap({{310, 210}});
    // Exactly one: the same point tapped while the alert was up has not been delivered late.
    EXPECT_EQ(underneathPresses, 1);
    EXPECT_TRUE(screen->isFirstResponder());
}

TEST_F(AlertPresentationTest, TheFieldHasTheFocusAndWhatIsTypedReachesTheHandler) {
    Made m = present({{"Save", kNormal}, {"Cancel", kCancel}}, true);
    // m keeps the controller and so the view alive, which is why the field can still be asked for
    // its focus after the alert has been taken away.
    const auto& field = m.controller->alertView().textField();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "Init");
    EXPECT_EQ(field->attributedPlaceholder().string(), "Preset name");

    // The caret is at the end of the preset text: "Init" loses its last letter to become "Ini",
    // and the three letters make it "Inizoo".
    keys.pressKey(kKeyInputBackspace);
    // The first letter is z on purpose, since that is the screen's own command. It must come back
    // as typed and not as a command.
    for (const char* letter : {"z", "o", "o"}) EXPECT_EQ(keys.pressKey(letter), KeyRoute::typed);
    // Reads the alert and not the drawn field, so it shows that typing is carried over as it
    // happens, before any button is tapped.
    EXPECT_EQ(m.alert->textField()->text, "Inizoo");
    // The screen's own "z" did not hear the typing.
    EXPECT_EQ(screen->zPresses, 0);

    driver.tap({centreInWindow(*m.controller->alertView().buttonTitled("Save"))});
    EXPECT_EQ(typed, (std::vector<std::string>{"Inizoo"}));
    EXPECT_FALSE(field->isFirstResponder());
    // The keys are the screen's again.
    keys.pressKey("z");
    EXPECT_EQ(screen->zPresses, 1);
}

TEST_F(AlertPresentationTest, ReturnTakesTheFirstActionThatDoesNotCancelAndEscapeCancels) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, AlertActionStyle>> actions;
        bool field;
        const char* key;
        std::vector<std::string> ran;  // none: the alert stays
    };
    // In the first case Cancel is passed over although it was added first, and Delete is taken: a
    // destructive action counts as one that does not cancel. When cancel is the lone action, as in
    // the last case, return does take it.
    const std::vector<Case> cases = {
        {"return",
         {{"Cancel", kCancel}, {"Delete", kDestructive}, {"Keep", kNormal}},
         false,
         kKeyInputReturn,
         {"Delete"}},
        {"return in the field", {{"Cancel", kCancel}, {"Rename", kNormal}}, true, kKeyInputReturn, {"Rename"}},
        {"escape", {{"OK", kNormal}, {"Never mind", kCancel}}, false, kKeyInputEscape, {"Never mind"}},
        {"escape in the field", {{"Save", kNormal}, {"Cancel", kCancel}}, true, kKeyInputEscape, {"Cancel"}},
        {"escape without a cancel action", {{"OK", kNormal}}, false, kKeyInputEscape, {}},
        {"return with only a cancel action: the notice's lone button",
         {{"Close", kCancel}},
         false,
         kKeyInputReturn,
         {"Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ran belongs to the fixture and lasts through the loop, so without this a case would also
        // see the actions of those before it.
        ran.clear();
        Made m = present(c.actions, c.field);
        keys.pressKey(c.key);
        EXPECT_EQ(ran, c.ran);
        // The alert must still be up exactly when no action was expected to run.
        EXPECT_EQ(inWindow(*m.controller), c.ran.empty());
        // Needed after escape without a cancel action, where the alert stays; the other cases have
        // already taken theirs down.
        if (screen->presentedViewController()) screen->dismissViewControllerAnimated(false);
    }
}

TEST_F(AlertPresentationTest, AnAlertPresentedOutsideAWindowLeavesTheFocusAndKeysAlone) {
    // This controller was never put in a window, while the fixture's screen is in one and holds
    // the focus. That is why the alert comes from make() and is presented by hand: present() would
    // use the screen.
    auto loose = std::make_shared<ViewController>();
    Made m = make({{"Save", kNormal}, {"Cancel", kCancel}}, true);
    ASSERT_TRUE(loose->presentViewController(m.controller, true));
    // The view is loaded all the same, otherwise this would go through a null pointer. It just has
    // no parent.
    EXPECT_EQ(m.controller->viewIfLoaded()->superview(), nullptr);
    EXPECT_FALSE(m.controller->alertView().textField()->isFirstResponder());
    EXPECT_TRUE(screen->isFirstResponder());
    // Driven by code as before: typed text and the tap.
    ASSERT_TRUE(m.alert->type("Bass"));
    // The handler must see "Bass" and not "InitBass": type() replaces the text that the field
    // started with. tapAction() finds the action by its title and also ends the presentation, with
    // no touch involved.
    ASSERT_TRUE(m.controller->tapAction("Save"));
    EXPECT_EQ(typed, (std::vector<std::string>{"Bass"}));
    EXPECT_EQ(loose->presentedViewController(), nullptr);
}

// A popover holding a plain view of a size of its own.
std::shared_ptr<ViewController> makePopover(Size natural, Size preferred = {}) {
    auto popover = std::make_shared<ViewController>();
    popover->setModalPresentationStyle(ModalPresentationStyle::popover);
    // The builder runs after this function has returned, so it holds the size by value.
    popover->setViewBuilder([natural](ViewController&) { return std::make_shared<ViewNode>(Rect{{0, 0}, natural.width, natural.height}); });
    // The default is a zero size, and the popover then takes the size its view was built with.
    popover->setPreferredContentSize(preferred);
    return popover;
}

TEST_F(AlertPresentationTest, APopoverStandsBesideItsSourceInsideTheWindow) {
    // The source: a container at (100, 50) holding the pointed-at rectangle.
    auto container = std::make_shared<ViewNode>(Rect{{100, 50}, 600, 500});
    // The container must be in the window, because the source rectangle is given in its
    // coordinates and is converted from there: (200, 0) in it is (300, 50) in the window.
    screen->view()->addSubview(container);
    struct Case {
        const char* name;
        Rect source;       // in the container
        Size natural, preferred;
        Rect expected;     // in the window
    };
    // Taken from Window, so the expected frames follow if the spacing is changed.
    const double gap = Window::kPopoverGap, margin = Window::kPopoverMargin;
    // The first source spans x 300 to 400 and ends at y 90, so a popover 260 wide is centred on
    // 350 and starts at 220. At the right edge the centre is 690 and the popover would reach 820,
    // so it is pushed back inside. For the shortened pair, a source from 250 to 270 has 250 above
    // and 330 below, so below wins; one from 340 to 360 has 340 above and 240 below, so above
    // wins.
    const std::vector<Case> cases = {
        {"below a source near the top", {{200, 0}, 100, 40}, {260, 360}, {}, {{220, 90 + gap}, 260, 360}},
        {"above a source near the bottom", {{200, 450}, 100, 40}, {260, 360}, {}, {{220, 500 - gap - 360}, 260, 360}},
        {"the preferred size wins", {{200, 0}, 100, 40}, {260, 360}, {320, 420}, {{190, 90 + gap}, 320, 420}},
        {"kept inside at the right edge", {{580, 0}, 20, 20}, {260, 200}, {}, {{800 - margin - 260, 70 + gap}, 260, 200}},
        {"kept inside at the left edge", {{-100, 0}, 20, 20}, {260, 200}, {}, {{margin, 70 + gap}, 260, 200}},
        {"shortened on the roomier side", {{200, 200}, 100, 20}, {260, 500}, {},
         {{220, 270 + gap}, 260, 600 - margin - 270 - gap}},
        {"shortened on the roomier side, above", {{200, 290}, 100, 20}, {260, 500}, {},
         {{220, margin}, 260, 340 - gap - margin}},
        {"no wider than the window", {{200, 0}, 100, 40}, {1000, 100}, {}, {{margin, 90 + gap}, 800 - 2 * margin, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto popover = makePopover(c.natural, c.preferred);
        popover->setPopoverSource(container, c.source);
        ASSERT_TRUE(screen->presentViewController(popover, true));
        ASSERT_TRUE(inWindow(*popover));
        expectFrame(popover->viewIfLoaded()->frame(), c.expected);
        // A view without a ground of its own gets the opaque one.
        EXPECT_EQ(popover->viewIfLoaded()->backgroundColor(), Window::kPopoverGround);
        screen->dismissViewControllerAnimated(false);
        EXPECT_FALSE(inWindow(*popover));
    }

    // Without a source: in the middle. Placed again when the window changes size.
    auto popover = makePopover({260, 360});
    ASSERT_TRUE(screen->presentViewController(popover, true));
    // (800 - 260) / 2 = 270 and (600 - 360) / 2 = 120.
    expectFrame(popover->viewIfLoaded()->frame(), {{270, 120}, 260, 360});
    window->setFrame({{0, 0}, 400, 300});
    // In the smaller window x is (400 - 260) / 2 = 70, and a height of 360 does not fit into 300,
    // so the popover is cut to what the margins leave.
    expectFrame(popover->viewIfLoaded()->frame(), {{70, margin}, 260, 300 - 2 * margin});
    window->setFrame({{0, 0}, 800, 600});
    // The full height returns, so placing starts from the size that was asked for and not from the
    // shortened frame.
    expectFrame(popover->viewIfLoaded()->frame(), {{270, 120}, 260, 360});
}

TEST_F(AlertPresentationTest, DismissingTakesTheWholeChainOutOfTheWindow) {
    // A popover outside the backdrop takes touches; an alert over it covers everything.
    auto popover = makePopover({200, 100});
    ASSERT_TRUE(screen->presentViewController(popover, true));
    Made m = make({{"Delete", kDestructive}, {"Cancel", kCancel}}, true);
    // Presented by the popover and not by the screen, which makes a chain of three controllers.
    ASSERT_TRUE(popover->presentViewController(m.controller, true));
    ASSERT_TRUE(inWindow(*popover));
    ASSERT_TRUE(inWindow(*m.controller));
    EXPECT_EQ(window->subviews().back().get(), m.controller->viewIfLoaded());
    EXPECT_TRUE(m.controller->alertView().textField()->isFirstResponder());

    // Called on the bottom of the chain, so the popover and the alert that the popover presented
    // must both go.
    screen->dismissViewControllerAnimated(true);
    EXPECT_FALSE(inWindow(*popover));
    EXPECT_FALSE(inWindow(*m.controller));
    // What remains is the screen's own view.
    EXPECT_EQ(window->subviews().size(), 1u);
    EXPECT_FALSE(m.controller->alertView().textField()->isFirstResponder());
    // Dismissing by code chooses no action, not even Cancel.
    EXPECT_TRUE(ran.empty());
    // The screen's keys and touches are back.
    keys.pressKey("z");
    EXPECT_EQ(screen->zPresses, 1);
    driver.tap({{310, 210}});
    // The tapped point was covered by the alert's backdrop before, so this would stay 0 if that
    // view still took touches.
    EXPECT_EQ(underneathPresses, 1);
}

}  // namespace
