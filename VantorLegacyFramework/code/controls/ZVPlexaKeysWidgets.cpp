// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPlexaKeysWidgets.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

#include "ZVPianoKeysWidgets.h"
#include "ZVTextureManager.h"
#include "ZVWidgetIntegrationProtocol.h"

namespace zvnotes {
// Builds the image widgets that make up a keyboard key for a given note, and drives the two that
// react to pressure. Layout attributes supply frames, sizes and sprite names, and name patterns
// are filled in with the note's name and octave. The LED strip and the label glow get their
// children in a fixed order, and their display methods later find a piece purely by its index, so
// the building loops and the index arithmetic must change together. Both pick one of four colours
// on the first display call and hold it until they are reset.
std::string noteName(int note) {
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder. Note -1 becomes 11, which is "B".
    return kNames[((note % 12) + 12) % 12];
}
// Note 60 gives 2. Truncation makes note 35 give 0, not -1.
int octaveNumber(int note) { return (note - 36) / 12; }
}  // namespace zvnotes

namespace {

// Callers take the sprite's untrimmed size from this and use 0 when there is no screen, no texture
// manager or no description.
std::optional<ZVTextureImageDesc> spriteDesc(const ZVWidget& w, const std::string& sprite) {
    auto screen = w.wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    if (!textures) return std::nullopt;
    return textures->textureImageDescWithName(sprite);
}

// Single-precision rounding to a whole number, halves away from zero.
double roundAway(double v) { return static_cast<double>(std::round(static_cast<float>(v))); }

}  // namespace

// --- factory ---------------------------------------------------------------------------------

void ZVPlexaKeysWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    using namespace zvkeys;
    ZVWidget::initWithXMLAttributes(a, renderer);
    keysFrame_ = plainFrame(a);
    labelOffset_ = number(a, "labelOffset");
    labelRatio_ = number(a, "labelRatio");
    // A missing attribute reads as 0, so 0 can't be told apart from "not given" and selects the
    // default. The same holds for the label height below.
    if (labelRatio_ == 0) labelRatio_ = 1;
    labelHeight_ = number(a, "labelHeight");
    if (labelHeight_ == 0) labelHeight_ = 28;
    labelAspect_ = flag(a, "labelAspect");
    imageNameBackgroundUp_ = text(a, "imageNameBackgroundUp");
    imageNameBackgroundDown_ = text(a, "imageNameBackgroundDown");
    imageNameFrontUp_ = text(a, "imageNameFrontUp");
    imageNameFrontDown_ = text(a, "imageNameFrontDown");
    imageNameLightUp_ = text(a, "imageNameLightUp");
    imageNameLightDown_ = text(a, "imageNameLightDown");
    imageNameShadow_ = text(a, "imageNameShadow");
    imageNameLabelPattern_ = text(a, "imageNameLabelPattern");
    // Attribute names count from 1 while the arrays count from 0: "imageNameLedStrip1" fills slot
    // 0. The temporary string behind c_str() lives until the end of the statement, long enough for
    // the lookup.
    for (int c = 0; c < 4; ++c) {
        const std::string n = std::to_string(c + 1);
        imageNameLedStrip_[static_cast<size_t>(c)] = text(a, ("imageNameLedStrip" + n).c_str());
        imageNameLabelGlow_[static_cast<size_t>(c)] = text(a, ("imageNameLabelGlow" + n).c_str());
    }
    useLedStrip_ = flag(a, "useLedStrip");
    ledStripTopMargin_ = number(a, "ledStripTopMargin");
    ledStripHeight_ = number(a, "ledStripHeight");
    ledTrackHeight_ = number(a, "ledTrackHeight");
    setUserInteractionEnabled(false);
}

// Copies the pattern one character at a time and fills in at most one name and then one octave, in
// that order. For note 61, "key_%s%d" becomes "key_C#2".
std::string ZVPlexaKeysWidget::formatImageName(const std::string& pattern, int note) {
    const std::string name = zvnotes::noteName(note);
    const std::string octave = std::to_string(zvnotes::octaveNumber(note));
    std::string out;
    int argument = 0;  // 0: the name is next, 1: the octave, 2: nothing left
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        // Checked before the conversions, and both characters are consumed, so the second percent
        // sign can't start a conversion of its own.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // A conversion: flags and width are skipped, the letter decides.
        size_t j = i + 1;
        // Flags and width are passed over without being applied: "%02d" for octave 2 gives "2",
        // not "02".
        while (j < pattern.size() && (std::strchr("-+ #0", pattern[j]) != nullptr || std::isdigit(static_cast<unsigned char>(pattern[j]))))
            ++j;
        // A pattern that ends inside a conversion yields the null character, which matches no
        // letter and so takes the branch that keeps the text.
        const char c = j < pattern.size() ? pattern[j] : '\0';
        if (argument == 0 && (c == '@' || c == 's')) {
            out += name;
            argument = 1;
            // Moves to the conversion letter; the loop's own increment then steps past it.
            i = j;
        } else if (argument == 1 && (c == 'd' || c == 'i')) {
            out += octave;
            argument = 2;
            i = j;
        } else {
            // Only the percent sign is written and i stays put, so the following characters are
            // copied as ordinary text. For note 61, "%d%s" becomes "%dC#", since the octave is not
            // accepted before the name.
            out += '%';  // not an expected conversion: kept as text
        }
    }
    return out;
}

std::shared_ptr<ZVImageWidget> ZVPlexaKeysWidget::image(const CGRect& frame, const std::string& sprite, const char* name) const {
    auto w = ZVImageWidget::createWithFrame(frame, wip_);
    w->setImageName(sprite);
    if (name) w->setName(name);
    return w;
}

// With a key width of 40, a ratio of 0.5 and a label height of 28, the label is 20 by 14 and
// starts at the key's left edge. If the aspect is wanted and the sprite is 60 by 28, the width
// becomes 30.
CGRect ZVPlexaKeysWidget::labelFrame(const std::string& sprite) const {
    const CGRect k = keysFrame_;
    double w = labelRatio_ * k.size.width;
    const double h = labelHeight_ * labelRatio_;
    double shift = 0;
    if (labelAspect_) {
        auto desc = spriteDesc(*this, sprite);
        const double ow = desc ? desc->original.size.width : 0, oh = desc ? desc->original.size.height : 0;
        // The test avoids a division by zero. An unknown sprite therefore gets a label of no
        // width.
        const double aspectWidth = oh > 0 ? ow * h / oh : 0;
        // Half of the extra width goes to the left, so the label keeps its centre: 30 instead of
        // 20 moves it left by 5.
        shift = (aspectWidth - w) / 2;
        w = aspectWidth;
    }
    return CGRectMake(k.origin.x - shift, k.origin.y + labelOffset_, w, h);
}

// All four colours must be named. One missing name switches the glow off, and keyWithNote then
// keeps the label on pressed keys.
bool ZVPlexaKeysWidget::hasLabelGlow() const {
    for (const auto& n : imageNameLabelGlow_)
        if (n.empty()) return false;
    return true;
}

// Returns null for a note the subclass doesn't serve, so callers must check. Children are appended
// in stack order, background, front, light and label, and a part without a sprite name is left
// out.
std::shared_ptr<ZVWidget> ZVPlexaKeysWidget::keyWithNote(int note, bool up) {
    if (!servesNote(note)) return nullptr;
    auto key = ZVWidget::createWithFrame(keysFrame_, wip_);
    auto add = [&](const std::string& sprite, const char* name = nullptr) {
        if (!sprite.empty()) key->addSubWidget(image(keysFrame_, sprite, name));
    };
    add(up ? imageNameBackgroundUp_ : imageNameBackgroundDown_);
    // The released front is added to a pressed key as well; the pressed front follows it as an
    // extra named child.
    add(imageNameFrontUp_);
    if (!up) add(imageNameFrontDown_, "front_down");
    add(up ? imageNameLightUp_ : imageNameLightDown_);
    // A pressed key with a glow shows the glow in place of its label.
    if (!imageNameLabelPattern_.empty() && (!hasLabelGlow() || up)) {
        // The name is worked out first because labelFrame may need this sprite's proportions.
        const std::string sprite = formatImageName(imageNameLabelPattern_, note);
        key->addSubWidget(image(labelFrame(sprite), sprite, "label"));
    }
    return key;
}

std::shared_ptr<ZVImageWidget> ZVPlexaKeysWidget::keyShadowForNote(int note) {
    if (!servesNote(note) || imageNameShadow_.empty()) return nullptr;
    return image(keysFrame_, imageNameShadow_);
}

// The strip holds 16 pieces: 0 to 7 are the pressure pairs of the four colours, 8 to 15 the
// full-length pairs. All start hidden until displayPressure picks a colour.
std::shared_ptr<ZVPlexaLedStripWidget> ZVPlexaKeysWidget::keyLedStripForNote(int note) {
    if (!servesNote(note) || !useLedStrip_) return nullptr;
    auto strip = ZVPlexaLedStripWidget::createWithFrame(keysFrame_, wip_);
    strip->setStripTopMargin(ledStripTopMargin_);
    strip->setStripHeight(ledStripHeight_);
    strip->setTrackHeight(ledTrackHeight_);
    for (int i = 0; i < 16; ++i) {
        // Two neighbours share a sprite, and the order repeats after eight. Piece 13 gives 13 % 8
        // = 5 and 5 / 2 = 2, the third colour. Pieces are added even for an empty name, as
        // skipping one would shift every later index.
        auto piece = image(keysFrame_, imageNameLedStrip_[static_cast<size_t>((i % 8) / 2)]);
        piece->setHidden(true);
        strip->addSubWidget(piece);
    }
    return strip;
}

std::shared_ptr<ZVPlexaLabelGlowWidget> ZVPlexaKeysWidget::keyLabelGlowForNote(int note) {
    if (!servesNote(note) || !hasLabelGlow()) return nullptr;
    auto glow = ZVPlexaLabelGlowWidget::createWithFrame(keysFrame_, wip_);
    // One frame, measured from the first colour's sprite, serves all four, so the glow doesn't
    // move or change size with the colour.
    const CGRect frame = labelFrame(formatImageName(imageNameLabelGlow_[0], note));
    for (int c = 0; c < 4; ++c) {
        // The child's index is the colour number that displayPressure uses.
        auto piece = image(frame, formatImageName(imageNameLabelGlow_[static_cast<size_t>(c)], note));
        piece->setHidden(true);
        glow->addSubWidget(piece);
    }
    return glow;
}

std::shared_ptr<ZVPlexaWhiteKeysWidget> ZVPlexaWhiteKeysWidget::create(const ZVAttributes& a, ZVMetalViewRenderer* r, WipRef wip) {
    auto w = std::make_shared<ZVPlexaWhiteKeysWidget>(std::move(wip));
    w->initWithXMLAttributes(a, r);
    return w;
}

std::shared_ptr<ZVPlexaBlackKeysWidget> ZVPlexaBlackKeysWidget::create(const ZVAttributes& a, ZVMetalViewRenderer* r, WipRef wip) {
    auto w = std::make_shared<ZVPlexaBlackKeysWidget>(std::move(wip));
    w->initWithXMLAttributes(a, r);
    return w;
}

// --- LED strip -------------------------------------------------------------------------------

std::shared_ptr<ZVPlexaLedStripWidget> ZVPlexaLedStripWidget::createWithFrame(const CGRect& frame, WipRef wip) {
    auto w = std::make_shared<ZVPlexaLedStripWidget>(std::move(wip));
    w->prepareForUseWithFrame(frame);
    return w;
}

// Gives null for an index out of range or a child that isn't an image, and the strip's methods
// pass over such pieces.
std::shared_ptr<ZVImageWidget> ZVPlexaLedStripWidget::piece(int i) const {
    const auto& children = subwidgets();
    if (i < 0 || static_cast<size_t>(i) >= children.size()) return nullptr;
    return std::dynamic_pointer_cast<ZVImageWidget>(children[static_cast<size_t>(i)]);
}

// A negative note index is ignored before anything is hidden, so the strip keeps its last look.
// Otherwise touch 3 on note index 7 gives 10 % 4, colour 2.
void ZVPlexaLedStripWidget::displayPressure(float pressure, int touchIdx, int originalNoteIndex) {
    if (originalNoteIndex < 0) return;
    for (auto& child : subwidgets()) child->setHidden(true);
    pressure_ = std::isnan(pressure) ? 0.0 : static_cast<double>(pressure);
    // One touch keeps one colour on every key it slides over.
    if (color_ == -1) color_ = static_cast<int8_t>(((touchIdx + originalNoteIndex) % 4 + 4) % 4);
    updateLedStrip();
}

// Forgetting the colour lets the next displayPressure choose a new one. The pieces themselves
// aren't hidden here.
void ZVPlexaLedStripWidget::resetLedStrip() {
    pressure_ = 0;
    color_ = -1;
}

void ZVPlexaLedStripWidget::updateLedStrip() {
    if (color_ < 0) return;
    const int c = color_;
    auto pressureTop = piece(2 * c), pressureBottom = piece(2 * c + 1);
    auto fullTop = piece(2 * c + 8), fullBottom = piece(2 * c + 9);
    // The two pairs cross over: at pressure 0.125 the pressure pair has alpha 0.875 and the full
    // pair, through the cube root, already 0.5. At pressure 1 only the full pair is left.
    const float fade = static_cast<float>(1.0 - pressure_);
    const float full = std::pow(static_cast<float>(pressure_), 1.0f / 3.0f);
    for (auto& p : {pressureTop, pressureBottom})
        if (p) p->setAlpha(fade);
    layoutStripForPressure(pressure_, pressureTop, pressureBottom);
    for (auto& p : {fullTop, fullBottom})
        if (p) p->setAlpha(full);
    layoutStripForPressure(1.0, fullTop, fullBottom);
}

// With H 40, strip height 10, track 100 and p 0.5, m is 15 and L is 50, so each half is 40 high.
// The lower end stays at track height plus m whatever the pressure, and the bar grows upwards.
void ZVPlexaLedStripWidget::layoutStripForPressure(double p, const std::shared_ptr<ZVImageWidget>& top,
                                                   const std::shared_ptr<ZVImageWidget>& bottom) {
    if (!top || !bottom) return;
    top->setHidden(false);
    bottom->setHidden(false);
    const CGRect f = frame();
    auto desc = spriteDesc(*this, top->imageName());
    const double H = desc ? desc->original.size.height : 0;
    const double m = (H - stripHeight_) * 0.5;
    const double L = roundAway(trackHeight_ * p);
    double topH = 0, bottomH = 0;
    if (L > 0) {
        const double half = roundAway(L * 0.5);
        topH = m + half;
        // Taking the rest, not a second rounded half, keeps the sum exact: L 51 splits into 26 and
        // 25.
        bottomH = m + L - half;
    }
    const CGRect topFrame = CGRectMake(f.origin.x, f.origin.y + trackHeight_ - (m + L) + stripTopMargin_, f.size.width, topH);
    top->setFrame(topFrame);
    bottom->setFrame(CGRectMake(topFrame.origin.x, topFrame.origin.y + topH, f.size.width, bottomH));
    // The top image shows the sprite's first rows, the bottom image its last ones.
    const double t = std::min(H - 18, topH);
    CGRect tf = top->textureFrame();
    tf.size.height = t;
    top->setTextureFrame(tf);
    CGRect of = top->originalFrame();
    of.size.height = t;
    top->setOriginalFrame(of);
    const double b = std::min(H - 18, bottomH);
    CGRect bf = bottom->textureFrame();
    // The y is counted from the top image's texture, whose origin this method never changes. The
    // bottom's own y was overwritten by the previous call, so counting from it would drift further
    // with every update.
    bottom->setTextureFrame(CGRectMake(bf.origin.x, tf.origin.y + H - b, bf.size.width, b));
    CGRect bo = bottom->originalFrame();
    bo.size.height = b;
    bottom->setOriginalFrame(bo);
}

// --- label glow ------------------------------------------------------------------------------

std::shared_ptr<ZVPlexaLabelGlowWidget> ZVPlexaLabelGlowWidget::createWithFrame(const CGRect& frame, WipRef wip) {
    auto w = std::make_shared<ZVPlexaLabelGlowWidget>(std::move(wip));
    w->prepareForUseWithFrame(frame);
    return w;
}

// Pressure is not used: the glow is either shown or hidden. The colour formula is the LED strip's,
// so the same touch and note give the same colour in both.
void ZVPlexaLabelGlowWidget::displayPressure(float, int touchIdx, int originalNoteIndex) {
    if (originalNoteIndex < 0) return;
    for (auto& child : subwidgets()) child->setHidden(true);
    if (color_ == -1) color_ = static_cast<int8_t>(((touchIdx + originalNoteIndex) % 4 + 4) % 4);
    const auto& children = subwidgets();
    // The cast turns a negative colour into a huge index, so this one test covers both ends of the
    // range.
    if (static_cast<size_t>(color_) < children.size()) children[static_cast<size_t>(color_)]->setHidden(false);
}
