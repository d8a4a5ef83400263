// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's hardware keys over the real engine, driven through the keyboard driver: note
// keys with the typing octave and velocity, their voices, key states and MIDI, hold, Escape, Tab
// and Space, the key commands, text forwarding; MIDI learn and tooltips; the silence warning, the
// colour wheel's fading and the cables' transparency frame by frame.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CorvanGraph.h"
#include "Graph.h"
#include "KeyBoard.h"
#include "SynthNode.h"
#include "RenderingRig.h"
#include "ScopedDataDirs.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVImageWidget.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVMetalViewRenderer.h"
#include "ZVWidget.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/keys/KeyboardDriver.h"
#include "ui/views/TextField.h"
#include "ui/views/ViewNode.h"

// LeakSanitizer calls this hook by name at startup and adds the returned lines to its
// suppressions. A leak with libfontconfig.so in its allocation stack is then not reported, while
// leaks from other code still fail the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using platform::ui::Key;
using platform::ui::KeyModifier;
using platform::ui::KeyRoute;

// The flag is set through a static call, so it outlives any one screen. Tying it to this object's
// lifetime puts it back to false for the next test, even when a test returns early on a failed
// ASSERT.
struct AsPlugin {
    AsPlugin() { ZVDevice::setOperatesAsPlugin(true); }
    ~AsPlugin() { ZVDevice::setOperatesAsPlugin(false); }
};

// The plug-in's device, keeping the MIDI bytes the engine sends to its host.
class RecordingDevice : public SoundDeviceAudioUnit {
public:
    std::vector<std::vector<uint8_t>> sent;
    // The bytes are copied into the list at the time of the call, so a test can read them long
    // after the engine has reused its buffer. The first argument is dropped because no test looks
    // at it.
    void sendPluginMIDI(uint64_t, std::vector<uint8_t>& bytes) override { sent.push_back(bytes); }
};

// Calls are logged as words in the order they arrive, so a test can compare a whole sequence at
// once. The undo and redo setters log nothing, which keeps changes of the undo state out of those
// comparisons.
class LoggingToolbar : public ZVMainToolbar {
public:
    std::vector<std::string> log;
    void setUndoEnabled(bool) override {}
    void setRedoEnabled(bool) override {}
    double getToolbarHeight() override { return 44; }
    void showTooltip() override { log.push_back("show"); }
    void hideTooltip() override { log.push_back("hide"); }
    void updateTooltip() override { log.push_back("update"); }
    void tapTempo() override { log.push_back("tap"); }
};

// Logs the two stepping calls, so the arrow-key test can check both that they arrive and in which
// order. The remaining overrides return fixed values.
class LoggingPresets : public ZVPresetLibraryPanel {
public:
    std::vector<std::string> log;
    std::string currentBank() override { return "Factory"; }
    double modularPreviewX(double) override { return 0; }
    void hideDescription() override {}
    void previousPreset() override { log.push_back("previous"); }
    void nextPreset() override { log.push_back("next"); }
};

struct Tooltip : ZVTooltipProtocol {
    std::string tooltipLegend() override { return "Cutoff"; }
    std::string tooltipValue() override { return "440 Hz"; }
};

// There are two root views, "synth" and "strip", and both hold a view called midi_learn. The same
// name in both places lets the lookup test tell by pointer which panel was chosen. The one inside
// "modular" starts hidden, and the learn test expects it to be shown and hidden again.
const char* const kLayout = R"(<UI><View name="synth" x="0" y="0" width="4247" height="9319">
  <View name="modular" x="0" y="0" width="4247" height="9319">
    <View name="background" x="0" y="0" width="4247" height="9319"/>
    <ObscuredAreaView name="tutorial_focus" x="0" y="0" width="10" height="10"/>
    <HighlightedAreaView name="tutorial_highlight" x="0" y="0" width="10" height="10"/>
    <View name="wiring_dim" x="0" y="0" width="10" height="10"/>
    <View name="midi_learn" x="0" y="0" width="10" height="10" hidden="1"/>
    <View name="section" x="0" y="0" width="100" height="100">
      <Knob name="vcf0_freq_k" x="100" y="100" width="80" height="80"/>
    </View>
    <View name="wires" x="0" y="0" width="4247" height="9319"/>
    <View name="current_wire" x="0" y="0" width="4247" height="9319"/>
  </View></View>
  <View name="strip" x="0" y="0" width="100" height="100">
    <Knob name="vcf0_regen_k" x="10" y="10" width="80" height="80"/>
    <View name="midi_learn" x="0" y="0" width="10" height="10"/>
  </View></UI>)";

// The main screen over the real engine on a small panel, with the keys going to it.
struct Screen {
    // Members are destroyed in reverse order, so this one goes last and the plug-in flag stays set
    // until the device, the folders and the views are gone. It stays empty for a standalone
    // screen.
    std::optional<AsPlugin> plugin;
    ResourceFolder resources;
    // Filled in the constructor, because its path lies below the root of the resource folder. It
    // is declared after that folder so that it is torn down before the folder is.
    std::optional<ScopedDataDirs> dirs;
    // The device and the graph are handed to setup() as raw pointers, so this fixture keeps
    // ownership and has to keep the device until the screen has been released in the destructor.
    std::unique_ptr<RecordingDevice> device = std::make_unique<RecordingDevice>();
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::shared_ptr<ZVCorvanViewController> screen;
    // The overlays and strip containers the screen shows and hides (a hide fades or slides the
    // view's model value to its end at once).
    std::shared_ptr<platform::ui::ViewNode> settings = std::make_shared<platform::ui::ViewNode>();
    // The width matters to the strip test: a hidden strip moves left by its own width, so its x
    // goes from 0 to -1024.
    std::shared_ptr<platform::ui::ViewNode> topStrip = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 1024, 120});
    std::shared_ptr<platform::ui::ViewNode> bottomStrip = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 1024, 80});
    std::shared_ptr<LoggingToolbar> toolbar = std::make_shared<LoggingToolbar>();
    std::shared_ptr<LoggingPresets> presets = std::make_shared<LoggingPresets>();
    platform::ui::KeyboardDriver keys;
    // Position of the engine's clock in samples. It carries on from one render() call to the next,
    // so a note pressed after one call and released after another lies on one continuous timeline.
    double sampleTime = 0;

    explicit Screen(bool asPlugin = false) {
        if (asPlugin) plugin.emplace();
        // A link gives the temporary resource folder the real presets without copying them.
        std::filesystem::create_directory_symlink(std::filesystem::path(CORVAN_SOURCE_DIR) / "Resources" / "presets",
                                                  std::filesystem::path(resources.root) / "presets");
        // The same layout is stored under both names, so the tests find the same widgets whether
        // the screen runs standalone or as a plug-in.
        resources.write("CorvanStandalone.xml", kLayout);
        resources.write("CorvanPlugin.xml", kLayout);
        const std::filesystem::path data = std::filesystem::path(resources.root) / "data";
        dirs.emplace(data);
        if (asPlugin) {
            // A plug-in needs the library the application made.
            std::filesystem::create_directories(data / "shared" / "presets");
            std::filesystem::create_directories(data / "shared" / "app");
        }
        // The test's own thread plays the main thread, and run() works off the queue by hand.
        // Queued blocks therefore run at known points of a test.
        platform::MainQueue::shared().setMainThread();
        screen = std::make_shared<ZVCorvanViewController>();
        screen->view()->setFrame({{0, 0}, 1024, 768});
        auto& parts = screen->parts();
        parts.settingsContainer = settings;
        // Settings and the presets panel start hidden. The Escape test relies on this: with both
        // closed, the first Escape must find nothing to close.
        settings->setHidden(true);
        parts.controllerContainerTop = topStrip;
        parts.controllerContainerBottom = bottomStrip;
        parts.toolbar = toolbar;
        parts.presetsTable = presets;
        parts.presetPanel = std::make_shared<platform::ui::ViewNode>();
        parts.presetPanel->setHidden(true);
        // A non-fatal EXPECT is used because Google Test's ASSERT macros contain a return
        // statement that does not compile in a constructor.
        EXPECT_TRUE(screen->setup(device.get(), graph.get(), std::nullopt, std::nullopt, [] { return 0; }));
        screen->activateViewController();
        run();
        screen->setupViewControllerMetal();
        screen->drainMetalQueue();
        run();
        EXPECT_TRUE(screen->becomeFirstResponder());
        // Whatever was sent during setup is dropped here, so notes() lists messages of the test
        // itself.
        device->sent.clear();
    }
    // Teardown goes from the outside in: the screen gives up the keys, the screen and the engine
    // are deactivated, and the queue is drained while both still exist. The second drain runs what
    // their release may have posted. The queue is shared by the whole process, so blocks left in
    // it would run inside the next test.
    ~Screen() {
        screen->resignFirstResponder();
        screen->deactivate();
        // The engine pointer is checked here because teardown also runs after a failed setup. The
        // engine() accessor below dereferences it directly and needs a screen that was set up.
        if (Vizer* v = screen->engine()) v->deactivate();
        run();
        graph.reset();
        screen.reset();
        run();
    }
    void run() { platform::MainQueue::shared().runUntilIdle(); }
    Vizer& engine() { return *screen->engine(); }
    ZVKeyboardKeyStates& states() { return *screen->keyboardKeyStates(); }
    // Pressing and releasing are separate calls so that a test can hold several keys, or change
    // octave and velocity between the two. The returned route tells who took the event: a key
    // command, the responder, or nobody.
    KeyRoute down(const std::string& input, uint32_t flags = 0) { return keys.keyDown(Key::forInput(input, flags)); }
    KeyRoute up(const std::string& input, uint32_t flags = 0) { return keys.keyUp(Key::forInput(input, flags)); }
    KeyRoute press(const std::string& input, uint32_t flags = 0) { return keys.pressKey(input, flags); }

    // Renders the engine's main output: host buffers cut into internal blocks, as the audio unit
    // does.
    void render(int frames) {
        // Two floats per frame, left and right interleaved. The sound itself is thrown away;
        // rendering is done to move the engine's gates and MIDI forward.
        std::vector<float> out(2 * static_cast<size_t>(frames));
        for (int done = 0; done < frames;) {
            // The last buffer may be shorter than 256 frames. For 44100 frames this gives 172 full
            // buffers, which make 44032 frames, and a final one of 68.
            const int n = std::min(256, frames - done);
            sampleTime += n;
            graph->bufferStart(static_cast<unsigned>(n), 0, sampleTime, 0, 0.0, 0.0, false, false, 0.0);
            for (int at = 0; at < n;) {
                // The engine picks its own block length. Each pass offers the frames left in the
                // buffer, marks the globals dirty and syncs, and the loop then advances by the
                // resulting hostFramesPerBlock. That value has to be positive and no larger than
                // the offer, or the loop would stall or write past the buffer.
                graph->globals.framesPerSlice = n - at;
                graph->globals.dirty = 1;
                graph->globals.sync();
                // The first argument is true for the first block of a host buffer and false for
                // the rest. The output offset is doubled because the samples are interleaved.
                graph->result(at == 0, nullptr, nullptr, out.data() + 2 * (done + at), nullptr, nullptr);
                at += graph->globals.hostFramesPerBlock;
            }
            done += n;
        }
    }
    // The engine's voices whose gate is open.
    int openVoices() {
        // Gates are read from the graph, so the count is as fresh as the last render(). The tests
        // render after a key event before they count.
        int open = 0;
        for (int v = 0; v < graph->syn->keyboard->tracker->voiceCount; ++v)
            if (!graph->isVoiceGateClosed(v)) ++open;
        return open;
    }
    // Means that no gate is open. A released voice may still be sounding its tail, so this says
    // nothing about silence.
    bool allVoicesEnded() { return openVoices() == 0; }
    // The note messages the engine sent, as "on 60 100" / "off 60 100".
    std::vector<std::string> notes() {
        std::vector<std::string> out;
        for (const auto& m : device->sent) {
            // Keeps three-byte messages whose status is note-on (0x90) or note-off (0x80). The
            // mask removes the channel, so the bytes 0x93, 60, 100 would come out as "on 60 100".
            // Controllers and other messages are skipped.
            if (m.size() != 3 || ((m[0] & 0xF0) != 0x90 && (m[0] & 0xF0) != 0x80)) continue;
            out.push_back(std::string((m[0] & 0xF0) == 0x90 ? "on " : "off ") + std::to_string(m[1]) + " " +
                          std::to_string(m[2]));
        }
        return out;
    }
};

// The order is the contract: the index is both the key's slot and its distance in semitones from
// the typing octave. With octave 60, "a" at index 0 plays 60 and "'" at index 17 plays 77.
const char* const kNoteInputs[ZVCorvanViewController::kKeyNoteCount] = {"a", "w", "s", "e", "d", "f", "t", "g", "y",
                                                                       "h", "u", "j", "k", "o", "l", "p", ";", "'"};

}  // namespace

// ---- note keys

TEST(MainScreenKeysTest, NoteKeysPlayFromTheTypingOctaveOnTheirOwnSlots) {
    Screen s;
    // Each key's slot is its index in the two-row piano layout, its note that many semitones up.
    for (int i = 0; i < ZVCorvanViewController::kKeyNoteCount; ++i) {
        // Note keys are expected on the responder route, unlike the octave and velocity keys,
        // which arrive as commands. The slot gives the sounding note while the key is down and -1
        // after the release.
        EXPECT_EQ(s.down(kNoteInputs[i]), KeyRoute::responder) << kNoteInputs[i];
        EXPECT_EQ(s.screen->keyNoteSounding(i), 60 + i) << kNoteInputs[i];
        EXPECT_TRUE(s.states().keyboardKeyState(60 + i)) << kNoteInputs[i];
        EXPECT_EQ(s.up(kNoteInputs[i]), KeyRoute::responder);
        EXPECT_EQ(s.screen->keyNoteSounding(i), -1);
        EXPECT_FALSE(s.states().keyboardKeyState(60 + i));
    }
    // Three steps of 12 lead from 60 over 72 and 84 to 96, the top octave. The last key then plays
    // 96 + 17 = 113, the highest note the typing keys reach and still inside the MIDI range.
    for (int i = 0; i < 3; ++i) s.press("x");
    ASSERT_EQ(s.screen->typingKeyboardOctave(), 96);
    s.down("'");
    EXPECT_EQ(s.screen->keyNoteSounding(17), 113);
    s.render(4096);
    EXPECT_EQ(s.openVoices(), 1);
    s.up("'");
    // The long render gives the engine time to take in the release before the gates are checked.
    s.render(44100);
    EXPECT_TRUE(s.allVoicesEnded());
    // Keys that are no note keys leave the screen unhandled.
    EXPECT_EQ(s.press("b"), KeyRoute::unhandled);
    EXPECT_EQ(s.press("9"), KeyRoute::unhandled);
}

TEST(MainScreenKeysTest, OctaveAndVelocityStepWithinTheirRanges) {
    // Octaves move by 12 within 36 to 96, velocities by 16 within 0 to 128. Steps beyond a limit
    // are not remembered: "xxxxzz" stops at 96 on the third x, and the two z lead to 72. Likewise
    // seven c go from 100 to 4 and then to 0, not -12, so the v that follows gives 16.
    struct Case {
        const char* keys;  // typed one after the other
        int octave, velocity;
    } cases[] = {
        {"z", 48, 100},       {"zz", 36, 100},      {"zzz", 36, 100},     {"x", 72, 100},
        {"xx", 84, 100},      {"xxx", 96, 100},     {"xxxx", 96, 100},    {"xxxxzz", 72, 100},
        {"v", 60, 116},       {"vv", 60, 128},      {"vvv", 60, 128},     {"c", 60, 84},
        {"cccccc", 60, 4},    {"ccccccc", 60, 0},   {"cccccccc", 60, 0},  {"cccccccv", 60, 16},
    };
    for (const Case& c : cases) {
        // A new screen for each row, because every row counts its steps from octave 60 and
        // velocity 100.
        Screen s;
        for (const char* k = c.keys; *k; ++k) EXPECT_EQ(s.press(std::string(1, *k)), KeyRoute::command);
        EXPECT_EQ(s.screen->typingKeyboardOctave(), c.octave) << c.keys;
        EXPECT_EQ(s.screen->typingKeyboardVelocity(), c.velocity) << c.keys;
    }
}

TEST(MainScreenKeysTest, NotesGoToMidiWithTheVelocityLimitedTo1To127) {
    // The typed velocity may be 0 or 128, but neither works in a note-on: 128 does not fit into
    // the seven data bits, and 0 would be read as a note-off. So "vv" is sent as 127 and "ccccccc"
    // as 1.
    struct Case {
        const char* velocityKeys;
        int sent;
    } cases[] = {{"", 100}, {"vv", 127}, {"ccccccc", 1}};
    for (const Case& c : cases) {
        // Runs as a plug-in because the notes are captured in sendPluginMIDI().
        Screen s(true);
        for (const char* k = c.velocityKeys; *k; ++k) s.press(std::string(1, *k));
        s.down("a");
        s.render(1024);
        s.up("a");
        s.render(44100);
        const std::string v = std::to_string(c.sent);
        // The note-off is expected with the same limited velocity as its note-on.
        EXPECT_EQ(s.notes(), (std::vector<std::string>{"on 60 " + v, "off 60 " + v})) << c.velocityKeys;
        EXPECT_TRUE(s.allVoicesEnded());
    }
}

TEST(MainScreenKeysTest, ReleaseEndsTheNoteOfThePressWhateverTheOctaveAndVelocityAreThen) {
    Screen s(true);
    s.down("a");
    // With the new octave the key would now stand for note 72. The release still has to end 60
    // with velocity 100, so it must use what was stored at the press; computing the note anew
    // would leave 60 hanging.
    s.press("x");  // octave 72
    s.press("c");  // velocity 84
    s.render(1024);
    EXPECT_EQ(s.up("a"), KeyRoute::responder);
    s.render(44100);
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"on 60 100", "off 60 100"}));
    EXPECT_TRUE(s.allVoicesEnded());
    EXPECT_FALSE(s.states().keyboardKeyState(60));
    EXPECT_FALSE(s.states().keyboardKeyState(72));
    // The next press plays from the new octave.
    s.down("a");
    EXPECT_EQ(s.screen->keyNoteSounding(0), 72);
    s.up("a");
}

TEST(MainScreenKeysTest, RepeatsAndTwentyKeysAtOnceEndWithEveryVoiceEnded) {
    Screen s(true);
    // The 18 note keys go down at octave 60 and sound 60 to 77. The z and v that follow move the
    // octave to 48 and the velocity to 116 while they are held.
    for (const char* k : kNoteInputs) s.down(k);
    s.down("z");  // two command keys held among them
    s.down("v");
    // Key repeat: more downs of held keys, with the octave moving in between.
    for (const char* k : kNoteInputs) EXPECT_EQ(s.down(k), KeyRoute::responder);
    s.down("x");
    for (const char* k : kNoteInputs) s.down(k);
    s.render(4096);
    EXPECT_GT(s.openVoices(), 0);
    for (const char* k : kNoteInputs) s.up(k);
    s.up("z");
    s.up("v");
    s.up("x");
    s.render(44100);
    EXPECT_TRUE(s.allVoicesEnded());
    // One note-on and one matching note-off per key, whatever repeated.
    std::map<std::string, int> balance;
    // The map key is the text after the first space, that is note and velocity such as "60 100".
    // An "on" adds one and an "off" takes one away. A release with another velocity would open a
    // second entry, so the count of 18 entries checks the pairing as well.
    for (const std::string& m : s.notes()) balance[m.substr(m.find(' ') + 1)] += m.rfind("on", 0) == 0 ? 1 : -1;
    EXPECT_EQ(balance.size(), 18u);
    for (const auto& [note, count] : balance) EXPECT_EQ(count, 0) << note;
    // Goes over the whole MIDI range, so a key state left set at a shifted octave would be found
    // too.
    for (int n = 0; n < 128; ++n) EXPECT_FALSE(s.states().keyboardKeyState(n)) << n;
}

TEST(MainScreenKeysTest, HoldKeepsTheVoiceAndShowsTheKeyHeldWhileMidiStillEnds) {
    Screen s(true);
    // Tab switches hold on here and off again further down.
    EXPECT_EQ(s.press("\t"), KeyRoute::responder);
    ASSERT_TRUE(s.engine().isHold());
    s.down("d");
    s.render(1024);
    s.up("d");
    s.render(8192);
    // The key is up and the gate is still open, because hold keeps it. The note-off has gone out
    // to MIDI all the same, so hold acts on the engine's voice and not on what the host receives.
    EXPECT_EQ(s.openVoices(), 1);
    EXPECT_TRUE(s.states().keyboardKeyHeld(64));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"on 64 100", "off 64 100"}));
    // Switching hold off lets go of the held voice, with no key event needed.
    s.press("\t");
    EXPECT_FALSE(s.engine().isHold());
    s.render(44100);
    EXPECT_TRUE(s.allVoicesEnded());

    // Tab while a controller is presented leaves hold alone.
    ASSERT_TRUE(s.screen->presentViewController(std::make_shared<platform::ui::ViewController>(), false));
    s.press("\t");
    EXPECT_FALSE(s.engine().isHold());
    s.screen->dismissViewControllerAnimated(false);
}

TEST(MainScreenKeysTest, EscapeClosesThePresetsPanelElseReachesTheChainAndSpaceIsTaken) {
    Screen s;
    // With the panel and the settings both hidden, Escape is not consumed and stays available to
    // others in the chain.
    EXPECT_EQ(s.press(platform::ui::kKeyInputEscape), KeyRoute::unhandled);
    const auto& presets = s.screen->parts().presetPanel;
    presets->setHidden(false);
    EXPECT_EQ(s.press(platform::ui::kKeyInputEscape), KeyRoute::responder);
    EXPECT_EQ(presets->alpha(), 0);  // fading out
    // The settings overlay closes as well.
    presets->setHidden(true);
    s.settings->setHidden(false);
    EXPECT_EQ(s.press(platform::ui::kKeyInputEscape), KeyRoute::responder);
    EXPECT_EQ(s.settings->alpha(), 0);
    // Space taps the tempo.
    s.toolbar->log.clear();
    EXPECT_EQ(s.press(" "), KeyRoute::responder);
    EXPECT_EQ(s.toolbar->log, std::vector<std::string>{"tap"});
}

// ---- key commands

TEST(MainScreenKeysTest, TheThirtyTwoKeyCommandsInOrderWithTheirTitles) {
    Screen s;
    const uint32_t cmd = KeyModifier::command, shift = KeyModifier::shift, ctrl = KeyModifier::control;
    const std::string left = platform::ui::kKeyInputLeftArrow, right = platform::ui::kKeyInputRightArrow,
                      upArrow = platform::ui::kKeyInputUpArrow, downArrow = platform::ui::kKeyInputDownArrow;
    struct Row {
        std::string input;
        uint32_t flags;
        std::string title;
    };
    // The position in this table is checked too. The same letter appears with several modifiers, z
    // for instance plain, with command, with command and shift, and with control, so the flags are
    // what tells these commands apart.
    const std::vector<Row> table = {
        {"z", 0, ""},
        {"x", 0, ""},
        {"c", 0, ""},
        {"v", 0, ""},
        {left, cmd, "Hide Controller"},
        {right, cmd, "Show Controller"},
        {"z", cmd, "Undo"},
        {"z", cmd | shift, "Redo"},
        {"1", ctrl, "K47A Fixed Filter Bank"},
        {"2", ctrl, "K85 Attenuators"},
        {"3", ctrl, "K44A Voltage Controlled Low Pass Filter"},
        {"4", ctrl, "K42 Voltage Controlled Amplifiers"},
        {"q", ctrl, "K61A/B Driver and Oscillators"},
        {"w", ctrl, "K63 Filters and Noise"},
        {"e", ctrl, "K61 Voltage Controlled Oscillator"},
        {"r", ctrl, "K51 Envelope Generators"},
        {"a", ctrl, "KP-40C Mixer and Multiples"},
        {"s", ctrl, "KP-40C Attenuator and Multiples"},
        {"d", ctrl, "KP-40C Controller Outputs"},
        {"f", ctrl, "KP-40C Controls To and Trunk Lines"},
        {"z", ctrl, "Corvan Audio and Midi Bridge"},
        {"x", ctrl, "Corvan Delay Effect"},
        {"c", ctrl, "Corvan Reversible Attenuators and Amplifiers"},
        {"v", ctrl, "Corvan Recorder"},
        {upArrow, cmd, "Zoom In"},
        {downArrow, cmd, "Zoom Out"},
        {upArrow, cmd | shift, "Full Zoom In"},
        {downArrow, cmd | shift, "Full Zoom Out"},
        {left, 0, "Previous Preset"},
        {right, 0, "Next Preset"},
        {"p", cmd, "Toggle Presets"},
        {"f", cmd, "Find Preset"},
    };
    const std::vector<platform::ui::KeyCommand> commands = s.screen->keyCommands();
    ASSERT_EQ(commands.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(commands[i].input(), table[i].input) << i;
        EXPECT_EQ(commands[i].modifierFlags(), table[i].flags) << i;
        EXPECT_EQ(commands[i].discoverabilityTitle(), table[i].title) << i;
        // Titled commands win over text editing.
        EXPECT_EQ(commands[i].wantsPriorityOverSystemBehavior(), !table[i].title.empty()) << i;
        // Every one of them takes its key.
        EXPECT_EQ(s.keys.pressKey(Key::forInput(table[i].input, table[i].flags)), KeyRoute::command) << i;
    }
    // Among them the section shortcuts name a widget of the panel's layout each.
    const std::vector<std::string> widgets = {"bank0",    "attenuator",          "vcf0",         "section_K42",
                                              "section_K61", "vantor63",         "vco2",         "section_K51",
                                              "mixer0",   "reversible_attenuator", "controller_outputs",
                                              "controls_to", "section_bridges",  "delay0",
                                              "reversible_attenuators", "recorder"};
    const auto& sections = ZVCorvanViewController::sectionShortcuts();
    ASSERT_EQ(sections.size(), widgets.size());
    for (size_t i = 0; i < widgets.size(); ++i) {
        EXPECT_EQ(sections[i].widgetName, widgets[i]);
        // The section shortcuts are rows 8 to 23 of the table, after the four step keys, the two
        // strip commands, undo and redo. Inserting a command before them means changing this
        // offset.
        EXPECT_EQ(sections[i].title, table[8 + i].title);
    }
}

TEST(MainScreenKeysTest, ArrowsStepPresetsAndStripsAndUndoRedoEndAPendingCableEdit) {
    Screen s;
    const uint32_t cmd = KeyModifier::command;
    s.press(platform::ui::kKeyInputLeftArrow);
    s.press(platform::ui::kKeyInputRightArrow);
    EXPECT_EQ(s.presets->log, (std::vector<std::string>{"previous", "next"}));

    // Command-left hides the top strip when it shows, else the bottom one, and says so.
    int hiddenNotes = 0;
    s.screen->notificationCenter()->addObserver("ZV:ControllersHiddenFromEdge",
                                                [&](const platform::Notification&) { ++hiddenNotes; });
    // A strip that hides slides out to the left by its width.
    s.screen->setTopControllerVisible(true);
    s.screen->setBottomControllerVisible(true);
    // Both strips are showing, so one press moves the top strip and leaves the bottom one at x 0.
    s.press(platform::ui::kKeyInputLeftArrow, cmd);
    EXPECT_EQ(s.topStrip->frame().origin.x, -1024);
    EXPECT_EQ(s.bottomStrip->frame().origin.x, 0);
    // The visibility is set directly, so the second press finds the bottom strip as the only one
    // showing.
    s.screen->setTopControllerVisible(false);
    s.press(platform::ui::kKeyInputLeftArrow, cmd);
    EXPECT_EQ(s.bottomStrip->frame().origin.x, -1024);
    EXPECT_EQ(hiddenNotes, 2);
    // With both hidden there is nothing to hide.
    s.screen->setBottomControllerVisible(false);
    s.press(platform::ui::kKeyInputLeftArrow, cmd);
    EXPECT_EQ(hiddenNotes, 2);

    // Undo and redo first end a pending double-tap edit, then move the history.
    int value = 0;
    platform::UndoManager& undo = *s.screen->mainUndoManager();
    // The registered action restores 0, and setting the value to 1 stands for the edit. After
    // command-z the value must be back at 0 and the double-tap mode off, so one press has done
    // both things.
    undo.registerUndo(&value, [&] { value = 0; });
    value = 1;
    s.screen->setDoubleTapWiring(true);
    s.press("z", cmd);
    EXPECT_FALSE(s.screen->doubleTapWiring());
    EXPECT_EQ(value, 0);
}

// ---- text forwarding

TEST(MainScreenKeysTest, KeysEditTheFocusedTextInputInsteadOfThePanel) {
    Screen s;
    auto field = std::make_shared<platform::ui::TextField>();
    // The offsets are a 0, b 1, line break 2, c 3, d 4, with the end at 5. Typing z puts the
    // cursor at 6, two left arrows bring it to 4, and the c inserted there gives "ab", a line
    // break and "ccdz", seven characters long.
    field->setText("ab\ncd");
    s.screen->focusTextInput(field.get());
    // z and c type themselves and leave octave and velocity alone; the arrows move the cursor.
    s.press("z");
    EXPECT_EQ(field->text(), "ab\ncdz");
    s.press(platform::ui::kKeyInputLeftArrow);
    s.press(platform::ui::kKeyInputLeftArrow);
    s.press("c");
    EXPECT_EQ(field->text(), "ab\nccdz");
    EXPECT_EQ(s.screen->typingKeyboardOctave(), 60);
    EXPECT_EQ(s.screen->typingKeyboardVelocity(), 100);
    const uint32_t cmd = KeyModifier::command, shift = KeyModifier::shift;
    // All rows work on that seven-character text, whose second line starts at 3. With shift the
    // selection runs from the old one's near edge to the text's end in that direction: from 4 with
    // length 2, up selects 0 to 4; from 1 with length 2, down starts at 3 and selects 4
    // characters.
    struct Move {
        std::string input;
        uint32_t flags;
        size_t from, fromLength;  // the selection before
        size_t location, length;  // and after
    } moves[] = {
        {platform::ui::kKeyInputLeftArrow, cmd, 5, 0, 3, 0},     // start of the second line
        {platform::ui::kKeyInputLeftArrow, cmd, 2, 0, 0, 0},     // start of the first line
        {platform::ui::kKeyInputRightArrow, cmd, 1, 0, 2, 0},    // end of the first line
        {platform::ui::kKeyInputRightArrow, cmd, 4, 0, 7, 0},    // end of the text
        {platform::ui::kKeyInputUpArrow, cmd, 4, 0, 0, 0},       // start of the text
        {platform::ui::kKeyInputDownArrow, cmd, 4, 0, 7, 0},     // end of the text
        {platform::ui::kKeyInputUpArrow, cmd | shift, 4, 2, 0, 4},   // back to the start
        {platform::ui::kKeyInputDownArrow, cmd | shift, 1, 2, 3, 4},  // on to the end
        {platform::ui::kKeyInputLeftArrow, 0, 0, 0, 0, 0},       // clamped at the start
        {platform::ui::kKeyInputRightArrow, 0, 7, 0, 7, 0},      // and at the end
    };
    for (const Move& m : moves) {
        s.screen->setForwardSelection({m.from, m.fromLength});
        s.press(m.input, m.flags);
        EXPECT_EQ(s.screen->forwardSelection().location, m.location) << m.input << " from " << m.from;
        EXPECT_EQ(s.screen->forwardSelection().length, m.length) << m.input << " from " << m.from;
    }
    // Typing replaces the selection.
    s.screen->setForwardSelection({3, 4});
    s.press("x");
    EXPECT_EQ(field->text(), "ab\nx");
    EXPECT_EQ(s.screen->forwardSelection().location, 4u);
    // Note keys go to the field too and sound nothing.
    EXPECT_EQ(s.press("a"), KeyRoute::unhandled);
    EXPECT_EQ(s.screen->keyNoteSounding(0), -1);
    // Removing the focus gives the keys back to the panel. One z then leads from 60 to 48, which
    // also shows that the z typed into the field did not count as an octave step.
    s.screen->focusTextInput(nullptr);
    s.press("z");
    EXPECT_EQ(s.screen->typingKeyboardOctave(), 48);
}

TEST(MainScreenKeysTest, AnAlertsFieldTakesTheKeysWhileItIsPresented) {
    Screen s;
    auto alert = std::make_shared<platform::ui::AlertController>("Name", "");
    alert->addTextField();
    ASSERT_TRUE(s.screen->presentViewController(std::make_shared<platform::ui::AlertViewController>(alert), false));
    // Both letters are octave or velocity commands on the panel. Here they must end up in the
    // alert's text, in the order typed, with the octave still at 60.
    s.press("z");
    s.press("v");
    EXPECT_EQ(alert->textField()->text, "zv");
    EXPECT_EQ(s.screen->typingKeyboardOctave(), 60);
    s.screen->dismissViewControllerAnimated(false);
    // A presented controller without a field swallows the typed keys.
    ASSERT_TRUE(s.screen->presentViewController(std::make_shared<platform::ui::ViewController>(), false));
    s.press("z");
    EXPECT_EQ(s.screen->typingKeyboardOctave(), 60);
    s.screen->dismissViewControllerAnimated(false);
}

// ---- MIDI learn and tooltips

TEST(MainScreenKeysTest, MidiLearnShowsItsPanelAndWritesTheSettingsOnceWhenItEnds) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    const std::filesystem::path settings = s.engine().bundle()->appPath("settings" + s.engine().settingsSuffix());
    // The file is removed first so that its existence later proves a write by the code under test.
    // The same is done again before the repeated switch-off below.
    std::filesystem::remove(settings);
    s.engine().selectParamForMapping(3);
    screen.toggleMidiLearn(nullptr);
    EXPECT_FALSE(screen.midiLearnPanelWidget()->isHidden());
    EXPECT_FLOAT_EQ(static_cast<float>(screen.wiringDimWidget()->alpha()), 0.5f);
    EXPECT_TRUE(s.engine().isMidiMappingEnabled());
    EXPECT_EQ(s.settings->alpha(), 0);  // the settings overlay fades out
    EXPECT_FALSE(std::filesystem::exists(settings));

    screen.toggleMidiLearn(nullptr);
    EXPECT_TRUE(screen.midiLearnPanelWidget()->isHidden());
    EXPECT_FLOAT_EQ(static_cast<float>(screen.wiringDimWidget()->alpha()), 0.0f);
    EXPECT_FALSE(s.engine().isMidiMappingEnabled());
    EXPECT_TRUE(std::filesystem::exists(settings));
    std::filesystem::remove(settings);
    // Learning is already off at this point, so switching it off again is no change and must not
    // write the settings.
    screen.enableMidiLearn(false);
    EXPECT_FALSE(std::filesystem::exists(settings));

    // A learn target outside the engine's parameters leaves the assignments as they were.
    screen.enableMidiLearn(true);
    // Parameter 3 was the last valid choice, so its controller number is compared before and after
    // the bad indices, which lie below and above the valid range.
    const int before = s.engine().ccForParam(3);
    for (int bad : {-5, 128, 100000}) s.engine().selectParamForMapping(bad);
    EXPECT_EQ(s.engine().ccForParam(3), before);
    screen.enableMidiLearn(false);
}

TEST(MainScreenKeysTest, MidiLearnPanelOfAWidgetDependsOnWhereItSits) {
    Screen s;
    auto renderer = s.screen->renderer();
    ASSERT_TRUE(renderer);
    const auto& roots = renderer->rootWidgets();
    // Paths start below the root widget: "synth" is looked up in the map and the dotted path names
    // its descendants. The strip's knob is a direct child, so its path is a single name.
    auto panelKnob = roots.at("synth")->widgetWithPath("modular.section.vcf0_freq_k");
    auto stripKnob = roots.at("strip")->widgetWithPath("vcf0_regen_k");
    EXPECT_EQ(s.screen->lookupMidiLearnPanelForWidget(*panelKnob), s.screen->midiLearnPanelWidget());
    // Both panels are called midi_learn, so the widgets themselves are compared. A knob in the
    // strip must get the panel of its own root, not the main one.
    EXPECT_EQ(s.screen->lookupMidiLearnPanelForWidget(*stripKnob), roots.at("strip")->widgetWithPath("midi_learn"));
}

TEST(MainScreenKeysTest, TooltipsFollowTheFocusAndTheSetting) {
    Screen s;
    EXPECT_EQ(s.screen->currentTooltipLegend(), "");
    EXPECT_EQ(s.screen->currentTooltipValue(), "0.0");
    Tooltip tip;
    s.engine().setTooltips(true);
    s.screen->setTooltipFocus(&tip);
    EXPECT_EQ(s.screen->currentTooltipLegend(), "Cutoff");
    EXPECT_EQ(s.screen->currentTooltipValue(), "440 Hz");
    s.screen->showTooltip();
    // Draining the queue before the hide puts anything that showing has posted into the log ahead
    // of "hide".
    s.run();
    s.screen->hideTooltip();
    EXPECT_EQ(s.toolbar->log, (std::vector<std::string>{"show", "update", "hide"}));
    s.toolbar->log.clear();
    s.engine().setTooltips(false);
    // The focus is cleared before the test ends, because the tooltip object is a local that is
    // destroyed before the screen.
    s.screen->setTooltipFocus(nullptr);
    s.screen->showTooltip();
    s.screen->hideTooltip();
    s.run();
    // With tooltips switched off, showing leaves no trace in the log while hiding still reaches
    // the toolbar, so a tooltip that is open when the setting changes can be closed.
    EXPECT_EQ(s.toolbar->log, std::vector<std::string>{"hide"});
}

// ---- per-frame feedback on a virtual clock

TEST(MainScreenKeysTest, SilenceWarningIconTiming) {
    Screen s;
    double now = 100;
    // The screen reads its time from this variable, so the delays are tested without waiting and
    // without depending on the machine's speed.
    s.screen->setFeedbackClock([&] { return now; });
    auto icon = std::make_shared<platform::ui::ViewNode>();
    icon->setHidden(true);
    s.screen->setSilenceWarningViews(icon, nullptr);
    const double frame = 1.0 / 60;
    // One call is one frame: the state is set, handled at the current time, and then the clock
    // moves on by 1/60 s. After a step, now is therefore already the time of the next frame.
    auto step = [&](SilenceWarning w) {
        s.graph->setSilenceWarning(w);
        s.screen->handleSilenceWarning();
        now += frame;
    };
    // One flickering frame never shows it.
    step(SilenceWarning::Silent);
    step(SilenceWarning::NoGate);
    EXPECT_TRUE(icon->isHidden());
    // Past 0.02 s (the third frame) it fades in over 0.1 s.
    step(SilenceWarning::Silent);
    step(SilenceWarning::Silent);
    EXPECT_TRUE(icon->isHidden());
    step(SilenceWarning::Silent);
    EXPECT_FALSE(icon->isHidden());
    EXPECT_EQ(icon->alpha(), 1.0);
    // Without warning or sound it stays 3 s, then fades out.
    const double lastWarning = now - frame;
    // The loop runs for about 180 frames, as long as the frame about to be handled lies within the
    // 3 s. The step after the loop is the first one beyond them. ASSERT stops at the first wrong
    // frame instead of reporting each of them.
    while (now - lastWarning <= 3.0) {
        step(SilenceWarning::NoGate);
        ASSERT_EQ(icon->alpha(), 1.0) << now - lastWarning;
    }
    step(SilenceWarning::NoGate);
    EXPECT_EQ(icon->alpha(), 0.0);
    // With sound it fades out at once; the fade ends hidden.
    icon->setHidden(false);
    icon->setAlpha(1);
    step(SilenceWarning::Silent);
    step(SilenceWarning::Sounding);
    EXPECT_EQ(icon->alpha(), 0.0);
    s.run();
}

TEST(MainScreenKeysTest, SilenceWarningDialogFadesInOnlyWhenNotFullyShown) {
    Screen s;
    auto dialog = std::make_shared<platform::ui::ViewNode>();
    dialog->setHidden(true);
    s.screen->setSilenceWarningViews(nullptr, dialog);
    s.screen->silenceWarningIconPressed();
    EXPECT_FALSE(dialog->isHidden());
    // alpha() is the value the fade is heading for and is set at once; presentationAlpha() is what
    // is drawn at this moment.
    EXPECT_EQ(dialog->alpha(), 1.0);
    EXPECT_EQ(dialog->presentationAlpha(), 0.0);  // the fade starts from transparent
    s.screen->hideSilenceWarningDialog();
    EXPECT_EQ(dialog->alpha(), 0.0);
    // Pressed again while the fade-out runs, it fades in anew; pressing the icon and closing the
    // dialog without one attached changes nothing.
    s.screen->silenceWarningIconPressed();
    EXPECT_EQ(dialog->alpha(), 1.0);
    s.screen->setSilenceWarningViews(nullptr, nullptr);
    s.screen->silenceWarningIconPressed();
    s.screen->hideSilenceWarningDialog();
    s.run();
}

TEST(MainScreenKeysTest, ColourWheelFadesAndPicksAfterNineFramesAtFullTarget) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    std::shared_ptr<ZVImageWidget> wheel = screen.colorWheels()[0];
    ASSERT_TRUE(wheel);
    screen.setColorWheel(wheel);
    // The first value is the current alpha and the second the target. The wheel starts at 0.65 and
    // has to reach full opacity.
    screen.setColorWheelAlphas(0.65, 1.0);
    screen.setLastFocusedColorWheelSegment(3);
    std::vector<double> current;
    for (int f = 0; f < 9; ++f) {
        // The segment is checked before each frame is handled, so it must survive eight frames and
        // be taken by the ninth, after which it reads -1.
        EXPECT_EQ(screen.lastFocusedColorWheelSegment(), 3) << f;
        screen.handleWireColorSelection();
        current.push_back(screen.currentColorWheelAlpha());
    }
    EXPECT_LT(current[7], 1.0);
    EXPECT_EQ(current[8], 1.0);
    EXPECT_EQ(screen.lastFocusedColorWheelSegment(), -1);
    // A low target eases down and returns to 1 on the eleventh frame.
    screen.setColorWheelAlphas(1.0, 0.0);
    for (int f = 0; f < 2; ++f) screen.handleWireColorSelection();
    // Two frames at 5 % less each give 1.0 × 0.95 × 0.95 = 0.9025. They are the tenth and eleventh
    // frames in a count that goes on from the nine above, which is why the target is back at 1 and
    // the counter at 0.
    EXPECT_NEAR(screen.currentColorWheelAlpha(), 0.9025, 1e-12);
    EXPECT_EQ(screen.targetColorWheelAlpha(), 1.0);
    EXPECT_EQ(screen.wireColorSelectionFrames(), 0);
    // A hidden wheel stops it.
    wheel->setHidden(true);
    screen.setColorWheelAlphas(0.3, 0.0);
    // The alpha stays at exactly 0.3 although the target is 0, so a hidden wheel is not eased at
    // all.
    screen.handleWireColorSelection();
    EXPECT_EQ(screen.currentColorWheelAlpha(), 0.3);
}

TEST(MainScreenKeysTest, CableTransparencyFadesInTenFramesAndSettlesExactly) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    screen.setTransparentWires(true);
    std::vector<float> alphas;
    for (int f = 0; f < 12; ++f) {
        screen.renderWireTransparencyChanges();
        alphas.push_back(screen.wireAlpha());
    }
    // Going from 1.0 to 0.6 in ten frames takes 0.04 per frame, which makes 0.96 after the first.
    EXPECT_FLOAT_EQ(alphas[0], 0.96f);
    // Two frames more than the fade needs are rendered. The exact comparison shows that the steps
    // neither overshoot 0.6 nor leave a rounding remainder; the way back to 1.0 is checked in the
    // same manner.
    EXPECT_EQ(alphas.back(), 0.6f);
    screen.setTransparentWires(false);
    for (int f = 0; f < 12; ++f) screen.renderWireTransparencyChanges();
    EXPECT_EQ(screen.wireAlpha(), 1.0f);
    // The key action toggles it.
    screen.keyPressTransparentWires();
    EXPECT_TRUE(screen.transparentWires());
}
