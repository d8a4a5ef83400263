// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/ViewController.h"
#include "ui/keys/KeyCommand.h"
#include "ui/keys/KeyboardDriver.h"
#include "ui/views/TextField.h"
#include "ui/views/TextView.h"

using namespace platform::ui;

namespace {

using Log = std::vector<std::string>;

// A screen that plays notes from raw presses of a few keys, keeps key commands for others and
// passes every other press on, the way the main screen splits its keyboard.
struct KeyScreen : ViewController {
    // The log is held by reference and can be shared by several screens, so one list shows the
    // order of events across them. It must outlive the screens.
    explicit KeyScreen(Log& log, std::string name = "screen") : log(log), name(std::move(name)) {}
    Log& log;
    std::string name;
    std::vector<KeyCommand> commands;
    // Can be switched during a test, to make a screen refuse the focus.
    bool focusable = true;

    bool canBecomeFirstResponder() const override { return focusable; }
    // Hands out a copy of the current list, so commands added after one call are part of the next.
    std::vector<KeyCommand> keyCommands() override { return commands; }
    // Looks at the first press alone, so the set must not be empty. The base class passes a press
    // on to the next responder, and that is what lets a key nobody wants end up as unhandled.
    void pressesBegan(const PressSet& presses) override {
        if (presses.front().key.keyCode == KeyUsage::a) log.push_back(name + ":noteOn");
        else ViewController::pressesBegan(presses);
    }
    // Splits on the same key as pressesBegan, so a note that was started here is also ended here.
    void pressesEnded(const PressSet& presses) override {
        if (presses.front().key.keyCode == KeyUsage::a) log.push_back(name + ":noteOff");
        else ViewController::pressesEnded(presses);
    }
    // Each action logs its screen's name, what it does and the input, as in "screen:undo(z)". The
    // input is read from the command passed in, so the entry also shows which command was
    // performed. The action holds a plain this and must not outlive the screen, which owns the
    // list it is stored in.
    void addCommand(const std::string& input, KeyModifierFlags flags, const std::string& what) {
        commands.emplace_back(input, flags, [this, what](const KeyCommand& c) {
            log.push_back(name + ":" + what + "(" + c.input() + ")");
        });
    }
};

// Each test starts and ends with no focus anywhere.
class Keys : public ::testing::Test {
protected:
    // The focus is shared by the whole process, so what one test leaves behind would reach the
    // next. The view goes first: once no view has the focus, the controller beneath counts as the
    // focused one, and it is released second.
    void TearDown() override {
        if (ViewNode* v = ViewNode::currentFirstResponder()) v->resignFirstResponder();
        if (Responder* r = Responder::focusedResponder()) r->resignFirstResponder();
    }
    Log log;
    KeyboardDriver keyboard;
};

}  // namespace

TEST(Key, ForInputGivesTheUsageCodesOfTheKeys) {
    // The numbers are USB HID usage codes, where a to z run from 4 to 29 and the digits follow,
    // with 1 at 30 and 0 at 39. They name a key and not a character.
    struct Case {
        std::string input;
        int usage;
    };
    // The note keys of a two-row piano layout, and the other keys read by code.
    const Case cases[] = {{"a", 4},   {"w", 26},  {"s", 22},  {"e", 8},   {"d", 7},   {"f", 9},   {"t", 23},
                          {"g", 10},  {"y", 28},  {"h", 11},  {"u", 24},  {"j", 13},  {"k", 14},  {"o", 18},
                          {"l", 15},  {"p", 19},  {";", 51},  {"'", 52},  {"z", 29},  {"1", 30},  {"0", 39},
                          {kKeyInputEscape, 41}, {kKeyInputTab, 43}, {kKeyInputSpace, 44}, {kKeyInputReturn, 40},
                          {kKeyInputBackspace, 42}, {kKeyInputLeftArrow, 80}, {kKeyInputRightArrow, 79},
                          {kKeyInputUpArrow, 82}, {kKeyInputDownArrow, 81}, {"\xC3\xA9", 0}};
    // The last input is a two-byte UTF-8 letter that has no key in the table, and it gives 0.
    for (const Case& c : cases) EXPECT_EQ(Key::forInput(c.input).keyCode, c.usage) << c.input;

    // Shift changes the characters but neither the characters without modifiers nor the code: z
    // and Z are both key 29.
    const Key shifted = Key::forInput("Z", KeyModifier::shift);
    EXPECT_EQ(shifted.characters, "Z");
    EXPECT_EQ(shifted.charactersIgnoringModifiers, "z");
    EXPECT_EQ(shifted.keyCode, 29);
    EXPECT_EQ(Key::forInput("z", KeyModifier::alphaShift).characters, "Z");
    // Caps lock and shift cancel each other, so the letter is small again.
    EXPECT_EQ(Key::forInput("z", KeyModifier::alphaShift | KeyModifier::shift).characters, "z");
}

TEST(KeyCommand, MatchesTheInputWithExactlyItsModifiers) {
    struct Case {
        std::string commandInput;
        KeyModifierFlags commandFlags;
        std::string keyInput;
        KeyModifierFlags keyFlags;
        bool matches;
    };
    const KeyModifierFlags cmd = KeyModifier::command, shift = KeyModifier::shift, ctrl = KeyModifier::control;
    // Command, shift and control must agree exactly, while caps lock and the number pad flag are
    // left out of the comparison. The row with a capital Z matches a command for small z, so the
    // key is compared by its character without modifiers.
    const Case cases[] = {
        {"z", 0, "z", 0, true},
        {"z", 0, "z", cmd, false},               // Command-z is undo, not octave down
        {"z", cmd, "z", cmd, true},
        {"z", cmd, "z", cmd | shift, false},     // ...and Command-Shift-z is redo
        {"z", cmd | shift, "Z", cmd | shift, true},
        {"z", 0, "z", KeyModifier::alphaShift, true},  // caps lock decides nothing
        {"z", 0, "z", KeyModifier::numericPad, true},
        {"1", ctrl, "1", ctrl, true},
        {"1", ctrl, "2", ctrl, false},
        {kKeyInputUpArrow, cmd | shift, kKeyInputUpArrow, cmd | shift, true},
        {kKeyInputUpArrow, cmd, kKeyInputDownArrow, cmd, false},
    };
    for (const Case& c : cases) {
        // The action is left empty, as these commands are matched and not performed.
        KeyCommand command(c.commandInput, c.commandFlags, {});
        EXPECT_EQ(command.matches(Key::forInput(c.keyInput, c.keyFlags)), c.matches)
            << c.commandInput << "/" << c.commandFlags << " vs " << c.keyInput << "/" << c.keyFlags;
    }

    int fired = 0;
    // Adds 1 just when the action is handed a command whose input is z, so the count checks the
    // argument as well as the call.
    KeyCommand undo("z", cmd, [&](const KeyCommand& c) { fired += c.input() == "z"; }, "Undo");
    EXPECT_EQ(undo.discoverabilityTitle(), "Undo");
    EXPECT_FALSE(undo.wantsPriorityOverSystemBehavior());
    undo.setWantsPriorityOverSystemBehavior(true);
    EXPECT_TRUE(undo.wantsPriorityOverSystemBehavior());
    undo.perform();
    EXPECT_EQ(fired, 1);
    KeyCommand empty("x", 0, {});
    empty.perform();  // no action: nothing happens
}

// Walks one screen through the possible routes: a command of its own, a raw press that it handles,
// and a key that nothing takes.
TEST_F(Keys, CommandsComeFirstThenRawPressesAlongTheChain) {
    auto screen = std::make_shared<KeyScreen>(log);
    // The same letter is used twice with different modifiers, and a is both a command with control
    // and a note without, so the modifiers alone decide the route.
    screen->addCommand("z", 0, "octaveDown");
    screen->addCommand("z", KeyModifier::command, "undo");
    screen->addCommand("a", KeyModifier::control, "section");
    ASSERT_TRUE(screen->becomeFirstResponder());
    EXPECT_TRUE(screen->isFirstResponder());

    struct Step {
        std::string input;
        KeyModifierFlags flags;
        KeyRoute route;
        Log log;
    };
    const Step steps[] = {
        {"z", 0, KeyRoute::command, {"screen:octaveDown(z)"}},
        {"z", KeyModifier::command, KeyRoute::command, {"screen:undo(z)"}},
        // A command takes the key before any press is seen: Control-a jumps, it plays no note.
        {"a", KeyModifier::control, KeyRoute::command, {"screen:section(a)"}},
        {"a", 0, KeyRoute::responder, {"screen:noteOn", "screen:noteOff"}},
        {"q", 0, KeyRoute::unhandled, {}},
    };
    for (const Step& step : steps) {
        log.clear();
        // pressKey sends a down and an up, which is why a plain a leaves two entries while a
        // command leaves one.
        EXPECT_EQ(keyboard.pressKey(step.input, step.flags), step.route) << step.input;
        EXPECT_EQ(log, step.log) << step.input;
    }

    // Down and up separately: the note sounds from the down to the up.
    log.clear();
    const Key a = Key::forInput("a");
    EXPECT_EQ(keyboard.keyDown(a), KeyRoute::responder);
    EXPECT_EQ(log, (Log{"screen:noteOn"}));
    EXPECT_EQ(keyboard.keyUp(a), KeyRoute::responder);
    EXPECT_EQ(log, (Log{"screen:noteOn", "screen:noteOff"}));
    // A command's up goes nowhere, even when another responder would take the up of that key.
    log.clear();
    EXPECT_EQ(keyboard.keyDown(Key::forInput("z")), KeyRoute::command);
    // The up reports the route of its down but performs nothing: the log still holds the single
    // entry from the down.
    EXPECT_EQ(keyboard.keyUp(Key::forInput("z")), KeyRoute::command);
    EXPECT_EQ(log, (Log{"screen:octaveDown(z)"}));
}

// The three screens write to one log, so their names in the entries tell who took the key.
TEST_F(Keys, KeysStartAtTheFocusAndTravelOutwardsToTheParentAndPresenter) {
    auto screen = std::make_shared<KeyScreen>(log, "screen");
    auto strip = std::make_shared<KeyScreen>(log, "strip");
    auto sheet = std::make_shared<KeyScreen>(log, "sheet");
    screen->addCommand("p", KeyModifier::command, "presets");
    strip->addCommand("x", 0, "strip");
    screen->addChildViewController(strip);
    ASSERT_TRUE(strip->becomeFirstResponder());
    // The strip has the focus and no command for this key, so the search goes on to its parent,
    // the screen. The x after it is found on the strip itself.
    EXPECT_EQ(keyboard.pressKey("p", KeyModifier::command), KeyRoute::command);
    EXPECT_EQ(keyboard.pressKey("x"), KeyRoute::command);
    EXPECT_EQ(log, (Log{"screen:presets(p)", "strip:strip(x)"}));

    // Focus moves: the old holder resigns.
    ASSERT_TRUE(screen->presentViewController(sheet, false));
    ASSERT_TRUE(sheet->becomeFirstResponder());
    EXPECT_FALSE(strip->isFirstResponder());
    log.clear();
    EXPECT_EQ(keyboard.pressKey("p", KeyModifier::command), KeyRoute::command);
    EXPECT_EQ(keyboard.pressKey("x"), KeyRoute::unhandled) << "the strip is not on the sheet's chain";
    EXPECT_EQ(log, (Log{"screen:presets(p)"}));

    // A controller that refuses the focus must be turned down before the present holder is asked
    // to resign, so the sheet keeps it.
    screen->focusable = false;
    EXPECT_FALSE(screen->becomeFirstResponder());
    EXPECT_TRUE(sheet->isFirstResponder());

    // No focus at all: keys go nowhere.
    sheet->resignFirstResponder();
    EXPECT_EQ(KeyboardDriver::firstResponder(), nullptr);
    // The screen would play a note for a, so this shows that without a focus no controller is
    // tried.
    EXPECT_EQ(keyboard.pressKey("a"), KeyRoute::unhandled);
}

TEST_F(Keys, AFocusedTextInputTypesWhatNoCommandTakes) {
    auto screen = std::make_shared<KeyScreen>(log);
    screen->addCommand("z", 0, "octaveDown");
    auto field = std::make_shared<TextField>(Rect{{0, 0}, 100, 20});
    auto notes = std::make_shared<TextView>(Rect{{0, 30}, 100, 80});
    screen->view()->addSubview(field);
    screen->view()->addSubview(notes);
    ASSERT_TRUE(screen->becomeFirstResponder());

    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_FALSE(screen->isFirstResponder()) << "a focused view comes first";
    // The focus of views is kept beside that of controllers. The screen does not count as first
    // responder while the field is focused, yet commands are still looked up from the controller
    // whose view holds the field.
    EXPECT_EQ(KeyboardDriver::firstResponder(), screen.get()) << "the chain of the field starts at its controller";
    EXPECT_EQ(keyboard.pressKey("h"), KeyRoute::typed);
    EXPECT_EQ(keyboard.pressKey("i", KeyModifier::shift), KeyRoute::typed);
    EXPECT_EQ(keyboard.pressKey("x", KeyModifier::command), KeyRoute::unhandled) << "no command types";
    EXPECT_EQ(keyboard.pressKey("z"), KeyRoute::command) << "a command still wins over typing";
    EXPECT_EQ(keyboard.pressKey(kKeyInputSpace), KeyRoute::typed);
    EXPECT_EQ(keyboard.pressKey(kKeyInputBackspace), KeyRoute::typed);
    EXPECT_EQ(keyboard.pressKey(kKeyInputLeftArrow), KeyRoute::unhandled) << "arrows are not text";
    // h and a shifted i give "hI". The x with command and the z command add no text, and the space
    // is taken off again by the backspace.
    EXPECT_EQ(field->text(), "hI");
    struct ReturnCounter : TextFieldDelegate {
        int returns = 0;
        bool textFieldShouldReturn(TextField&) override {
            ++returns;
            return true;
        }
    } returns;
    field->setDelegate(&returns);
    // Return goes to the delegate and puts nothing in the text.
    EXPECT_EQ(keyboard.pressKey(kKeyInputReturn), KeyRoute::typed);
    EXPECT_EQ(returns.returns, 1);
    EXPECT_EQ(field->text(), "hI");
    // The field was declared before the delegate and so outlives it. Clearing the pointer keeps
    // the field from holding on to a local object that is gone.
    field->setDelegate(nullptr);

    // Ctrl+A selects the whole text: the next character replaces it, a backspace clears it, and
    // any other change ends the selection.
    field->setText("WARM PAD");
    EXPECT_EQ(keyboard.pressKey("a", KeyModifier::command), KeyRoute::typed);
    EXPECT_TRUE(field->isAllSelected());
    // The capital M replaces the selected "WARM PAD" and ends the selection, so the y is added
    // after it instead of replacing it.
    keyboard.pressKey("m", KeyModifier::shift);
    keyboard.pressKey("y");
    EXPECT_EQ(field->text(), "My");
    EXPECT_FALSE(field->isAllSelected());
    keyboard.pressKey("a", KeyModifier::command);
    keyboard.pressKey(kKeyInputBackspace);
    EXPECT_EQ(field->text(), "");
    keyboard.pressKey("a", KeyModifier::command);
    EXPECT_FALSE(field->isAllSelected()) << "nothing to select";
    field->setText("PAD");
    keyboard.pressKey("a", KeyModifier::command);
    // If the selection lasted through setText, the s would replace the whole text and leave "s".
    field->setText("PART");
    keyboard.pressKey("s");
    EXPECT_EQ(field->text(), "PARTs") << "a new text ends the selection";

    ASSERT_TRUE(notes->becomeFirstResponder());
    // In the text view return becomes a line break, unlike in the single-line field above.
    for (const char* key : {"o", "k", kKeyInputReturn, "g"}) keyboard.pressKey(key);
    EXPECT_EQ(notes->text(), "ok\ng");

    // Once no view has the focus, the controller gets the keys again.
    ASSERT_TRUE(notes->resignFirstResponder());
    // The screen was not asked to take the focus again: it kept its place while the views had
    // theirs.
    EXPECT_TRUE(screen->isFirstResponder());
    EXPECT_EQ(keyboard.pressKey("a"), KeyRoute::responder);
}

TEST_F(Keys, DismissingAPresentedControllerGivesItsFocusBack) {
    auto screen = std::make_shared<KeyScreen>(log, "screen");
    auto sheet = std::make_shared<KeyScreen>(log, "sheet");
    auto page = std::make_shared<KeyScreen>(log, "page");
    auto field = std::make_shared<TextField>();
    ASSERT_TRUE(screen->becomeFirstResponder());
    ASSERT_TRUE(screen->presentViewController(sheet, false));
    // Both links are needed: the child link puts the page on the chain of controllers, and the
    // view links put the field inside the sheet's view.
    sheet->addChildViewController(page);
    sheet->view()->addSubview(page->view());
    page->view()->addSubview(field);

    // The focus now lies inside the sheet twice over, in a child controller and in a view of that
    // child. Dismissing has to release both before the screen can be first responder.
    ASSERT_TRUE(page->becomeFirstResponder());
    ASSERT_TRUE(field->becomeFirstResponder());
    // Called on the presented sheet itself, which presents nothing, so it is the sheet that goes.
    sheet->dismissViewControllerAnimated(false);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(page->isFirstResponder());
    EXPECT_TRUE(screen->isFirstResponder());
    EXPECT_EQ(keyboard.pressKey("a"), KeyRoute::responder);
    EXPECT_EQ(log, (Log{"screen:noteOn", "screen:noteOff"}));

    // A focus elsewhere stays where it is.
    auto other = std::make_shared<KeyScreen>(log, "other");
    ASSERT_TRUE(screen->presentViewController(sheet, false));
    // This controller belongs to neither the screen nor the sheet. The focus returns to the
    // presenter just when it was inside what is dismissed, so here it must not move.
    ASSERT_TRUE(other->becomeFirstResponder());
    // This time the presenter is asked, which takes the same sheet down again.
    screen->dismissViewControllerAnimated(false);
    EXPECT_TRUE(other->isFirstResponder());
}
