// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The on-screen keyboard of a controller strip (layout element "Keyboard"). Its child
// "white_keys" decides the style: piano keys cut from octave sprites (ZVWhiteKeysWidget and
// ZVBlackKeysWidget) or scale keys, one equal key per note of the scale mask, each a stack of
// images with shadow, pressure bar and label glow (ZVPlexaWhiteKeysWidget / ZVPlexaBlackKeysWidget).
//
// The widget lays the keys out for its zoom (white-key width) and scroll position (keyboard
// offset), answers the touch engine's hit tests (note, vertical value, pitch fraction), draws the
// keys lit from the shared key states, forwards the touch engine's voice operations to its
// delegate while local control is on, and hands the engine's voice take-over bits to the touch
// engine. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ZVKeyboardTouchTarget.h"
#include "ZVTexturedRect.h"
#include "ZVWidget.h"

class Vizer;
class ZVKeyboardGestureRecognizer;
class ZVWhiteKeysWidget;
class ZVBlackKeysWidget;
class ZVPlexaKeysWidget;
class ZVPlexaWhiteKeysWidget;
class ZVPlexaBlackKeysWidget;
class ZVKeyboardWidget;

// The controller strip's side of the keyboard: engine voice operations.
class ZVKeyboardWidgetDelegate {
public:
    virtual ~ZVKeyboardWidgetDelegate() = default;
    virtual void voiceOn(int voice, float note, float velocity) = 0;
    virtual void voiceOff(int voice) = 0;
    virtual void noteForVoice(int voice, float note) = 0;
    virtual void pressureForVoice(int voice, float value) = 0;
    virtual void timbreForVoice(int voice, float value) = 0;
    virtual void angleForVoice(int voice, float value) = 0;
    virtual void allVoicesOff() = 0;
};

// Stands for the keyboard's scale mask in the shell's widget map (parameter
// "plexa_keyboard_scale_s"); never drawn.
class ZVKeyboardScaleMaskWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVKeyboardScaleMaskWidget> create(const std::shared_ptr<ZVKeyboardWidget>& keyboard, WipRef wip);
    double value() override;
    void setValue(double v) override;
    std::shared_ptr<ZVKeyboardWidget> keyboard() const { return keyboard_.lock(); }

private:
    std::weak_ptr<ZVKeyboardWidget> keyboard_;
};

class ZVKeyboardWidget : public ZVWidget, public ZVKeyboardTouchTarget {
public:
    // Semitones from a scale note to the next lower and the next higher note of the scale.
    struct ScaleDistance {
        float down = 0, up = 0;
    };
    enum Piece { keyUp = 0, keyDown = 1, shadow = 2, ledStrip = 3, labelGlow = 4 };

    using ZVWidget::ZVWidget;
    ~ZVKeyboardWidget() override;
    static std::shared_ptr<ZVKeyboardWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    bool isStandardKeyboard() const { return whiteKeys_ && blackKeys_; }
    bool isPlexaKeyboard() const { return plexaWhiteKeys_ && plexaBlackKeys_; }

    // Attaches the touch engine (owned): it becomes the key states' keyboard and this widget's
    // recognizer, with this widget and `root` as its widgets.
    void setActive(const std::shared_ptr<ZVWidget>& root, const std::shared_ptr<ZVKeyboardGestureRecognizer>& engine);
    const std::shared_ptr<ZVKeyboardGestureRecognizer>& keyboardGestureRecognizer() const { return engine_; }
    bool hold() const;
    void setHold(bool hold);

    // Hit testing (content coordinates).
    int noteIndexWithPoint(CGPoint point, float* velocity, float* noteFraction) override;
    int noteIndexWithPoint(CGPoint point, float* velocity, float* noteFraction, bool ensureLargelyVisible);
    float verticalValueWithPoint(CGPoint point, int noteIndex) override;
    float pitchForLowestVisibleNote();

    // Voice operations from the touch engine, forwarded to the delegate while local control is on.
    void voiceOn(int voice, float note, float velocity) override;
    void voiceOff(int voice) override;
    void noteForVoice(int voice, float note) override;
    void pressureForVoice(int voice, float value) override;
    void timbreForVoice(int voice, float value) override;
    void angleForVoice(int voice, float value) override;
    void allVoicesOff() override;

    // Pressure display from the key states (scale keys only).
    void displayPressure(float value, int touchIdx, int noteIndex, int originalNoteIndex) override;
    void resetPressureDisplay(int noteIndex) override;

    // Scale, zoom and scroll.
    uint16_t scaleMask() const { return scaleMask_; }
    void setScaleMask(uint16_t mask);
    const std::array<ScaleDistance, 12>& scaleDistances() const { return scaleDistances_; }
    int notePerOctave() const { return notePerOctave_; }
    double whiteKeyWidth() const { return whiteKeyWidth_; }
    void setWhiteKeyWidth(double width);
    double blackKeyWidth() const { return blackKeyWidth_; }
    double minimumWhiteKeyWidth() const { return minimumWhiteKeyWidth_; }
    double maximumWhiteKeyWidth() const { return maximumWhiteKeyWidth_; }
    double keyboardOffset() const { return keyboardOffset_; }
    void setKeyboardOffset(double offset);
    double minimumKeyboardOffset();
    double maximumKeyboardOffset();
    double octaveKeyboardOffset() const { return notePerOctave_; }
    double visibleWhiteKeys();
    double keyYOffset() const { return keyYOffset_; }
    float correction() const { return correction_; }
    void setCorrection(float c) { correction_ = c; }
    int minimumMIDINote() const { return minimumMIDINote_; }
    int maximumMIDINote() const { return maximumMIDINote_; }
    int minNoteIdx() const { return minNoteIdx_; }
    int maxNoteIdx() const { return maxNoteIdx_; }
    const std::string& widthName() const { return widthName_; }
    bool needsUpdate() const { return needsUpdate_; }

    // The width asked for (the zoom); whiteKeyWidth is what the keys are laid out on.
    double value() override { return askedWhiteKeyWidth_; }
    void setValue(double width) override;

    std::shared_ptr<ZVKeyboardWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVKeyboardWidgetDelegate>& d) { delegate_ = d; }
    std::shared_ptr<ZVWidget> linkedScroller() const { return linkedScroller_.lock(); }
    void setLinkedScroller(const std::shared_ptr<ZVWidget>& s) { linkedScroller_ = s; }
    const std::shared_ptr<ZVKeyboardScaleMaskWidget>& scaleMaskWidget() const { return scaleMaskWidget_; }

    // Pieces for tests and the bench: standard keys are textured rectangles (pieces 0 and 1),
    // scale keys widgets (pieces 0 to 4); none where the note has no such piece.
    const std::shared_ptr<ZVTexturedRect>& standardPiece(int note, int piece) const {
        return standardKeys_[static_cast<size_t>(note & 127)][static_cast<size_t>(piece & 1)];
    }
    const std::shared_ptr<ZVWidget>& plexaPiece(int note, int piece) const {
        return plexaKeys_[static_cast<size_t>(note & 127)][static_cast<size_t>(piece)];
    }
    bool isLit(int note) const;

    // ZVWidget.
    void setAlpha(float a) override;
    void framesUpdated() override { needsUpdate_ = true; }
    void reshape(ZVMetalView* view, ZVMetalViewRenderer* renderer) override;
    void configure(ZVMetalViewRenderer* renderer) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    void updateKeyFrames();

private:
    Vizer* vizer() const;
    bool localControl() const;
    void layoutStandard();
    void layoutPlexa();
    double fittedWhiteKeyWidth(double asked);
    void cutPlexaKey(int note, double x, double kw, bool cutLeft, bool cutRight);
    void includeNote(int note);
    std::shared_ptr<ZVPlexaKeysWidget> plexaSource(int note) const;

    std::shared_ptr<ZVWhiteKeysWidget> whiteKeys_;
    std::shared_ptr<ZVBlackKeysWidget> blackKeys_;
    std::shared_ptr<ZVPlexaWhiteKeysWidget> plexaWhiteKeys_;
    std::shared_ptr<ZVPlexaBlackKeysWidget> plexaBlackKeys_;
    std::array<std::array<std::shared_ptr<ZVTexturedRect>, 2>, 128> standardKeys_{};
    std::array<std::array<std::shared_ptr<ZVWidget>, 5>, 128> plexaKeys_{};
    std::shared_ptr<ZVKeyboardGestureRecognizer> engine_;
    std::array<ScaleDistance, 12> scaleDistances_{};
    uint16_t scaleMask_ = 0;
    int notePerOctave_ = 7;
    int minNoteIdx_ = 255, maxNoteIdx_ = 0;
    int minimumMIDINote_ = 0, maximumMIDINote_ = 0;
    double whiteKeyWidth_ = 0, minimumWhiteKeyWidth_ = 0, maximumWhiteKeyWidth_ = 0, blackKeyWidth_ = 0;
    double askedWhiteKeyWidth_ = 0;
    double keyboardOffset_ = 0, keyYOffset_ = 0;
    bool noCrop_ = false;
    bool wholeKeys_ = false;  // piano keys: stretch the pitch (up to the maximum) to fit whole keys
    float correction_ = 0;
    bool needsUpdate_ = true;
    std::string widthName_;
    std::weak_ptr<ZVKeyboardWidgetDelegate> delegate_;
    std::weak_ptr<ZVWidget> linkedScroller_;
    std::shared_ptr<ZVKeyboardScaleMaskWidget> scaleMaskWidget_;
};
