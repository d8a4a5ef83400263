// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard touch engine: scripted touches through the touch driver against a real engine
// facade whose synth node records what the facade queues, so the tests see the exact voice calls
// (logged by the keyboard) and the exact MIDI bytes each finger produces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "KeyboardRig.h"
#include "Midi.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"

namespace {

using Strings = std::vector<std::string>;
using platform::ui::TouchOptions;
using platform::ui::TouchType;

// An engine with a recording synth node and the keyboard rig over it.
struct Rig {
    FacadeRig engine{false, [](TestGraph& g) { g.synth = g.add<RecordingSynthNode>("synth"); }};
    std::unique_ptr<TouchRig> touch;

    explicit Rig(int firstNote = 48, int keys = 24) {
        engine.start();
        Vizer& v = *engine.vizer;
        v.setSendNotes(true);
        v.setSendVelocity(true);
        v.setSendPolyPressure(false);
        v.setSendChannelPressure(false);
        touch = std::make_unique<TouchRig>(engine.vizer.get(), firstNote, keys);
        midi();
    }
    Vizer& vizer() { return *engine.vizer; }
    ZVKeyboardGestureRecognizer& rec() { return *touch->engine; }
    TestKeyboard& kb() { return *touch->keyboard; }
    ZVKeyboardKeyStates& keys() { return *touch->keyStates; }
    void mpe() {
        vizer().setMidiOutputChannel(17);
        midi();
    }

    // The MIDI bytes queued since the last call, as they go on the wire (status with channel).
    Strings midi() {
        engine.graph->synth->received.clear();
        engine.graph->checkSynthMessages();
        Strings out;
        for (const auto& r : engine.graph->synth->received) {
            if (r.type <= 127) continue;
            const int channel = (r.data >> 14) & 0x0F, d1 = (r.data >> 7) & 0x7F, d2 = r.data & 0x7F;
            char buf[16];
            if (r.type == 0xD0)
                std::snprintf(buf, sizeof buf, "%02X %02X", 0xD0 | channel, d2);
            else
                std::snprintf(buf, sizeof buf, "%02X %02X %02X", r.type | channel, d1, d2);
            out.push_back(buf);
        }
        return out;
    }
    Strings voices() { return touch->takeVoices(); }
    auto down(int note, double height = 0.5, double offset = 0, TouchOptions o = {}) { return touch->down(note, height, offset, o); }
    void move(int id, int note, double height = 0.5, double offset = 0) { touch->move(id, note, height, offset); }
    void up(int id) { touch->up(id); }
};

}  // namespace

TEST(KeyboardTouch, FingerDownSlideAndLiftOnTheOutputChannel) {
    Rig rig;
    rig.vizer().setMidiOutputChannel(3);
    rig.midi();
    const int id = rig.down(60, 0.5);
    EXPECT_EQ(rig.voices(), (Strings{"pressure 0 0.5", "angle 0 0", "on 0 60 0.5"}));
    EXPECT_EQ(rig.midi(), (Strings{"92 3C 3F"}));
    EXPECT_TRUE(rig.keys().combined(60));
    EXPECT_EQ(rig.rec().state(), platform::ui::GestureState::began);

    rig.move(id, 62, 0.25);  // a slide: controller 84 = old note, note on new, note off old
    EXPECT_EQ(rig.voices(), (Strings{"note 0 62", "pressure 0 0.25", "angle 0 0"}));
    EXPECT_EQ(rig.midi(), (Strings{"B2 54 3C", "92 3E 1F", "82 3C 1F"}));
    EXPECT_FALSE(rig.keys().combined(60));
    EXPECT_TRUE(rig.keys().combined(62));
    EXPECT_EQ(rig.rec().state(), platform::ui::GestureState::changed);

    rig.move(id, 62, 1.0);  // same key: only the voice follows
    EXPECT_EQ(rig.voices(), (Strings{"note 0 62", "pressure 0 1", "angle 0 0"}));
    EXPECT_TRUE(rig.midi().empty());

    rig.touch->driver.move(id, {10, 110});  // off every key: the old key darkens, no note on
    EXPECT_EQ(rig.midi(), (Strings{"B2 54 3E", "82 3E 00"}));
    EXPECT_TRUE(rig.voices().empty());
    rig.move(id, 50, 1.0);  // back onto a key: only the note on
    EXPECT_EQ(rig.midi(), (Strings{"92 32 7F"}));
    rig.voices();

    rig.up(id);  // off velocity from the lift position
    EXPECT_EQ(rig.voices(), (Strings{"off 0"}));
    EXPECT_EQ(rig.midi(), (Strings{"82 32 7F"}));
    EXPECT_FALSE(rig.keys().combined(50));
    EXPECT_FALSE(rig.rec().hasActiveTouches());
}

TEST(KeyboardTouch, VelocityBytes) {
    struct Case {
        float v;
        int on, off;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{0.0f, 1, 0}, {0.004f, 1, 0}, {0.5f, 63, 63}, {1.0f, 127, 127}, {1.5f, 127, 127},
                          {-2.0f, 1, 0}, {nan, 1, 0}};
    Rig rig;
    ZVWidgetIntegrationProtocol* uip = rig.touch->screen.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(calcMidiOnVelocity(uip, c.v), c.on);
        EXPECT_EQ(calcMidiOffVelocity(uip, c.v), c.off);
        EXPECT_EQ(calcMidiPressure(c.v), c.off);
    }
    rig.vizer().setSendVelocity(false);
    EXPECT_EQ(calcMidiOnVelocity(uip, 0.0f), 100);
    EXPECT_EQ(calcMidiOffVelocity(uip, 1.0f), 100);
    EXPECT_EQ(calcMidiPressure(0.999f), 126);

    // On the wire: a note on at the key's lower edge is 1, its note off 0.
    rig.vizer().setSendVelocity(true);
    const int id = rig.down(60, 0.001);
    rig.up(id);
    EXPECT_EQ(rig.midi(), (Strings{"90 3C 01", "80 3C 00"}));
}

TEST(KeyboardTouch, MpeNoteOnSequenceAndPitchBend) {
    Rig rig;
    rig.kb().bendPerPoint = 0.1f;  // ten points from a key's centre is one semitone
    rig.vizer().setSendPolyPressure(true);
    rig.vizer().setSendChannelPressure(true);
    rig.mpe();
    const int id = rig.down(60, 0.5);
    // Poly pressure 0 (unchanged, so not sent), channel pressure of the slot, centred bend, note
    // on on the member channel, then poly pressure on the zone's manager channel.
    EXPECT_EQ(rig.midi(), (Strings{"D1 3F", "E1 00 40", "91 3C 3F", "A0 3C 3F"}));

    rig.move(id, 60, 0.5);  // the slot's bend memory starts empty: the centre goes once more
    EXPECT_EQ(rig.midi(), (Strings{"E1 00 40"}));
    rig.move(id, 60, 0.5);
    EXPECT_TRUE(rig.midi().empty());
    rig.move(id, 60, 0.5, 10);  // +1 semitone: 171
    EXPECT_EQ(rig.midi(), (Strings{"E1 2B 41"}));
    EXPECT_EQ(rig.voices().back(), "angle 0 0");
    rig.move(id, 60, 0.5, -10);  // -1 semitone: -170
    EXPECT_EQ(rig.midi(), (Strings{"E1 56 3E"}));
    rig.move(id, 60, 0.25, -10);  // pressure: poly on the manager channel, channel pressure on the member
    EXPECT_EQ(rig.midi(), (Strings{"A0 3C 1F", "D1 1F"}));
    EXPECT_EQ(rig.voices(), (Strings{"note 0 59", "pressure 0 0.5", "angle 0 0", "note 0 59", "pressure 0 0.25",
                                     "angle 0 0"}));
    rig.move(id, 61, 0.25, 0);  // a slide on the member channel, then the new fraction's bend
    EXPECT_EQ(rig.midi(), (Strings{"B1 54 3C", "91 3D 1F", "81 3C 1F", "E1 00 40", "A0 3D 1F"}));
    rig.up(id);
    EXPECT_EQ(rig.midi(), (Strings{"81 3D 1F"}));
    EXPECT_EQ(rig.rec().channelBucket().taken(1), 0);
}

TEST(KeyboardTouch, MemberChannelsComeFromTheBucket) {
    Rig rig;
    rig.mpe();
    std::vector<int> ids;
    for (int i = 0; i < 15; ++i) ids.push_back(rig.down(48 + i));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rig.rec().touchInfo(i).midiChannel, i + 2);
    rig.midi();
    // The 16th finger shares the channel handed out least recently.
    const int sixteenth = rig.down(63);
    EXPECT_EQ(rig.midi(), (Strings{"E1 00 40", "91 3F 3F"}));
    EXPECT_EQ(rig.rec().channelBucket().taken(1), 2);

    // Freed channels come back in the order they were freed.
    rig.up(ids[5]);  // channel 7
    rig.up(ids[3]);  // channel 5
    rig.midi();
    const int a = rig.down(70), b = rig.down(71);
    EXPECT_EQ(rig.rec().touchInfo(3).midiChannel, 7);  // the first free slot, the channel freed first
    EXPECT_EQ(rig.rec().touchInfo(5).midiChannel, 5);
    EXPECT_EQ(rig.midi(), (Strings{"E6 00 40", "96 46 3F", "E4 00 40", "94 47 3F"}));
    for (int id : {a, b, sixteenth}) rig.up(id);
    for (int i : {0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}) rig.up(ids[static_cast<size_t>(i)]);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(rig.rec().channelBucket().taken(c), 0) << c;
}

TEST(KeyboardTouch, AllNotesOffReturnsTheMemberChannels) {
    Rig rig;
    rig.mpe();
    const int first = rig.down(60);
    rig.down(62);
    rig.down(64);
    rig.keys().displayKeyboardKeyStateWithVelocity(0.7f, 3, 70, true);
    rig.voices();
    rig.midi();
    rig.kb().displays.clear();
    rig.touch->screen->centre.post("ZV:AllNotesOff");
    EXPECT_EQ(rig.voices(), (Strings{"allOff"}));
    EXPECT_TRUE(rig.midi().empty());
    for (int n : {60, 62, 64, 70}) EXPECT_FALSE(rig.keys().combined(n));
    EXPECT_EQ(rig.kb().displays.size(), 127u);  // every key 1..127 is reset
    for (int c = 0; c < 16; ++c) EXPECT_EQ(rig.rec().channelBucket().taken(c), 0) << c;
    EXPECT_FALSE(rig.rec().hasActiveTouches());
    // A finger lifted after the panic finds no slot; fifteen new fingers get fifteen channels.
    rig.up(first);
    EXPECT_TRUE(rig.midi().empty());
    std::vector<int> channels;
    for (int i = 0; i < 15; ++i) {
        const int id = rig.down(48 + i);
        (void)id;
    }
    for (int s = 0; s < 18; ++s)
        if (rig.rec().touchInfo(s).touchPointer) channels.push_back(rig.rec().touchInfo(s).midiChannel);
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(channels, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(KeyboardTouch, NoValidChannelSendsNothingButTheVoicesPlay) {
    struct Case {
        const char* name;
        int outputChannel;
        int manager;
        int members;
    };
    // Omni (a stored 0) and MPE selected without an active zone.
    const Case cases[] = {{"omni", 0, -1, 0}, {"mpe without zone", 17, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.vizer().setSendPolyPressure(true);
        rig.vizer().setSendChannelPressure(true);
        Midi& m = *rig.vizer().midi();
        m.outputChannel = c.outputChannel;
        m.outputManagerChannel = c.manager;
        m.outputMemberChannels = c.members;
        const int id = rig.down(60);
        rig.move(id, 61);
        rig.up(id);
        EXPECT_TRUE(rig.midi().empty());
        EXPECT_EQ(rig.voices(), (Strings{"pressure 0 0.5", "angle 0 0", "on 0 60 0.5", "note 0 61", "pressure 0 0.5",
                                         "angle 0 0", "off 0"}));
    }
}

TEST(KeyboardTouch, TwoFingersOnOneKeyShareOneSlot) {
    Rig rig;
    const int a = rig.down(60);
    const int b = rig.down(60, 0.8);
    EXPECT_EQ(rig.voices(), (Strings{"pressure 0 0.5", "angle 0 0", "on 0 60 0.5", "pressure 0 0.8", "angle 0 0"}));
    EXPECT_EQ(rig.midi(), (Strings{"90 3C 3F"}));
    rig.up(a);  // the slot belongs to the second finger now
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_TRUE(rig.midi().empty());
    EXPECT_TRUE(rig.keys().combined(60));
    rig.up(b);
    EXPECT_EQ(rig.voices(), (Strings{"off 0"}));
    EXPECT_EQ(rig.midi(), (Strings{"80 3C 65"}));
}

TEST(KeyboardTouch, NineteenthFinger) {
    Rig rig(36, 30);
    std::vector<int> ids;
    for (int i = 0; i < 18; ++i) ids.push_back(rig.down(36 + i));
    rig.voices();
    rig.midi();
    const int nineteenth = rig.down(60);  // another key: nothing, for its whole life
    rig.move(nineteenth, 61);
    rig.up(nineteenth);
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_TRUE(rig.midi().empty());
    EXPECT_FALSE(rig.keys().combined(60));
    const int onHeld = rig.down(40);  // on one of the 18 keys: takes that key's slot over
    EXPECT_EQ(rig.voices(), (Strings{"pressure 4 0.5", "angle 4 0"}));
    EXPECT_TRUE(rig.midi().empty());
    rig.up(onHeld);
    EXPECT_EQ(rig.voices(), (Strings{"off 4"}));
    EXPECT_EQ(rig.midi(), (Strings{"80 28 3F"}));
    rig.up(ids[4]);  // its first finger finds no slot
    EXPECT_TRUE(rig.voices().empty());
}

TEST(KeyboardTouch, HoldKeepsTheVoiceAndATapReleasesIt) {
    Rig rig;
    rig.rec().setHold(true);
    const int id = rig.down(60);
    rig.up(id);  // the MIDI note ends; the voice and the key stay
    EXPECT_EQ(rig.midi(), (Strings{"90 3C 3F", "80 3C 3F"}));
    EXPECT_EQ(rig.voices(), (Strings{"pressure 0 0.5", "angle 0 0", "on 0 60 0.5"}));
    EXPECT_TRUE(rig.keys().combined(60));
    EXPECT_TRUE(rig.rec().touchInfo(0).touchPersists);
    EXPECT_FALSE(rig.rec().hasActiveTouches());

    // A tap on the held key starts nothing; its lift ends the voice with one note off.
    rig.touch->driver.tap({rig.touch->at(60)});
    EXPECT_EQ(rig.voices(), (Strings{"pressure 0 0.5", "angle 0 0", "off 0"}));
    EXPECT_EQ(rig.midi(), (Strings{"80 3C 3F"}));
    EXPECT_FALSE(rig.keys().combined(60));
    EXPECT_EQ(rig.rec().touchInfo(0).noteIndex, -1);
}

TEST(KeyboardTouch, HeldSlotsAreTakenOverOldestFirstAndHoldOffEndsThem) {
    Rig rig(36, 30);
    rig.rec().setHold(true);
    for (int i = 0; i < 18; ++i) rig.up(rig.down(36 + i));
    rig.keys().displayMidiKeyStateWithVelocity(0.5f, 1, 80, true);
    rig.keys().setMidiKeyHeldWithNoteIndex(80);
    rig.keys().displayMidiKeyStateWithVelocity(0.5f, 2, 81, true);  // on, not held
    rig.keys().drainMidiKeyUpdates();
    rig.keys().displayKeyboardKeyStateWithVelocity(0.5f, 3, 82, true);
    rig.keys().setKeyboardKeyHeldWithNoteIndex(82);
    rig.voices();
    rig.midi();
    // Every slot is held: a new finger ends the least recently assigned one (slot 0), no MIDI.
    const int id = rig.down(60);
    EXPECT_EQ(rig.voices(), (Strings{"off 0", "pressure 0 0.5", "angle 0 0", "on 0 60 0.5"}));
    EXPECT_EQ(rig.midi(), (Strings{"90 3C 3F"}));
    EXPECT_FALSE(rig.keys().combined(36));
    rig.up(id);  // the slot stays held, and no lifted touch stays its owner
    EXPECT_FALSE(rig.rec().hasActiveTouches());
    EXPECT_EQ(rig.midi(), (Strings{"80 3C 3F"}));
    rig.voices();
    rig.rec().setHold(true);  // the same value: nothing
    EXPECT_TRUE(rig.voices().empty());
    rig.rec().setHold(false);
    Strings expected;
    for (int s = 0; s < 18; ++s) expected.push_back(fmt("off %g", s));
    EXPECT_EQ(rig.voices(), expected);
    EXPECT_TRUE(rig.midi().empty());
    for (int n = 36; n < 54; ++n) EXPECT_FALSE(rig.keys().combined(n)) << n;
    EXPECT_FALSE(rig.keys().combined(60));
    EXPECT_FALSE(rig.keys().combined(80));  // held MIDI key
    EXPECT_TRUE(rig.keys().combined(81));   // on but not held
    EXPECT_FALSE(rig.keys().combined(82));  // held computer-keyboard key
}

TEST(KeyboardTouch, EngineTakeOverMarksAFingerHeldAndClearsAHeldSlot) {
    Rig rig;
    const int id = rig.down(60);
    rig.rec().flipNoteOffForTouchIndex(0);  // finger still down: its slot now counts as held
    EXPECT_TRUE(rig.rec().touchInfo(0).touchPersists);
    EXPECT_TRUE(rig.keys().combined(60));
    rig.rec().flipNoteOffForTouchIndex(0);  // held: cleared, key dark
    EXPECT_EQ(rig.rec().touchInfo(0).noteIndex, -1);
    EXPECT_FALSE(rig.keys().combined(60));
    rig.voices();
    rig.up(id);  // the finger's slot is gone
    EXPECT_TRUE(rig.voices().empty());

    // Hold going off clears a taken-over finger's slot; its member channel goes back with it.
    rig.mpe();
    const int again = rig.down(62);
    EXPECT_EQ(rig.rec().channelBucket().taken(rig.rec().touchInfo(0).midiChannel - 1), 1);
    const int channel = rig.rec().touchInfo(0).midiChannel;
    rig.rec().flipNoteOffForTouchIndex(0);
    rig.rec().setHold(true);
    rig.rec().setHold(false);
    EXPECT_EQ(rig.voices().back(), "off 0");
    EXPECT_EQ(rig.rec().channelBucket().taken(channel - 1), 0);
    rig.up(again);
    EXPECT_TRUE(rig.voices().empty());
}

TEST(KeyboardTouch, TouchesAreTakenInTheMetalViewsContentCoordinates) {
    Rig rig;
    auto metal = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 480, 85));
    metal->setContentScaleFactor(2.0);  // content pixels are twice the view's points
    rig.rec().setMetalView(metal);
    rig.up(rig.touch->driver.down({250, 25}));  // content (500, 50): the middle of note 60
    EXPECT_EQ(rig.midi(), (Strings{"90 3C 3F", "80 3C 3F"}));
}

TEST(KeyboardTouch, PenAngleAndPressure) {
    Rig rig;
    struct Case {
        TouchType type;
        double altitude;
        double force;
        const char* angle;
        const char* pressure;
    };
    const Case cases[] = {
        {TouchType::stylus, 0.5, 0.0, "angle 0 1", "pressure 0 0.5"},  // flat: 1
        {TouchType::stylus, M_PI / 2, 0.0, "angle 0 0", "pressure 0 0.5"},  // upright: 0
        {TouchType::stylus, 1.05, 0.33, "angle 0 0.5", "pressure 0 0.5"},
        {TouchType::stylus, 0.5, 0.66, "angle 0 1", "pressure 0 1"},  // force raises the pressure
        {TouchType::direct, 0.5, 2.0, "angle 0 0", "pressure 0 0.5"},  // fingers: angle 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        TouchOptions o;
        o.type = c.type;
        o.altitudeAngle = c.altitude;
        o.force = c.force;
        o.maximumPossibleForce = 2.0;
        rig.up(rig.down(60, 0.5, 0, o));
        const Strings v = rig.voices();
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0], c.pressure);
        EXPECT_EQ(v[1], c.angle);
    }
}

TEST(KeyboardTouch, ForceTouchAndVerticalModulation) {
    ZVDeviceFacts facts;
    facts.forceTouchAvailable = true;
    ZVDevice::setFacts(facts);
    Rig rig;
    rig.vizer().setForceTouch(true);
    rig.vizer().setVerticalModulation(true);
    TouchOptions o;
    o.force = 1.5;
    o.maximumPossibleForce = 2.0;
    const int id = rig.down(60, 0.25, 0, o);
    // Vertical position is timbre, pressure comes from force.
    EXPECT_EQ(rig.voices(), (Strings{"pressure 0 0.75", "timbre 0 0.25", "angle 0 0", "on 0 60 0.25"}));
    rig.touch->driver.press(id, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(rig.voices(), (Strings{"note 0 60", "pressure 0 0", "timbre 0 0.25", "angle 0 0"}));
    rig.up(id);
    ZVDevice::setFacts(ZVDeviceFacts{});
}

TEST(KeyboardTouch, ChannelPressureFollowsTheStrongestFingerDown) {
    Rig rig;
    rig.vizer().setSendChannelPressure(true);
    const int a = rig.down(60, 0.5);
    EXPECT_EQ(rig.midi(), (Strings{"90 3C 3F", "D0 3F"}));
    const int b = rig.down(62, 0.25);  // weaker: unchanged, not sent
    EXPECT_EQ(rig.midi(), (Strings{"90 3E 1F"}));
    rig.move(b, 62, 0.75);
    EXPECT_EQ(rig.midi(), (Strings{"D0 5F"}));
    rig.up(b);
    rig.move(a, 60, 0.5);
    EXPECT_EQ(rig.midi(), (Strings{"80 3E 5F", "D0 3F"}));
    rig.rec().setHold(true);
    rig.up(a);  // a held note does not count
    const int c = rig.down(64, 0.25);
    EXPECT_EQ(rig.midi(), (Strings{"80 3C 3F", "90 40 1F", "D0 1F"}));
    rig.up(c);
}

TEST(KeyboardTouch, TouchesOutsideTheKeyboardOrWithoutAWidgetAreIgnored) {
    Rig rig;
    const int below = rig.touch->driver.down({100, 110});  // in the frame, on no key
    const int outside = rig.touch->driver.down({100, 150});  // in the view, outside the frame
    rig.touch->driver.move(below, rig.touch->at(60));
    rig.touch->driver.up(below);
    rig.touch->driver.up(outside);
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_TRUE(rig.midi().empty());
    rig.rec().setWidget(nullptr);
    rig.up(rig.down(60));
    EXPECT_TRUE(rig.midi().empty());
}

TEST(KeyboardTouch, DisablingTheRecognizerEndsTheFingersItForgets) {
    Rig rig;
    const int a = rig.down(60);
    rig.down(64);
    rig.voices();
    rig.midi();
    rig.rec().setEnabled(false);
    EXPECT_EQ(rig.voices(), (Strings{"off 0", "off 1"}));
    EXPECT_EQ(rig.midi(), (Strings{"80 3C 00", "80 40 00"}));
    EXPECT_FALSE(rig.rec().hasActiveTouches());
    EXPECT_FALSE(rig.keys().combined(60));
    EXPECT_FALSE(rig.keys().combined(64));
    rig.rec().setEnabled(true);
    rig.up(a);  // already ended: nothing more
    EXPECT_TRUE(rig.voices().empty());
    EXPECT_TRUE(rig.midi().empty());
}
