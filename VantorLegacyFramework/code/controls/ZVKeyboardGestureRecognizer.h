// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard touch engine: turns the fingers on the on-screen keyboard into voices, lit keys
// and MIDI. Up to 18 touches are kept in fixed slots; the slot index is the voice number on the
// keyboard and the touch index in the key states. MPE member channels come from a ChannelBucket.
// With hold on, a lifted finger leaves its note sounding until hold goes off, the slot is needed
// for a new touch, or the key is tapped again.
//
// Main thread only. It never blocks and holds no lock; its MIDI reaches the render thread only
// through the engine facade's message queue.

#include <array>
#include <climits>
#include <cstdint>
#include <memory>

#include "ChannelBucket.h"
#include "ZVGeometry.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVKeyboardTouchTarget.h"
#include "ZVWidget.h"
#include "foundation/NotificationCenter.h"
#include "ui/gestures/GestureRecognizer.h"

class Vizer;
class ZVMetalView;
class ZVWidgetIntegrationProtocol;

// MIDI bytes of the keyboard (the touch engine computes the same values). With no engine facade
// the velocity is sent as played.
// trunc(v x 127) clamped to 1..127 when velocities are sent, else 100.
int calcMidiOnVelocity(ZVWidgetIntegrationProtocol* uip, float velocity);
// trunc(v x 127) clamped to 0..127 when velocities are sent, else 100.
int calcMidiOffVelocity(ZVWidgetIntegrationProtocol* uip, float velocity);
// trunc(p x 127) clamped to 0..127.
int calcMidiPressure(float pressure);

class ZVKeyboardGestureRecognizer : public platform::ui::GestureRecognizer, public ZVGestureRecognizer {
public:
    static constexpr int kSlots = 18;

    struct TouchInfo {
        uint64_t touchPointer = 0;  // identity of the owning touch, compared only; 0 = no finger
        bool touchPersists = false;
        bool releaseHold = false;
        int32_t noteIndex = -1;
        float pressure = 0.0f;
        float timbre = 0.0f;
        float angle = 0.0f;
        int32_t originalNoteIndex = 0;
        int32_t lastChannelPressure = -1;
        int32_t lastPitchBend = INT32_MIN;
        uint8_t midiChannel = 0;  // 1-based member channel, 0 = none
    };

    explicit ZVKeyboardGestureRecognizer(const std::shared_ptr<ZVKeyboardKeyStates>& keyState);
    ~ZVKeyboardGestureRecognizer() override;

    // Stores the integration object and observes "ZV:AllNotesOff" on its notification centre.
    void setUip(const std::shared_ptr<ZVWidgetIntegrationProtocol>& uip);
    std::shared_ptr<ZVWidgetIntegrationProtocol> uip() const { return uip_.lock(); }
    std::shared_ptr<ZVWidget> widget() const { return widget_.lock(); }
    void setWidget(const std::shared_ptr<ZVWidget>& widget) { widget_ = widget; }
    std::shared_ptr<ZVWidget> rootWidget() const { return rootWidget_.lock(); }
    void setRootWidget(const std::shared_ptr<ZVWidget>& widget) { rootWidget_ = widget; }
    std::shared_ptr<ZVKeyboardKeyStates> keyState() const { return keyState_.lock(); }
    void setKeyState(const std::shared_ptr<ZVKeyboardKeyStates>& keyState) { keyState_ = keyState; }
    // The widget when it is a keyboard, else none.
    std::shared_ptr<ZVKeyboardTouchTarget> keyboardWidget() const;
    // The metal view whose content coordinates the keyboard lives in. Without one, the
    // recognizer's view coordinates are the content coordinates.
    std::shared_ptr<ZVMetalView> metalView() const { return metalView_.lock(); }
    void setMetalView(const std::shared_ptr<ZVMetalView>& view) { metalView_ = view; }

    bool hold() const { return hold_; }
    // Switching hold from on to off ends the held notes.
    void setHold(bool hold);
    bool hasActiveTouches() const;
    // Panic: every key dark, every slot cleared (channels returned), all voices off; no MIDI.
    void allNotesOff();
    // The engine gave the slot's voice to another touch.
    void flipNoteOffForTouchIndex(int slot);

    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent& event) override;
    // Disabling the recognizer forgets its touches without a lift: their slots end here as if
    // the fingers had lifted off their keys' lower edge, so no voice or MIDI note is left on.
    void reset() override;

    // Slot helpers.
    int getTouchIndex(const platform::ui::Touch& touch, int note);
    int resumeTouchAndFindIndex(const platform::ui::Touch& touch, int note, int* oldNote);
    int findTouchIndex(const platform::ui::Touch& touch, int* oldNote) const;
    void persistTouch(const platform::ui::Touch& touch);
    void removeTouch(const platform::ui::Touch& touch);
    static void clearTouchInfo(TouchInfo& info) { info = TouchInfo{}; }
    bool isAudible(int note) const;
    void releaseHeldKey(const platform::ui::Touch& touch);
    void nonPersistedNotesOff();

    // Expression sources; a negative result means no value.
    float handleTouchPressure(const platform::ui::Touch& touch, CGPoint point, int slot, int note);
    float handleTouchTimbre(const platform::ui::Touch& touch, CGPoint point, int slot, int note);
    float handleTouchAngle(const platform::ui::Touch& touch, CGPoint point, int slot, int note);

    // MIDI helpers.
    void sendMidiMessageForTouchIdx(int slot, int status, int data1, int data2);
    void sendMidiPitchbend(float semitones, int note, int slot);
    void sendMidiPressure(float pressure, int note, int slot);
    void sendMidiNoteOff(int note, int velocity, int slot);

    // State for tests and the keyboard.
    const TouchInfo& touchInfo(int slot) const { return touchMap_[static_cast<size_t>(slot)]; }
    const std::array<int, kSlots>& touchOrder() const { return touchOrder_; }
    const ChannelBucket& channelBucket() const { return channelBucket_; }

private:
    void touchesStopped(const platform::ui::TouchSet& touches);
    void touchBegan(const platform::ui::Touch& touch);
    void touchMoved(const platform::ui::Touch& touch);
    void touchStopped(const platform::ui::Touch& touch);
    // The touch's location in the layout's content coordinates.
    CGPoint contentLocation(const platform::ui::Touch& touch) const;
    Vizer* vizer() const;
    bool sendKeyboardNotes() const;
    void setTouchKeyState(int slot, int note, bool active);
    void moveToBackOfOrder(int slot);
    // Clears a slot whose touch is gone for good, giving its MPE channel back first.
    void dropSlot(int slot);
    static uint64_t identity(const platform::ui::Touch& touch) { return reinterpret_cast<uintptr_t>(&touch); }

    std::array<TouchInfo, kSlots> touchMap_{};
    std::array<int, kSlots> touchOrder_{};
    ChannelBucket channelBucket_;
    std::array<int32_t, 128> lastPolyPressure_{};
    int32_t lastChannelPressure_ = 0;
    bool hold_ = false;
    std::weak_ptr<ZVWidgetIntegrationProtocol> uip_;
    std::weak_ptr<ZVKeyboardKeyStates> keyState_;
    std::weak_ptr<ZVWidget> widget_;
    std::weak_ptr<ZVWidget> rootWidget_;
    std::weak_ptr<ZVMetalView> metalView_;
    platform::NotificationCenter* observedCentre_ = nullptr;
    platform::NotificationCenter::Token allNotesOffToken_ = 0;
};
