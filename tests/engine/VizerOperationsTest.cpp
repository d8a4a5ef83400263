// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Graph.h"
#include "KeyBoard.h"
#include "Midi.h"
#include "MidiMemoryBackend.h"
#include "RecordingVoiceGroup.h"
#include "SoundDevice.h"
#include "TestGraph.h"
#include "Vizer.h"
#include "foundation/MainQueue.h"

namespace {

using Record = RecordingSynthNode::Record;
using Strings = std::vector<std::string>;

int gLinkRef = 0;  // the address the device hands out as its tempo-sharing reference

// A device that notes every operation the facade may forward to it and answers with values that
// differ from the facade's neutral ones.
class CountingDevice : public TestSoundDevice {
public:
    // Calls are kept in the order they arrive, and the tests compare the whole list. An extra
    // call, a repeated one or a swapped pair therefore fails just like an absent one.
    Strings calls;
    void note(const std::string& s) { calls.push_back(s); }
    // Default stream formatting gives short text: 1.0 becomes "1", true becomes "1" and 0.5 stays
    // "0.5". The expected strings depend on this, so saveToWavFile("/a.wav", 0, 9, true) is noted
    // as "saveToWavFile /a.wav 0 9 1".
    static std::string num(double v) {
        std::ostringstream o;
        o << v;
        return o.str();
    }

    void panic() override { note("panic"); }
    void resetToBeatTime() override { note("resetToBeatTime"); }
    // Handing back the first argument lets a test pass &gLinkRef and see the same address return,
    // which a guarded facade answering null cannot imitate.
    void* setupLink(void* a, void*) override {
        note("setupLink");
        return a;
    }
    void* getLinkRef() override {
        note("getLinkRef");
        return &gLinkRef;
    }
    void setLinkSessionTempoCallback(void*, void*) override { note("setLinkSessionTempoCallback"); }
    bool isLinkEnabled() override {
        note("isLinkEnabled");
        return true;
    }
    bool isRecorderSupported() override {
        note("isRecorderSupported");
        return true;
    }
    bool saveToWavFile(std::string path, int index, unsigned frames, bool convert) override {
        note("saveToWavFile " + path + " " + num(index) + " " + num(frames) + " " + num(convert));
        return true;
    }
    // 77 is unlike both the neutral 0 and the frame counts the tests pass in, so it can come back
    // only if the facade returned this device's answer.
    unsigned readFromWavFile(std::string path, int index, unsigned maxFrames) override {
        note("readFromWavFile " + path + " " + num(index) + " " + num(maxFrames));
        return 77;
    }
    bool initRecorderFile(int index) override {
        note("initRecorderFile " + num(index));
        return true;
    }
    void writeRecorderFileMeta(int index, const std::string& text) override {
        note("writeRecorderFileMeta " + num(index) + " '" + text + "'");
    }
    std::string readRecorderFileMeta(int index) override {
        note("readRecorderFileMeta " + num(index));
        return "meta " + num(index);
    }
    void chunkFromFile(int index, int offset, float2*, int frames, bool wait, long startMs) override {
        note("chunkFromFile " + num(index) + " " + num(offset) + " " + num(frames) + " " + num(wait) + " " +
             num(startMs));
    }
    void chunkToFile(int index, int offset, const float2*, int frames, long startMs) override {
        note("chunkToFile " + num(index) + " " + num(offset) + " " + num(frames) + " " + num(startMs));
    }
    // The slot number is part of the answer, so a result shows which slot was asked: slot 1 gives
    // 1001 and slot 3 gives 1003.
    int durationOfRecording(int index) override {
        note("durationOfRecording " + num(index));
        return 1000 + index;
    }
    int currentRecorderIndex() override {
        note("currentRecorderIndex");
        return 1;
    }
    void currentRecorderIndex(int index) override { note("currentRecorderIndex " + num(index)); }
    void playTriggerChanged(bool on) override { note("playTriggerChanged " + num(on)); }
    void recordTriggerChanged(bool on) override { note("recordTriggerChanged " + num(on)); }
    void overdubTriggerChanged(bool on) override { note("overdubTriggerChanged " + num(on)); }
    void audioCopy(const std::string& path, const std::string& title, double s) override {
        note("audioCopy " + path + " " + title + " " + num(s));
    }
    void audioPaste() override { note("audioPaste"); }
    void audioOpenWith(const std::string& path, const std::string& title, double s) override {
        note("audioOpenWith " + path + " " + title + " " + num(s));
    }
    void applyUIChanges() override { note("applyUIChanges"); }
    // Only the name is noted, not the value. A test that needs the forwarded number has to extend
    // this string.
    void uiReceiveValueFromSynth(const std::string& name, float) override { note("uiReceiveValueFromSynth " + name); }
    void uiHiddenFromSynth(const std::string& name, bool) override { note("uiHiddenFromSynth " + name); }
    void sendAudiobusMIDI(uint64_t, std::vector<uint8_t>&) override { note("sendAudiobusMIDI"); }
    void sendPluginMIDI(uint64_t, std::vector<uint8_t>&) override { note("sendPluginMIDI"); }
    void notifySettingsChanged() override { note("notifySettingsChanged"); }
    // One entry is enough to tell a forwarded answer, "map of 1", from the neutral "map of 0".
    std::map<std::string, AudioDeviceInfo> getAudioDevices() override {
        note("getAudioDevices");
        return {{"Card", AudioDeviceInfo{"Card", "hw:1", 0, 0}}};
    }
    void enableAudioDevice(const std::string& id) override { note("enableAudioDevice " + id); }
    std::string getEnabledAudioDevice() override {
        note("getEnabledAudioDevice");
        return "hw:1";
    }
    // The override is const while note() appends to the log, hence the cast. That is defined
    // behaviour because the CountingDevice objects in these tests are not declared const.
    unsigned getSoundDeviceIndex() const override {
        const_cast<CountingDevice*>(this)->note("getSoundDeviceIndex");
        return 3;
    }
    SoundSystems getSoundSystems() override {
        note("getSoundSystems");
        return {{"JACK", "ALSA"}, "JACK", "", "", "", ""};
    }
    bool chooseSoundSystem(const std::string& name) override {
        note("chooseSoundSystem " + name);
        return true;
    }
};

// A graph that notes every call of its product operations and keeps what the facade forwards.
class FacadeGraph : public TestGraph {
public:
    Strings calls;
    // Not owned. OpsRig sets it once its KeyBoard exists and clears it before destroying that
    // KeyBoard. While it is null, keyBoard() reports that there is no keyboard.
    KeyBoard* kb = nullptr;
    Strings presetWrites;
    float voiceLimit = 0.0f;
    std::string acceleration;
    int holdToggles = 0;

    FacadeGraph() : TestGraph(64, 64) {}
    void note(const std::string& s) { calls.push_back(s); }

    // Even plain lookups are noted. The guard test expects an empty log, so a facade that fetches
    // the node and then does nothing with it still fails.
    Node* synthNode() override {
        note("synthNode");
        return synth;
    }
    // Always null, so the looper operations run here against a graph without a recorder node.
    // Whatever they still deliver has to come from the device.
    RecorderNode* recorderNode() override {
        note("recorderNode");
        return nullptr;
    }
    KeyBoard* keyBoard() override {
        note("keyBoard");
        return kb;
    }
    // Notes the call and then lets TestGraph store the value, so that getPolyphonic() reads back
    // what the facade set. The legato pair works the same way.
    void setPolyphonic(bool p) override {
        note("setPolyphonic");
        TestGraph::setPolyphonic(p);
    }
    bool getPolyphonic() override {
        note("getPolyphonic");
        return TestGraph::getPolyphonic();
    }
    void setLegato(bool l) override {
        note("setLegato");
        TestGraph::setLegato(l);
    }
    bool getLegato() override {
        note("getLegato");
        return TestGraph::getLegato();
    }
    bool isSynthHeld() override {
        note("isSynthHeld");
        return held;
    }
    // Flips the inherited held flag and returns the new state, so isSynthHeld() agrees afterwards.
    // The counter shows that one facade call caused exactly one flip, which the flag alone could
    // not tell from three.
    bool toggleHold() override {
        note("toggleHold");
        ++holdToggles;
        held = !held;
        return held;
    }
    bool isArpOn() override {
        note("isArpOn");
        return arpOn;
    }
    bool readPreset(const std::string& p, std::string& d, std::string& b, std::string& n, bool c, bool f) override {
        note("readPreset");
        return TestGraph::readPreset(p, d, b, n, c, f);
    }
    // Keeps the path and reports success without touching the disk. Tests can therefore use paths
    // such as "/caches/PATCH.crvp" that need not exist on the machine.
    bool writePreset(const std::string& path, const std::string&, const std::string&, const std::string&) override {
        note("writePreset");
        presetWrites.push_back(path);
        return true;
    }
    // The base call has to stay: the tests read the graph's settingsSaves counter in addition to
    // this log.
    void saveSettings() override {
        note("saveSettings");
        TestGraph::saveSettings();
    }
    void loadSettings() override { note("loadSettings"); }
    void setVoiceLimit(float limit) override {
        note("setVoiceLimit");
        voiceLimit = limit;
    }
    float getVoiceLimit() override {
        note("getVoiceLimit");
        return voiceLimit;
    }
    // Joins the three axes into one string, so a single comparison checks values and order
    // together: 0.5, -1.0, 2.0 becomes "0.5 -1 2".
    void setAcceleration(double x, double y, double z) override {
        note("setAcceleration");
        acceleration = CountingDevice::num(x) + " " + CountingDevice::num(y) + " " + CountingDevice::num(z);
    }
    // Calls Graph's implementation directly and so bypasses any version in TestGraph.
    void updateParamsResetValues() override {
        note("updateParamsResetValues");
        Graph::updateParamsResetValues();
    }
    bool isParamNameLocked(const std::string&) override {
        note("isParamNameLocked");
        return false;
    }
};

// A facade on a graph with two parameters, a keyboard and the counting device, over an in-memory
// MIDI system. The host blocks note into the graph's log.
struct OpsRig {
    // Member order matters here. The backend and its scope come before the facade, so the
    // in-memory MIDI system is in place when the Vizer is built and is still there when it is
    // destroyed.
    std::shared_ptr<MidiMemoryBackend> system = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend use{system};
    // The device, the voice group and the arpeggiator parameters are handed out by address, so
    // they are declared before the keyboard and the facade that hold those addresses and outlive
    // both.
    CountingDevice device;
    std::unique_ptr<FacadeGraph> graph = std::make_unique<FacadeGraph>();
    RecordingVoiceGroup group;
    FakeArpParameters arpParams;
    std::unique_ptr<KeyBoard> keyboard;
    std::unique_ptr<Vizer> vizer;
    Param* cutoff = nullptr;  // parameter index 0, node index 40
    Param* gate = nullptr;    // parameter index 1, node index 41
    // The lambda captures this, and the constructor passes the address of this member to the
    // facade. The rig must therefore stay where it was built; its unique_ptr members and declared
    // destructor rule out copying and moving.
    Vizer::HostParamBlock block = [this](uint64_t, float) { graph->note("host block"); };

    // The order of the steps counts: the build callback is assigned before createSignalPath(), the
    // keyboard is made once the signal path exists, and power and host blocks come last. The first
    // line runs main-queue tasks left by an earlier test, so they cannot land in this rig.
    explicit OpsRig(bool plugin = false, bool withKeyboard = true) {
        platform::MainQueue::shared().runUntilIdle();
        graph->build = [this](TestGraph& g) {
            g.synth = g.add<RecordingSynthNode>("synth");
            // The order of the two addKParam calls decides the parameter indexes used throughout
            // the tests: cutoff is 0 and gate is 1. Both range from 0 to 1, with defaults 0.25 and
            // 0.5, which later tests expect after a reset or when nothing changed.
            cutoff = g.addKParam("vcf0_freq_k", 40, 10, 0.0f, 1.0f, 0.25f, 0, nullptr);
            gate = g.addKParam("arp_gate_k", 41, 11, 0.0f, 1.0f, 0.5f, 0, nullptr);
        };
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", plugin, "/res/", "/app/",
                                        "/shared/", "/caches/");
        device.setVizer(vizer.get());
        graph->createSignalPath();
        if (withKeyboard) {
            // The keyboard is built on the graph, so it comes after the graph, and kb is set at
            // once so that facade calls can find it. With withKeyboard false both pointers stay
            // null.
            keyboard = std::make_unique<KeyBoard>(graph.get(), &group, &arpParams, 5.0f);
            graph->kb = keyboard.get();
        }
        vizer->setPowered(true);
        vizer->setHostParamTouch(&block);
        vizer->setHostParamChange(&block);
        vizer->setHostParamRelease(&block);
    }
    // Teardown runs from the user to the used: the facade goes while graph, keyboard and device
    // still exist, then kb is cleared so the graph keeps no dangling pointer, then keyboard and
    // graph go. Several tests have already called deactivate(), so a second call has to be
    // harmless. The last line runs tasks queued during teardown.
    ~OpsRig() {
        vizer->deactivate();
        vizer.reset();
        graph->kb = nullptr;
        keyboard.reset();
        graph.reset();
        platform::MainQueue::shared().runUntilIdle();
    }

    // Also used after deactivate(), where the guard table reads selectedParam, so the MIDI
    // processor has to survive deactivation.
    Midi& midi() { return *vizer->midi(); }
    // Clears the synth node's record list, lets the graph deliver what is queued, and returns a
    // copy. The result holds just the messages queued since the previous drain, and a test can
    // call it and ignore the result to discard messages it does not care about.
    std::vector<Record> drain() {
        graph->synth->received.clear();
        graph->checkSynthMessages();
        return graph->synth->received;
    }

    // What the facade may change in the graph without calling it: tempo, beat reference, the
    // queue, the program-change map, the parameters and the keyboard's arpeggiator options.
    std::string graphState() const {
        // Reads fields directly and calls none of the noted methods, so taking a snapshot leaves
        // the call log unchanged. The queue's fill count is included because a facade call may
        // enqueue a message that has not been delivered yet.
        std::ostringstream o;
        const FacadeGraph& g = *graph;
        o << g.tempo << " " << g.activeTempo << " " << g.tempoChanged << " " << g.beatReferenceSampleTime << " "
          << g.messageQueue.fillCount() << " " << g.programChangeMap.size() << " " << g.memberPitchBendSensitivity;
        // Covers each parameter's value and its controller assignment, so a guarded mapping call
        // that altered only midiCC or the 14-bit flag would still change the string.
        for (const Param* p : g.params)
            o << " | " << p->value << " " << p->midiCC << " " << p->midiCC14Bit << " " << p->midiLocked;
        // A rig built without a keyboard has nothing to report here. uiPasses is part of the
        // keyboard section because processArpUI() leaves its trace there rather than in one of the
        // options.
        if (keyboard) {
            const KeyBoard& k = *keyboard;
            o << " | " << k.sortOrder << " " << k.velocityMode << " " << k.direction << " " << k.stepSize << " "
              << k.octaveRange << " " << k.patternLength << " " << arpParams.uiPasses;
        }
        return o.str();
    }
};

std::string str(bool v) { return v ? "true" : "false"; }
std::string str(int v) { return std::to_string(v); }
std::string str(unsigned v) { return std::to_string(v); }
std::string str(float v) { return CountingDevice::num(v); }
// Prints whether there is a pointer, never the address, so the expected text is the same on every
// run. Object pointers land here and not in the bool overload because C++ ranks a conversion to
// void pointer above one to bool.
std::string str(const void* p) { return p ? "ptr" : "null"; }
// The quotes make an empty string visible: an operation that answers an empty string gives "''",
// while one without a result gives "".
std::string str(const std::string& s) { return "'" + s + "'"; }
// Lists and maps are reduced to their size. That suffices to tell an empty neutral answer from a
// forwarded one, but it says nothing about the contents.
std::string str(const std::vector<std::string>& v) { return "list of " + std::to_string(v.size()); }
std::string str(const std::map<std::string, AudioDeviceInfo>& m) { return "map of " + std::to_string(m.size()); }
// The order is minimum, maximum, default, steps. A neutral range prints as "0 0 0 0", whereas the
// cutoff parameter would show its maximum of 1 and default of 0.25.
std::string str(const Param::Range& r) {
    return CountingDevice::num(r.minimum) + " " + CountingDevice::num(r.maximum) + " " +
           CountingDevice::num(r.defaultValue) + " " + std::to_string(r.steps);
}
std::string str(SilenceWarning w) { return std::to_string(static_cast<int>(w)); }

// Every guarded operation of the parameter and performance parts of the facade, with the answer
// it gives when the facade is not activated ("" for operations without a result).
struct GuardCase {
    // The macros fill this with the source text of the expression. It labels failures, and the
    // test without graph or device also searches it to decide which cases to skip, so rewording a
    // case can change whether it is skipped there.
    const char* name;
    // Takes the facade and the rig as arguments and captures nothing, so one table serves a
    // deactivated facade as well as one that never had a graph.
    std::function<std::string(Vizer&, OpsRig&)> op;
    const char* neutral;
};

// The expression has to yield a std::string, hence the str() around each answer. A case that first
// acts and then asks joins both with the comma operator inside an extra pair of parentheses, which
// also keeps the preprocessor from splitting it into two arguments.
#define GUARD_CASE(expr, neutral) {#expr, [](Vizer& v, OpsRig& rig) { (void)rig; return (expr); }, neutral}
// For operations without a result: runs the expression and answers an empty string, which always
// equals the neutral "". What such a case really checks is that the call logs and the graph state
// stay unchanged.
#define GUARD_VOID(expr) {#expr, [](Vizer& v, OpsRig& rig) { (void)rig; expr; return std::string(); }, ""}

// The table is built on first use and shared by both guard tests. A new facade operation that
// depends on activation belongs here with its neutral answer; cases need no particular order,
// since each is meant to stand on its own.
const std::vector<GuardCase>& guardCases() {
    static const std::vector<GuardCase> cases = {
        // Parameters.
        GUARD_VOID(v.modularValueTouched(0, 0.9f)),
        GUARD_VOID(v.modularValueChanged(0, 0.9f)),
        GUARD_VOID(v.modularValueReleased(0, 0.9f)),
        GUARD_VOID(v.modularValueInstant(0, 0.9f)),
        GUARD_VOID(v.modularValueTouched("vcf0_freq_k", 0.9f)),
        GUARD_VOID(v.modularValueChanged("vcf0_freq_k", 0.9f)),
        GUARD_VOID(v.modularValueReleased("vcf0_freq_k", 0.9f)),
        GUARD_VOID(v.modularValueInstant("vcf0_freq_k", 0.9f)),
        GUARD_VOID(v.modularValueChanged(rig.cutoff, 0.9f)),
        GUARD_VOID(v.modularValueChangedByHost(40, 0.9f, 1, 0)),
        GUARD_VOID(v.modularValueChangedByHost(40, 0.9f, 2, 4)),
        GUARD_CASE(str(v.getParameterIndex("vcf0_freq_k")), "-1"),
        GUARD_CASE(str(v.hasParameter("vcf0_freq_k")), "false"),
        GUARD_CASE(str(v.getParamValue("vcf0_freq_k")), "0"),
        GUARD_CASE(str(v.getParamValue(40)), "0"),
        GUARD_CASE(str(v.getParameter("vcf0_freq_k")), "null"),
        GUARD_CASE(str(v.getParameter(40)), "null"),
        GUARD_CASE(str(v.getParamByIndex(0)), "null"),
        GUARD_CASE(str(v.getParamRange("vcf0_freq_k")), "0 0 0 0"),
        GUARD_VOID(v.uiReceiveValueFromSynth("vcf0_freq_k", 0.5f)),
        GUARD_VOID(v.uiHiddenFromSynth("vcf0_freq_k", true)),
        GUARD_VOID(v.applyUIChanges()),
        GUARD_VOID(v.setLockForParam(0, true)),
        // Voices and controllers.
        GUARD_VOID(v.voiceOn(1, 60.0f, 0.8f)),
        GUARD_VOID(v.voiceOff(1)),
        GUARD_VOID(v.voiceHeld(1)),
        GUARD_VOID(v.noteForVoice(1, 61.0f)),
        GUARD_VOID(v.pressureForVoice(1, 0.5f)),
        GUARD_VOID(v.timbreForVoice(1, 0.5f)),
        GUARD_VOID(v.angleForVoice(1, 0.5f)),
        GUARD_VOID(v.pitchBend(0.5f)),
        GUARD_VOID(v.modWheel(0.5f)),
        GUARD_VOID(v.allVoicesOff()),
        GUARD_VOID(v.heldVoicesOff()),
        GUARD_VOID(v.setPitchCV(48.0f)),
        // Tempo, hold, locks and voice modes.
        GUARD_VOID(v.changeTempo(90.0f)),
        GUARD_CASE(str(v.getTempo()), "120"),
        GUARD_VOID(v.setActiveTempo(90.0f)),
        GUARD_CASE(str(v.getEffectiveTempo()), "120"),
        GUARD_CASE(str(v.checkChangedTempoAndReset()), "false"),
        GUARD_CASE(str(v.isHold()), "false"),
        GUARD_VOID(v.toggleHold()),
        GUARD_CASE((v.lockArpeggiator(true), str(v.isArpeggiatorLocked())), "false"),
        GUARD_VOID(v.setPolyphonic(false)),
        GUARD_CASE(str(v.getPolyphonic()), "false"),
        GUARD_VOID(v.setLegato(true)),
        GUARD_CASE(str(v.getLegato()), "false"),
        GUARD_VOID(v.setVoiceLimit(3.0f)),
        GUARD_CASE(str(v.getVoiceLimit()), "0"),
        GUARD_VOID(v.setAcceleration(1.0, 2.0, 3.0)),
        GUARD_CASE(str(static_cast<const void*>(v.getSynthNode())), "null"),
        GUARD_CASE(str(v.getSilenceWarning()), "0"),
        // Arpeggiator.
        GUARD_VOID(v.initArpeggio()),
        GUARD_VOID(v.readArpeggio("/nonexistent/arp.crva")),
        GUARD_CASE(str(v.writeArpeggio("/nonexistent/arp.crva")), "false"),
        GUARD_CASE(str(v.isArpeggiatorOn()), "false"),
        GUARD_VOID(v.setArpeggiatorSortOrder(3)),
        GUARD_VOID(v.setArpeggiatorVelocityMode(3)),
        GUARD_VOID(v.setArpeggiatorDirection(3)),
        GUARD_VOID(v.setArpeggiatorStepSize(3)),
        GUARD_VOID(v.setArpeggiatorOctaveRange(3)),
        GUARD_VOID(v.setArpeggiatorPatternLength(3)),
        GUARD_CASE(str(v.getArpeggiatorSortOrder()), "0"),
        GUARD_CASE(str(v.getArpeggiatorVelocityMode()), "0"),
        GUARD_CASE(str(v.getArpeggiatorDirection()), "0"),
        GUARD_CASE(str(v.getArpeggiatorStepSize()), "0"),
        GUARD_CASE(str(v.getArpeggiatorOctaveRange()), "0"),
        GUARD_CASE(str(v.getArpeggiatorPatternLength()), "0"),
        GUARD_VOID(v.processArpUI()),
        // MIDI configuration that reaches the graph through the MIDI processor.
        GUARD_VOID(v.setMidiInputChannel(17)),
        GUARD_VOID(v.setMidiOutputChannel(17)),
        GUARD_CASE(str(v.getMidiInputDriverNames()), "list of 0"),
        GUARD_CASE(str(v.getMidiOutputDriverNames()), "list of 0"),
        GUARD_VOID(v.enableMidiInputDriver("Keys")),
        GUARD_VOID(v.disableMidiInputDriver("Keys")),
        GUARD_VOID(v.enableMidiOutputDriver("Synth")),
        GUARD_VOID(v.disableMidiOutputDriver("Synth")),
        GUARD_VOID(v.enableCoreMidiInput(false)),
        GUARD_VOID(v.enableCoreMidiOutput(false)),
        GUARD_CASE(str(v.isCoreMidiInputEnabled()), "false"),
        GUARD_CASE(str(v.isCoreMidiOutputEnabled()), "false"),
        GUARD_VOID(v.openEnabledMidiDrivers()),
        GUARD_VOID(v.clearMapping()),
        // Controller assignments.
        GUARD_VOID(v.readMapping("/nonexistent/map")),
        GUARD_CASE(str(v.writeMapping("/nonexistent/map")), "false"),
        GUARD_VOID(v.readPgmMapping("/nonexistent/pgm")),
        GUARD_CASE(str(v.writePgmMapping("/nonexistent/pgm")), "false"),
        GUARD_VOID(v.clearPgmMapping()),
        GUARD_CASE((v.selectParamForMapping(0), str(static_cast<const void*>(rig.midi().selectedParam))), "null"),
        GUARD_CASE(str(v.ccForParam(0)), "-1"),
        GUARD_VOID(v.setMappingForParam(0, 74)),
        GUARD_CASE(str(v.isParamMapping14bit(0)), "false"),
        GUARD_VOID(v.setParamMapping14bit(0, true)),
        // MIDI output and host MIDI input.
        GUARD_VOID(v.sendMidiChannelMessage(0x90, 60, 100)),
        GUARD_VOID(v.sendMidiMessage(5, 0x90, 0, 60, 100)),
        GUARD_VOID(v.interAppMidiEvent(0x90, 60, 100, 0)),
        {"sendAudiobusMIDI, sendPluginMIDI",
         [](Vizer& v, OpsRig&) {
             // Written out by hand because the commas between the braces would split a macro
             // argument. The bytes sit in a named vector since the device operations take them by
             // non-const reference.
             std::vector<uint8_t> bytes{0x90, 60, 100};
             v.sendAudiobusMIDI(0, bytes);
             v.sendPluginMIDI(0, bytes);
             return std::string();
         },
         ""},
        // Looper.
        GUARD_VOID(v.playTrigger()),
        GUARD_VOID(v.recordTrigger()),
        GUARD_VOID(v.overdubTrigger(true)),
        GUARD_VOID(v.copyTrigger()),
        GUARD_VOID(v.undoTrigger()),
        GUARD_VOID(v.clearTrigger()),
        GUARD_VOID(v.shareTrigger()),
        GUARD_VOID(v.stopRecorder()),
        GUARD_CASE(str(v.isRecordActive()), "false"),
        GUARD_CASE(str(v.isPlayActive()), "false"),
        GUARD_CASE(str(v.isOverdubActive()), "false"),
        GUARD_CASE(str(v.hasRecording()), "false"),
        GUARD_CASE(str(v.recorderSaveCD(nullptr)), "''"),
        GUARD_VOID(v.loadFileIntoRecordBuffer("/nonexistent/a.wav", "meta")),
        GUARD_VOID(v.processRecorderUI()),
        // Recorder files and device operations.
        GUARD_CASE(str(v.isRecorderSupported()), "false"),
        GUARD_VOID(v.pasteTrigger()),
        GUARD_VOID(v.audioPaste()),
        GUARD_VOID(v.audioCopy("/x.wav", "x", 1.0)),
        GUARD_VOID(v.audioOpenWith("/x.wav", "x", 1.0)),
        GUARD_CASE(str(v.readFromWavFile("/x.wav", 0, 10)), "0"),
        GUARD_CASE(str(v.saveToWavFile("/x.wav", 0, 10, true)), "false"),
        GUARD_CASE(str(v.readRecordingMeta(0)), "''"),
        GUARD_VOID(v.writeRecordingMeta(0, "text")),
        GUARD_VOID(v.clearRecordingMeta(0)),
        GUARD_VOID(v.resetRecorderFiles(0)),
        {"recorderSizes",
         [](Vizer& v, OpsRig&) {
             // -7 is a marker that no recording length would give. Getting "-7 -7" back proves
             // that the guarded call left both output arguments alone instead of setting them to
             // zero.
             int length = -7, tail = -7;
             v.recorderSizes(0, length, tail);
             return str(length) + " " + str(tail);
         },
         "-7 -7"},
        {"chunkFromFile, chunkToFile",
         [](Vizer& v, OpsRig&) {
             float2 frames[4] = {};
             v.chunkFromFile(0, 0, frames, 4, false, 0);
             v.chunkToFile(0, 0, frames, 4, 0);
             return std::string();
         },
         ""},
        GUARD_CASE(str(v.currentRecorderIndex()), "0"),
        GUARD_VOID(v.currentRecorderIndex(1)),
        GUARD_VOID(v.playTriggerChanged(true)),
        GUARD_VOID(v.recordTriggerChanged(true)),
        GUARD_VOID(v.overdubTriggerChanged(true)),
        GUARD_VOID(v.panic()),
        GUARD_CASE(str(v.getLinkRef()), "null"),
        GUARD_VOID(v.setLinkSessionTempoCallback(nullptr, nullptr)),
        GUARD_CASE(str(v.setupLink(&gLinkRef, nullptr)), "null"),
        GUARD_CASE(str(v.isLinkEnabled()), "false"),
        GUARD_CASE(str(v.getAudioDevices()), "map of 0"),
        GUARD_CASE(str(v.getEnabledAudioDevice()), "''"),
        GUARD_CASE(str(v.getSoundDeviceIndex()), "0"),
        GUARD_VOID(v.enableAudioDevice("hw:1", true)),
        GUARD_CASE(str(v.getSoundSystems().names), "list of 0"),
        GUARD_CASE(str(v.chooseSoundSystem("ALSA")), "false"),
        GUARD_VOID(v.resetToBeatTime()),
    };
    return cases;
}

#undef GUARD_CASE
#undef GUARD_VOID

TEST(VizerGuards, AfterDeactivateEveryOperationAnswersNeutrallyAndReachesNeitherGraphNorDevice) {
    for (const GuardCase& c : guardCases()) {
        // A new rig for each case keeps one operation's effects from hiding or causing a failure
        // in the next.
        OpsRig rig;
        // Without this the getTempo case would prove little, because a new graph already has the
        // neutral 120. With 100 in the graph, an answer of "120" can only come from the guard.
        rig.graph->changeTempo(100.0f);  // a state that differs from every neutral answer
        rig.graph->tempoChanged = true;
        rig.graph->held = true;
        rig.graph->arpOn = true;
        rig.graph->voiceLimit = 4.0f;
        rig.graph->programChangeMap[3] = "BANK/PRESET";
        rig.graph->setSilenceWarning(SilenceWarning::Sounding);
        rig.vizer->deactivate();
        // Any lookup that still reached the graph would now print its refusal.
        rig.graph->signalPathReady = false;
        // The set-up above has itself filled the logs, for instance through the calls made while
        // building the rig. Clearing them after deactivate() leaves only what the tested operation
        // causes.
        rig.graph->calls.clear();
        rig.device.calls.clear();
        // Taken after deactivate(), so changes that deactivation itself makes to the graph are not
        // blamed on the operation.
        const std::string before = rig.graphState();

        ::testing::internal::CaptureStderr();
        const std::string answer = c.op(*rig.vizer, rig);
        const std::string err = ::testing::internal::GetCapturedStderr();

        // These checks are not fatal, so one run reports every failing case, and the streamed name
        // tells which expression it was.
        EXPECT_EQ(answer, c.neutral) << c.name;
        EXPECT_EQ(rig.graph->calls, Strings{}) << c.name;
        EXPECT_EQ(rig.device.calls, Strings{}) << c.name;
        EXPECT_EQ(rig.graphState(), before) << c.name;
        EXPECT_EQ(err, "") << c.name;
    }
}

TEST(VizerGuards, WithoutGraphOrDeviceEveryOperationAnswersNeutrally) {
    OpsRig rig;  // supplies the case table's second argument only
    // A second backend for the bare facades. Its scope is declared after the rig and therefore
    // ends before it, so the two scopes close in the reverse of the order they were opened.
    std::shared_ptr<MidiMemoryBackend> system = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend use{system};
    for (const GuardCase& c : guardCases()) {
        // Both pointers are null, so the facade is never activated, and any use of either without
        // a check would crash the test instead of giving a wrong answer.
        Vizer bare(nullptr, nullptr, ".crvs", ".crvp", "Corvan", false, "/res/", "/app/", "/shared/", "/caches/");
        EXPECT_FALSE(bare.isActivated());
        const std::string name = c.name;
        if (name.find("rig.midi()") != std::string::npos) continue;  // reads the rig's facade
        // Follows the activated flag alone and reaches neither graph nor device.
        if (name.find("lockArpeggiator") != std::string::npos) continue;
        // The rig argument still matters: the case for modularValueChanged(rig.cutoff, 0.9f) hands
        // the bare facade a live parameter that belongs to another graph.
        EXPECT_EQ(c.op(bare, rig), c.neutral) << c.name;
    }
    // Holds only because building a rig makes no noted device call either. Other tests rely on the
    // same fact when they compare the log without clearing it first.
    EXPECT_EQ(rig.device.calls, Strings{});
}

// Shows which settings do not depend on activation. The scale lock and local control can still be
// set and read back, while the arpeggiator lock reads false even though it was just set to true.
TEST(VizerGuards, LocksAndLocalControlAfterDeactivate) {
    OpsRig rig;
    rig.vizer->deactivate();
    rig.vizer->lockScale(true);
    rig.vizer->lockArpeggiator(true);
    rig.vizer->setLocalControlEnabled(false);
    EXPECT_TRUE(rig.vizer->isScaleLocked());
    EXPECT_FALSE(rig.vizer->isArpeggiatorLocked());
    EXPECT_FALSE(rig.vizer->isLocalControlEnabled());
    EXPECT_FLOAT_EQ(rig.vizer->getTempo(), 120.0f);
}

// ---------------------------------------------------------------------------------------------

TEST(VizerOperations, VoiceAndControllerRecords) {
    struct Case {
        const char* name;
        std::function<void(Vizer&)> op;
        std::vector<Record> records;  // time, type, data, a, b
    };
    // The engine records carry negative types, which keeps them apart from the positive MIDI types
    // in the next test, and their expected time is 0. voiceOn yields two records in a fixed order:
    // -130 with the pitch 60, then -144 with the pitch and the velocity 0.8.
    const Case cases[] = {
        {"voiceOn", [](Vizer& v) { v.voiceOn(2, 60.0f, 0.8f); }, {{0, -130, 2, 60, 0}, {0, -144, 2, 60, 0.8f}}},
        {"voiceOff", [](Vizer& v) { v.voiceOff(3); }, {{0, -128, 3, -1, -1}}},
        {"voiceHeld", [](Vizer& v) { v.voiceHeld(3); }, {{0, -135, 3, -1, -1}}},
        {"noteForVoice", [](Vizer& v) { v.noteForVoice(1, 62.5f); }, {{0, -129, 1, -1, 62.5f}}},
        {"pressureForVoice", [](Vizer& v) { v.pressureForVoice(5, 0.3f); }, {{0, -131, 5, 5, 0.3f}}},
        {"timbreForVoice", [](Vizer& v) { v.timbreForVoice(5, 0.4f); }, {{0, -132, 5, 5, 0.4f}}},
        {"angleForVoice", [](Vizer& v) { v.angleForVoice(5, -0.2f); }, {{0, -133, 5, 5, -0.2f}}},
        {"pitchBend", [](Vizer& v) { v.pitchBend(-0.5f); }, {{0, -224, -1, -1, -0.5f}}},
        {"modWheel", [](Vizer& v) { v.modWheel(0.7f); }, {{0, -176, -1, 1, 0.7f}}},
        {"allVoicesOff", [](Vizer& v) { v.allVoicesOff(); }, {{0, -137, -1, 0, 0}}},
        {"heldVoicesOff", [](Vizer& v) { v.heldVoicesOff(); }, {{0, -136, -1, 0, 0}}},
        {"setPitchCV", [](Vizer& v) { v.setPitchCV(36.0f); }, {{0, -134, -1, 36, 0}}},
    };
    for (const Case& c : cases) {
        OpsRig rig;
        c.op(*rig.vizer);
        const std::vector<Record> got = rig.drain();
        // Fatal on purpose, since the loop below indexes both lists with the same counter. It also
        // ends the whole test, so later cases do not run after a count mismatch.
        ASSERT_EQ(got.size(), c.records.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].time, c.records[i].time) << c.name << " " << i;
            EXPECT_EQ(got[i].type, c.records[i].type) << c.name << " " << i;
            EXPECT_EQ(got[i].data, c.records[i].data) << c.name << " " << i;
            EXPECT_FLOAT_EQ(got[i].a, c.records[i].a) << c.name << " " << i;
            EXPECT_FLOAT_EQ(got[i].b, c.records[i].b) << c.name << " " << i;
        }
    }
}

TEST(VizerOperations, ChannelMessagesTakeTheOutputChannelOfTheMomentAndStayValidUnderMPE) {
    OpsRig rig;
    rig.midi().outputChannel = 1;
    rig.vizer->sendMidiChannelMessage(0x90, 60, 100);
    std::vector<Record> got = rig.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 144);
    // The message is packed into one number: 60 * 128 + 100 = 7780. The two data bytes take 7 bits
    // each and the channel, counted from 0, sits above them, so channel 1 adds nothing.
    EXPECT_EQ(got[0].data, 7780);  // channel field 0
    EXPECT_GT(got[0].time, 0u);    // stamped with the host time now
    EXPECT_EQ(got[0].a, 0.0f);
    EXPECT_EQ(got[0].b, 0.0f);

    rig.midi().outputChannel = 10;
    rig.vizer->sendMidiChannelMessage(0xB0, 1 + 128, 64);  // data bytes are masked to 7 bits
    got = rig.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xB0);
    // Channel 10 gives the channel field 9, worth 9 * 16384. The first data byte was passed as 129
    // and masked to 1, so it adds 128, and 64 follows: 147648 in total.
    EXPECT_EQ(got[0].data, 9 * 16384 + 1 * 128 + 64);

    rig.vizer->setMidiOutputChannel(17);  // MPE output, lower zone
    // Fatal, because the expectations below make sense only while MPE output is on.
    ASSERT_TRUE(rig.vizer->isMPEOutputActive());
    rig.drain();  // the zone announcement
    rig.vizer->sendMidiChannelMessage(0x80, 60, 0);
    got = rig.drain();
    ASSERT_EQ(got.size(), 1u);
    // On the zone's manager channel (1): a note-off leaves as a note-off.
    EXPECT_EQ(got[0].type, 0x80);
    EXPECT_EQ(got[0].data, 60 * 128);
}

TEST(VizerOperations, TempoAndHold) {
    OpsRig rig;
    // The graph's starting tempo equals the neutral answer, so this line alone does not show that
    // the graph was read. The change to 90 below does.
    EXPECT_FLOAT_EQ(rig.vizer->getTempo(), 120.0f);
    rig.vizer->changeTempo(90.0f);
    EXPECT_FLOAT_EQ(rig.vizer->getTempo(), 90.0f);
    EXPECT_FLOAT_EQ(rig.vizer->getEffectiveTempo(), 90.0f);
    rig.vizer->setActiveTempo(132.0f);  // the host's tempo
    EXPECT_FLOAT_EQ(rig.vizer->getTempo(), 90.0f);
    // A tempo from the host overrides the effective tempo and leaves the user's own at 90. Before
    // it arrived, changeTempo(90) had moved both values.
    EXPECT_FLOAT_EQ(rig.vizer->getEffectiveTempo(), 132.0f);

    EXPECT_TRUE(rig.vizer->checkChangedTempoAndReset());  // powered: the change was flagged
    // Reading the flag clears it, so a caller learns of a change once and must act on the first
    // true.
    EXPECT_FALSE(rig.vizer->checkChangedTempoAndReset());

    EXPECT_FALSE(rig.vizer->isHold());
    rig.vizer->toggleHold();
    EXPECT_TRUE(rig.vizer->isHold());
    EXPECT_EQ(rig.graph->holdToggles, 1);

    rig.graph->setSilenceWarning(SilenceWarning::Silent);
    EXPECT_EQ(rig.vizer->getSilenceWarning(), SilenceWarning::Silent);
    EXPECT_EQ(rig.vizer->getSynthNode(), rig.graph->synth);
    rig.vizer->setAcceleration(0.5, -1.0, 2.0);
    EXPECT_EQ(rig.graph->acceleration, "0.5 -1 2");

    rig.vizer->deactivate();
    // The graph still holds 90 at this point, so 120 shows that the guard answered.
    EXPECT_FLOAT_EQ(rig.vizer->getTempo(), 120.0f);
}

// The settings take effect in both modes, but only the standalone program writes the engine state
// to the cache folder, once for each of the three setters. In neither mode is the settings file
// saved.
TEST(VizerOperations, VoiceModesWriteTheEngineStateOnlyStandalone) {
    for (bool plugin : {false, true}) {
        OpsRig rig(plugin);
        rig.vizer->setPolyphonic(false);
        rig.vizer->setLegato(true);
        rig.vizer->setVoiceLimit(3.0f);
        EXPECT_FALSE(rig.vizer->getPolyphonic());
        EXPECT_TRUE(rig.vizer->getLegato());
        EXPECT_FLOAT_EQ(rig.vizer->getVoiceLimit(), 3.0f);
        // The parentheses select the constructor that takes a count and a value, which gives three
        // equal paths.
        const Strings expected = plugin ? Strings{} : Strings(3, "/caches/PATCH.crvp");
        EXPECT_EQ(rig.graph->presetWrites, expected) << plugin;
        EXPECT_EQ(rig.graph->settingsSaves, 0) << plugin;
    }
}

TEST(VizerOperations, ArpeggiatorSettingsGoStraightToTheKeyboard) {
    OpsRig rig;
    rig.vizer->setArpeggiatorSortOrder(3);
    rig.vizer->setArpeggiatorVelocityMode(2);
    rig.vizer->setArpeggiatorDirection(5);
    rig.vizer->setArpeggiatorStepSize(-4);  // stored unchanged
    rig.vizer->setArpeggiatorOctaveRange(2);
    EXPECT_EQ(rig.keyboard->sortOrder, 3);
    EXPECT_EQ(rig.keyboard->velocityMode, 2);
    EXPECT_EQ(rig.keyboard->direction, 5);
    EXPECT_EQ(rig.keyboard->stepSize, -4);
    EXPECT_EQ(rig.keyboard->octaveRange, 2);
    EXPECT_EQ(rig.vizer->getArpeggiatorSortOrder(), 3);
    EXPECT_EQ(rig.vizer->getArpeggiatorVelocityMode(), 2);
    EXPECT_EQ(rig.vizer->getArpeggiatorDirection(), 5);
    EXPECT_EQ(rig.vizer->getArpeggiatorStepSize(), -4);
    EXPECT_EQ(rig.vizer->getArpeggiatorOctaveRange(), 2);

    // The pattern length is the one option tested here that is limited: it is held to 0 through 7,
    // so 12 is stored as 7 and -3 as 0. The getter returns the stored value, not the given one.
    for (auto [given, stored] : {std::pair{12, 7}, std::pair{-3, 0}, std::pair{0, 0}, std::pair{7, 7}, std::pair{4, 4}}) {
        rig.vizer->setArpeggiatorPatternLength(given);
        EXPECT_EQ(rig.keyboard->patternLength, stored) << given;
        EXPECT_EQ(rig.vizer->getArpeggiatorPatternLength(), stored) << given;
    }
    // Neither a parameter, the settings file nor the engine state changes.
    EXPECT_FLOAT_EQ(rig.gate->value, 0.5f);
    EXPECT_EQ(rig.graph->settingsSaves, 0);
    EXPECT_TRUE(rig.graph->presetWrites.empty());

    rig.vizer->processArpUI();
    EXPECT_EQ(rig.arpParams.uiPasses, 1);
    rig.graph->arpOn = true;
    EXPECT_TRUE(rig.vizer->isArpeggiatorOn());
}

// The facade is active here but the graph reports no keyboard. Setters then do nothing and getters
// answer 0. arpParams still exists, so a uiPasses of 0 shows that processArpUI() did not get
// through to it.
TEST(VizerOperations, ArpeggiatorWithoutAKeyboard) {
    OpsRig rig(false, false);
    rig.vizer->setArpeggiatorPatternLength(3);
    rig.vizer->setArpeggiatorSortOrder(3);
    rig.vizer->processArpUI();
    EXPECT_EQ(rig.vizer->getArpeggiatorPatternLength(), 0);
    EXPECT_EQ(rig.vizer->getArpeggiatorSortOrder(), 0);
    EXPECT_EQ(rig.arpParams.uiPasses, 0);
}

TEST(VizerOperations, ArpeggioFilesRoundTrip) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vizer_ops_arp";
    // Removes what an interrupted run may have left. The fatal check further down can leave the
    // test before the final clean-up, so starting from an empty folder is not a given.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a.crva").string();
    OpsRig rig;
    rig.vizer->setArpeggiatorDirection(2);
    rig.vizer->modularValueChanged("arp_gate_k", 0.75f);
    ASSERT_TRUE(rig.vizer->writeArpeggio(path));
    // Puts gate back to its default 0.5 and moves the direction away from 2. Only then does
    // reading the file prove anything, because 0.75 and 2 can no longer be values that simply
    // stayed in place.
    rig.vizer->initArpeggio();
    EXPECT_FLOAT_EQ(rig.gate->value, 0.5f);
    EXPECT_NE(rig.keyboard->direction, 2);
    rig.vizer->readArpeggio(path);
    EXPECT_FLOAT_EQ(rig.gate->value, 0.75f);
    EXPECT_EQ(rig.keyboard->direction, 2);
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.25f);  // not an arpeggiator parameter
    std::filesystem::remove_all(dir);
}

TEST(VizerOperations, MidiConfigurationForwards) {
    OpsRig rig;
    rig.vizer->setMidiInputChannel(17);
    EXPECT_EQ(rig.vizer->getMidiInputChannel(), 17);
    EXPECT_TRUE(rig.vizer->isMPEInputActive());
    rig.vizer->setMidiInputChannel(3);
    EXPECT_FALSE(rig.vizer->isMPEInputActive());
    rig.vizer->setMidiOutputChannel(5);
    EXPECT_EQ(rig.vizer->getMidiOutputChannel(), 5);
    // The three saves come from the input channels 17 and 3 and the output channel 5. The count is
    // checked before the driver calls below, which are not part of it.
    EXPECT_EQ(rig.graph->settingsSaves, 3);  // the MIDI processor saves each channel change

    // Drivers are enabled by name before any such source exists, and the names are kept all the
    // same. Removing "Synth" leaves "Drums", so enabling is a list and not a single choice.
    rig.vizer->enableMidiInputDriver("Keys");
    rig.vizer->enableMidiOutputDriver("Synth");
    rig.vizer->enableMidiOutputDriver("Drums");
    rig.vizer->disableMidiOutputDriver("Synth");
    EXPECT_EQ(rig.vizer->getEnabledMidiInputDriverNames(), Strings{"Keys"});
    EXPECT_EQ(rig.vizer->getEnabledMidiOutputDriverNames(), Strings{"Drums"});
    rig.vizer->disableMidiInputDriver("Keys");
    EXPECT_TRUE(rig.vizer->getEnabledMidiInputDriverNames().empty());

    rig.system->addSource("Keys");
    // The new source is announced through the main queue, so the queue has to run before the
    // driver names are read.
    platform::MainQueue::shared().runUntilIdle();
    const Strings inputs = rig.vizer->getMidiInputDriverNames();
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "Keys"), inputs.end());

    EXPECT_TRUE(rig.vizer->isCoreMidiInputEnabled());
    rig.vizer->enableCoreMidiInput(false);
    EXPECT_FALSE(rig.vizer->isCoreMidiInputEnabled());
    EXPECT_TRUE(rig.vizer->isCoreMidiOutputEnabled());

    rig.vizer->midiMappingEnabled(true);
    EXPECT_TRUE(rig.vizer->isMidiMappingEnabled());
    rig.vizer->setMidiBridge14Bit(true);
    EXPECT_TRUE(rig.vizer->getMidiBridge14Bit());

    // Settings the MIDI processor holds itself stay readable once deactivated.
    rig.vizer->deactivate();
    EXPECT_EQ(rig.vizer->getMidiInputChannel(), 3);
    EXPECT_EQ(rig.vizer->getMidiOutputChannel(), 5);
    EXPECT_TRUE(rig.vizer->isMidiMappingEnabled());
    EXPECT_EQ(rig.vizer->getEnabledMidiOutputDriverNames(), Strings{"Drums"});
}

TEST(VizerOperations, ControllerAssignmentsByParameterIndex) {
    OpsRig rig;
    EXPECT_EQ(rig.vizer->ccForParam(0), -1);
    rig.vizer->setMappingForParam(0, 74);
    EXPECT_EQ(rig.vizer->ccForParam(0), 74);
    // A control change for controller 74 on channel 1. Its highest value, 127, maps to the top of
    // the parameter's range, 1.0, which shows that the assignment works and is not merely stored.
    rig.midi().midiEvent(1, 0xB0, 74, 127);
    EXPECT_FLOAT_EQ(rig.cutoff->value, 1.0f);

    rig.vizer->setParamMapping14bit(0, true);
    EXPECT_TRUE(rig.vizer->isParamMapping14bit(0));
    rig.vizer->setMappingForParam(0, 20);  // keeps the parameter's 14-bit flag
    EXPECT_EQ(rig.cutoff->midiCC, 20);
    EXPECT_TRUE(rig.cutoff->midiCC14Bit);

    for (int outside : {120, 127, -5}) {
        // Assigns controller 74 again on every pass, so that there is something to remove. A
        // controller number outside the accepted range clears the existing assignment instead of
        // being ignored, and the list for 74 ends up empty. MIDI reserves 120 to 127 for channel
        // mode messages.
        rig.vizer->setMappingForParam(0, 74);
        rig.vizer->setMappingForParam(0, outside);
        EXPECT_EQ(rig.vizer->ccForParam(0), -1) << outside;
        EXPECT_EQ(rig.midi().ccParams[74].size(), 0u) << outside;
    }

    rig.vizer->selectParamForMapping(1);
    EXPECT_EQ(rig.midi().selectedParam, rig.gate);
    // The rig has just the parameters 0 and 1. Selecting an absent index clears the selection
    // instead of keeping gate, so a later controller cannot be assigned to it by mistake.
    rig.vizer->selectParamForMapping(9);
    EXPECT_EQ(rig.midi().selectedParam, nullptr);

    rig.vizer->setMappingForParam(1, 30);
    rig.vizer->clearMapping();
    EXPECT_EQ(rig.vizer->ccForParam(1), -1);

    EXPECT_EQ(rig.vizer->ccForParam(9), -1);
    EXPECT_FALSE(rig.vizer->isParamMapping14bit(9));
    rig.vizer->setParamMapping14bit(9, true);  // absent: nothing
    rig.vizer->setMappingForParam(9, 10);
    // Checks the processor's own table, because ccForParam(9) would answer -1 even if something
    // had been entered under controller 10.
    EXPECT_EQ(rig.midi().ccParams[10].size(), 0u);
}

TEST(VizerOperations, ProgramChangeMapRoundTrip) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vizer_ops_pgm";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "pgm.map").string();
    OpsRig rig;
    // 0 and 127 are the ends of the MIDI program range, and the names contain a slash that has to
    // survive the file format. Clearing the map before reading makes sure the entries come from
    // the file.
    const std::map<int, std::string> map{{0, "ARPEGGIO/ARPEGGIATEDPLUCK"}, {5, "BASS/DEEP"}, {127, "PADS/LAST"}};
    rig.graph->programChangeMap = map;
    ASSERT_TRUE(rig.vizer->writePgmMapping(path));
    rig.vizer->clearPgmMapping();
    EXPECT_TRUE(rig.graph->programChangeMap.empty());
    rig.vizer->readPgmMapping(path);
    EXPECT_EQ(rig.graph->programChangeMap, map);

    // The controller map goes the same way.
    rig.vizer->setMappingForParam(0, 21);
    ASSERT_TRUE(rig.vizer->writeMapping((dir / "cc.map").string()));
    rig.vizer->clearMapping();
    rig.vizer->readMapping((dir / "cc.map").string());
    EXPECT_EQ(rig.vizer->ccForParam(0), 21);

    // The subfolder was never created. Writing reports failure by returning false and does not
    // create the folder.
    EXPECT_FALSE(rig.vizer->writePgmMapping((dir / "missing" / "pgm.map").string()));
    std::filesystem::remove_all(dir);
}

TEST(VizerOperations, WithoutARecorderNodeTheLooperIsInertWhileTheDeviceStillAnswers) {
    OpsRig rig(true);  // as plug-in: the patch has no recorder node
    rig.vizer->playTrigger();
    rig.vizer->recordTrigger();
    EXPECT_FALSE(rig.vizer->isPlayActive());
    EXPECT_EQ(rig.vizer->recorderSaveCD(nullptr), "");
    EXPECT_TRUE(rig.device.calls.empty());

    int length = 0, tail = 0;
    // The length comes from slot 1 and the tail from slot 3, two slots further on. The device
    // answers 1000 plus the slot, so the results 1001 and 1003 show that both were asked and not
    // swapped.
    rig.vizer->recorderSizes(1, length, tail);
    EXPECT_EQ(length, 1001);
    EXPECT_EQ(tail, 1003);  // the seam tail of slot 1
    EXPECT_EQ(rig.device.calls, (Strings{"durationOfRecording 1", "durationOfRecording 3"}));
}

TEST(VizerOperations, RecorderFileAndDeviceForwards) {
    struct Case {
        const char* name;
        std::function<std::string(Vizer&)> op;
        std::string answer;
        Strings calls;
    };
    // The expected calls are the complete device log, so a forward must not cause side calls. Two
    // rows differ from a plain pass-through: pasteTrigger reaches the device as audioPaste, and
    // resetRecorderFiles(1) initialises slots 1 and 3 and then empties the text of slot 1 alone.
    const Case cases[] = {
        {"isRecorderSupported", [](Vizer& v) { return str(v.isRecorderSupported()); }, "true", {"isRecorderSupported"}},
        {"pasteTrigger", [](Vizer& v) { v.pasteTrigger(); return std::string(); }, "", {"audioPaste"}},
        {"audioPaste", [](Vizer& v) { v.audioPaste(); return std::string(); }, "", {"audioPaste"}},
        {"readRecordingMeta", [](Vizer& v) { return str(v.readRecordingMeta(1)); }, "'meta 1'",
         {"readRecorderFileMeta 1"}},
        {"clearRecordingMeta", [](Vizer& v) { v.clearRecordingMeta(1); return std::string(); }, "",
         {"writeRecorderFileMeta 1 ''"}},
        {"resetRecorderFiles", [](Vizer& v) { v.resetRecorderFiles(1); return std::string(); }, "",
         {"initRecorderFile 1", "initRecorderFile 3", "writeRecorderFileMeta 1 ''"}},
        {"readFromWavFile", [](Vizer& v) { return str(v.readFromWavFile("/a.wav", 1, 9)); }, "77",
         {"readFromWavFile /a.wav 1 9"}},
        {"saveToWavFile", [](Vizer& v) { return str(v.saveToWavFile("/a.wav", 0, 9, true)); }, "true",
         {"saveToWavFile /a.wav 0 9 1"}},
        {"currentRecorderIndex", [](Vizer& v) { return str(v.currentRecorderIndex()); }, "1", {"currentRecorderIndex"}},
        {"panic", [](Vizer& v) { v.panic(); return std::string(); }, "", {"panic"}},
        {"getLinkRef", [](Vizer& v) { return str(v.getLinkRef() == &gLinkRef); }, "true", {"getLinkRef"}},
        {"isLinkEnabled", [](Vizer& v) { return str(v.isLinkEnabled()); }, "true", {"isLinkEnabled"}},
        {"getAudioDevices", [](Vizer& v) { return str(v.getAudioDevices()); }, "map of 1", {"getAudioDevices"}},
        {"getSoundDeviceIndex", [](Vizer& v) { return str(v.getSoundDeviceIndex()); }, "3", {"getSoundDeviceIndex"}},
        {"resetToBeatTime", [](Vizer& v) { v.resetToBeatTime(); return std::string(); }, "", {"resetToBeatTime"}},
    };
    for (const Case& c : cases) {
        OpsRig rig;
        EXPECT_EQ(c.op(*rig.vizer), c.answer) << c.name;
        EXPECT_EQ(rig.device.calls, c.calls) << c.name;
    }

    OpsRig rig;
    // Any value other than 0 will do; it makes the reset visible, since the reference could
    // otherwise have been 0 from the start.
    rig.graph->beatReferenceSampleTime = 512.0;
    rig.vizer->resetToBeatTime();
    EXPECT_EQ(rig.graph->beatReferenceSampleTime, 0.0);  // the graph's reference first, then the device's
}

TEST(VizerOperations, AudioDeviceOperationsNeedOnlyADevice) {
    std::shared_ptr<MidiMemoryBackend> system = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend use{system};
    CountingDevice device;
    // With a device but no graph the facade stays inactive, so each call that gets through below
    // is one that checks for the device and not for activation.
    Vizer v(&device, nullptr, ".crvs", ".crvp", "Corvan", false, "/res/", "/app/", "/shared/", "/caches/");
    EXPECT_EQ(v.getEnabledAudioDevice(), "hw:1");
    EXPECT_EQ(v.getAudioDevices().size(), 1u);
    EXPECT_EQ(v.getSoundDeviceIndex(), 3u);
    EXPECT_TRUE(v.isLinkEnabled());
    EXPECT_EQ(v.setupLink(&gLinkRef, nullptr), &gLinkRef);
    v.enableAudioDevice("hw:2", true);  // nothing to save without a graph
    EXPECT_EQ(v.getSoundSystems().names, (Strings{"JACK", "ALSA"}));
    EXPECT_TRUE(v.chooseSoundSystem("ALSA"));
    EXPECT_FALSE(v.isRecorderSupported());  // the others need the facade activated
    // The list has no "isRecorderSupported": that call was answered by the guard with false,
    // although this device would have said true.
    EXPECT_EQ(device.calls,
              (Strings{"getEnabledAudioDevice", "getAudioDevices", "getSoundDeviceIndex", "isLinkEnabled", "setupLink",
                       "enableAudioDevice hw:2", "getSoundSystems", "chooseSoundSystem ALSA"}));

    OpsRig rig;
    // With a graph present, the second argument decides about saving: false switches the device
    // without saving, true switches it and saves once. The device is told either way.
    rig.vizer->enableAudioDevice("hw:3", false);
    EXPECT_EQ(rig.graph->settingsSaves, 0);
    rig.vizer->enableAudioDevice("hw:4", true);
    EXPECT_EQ(rig.graph->settingsSaves, 1);
    EXPECT_EQ(rig.device.calls, (Strings{"enableAudioDevice hw:3", "enableAudioDevice hw:4"}));
}

TEST(VizerOperations, TopControllerTypes) {
    // The neighbours 15, 17, 31 and 33 show that the values are compared exactly. A bit test would
    // also accept 17 and 33, which contain the bits of 16 and 32.
    for (int type : {0, 3, 8, 15, 16, 17, 31, 32, 33, 64})
        EXPECT_EQ(Vizer::isTopControllerType(type), type == 16 || type == 32) << type;
}

}  // namespace
