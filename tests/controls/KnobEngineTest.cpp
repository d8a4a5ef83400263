// SPDX-License-Identifier: GPL-3.0-or-later
// A knob and its MIDI-learn badge over a real engine: the drag's phases set the parameter
// through the screen's delegate, undo puts the engine value back, and the badge's tap and alert
// select and bind a controller that the engine's controller map then holds.

#include <gtest/gtest.h>

#include <filesystem>

#include "FacadeRig.h"
#include "KnobRig.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

namespace {

// Plays touches through a driver into a pan recognizer, whose target passes each gesture to the
// knob; the knob's delegate forwards to the engine, and three host blocks append one letter per
// call to a string. The tests compare the knob, the engine and that string, and drive the badge's
// alert by hand. Members are destroyed in reverse order, so the widgets go before the facade they
// point to, and the facade before the engine.
struct EngineKnobRig {
    FacadeRig engine{false, [](TestGraph& g) {
                         g.synth = g.add<RecordingSynthNode>("synth");
                         // The 0.25 is the starting value that the drag test expects before the
                         // drag and again after undo.
                         g.addKParam("vcf0_freq_k", 40, 10, 0.0f, 1.0f, 0.25f, 0, nullptr);
                     }};
    std::unique_ptr<ZVVizerControlFacade> facade;
    std::unique_ptr<KnobRig> rig;
    std::shared_ptr<ZVKnobWidget> knob;
    std::shared_ptr<RecordingKnobDelegate> delegate = std::make_shared<RecordingKnobDelegate>();
    platform::ui::TouchDriver driver;
    std::unique_ptr<platform::ui::SimpleView> view =
        std::make_unique<platform::ui::SimpleView>(platform::ui::Rect{{0, 0}, 200, 150});
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    // What the host hears: t(ouch), c(hange), r(elease), in order.
    std::string host;
    // The engine is given the addresses of these blocks, and they capture this, so the rig has to
    // stay where it was built.
    Vizer::HostParamBlock touch = [this](uint64_t, float) { host += 't'; };
    Vizer::HostParamBlock change = [this](uint64_t, float) { host += 'c'; };
    Vizer::HostParamBlock release = [this](uint64_t, float) { host += 'r'; };

    // The engine starts first, because the facade is built on its vizer and the knob then takes
    // its tag and value from it.
    EngineKnobRig() {
        engine.start();
        engine.vizer->setHostParamTouch(&touch);
        engine.vizer->setHostParamChange(&change);
        engine.vizer->setHostParamRelease(&release);
        facade = std::make_unique<ZVVizerControlFacade>(engine.vizer.get());
        rig = std::make_unique<KnobRig>(R"(<View name="panel" x="0" y="0" width="200" height="150">
             <Knob name="vcf0_freq_k" x="68" y="43" width="64" height="64" imagePatternName="knobt_%d.png"
                   maximumImageIndex="31" centerImageIndex="16"/>
             <MidiLearnPanel name="learn" x="0" y="0" width="200" height="150"/>
           </View>)");
        rig->screen->engine = facade.get();
        knob = rig->knob("vcf0_freq_k");
        // What the screen does when it registers the knob.
        knob->setTag(engine.vizer->getParameterIndex("vcf0_freq_k"));
        knob->setValue(engine.vizer->getParamValue("vcf0_freq_k"));
        delegate->forwardTo = engine.vizer.get();
        // Attached after the starting value is set, so the recorded phases begin with the drag
        // itself.
        knob->setDelegate(delegate);
        view->addGestureRecognizer(pan);
        pan->addTarget([this](platform::ui::GestureRecognizer& r) { knob->panGesture(r); });
        driver.addView(view.get());
    }
    // The driver was given a bare pointer to the view, and the view, declared later, is destroyed
    // first; it is taken out here while both exist.
    ~EngineKnobRig() { driver.removeView(view.get()); }
    float engineValue() { return engine.vizer->getParamValue("vcf0_freq_k"); }
};

TEST(KnobEngineTest, DragSetsTheParameterAndUndoRestoresIt) {
    EngineKnobRig t;
    ASSERT_NE(t.knob, nullptr);
    EXPECT_FLOAT_EQ(t.engineValue(), 0.25f);
    EXPECT_FLOAT_EQ(t.knob->ratioValue(), 0.25);
    // Upward, 60 points: y falls from 100 to 40, which raises the value.
    t.driver.drag({100, 100}, {100, 40}, 10, 0.3);
    EXPECT_EQ(t.delegate->phases.front(), "touched");
    EXPECT_EQ(t.delegate->phases.back(), "released");
    EXPECT_GT(t.knob->value(), 0.4);
    EXPECT_FLOAT_EQ(t.engineValue(), float(t.knob->value()));
    const float dragged = t.engineValue();
    // Guards the substr below: its length is size minus 2, which would wrap round for a shorter
    // string, and with two letters there would be no change to check.
    ASSERT_GE(t.host.size(), 3u);
    EXPECT_EQ(t.host.front(), 't');
    EXPECT_EQ(t.host.back(), 'r');
    // All between the first and last letter must be changes: for "tcccr", substr(1, 3) is "ccc".
    EXPECT_EQ(t.host.substr(1, t.host.size() - 2), std::string(t.host.size() - 2, 'c'));

    auto& undo = t.rig->screen->undo;
    // Emptied so that the next comparison sees only what undo sends.
    t.host.clear();
    ASSERT_TRUE(undo.undo());
    EXPECT_FLOAT_EQ(t.engineValue(), 0.25f);
    EXPECT_EQ(t.host, "tcr");  // an instant change
    ASSERT_TRUE(undo.redo());
    EXPECT_FLOAT_EQ(t.engineValue(), dragged);
}

TEST(KnobEngineTest, BadgeLearnsAndBindsAControllerTheMapFileHolds) {
    EngineKnobRig t;
    auto badge = t.knob->midiLearn();
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(t.engine.vizer->isActivated());
    badge->tapGesture(nullptr);
    EXPECT_TRUE(badge->active());

    auto alert = badge->doubleTapGesture(nullptr);
    ASSERT_NE(alert, nullptr);
    // Nothing is bound yet, so only these two are offered; "Make 14-bit" and "Clear" are tapped
    // below once a controller is set.
    EXPECT_EQ(alert->actionTitles(), (std::vector<std::string>{"Cancel", "Set"}));
    alert->type("74");
    ASSERT_TRUE(alert->tapAction("Set"));
    EXPECT_FALSE(badge->active());
    // The rig set the tag to the engine's parameter index, so it can be used to query the
    // controller map.
    const int index = int(t.knob->tag());
    EXPECT_EQ(t.engine.vizer->ccForParam(index), 74);
    // Nothing is drawn in this test, so the panel is refreshed by hand before the badge's text is
    // read.
    t.rig->screen->panel->refreshBeforeRender(0);
    EXPECT_EQ(badge->lastAssignment(), "74");

    alert = badge->doubleTapGesture(nullptr);
    ASSERT_TRUE(alert->tapAction("Make 14-bit"));
    EXPECT_TRUE(t.engine.vizer->isParamMapping14bit(index));

    const std::string path = t.engine.tree.app() + "controllers.crvc";
    ASSERT_TRUE(t.engine.vizer->writeMapping(path));
    // The entry is keyed by parameter name, not index: controller 74, then 1 now that the mapping
    // is 14-bit. A failure prints the whole file.
    EXPECT_NE(readWholeFile(path).find("\"vcf0_freq_k\": [74, 1]"), std::string::npos) << readWholeFile(path);

    // An empty field leaves the binding alone; "Clear" removes it.
    alert = badge->doubleTapGesture(nullptr);
    alert->type("");
    ASSERT_TRUE(alert->tapAction("Set"));
    EXPECT_EQ(t.engine.vizer->ccForParam(index), 74);
    alert = badge->doubleTapGesture(nullptr);
    ASSERT_TRUE(alert->tapAction("Clear"));
    // -1 means no controller; after a refresh the badge shows it as "--".
    EXPECT_EQ(t.engine.vizer->ccForParam(index), -1);
    t.rig->screen->panel->refreshBeforeRender(1);
    EXPECT_EQ(badge->lastAssignment(), "--");
}

}  // namespace
