// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVKeyboardWidget.h"

#include <algorithm>
#include <limits>
#include <bit>
#include <cmath>

#include "Graph.h"
#include "Vizer.h"
#include "ZVEngineFacade.h"
#include "ZVImageWidget.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVMetalViewRenderer.h"
#include "ZVPianoKeysWidgets.h"
#include "ZVPlexaKeysWidgets.h"
#include "ZVWidgetIntegrationProtocol.h"

namespace {

// Lays out, draws and hit-tests an on-screen keyboard that is either a piano or a scale keyboard,
// and passes its touches on as voice calls. configure builds the pieces for the notes in range;
// changes to scale, zoom, offset or alpha merely set needsUpdate_, and the next
// refreshBeforeRender runs updateKeyFrames before anything is drawn. That layout places, crops and
// hides the pieces and records the shown note range in minNoteIdx_ and maxNoteIdx_, which
// refreshing, drawing and hit testing then walk. Hit tests therefore answer for the last layout,
// not for a width or offset set since.
constexpr int kWhiteIndex[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
// Both tables turn a pitch class into an index among the seven white or five black key images,
// with -1 for the other colour. Note 61 has pitch class 1, so it is black key 0, and note 64 has
// pitch class 4, so it is white key 2.
constexpr int kBlackIndex[12] = {-1, 0, -1, 1, -1, -1, 2, -1, 3, -1, 4, -1};
constexpr const char* kScaleParameter = "plexa_keyboard_scale_s";

// The comparisons are strict, so rectangles that merely share an edge do not intersect, and an
// empty rectangle intersects nothing.
bool intersects(const CGRect& a, const CGRect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height && !CGRectIsEmpty(a) &&
           !CGRectIsEmpty(b);
}

// NaN needs its own test because std::clamp would hand it back unchanged.
float unitOrZero(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// The images a scale key's cut applies to: the children of the key, LED strip and glow
// pieces, and the shadow itself.
template <class F>
void forEachImage(const std::array<std::shared_ptr<ZVWidget>, 5>& pieces, F&& f) {
    // These four pieces are containers whose child images carry the picture, while piece 2, the
    // shadow, is an image itself and is handled after the loop. The numbers must stay in step with
    // the piece indices used on plexaKeys_.
    for (int p : {0, 1, 3, 4})
        if (const auto& piece = pieces[static_cast<size_t>(p)])
            for (auto& child : piece->subwidgets())
                if (auto image = std::dynamic_pointer_cast<ZVImageWidget>(child)) f(*image);
    if (auto shadow = std::dynamic_pointer_cast<ZVImageWidget>(pieces[2])) f(*shadow);
}

}  // namespace

// --- scale mask proxy ------------------------------------------------------------------------

std::shared_ptr<ZVKeyboardScaleMaskWidget> ZVKeyboardScaleMaskWidget::create(const std::shared_ptr<ZVKeyboardWidget>& keyboard,
                                                                           WipRef wip) {
    // The proxy refers to the keyboard weakly: the keyboard keeps the proxy, so a strong reference
    // back would keep both alive for good.
    auto w = std::make_shared<ZVKeyboardScaleMaskWidget>(std::move(wip));
    w->keyboard_ = keyboard;
    w->setName(kScaleParameter);
    return w;
}

double ZVKeyboardScaleMaskWidget::value() {
    auto k = keyboard_.lock();
    return k ? k->scaleMask() : 0.0;
}

void ZVKeyboardScaleMaskWidget::setValue(double v) {
    auto k = keyboard_.lock();
    if (!k || !std::isfinite(v)) return;
    // Clamping comes before the cast because converting an out-of-range double to uint16_t is
    // undefined. A value of 70000 becomes 65535, of which setScaleMask keeps the low twelve bits,
    // 4095.
    k->setScaleMask(static_cast<uint16_t>(std::clamp(std::trunc(v), 0.0, 65535.0)));
}

// --- creation --------------------------------------------------------------------------------

ZVKeyboardWidget::~ZVKeyboardWidget() = default;

// Creation takes two steps because the proxy needs a shared_ptr to the finished keyboard, which
// does not exist yet inside the constructor.
std::shared_ptr<ZVKeyboardWidget> ZVKeyboardWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVKeyboardWidget>(wip);
    w->initWithXMLAttributes(attributes, renderer);
    w->scaleMaskWidget_ = ZVKeyboardScaleMaskWidget::create(w, wip);
    return w;
}

void ZVKeyboardWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    using zvkeys::number;
    ZVWidget::initWithXMLAttributes(a, renderer);
    const double scale = renderer ? renderer->initXMLScale().x : 1.0;
    widthName_ = zvkeys::text(a, "widthName");
    // The declared width is the shown pitch, the asked pitch and the lower zoom limit at once, so
    // zooming can widen the keys beyond the layout's width but not narrow them below it.
    whiteKeyWidth_ = askedWhiteKeyWidth_ = minimumWhiteKeyWidth_ = number(a, "whiteKeyWidth") * scale;
    blackKeyWidth_ = number(a, "blackKeyWidth") * scale;
    maximumWhiteKeyWidth_ = number(a, "maximumWhiteKeyWidth") * scale;
    // A maximum of 0, as when the layout gives none, leaves no zoom range: both limits equal the
    // declared width.
    if (maximumWhiteKeyWidth_ == 0) maximumWhiteKeyWidth_ = whiteKeyWidth_;
    keyboardOffset_ = std::trunc(number(a, "keyboardOffset"));
    // Notes outside the MIDI range have no key.
    minimumMIDINote_ = static_cast<int>(std::clamp(number(a, "minimumMIDINote"), 0.0, 127.0));
    // The clamp to 0..127 also keeps the note usable as an array index, which
    // minimumKeyboardOffset relies on when it looks up the highest key.
    maximumMIDINote_ = static_cast<int>(std::clamp(number(a, "maximumMIDINote"), 0.0, 127.0));
    keyYOffset_ = number(a, "keyYOffset");
    noCrop_ = zvkeys::flag(a, "noCrop");
    wholeKeys_ = zvkeys::flag(a, "wholeKeys");
    // Seven white keys per octave is the unit of the offset on a piano. On a scale keyboard
    // setScaleMask replaces it with the number of notes in the scale.
    notePerOctave_ = 7;
    needsUpdate_ = true;
}

// --- touch engine ----------------------------------------------------------------------------

void ZVKeyboardWidget::setActive(const std::shared_ptr<ZVWidget>& root, const std::shared_ptr<ZVKeyboardGestureRecognizer>& engine) {
    // The previous engine is detached first, so two recognizers never play the same keyboard.
    // Passing null just detaches, after which hold reads false, no key is lit and render draws
    // nothing.
    if (engine_) removeGestureRecognizer(engine_);
    engine_ = engine;
    if (!engine_) return;
    // shared_from_this requires that a shared_ptr already owns the widget, so this cannot run from
    // a constructor.
    auto self = std::static_pointer_cast<ZVKeyboardWidget>(shared_from_this());
    if (auto states = engine_->keyState()) states->setKeyboardWidget(self);
    addGestureRecognizer(engine_);
    engine_->setWidget(self);
    engine_->setRootWidget(root);
}

bool ZVKeyboardWidget::hold() const { return engine_ && engine_->hold(); }
void ZVKeyboardWidget::setHold(bool h) {
    if (engine_) engine_->setHold(h);
}

bool ZVKeyboardWidget::isLit(int note) const {
    if (!engine_) return false;
    auto states = engine_->keyState();
    return states && states->combined(note);
}

Vizer* ZVKeyboardWidget::vizer() const {
    // Any facade that has an engine behind it: the product screen's is not the plain one.
    auto screen = wip();
    ZVEngineFacade* facade = screen ? screen->vizer() : nullptr;
    return facade ? facade->engine() : nullptr;
}

bool ZVKeyboardWidget::localControl() const {
    Vizer* v = vizer();
    // With no engine to ask, local control counts as on and the voice calls still go to the
    // delegate.
    return !v || v->isLocalControlEnabled();
}

void ZVKeyboardWidget::voiceOn(int voice, float note, float velocity) {
    if (auto d = delegate(); d && localControl()) d->voiceOn(voice, note, velocity);
}
void ZVKeyboardWidget::voiceOff(int voice) {
    if (auto d = delegate(); d && localControl()) d->voiceOff(voice);
}
void ZVKeyboardWidget::noteForVoice(int voice, float note) {
    if (auto d = delegate(); d && localControl()) d->noteForVoice(voice, note);
}
void ZVKeyboardWidget::pressureForVoice(int voice, float value) {
    if (auto d = delegate(); d && localControl()) d->pressureForVoice(voice, value);
}
void ZVKeyboardWidget::timbreForVoice(int voice, float value) {
    if (auto d = delegate(); d && localControl()) d->timbreForVoice(voice, value);
}
void ZVKeyboardWidget::angleForVoice(int voice, float value) {
    if (auto d = delegate(); d && localControl()) d->angleForVoice(voice, value);
}
void ZVKeyboardWidget::allVoicesOff() {
    // Unlike the single-voice calls this one does not ask localControl, so voices begun before
    // local control was switched off can still be silenced.
    if (auto d = delegate()) d->allVoicesOff();
}

// --- pressure display ------------------------------------------------------------------------

std::shared_ptr<ZVPlexaKeysWidget> ZVKeyboardWidget::plexaSource(int note) const {
    if (zvnotes::isWhite(note)) return plexaWhiteKeys_;
    return plexaBlackKeys_;
}

void ZVKeyboardWidget::displayPressure(float value, int touchIdx, int note, int originalNote) {
    // Pressure is shown on scale keys only. The range test also protects the array access below
    // from a note of -1.
    if (!isPlexaKeyboard() || note < 1 || note > 127) return;
    const auto& pieces = plexaKeys_[static_cast<size_t>(note)];
    auto source = plexaSource(note);
    if (source && source->useLedStrip()) {
        if (auto strip = std::dynamic_pointer_cast<ZVPlexaLedStripWidget>(pieces[ledStrip]))
            strip->displayPressure(value, touchIdx, originalNote);
    } else if (pieces[keyDown]) {
        // Keys without an LED strip show pressure by fading in the front of their pressed picture.
        // The value is limited here because it becomes an alpha; the strip and the glow receive it
        // as it came.
        if (auto front = pieces[keyDown]->widgetWithPath("front_down", true)) front->setAlpha(unitOrZero(value));
    }
    if (auto glow = std::dynamic_pointer_cast<ZVPlexaLabelGlowWidget>(pieces[labelGlow]))
        glow->displayPressure(value, touchIdx, originalNote);
}

void ZVKeyboardWidget::resetPressureDisplay(int note) {
    if (!isPlexaKeyboard() || note < 1 || note > 127) return;
    const auto& pieces = plexaKeys_[static_cast<size_t>(note)];
    auto source = plexaSource(note);
    if (source && source->useLedStrip())
        if (auto strip = std::dynamic_pointer_cast<ZVPlexaLedStripWidget>(pieces[ledStrip])) strip->resetLedStrip();
    if (auto glow = std::dynamic_pointer_cast<ZVPlexaLabelGlowWidget>(pieces[labelGlow])) glow->resetLabelGlow();
}

// --- scale, zoom, scroll ---------------------------------------------------------------------

void ZVKeyboardWidget::setScaleMask(uint16_t mask) {
    // Until configure has built the scale keys a mask is dropped, not remembered.
    // refreshBeforeRender compares the mask on every frame and so delivers it again once the keys
    // exist.
    if (!isPlexaKeyboard()) return;
    mask &= 0x0FFF;  // twelve pitch classes; higher bits name none
    if (mask == scaleMask_) return;
    scaleMask_ = mask;
    scaleDistances_ = {};
    // Records for each scale note the semitones to its neighbours, which noteIndexWithPoint uses
    // for pitch bends. For C major, mask 2741, C gets up 2 and D gets down 2.
    int first = -1, previous = -1;
    for (int k = 0; k < 12; ++k) {
        if (!((mask >> k) & 1)) continue;
        if (previous >= 0) {
            scaleDistances_[static_cast<size_t>(k)].down = static_cast<float>(k - previous);
            scaleDistances_[static_cast<size_t>(previous)].up = static_cast<float>(k - previous);
        } else {
            first = k;
        }
        previous = k;
    }
    if (first >= 0) {
        // The last and first notes are neighbours across the octave. In C major that is 0 - 11 +
        // 12 = 1, so B has up 1 and C has down 1; a scale of one note gets 12 both ways. An empty
        // mask skips this and leaves the distances at 0.
        const float wrap = static_cast<float>(first - previous + 12);
        scaleDistances_[static_cast<size_t>(first)].down = wrap;
        scaleDistances_[static_cast<size_t>(previous)].up = wrap;
    }
    // This must be set before the scroller is asked for its value, because the offset limits are
    // computed from it.
    notePerOctave_ = std::popcount(mask);
    // The scroller's thumb stays where it is; the offset follows in the new units.
    if (auto scroller = linkedScroller()) {
        const double v = scroller->value();
        if (Vizer* vz = vizer()) vz->modularValueChanged(static_cast<int>(scroller->tag()), static_cast<float>(v));
        setKeyboardOffset(v);
    }
    needsUpdate_ = true;
}

void ZVKeyboardWidget::setWhiteKeyWidth(double width) {
    if (std::isnan(width)) return;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    const double asked = std::clamp(width, minimumWhiteKeyWidth_, std::max(minimumWhiteKeyWidth_, maximumWhiteKeyWidth_));
    const double fitted = fittedWhiteKeyWidth(asked);
    // Comparing the asked width alone is not enough: after a frame change the same asked width can
    // fit to a different pitch.
    if (asked == askedWhiteKeyWidth_ && fitted == whiteKeyWidth_) return;
    askedWhiteKeyWidth_ = asked;
    whiteKeyWidth_ = fitted;
    needsUpdate_ = true;
}

// Scale keys, and piano keys whose layout asks for it, stand whole in the keyboard: the pitch
// becomes the nearest to the one asked for that fills the frame with a whole number of (white)
// keys, within the zoom's limits (else the asked pitch stays and the edge keys are cut as when
// scrolled).
double ZVKeyboardWidget::fittedWhiteKeyWidth(double asked) {
    if (!(isPlexaKeyboard() || (isStandardKeyboard() && wholeKeys_)) || noCrop_ || !(asked > 0)) return asked;
    const double width = frame().size.width;
    if (!(width > 0) || !std::isfinite(width)) return asked;
    const double lo = minimumWhiteKeyWidth_, hi = std::max(minimumWhiteKeyWidth_, maximumWhiteKeyWidth_);
    double best = asked, distance = std::numeric_limits<double>::infinity();
    // Tries the whole key counts on either side of the exact one. A frame of 1000 with 90 asked
    // holds 11.1 keys: 11 keys give 90.9 and 12 give 83.3, so 90.9 wins if the limits allow it. On
    // a tie the first, wider pitch stays.
    for (const double keys : {std::floor(width / asked), std::ceil(width / asked)}) {
        // The rounded-down count is 0 when one key is wider than the frame, and dividing by it
        // must be avoided.
        if (keys < 1) continue;
        const double pitch = width / keys;
        // The tiny tolerance keeps a pitch that equals a limit but for rounding in the division.
        if (pitch < lo - 1e-9 || pitch > hi + 1e-9 || std::fabs(pitch - asked) >= distance) continue;
        best = pitch;
        distance = std::fabs(pitch - asked);
    }
    return best;
}

// On the pitch the current frame fits, which the layout may not have caught up with yet: the
// scroller maps its thumb onto the offset range as soon as the frame changes.
double ZVKeyboardWidget::visibleWhiteKeys() {
    const double pitch = fittedWhiteKeyWidth(askedWhiteKeyWidth_);
    return pitch > 0 ? frame().size.width / pitch : 0.0;
}

double ZVKeyboardWidget::minimumKeyboardOffset() {
    // Offsets count keys from note 0, so seven keys per octave and a lowest note of 24 give 14.
    const double base = notePerOctave_ / 12.0 * minimumMIDINote_;
    if (!isPlexaKeyboard()) return base;
    const auto& top = plexaKeys_[static_cast<size_t>(maximumMIDINote_)][keyUp];
    const double topWidth = top && whiteKeyWidth_ > 0 ? top->frame().size.width / whiteKeyWidth_ : 0.0;
    // The scale keyboard's lower limit moves by how far the top key's picture differs from one
    // pitch. A picture as wide as the pitch changes nothing, one of 0.8 pitch lowers the limit by
    // 0.2, and a missing top key lowers it by 1.
    return base - 1 + topWidth;
}

// The limit applies to the left edge, hence the subtraction: a highest note of 120 gives 70 key
// units, and with 14 keys visible the offset stops at 56.
double ZVKeyboardWidget::maximumKeyboardOffset() { return notePerOctave_ * (maximumMIDINote_ / 12.0) - visibleWhiteKeys(); }

void ZVKeyboardWidget::setKeyboardOffset(double offset) {
    if (offset == keyboardOffset_ || std::isnan(offset)) return;
    // The minimum wins when the range is empty (a keyboard wider than its notes).
    keyboardOffset_ = std::max(minimumKeyboardOffset(), std::min(maximumKeyboardOffset(), offset));
    needsUpdate_ = true;
}

void ZVKeyboardWidget::setValue(double width) {
    if (width == askedWhiteKeyWidth_) return;
    // A linked scroller gets the new key width and then the current offset, so its thumb shows
    // both. The keyboard takes the width itself afterwards, which also covers a keyboard with no
    // scroller.
    if (auto scroller = std::dynamic_pointer_cast<ZVKeyboardScrollerWidget>(linkedScroller())) {
        scroller->setKeyWidth(width);
        scroller->setValue(keyboardOffset_);
    }
    setWhiteKeyWidth(width);
}

void ZVKeyboardWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    // The pieces receive their alpha during layout, so without a new layout the shown keys would
    // keep the old one.
    needsUpdate_ = true;
}

void ZVKeyboardWidget::reshape(ZVMetalView*, ZVMetalViewRenderer*) { needsFrameUpdate(true); }

// --- configuration ---------------------------------------------------------------------------

void ZVKeyboardWidget::configure(ZVMetalViewRenderer* renderer) {
    ZVWidget::configure(renderer);
    // The key set is built once. The last two tests also stop a second attempt when the white
    // masters were found but no matching black ones were.
    if (isStandardKeyboard() || isPlexaKeyboard() || whiteKeys_ || plexaWhiteKeys_) return;
    auto white = widgetWithPath("white_keys", true);
    auto black = widgetWithPath("black_keys", true);
    const int lo = minimumMIDINote_, hi = maximumMIDINote_;
    if (auto w = std::dynamic_pointer_cast<ZVWhiteKeysWidget>(white)) {
        whiteKeys_ = w;
        blackKeys_ = std::dynamic_pointer_cast<ZVBlackKeysWidget>(black);
        if (!blackKeys_) return;
        // Each note takes its own pitch class's images.
        for (int note = lo; note <= hi; ++note) {
            const int pc = note % 12;
            const bool isWhiteNote = kWhiteIndex[pc] >= 0;
            const auto& up = isWhiteNote ? whiteKeys_->up(kWhiteIndex[pc]) : blackKeys_->up(kBlackIndex[pc]);
            const auto& down = isWhiteNote ? whiteKeys_->down(kWhiteIndex[pc]) : blackKeys_->down(kBlackIndex[pc]);
            auto& pieces = standardKeys_[static_cast<size_t>(note)];
            // Every note gets its own copies because layout gives each one a different frame and
            // crop, and octaves share the same masters.
            pieces[keyUp] = up ? up->copy() : nullptr;
            pieces[keyDown] = down ? down->copy() : nullptr;
            for (auto& piece : pieces)
                if (piece) {
                    piece->setZPosition(realZPosition());
                    piece->setTextureFrame((&piece == &pieces[keyUp] ? up : down)->textureFrame());
                    piece->setOriginalFrame((&piece == &pieces[keyUp] ? up : down)->originalFrame());
                }
        }
    } else if (auto pw = std::dynamic_pointer_cast<ZVPlexaWhiteKeysWidget>(white)) {
        plexaWhiteKeys_ = pw;
        plexaBlackKeys_ = std::dynamic_pointer_cast<ZVPlexaBlackKeysWidget>(black);
        if (!plexaBlackKeys_) return;
        // Notes outside the range keep null pieces, which is why the code that reads these arrays
        // tests the pieces first.
        for (int note = lo; note <= hi; ++note) {
            auto source = plexaSource(note);
            auto& pieces = plexaKeys_[static_cast<size_t>(note)];
            pieces[keyUp] = source->keyWithNote(note, true);
            pieces[keyDown] = source->keyWithNote(note, false);
            pieces[shadow] = source->keyShadowForNote(note);
            pieces[ledStrip] = source->keyLedStripForNote(note);
            pieces[labelGlow] = source->keyLabelGlowForNote(note);
            for (auto& piece : pieces)
                if (piece) piece->configure(renderer);
        }
    }
    needsUpdate_ = true;
}

// --- layout ----------------------------------------------------------------------------------

void ZVKeyboardWidget::includeNote(int note) {
    // The range spans the shown notes but may contain hidden ones, such as notes outside the
    // scale, so its users still test isHidden.
    minNoteIdx_ = std::min(minNoteIdx_, note);
    maxNoteIdx_ = std::max(maxNoteIdx_, note);
}

void ZVKeyboardWidget::updateKeyFrames() {
    // Starting with the minimum above the maximum makes the range empty: if no key is shown, the
    // loops over it do not run at all.
    minNoteIdx_ = 255;
    maxNoteIdx_ = 0;
    if (!isStandardKeyboard() && !isPlexaKeyboard()) return;
    // The frame may have changed since the width was asked for; a wider keyboard may now reach
    // past its highest note, so the offset comes back within its range.
    whiteKeyWidth_ = fittedWhiteKeyWidth(askedWhiteKeyWidth_);
    if (keyboardOffset_ > maximumKeyboardOffset()) keyboardOffset_ = std::max(minimumKeyboardOffset(), maximumKeyboardOffset());
    if (isStandardKeyboard())
        layoutStandard();
    else
        layoutPlexa();
}

void ZVKeyboardWidget::layoutStandard() {
    const CGRect f = frame();
    const double X = f.origin.x, Y = f.origin.y, width = f.size.width, height = f.size.height;
    const double W = whiteKeyWidth_, O = keyboardOffset_;
    const auto& cUp = whiteKeys_->up(0);
    const double cWidth = cUp ? cUp->frame().size.width : 0;
    // Black key offsets are given at the size of the C image, and this factor brings them to the
    // current pitch. With an image 50 wide and a pitch of 60, an offset of 35 becomes 42.
    const double s = cWidth > 0 ? W / cWidth : 0;
    const double whiteH = whiteKeys_->frame().size.height;
    // Black keys keep the proportion of the master pictures: 60 against 100 in a keyboard 200 high
    // gives 120.
    const double blackHeight = whiteH > 0 ? height * (blackKeys_->frame().size.height / whiteH) : height;
    // A pitch stretched to fit whole keys widens the black keys with it.
    const double blackWidth = askedWhiteKeyWidth_ > 0 ? blackKeyWidth_ * W / askedWhiteKeyWidth_ : blackKeyWidth_;
    // A white key shows if it reaches into the frame by more than rounding: fitted keys end at its edges.
    // Each white key ends where the next begins, to the bit, so no point between them misses both.
    auto whiteLeft = [&](int whiteIndex) { return X + W * (whiteIndex - O); };
    auto whiteShown = [&](int whiteIndex) {
        return whiteLeft(whiteIndex) < X + width - 1e-6 && whiteLeft(whiteIndex + 1) > X + 1e-6;
    };
    const float alpha = realAlpha();
    for (int i = 0; i <= 10; ++i) {
        const double x0 = X + W * (7 * i - O);
        for (int j = 0; j < 12; ++j) {
            const int note = 12 * i + j;
            if (note > 127 || note < minimumMIDINote_ || note > maximumMIDINote_) continue;
            auto& pieces = standardKeys_[static_cast<size_t>(note)];
            auto& up = pieces[keyUp];
            auto& down = pieces[keyDown];
            if (!up || !down) continue;
            const bool white = kWhiteIndex[j] >= 0;
            const auto& masterUp = white ? whiteKeys_->up(kWhiteIndex[j]) : blackKeys_->up(kBlackIndex[j]);
            const auto& masterDown = white ? whiteKeys_->down(kWhiteIndex[j]) : blackKeys_->down(kBlackIndex[j]);
            const int whiteIndex = 7 * i + kWhiteIndex[j];
            CGRect slot = white ? CGRectMake(whiteLeft(whiteIndex), Y, whiteLeft(whiteIndex + 1) - whiteLeft(whiteIndex), height)
                                : CGRectMake(x0 + s * blackKeys_->keyOffsets()[static_cast<size_t>(kBlackIndex[j])], Y,
                                             blackWidth, blackHeight);
            // A black key stands between two white keys and shows only while both do, so a
            // keyboard ending on a white key does not end on a cut black one.
            const bool shown = white ? whiteShown(whiteIndex)
                                     : whiteShown(7 * i + kWhiteIndex[j - 1]) && whiteShown(7 * i + kWhiteIndex[j + 1]);
            if (!shown || !intersects(slot, f)) {
                up->setHidden(true);
                down->setHidden(true);
                continue;
            }
            up->setHidden(false);
            down->setHidden(false);
            up->setAlpha(alpha);
            down->setAlpha(alpha);
            includeNote(note);
            // Each layout starts again from the masters' frames. Starting from the note's own
            // frames would add a new cut to the previous one on every scroll.
            CGRect tu = masterUp->textureFrame(), td = masterDown->textureFrame();
            CGRect ou = masterUp->originalFrame(), od = masterDown->originalFrame();
            double& x = slot.origin.x;
            double& sw = slot.size.width;
            if (x >= X - 1e-6 && X + width < x + sw - 1e-6) {
                // Cut at the right edge.
                const double a = X + width - x, r = a / sw;
                const double cu = tu.size.width * (1 - r), cd = td.size.width * (1 - r);
                // The original width is saved because the next line shrinks it before the up
                // texture is cut. The down texture needs no copy, as it is cut before its original
                // frame. Where an original width exists, the trimmed margin absorbs the cut first
                // and only the excess comes off the texture.
                const double oldUpOw = ou.size.width;
                if (ou.size.width != 0) ou.size.width -= cu;
                td.size.width -= od.size.width == 0 ? cd : std::max(cd + td.size.width - od.size.width, 0.0);
                tu.size.width -= oldUpOw == 0 ? cu : std::max(cu + tu.size.width - oldUpOw, 0.0);
                if (od.size.width != 0) od.size.width -= cd;
                sw = a;
            } else if (x < X - 1e-6 && X < x + sw) {
                // Cut at the left edge: the texture starts further in, past any trimmed margin.
                const double a = x + sw - X;
                auto cutLeft = [&](CGRect& t, CGRect& o) {
                    // With a quarter visible, a texture at 10 and 80 wide keeps 20 and loses 60,
                    // so it now starts at 70. If the original frame had a left margin of 10, that
                    // margin takes up 10 of the 60 and the texture starts at 60.
                    const double visible = a / sw * t.size.width;
                    double cut = t.size.width - visible;
                    if (o.size.width != 0) {
                        double after = cut;
                        if (o.origin.x != 0) {
                            after = cut - o.origin.x;
                            o.origin.x = 0;
                            // The cut ended inside the margin: a margin of 10 cut by 6 leaves 4,
                            // and the texture's start does not move.
                            if (after < 0) {
                                o.origin.x = -after;
                                after = 0;
                            }
                        }
                        o.size.width -= cut;
                        cut = after;
                    }
                    t.origin.x += cut;
                    t.size.width = visible;
                };
                cutLeft(tu, ou);
                cutLeft(td, od);
                // The slot shrinks only after both pictures are cut, because cutLeft divides by
                // the full slot width through the reference sw.
                x = X;
                sw = a;
            }
            up->setFrame(slot);
            down->setFrame(slot);
            up->setTextureFrame(tu);
            down->setTextureFrame(td);
            up->setOriginalFrame(ou);
            down->setOriginalFrame(od);
            up->refreshVertexBuffers();
            down->refreshVertexBuffers();
        }
    }
}

// Expects the key's uncut position and width and at most one of the two cut flags. It works from
// the declared frames, so repeated layouts do not accumulate cuts; it changes widths and textures
// and leaves placing to layoutPlexa.
void ZVKeyboardWidget::cutPlexaKey(int note, double x, double kw, bool cutLeft, bool cutRight) {
    const CGRect f = frame();
    const auto& pieces = plexaKeys_[static_cast<size_t>(note)];
    double a = kw, r = 1;
    if (cutLeft) a = x + kw - f.origin.x, r = a / kw;
    if (cutRight) a = f.origin.x + f.size.width - x, r = a / kw;
    forEachImage(pieces, [&](ZVImageWidget& image) {
        CGRect frame = image.frame();
        frame.size.width = a;
        image.setFrame(frame);
        const CGRect t = image.declaredTextureFrame();
        const CGRect o = image.declaredOriginalFrame();
        const double tx = t.origin.x, ty = t.origin.y, tw = t.size.width, th = t.size.height;
        const double ox = o.origin.x, oy = o.origin.y, ow = o.size.width, oh = o.size.height;
        if (cutLeft) {
            if (CGRectIsEmpty(o)) {
                image.setTextureFrame(CGRectMake(tx + tw * (1 - r), ty, tw * r, th));
            } else {
                // p is the visible part of the original width and q the left margin that remains,
                // negative once the cut goes past it. With width 100, margin 10, texture 80 and
                // half visible, p = 50 and q = -40: the margin is gone, and the texture starts 40
                // further in and is 40 wide.
                const double p = ow * r, q = p - ow + ox;
                image.setOriginalFrame(CGRectMake(std::max(q, 0.0), oy, p, oh));
                image.setTextureFrame(CGRectMake(tx - std::min(q, 0.0), ty, p < tw + ox ? std::max(p - ox, 0.0) : tw, th));
            }
        } else if (cutRight) {
            if (CGRectIsEmpty(o)) {
                image.setTextureFrame(CGRectMake(tx, ty, tw * r, th));
            } else {
                image.setOriginalFrame(CGRectMake(ox, oy, ow * r, oh));
                // The visible part holds the left margin first and then the texture. With width
                // 100, margin 10 and texture 80, half visible leaves 50 - 10 = 40 of the texture;
                // at 95 percent the cut touches only the right margin and all 80 remain.
                image.setTextureFrame(CGRectMake(tx, ty, ow * r >= tw + ox ? tw : std::max(ow * r - ox, 0.0), th));
            }
        } else {
            // A whole key needs this too: it may have been cut at an edge in the previous layout.
            image.setOriginalFrame(o);
            image.setTextureFrame(t);
        }
        image.refreshBuffers();
    });
}

void ZVKeyboardWidget::layoutPlexa() {
    const CGRect f = frame();
    const double X = f.origin.x, Y = f.origin.y, W = whiteKeyWidth_, O = keyboardOffset_;
    const float alpha = realAlpha();
    for (int k = 0; k <= 10; ++k) {
        const double x0 = X + W * (notePerOctave_ * k - O);
        // A key's place is its index among the scale notes of its octave, counting the notes
        // outside the keyboard's range too, so that positions agree with the offset range (a
        // keyboard starting on A keeps A where the offset limits expect it).
        int s = -1;
        for (int i = 0; i < 12; ++i) {
            const int note = 12 * k + i;
            // Counting comes before the range test so that skipped notes still take a place. In C
            // major, F is the fourth scale note, s = 3; with a pitch of 60 it stands 180 to the
            // right of its octave's start.
            if ((scaleMask_ >> i) & 1) ++s;
            if (note > 127 || note < minimumMIDINote_ || note > maximumMIDINote_) continue;
            const auto& pieces = plexaKeys_[static_cast<size_t>(note)];
            if (!pieces[keyUp] || !pieces[keyDown]) continue;
            // Notes outside the scale have all their pieces hidden, since an earlier scale may
            // have shown them.
            if (!((scaleMask_ >> i) & 1)) {
                for (auto& piece : pieces)
                    if (piece) piece->setHidden(true);
                continue;
            }
            // The full width is read from the container piece, because cutPlexaKey narrows the
            // images inside it.
            const CGRect own = pieces[keyUp]->frame();
            double x = x0 + W * s;
            const double y = Y + keyYOffset_, kw = own.size.width;
            // A key that only touches an edge (to rounding) is not shown: fitted keys end there.
            const bool visible = intersects(CGRectMake(x, y, kw, own.size.height), f) && x < X + f.size.width - 1e-6 &&
                                 x + kw > X + 1e-6;
            for (auto& piece : pieces)
                if (piece) piece->setHidden(!visible);
            if (visible) {
                for (auto& piece : pieces)
                    if (piece) piece->setAlpha(alpha);
                includeNote(note);
                if (!noCrop_) {
                    const bool left = x < X && X < x + kw;
                    const bool right = !left && x < X + f.size.width && X + f.size.width < x + kw;
                    cutPlexaKey(note, x, kw, left, right);
                    // Only now may x move to the frame's edge: cutPlexaKey needed the uncut
                    // position to work out how much is visible.
                    if (left) x = X;
                }
            }
            for (auto& piece : pieces)
                if (piece) piece->setLocation(CGPoint{x, y}, true);
            if (auto strip = std::dynamic_pointer_cast<ZVPlexaLedStripWidget>(pieces[ledStrip])) strip->updateLedStrip();
        }
    }
}

// --- per frame -------------------------------------------------------------------------------

void ZVKeyboardWidget::refreshBeforeRender(uint64_t frameIndex) {
    ZVWidget::refreshBeforeRender(frameIndex);
    auto screen = wip();
    if (!screen || !screen->vizer()) return;
    Vizer* vz = vizer();
    // Without the parameter all twelve pitch classes are in the scale.
    uint16_t mask = 4095;
    if (vz && vz->hasParameter(kScaleParameter)) {
        const float v = vz->getParamValue(kScaleParameter);
        // Adding a half before truncating rounds to the nearest mask, so 2740.8 gives 2741. A
        // value that is not finite gives an empty scale, which hides every scale key.
        mask = std::isfinite(v) ? static_cast<uint16_t>(std::clamp(std::trunc(v + 0.5f), 0.0f, 65535.0f)) : 0;
    }
    // This precedes the layout test because a new mask asks for a layout itself. A piano ignores
    // the call, and bits above the twelfth lead to no repeated work, since setScaleMask drops them
    // before comparing.
    if (mask != scaleMask_) setScaleMask(mask);
    if (needsUpdate_) {
        updateKeyFrames();
        needsUpdate_ = false;
    }
    // The take-over bits belong to the touch engine: without one they stay for the engine that
    // is attached later.
    if (!engine_) return;
    if (vz && vz->graph()) {
        // Reading and clearing in one exchange keeps a bit that is set in between from being lost.
        // Bit i + 1 belongs to slot i, so bit 1 flips slot 0.
        const uint32_t taken = vz->graph()->noteOffFlipMask.exchange(0);
        for (int i = 0; i < ZVKeyboardGestureRecognizer::kSlots; ++i)
            if (taken & (1u << (i + 1))) engine_->flipNoteOffForTouchIndex(i);
    }
    auto states = engine_->keyState();
    // Pending MIDI changes are applied before the lit states are read, so they show in this frame.
    if (states) states->drainMidiKeyUpdates();
    for (int note = minNoteIdx_; note <= maxNoteIdx_ && note < 128; ++note) {
        const bool lit = states && states->combined(note);
        if (isStandardKeyboard()) {
            // Only the picture that matches the key's state is refreshed. render makes the same
            // choice, and the two must stay in step or a picture is drawn that was not refreshed.
            const auto& piece = standardKeys_[static_cast<size_t>(note)][lit ? keyDown : keyUp];
            if (piece && !piece->isHidden()) piece->refreshBeforeRender(frameIndex);
            continue;
        }
        const auto& pieces = plexaKeys_[static_cast<size_t>(note)];
        if (pieces[shadow] && !pieces[shadow]->isHidden()) pieces[shadow]->refreshBeforeRender(frameIndex);
        const auto& key = pieces[lit ? keyDown : keyUp];
        if (key && !key->isHidden()) key->refreshBeforeRender(frameIndex);
        for (int p : {ledStrip, labelGlow})
            if (pieces[p] && !pieces[p]->isHidden()) pieces[p]->refreshBeforeRender(frameIndex);
    }
}

void ZVKeyboardWidget::render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    if (!engine_) return;
    auto states = engine_->keyState();
    auto lit = [&](int note) { return states && states->combined(note); };
    const int hi = std::min(maxNoteIdx_, 127);
    if (isStandardKeyboard()) {
        // White keys are drawn in the first pass and black ones in the second, so that the black
        // keys lie on top.
        for (int pass = 0; pass < 2; ++pass)
            for (int note = minNoteIdx_; note <= hi; ++note) {
                if (zvnotes::isWhite(note) != (pass == 0)) continue;
                const auto& piece = standardKeys_[static_cast<size_t>(note)][lit(note) ? keyDown : keyUp];
                if (piece && !piece->isHidden()) piece->render(frameIndex, encoder, viewFrame);
            }
        return;
    }
    if (!isPlexaKeyboard()) return;
    // Shadows of all keys go down before any key, so no shadow falls over a neighbouring key.
    for (int note = minNoteIdx_; note <= hi; ++note) {
        const auto& s = plexaKeys_[static_cast<size_t>(note)][shadow];
        if (s && !s->isHidden()) s->render(frameIndex, encoder, viewFrame);
    }
    for (int pass = 0; pass < 2; ++pass)
        for (int note = minNoteIdx_; note <= hi; ++note) {
            if (zvnotes::isWhite(note) != (pass == 0)) continue;
            const auto& key = plexaKeys_[static_cast<size_t>(note)][lit(note) ? keyDown : keyUp];
            if (key && !key->isHidden()) key->render(frameIndex, encoder, viewFrame);
        }
    for (int note = minNoteIdx_; note <= hi; ++note) {
        // LED strips and label glows come last, above all the keys, and only for lit notes.
        if (!lit(note)) continue;
        for (int p : {ledStrip, labelGlow}) {
            const auto& piece = plexaKeys_[static_cast<size_t>(note)][static_cast<size_t>(p)];
            if (piece && !piece->isHidden()) piece->render(frameIndex, encoder, viewFrame);
        }
    }
}

// --- hit testing -----------------------------------------------------------------------------

int ZVKeyboardWidget::noteIndexWithPoint(CGPoint point, float* velocity, float* noteFraction) {
    return noteIndexWithPoint(point, velocity, noteFraction, false);
}

int ZVKeyboardWidget::noteIndexWithPoint(CGPoint point, float* velocity, float* noteFraction, bool ensureLargelyVisible) {
    float v = 0, fraction = 0;
    int result = -1;
    const int hi = std::min(maxNoteIdx_, 127);
    if (isStandardKeyboard()) {
        // Black keys are tested first because they overlap the white ones; the white pass runs
        // only if no black key contains the point.
        for (int pass = 0; pass < 2 && result < 0; ++pass) {
            const bool black = pass == 0;
            for (int note = minNoteIdx_; note <= hi; ++note) {
                if (zvnotes::isWhite(note) == black) continue;
                const auto& piece = standardKeys_[static_cast<size_t>(note)][keyUp];
                if (!piece || piece->isHidden() || !CGRectContainsPoint(piece->frame(), point)) continue;
                result = note;
                const double half = (black ? blackKeyWidth_ : whiteKeyWidth_) / 2;
                // Layout has already narrowed a cut key's frame. With a pitch of 60, a white key
                // cut to 20 is under half, so the answer moves up a semitone, from 60 to 61.
                if (ensureLargelyVisible && note < maxNoteIdx_ && piece->frame().size.width < half) result = note + 1;
                break;
            }
        }
    } else if (isPlexaKeyboard()) {
        // Scale keys are chosen by the nearest horizontal centre, not by containment. The point's
        // height plays no part in the choice, so a finger above or below the keys still finds a
        // note.
        float best = 1000000.0f;
        for (int note = minimumMIDINote_; note <= maximumMIDINote_; ++note) {
            const auto& key = plexaKeys_[static_cast<size_t>(note)][keyUp];
            if (!((scaleMask_ >> (note % 12)) & 1) || !key || key->isHidden()) continue;
            // The centre comes from the first child image, which carries the crop, so a cut key is
            // measured by its visible part.
            const CGRect c = key->subwidgets().empty() ? key->frame() : key->subwidgets().front()->frame();
            if (ensureLargelyVisible && note < maxNoteIdx_ && c.size.width < whiteKeyWidth_ / 2) continue;
            const float d = static_cast<float>(point.x - (c.origin.x + c.size.width / 2));
            if (std::fabs(d) < best) {
                best = std::fabs(d);
                result = note;
                const ScaleDistance& sd = scaleDistances_[static_cast<size_t>(note % 12)];
                const float D = d >= 0 ? sd.up : sd.down;
                // The distance from the centre, in pitches, is scaled by the semitones to the
                // neighbour on that side. With correction_ 0 and a pitch of 60 in C major, 15
                // right of C gives 15 * 2 / 60 = 0.5 and 15 left gives -0.25; correction_ shrinks
                // this, down to 0 at 1.
                fraction = whiteKeyWidth_ > 0 ? static_cast<float>((1 - correction_) * d * D / whiteKeyWidth_) : 0.0f;
            }
        }
        if (result < 0) fraction = 0;
    }
    if (result > 127) result = -1, fraction = 0;
    if (result >= 0) v = verticalValueWithPoint(point, result);
    if (velocity) *velocity = v;
    if (noteFraction) *noteFraction = fraction;
    return result;
}

float ZVKeyboardWidget::verticalValueWithPoint(CGPoint point, int note) {
    // A note outside the last layout's shown range reads 0, and the test also keeps the array
    // index valid.
    if (note < minNoteIdx_ || note > maxNoteIdx_ || note > 127) return 0;
    CGRect k{};
    if (isStandardKeyboard()) {
        const auto& piece = standardKeys_[static_cast<size_t>(note)][keyUp];
        if (!piece) return 0;
        k = piece->frame();
    } else if (isPlexaKeyboard()) {
        const auto& piece = plexaKeys_[static_cast<size_t>(note)][keyUp];
        if (!piece) return 0;
        k = piece->frame();
    } else {
        return 0;
    }
    const double y = k.origin.y, h = k.size.height;
    double value;
    if (isStandardKeyboard()) {
        const bool white = zvnotes::isWhite(note);
        const double g = white ? 4.0 : 2.183406093078248;
        const double f = white ? 0.15000000596046448 : 0.20000000298023224;
        const double m = static_cast<float>(h * f);
        // The lowest part of the key gives 0 and the value reaches 1 well before the top. On a
        // white key 200 high, m is 30 and the value reaches 1 at 72.5 above the lower edge, a
        // quarter of the remaining 170 further up.
        value = ((y + h) - (point.y + m)) * g / static_cast<float>(h - m);
    } else {
        const double s = static_cast<float>(h * 0.699999988079071);
        // Scale keys use the middle 70 percent. On a key 200 high, a height of 30 gives 0, 100
        // gives 0.5 and 170 gives 1.
        value = ((y + h) - (point.y + static_cast<float>((h - s) / 2))) / s;
    }
    return unitOrZero(static_cast<float>(value));
}

float ZVKeyboardWidget::pitchForLowestVisibleNote() {
    const CGRect f = frame();
    // Probes one unit inside the frame's top left corner and passes over keys that are mostly cut
    // off. On a piano the black keys are tested first, so the result can be a black key; with no
    // key there it is -1.
    const int n = noteIndexWithPoint(CGPoint{f.origin.x + 1, f.origin.y + 1}, nullptr, nullptr, true);
    return n < 0 ? -1.0f : static_cast<float>(n);
}
