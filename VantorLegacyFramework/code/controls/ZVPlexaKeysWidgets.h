// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scale keyboard's key pieces: every key is a small stack of atlas images (background,
// front, light, note label), with a shadow, a pressure bar (LED strip) and a coloured glow behind
// the label. ZVPlexaKeysWidget builds the pieces for a note; the white and black subclasses build
// only for notes of their colour. The keyboard widget keeps, positions and draws the pieces.

#include <array>
#include <memory>
#include <string>

#include "ZVImageWidget.h"
#include "ZVWidget.h"

class ZVPlexaLedStripWidget;
class ZVPlexaLabelGlowWidget;

// Pitch class names and colours.
namespace zvnotes {
// "C", "C#", ... "B" for pitch class 0..11 of the note.
std::string noteName(int note);
// Octave number of a note for sprite names: (note - 36) / 12 truncated toward zero.
int octaveNumber(int note);
inline bool isWhite(int note) { return (0xab5 >> (((note % 12) + 12) % 12)) & 1; }
}  // namespace zvnotes

class ZVPlexaKeysWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Factories draw nothing and are not configured by the base.
    void configure(ZVMetalViewRenderer*) override {}
    void reshape(ZVMetalView*, ZVMetalViewRenderer*) override {}
    void refreshBeforeRender(uint64_t) override {}
    void render(uint64_t, platform::gpu::RenderCommandEncoder*, const CGRect&) override {}

    // The pattern with the note name for its first conversion (%@ or %s) and the octave number
    // for its second (%d or %i); "%%" is a percent sign. Anything else in the pattern is kept as
    // written, so a pattern from a layout can never read arguments that are not there.
    static std::string formatImageName(const std::string& pattern, int note);

    virtual std::shared_ptr<ZVWidget> keyWithNote(int note, bool up);
    virtual std::shared_ptr<ZVImageWidget> keyShadowForNote(int note);
    virtual std::shared_ptr<ZVPlexaLedStripWidget> keyLedStripForNote(int note);
    virtual std::shared_ptr<ZVPlexaLabelGlowWidget> keyLabelGlowForNote(int note);
    bool hasLabelGlow() const;

    CGRect keysFrame() const { return keysFrame_; }
    void setKeysFrame(const CGRect& f) { keysFrame_ = f; }
    bool useLedStrip() const { return useLedStrip_; }
    void setUseLedStrip(bool v) { useLedStrip_ = v; }
    double labelOffset() const { return labelOffset_; }
    double labelRatio() const { return labelRatio_; }
    double labelHeight() const { return labelHeight_; }
    bool labelAspect() const { return labelAspect_; }
    double ledStripTopMargin() const { return ledStripTopMargin_; }
    double ledStripHeight() const { return ledStripHeight_; }
    double ledTrackHeight() const { return ledTrackHeight_; }
    const std::string& imageNameLabelPattern() const { return imageNameLabelPattern_; }
    const std::string& imageNameLedStrip(int c) const { return imageNameLedStrip_[static_cast<size_t>(c)]; }
    const std::string& imageNameLabelGlow(int c) const { return imageNameLabelGlow_[static_cast<size_t>(c)]; }

protected:
    virtual bool servesNote(int) const { return true; }

private:
    std::shared_ptr<ZVImageWidget> image(const CGRect& frame, const std::string& sprite, const char* name = nullptr) const;
    // The label frame, with its width from the sprite's aspect ratio when asked.
    CGRect labelFrame(const std::string& sprite) const;

    CGRect keysFrame_{};
    double labelOffset_ = 0, labelRatio_ = 1, labelHeight_ = 28;
    bool labelAspect_ = false;
    std::string imageNameBackgroundUp_, imageNameBackgroundDown_, imageNameFrontUp_, imageNameFrontDown_;
    std::string imageNameLightUp_, imageNameLightDown_, imageNameShadow_, imageNameLabelPattern_;
    std::array<std::string, 4> imageNameLedStrip_, imageNameLabelGlow_;
    bool useLedStrip_ = false;
    double ledStripTopMargin_ = 0, ledStripHeight_ = 0, ledTrackHeight_ = 0;
};

class ZVPlexaWhiteKeysWidget : public ZVPlexaKeysWidget {
public:
    using ZVPlexaKeysWidget::ZVPlexaKeysWidget;
    static std::shared_ptr<ZVPlexaWhiteKeysWidget> create(const ZVAttributes& a, ZVMetalViewRenderer* r, WipRef wip);

protected:
    bool servesNote(int note) const override { return zvnotes::isWhite(note); }
};

class ZVPlexaBlackKeysWidget : public ZVPlexaKeysWidget {
public:
    using ZVPlexaKeysWidget::ZVPlexaKeysWidget;
    static std::shared_ptr<ZVPlexaBlackKeysWidget> create(const ZVAttributes& a, ZVMetalViewRenderer* r, WipRef wip);

protected:
    bool servesNote(int note) const override { return !zvnotes::isWhite(note); }
};

// The pressure bar of a pressed key: per colour a pair of images that shows the pressure (fading
// out as it grows) and a pair at full length (fading in). Each pair is the top and the bottom
// rows of one sprite, so the sprite's ends stay sharp while the bar stretches.
class ZVPlexaLedStripWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVPlexaLedStripWidget> createWithFrame(const CGRect& frame, WipRef wip);

    void displayPressure(float pressure, int touchIdx, int originalNoteIndex);
    void resetLedStrip();
    void updateLedStrip();
    void layoutStripForPressure(double p, const std::shared_ptr<ZVImageWidget>& top, const std::shared_ptr<ZVImageWidget>& bottom);

    double pressure() const { return pressure_; }
    int8_t color() const { return color_; }
    void setColor(int8_t c) { color_ = c; }
    double stripTopMargin() const { return stripTopMargin_; }
    double stripHeight() const { return stripHeight_; }
    double trackHeight() const { return trackHeight_; }
    void setStripTopMargin(double v) { stripTopMargin_ = v; }
    void setStripHeight(double v) { stripHeight_ = v; }
    void setTrackHeight(double v) { trackHeight_ = v; }
    std::shared_ptr<ZVImageWidget> piece(int i) const;

private:
    double pressure_ = 0;
    int8_t color_ = -1;
    double stripTopMargin_ = 0, stripHeight_ = 0, trackHeight_ = 0;
};

// The glow behind a pressed key's label, one of four colours.
class ZVPlexaLabelGlowWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVPlexaLabelGlowWidget> createWithFrame(const CGRect& frame, WipRef wip);
    void displayPressure(float pressure, int touchIdx, int originalNoteIndex);
    void resetLabelGlow() { color_ = -1; }
    int8_t color() const { return color_; }
    void setColor(int8_t c) { color_ = c; }

private:
    int8_t color_ = -1;
};
