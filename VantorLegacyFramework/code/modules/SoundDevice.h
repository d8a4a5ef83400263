#pragma once
// The audio-device interface between the engine and whatever hosts it (audio hardware or a
// plug-in host), the user interface and the file system.
//
// This holds what the engine core calls so far: the facade and UI links, the start state, the
// UI value forward and the MIDI-input-settings announcement, which every host must provide.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Vizer;

// The engine-to-interface protocol, as far as the engine core uses it.
class ZVSynthUIProtocol {
public:
    virtual ~ZVSynthUIProtocol() = default;
    virtual void uiReceiveValueFromSynth(const std::string& name, float value) = 0;
};

class SoundDevice {
public:
    SoundDevice();
    virtual ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    virtual void setVizer(Vizer* vizer) { vizer_ = vizer; }
    virtual Vizer* getVizer() { return vizer_; }
    // Not retained; null means there is no user interface.
    virtual void setSynthUIProtocol(ZVSynthUIProtocol* ui) { synthUI_ = ui; }
    virtual void init() {}
    virtual void start() {}
    virtual bool isStarted() { return false; }

    // Sends the value to the UI object at once, on the calling thread.
    virtual void uiReceiveValueFromSynth(const std::string& name, float value);
    // Announces changed MIDI input settings on the main thread.
    virtual void notifyMIDIInputSettingsChanged() = 0;

    // MIDI: announcements (program change, bank change, tempo), incoming notes shown on the
    // keyboard widgets, and outgoing MIDI for the host or the inter-app port. Neutral here until
    // the host and the user interface offer them; may be called from any thread.
    virtual void notifyHandleProgramChange(int /*program*/) {}
    virtual void notifyHandleBankChange(int /*bank*/) {}
    virtual void notifyTempoChanged() {}
    virtual void displayMidiKeyState(float /*velocity*/, int /*touchIndex*/, int /*noteIndex*/, bool /*active*/) {}
    virtual void displayMidiKeyPressure(float /*pressure*/, int /*touchIndex*/, int /*noteIndex*/) {}
    virtual void displayMidiKeyNoteChange(int /*noteIndex*/, int /*oldNoteIndex*/) {}
    virtual void setMidiKeyHeld(int /*noteIndex*/) {}
    virtual void sendAudiobusMIDI(uint64_t /*time*/, std::vector<uint8_t>& /*bytes*/) {}
    virtual void sendPluginMIDI(uint64_t /*time*/, std::vector<uint8_t>& /*bytes*/) {}

    virtual unsigned getSoundDeviceIndex() const { return soundDeviceIndex_; }

protected:
    ZVSynthUIProtocol* synthUI() const { return synthUI_; }

private:
    static std::atomic<unsigned> _soundDeviceCount;
    unsigned soundDeviceIndex_;
    Vizer* vizer_ = nullptr;
    ZVSynthUIProtocol* synthUI_ = nullptr;
};
