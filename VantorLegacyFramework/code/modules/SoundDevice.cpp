// SPDX-License-Identifier: GPL-3.0-or-later
// The base behaviour of the audio device: links, the UI forwards and the notifications. Most
// operations do nothing here; a host's subclass overrides what its host offers.

#include "SoundDevice.h"

#include <iterator>
#include <utility>

#include "Graph.h"
#include "Notifications.h"
#include "Vizer.h"
#include "foundation/IOChannel.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"

// Supplies the default audio device, which mostly offers nothing itself but carries engine events
// to the user interface. Parameter values and MIDI key displays go straight to the UI object on
// the calling thread, while hiding a widget and posting a notification are deferred to the main
// thread through a weak reference. Events without text pass through notice, which off the main
// thread leaves a small record in a mailbox, and handleNotice later turns that record into a named
// notification. The shared state is the synthUI pointer: each forward loads it afresh, and a null
// pointer drops the forward.
std::atomic<unsigned> SoundDevice::_soundDeviceCount{0};

namespace {

// The text as valid UTF-8: each byte that does not start a well-formed sequence (overlong forms,
// surrogates and code points above U+10FFFF included) becomes U+FFFD.
std::string validUtf8(const std::string& text) {
    // The three UTF-8 bytes of U+FFFD. One bad byte grows to three, so the result can outgrow the
    // space reserved below.
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        // Zero marks a byte that cannot start a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
        size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // E0 80 to E0 9F would encode values below U+0800, which fit in two bytes.
            if (c == 0xE0) lo = 0xA0;
            // ED A0 would begin the surrogates at U+D800.
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            // F0 80 to F0 8F would encode values below U+10000, which fit in three bytes.
            if (c == 0xF0) lo = 0x90;
            // F4 90 would begin at U+110000, past the last code point.
            if (c == 0xF4) hi = 0x8F;
        }
        // The length test also rejects a sequence cut off by the end of the text, and keeps the
        // loop below from reading past it.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char b = p[i + k];
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += kReplacement;
            // Only one byte is skipped, so a good character after a bad lead byte survives: E2 41
            // gives U+FFFD and then "A", while a cut-off E2 82 gives two U+FFFD.
            ++i;
        }
    }
    return out;
}

}  // namespace

// The atomic increment gives devices made at the same time different indexes, and destruction does
// not give an index back. The index is part of a plug-in's recorder file names, so instances do
// not share takes: device 2, slot 0 uses "recorder-audio-plugin-2.00".
SoundDevice::SoundDevice()
    : soundDeviceIndex(++_soundDeviceCount) {}

SoundDevice::~SoundDevice() {
    // Records queued by notice hold a bare pointer to this device. They are withdrawn first, since
    // one delivered after destruction would call handleNotice on a dead object.
    platform::MainQueue::shared().cancelRealTimeCalls(this);
    // A normal close: operations already queued on a channel finish before it goes.
    for (auto& channel : recorderChannels) channel.reset();
    synthUI.store(nullptr);
}

// --- links and life cycle

void SoundDevice::setVizer(Vizer* v) { vizer = v; }
Vizer* SoundDevice::getVizer() { return vizer; }
// Nothing waits here: a forward that has already loaded the old pointer may still be using it, so
// whoever clears the pointer must let such calls finish before destroying the UI object.
void SoundDevice::setSynthUIProtocol(ZVSynthUIProtocol* ui) { synthUI.store(ui, std::memory_order_seq_cst); }
void SoundDevice::init() {}
void SoundDevice::start() {}
bool SoundDevice::isStarted() { return false; }
void SoundDevice::panic() { notifyPanic(); }

// --- tempo sharing: none in the base device

void SoundDevice::resetToBeatTime() {}
void* SoundDevice::setupLink(void*, void*) { return nullptr; }
void* SoundDevice::getLinkRef() { return nullptr; }
void SoundDevice::setLinkSessionTempoCallback(void*, void*) {}
bool SoundDevice::isLinkEnabled() { return false; }
bool SoundDevice::isRecorderSupported() { return false; }

// --- looper feedback, clipboard and sharing: none in the base device

void SoundDevice::playTriggerChanged(bool) {}
void SoundDevice::recordTriggerChanged(bool) {}
void SoundDevice::overdubTriggerChanged(bool) {}
void SoundDevice::audioCopy(const std::string&, const std::string&, double) {}
void SoundDevice::audioPaste() {}
void SoundDevice::audioOpenWith(const std::string&, const std::string&, double) {}
void SoundDevice::applyUIChanges() {}

// --- UI forwards

void SoundDevice::uiReceiveValueFromSynth(const std::string& name, float value) {
    // The pointer is loaded once, so the null test and the call use the same object even if
    // another thread changes synthUI in between.
    if (ZVSynthUIProtocol* ui = synthUI.load(std::memory_order_acquire)) ui->uiReceiveValueFromSynth(name, value);
}

// Without a UI object nothing is queued, so a change sent before one is registered is not replayed
// later.
void SoundDevice::uiHiddenFromSynth(const std::string& name, bool hidden) {
    ZVSynthUIProtocol* current = synthUI.load(std::memory_order_acquire);
    if (!current) return;
    // The deferred call gets its own copy of the name, so it does not depend on how long the
    // caller's string lives.
    dispatchOnMainThreadIfNecessary([weak = current->weakReference(), name, hidden] {
        if (auto ui = weak.lock()) ui->uiHiddenFromSynth(name, hidden);
    });
}

// --- MIDI output: none in the base device

void SoundDevice::sendAudiobusMIDI(uint64_t, std::vector<uint8_t>&) {}
void SoundDevice::sendPluginMIDI(uint64_t, std::vector<uint8_t>&) {}
void SoundDevice::setMidiOutputBlock(MidiOutputBlock) {}

// --- notifications

void SoundDevice::postOnMainThread(std::function<void(platform::NotificationCenter&)> post) {
    ZVSynthUIProtocol* current = synthUI.load(std::memory_order_acquire);
    if (!current) return;
    dispatchOnMainThreadIfNecessary([weak = current->weakReference(), post = std::move(post)] {
        if (auto ui = weak.lock())
            if (platform::NotificationCenter* centre = ui->notificationCenter()) post(*centre);
    });
}

void SoundDevice::notice(Notice what, int value) {
    // A notice raised on the main thread is handled before this returns, so it can overtake
    // records still waiting in the mailbox.
    if (platform::MainQueue::shared().isMainThread()) {
        handleNotice(what, value);
        return;
    }
    platform::MainQueue::shared().postFromRealTime(
        [](void* device, uint64_t w, uint64_t v) {
            // The value travels sign-extended in 64 bits, so a negative number survives: -1 is
            // sent as all ones and comes back as -1.
            const auto value = static_cast<int>(static_cast<int64_t>(v));
            static_cast<SoundDevice*>(device)->handleNotice(static_cast<Notice>(w), value);
        },
        this, static_cast<uint64_t>(what), static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// Both paths of notice end here, on the main thread. For a program change the graph is called
// before the notification is handed over, so observers run after that call.
void SoundDevice::handleNotice(Notice what, int value) {
    // The notification each notice posts, by Notice; program and bank changes carry their number.
    static const char* const kNames[] = {ZVPanicNotification,         ZVAllNotesOff,
                                         ZVProgramChangeNotification, ZVBankChangeNotification,
                                         ZVKeyboardOffsetLoadedNotification, ZVSyncSettingsNotification,
                                         ZVTempoChangedNotification,  ZVSyncMIDIInputSettingsNotification,
                                         ZVAudioDeviceChangedNotification};
    // The enum value is the table position, for example ProgramChange is 2 and picks the third
    // name. A new Notice needs its name at the same position; a value past the table is dropped.
    const auto index = static_cast<size_t>(what);
    if (index >= std::size(kNames)) return;
    // The recall runs whether or not there is a UI object.
    if (what == Notice::ProgramChange)
        if (Graph* graph = vizer ? vizer->graph() : nullptr) graph->recallPresetFromProgramChange(value);
    const char* name = kNames[index];
    if (what == Notice::ProgramChange || what == Notice::BankChange)
        postOnMainThread([name, value](platform::NotificationCenter& c) { c.post(name, value); });
    else
        postOnMainThread([name](platform::NotificationCenter& c) { c.post(name); });
}

void SoundDevice::notifyPanic() { notice(Notice::Panic); }
void SoundDevice::notifyAllNotesOff() { notice(Notice::AllNotesOff); }
void SoundDevice::notifyHandleProgramChange(int program) { notice(Notice::ProgramChange, program); }
void SoundDevice::notifyHandleBankChange(int bank) { notice(Notice::BankChange, bank); }
void SoundDevice::notifyKeyboardOffsetLoaded() { notice(Notice::KeyboardOffsetLoaded); }

// Three strings do not fit the mailbox's two-number record, so this bypasses notice and moves them
// into the closure. They are cleaned up as UTF-8 only when it runs, and not at all if the UI
// object has gone.
void SoundDevice::notifySavedStateRestored(std::string description, std::string bank, std::string name) {
    postOnMainThread([description = std::move(description), bank = std::move(bank),
                      name = std::move(name)](platform::NotificationCenter& c) {
        c.post(ZVSavedStateRestoredNotification, {},
               {{"description", validUtf8(description)}, {"bank", validUtf8(bank)}, {"name", validUtf8(name)}});
    });
}

void SoundDevice::notifySettingsChanged() { notice(Notice::SettingsChanged); }
void SoundDevice::notifyTempoChanged() { notice(Notice::TempoChanged); }
void SoundDevice::notifyMIDIInputSettingsChanged() { notice(Notice::MidiInputSettingsChanged); }
void SoundDevice::notifyAudioDeviceChanged() { notice(Notice::AudioDeviceChanged); }

// --- incoming MIDI notes on the keyboards

void SoundDevice::displayMidiKeyState(float velocity, int touchIndex, int noteIndex, bool active) {
    if (ZVSynthUIProtocol* ui = synthUI.load(std::memory_order_acquire)) ui->displayMidiKeyStateWithVelocity(velocity, touchIndex, noteIndex, active);
}

void SoundDevice::displayMidiKeyPressure(float pressure, int touchIndex, int noteIndex) {
    if (ZVSynthUIProtocol* ui = synthUI.load(std::memory_order_acquire)) ui->displayMidiKeyPressure(pressure, touchIndex, noteIndex);
}

// The new note comes first and the old one second, here and in the UI call. Both are ints, so
// swapping them would still compile.
void SoundDevice::displayMidiKeyNoteChange(int noteIndex, int oldNoteIndex) {
    if (ZVSynthUIProtocol* ui = synthUI.load(std::memory_order_acquire)) ui->displayMidiKeyNoteChange(noteIndex, oldNoteIndex);
}

void SoundDevice::setMidiKeyHeld(int noteIndex) {
    if (ZVSynthUIProtocol* ui = synthUI.load(std::memory_order_acquire)) ui->setMidiKeyHeldWithNoteIndex(noteIndex);
}

// --- audio hardware: none in the base device

std::map<std::string, AudioDeviceInfo> SoundDevice::getAudioDevices() { return {}; }

// The identifier is stored before the notice, so an observer asking for the enabled device gets
// the new one. It is not checked against the device list, and choosing the same device again
// notifies again.
void SoundDevice::enableAudioDevice(const std::string& identifier) {
    enabledAudioDevice = identifier;
    notifyAudioDeviceChanged();
}

std::string SoundDevice::getEnabledAudioDevice() { return enabledAudioDevice; }

// Goes through the virtual getAudioDevices, so a subclass that only supplies a list gets a working
// lookup. If two entries share the identifier, the first by display name wins.
AudioDeviceInfo SoundDevice::getEnabledAudioDeviceInfo() {
    for (const auto& [displayName, info] : getAudioDevices())
        if (info.identifier == enabledAudioDevice) return info;
    return {};
}

unsigned SoundDevice::getAudioDeviceInputChannels(unsigned) { return 0; }
unsigned SoundDevice::getAudioDeviceOutputChannels(unsigned) { return 0; }
unsigned SoundDevice::getSoundDeviceIndex() const { return soundDeviceIndex; }

void SoundDevice::midiOutputCopy(int64_t, const std::vector<uint8_t>&) {}

SoundSystems SoundDevice::getSoundSystems() { return {}; }
bool SoundDevice::chooseSoundSystem(const std::string&) { return false; }
