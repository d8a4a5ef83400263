// SPDX-License-Identifier: GPL-3.0-or-later
// The main view controller's data side over the real engine: the widget map and engine feedback,
// the coalesced saved-state pass, preset files and descriptions, the popup conditions, the patch
// and the settings as bytes with their undo steps, bad input, and concurrent engine feedback.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bundle.h"
#include "Param.h"
#include "ShellRig.h"
#include "ZVButtonGroupWidget.h"
#include "ZVComboBoxWidget.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVKnobWidget.h"
#include "ZVRibbonWidget.h"
#include "ZVSliderWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVWheelWidget.h"
#include "foundation/UndoManager.h"

namespace {

namespace fs = std::filesystem;

// A widget of no listed class: records the values it is given, on which thread, and how often
// its MIDI value was asked for.
class RecordingWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    // Keeps each value passed to setValue, in order, so a test can tell one coalesced delivery
    // from several. The field current only shows the last one.
    std::vector<double> values;
    // Atomic because the increment happens precisely when setValue runs on some thread other than
    // the main one, perhaps on several at once.
    std::atomic<int> offMainThreadSets{0};
    // Counts calls of normalizedValue. The saved-state test reads it as the number of MIDI passes
    // made over the widget map.
    int midiReads = 0;
    double current = -1;

    void setValue(double v) override {
        // The thread is counted rather than asserted here, so the test body can check the total
        // after its threads have been joined.
        if (!platform::MainQueue::shared().isMainThread()) ++offMainThreadSets;
        values.push_back(v);
        current = v;
    }
    double value() override { return current; }
    double normalizedValue() override {
        ++midiReads;
        return 0.5;
    }
};

// A parameter of the product's patch picked by a property, so the tests follow the patch.
Param* findParam(Vizer& engine, const std::function<bool(const Param&)>& wanted) {
    // The search ends at the first index without a parameter. The limit of 10000 only keeps the
    // loop finite if no index ever comes back null.
    for (int i = 0; i < 10000; ++i) {
        Param* p = engine.getParamByIndex(i);
        if (!p) break;
        if (wanted(*p)) return p;
    }
    // Null means that no parameter has the wanted property. Callers assert on it before they use
    // the result.
    return nullptr;
}

// Picks a parameter that the other tests can move and watch. It is saved in presets, so a load
// brings it back; it has no steps; its minimum and maximum differ, so the two ends can stand for
// "before" and "after"; and it has a UI callback, so a change can reach the widget map.
Param* continuousParam(Vizer& engine) {
    return findParam(engine, [](const Param& p) {
        return p.savedInPreset && p.range.steps == 0 && p.range.maximum > p.range.minimum && p.uiCallback;
    });
}

// Collects notifications in order of arrival. The observers append to notes, and a test clears it
// before the action it wants to watch, then asks named for copies of the entries with one name.
struct Observed {
    std::vector<platform::Notification> notes;
    std::vector<platform::Notification> named(const std::string& name) const {
        std::vector<platform::Notification> out;
        for (const auto& n : notes)
            if (n.name == name) out.push_back(n);
        return out;
    }
};

// Reads a text entry without failing on its own. A missing key and a value of another type each
// give a marker, so a comparison with "" passes only if the key is present and holds empty text.
std::string text(const platform::Notification& n, const std::string& key) {
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end()) return "(missing)";
    const std::string* s = std::get_if<std::string>(&it->second);
    return s ? *s : "(not text)";
}

// Gives each test a running controller and engine, one parameter to move, and a record of the two
// notifications the tests check. SetUp also drains the main queue, so work left from starting up
// does not count in a test.
class ShellData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.setUp());
        rig.runMainQueue();
        engine = rig.controller->engine();
        ASSERT_NE(engine, nullptr);
        // The engine pointer has to be checked first, because the search calls it at once.
        param = continuousParam(*engine);
        ASSERT_NE(param, nullptr);
        for (const char* name : {ZVSavedStateRestoredNotification, ZVSyncSettingsNotification}) {
            rig.controller->notificationCenter()->addObserver(
                name, [this](const platform::Notification& n) { observed.notes.push_back(n); });
        }
        // The tests save into the USER bank, so its folder is made before any of them runs.
        fs::create_directories(engine->bundle()->presetsPath("USER"));
    }

    // The widget gets only a weak reference to the controller. A test can therefore hold widgets
    // and still destroy the controller by resetting the rig's pointers.
    std::shared_ptr<RecordingWidget> recordingWidget() {
        return std::make_shared<RecordingWidget>(
            std::weak_ptr<ZVWidgetIntegrationProtocol>(std::static_pointer_cast<ZVWidgetIntegrationProtocol>(rig.controller)));
    }

    // Sets the parameter as a gesture would; the engine reports it to the widget map.
    void setParam(float value) { param->updateValue(value); }

    // Lists what is left in the rig's temporary folder. Tests expect it to be empty after patches
    // and settings have passed through bytes or undo steps, including when the input was refused.
    // The folder must exist, as the iterator throws otherwise.
    std::vector<fs::path> temporaryFiles() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(rig.root / "tmp")) out.push_back(entry.path());
        return out;
    }

    ShellRig rig;
    // Plain pointers that own nothing. A test that resets the controller must not use them
    // afterwards.
    Vizer* engine = nullptr;
    Param* param = nullptr;
    Observed observed;
};

// ---- widget map and engine feedback

TEST_F(ShellData, RegistrationTakesTheEngineRangeByWidgetClassAndShowsTheValueAtOnce) {
    // A stepped parameter is needed here so that the knob's step count can be checked against
    // something other than zero.
    Param* stepped = findParam(*engine, [](const Param& p) { return p.range.steps > 0 && p.uiCallback; });
    ASSERT_NE(stepped, nullptr);
    const std::string name = stepped->name;
    const Param::Range range = engine->getParamRange(name);
    const int index = engine->getParameterIndex(name);
    ASSERT_GE(index, 0);
    stepped->updateValue(range.maximum);
    // The value is read back from the engine instead of being taken as the maximum, so the widgets
    // are compared with what the engine really holds.
    const double current = engine->getParamValue(name);

    struct Bounds {
        double minimum, maximum;
    };
    // One row per widget class. The bounds function casts to the concrete class because the limits
    // are read there and not through ZVWidget.
    struct Case {
        const char* label;
        std::function<std::shared_ptr<ZVWidget>()> make;
        std::function<Bounds(ZVWidget&)> bounds;  // none: the class takes no range
        // False only leaves the value unchecked for that class; it does not claim that the widget
        // stays without one.
        bool showsValue;
    };
    const std::vector<Case> cases = {
        {"knob", [] { return std::make_shared<ZVKnobWidget>(); },
         [](ZVWidget& w) {
             auto& k = dynamic_cast<ZVKnobWidget&>(w);
             return Bounds{k.minimumValue(), k.maximumValue()};
         },
         true},
        {"switch", [] { return std::make_shared<ZVSwitchWidget>(); },
         [](ZVWidget& w) {
             auto& s = dynamic_cast<ZVSwitchWidget&>(w);
             return Bounds{s.minimumValue(), s.maximumValue()};
         },
         true},
        {"button group", [] { return std::make_shared<ZVButtonGroupWidget>(); },
         [](ZVWidget& w) {
             auto& g = dynamic_cast<ZVButtonGroupWidget&>(w);
             return Bounds{g.minimumValue(), g.maximumValue()};
         },
         false},
        {"combo box", [] { return std::make_shared<ZVComboBoxWidget>(); },
         [](ZVWidget& w) {
             auto& c = dynamic_cast<ZVComboBoxWidget&>(w);
             return Bounds{c.minimumValue(), c.maximumValue()};
         },
         false},
        {"slider", [] { return std::make_shared<ZVSliderWidget>(); },
         [](ZVWidget& w) {
             auto& s = dynamic_cast<ZVSliderWidget&>(w);
             return Bounds{s.minimumValue(), s.maximumValue()};
         },
         true},
        {"wheel", [] { return std::make_shared<ZVWheelWidget>(); },
         [](ZVWidget& w) {
             auto& s = dynamic_cast<ZVWheelWidget&>(w);
             return Bounds{s.minimumValue(), s.maximumValue()};
         },
         false},
        {"ribbon", [] { return std::make_shared<ZVRibbonWidget>(); },
         [](ZVWidget& w) {
             auto& r = dynamic_cast<ZVRibbonWidget&>(w);
             return Bounds{r.minimumValue(), r.maximumValue()};
         },
         false},
        {"keyboard scroller", [] { return std::make_shared<ZVKeyboardScrollerWidget>(); }, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without clearing, the widget of the previous row would still be stored under the same
        // name when this one is registered.
        rig.controller->clearWidgetMap();
        std::shared_ptr<ZVWidget> widget = c.make();
        rig.controller->uiAddToMap(widget, name);
        EXPECT_EQ(rig.controller->widgetForName(name), widget);
        EXPECT_EQ(widget->tag(), index);
        if (c.bounds) {
            const Bounds b = c.bounds(*widget);
            EXPECT_DOUBLE_EQ(b.minimum, range.minimum);
            EXPECT_DOUBLE_EQ(b.maximum, range.maximum);
        }
        if (c.showsValue) {
            EXPECT_DOUBLE_EQ(widget->value(), current);
        }
    }

    // The knob takes the default and the step count too.
    auto knob = std::make_shared<ZVKnobWidget>();
    rig.controller->uiAddToMap(knob, name);
    EXPECT_DOUBLE_EQ(knob->defaultValue(), range.defaultValue);
    EXPECT_EQ(knob->stepsCount(), range.steps);

    // A widget of no listed class is stored and tagged, but gets no value.
    auto other = recordingWidget();
    // The name still belongs to the knob at this point, so the lookup below also shows that a
    // second registration replaces the first.
    rig.controller->uiAddToMap(other, name);
    EXPECT_EQ(rig.controller->widgetForName(name), other);
    EXPECT_EQ(other->tag(), index);
    EXPECT_TRUE(other->values.empty());

    // A name the engine does not know: stored with tag -1, the knob keeps its own range.
    auto unknown = std::make_shared<ZVKnobWidget>();
    rig.controller->uiAddToMap(unknown, "no such parameter");
    EXPECT_EQ(rig.controller->widgetForName("no such parameter"), unknown);
    EXPECT_EQ(unknown->tag(), -1);
    EXPECT_EQ(unknown->minimumValue(), 0);
    EXPECT_EQ(unknown->maximumValue(), 1);
    EXPECT_EQ(unknown->stepsCount(), 0);
}

TEST_F(ShellData, EngineChangesReachTheWidgetAndItsLinkedWidget) {
    auto widget = recordingWidget();
    auto linked = recordingWidget();
    widget->setLinkedWidget(linked);
    rig.controller->uiAddToMap(widget, param->name);

    // Going to the maximum and then to the minimum makes the second call a real change, whatever
    // value the patch started with. Both calls are made on the main thread, so the widgets are up
    // to date without draining the queue.
    setParam(param->range.maximum);
    setParam(param->range.minimum);
    EXPECT_DOUBLE_EQ(widget->current, param->value);
    EXPECT_DOUBLE_EQ(linked->current, param->value);
    // 0.25 is exact in both float and double, so it can be compared with a plain literal. Values
    // such as 0.3f are not, which is why other tests write double(0.3f).
    rig.controller->uiReceiveValueFromSynth(param->name, 0.25f);
    EXPECT_DOUBLE_EQ(widget->current, 0.25);
    EXPECT_DOUBLE_EQ(linked->current, 0.25);

    rig.controller->uiHiddenFromSynth(param->name, true);
    EXPECT_TRUE(widget->isHidden());
}

TEST_F(ShellData, ValuesFromOtherThreadsWaitForTheMainThreadAndTheLatestWins) {
    auto widget = recordingWidget();
    auto linked = recordingWidget();
    widget->setLinkedWidget(linked);
    rig.controller->uiAddToMap(widget, "level");
    // Joining at once means all three values have been handed over before the checks, so an empty
    // list shows that they are waiting and not merely late.
    std::thread([&] {
        for (float v : {0.1f, 0.2f, 0.3f}) rig.controller->uiReceiveValueFromSynth("level", v);
    }).join();
    EXPECT_TRUE(widget->values.empty());
    // An exact count is possible because SetUp drained the queue and registering the widget adds
    // nothing to it.
    EXPECT_EQ(platform::MainQueue::shared().pendingCount(), 1u);  // one drain for all three
    rig.runMainQueue();
    // The list holds one entry: 0.1 and 0.2 were replaced by 0.3 while they waited and never
    // reached the widget.
    EXPECT_EQ(widget->values, std::vector<double>{double(0.3f)});
    EXPECT_EQ(linked->values, std::vector<double>{double(0.3f)});

    // A value set on the main thread after one from another thread is the newer one.
    std::thread([&] { rig.controller->uiReceiveValueFromSynth("level", 0.9f); }).join();
    // This must also discard the waiting 0.9. Otherwise the drain that follows would put the older
    // value back over 0.4.
    rig.controller->uiReceiveValueFromSynth("level", 0.4f);
    rig.runMainQueue();
    EXPECT_DOUBLE_EQ(widget->current, double(0.4f));

    // The display loop may drain too; a controller gone before its queued drain is left alone.
    std::thread([&] { rig.controller->uiReceiveValueFromSynth("level", 0.6f); }).join();
    rig.controller->applyPendingWidgetValues();
    EXPECT_DOUBLE_EQ(widget->current, double(0.6f));
    rig.controller->deactivate();
    rig.controller->engine()->deactivate();
    // Compared relatively, because the drain queued for 0.6 can still be waiting:
    // applyPendingWidgetValues took the value without running the queue.
    const size_t queued = platform::MainQueue::shared().pendingCount();
    std::thread([&] { rig.controller->uiReceiveValueFromSynth("level", 0.7f); }).join();
    EXPECT_EQ(platform::MainQueue::shared().pendingCount(), queued + 1);
    // The controller is released while its drain is still queued, so running the queue now tests a
    // callback that outlives its target. The widget stays at 0.6 because 0.7 is dropped with the
    // controller.
    rig.graph.reset();
    rig.controller.reset();
    rig.runMainQueue();
    EXPECT_EQ(platform::MainQueue::shared().pendingCount(), 0u);
    EXPECT_DOUBLE_EQ(widget->current, double(0.6f));
}

TEST_F(ShellData, AnUnknownNameChangesNothingAndInsertsNothing) {
    auto widget = recordingWidget();
    rig.controller->uiAddToMap(widget, "known");
    // The queue length is taken before the calls, since a value for an unknown name must not even
    // schedule a drain.
    const size_t queued = platform::MainQueue::shared().pendingCount();

    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"lookup", [&] { EXPECT_EQ(rig.controller->widgetForName("unknown"), nullptr); }},
        {"value on the main thread", [&] { rig.controller->uiReceiveValueFromSynth("unknown", 0.5f); }},
        {"value from another thread",
         [&] { std::thread([&] { rig.controller->uiReceiveValueFromSynth("unknown", 0.5f); }).join(); }},
        {"hidden", [&] { rig.controller->uiHiddenFromSynth("unknown", true); }},
    };
    for (const auto& [label, call] : calls) {
        SCOPED_TRACE(label);
        call();
        // The size stays at one, so neither a lookup nor a delivery creates an empty entry for the
        // name it was given.
        EXPECT_EQ(rig.controller->widgetMapSize(), 1u);
        EXPECT_EQ(platform::MainQueue::shared().pendingCount(), queued);
        EXPECT_TRUE(widget->values.empty());
        EXPECT_FALSE(widget->isHidden());
    }
}

// Uses no fixture because the first half needs a controller whose rig has not been set up. The
// second half sets it up and then deactivates the engine, so both ways of having no active engine
// are covered.
TEST(ShellDataInactive, RegisteringWithoutAnActiveEngineStoresNothing) {
    ShellRig rig;  // not set up: no facade
    auto knob = std::make_shared<ZVKnobWidget>();
    rig.controller->uiAddToMap(knob, "level");
    EXPECT_EQ(rig.controller->widgetMapSize(), 0u);

    ASSERT_TRUE(rig.setUp());
    rig.runMainQueue();
    rig.controller->engine()->deactivate();
    rig.controller->uiAddToMap(knob, "level");
    EXPECT_EQ(rig.controller->widgetMapSize(), 0u);
    // The tag is still 0. An active engine that does not know the name would have set it to -1, so
    // this shows that registration stopped before tagging.
    EXPECT_EQ(knob->tag(), 0);
}

// ---- saved-state pass

TEST_F(ShellData, SavedStateRequestsBeforeTheMainQueueRunsGiveOnePass) {
    engine->setSendKnobsSwitches(true);
    auto widget = recordingWidget();
    rig.controller->uiAddToMap(widget, param->name);
    rig.runMainQueue();
    // Starting the rig may already have called the delegate, so the record is emptied to make the
    // exact counts below possible.
    rig.delegate.calls.clear();

    // The controller has to be paused beforehand, or the check that the pass resumes drawing would
    // prove nothing.
    ASSERT_TRUE(rig.controller->isPaused());
    // One request comes from another thread and two from the main thread. All three must share a
    // single pass, and even those from the main thread must wait for the queue.
    std::thread([&] { rig.controller->savedStateRestored(); }).join();
    rig.controller->savedStateRestored();
    rig.controller->savedStateRestored();
    EXPECT_EQ(widget->midiReads, 0);
    EXPECT_TRUE(rig.controller->isPaused());
    rig.runMainQueue();
    EXPECT_EQ(widget->midiReads, 1);  // one sendWidgetMapMidi
    EXPECT_EQ(rig.delegate.count("customSavedStateRestored"), 1u);
    EXPECT_FALSE(rig.controller->isPaused());  // the restored patch is drawn

    // The pass is over: the next request gives the next pass.
    rig.controller->savedStateRestored();
    rig.runMainQueue();
    EXPECT_EQ(widget->midiReads, 2);
    EXPECT_EQ(rig.delegate.count("customSavedStateRestored"), 2u);
}

// ---- preset files and descriptions

TEST_F(ShellData, PresetFileNamesAndDescriptionEncoding) {
    // The preset name is passed first and the bank second, while savePreset and the loadPreset
    // form with a file take the bank before the name.
    EXPECT_EQ(rig.controller->presetFileName("PAD", "ARPEGGIO"), "ARPEGGIO/PAD.crvp");

    // In these rows letters and digits stay as they are, and other bytes become a percent sign
    // with two uppercase hex digits. A space is byte 0x20 and gives %20. The percent sign is
    // itself encoded as %25, so encoded text cannot be confused with plain text.
    const std::vector<std::pair<std::string, std::string>> encodings = {
        {"two words!", "two%20words%21"},
        {"Letters09andDigits", "Letters09andDigits"},
        {"", ""},
        {"a/b%c\"d", "a%2Fb%25c%22d"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},  // UTF-8 bytes, each encoded
        {"line\nbreak", "line%0Abreak"},
    };
    for (const auto& [plain, encoded] : encodings)
        EXPECT_EQ(ZVMainViewController::percentEncodeDescription(plain), encoded) << plain;

    // Written into a saved preset and made current.
    ASSERT_TRUE(rig.controller->savePreset("USER/DESC.crvp", "USER", "DESC"));
    rig.controller->writeDescription("USER/DESC.crvp", "two words!");
    EXPECT_EQ(engine->getCurrentDescription(), "two%20words%21");
    EXPECT_EQ(engine->readDescription(engine->bundle()->presetsPath("USER/DESC.crvp")), "two%20words%21");
    EXPECT_EQ(rig.delegate.count("customWriteDescription"), 1u);
}

TEST_F(ShellData, SavingSetsThePopupConditionsByForegroundTime) {
    auto defaults = platform::UserDefaults::standardUserDefaults();
    // A clock moved by hand lets the test cover half an hour without waiting and gives exact
    // elapsed times.
    auto now = ZVMainViewController::Clock::time_point{} + std::chrono::hours(24 * 365 * 50);
    // The variable is captured by reference, so each addition to now moves the controller's clock
    // too.
    rig.controller->setClock([&now] { return now; });

    struct Case {
        int seconds;
        bool notificationShown;
        bool notification, review;
    };
    // The rows lie on both sides of two limits: the notification condition starts somewhere
    // between 500 and 700 seconds, the review condition between 700 and 1900. The third row shows
    // that a notification already shown keeps its condition from being met again.
    const Case cases[] = {
        {500, false, false, false},
        {700, false, true, false},
        {700, true, false, false},
        {1900, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Foreground time adds up in the defaults across saves. If the total were kept, the second
        // row would reach 500 + 700 = 1200 seconds instead of 700.
        for (const char* key : {PREF_TOTAL_FOREGROUND_TIME, PREF_NOTIFICATION_POPUP_SHOWN,
                                PREF_NOTIFICATION_POPUP_CONDITION_MET, PREF_REVIEW_POPUP_CONDITION_MET})
            defaults->removeObjectForKey(key);
        if (c.notificationShown) defaults->setBool(true, PREF_NOTIFICATION_POPUP_SHOWN);
        rig.controller->willEnterForeground();  // the period starts now
        now += std::chrono::seconds(c.seconds);
        rig.delegate.calls.clear();

        EXPECT_TRUE(rig.controller->savePreset("USER/POP.crvp", "USER", "POP"));
        // Nothing here calls calculateTotalForegroundTime directly, so saving the preset is what
        // adds the elapsed time to the total.
        EXPECT_NEAR(defaults->doubleForKey(PREF_TOTAL_FOREGROUND_TIME), c.seconds, 1e-6);
        EXPECT_EQ(defaults->boolForKey(PREF_NOTIFICATION_POPUP_CONDITION_MET), c.notification);
        EXPECT_EQ(defaults->boolForKey(PREF_REVIEW_POPUP_CONDITION_MET), c.review);
        EXPECT_EQ(rig.delegate.count("customSavePreset"), 1u);
    }

    // Time in the background does not count: the next period starts on entering the foreground.
    defaults->removeObjectForKey(PREF_TOTAL_FOREGROUND_TIME);
    // This closes the period that is still open, just after the total was removed. The final 10
    // also depends on each calculation moving the start of the period; otherwise the 1900 seconds
    // of the last row would be added again here.
    rig.controller->calculateTotalForegroundTime();
    now += std::chrono::seconds(5000);
    rig.controller->willEnterForeground();
    now += std::chrono::seconds(10);
    rig.controller->calculateTotalForegroundTime();
    EXPECT_NEAR(defaults->doubleForKey(PREF_TOTAL_FOREGROUND_TIME), 10, 1e-6);
}

TEST_F(ShellData, UndoAndRedoOfAPresetLoad) {
    const std::string name = param->name;
    const float before = param->range.minimum;
    const float loaded = param->range.maximum;
    // The preset is saved with the maximum and the patch is then moved to the minimum, so the
    // load, its undo and its redo each change the value visibly.
    setParam(loaded);
    ASSERT_TRUE(rig.controller->savePreset("USER/HIGH.crvp", "USER", "HIGH"));
    setParam(before);
    engine->setCurrentBankName("OLD BANK");
    engine->setCurrentPresetName("OLD");
    auto* undo = rig.controller->mainUndoManager();
    // Steps left from preparing the patch are dropped, so the undo below can only be that of the
    // load.
    undo->removeAllActions();
    auto widget = recordingWidget();
    rig.controller->uiAddToMap(widget, name);

    rig.controller->loadPreset("USER/HIGH.crvp", "USER", "HIGH");
    rig.runMainQueue();
    EXPECT_FLOAT_EQ(engine->getParamValue(name), loaded);
    EXPECT_DOUBLE_EQ(widget->current, loaded);
    EXPECT_EQ(engine->getCurrentPresetName(), "HIGH");
    EXPECT_EQ(undo->undoActionName(), "load preset");

    ASSERT_TRUE(undo->undo());
    rig.runMainQueue();
    EXPECT_FLOAT_EQ(engine->getParamValue(name), before);
    EXPECT_DOUBLE_EQ(widget->current, before);
    EXPECT_EQ(engine->getCurrentBankName(), "OLD BANK");
    EXPECT_EQ(engine->getCurrentPresetName(), "OLD");
    // Undoing has to register its own reverse step. In the same way the redo must leave a step
    // behind, which the canUndo check at the end confirms.
    ASSERT_TRUE(undo->canRedo());

    ASSERT_TRUE(undo->redo());
    rig.runMainQueue();
    EXPECT_FLOAT_EQ(engine->getParamValue(name), loaded);
    EXPECT_EQ(engine->getCurrentPresetName(), "HIGH");
    EXPECT_TRUE(undo->canUndo());
    EXPECT_TRUE(temporaryFiles().empty());
}

// ---- patch and settings as bytes

TEST_F(ShellData, PatchBytesRoundTripAndNotify) {
    setParam(param->range.maximum);
    engine->setCurrentBankName("BANK");
    engine->setCurrentPresetName("NAME");
    // No preset is saved under this file name in the test. The call matters for the current
    // description, which travels inside the bytes and comes back in the notification as "words".
    engine->writeDescription(engine->bundle()->presetsPath("USER/none.crvp"), "words");
    const auto bytes = rig.controller->currentPatchToNSData();
    ASSERT_TRUE(bytes.has_value());
    ASSERT_FALSE(bytes->empty());
    EXPECT_EQ(engine->getCurrentPresetName(), "NAME");  // taking the bytes keeps the names

    // Value and name are moved away from what the bytes hold, so finding them again proves that
    // they were read from the bytes.
    setParam(param->range.minimum);
    engine->setCurrentPresetName("OTHER");
    observed.notes.clear();
    ASSERT_TRUE(rig.controller->readPatchFromNSDataWithoutUndo(*bytes));
    EXPECT_FLOAT_EQ(engine->getParamValue(param->name), param->range.maximum);
    // The queue is not run before this check: on the main thread the notification is sent during
    // the read itself.
    const auto restored = observed.named(ZVSavedStateRestoredNotification);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(text(restored[0], "description"), "words");
    EXPECT_EQ(text(restored[0], "bank"), "BANK");
    EXPECT_EQ(text(restored[0], "name"), "NAME");
    EXPECT_EQ(text(restored[0], "actionName"), "");
    EXPECT_FALSE(rig.controller->mainUndoManager()->canUndo());

    // From another thread the notification comes on the main thread.
    observed.notes.clear();
    bool read = false;
    // The result is returned on the calling thread straight away; only the notification waits for
    // the main queue.
    std::thread([&] { read = rig.controller->readPatchFromNSDataWithoutUndo(*bytes); }).join();
    EXPECT_TRUE(read);
    EXPECT_TRUE(observed.notes.empty());
    rig.runMainQueue();
    EXPECT_EQ(observed.named(ZVSavedStateRestoredNotification).size(), 1u);

    // With undo: the state left is one step under the action's name.
    setParam(param->range.minimum);
    ASSERT_TRUE(rig.controller->readPatchFromNSData(*bytes, std::string("paste patch")));
    EXPECT_EQ(rig.controller->mainUndoManager()->undoActionName(), "paste patch");
    ASSERT_TRUE(rig.controller->mainUndoManager()->undo());
    EXPECT_FLOAT_EQ(engine->getParamValue(param->name), param->range.minimum);
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(ShellData, SettingsBytesRoundTripAndSync) {
    const auto bytes = rig.controller->currentSettingsToNSData();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(bytes->empty());

    // While the controller is not ready for appearance, the settings are still read and reported
    // as successful, but no sync notification is sent. The later count of exactly one shows that
    // the first is not sent afterwards either.
    rig.controller->setReadyForAppearance(false);
    EXPECT_TRUE(rig.controller->readSettingsFromNSDataWithoutUndo(*bytes));
    EXPECT_TRUE(observed.named(ZVSyncSettingsNotification).empty());
    rig.controller->setReadyForAppearance(true);
    EXPECT_TRUE(rig.controller->readSettingsFromNSDataWithoutUndo(*bytes));
    EXPECT_EQ(observed.named(ZVSyncSettingsNotification).size(), 1u);
    EXPECT_FALSE(rig.controller->readSettingsFromNSDataWithoutUndo({}));
    EXPECT_TRUE(temporaryFiles().empty());
}

// ---- bad input

TEST_F(ShellData, BadPatchBytesChangeNothingAndLeaveNoStep) {
    setParam(param->range.maximum);
    engine->setCurrentBankName("BANK");
    engine->setCurrentPresetName("NAME");
    auto* undo = rig.controller->mainUndoManager();
    undo->removeAllActions();
    observed.notes.clear();

    // The length is given because the text starts with a zero byte; without it the string would be
    // built empty.
    const std::string binary("\x00\x01\x02\xff\xfe", 5);
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"empty", ""},
        {"text", "this is not a patch"},
        {"binary", binary},
        {"unclosed brace", "{"},
    };
    for (const auto& [label, input] : inputs) {
        SCOPED_TRACE(label);
        const std::vector<uint8_t> bytes(input.begin(), input.end());
        EXPECT_FALSE(rig.controller->readPatchFromNSDataWithoutUndo(bytes));
        EXPECT_FALSE(rig.controller->readPatchFromNSData(bytes, std::string("paste")));
        // This call gives no result to check, so the comparisons of value, names, undo state and
        // notifications below are what show that the bytes were refused.
        rig.controller->loadPatchCheckpoint(bytes);
        rig.runMainQueue();
        EXPECT_FLOAT_EQ(engine->getParamValue(param->name), param->range.maximum);
        EXPECT_EQ(engine->getCurrentBankName(), "BANK");
        EXPECT_EQ(engine->getCurrentPresetName(), "NAME");
        EXPECT_FALSE(undo->canUndo());
        EXPECT_TRUE(observed.named(ZVSavedStateRestoredNotification).empty());
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

// A library preset the reader refuses (damaged, cut short, gone since the list was made): the
// patch stays, and so do the names shown, so the patch is not saved as the preset it is not.
TEST_F(ShellData, ALibraryPresetTheReaderRefusesKeepsThePatchAndItsNames) {
    setParam(param->range.minimum);
    engine->setCurrentBankName("OLD BANK");
    engine->setCurrentPresetName("OLD");
    // GONE is never saved, so both forms of loadPreset are sent to a file that does not exist: one
    // builds the path from name and bank, the other is given it.
    const std::vector<std::pair<const char*, std::function<void()>>> loads = {
        {"by name", [&] { rig.controller->loadPreset("GONE", "USER"); }},
        {"by file", [&] { rig.controller->loadPreset("USER/GONE.crvp", "USER", "GONE"); }},
    };
    for (const auto& [label, load] : loads) {
        SCOPED_TRACE(label);
        load();
        rig.runMainQueue();
        EXPECT_FLOAT_EQ(engine->getParamValue(param->name), param->range.minimum);
        EXPECT_EQ(engine->getCurrentBankName(), "OLD BANK");
        EXPECT_EQ(engine->getCurrentPresetName(), "OLD");
    }
}

TEST_F(ShellData, PresetNamesOutsideThePresetsFolderAreRefused) {
    const fs::path presets = fs::path(engine->bundle()->presetsPath("USER")).parent_path();
    const fs::path outside = presets.parent_path();  // where a name climbing once lands
    auto* undo = rig.controller->mainUndoManager();
    undo->removeAllActions();
    // A preset just outside the presets folder that a climbing name would reach.
    ASSERT_TRUE(rig.controller->savePreset("USER/HIGH.crvp", "USER", "HIGH"));
    // The file outside is a valid preset, so a load that leaves the patch alone cannot be
    // explained by a missing or unreadable file.
    fs::copy_file(presets / "USER/HIGH.crvp", outside / "ESCAPE.crvp");
    setParam(param->range.minimum);
    engine->setCurrentPresetName("KEPT");
    // Records are cleared only after the queue has run, so that late effects of the preparation
    // are not counted against the first call.
    rig.runMainQueue();  // the undo manager's checkpoint of the removal
    observed.notes.clear();
    rig.delegate.calls.clear();

    // Each climbing load resolves to the copied file. For example, bank USER with name
    // ../../ESCAPE goes from USER up to the presets folder and once more to its parent, where
    // ESCAPE.crvp lies. Bank ".." with name ESCAPE gets there in one step.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"load, name climbs", [&] { rig.controller->loadPreset("../../ESCAPE", "USER"); }},
        {"load, bank climbs", [&] { rig.controller->loadPreset("ESCAPE", ".."); }},
        {"load, name with a slash", [&] { rig.controller->loadPreset("x/y", "USER"); }},
        {"load file climbs", [&] { rig.controller->loadPreset("../ESCAPE.crvp", "USER", "ESCAPE"); }},
        {"load absolute file", [&] { rig.controller->loadPreset((outside / "ESCAPE.crvp").string(), "B", "N"); }},
        {"save climbs", [&] { EXPECT_FALSE(rig.controller->savePreset("../SAVED.crvp", "B", "N")); }},
        {"save absolute", [&] { EXPECT_FALSE(rig.controller->savePreset((outside / "ABS.crvp").string(), "B", "N")); }},
        {"description climbs", [&] { rig.controller->writeDescription("USER/../../ESCAPE.crvp", "x"); }},
        {"save empty", [&] { EXPECT_FALSE(rig.controller->savePreset("", "B", "N")); }},
    };
    // The contents are kept because a refused description must leave the file unchanged, which its
    // mere existence at the end would not show.
    const std::string escapeBefore = [&] {
        std::ifstream in(outside / "ESCAPE.crvp");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    for (const auto& [label, call] : calls) {
        SCOPED_TRACE(label);
        call();
        rig.runMainQueue();
        EXPECT_FLOAT_EQ(engine->getParamValue(param->name), param->range.minimum);
        EXPECT_EQ(engine->getCurrentPresetName(), "KEPT");
        EXPECT_FALSE(undo->canUndo());
        EXPECT_TRUE(observed.notes.empty());
        EXPECT_TRUE(rig.delegate.calls.empty());
    }
    EXPECT_FALSE(fs::exists(outside / "SAVED.crvp"));
    EXPECT_FALSE(fs::exists(outside / "ABS.crvp"));
    std::ifstream in(outside / "ESCAPE.crvp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), escapeBefore);
}

// ---- concurrency

// Engine values from several threads while the main thread registers, clears and drains: the map
// stays consistent, no unknown name gets in, and no widget is touched off the main thread.
TEST_F(ShellData, ConcurrentEngineFeedbackWhileTheMapChanges) {
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop changes it. Everything else is held by
        // reference, which requires the writers to be joined before these locals go away.
        writers.emplace_back([&, t] {
            unsigned i = 0;
            while (!stop.load()) {
                // The offset makes the threads start on different names: with i at 0 they write to
                // a, b, c and d. After that each one walks through all six.
                const std::string& name = names[(i + t) % names.size()];
                rig.controller->uiReceiveValueFromSynth(name, static_cast<float>(i % 100) / 100.0f);
                rig.controller->uiReceiveValueFromSynth("never registered", 1.0f);
                ++i;
            }
        });
    }
    // Holds on to widgets that the map has since replaced or dropped, so that their counters can
    // still be read at the end.
    std::vector<std::shared_ptr<RecordingWidget>> all;
    for (int round = 0; round < 200; ++round) {
        // Even rounds register all six names; odd rounds step by two and replace only a, c and e,
        // so the map mixes new widgets with older ones.
        for (size_t n = 0; n < names.size(); n += (round % 2) + 1) {
            auto w = recordingWidget();
            all.push_back(w);
            rig.controller->uiAddToMap(w, names[n]);
        }
        rig.controller->applyPendingWidgetValues();
        rig.runMainQueue();
        EXPECT_EQ(rig.controller->widgetForName("never registered"), nullptr);
        // Clearing while values may be waiting covers a drain that finds its name gone. Round 198
        // clears and round 199 registers three names, so the map is not empty at the end.
        if (round % 3 == 0) rig.controller->clearWidgetMap();
    }
    // The writers must have finished before the last drain. After it no value can arrive, and the
    // widgets' lists can be read without a lock.
    stop = true;
    for (auto& w : writers) w.join();
    rig.runMainQueue();
    EXPECT_EQ(rig.controller->widgetForName("never registered"), nullptr);
    EXPECT_LE(rig.controller->widgetMapSize(), names.size());
    size_t applied = 0;
    for (const auto& w : all) {
        EXPECT_EQ(w->offMainThreadSets.load(), 0);
        applied += w->values.size();
    }
    // Guards against an empty success: with no value delivered, the thread checks above would pass
    // without having tested anything.
    EXPECT_GT(applied, 0u);
}

}  // namespace
