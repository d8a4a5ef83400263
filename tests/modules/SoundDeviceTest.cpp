// SPDX-License-Identifier: GPL-3.0-or-later
// The audio device's base behaviour: notifications posted on the UI object's centre on the main
// thread, the UI forwards, the audio-device list, the device index and the main-thread hand-over.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Notifications.h"
#include "ScreenNotifications.h"
#include "SoundDevice.h"
#include "TestGraph.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"

namespace {

// Drives a SoundDevice with a recording UI object and compares what reaches it. Calls are made
// either from the test's own thread, which counts as the main one, or from a short-lived worker.
// Work that a worker leaves on the process-wide main queue stays there until a test drains the
// queue by hand, so a test can look at the state before and after delivery. One table of notify
// calls feeds several tests, while recalls, strings, direct forwards, the device list and the
// index have tests of their own.
void drainMainQueue() { platform::MainQueue::shared().runUntilIdle(); }

// Joins before returning, so the work is finished and whatever it wrote to captured locals can be
// read without a lock. Work it handed to the main queue is still pending.
void runOnOtherThread(const std::function<void()>& work) {
    std::thread t(work);
    t.join();
}

// Every notification posted on a centre, with whether it arrived on the main thread.
struct Posted {
    std::string name;
    platform::NotificationValue object;
    std::map<std::string, platform::NotificationValue> userInfo;
    // Taken inside the callback, so it tells where the delivery ran, not where the notify call was
    // made.
    bool onMainThread;
};

// The callback holds this object's address, so an Observer must stay where it was built and must
// not be copied or moved.
struct Observer {
    std::vector<Posted> posted;
    // Held by reference and used again in the destructor: the UI object that owns the centre has
    // to outlive the observer.
    platform::NotificationCenter& centre;
    platform::NotificationCenter::Token token;
    explicit Observer(platform::NotificationCenter& c) : centre(c) {
        token = centre.addObserver("", [this](const platform::Notification& n) {
            // The notification is only borrowed here, so its fields are copied for checks made
            // after the callback has returned.
            posted.push_back({n.name, n.object, n.userInfo, platform::MainQueue::shared().isMainThread()});
        });
    }
    // Without this the centre would keep a callback into a destroyed object, and the next loop
    // pass of a test would post into it.
    ~Observer() { centre.removeObserver(token); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : posted) out.push_back(p.name);
        return out;
    }
};

// Members are destroyed in reverse order, the device before the UI object. Tests may therefore end
// with the UI still set on the device.
class SoundDeviceTest : public ::testing::Test {
protected:
    // The queue is shared with the other tests, so leftovers would upset the checks on
    // pendingCount().
    void SetUp() override { drainMainQueue(); }
    // Runs before the fixture's members are destroyed, so work still queued meets a live device,
    // and a UI object unless the test reset it.
    void TearDown() override { drainMainQueue(); }

    // Held by pointer so that a test can destroy the UI object halfway through.
    std::unique_ptr<RecordingUI> ui = std::make_unique<RecordingUI>();
    SoundDevice device;
};

struct NotifyCase {
    const char* label;
    std::function<void(SoundDevice&)> call;
    std::string name;
    // Left default-constructed for the notices that carry no object.
    platform::NotificationValue object;
};

// Different calls may share a name: panic and notifyPanic both give "ZV:Panic", and
// enableAudioDevice announces itself as notifyAudioDeviceChanged does. Bank 130 lies above the
// 7-bit MIDI limit of 127 and must arrive unreduced. The fixture's device has no Vizer, so the
// program change row checks the post alone.
std::vector<NotifyCase> notifyCases() {
    return {
        {"panic", [](SoundDevice& d) { d.panic(); }, "ZV:Panic", {}},
        {"notifyPanic", [](SoundDevice& d) { d.notifyPanic(); }, "ZV:Panic", {}},
        {"allNotesOff", [](SoundDevice& d) { d.notifyAllNotesOff(); }, "ZV:AllNotesOff", {}},
        {"programChange", [](SoundDevice& d) { d.notifyHandleProgramChange(17); }, "ZV:ProgramChange", 17},
        {"bankChange", [](SoundDevice& d) { d.notifyHandleBankChange(130); }, "ZV:BankChange", 130},
        {"keyboardOffset", [](SoundDevice& d) { d.notifyKeyboardOffsetLoaded(); }, "ZV:KeyboardOffsetLoaded", {}},
        {"savedState", [](SoundDevice& d) { d.notifySavedStateRestored("d", "b", "n"); }, "ZV:SavedStateRestored", {}},
        {"settings", [](SoundDevice& d) { d.notifySettingsChanged(); }, "ZV:SyncSettings", {}},
        {"tempo", [](SoundDevice& d) { d.notifyTempoChanged(); }, "ZV:TempoChanged", {}},
        {"midiInput", [](SoundDevice& d) { d.notifyMIDIInputSettingsChanged(); }, "ZV:SyncMIDIInputSettings", {}},
        {"audioDevice", [](SoundDevice& d) { d.notifyAudioDeviceChanged(); }, "ZV:AudioDeviceChanged", {}},
        {"enableAudioDevice", [](SoundDevice& d) { d.enableAudioDevice("x"); }, "ZV:AudioDeviceChanged", {}},
    };
}

}  // namespace

// The values are spelled out because they can't be derived from the constants' names: some keep
// the "Notification" ending and others drop it. A listener registered under the literal text would
// miss a notice whose value changed.
TEST(NotificationsTest, ExportedNamesHaveTheirExactValues) {
    const std::vector<std::pair<const char*, std::string>> table = {
        {ZVPanicNotification, "ZV:Panic"},
        {ZVAllNotesOff, "ZV:AllNotesOff"},
        {ZVProgramChangeNotification, "ZV:ProgramChange"},
        {ZVBankChangeNotification, "ZV:BankChange"},
        {ZVKeyboardOffsetLoadedNotification, "ZV:KeyboardOffsetLoaded"},
        {ZVSavedStateRestoredNotification, "ZV:SavedStateRestored"},
        {ZVSyncSettingsNotification, "ZV:SyncSettings"},
        {ZVTempoChangedNotification, "ZV:TempoChanged"},
        {ZVSyncMIDIInputSettingsNotification, "ZV:SyncMIDIInputSettings"},
        {ZVAudioDeviceChangedNotification, "ZV:AudioDeviceChanged"},
        {ZVRefreshMIDIPortsNotification, "ZV:RefreshMIDIPorts"},
        {ZVRefreshAudioDevicesNotification, "ZV:RefreshAudioDevices"},
        {ZVAppFullyRunning, "ZV:AppFullyRunning"},
        {ZVShowArpeggiatorMenuPanel, "ZV:ShowArpeggiatorMenuPanel"},
        {ZVShowReviewPopupNotification, "ZV:ShowReviewPopupNotification"},
        {ZVSavedTimbresNotification, "ZV:SavedTimbre"},
        {ZVProgramChangeAssignmentNotification, "ZV:ProgramChangeAssigment"},
        {ZVReloadTimbresNotification, "ZV:ReloadTimbres"},
        // The screens' names.
        {ZVHidePresetsPanelNotification, "ZV:HidePresetsPanel"},
        {ZVVideoCreationShowTitleDialogNotification, "ZV:VideoCreationShowTitleDialog"},
        {ZVShowWritingTutorialPresetsManualNotification, "ZV:ShowWritingTutorialPresetsManual"},
        {ZVShowTopControllerCompletedNotification, "ZV:ShowTopControllerCompleted"},
        {ZVOpenURLNotification, "ZV:OpenURL"},
        {ZVLeaveReviewRatingNotification, "ZV:LeaveReviewRatingNotification"},
        {ZVLeaveReviewFeedbackNotification, "ZV:LeaveReviewFeedbackNotification"},
        {ZVMetalGraphicsPreparedNotification, "ZV:MetalGraphicsPreparedNotification"},
    };
    // The right side is a std::string, so this compares text and not pointers.
    for (const auto& [constant, value] : table) EXPECT_EQ(constant, value);
}

TEST(NotificationsTest, DispatchRunsAtOnceOnTheMainThreadAndLaterFromAnother) {
    // This test doesn't use the fixture, so it has to clear the queue itself.
    drainMainQueue();
    std::vector<std::string> order;
    dispatchOnMainThreadIfNecessary([&] { order.push_back("main"); });
    order.push_back("after main call");

    bool ranOnMain = false;
    runOnOtherThread([&] {
        // The inner block runs after the worker has ended. It may still refer to order and
        // ranOnMain because both belong to the test body, which is alive until the drain.
        dispatchOnMainThreadIfNecessary([&] {
            order.push_back("worker");
            ranOnMain = platform::MainQueue::shared().isMainThread();
        });
    });
    // Recorded after the join but before the drain. Had the worker run its block itself, "worker"
    // would come before this entry.
    order.push_back("after worker call");
    drainMainQueue();

    EXPECT_EQ(order, (std::vector<std::string>{"main", "after main call", "after worker call", "worker"}));
    EXPECT_TRUE(ranOnMain);
}

TEST_F(SoundDeviceTest, EachNotifyOperationPostsItsNameAtOnceOnTheMainThread) {
    device.setSynthUIProtocol(ui.get());
    for (const auto& c : notifyCases()) {
        SCOPED_TRACE(c.label);
        // Made anew for each row, so the count of one covers this call alone.
        Observer seen(ui->centre);
        c.call(device);
        // Posted before the call returned: nothing is left on the queue for it.
        ASSERT_EQ(seen.posted.size(), 1u);
        EXPECT_EQ(seen.posted[0].name, c.name);
        EXPECT_EQ(seen.posted[0].object, c.object);
        EXPECT_TRUE(seen.posted[0].onMainThread);
        EXPECT_EQ(platform::MainQueue::shared().pendingCount(), 0u);
    }
}

// The same table as on the main thread, with the drain as the dividing line: nothing may be heard
// before it, and exactly one notice after it.
TEST_F(SoundDeviceTest, NotifyFromAnotherThreadPostsLaterOnTheMainThread) {
    device.setSynthUIProtocol(ui.get());
    for (const auto& c : notifyCases()) {
        SCOPED_TRACE(c.label);
        Observer seen(ui->centre);
        runOnOtherThread([&] { c.call(device); });
        EXPECT_TRUE(seen.posted.empty());
        drainMainQueue();
        ASSERT_EQ(seen.posted.size(), 1u);
        EXPECT_EQ(seen.posted[0].name, c.name);
        EXPECT_EQ(seen.posted[0].object, c.object);
        EXPECT_TRUE(seen.posted[0].onMainThread);
    }
}

TEST_F(SoundDeviceTest, WithoutUIObjectNothingIsPostedOrCalled) {
    // Listens on a UI object that is never given to the device, so anything heard would have come
    // from a stale or wrongly shared pointer.
    Observer seen(ui->centre);
    for (const auto& c : notifyCases()) {
        SCOPED_TRACE(c.label);
        c.call(device);
        runOnOtherThread([&] { c.call(device); });
    }
    device.uiReceiveValueFromSynth("vcf0_freq_k", 0.5f);
    device.uiHiddenFromSynth("vcf0_freq_k", true);
    device.displayMidiKeyState(1.0f, 0, 60, true);
    device.displayMidiKeyPressure(0.5f, 0, 60);
    device.displayMidiKeyNoteChange(61, 60);
    device.setMidiKeyHeld(60);
    // Gives whatever the worker calls may have queued its chance to run before the records are
    // checked.
    drainMainQueue();
    EXPECT_TRUE(seen.posted.empty());
    EXPECT_TRUE(ui->values.empty());
    EXPECT_TRUE(ui->hidden.empty());
    EXPECT_TRUE(ui->keyCalls.empty());
}

TEST_F(SoundDeviceTest, DeferredCallsAreDroppedWhenTheUIObjectIsGone) {
    device.setSynthUIProtocol(ui.get());
    runOnOtherThread([&] {
        for (const auto& c : notifyCases()) c.call(device);
        // Adds a deferred UI forward, which carries a string, to the deferred notices.
        device.uiHiddenFromSynth("vcf0_freq_k", true);
    });
    // Guards against an empty success: if nothing were pending, the drain below would prove
    // nothing. The exact number of queue entries is left open.
    EXPECT_GT(platform::MainQueue::shared().pendingCount(), 0u);
    // The UI object goes before the main queue runs, taking itself off the device as the panels
    // do in their destructors: what was deferred must not touch it (the address sanitizer catches
    // a use after free). The notices left by other threads look the UI object up when they are
    // delivered, so a UI object must never go while the device still names it.
    device.setSynthUIProtocol(nullptr);
    ui.reset();
    drainMainQueue();
}

TEST_F(SoundDeviceTest, DeferredNoticesGoToTheUIObjectInForceWhenDelivered) {
    // A notice from the render thread travels as a plain record, without a reference to any UI
    // object: the one in force when the main thread delivers it hears it, the one it replaced
    // does not, and one that is gone is never touched.
    device.setSynthUIProtocol(ui.get());
    // Declared before its observer, so the observer is removed while this centre still exists.
    RecordingUI later;
    Observer seenLater(later.centre);
    Observer seenFirst(ui->centre);
    runOnOtherThread([&] { device.notifyTempoChanged(); });
    // The switch falls between the call and its delivery, the only moment at which the two UI
    // objects can be told apart.
    device.setSynthUIProtocol(&later);
    drainMainQueue();
    EXPECT_EQ(seenLater.names(), std::vector<std::string>{"ZV:TempoChanged"});
    EXPECT_TRUE(seenFirst.posted.empty());
    // The second UI object is local to this test, while the device lives on in the fixture through
    // the final drain. The device must let go of it first.
    device.setSynthUIProtocol(nullptr);
}

TEST_F(SoundDeviceTest, SavedStateRestoredCarriesItsThreeStrings) {
    device.setSynthUIProtocol(ui.get());
    Observer seen(ui->centre);
    std::string description = "Warm pad", bank = "PADS", name = "GLASS";
    runOnOtherThread([&] { device.notifySavedStateRestored(description, bank, name); });
    // The block holds copies: the caller's strings may change before it runs.
    description = bank = name = "changed";
    drainMainQueue();
    ASSERT_EQ(seen.posted.size(), 1u);
    const auto& info = seen.posted[0].userInfo;
    // Exactly three entries, so an extra key fails the test as well as a missing one.
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info.at("description"), platform::NotificationValue(std::string("Warm pad")));
    EXPECT_EQ(info.at("bank"), platform::NotificationValue(std::string("PADS")));
    EXPECT_EQ(info.at("name"), platform::NotificationValue(std::string("GLASS")));
}

// Malformed bytes must not cost the notice its description: they are replaced and the rest of the
// text is kept.
TEST_F(SoundDeviceTest, SavedStateStringsThatAreNotUtf8StillGetAValue) {
    device.setSynthUIProtocol(ui.get());
    Observer seen(ui->centre);
    // U+FFFD, the Unicode replacement character, in UTF-8.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // The number of replacements matters. C0 can't start a sequence and AF can't stand alone,
    // which gives two. After ED the byte A0 is not allowed, so ED, A0 and 80 each become one,
    // which gives three. The cut-off C3 gives one. The literal "A\xFF" "B" is split because the
    // hex escape would otherwise take in the B.
    const std::vector<Case> cases = {
        {"CAF\xC3\x89 \xE2\x99\xAA \xF0\x9F\x8E\xB9", "CAF\xC3\x89 \xE2\x99\xAA \xF0\x9F\x8E\xB9"},  // valid, kept
        {"A\xFF" "B", "A" + replacement + "B"},                                            // stray byte
        {"A\xC3", "A" + replacement},                                                      // truncated sequence
        {"\xC0\xAF", replacement + replacement},                                           // overlong form
        {"\xED\xA0\x80", replacement + replacement + replacement},                         // surrogate
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},       // above U+10FFFF
        {"", ""},
    };
    // Called on the main thread, so each notice is posted at once and the entry at i belongs to
    // case i.
    for (const auto& c : cases) device.notifySavedStateRestored(c.in, "bank", "name");
    ASSERT_EQ(seen.posted.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.posted[i].userInfo.at("description"), platform::NotificationValue(cases[i].out));
    }
}

namespace {

// A graph that logs program-change recalls into a log the test shares with an observer.
class RecallGraph : public TestGraph {
public:
    // Borrowed, and used without a check: it must be set before the first recall and outlive the
    // graph.
    std::vector<std::string>* log = nullptr;
    void recallPresetFromProgramChange(int program) override { log->push_back("recall " + std::to_string(program)); }
};

// A device with a Vizer and a graph behind it, which a program change needs to reach a preset. The
// device is declared first and so destroyed last, after both objects that were connected to it.
struct RecallEngine {
    SoundDevice device;
    std::unique_ptr<RecallGraph> graph = std::make_unique<RecallGraph>();
    std::unique_ptr<Vizer> vizer;
    explicit RecallEngine(std::vector<std::string>* log) {
        graph->log = log;
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, "/res/", "/app/",
                                        "/shared/", "/caches/");
        device.setVizer(vizer.get());
    }
    // The order is spelled out because the members alone would go the other way, with the Vizer
    // destroyed before the graph. It is deactivated first, while the graph it was given still
    // exists.
    ~RecallEngine() {
        vizer->deactivate();
        graph.reset();
        vizer.reset();
    }
};

}  // namespace

TEST_F(SoundDeviceTest, ProgramChangeRecallsThePresetThenPosts) {
    std::vector<std::string> log;
    RecallEngine engine(&log);
    engine.device.setSynthUIProtocol(ui.get());
    // Writes into the same log as the graph, which makes the order of recall and post visible.
    const auto token = ui->centre.addObserver(ZVProgramChangeNotification, [&](const platform::Notification& n) {
        log.push_back("posted " + std::to_string(std::get<int>(n.object)));
    });

    engine.device.notifyHandleProgramChange(5);
    EXPECT_EQ(log, (std::vector<std::string>{"recall 5", "posted 5"}));

    log.clear();
    // From a worker both halves wait: neither the recall nor the post may show before the drain,
    // and then they come in the same order as on the main thread.
    runOnOtherThread([&] { engine.device.notifyHandleProgramChange(9); });
    EXPECT_TRUE(log.empty());
    drainMainQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"recall 9", "posted 9"}));
    // The callback refers to the local log, while the centre belongs to the fixture and lives
    // longer.
    ui->centre.removeObserver(token);
}

TEST_F(SoundDeviceTest, ProgramChangeRecallsWithoutAUIObject) {
    std::vector<std::string> log;
    RecallEngine engine(&log);
    // No UI object is set, so a recall must not depend on there being one to notify: 3 is recalled
    // at once and 4 at the drain.
    engine.device.notifyHandleProgramChange(3);
    runOnOtherThread([&] { engine.device.notifyHandleProgramChange(4); });
    drainMainQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"recall 3", "recall 4"}));
}

TEST_F(SoundDeviceTest, ProgramChangeDeferredPastTheDeviceIsDropped) {
    std::vector<std::string> log;
    {
        // The inner scope ends the engine with its recall still queued. The log stays outside so
        // that it can be checked afterwards.
        RecallEngine engine(&log);
        runOnOtherThread([&] { engine.device.notifyHandleProgramChange(2); });
    }
    // Device, facade and graph are gone: the queued recall must not reach them.
    drainMainQueue();
    EXPECT_TRUE(log.empty());
}

// Unlike the notices, these calls skip the main queue: the UI object is entered on whichever
// thread calls the device.
TEST_F(SoundDeviceTest, KeyDisplayAndValuesGoToTheUIOnTheCallingThread) {
    device.setSynthUIProtocol(ui.get());
    runOnOtherThread([&] {
        device.displayMidiKeyState(0.75f, 2, 64, true);
        device.displayMidiKeyState(0.0f, 2, 64, false);
        device.displayMidiKeyPressure(0.25f, 3, 65);
        device.displayMidiKeyNoteChange(67, 65);
        device.setMidiKeyHeld(70);
        device.uiReceiveValueFromSynth("vcf0_freq_k", 0.5f);
    });
    // Delivered before the worker ended, with nothing deferred.
    EXPECT_EQ(platform::MainQueue::shared().pendingCount(), 0u);
    ASSERT_EQ(ui->keyCalls.size(), 5u);
    // Compares one recorded call. Kinds that lack an argument are expected with a filler: 0 for
    // value, false for active and, for "held", -1 for b.
    const auto expect = [&](size_t i, const char* kind, float value, int a, int b, bool active) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ui->keyCalls[i].kind, kind);
        EXPECT_FLOAT_EQ(ui->keyCalls[i].value, value);
        EXPECT_EQ(ui->keyCalls[i].a, a);
        EXPECT_EQ(ui->keyCalls[i].b, b);
        EXPECT_EQ(ui->keyCalls[i].active, active);
    };
    expect(0, "state", 0.75f, 2, 64, true);
    expect(1, "state", 0.0f, 2, 64, false);
    expect(2, "pressure", 0.25f, 3, 65, false);
    // The new key comes first and the old one second: 67 replaces 65.
    expect(3, "change", 0.0f, 67, 65, false);
    expect(4, "held", 0.0f, 70, -1, false);
    EXPECT_EQ(ui->values, (std::vector<std::pair<std::string, float>>{{"vcf0_freq_k", 0.5f}}));
}

TEST_F(SoundDeviceTest, HiddenFlagReachesTheUIOnTheMainThread) {
    device.setSynthUIProtocol(ui.get());
    device.uiHiddenFromSynth("lfo0_rate_k", true);
    // Checked without a drain, since a call made on the main thread is delivered before it
    // returns.
    EXPECT_EQ(ui->hidden, (std::vector<std::pair<std::string, bool>>{{"lfo0_rate_k", true}}));

    ui->hidden.clear();
    {
        std::string name = "lfo0_shape_s";
        // The string dies at the end of this scope, so the deferred call has to own a copy of the
        // name.
        runOnOtherThread([&] { device.uiHiddenFromSynth(name, false); });
    }  // the caller's string is gone before the deferred call runs
    EXPECT_TRUE(ui->hidden.empty());
    drainMainQueue();
    EXPECT_EQ(ui->hidden, (std::vector<std::pair<std::string, bool>>{{"lfo0_shape_s", false}}));
}

// Fixes the defaults a derived device inherits: asking for a channel count with an empty device
// list gives 0, and asking for the enabled device gives a blank record.
TEST_F(SoundDeviceTest, BaseDeviceOffersNoHardwareAndNoExtras) {
    EXPECT_FALSE(device.isStarted());
    EXPECT_FALSE(device.isRecorderSupported());
    EXPECT_FALSE(device.isLinkEnabled());
    EXPECT_EQ(device.setupLink(nullptr, nullptr), nullptr);
    EXPECT_EQ(device.getLinkRef(), nullptr);
    EXPECT_TRUE(device.getAudioDevices().empty());
    EXPECT_EQ(device.getAudioDeviceInputChannels(0), 0u);
    EXPECT_EQ(device.getAudioDeviceOutputChannels(0), 0u);
    EXPECT_EQ(device.getEnabledAudioDevice(), "");
    const AudioDeviceInfo info = device.getEnabledAudioDeviceInfo();
    EXPECT_EQ(info.text, "");
    EXPECT_EQ(info.identifier, "");
    EXPECT_EQ(info.value64, 0u);
    EXPECT_EQ(info.value32, 0);
}

// The base device lists no hardware, yet "x" is stored: the name is not checked against the list.
TEST_F(SoundDeviceTest, EnableAudioDeviceStoresItAndAnnouncesOnce) {
    device.setSynthUIProtocol(ui.get());
    Observer seen(ui->centre);
    device.enableAudioDevice("x");
    EXPECT_EQ(device.getEnabledAudioDevice(), "x");
    EXPECT_EQ(seen.names(), std::vector<std::string>{"ZV:AudioDeviceChanged"});
}

namespace {

// A device with a hardware list, as a standalone device would offer.
class ListingDevice : public SoundDevice {
public:
    // Sorted by the key, the display name, and not by the order of insertion. That order decides
    // which of two equal identifiers is found first.
    std::map<std::string, AudioDeviceInfo> devices;
    std::map<std::string, AudioDeviceInfo> getAudioDevices() override { return devices; }
};

}  // namespace

// The enabled string is matched against each entry's identifier, not its key. For "hw:0" two
// entries fit, and "Built-in" sorts ahead of the longer name it begins, so 11 is returned and not
// 33.
TEST(SoundDeviceAudioDevicesTest, EnabledInfoIsTheFirstListedMatchByName) {
    ListingDevice device;
    device.devices = {
        {"USB Interface", {"usb", "hw:2", 22, 2}},
        {"Built-in", {"pci", "hw:0", 11, 1}},
        {"Built-in (copy)", {"pci copy", "hw:0", 33, 3}},
        {"Default", {"default", "", 44, 4}},
    };
    struct Case {
        std::string enabled;
        std::string text;  // of the entry expected; empty for none
        uint64_t value64;
    };
    const std::vector<Case> cases = {
        {"hw:2", "usb", 22},
        {"hw:0", "pci", 11},  // "Built-in" sorts before "Built-in (copy)"
        {"", "default", 44},  // the empty identifier matches an empty one
        {"hw:9", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enabled);
        device.enableAudioDevice(c.enabled);
        const AudioDeviceInfo info = device.getEnabledAudioDeviceInfo();
        EXPECT_EQ(info.text, c.text);
        // With no match the whole record is blank: after enabling "hw:9" the identifier is empty
        // too and does not echo the request.
        EXPECT_EQ(info.identifier, c.text.empty() ? "" : c.enabled);
        EXPECT_EQ(info.value64, c.value64);
    }
}

TEST(SoundDeviceIndexTest, EachDeviceTakesTheNextIndex) {
    SoundDevice first;
    SoundDevice second;
    // Devices made by earlier tests have already used up indexes, so only the lower bound and the
    // step between neighbours can be fixed.
    EXPECT_GE(first.getSoundDeviceIndex(), 1u);
    EXPECT_EQ(second.getSoundDeviceIndex(), first.getSoundDeviceIndex() + 1);

    // Devices made on several threads at once still get distinct indexes.
    constexpr int kThreads = 8, kEach = 50;
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed.
    std::vector<std::vector<unsigned>> indexes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&indexes, t] {
            // Each device is destroyed at the end of this statement, so the 8 x 50 = 400 distinct
            // indexes also show that the index of a destroyed device is not handed out again.
            for (int i = 0; i < kEach; ++i) indexes[t].push_back(std::make_unique<SoundDevice>()->getSoundDeviceIndex());
        });
    for (auto& t : threads) t.join();
    std::vector<unsigned> all;
    for (const auto& v : indexes) all.insert(all.end(), v.begin(), v.end());
    // Sorting brings equal values side by side, which is what adjacent_find needs to see a
    // duplicate.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // Even the smallest new index lies above those taken earlier.
    EXPECT_GT(all.front(), second.getSoundDeviceIndex());
}
