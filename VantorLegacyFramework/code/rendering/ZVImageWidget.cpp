// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVImageWidget.h"

#include <cmath>

#include "ShaderTypes.h"
#include "ZVButtonGlowWidget.h"
#include "ZVLayoutElements.h"
#include "ZVLog.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextureManager.h"
#include "ZVTexturedRect.h"
#include "ZVVectorWidgets.h"
#include "ZVWidgetIntegrationProtocol.h"

// The label is a text widget when that class is part of the build; otherwise the label is made
// through the `Text` element (when registered) and placed as a plain widget.
#if __has_include("ZVTextWidget.h")
#include "ZVTextWidget.h"
// Draws a widget in one of two modes, picked by whether the layout gives a `vectorStyle`: a sprite
// quad from the texture manager, or a shader-drawn quad with pooled buffers and optional label and
// shadow children. Sprite set-up comes in two steps: attributes are stored first and configure
// makes the quad, so setters that act on the quad have no effect on it before then. Vector mode
// takes its buffers while the attributes are read. Later changes mark two buffer copies stale;
// refreshBeforeRender rewrites the copy of the current frame index and render draws from it.
#define ZV_IMAGE_HAS_TEXT_WIDGET 1
#endif

using platform::gpu::PrimitiveType;

namespace {

// Text style of a label without `textStyle`: the style of text-style code 1.
const char* const kDefaultLabelStyle = "Header";

// An exact, case-sensitive match; initWithXMLAttributes gives these styles a glow child as their
// shadow.
bool isShadowedStyle(const std::string& s) {
    return s == "rect_switch_solid" || s == "rect_combo_shadow" || s == "rect_combo_shadow_bg" || s == "rect_switch_no_shadow";
}

}  // namespace

std::shared_ptr<ZVImageWidget> ZVImageWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVImageWidget>(attributes, renderer, std::move(wip));
}

std::shared_ptr<ZVImageWidget> ZVImageWidget::createWithFrame(const CGRect& frame, WipRef wip) {
    auto w = std::make_shared<ZVImageWidget>(std::move(wip));
    w->initWithFrame(frame);
    return w;
}

// Pooled buffers go back to the renderer if it still exists. A sprite widget has none, hence the
// null tests.
ZVImageWidget::~ZVImageWidget() {
    if (auto r = renderer()) {
        if (buffer_) r->releaseSixVertexBuffer(buffer_);
        if (uniforms_) r->releaseWidgetUniformsBuffer(uniforms_);
    }
}

void ZVImageWidget::initWithFrame(const CGRect& frame) {
    prepareForUseWithFrame(frame);
    texturedRect_.reset();
    label_.reset();
    pulseAlpha_ = 0, pulseDirection_ = 1;
    imageName_.clear();
    textureOffsetX_ = textureOffsetY_ = textureOffsetWidth_ = textureOffsetHeight_ = 0;
    setUserInteractionEnabled(false);
    isVector_ = false;
    canHighlight_ = false;
}

// Reads the sprite attributes in both modes, then returns early unless `vectorStyle` is present.
// No quad is made here: configure does that from the stored name and offsets.
void ZVImageWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    if (const std::string* v = zvAttribute(a, "imageName")) imageName_ = *v;
    rotated_ = zvBoolAttribute(a, "rotated", false);
    textureOffsetX_ = zvNumberAttribute(a, "textureOffsetX");
    textureOffsetY_ = zvNumberAttribute(a, "textureOffsetY");
    textureOffsetWidth_ = zvNumberAttribute(a, "textureOffsetWidth");
    textureOffsetHeight_ = zvNumberAttribute(a, "textureOffsetHeight");
    labelOffsetX_ = zvNumberAttribute(a, "labelOffsetX");
    labelOffsetY_ = zvNumberAttribute(a, "labelOffsetY");
    const std::string* interaction = zvAttribute(a, "userInteractionEnabled");
    // A missing attribute counts as false, so an image takes no touches unless the layout asks for
    // them.
    setUserInteractionEnabled(interaction && zvBoolValue(*interaction));

    const std::string* style = zvAttribute(a, "vectorStyle");
    if (!style) return;
    isVector_ = true;
    setValue(0);
    // Vector buffers come from the device, so without one the widget is flagged as failed and left
    // half set up, with no buffers, label or shadow.
    if (!renderer || !renderer->device()) {
        initFailed_ = true;
        return;
    }
    setVectorStyle(*style);
    buffer_ = renderer->instantiateSixVertexBuffer();
    uniforms_ = renderer->instantiateWidgetUniformsBuffer();
    // The `value` uniform is written when animate_ differs from these flags, one flag per buffer
    // copy, so setting animate_ reaches both copies in turn.
    prevAnimate_ = {false, false};

    if (const std::string* text = zvAttribute(a, "text")) {
        const std::string* ts = zvAttribute(a, "textStyle");
        textStyle_ = ts ? *ts : kDefaultLabelStyle;
        auto& table = ZVLayoutElements::xmlElementToClass();
        auto element = table.find("Text");
        // If `Text` is missing from the table or has no factory, the widget simply goes without a
        // label.
        if (element != table.end() && element->second.factory) {
            auto label = element->second.factory(ZVAttributes{{"name", "label"}, {"text", *text}, {"textStyle", textStyle_}}, renderer, wip_);
            if (label) {
                addSubWidget(label);
                // label_ is a weak reference: the label lives through the child tree, and users of
                // label_ must lock it and accept null.
                label_ = label;
            }
        }
    }
    if (isShadowedStyle(*style)) {
        if (auto glow = ZVButtonGlowWidget::create(ZVAttributes{{"vectorStyle", "rect_shadow"}, {"z", "-1"}}, renderer, wip_)) {
            // Goes in ahead of the label, which is already a child at this point, and takes a z of
            // -1 to lie beneath the widget.
            addSubWidgetFirst(glow);
            glow_ = glow;
            glow->setShadow(true);
        }
    }
}

// --- sprite -----------------------------------------------------------------------------------

void ZVImageWidget::setImageName(const std::string& name) {
    // Stored even when no quad exists yet, because configure looks the sprite up by this name.
    imageName_ = name;
    if (!texturedRect_) return;
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    // An unknown sprite leaves the quad as it was; its offsets are already applied.
    if (!textures || !textures->textureImageDescWithName(name)) return;
    textures->updateTexturedRect(*texturedRect_, name, frame());
    // The quad has just been given the new sprite's frames, so the offsets have to be added again.
    applyTextureOffsets();
}

// Adds the layout offsets to the quad's current frames, so it must run once per freshly loaded
// sprite; a second run would add them twice. Example: a texture frame of (10, 20, 30, 40) with
// offsets 1, 2, -2, -4 becomes (11, 22, 28, 36).
void ZVImageWidget::applyTextureOffsets() {
    if (!texturedRect_) return;
    const CGRect s = texturedRect_->textureFrame();
    texturedRect_->setTextureFrame(CGRectMake(s.origin.x + textureOffsetX_, s.origin.y + textureOffsetY_,
                                              s.size.width + textureOffsetWidth_, s.size.height + textureOffsetHeight_));
    CGRect o = texturedRect_->originalFrame();
    // An original frame of zero width is left alone. Otherwise just its size changes, by the same
    // amounts as the texture frame; its origin stays.
    if (o.size.width != 0) {
        o.size.width += textureOffsetWidth_, o.size.height += textureOffsetHeight_;
        texturedRect_->setOriginalFrame(o);
    }
    // Holds the texture frame from before the offsets, whereas declaredOriginalFrame_ below holds
    // the size after them.
    declaredTextureFrame_ = s;
    declaredOriginalFrame_ = o;
}

CGRect ZVImageWidget::textureFrame() const { return texturedRect_ ? texturedRect_->textureFrame() : CGRect{}; }
// Without a quad the value is dropped, not kept for later, and configure replaces the quad along
// with any frame set here.
void ZVImageWidget::setTextureFrame(const CGRect& f) {
    if (texturedRect_) texturedRect_->setTextureFrame(f);
}
CGRect ZVImageWidget::originalFrame() const { return texturedRect_ ? texturedRect_->originalFrame() : CGRect{}; }
void ZVImageWidget::setOriginalFrame(const CGRect& f) {
    if (texturedRect_) texturedRect_->setOriginalFrame(f);
}

void ZVImageWidget::setRotated(bool r) {
    if (texturedRect_) texturedRect_->setRotated(r);
}

void ZVImageWidget::refreshConfigure() {
    if (texturedRect_ && texturedRect_->texture()) texturedRect_->setZPosition(realZPosition());
}

// --- vector style -----------------------------------------------------------------------------

void ZVImageWidget::setVectorStyle(const std::string& style) {
    vectorStyle_ = style;
    auto r = renderer();
    auto device = r ? r->device() : nullptr;
    ZVVectorWidgets* provider = ZVVectorWidgets::of(r.get());
    // One shader buffer per frame index. Both become null without a provider or device, and render
    // then skips the quad.
    for (auto& b : shaderBuffer_) b = (provider && device) ? provider->getVectorShaderBufferWithWidgetStyle(style, *device) : nullptr;
}

void ZVImageWidget::setTextStyle(const std::string& style) {
    textStyle_ = style;
#ifdef ZV_IMAGE_HAS_TEXT_WIDGET
    if (auto label = std::dynamic_pointer_cast<ZVTextWidget>(label_.lock())) label->setStyle(style);
#endif
}

// Marks both copies stale. Each flag is cleared when its own frame index comes round, so a change
// needs two frames to reach both copies.
void ZVImageWidget::refreshBuffers() { refreshBuffer_ = {true, true}; }

void ZVImageWidget::updateBuffers(uint64_t i) {
    if (!isVector_ || i >= 2 || !buffer_ || !uniforms_) return;
    auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i));
    auto* vertices = static_cast<SixVertexRecord*>(buffer_->data(i));
    if (!u || !vertices) return;
    // Cleared after the pointer checks, so a copy that could not be mapped stays stale and is
    // tried again.
    refreshBuffer_[i] = false;
    auto r = renderer();
    auto view = r ? r->metalView() : nullptr;
    const float z = view ? float(view->zoomScale()) : 1.0f;
    const CGRect f = frame();
    ZVVectorWidgets* provider = ZVVectorWidgets::of(r.get());
    zvSetVectorFrameUniforms(*u, f, z, provider, vectorStyle_);
    // A locked widget is drawn at about a third of its opacity: a real alpha of 0.9 gives 0.297.
    u->alpha = realAlpha() * (locked() ? 0.33f : 1.0f);
    const float l = float(f.origin.x), t = float(f.origin.y), rt = float(f.origin.x + f.size.width), b = float(f.origin.y + f.size.height);
    const float depth = realZPosition();
    setQuadRect(*vertices, l, t, rt, b, depth);
}

// --- renderer protocol ------------------------------------------------------------------------

void ZVImageWidget::configure(ZVMetalViewRenderer* r) {
    if (isVector_) {
        refreshBuffers();
    } else {
        auto screen = wip();
        auto textures = screen ? screen->textureManager() : nullptr;
        // Sprite mode starts over with a new quad on every configure, which is why the offsets can
        // be applied again below without adding up.
        texturedRect_.reset();
        if (textures && r) {
            // Textures are loaded before the look-up, so that the quad can find its texture.
            if (auto device = r->device()) textures->ensureTextures(*device);
            // The quad begins with an empty rectangle; framesUpdated and refreshBeforeRender give
            // it the widget's frame.
            texturedRect_ = textures->texturedRectWithImageName(imageName_, CGRect{}, r);
        }
        if (!texturedRect_ || !texturedRect_->texture())
            zvLog("WARNING : texture '%s' was not found for widget '%s'", imageName_.c_str(), name().c_str());
        // A quad whose texture is missing is still kept and set up after the warning.
        if (texturedRect_) {
            texturedRect_->setZPosition(realZPosition());
            texturedRect_->setRotated(rotated_);
            texturedRect_->setAlpha(realAlpha());
            applyTextureOffsets();
        }
    }
    ZVWidget::configure(r);
}

void ZVImageWidget::framesUpdated() {
    const CGRect f = frame();
    if (texturedRect_) texturedRect_->setFrame(f);
    if (isVector_) {
        if (auto label = label_.lock()) {
            // The label is shifted but keeps the widget's size: a frame at x 100 with labelOffsetX
            // 5 puts it at 105, equally wide.
            const CGRect placed = CGRectMake(f.origin.x + labelOffsetX_, f.origin.y + labelOffsetY_, f.size.width, f.size.height);
#ifdef ZV_IMAGE_HAS_TEXT_WIDGET
            if (auto text = std::dynamic_pointer_cast<ZVTextWidget>(label))
                text->setFrameForWidgetFrame(placed);
            else
                label->setFrame(placed);
#else
            label->setFrame(placed);
#endif
        }
        if (auto glow = glow_.lock()) glow->setFrame(f);
    }
    refreshBuffers();
}

void ZVImageWidget::refreshBeforeRender(uint64_t i) {
    if (isVector_) {
        if (i < 2) {
            // Compared per copy, since the other copy still holds the old value until its own
            // turn.
            if (animate_ != prevAnimate_[i] && uniforms_) {
                if (auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i))) {
                    u->value = animate_ ? 1.0f : 0.0f;
                    prevAnimate_[i] = animate_;
                }
            }
            if (refreshBuffer_[i]) updateBuffers(i);
        }
    } else if (texturedRect_) {
        if (pulsate_) {
            // The step is per call, not per elapsed time: at 60 frames a second the fade takes
            // about one second out and another back.
            pulseAlpha_ = float(pulseAlpha_ + pulseDirection_ * (1.0 / 60.0));
            if (pulseAlpha_ < 0) {
                pulseAlpha_ = 0, pulseDirection_ = 1;
            } else if (pulseAlpha_ > 1) {
                pulseAlpha_ = 1, pulseDirection_ = -1;
            }
            // The cube keeps the sprite nearly opaque at first and drops it quickly at the end:
            // pulseAlpha_ 0.5 leaves 0.875 of the real alpha, 1 leaves nothing.
            texturedRect_->setAlpha(realAlpha() * (1 - pulseAlpha_ * pulseAlpha_ * pulseAlpha_));
        }
        texturedRect_->setFrame(frame());
        texturedRect_->refreshBeforeRender(i);
    }
    ZVWidget::refreshBeforeRender(i);
}

void ZVImageWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    if (!isVector_) {
        // Any missing piece skips the widget's own quad without an error; the base class render
        // below still runs.
        if (texturedRect_) texturedRect_->render(i, encoder, viewFrame);
    } else if (auto r = renderer(); r && encoder && i < 2 && buffer_ && uniforms_ && shaderBuffer_[i] && r->widgetRenderPipeline()) {
        const auto& pipeline = r->widgetRenderPipeline();
        r->drawPooledQuad(i, encoder, pipeline, *buffer_, *uniforms_, shaderBuffer_[i]);
    }
    ZVWidget::render(i, encoder, viewFrame);
}

void ZVImageWidget::setZPosition(float z) {
    ZVWidget::setZPosition(z);
    // The quad takes realZPosition() rather than z, the same depth that configure and
    // refreshConfigure give it.
    if (texturedRect_) texturedRect_->setZPosition(realZPosition());
}

void ZVImageWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    if (texturedRect_) texturedRect_->setAlpha(realAlpha());
    if (isVector_) refreshBuffers();
}

void ZVImageWidget::setLocked(bool v) {
    ZVWidget::setLocked(v);
    // The dimming is part of updateBuffers, so the copies must be rewritten for a lock change to
    // show.
    if (isVector_) refreshBuffers();
}
