// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTextWidget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ZVDevice.h"
#include "ZVLog.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "shaders/ShaderTypes.h"

using platform::PlistValue;
using platform::ui::AttributedString;

namespace {

// Line thickness the uniforms carry: the vector-style provider would scale its own, and this
// system has none, so the floor applies.
constexpr float kLineThickness = 2.0f;
// Opacity of a locked label without header.
constexpr float kLockedAlpha = 0.33f;
// Height paragraphs are measured in.
constexpr double kParagraphMeasureHeight = 9999;

// A number of the style table (booleans count as 0 and 1, as the table's readers always did);
// none for any other kind and for values that are not finite.
std::optional<double> numberOf(const PlistValue* v) {
    if (!v) return std::nullopt;
    std::optional<double> n = v->number();
    if (!n && v->boolean()) n = *v->boolean() ? 1.0 : 0.0;
    if (n && !std::isfinite(*n)) return std::nullopt;
    return n;
}

const std::string* stringOf(const PlistValue* v) { return v ? v->string() : nullptr; }

platform::Colour toColour(const ZVColor& c) { return platform::Colour{c.red, c.green, c.blue, c.alpha}; }

// The same whole-number test for both sides of the hysteresis; values outside the integer range
// (and NaN) never compare equal, so they rebuild.
bool samePixelHundredths(double a, double b) {
    // Cuts to hundredths without rounding: 100.004 and 100.009 both become 10000 and match, while
    // 100.009 and 100.011 differ.
    const double ta = std::trunc(a * 100), tb = std::trunc(b * 100);
    return std::isfinite(ta) && ta == tb;
}

std::string replaceBackslashN(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Turns the two characters backslash and n into one line break and skips the n. A
        // backslash at the very end or before another character is kept.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

ZVTextWidget::ZVTextWidget(WipRef wip) : ZVWidget(std::move(wip)) {}

ZVTextWidget::~ZVTextWidget() {
    // The renderer is held weakly and may be gone already; the records go back only if it still
    // exists.
    if (auto r = slotOwner_.lock()) {
        r->releaseTextBuffer(buffer_);
        r->releaseWidgetUniformsBuffer(uniforms_);
    }
}

std::shared_ptr<ZVTextWidget> ZVTextWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    if (!renderer || !renderer->device()) return nullptr;
    auto w = std::make_shared<ZVTextWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

std::shared_ptr<ZVWidget> ZVTextWidget::createElement(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return create(attributes, renderer, std::move(wip));
}

void ZVTextWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    // Must come before makeText, which reads this flag to decide on the background.
    highlight_ = a.count("highlight") != 0;
    auto text = a.find("text");
    attributedText_ = makeText(text == a.end() ? std::string() : replaceBackslashN(text->second));
    alignment_ = 1;
    textChanged_ = true;
    textHasAttributes_ = false;
    layout_.clear();
    label_.reset();
    labelFrame_ = CGRect{};
    generatedLabel_ = false;
    texture_.reset();
    textureNew_.reset();
    paragraph_ = false;
    textAlpha_ = 1.0f;
    setValue(0);

    auto device = renderer ? renderer->device() : nullptr;
    // Without a device the widget gets no records and its textStyle attribute is not applied.
    if (!device) return;
    // On a repeated initialisation the old records return to the renderer that issued them, so
    // this has to happen before slotOwner_ is replaced.
    if (auto old = slotOwner_.lock()) old->releaseTextBuffer(buffer_), old->releaseWidgetUniformsBuffer(uniforms_);
    slotOwner_ = renderer->weak_from_this();
    buffer_ = renderer->instantiateTextBuffer();
    uniforms_ = renderer->instantiateWidgetUniformsBuffer();
    auto style = a.find("textStyle");
    // Applied after the defaults above, which would otherwise overwrite the style's alignment,
    // layout and paragraph mode.
    if (style != a.end()) setStyle(&style->second);
    setUserInteractionEnabled(false);
}

AttributedString ZVTextWidget::makeText(const std::string& text) const {
    if (!highlight_) return AttributedString(text);
    platform::ui::TextAttributes whole;
    whole.backgroundColor = toColour(ZVWidget::colorWithString(std::string("White")));
    return AttributedString(text, whole);
}

// --- text -------------------------------------------------------------------------------------

void ZVTextWidget::setText(const std::string& text) {
    // Equal characters are not enough when the current text carries attributes: plain text must
    // still replace it.
    if (!textHasAttributes_ && text == attributedText_.string()) return;
    attributedText_ = makeText(text);
    // Set ahead of updateFrame because framesUpdated keeps the old label if the size matches and
    // this flag is down.
    textChanged_ = true;
    textHasAttributes_ = false;
    updateFrame();
}

void ZVTextWidget::setAttributedText(const AttributedString& text) {
    if (textHasAttributes_ && text == attributedText_) return;
    attributedText_ = text;
    textChanged_ = true;
    textHasAttributes_ = true;
    resizeParagraph();
    updateFrame();
}

// --- styles -----------------------------------------------------------------------------------

void ZVTextWidget::setStyle(const std::string* name) {
    // hasStyle_ tells a label without a style from one whose style name is empty, so an empty name
    // still goes through once.
    if (!name || (hasStyle_ && *name == textStyle_)) return;
    textStyle_ = *name;
    hasStyle_ = true;
    const auto table = ZVTextStyles::table();
    // Line count, header and paragraph mode start afresh with each style. Size, offset, colour,
    // font, alignment and layout carry over from the earlier style when the new one lacks the key.
    lines_ = 1;
    header_ = 0;
    paragraph_ = false;
    const PlistValue* style = table ? table->find(*name) : nullptr;
    if (table && !style) ZVTextStyles::warnOnce("!!! Text style '" + *name + "' not in VectorProperties; label keeps its look");
    // With no table or no such style every lookup gives null, so the lines below leave their
    // fields alone.
    auto key = [&](const std::string& k) { return style ? style->find(k) : nullptr; };

    // On a device whose suffix is "Mobile" the key read is "TextSizeMobile".
    if (auto n = numberOf(key("TextSize" + ZVTextStyles::textSizeType()))) size_ = *n;
    if (auto n = numberOf(key("TextOffset" + ZVTextStyles::textOffsetType()))) offsetY_ = *n;
    if (const std::string* c = stringOf(key("TextColor"))) {
        std::optional<ZVColor> named = ZVDevice::namedColor(*c);
        if (!named) ZVTextStyles::warnOnce("!!! Text colour '" + *c + "' of style '" + *name + "' not found; default text colour");
        // A name that is not found arrives here empty and clears the earlier colour, so the label
        // falls back to its default.
        if (named != color_) color_ = named;
    }
    if (const std::string* f = stringOf(key("TextFont"))) font_ = *f;
    if (const std::string* al = stringOf(key("TextAlignment"))) {
        // Any other word leaves the alignment as it was.
        if (*al == "Left") alignment_ = 0;
        else if (*al == "Right") alignment_ = 2;
    }
    if (const std::string* l = stringOf(key("TextLayout"))) layout_ = *l;
    // A line count beyond any screen is a typo, not a wish to lay out that many lines.
    if (auto n = numberOf(key("TextLines"))) lines_ = int(std::clamp(*n, 0.0, 10000.0));
    if (auto n = numberOf(key("TextHeader"))) header_ = *n;
    // Only the exact string "YES" turns paragraph mode on; a boolean in the table is no string and
    // is ignored.
    if (const std::string* p = stringOf(key("TextParagraph"))) paragraph_ = *p == "YES";

    textChanged_ = true;
    needsFrameUpdate(true);
}

int ZVTextWidget::getFontSize() const {
    // Cuts the fraction, so 17.9 gives 17. The clamp is needed because converting a double outside
    // the integer range is undefined.
    return std::isfinite(size_) ? int(std::clamp(size_, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())))
                                : 0;
}

// --- paragraph mode ---------------------------------------------------------------------------

void ZVTextWidget::setParagraphStyle(const platform::ui::ParagraphStyle& style) {
    // Ignored outside paragraph mode, so a style with TextParagraph has to be set first.
    if (paragraph_) paragraphStyle_ = style;
}

void ZVTextWidget::resizeParagraph() {
    // updateBuffers drops the label after its snapshot, so it is often null here. Raising the flag
    // forces framesUpdated to build a new one even at an unchanged size.
    if (!label_) {
        textChanged_ = true;
        framesUpdated();
    }
    // Labels that never received a paragraph style keep their frame.
    if (!paragraphStyle_) return;
    const double points = ZVDevice::renderScale() * size_;
    const platform::ui::Font f = platform::ui::Font::namedOrFallback(font_.empty() ? platform::ui::kFallbackFontName : font_, points);
    const CGRect own = frame();
    const platform::ui::TextSize measured =
        platform::ui::measureText(AttributedString(attributedText_.string()), f, *paragraphStyle_, own.size.width, kParagraphMeasureHeight);
    // Keeps position and width and fits the height to the text plus one font size: a measured 120
    // at 32 points gives 152.
    setFrame(CGRectMake(own.origin.x, own.origin.y, own.size.width, measured.height + points));
}

// --- placement --------------------------------------------------------------------------------

void ZVTextWidget::setFrameForWidgetFrame(const CGRect& owner) {
    const double x = owner.origin.x, y = owner.origin.y, w = owner.size.width, h = owner.size.height;
    const double s = size_, o = offsetY_;
    // An empty or unknown layout name puts the text exactly over its owner. The named ones are 1.8
    // times as wide and centred on it: for an owner at (100, 50) sized 200 by 40, "Below" with
    // size 16 and offset 4 gives (20, 94) sized 360 by 48.
    CGRect f = owner;
    if (layout_ == "Below")
        f = CGRectMake(x - 0.4 * w, y + h + o, 1.8 * w, 3 * s);
    else if (layout_ == "BottomEdge")
        f = CGRectMake(x - 0.4 * w, y + h - 1.5 * s, 1.8 * w, 3 * s);
    else if (layout_ == "Above")
        f = CGRectMake(x - 0.4 * w, y - 4 * s + o, 1.8 * w, 4 * s);
    setFrame(f);
}

// --- opacity and lock -------------------------------------------------------------------------

void ZVTextWidget::setAlpha(float a) {
    // NaN is handled apart because clamp would let it through.
    textAlpha_ = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
    // Raises only the alpha flags, so the next frame of each slot rewrites one number and leaves
    // the texture and quad alone.
    refreshAlpha_ = {true, true};
}

void ZVTextWidget::setLocked(bool v) {
    ZVWidget::setLocked(v);
    // Needed because drawnAlpha depends on the lock.
    refreshBuffers();
}

float ZVTextWidget::drawnAlpha() const { return (locked() && header_ == 0) ? textAlpha_ * kLockedAlpha : textAlpha_; }

// --- frames, snapshot, GPU data ---------------------------------------------------------------

void ZVTextWidget::configure(ZVMetalViewRenderer* r) {
    refreshBuffers();
    ZVWidget::configure(r);
}

void ZVTextWidget::refreshBuffers() { refreshBuffer_ = {true, true}; }

double ZVTextWidget::zoomScale() const {
    auto r = renderer();
    auto view = r ? r->metalView() : nullptr;
    const double z = view ? view->zoomScale() : 1.0;
    // A zoom of zero, below zero or not finite counts as 1, so sizes derived from it stay usable.
    return std::isfinite(z) && z > 0 ? z : 1.0;
}

void ZVTextWidget::framesUpdated() {
    // Zooming out below 1 does not shrink the label, so its texture keeps full detail and the zoom
    // alone does not cause a rebuild.
    const double z = std::max(zoomScale(), 1.0);
    const CGRect f = frame();
    const double wp = f.size.width * z, hp = f.size.height * z;
    // Same text and same pixel size: a label that only moved needs new uniforms and a new quad,
    // not a new snapshot.
    if (generatedLabel_ && !textChanged_ && samePixelHundredths(labelFrame_.size.width, wp) &&
        samePixelHundredths(labelFrame_.size.height, hp)) {
        refreshBuffers();
        return;
    }
    generatedLabel_ = true;
    textChanged_ = false;
    labelFrame_ = CGRectMake(0, 0, wp, hp);
    label_ = std::make_unique<platform::ui::Label>();
    // A negative size, or NaN, takes the other branch and gets a label without pixels, which leads
    // updateBuffers to drop the old texture.
    if (wp >= 0 && hp >= 0) {
        label_->setSize(wp, hp);
        label_->setTextColor(color_ ? std::optional<platform::Colour>(toColour(*color_)) : std::nullopt);
        label_->setAttributedText(attributedText_);
        label_->setTextAlignment(static_cast<platform::ui::TextAlignment>(std::clamp(alignment_, 0, 2)));
        // The font grows with the zoom just as the label's size does, so line breaks stay about
        // the same at each zoom.
        const double points = ZVDevice::renderScale() * z * size_;
        label_->setFont(platform::ui::Font::namedOrFallback(font_.empty() ? platform::ui::kFallbackFontName : font_, points));
        label_->setNumberOfLines(lines_);
    } else {
        label_->setSize(0, 0);
    }
    // The snapshot waits for updateBuffers, which runs only for a slot whose refresh flag is up;
    // hence the call that follows.
    updateTexture_ = true;
    refreshBuffers();
}

void ZVTextWidget::updateBuffers(uint64_t i) {
    if (i >= 2) return;
    // Whichever slot comes first takes the snapshot. The texture is shared, so the second slot
    // updates only its records.
    if (updateTexture_) {
        updateTexture_ = false;
        auto r = renderer();
        auto device = r ? r->device() : nullptr;
        if (label_ && device) textureNew_ = label_->takeTextureSnapshot(*device);
        // A label with no pixels (an empty or negative frame) has no snapshot: the old texture
        // must not go on showing, stretched over a frame it no longer fits.
        dropTexture_ = !textureNew_;
        // The label is needed only for the snapshot; resizeParagraph and framesUpdated make a new
        // one when required.
        label_.reset();
    }
    if (!buffer_ || !uniforms_) return;
    auto* quad = static_cast<TextRecord*>(buffer_->data(i));
    auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i));
    if (!quad || !u) return;
    // Lowered only once both records are at hand, so a slot without them tries again in its next
    // frame.
    refreshBuffer_[i] = false;

    const CGRect f = frame();
    const float z = float(zoomScale());
    const float w = float(f.size.width) * z, h = float(f.size.height) * z;
    // The uniforms use zoomed units, while the quad written below stays in layout units.
    u->position = ShaderFloat2{float(f.origin.x) * z, float(f.origin.y) * z};
    u->size = ShaderFloat2{w, h};
    // An empty frame gives 0 here instead of dividing by zero.
    u->scaleNorm = ShaderFloat2{w != 0 ? 1 / w : 0.0f, h != 0 ? 1 / h : 0.0f};
    u->alpha = drawnAlpha();
    u->thickness = kLineThickness;
    u->thicknessNorm = h != 0 ? kLineThickness / h : 0.0f;
    u->zoom = z;

    const float l = float(f.origin.x), t = float(f.origin.y), r = float(f.origin.x + f.size.width),
                b = float(f.origin.y + f.size.height), depth = realZPosition();
    setQuadRect(*quad, l, t, r, b, depth);
}

void ZVTextWidget::refreshBeforeRender(uint64_t i) {
    // Bring the frame up to date first, so a style or text set since the last frame is laid out
    // and snapshot in this one.
    frame();
    if (i < 2) {
        if (refreshBuffer_[i]) updateBuffers(i);
        // A new texture replaces the current one before drawing, and a failed snapshot removes it.
        // With neither, the old texture stays.
        if (textureNew_)
            texture_ = std::move(textureNew_);
        else if (dropTexture_)
            texture_.reset();
        dropTexture_ = false;
        // Comes after updateBuffers, which writes the same alpha in full; this shorter path serves
        // a change of opacity alone.
        if (refreshAlpha_[i]) {
            if (auto* u = uniforms_ ? static_cast<WidgetUniforms*>(uniforms_->data(i)) : nullptr) u->alpha = drawnAlpha();
            refreshAlpha_[i] = false;
        }
    }
    ZVWidget::refreshBeforeRender(i);
}

void ZVTextWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    ZVWidget::render(i, encoder, viewFrame);
    if (i >= 2 || !encoder || isHidden()) return;
    auto r = renderer();
    if (!r) return;
    // Renderers build the text pipeline only when asked to; without it the text draws nothing
    // rather than encoding a draw with no pipeline.
    const auto& pipeline = r->textRenderPipeline();
    if (!pipeline) return;
    r->usePipeline(encoder, pipeline);
    // No texture means no snapshot with pixels exists, for instance after an empty frame, so
    // nothing is drawn.
    if (!texture_ || !buffer_ || !uniforms_) return;
    // Binds the record for this frame slot at the widget's own offset in the buffer.
    encoder->setVertexBuffer(buffer_->buffer(i), buffer_->vertexBufferOffset(), shader_binding::kQuadRecord);
    encoder->setVertexBuffer(r->transformBuffer(i), 0, shader_binding::kQuadTransform);
    encoder->setFragmentTexture(texture_, shader_binding::kAtlasTexture);
    encoder->setFragmentBuffer(uniforms_->buffer(i), uniforms_->vertexBufferOffset(), shader_binding::kWidgetUniforms);
    // One quad of two triangles; the text itself comes from the texture.
    encoder->drawPrimitives(platform::gpu::PrimitiveType::Triangle, 0, 6, 1);
}
