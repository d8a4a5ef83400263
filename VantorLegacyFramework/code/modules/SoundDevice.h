// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio-device interface between the engine and whatever hosts it (audio hardware or a
// plug-in host), the user interface, the file system for recordings and the tempo-sharing service.
//
// The class is concrete: every operation has a base behaviour (most do nothing) and a
// host-specific subclass overrides what its host offers. The virtual operations are declared in
// their fixed slot order; keep it when adding to the class.
//
// SoundDevice.cpp holds the base behaviour and the notifications; SoundDeviceRecorder.cpp the
// recorder files and WAV export and import; the looper's disk side (processRecorderIO) lives
// with the recorder node.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Vizer;

namespace platform {
class NotificationCenter;
class IOChannel;
}  // namespace platform

// One stereo frame of a recording: left, right.
typedef float float2 __attribute__((vector_size(8)));

// The fields of a linear-PCM stream format that the recorder's export and import use.
struct AudioStreamBasicDescription {
    // formatFlags bits.
    static constexpr uint32_t kFlagIsFloat = 1u << 0;
    static constexpr uint32_t kFlagIsBigEndian = 1u << 1;
    static constexpr uint32_t kFlagIsSignedInteger = 1u << 2;
    static constexpr uint32_t kFlagIsPacked = 1u << 3;
    static constexpr uint32_t kFlagIsNonInterleaved = 1u << 5;

    double sampleRate = 0.0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;

    // The recorder files' format: two interleaved 32-bit float channels, 8 bytes a frame and a packet.
    static AudioStreamBasicDescription recorderFormat(double sampleRate) {
        AudioStreamBasicDescription f;
        f.sampleRate = sampleRate;
        f.formatFlags = kFlagIsFloat | kFlagIsPacked;
        f.bytesPerPacket = 8;
        f.framesPerPacket = 1;
        f.bytesPerFrame = 8;
        f.channelsPerFrame = 2;
        f.bitsPerChannel = 32;
        return f;
    }
};

// One entry of the audio-device list. The engine reads only the identifier; the other fields are
// filled by a standalone device and carried through unread.
struct AudioDeviceInfo {
    std::string text;
    std::string identifier;
    uint64_t value64 = 0;
    int32_t value32 = 0;
};

// The sound systems a device can play through (JACK, PulseAudio, ...), for the settings page.
// A device that plays through its host (the plug-in) offers none.
struct SoundSystems {
    std::vector<std::string> names;  // display names to choose from; empty: nothing to choose
    std::string current;             // the one in use
    std::string next;                // chosen for the next start, when it is not the one in use
    std::string problem;             // why the one in use does not play; empty while it plays
    std::string fallback;            // why the one in use is not the one chosen (it did not play)
    std::string device;              // the audio device the sound goes to; empty while none
};

// The engine-to-interface protocol: the object the shell registers with the device.
//
// The device holds it unretained. Calls it defers to the main thread go through a weak
// reference (weakReference()), so a deferred call whose object has been destroyed meanwhile is
// skipped. The UI object is destroyed on the main thread, where the deferred calls run, so a
// reference that locks stays valid for the call.
class ZVSynthUIProtocol {
public:
    ZVSynthUIProtocol() : self_(this, [](ZVSynthUIProtocol*) {}) {}
    // A copy is another object with its own weak-reference anchor.
    ZVSynthUIProtocol(const ZVSynthUIProtocol&) : ZVSynthUIProtocol() {}
    ZVSynthUIProtocol& operator=(const ZVSynthUIProtocol&) { return *this; }
    virtual ~ZVSynthUIProtocol() = default;

    // The private notification centre on which the device posts its "ZV:" notifications.
    virtual platform::NotificationCenter* notificationCenter() = 0;
    // A parameter's new value for its widget; called on any thread.
    virtual void uiReceiveValueFromSynth(const std::string& name, float value) = 0;
    // A parameter's widget shown or hidden; called on the main thread.
    virtual void uiHiddenFromSynth(const std::string& name, bool hidden) = 0;
    // Incoming MIDI notes shown on the on-screen keyboards; called on any thread.
    virtual void displayMidiKeyStateWithVelocity(float velocity, int touchIndex, int noteIndex, bool active) = 0;
    virtual void displayMidiKeyPressure(float pressure, int touchIdx, int noteIndex) = 0;
    virtual void displayMidiKeyNoteChange(int noteIndex, int oldNoteIndex) = 0;
    virtual void setMidiKeyHeldWithNoteIndex(int noteIndex) = 0;

    // Expires when this object is destroyed; holding it does not keep the object alive.
    std::weak_ptr<ZVSynthUIProtocol> weakReference() const { return self_; }

private:
    std::shared_ptr<ZVSynthUIProtocol> self_;  // non-owning: its deleter does nothing
};

class SoundDevice {
public:
    // The host's MIDI output: sample time, cable, byte count, bytes; answers a status (0: sent).
    using MidiOutputBlock = std::function<int32_t(int64_t sampleTime, uint8_t cable, long length, const uint8_t* bytes)>;

    SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // --- slots 0, 1
    virtual ~SoundDevice();

    // --- slots 2 to 14: links, life cycle, tempo sharing
    virtual void setVizer(Vizer* vizer);
    virtual Vizer* getVizer();
    // Not retained; null means there is no user interface. A UI object sets null before it goes:
    // notices left by the render thread look the UI object up when the main thread delivers them.
    virtual void setSynthUIProtocol(ZVSynthUIProtocol* ui);
    virtual void init();
    virtual void start();
    virtual bool isStarted();
    virtual void panic();
    virtual void resetToBeatTime();
    virtual void* setupLink(void* a, void* b);
    virtual void* getLinkRef();
    virtual void setLinkSessionTempoCallback(void* callback, void* context);
    virtual bool isLinkEnabled();
    virtual bool isRecorderSupported();

    // --- slots 15 to 27: recorder files, WAV export and import (SoundDeviceRecorder.cpp)
    // Export and import in the recorder files' own format; the base does nothing. The export
    // answers whether the destination was written.
    virtual bool saveToWavFile(std::string path, int index, unsigned frames, bool convert);
    virtual unsigned readFromWavFile(std::string path, int index, unsigned maxFrames);
    // Exports `frames` frames from the start of recorder file `index` as a WAV file at
    // `destination` (16-bit 44.1 kHz stereo with `convert`); answers whether it was written.
    virtual bool saveToWavFile(AudioStreamBasicDescription format, std::string destination, int index,
                               unsigned frames, bool convert);
    // Imports an audio file into recorder file `index`; answers the frames written.
    virtual unsigned readFromWavFile(AudioStreamBasicDescription format, std::string source, int index,
                                     unsigned maxFrames);
    // (Re)opens the channel of recorder file `index`; answers whether it is open.
    virtual bool initRecorderFile(int index);
    virtual void deleteRecorderFile(int index);
    virtual void writeRecorderFileMeta(int index, const std::string& text);
    virtual std::string readRecorderFileMeta(int index);
    virtual void chunkFromFile(int index, int frameOffset, float2* destination, int frames, bool wait, long startMs);
    virtual void chunkToFile(int index, int frameOffset, const float2* source, int frames, long startMs);
    // Frames in recorder file `index` (0 when it does not exist).
    virtual int durationOfRecording(int index);
    virtual int currentRecorderIndex();
    virtual void currentRecorderIndex(int index);

    // --- slot 28: the looper's disk side (with the recorder node)
    virtual void processRecorderIO();

    // --- slots 29 to 40: looper feedback, sharing, UI values, MIDI output
    virtual void playTriggerChanged(bool on);
    virtual void recordTriggerChanged(bool on);
    virtual void overdubTriggerChanged(bool on);
    virtual void audioCopy(const std::string& path, const std::string& title, double seconds);
    virtual void audioPaste();
    virtual void audioOpenWith(const std::string& path, const std::string& title, double seconds);
    virtual void applyUIChanges();
    // Sends the value to the UI object at once, on the calling thread.
    virtual void uiReceiveValueFromSynth(const std::string& name, float value);
    // Shows or hides the parameter's widget on the main thread.
    virtual void uiHiddenFromSynth(const std::string& name, bool hidden);
    virtual void sendAudiobusMIDI(uint64_t time, std::vector<uint8_t>& bytes);
    virtual void sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes);
    virtual void setMidiOutputBlock(MidiOutputBlock block);

    // --- slots 41 to 49: notifications, posted on the UI object's notification centre on the
    // main thread; callable from any thread
    virtual void notifyPanic();
    virtual void notifyAllNotesOff();
    // Recalls the program's preset on the graph (also without a UI object), then posts.
    virtual void notifyHandleProgramChange(int program);
    virtual void notifyHandleBankChange(int bank);
    virtual void notifyKeyboardOffsetLoaded();
    // A string that is not valid UTF-8 is posted with each bad byte replaced by U+FFFD.
    virtual void notifySavedStateRestored(std::string description, std::string bank, std::string name);
    virtual void notifySettingsChanged();
    virtual void notifyTempoChanged();
    virtual void notifyMIDIInputSettingsChanged();

    // --- slots 50 to 53: incoming MIDI notes shown on the keyboards, on the calling thread
    virtual void displayMidiKeyState(float velocity, int touchIndex, int noteIndex, bool active);
    virtual void displayMidiKeyPressure(float pressure, int touchIndex, int noteIndex);
    virtual void displayMidiKeyNoteChange(int noteIndex, int oldNoteIndex);
    virtual void setMidiKeyHeld(int noteIndex);

    // --- slots 54 to 61: audio hardware
    // Display name -> device, in name order.
    virtual std::map<std::string, AudioDeviceInfo> getAudioDevices();
    virtual void enableAudioDevice(const std::string& identifier);
    virtual std::string getEnabledAudioDevice();
    // The listed device whose identifier is the enabled one; empty fields when none is.
    virtual AudioDeviceInfo getEnabledAudioDeviceInfo();
    virtual void notifyAudioDeviceChanged();
    virtual unsigned getAudioDeviceInputChannels(unsigned device);
    virtual unsigned getAudioDeviceOutputChannels(unsigned device);
    virtual unsigned getSoundDeviceIndex() const;

    // --- slot 62: a copy of each MIDI message the engine sends out while it is no plug-in,
    // whichever port takes it, at its sample time as the render counts it; on the render thread.
    // (The desktop program's JACK MIDI output.) The base does nothing.
    virtual void midiOutputCopy(int64_t sampleTime, const std::vector<uint8_t>& bytes);

    // --- slots 63, 64: the sound system, on the main thread. The base offers none (empty
    // answer) and takes no choice (false).
    virtual SoundSystems getSoundSystems();
    // Chooses one of getSoundSystems().names: kept for the next start, and in use at once where
    // the device can reopen on it (true); false when it waits for the next start or is unknown.
    virtual bool chooseSoundSystem(const std::string& name);

    // The recorder file of index 0 to 3 and its meta text, in the application folder; empty
    // without a facade.
    std::string recorderFilePath(int index) const;
    std::string recorderMetaPath(int index) const;

protected:
    // Hands `post` the UI object's notification centre on the main thread, unless there is no
    // UI object now or it is gone by then.
    void postOnMainThread(std::function<void(platform::NotificationCenter&)> post);

    // Devices made so far in this process; the first device gets index 1.
    static std::atomic<unsigned> _soundDeviceCount;

    unsigned soundDeviceIndex;
    Vizer* vizer = nullptr;                // not owned
    // Not retained. Atomic: a plug-in's panel comes and goes while the render thread forwards to it
    // (the panel waits for the render calls in progress after clearing it).
    std::atomic<ZVSynthUIProtocol*> synthUI{nullptr};
    // One random-access channel per recorder file index 0 to 3, opened by initRecorderFile.
    std::unique_ptr<platform::IOChannel> recorderChannels[4];
    // Guards recorderChannels: the main thread reopens a channel while the disk thread may be
    // issuing reads and writes on it.
    std::mutex recorderChannelsMutex;
    std::string enabledAudioDevice;

private:
    // The notifications MIDI can set off on the render thread. Off the main thread they travel
    // as plain records through the main queue's real-time mailbox (nothing allocated, locked or
    // woken there); on the main thread they are handled at once.
    // In the order of the notification names handleNotice posts.
    enum class Notice : uint64_t { Panic, AllNotesOff, ProgramChange, BankChange, KeyboardOffsetLoaded, SettingsChanged,
                                   TempoChanged, MidiInputSettingsChanged, AudioDeviceChanged };
    void notice(Notice what, int value = 0);
    void handleNotice(Notice what, int value);
};

// Diagnostics of the audio-file code, on the error stream: the operation and the status, shown
// as four characters in single quotes when all four of its bytes are printable, else in decimal.
void printStatus(int status, const char* operation);
// Status 0 prints the operation on the standard output; any other goes to printStatus.
void reportSuccess(int status, const char* operation);
// Status 0 prints nothing; any other goes to printStatus.
void reportError(int status, const char* operation);
