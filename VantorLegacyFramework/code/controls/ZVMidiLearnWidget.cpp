// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMidiLearnWidget.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <stdexcept>

#include "ShaderTypes.h"
#include "ZVControlEngine.h"
#include "ZVEngineFacade.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextWidget.h"
#include "ZVTextureManager.h"
#include "ZVTexturedRect.h"
#include "ZVVectorWidgets.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ui/alert/AlertController.h"

namespace {
const char* const kPlateInactive = "midi_learn-knob-inactive.png";
const char* const kPlateActive = "midi_learn-knob-active.png";
const char* const kMark14bit = "midi_learn-knob-14bit.png";

// True for controllers 0 to 119. The badge shows a number in that range as digits and anything
// outside it, such as -1 or 120, as "--".
bool assigned(long long cc) { return cc >= 0 && cc <= 119; }

// A sprite that was not trimmed has no untrimmed rectangle in its table: its own size is it.
CGSize untrimmedSize(const ZVTextureImageDesc& d) {
    return d.original.size.width > 0 && d.original.size.height > 0 ? d.original.size : d.frame.size;
}
}  // namespace

// Builds the badge for one control from that control's layout attributes. Returns null when the
// layout disables MIDI learn, and also for the vector form when there is no renderer or device, so
// callers must accept a control without a badge.
std::shared_ptr<ZVMidiLearnWidget> ZVMidiLearnWidget::create(const ZVAttributes& a, ZVMetalViewRenderer* renderer,
                                                             const std::shared_ptr<ZVWidget>& control, WipRef wip) {
    if (zvBoolAttribute(a, "midiLearnDisabled", false)) return nullptr;

    auto w = std::make_shared<ZVMidiLearnWidget>(std::move(wip));
    // The qualified call is needed because this class's own initWithXMLAttributes throws. The
    // attributes are passed empty since they describe the control, not the badge; the ones the
    // badge uses are read one by one below.
    w->ZVWidget::initWithXMLAttributes(ZVAttributes{}, renderer);
    w->prepareForUseWithFrame(CGRect{});
    // The offsets are layout distances and take the layout scale. The size ratio is a plain factor
    // and is not scaled; left at 0, it makes framesUpdated derive the size from the control.
    const CGPoint scale = renderer ? renderer->initXMLScale() : CGPoint{1, 1};
    if (const std::string* v = zvAttribute(a, "midiLearnOffsetX")) w->midiLearnOffsetX_ = zvLeadingNumber(*v) * scale.x;
    if (const std::string* v = zvAttribute(a, "midiLearnOffsetY")) w->midiLearnOffsetY_ = zvLeadingNumber(*v) * scale.y;
    if (const std::string* v = zvAttribute(a, "midiLearnSizeRatio")) w->midiLearnSizeRatio_ = zvLeadingNumber(*v);
    if (const std::string* v = zvAttribute(a, "midiLearnCenterX")) w->midiLearnCenterX_ = zvBoolValue(*v);
    const std::string* z = zvAttribute(a, "z");
    w->setZPosition(z ? float(zvLeadingNumber(*z)) : 0.0f);
    w->controlledWidget_ = control;

    // The presence of the attribute alone selects the vector form; its value is not read here.
    if (zvAttribute(a, "vectorStyle")) {
        w->isVector_ = true;
        auto device = renderer ? renderer->device() : nullptr;
        if (!device) return nullptr;
        w->buffer_ = renderer->instantiateSixVertexBuffer();
        w->uniforms_ = renderer->instantiateWidgetUniformsBuffer();
        if (auto* provider = ZVVectorWidgets::of(renderer))
            for (auto& b : w->shaderBuffer_) b = provider->getVectorShaderBufferWithWidgetStyle("midi_learn", *device);
        // Creates a text label as a child of the badge. It is added to the badge before it is
        // configured, and a label that cannot be created gives an empty pointer, which the later
        // users of label_ and label14bit_ check for.
        auto makeLabel = [&](const char* name, const char* text, const char* style) {
            auto label = ZVTextWidget::create(ZVAttributes{{"name", name}, {"text", text}}, renderer, w->wip_);
            if (!label) return std::shared_ptr<ZVTextWidget>();
            label->setStyle(std::string(style));
            w->addSubWidget(label);
            label->configure(renderer);
            return label;
        };
        w->label_ = makeLabel("label", "--", "ControlGreenLarge");
        w->label14bit_ = makeLabel("label14bit", "14-bit", "ControlGreenSmall");
    }
    w->setUserInteractionEnabled(true);
    return w;
}

// A badge cannot exist without the control it maps, and this signature has no place for one. Use
// create instead.
void ZVMidiLearnWidget::initWithXMLAttributes(const ZVAttributes&, ZVMetalViewRenderer*) {
    throw std::logic_error("You can't use this init method with the class ZVMidiLearnWidget");
}

// The vertex and uniforms buffers go back to the renderer they were taken from. If the renderer is
// already gone, there is nobody to return them to and they are just dropped.
ZVMidiLearnWidget::~ZVMidiLearnWidget() {
    if (auto r = renderer()) {
        if (buffer_) r->releaseSixVertexBuffer(buffer_);
        if (uniforms_) r->releaseWidgetUniformsBuffer(uniforms_);
    }
}

// The control's tag serves as the engine's parameter index. Without a control the result is -1,
// the same value tapGesture and deactivateWidgetForMapping pass to select no parameter.
int ZVMidiLearnWidget::parameterIndex() const {
    auto c = controlledWidget();
    return c ? int(c->tag()) : -1;
}

// The facade, or null until it is activated. Refresh and render go through here and return early
// on null, so before activation the badge neither polls the engine nor draws.
ZVEngineFacade* ZVMidiLearnWidget::liveFacade() const {
    auto screen = wip();
    ZVEngineFacade* f = screen ? screen->vizer() : nullptr;
    return f && f->isActivated() ? f : nullptr;
}

ZVControlEngine* ZVMidiLearnWidget::controlEngine() const {
    auto screen = wip();
    return screen ? ZVControlEngine::of(screen->vizer()) : nullptr;
}

// Attaches the badge to the panel the screen names for this control. Without a controls screen or
// a panel it does nothing, so the badge is then left unconfigured. shared_from_this requires that
// the badge is already owned by a shared_ptr, as create ensures.
void ZVMidiLearnWidget::configure(ZVMetalViewRenderer* renderer, ZVWidget& control) {
    auto screen = wip();
    auto* controls = ZVControlsScreen::of(screen);
    auto panel = controls ? controls->lookupMidiLearnPanelForWidget(control) : nullptr;
    if (!panel) return;
    configure(renderer);
    panel->addSubWidget(std::static_pointer_cast<ZVWidget>(shared_from_this()));
}

// The vector form got its resources in create and just marks its buffers for rewriting. The image
// form builds its sprites here, which needs the screen's texture manager.
void ZVMidiLearnWidget::configure(ZVMetalViewRenderer* renderer) {
    ZVWidget::configure(renderer);
    if (isVector_) {
        refreshBuffers();
        return;
    }
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    if (!textures || !renderer) return;
    if (auto device = renderer->device()) textures->ensureTextures(*device);
    // Lays the badge out first, because the sprites below are created with the resulting frame.
    framesUpdated();
    const CGRect f = frame();
    texturedRectArea_ = textures->texturedRectWithImageName(active_ ? kPlateActive : kPlateInactive, f, renderer);
    texturedRect14bit_ = textures->texturedRectWithImageName(kMark14bit, f, renderer);
    if (texturedRectArea_) texturedRectArea_->setZPosition(realZPosition());
    if (texturedRect14bit_) texturedRect14bit_->setZPosition(realZPosition());
    // Shows the placeholder until refreshBeforeRender sees a controller. It also sets
    // hasAssignment_, so later layouts rebuild the digits.
    createTexturedRectsForAssignment("--", renderer);
}

// Places the square badge relative to the control's frame. With no ratio given, a control of 180
// by 360 yields s = min(0.5, 1) = 0.5 and a side of 248. The left edge then lies 33.5 before the
// control's, or 34 before it when centred, (180 - 248) / 2, and the top 33.5 above its origin; the
// offsets are added to that.
void ZVMidiLearnWidget::framesUpdated() {
    auto control = controlledWidget();
    if (!control || laying_) return;
    // A nested call made while the frames are being set returns at once, so layout cannot recurse.
    // The flag must be cleared on the way out or the badge would never be laid out again.
    laying_ = true;
    const CGRect c = control->frame();
    double s = midiLearnSizeRatio_;
    if (s == 0) s = std::min(double(float(c.size.width / 360)), double(float(c.size.height / 360)));
    const double d = 496 * s;
    const double x = c.origin.x + midiLearnOffsetX_ + (midiLearnCenterX_ ? (c.size.width - d) / 2 : -67 * s);
    const double y = c.origin.y - 67 * s + midiLearnOffsetY_;
    const CGRect f = CGRectMake(x, y, d, d);
    setFrame(f);
    if (texturedRectArea_) texturedRectArea_->setFrame(f);
    if (texturedRect14bit_) texturedRect14bit_->setFrame(f);
    // The digits are rebuilt rather than moved, because their size and centring depend on the new
    // frame. The last text is reused, so no engine query is needed.
    if (hasAssignment_) createTexturedRectsForAssignment(lastAssignment_, renderer().get());
    if (isVector_) {
        refreshBuffers();
        if (auto label = label_.lock()) label->setFrameForWidgetFrame(f);
        // The 14-bit label gets a frame of half the height at the same origin, while the number is
        // set in the full square.
        if (auto label = label14bit_.lock()) label->setFrameForWidgetFrame(CGRectMake(x, y, d, d / 2));
    }
    laying_ = false;
}

// Mark and digits take the depth read back from the plate, so the whole badge stays on one layer.
// Without a plate (vector form, or before configure) there are no sprites to move and the base
// class value is enough.
void ZVMidiLearnWidget::setZPosition(float z) {
    ZVWidget::setZPosition(z);
    if (!texturedRectArea_) return;
    texturedRectArea_->setZPosition(realZPosition());
    const float plateZ = texturedRectArea_->zPosition();
    if (texturedRect14bit_) texturedRect14bit_->setZPosition(plateZ);
    for (auto& d : digits_)
        if (d) d->setZPosition(plateZ);
}

// Works like setZPosition: the plate takes the effective alpha, and mark and digits copy the
// plate's.
void ZVMidiLearnWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    if (!texturedRectArea_) return;
    texturedRectArea_->setAlpha(realAlpha());
    const float plateAlpha = float(texturedRectArea_->alpha());
    if (texturedRect14bit_) texturedRect14bit_->setAlpha(plateAlpha);
    for (auto& d : digits_)
        if (d) d->setAlpha(plateAlpha);
}

// Switches the look of the badge between idle and waiting for a controller. It does not touch the
// engine's selection or the screen's record of the active badge; tapGesture and
// deactivateWidgetForMapping keep those three in step.
void ZVMidiLearnWidget::setActive(bool on) {
    if (on != active_) {
        if (isVector_) {
            if (uniforms_)
                for (uint64_t i = 0; i < 2; ++i)
                    if (auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i))) u->value = on ? 1.0f : 0.0f;
        } else if (texturedRectArea_) {
            auto screen = wip();
            if (auto textures = screen ? screen->textureManager() : nullptr)
                textures->updateTexturedRect(*texturedRectArea_, on ? kPlateActive : kPlateInactive, frame());
        }
    }
    active_ = on;
}

// Builds one sprite for each of the first three characters, which is enough for 0 to 119 and for
// "--". The character goes straight into the image name, so "7" looks up midi_learn-7.png.
void ZVMidiLearnWidget::createTexturedRectsForAssignment(const std::string& text, ZVMetalViewRenderer* renderer) {
    // Stored before the early return below, so that framesUpdated can rebuild the digits later
    // even if textures or renderer are not available now.
    lastAssignment_ = text;
    hasAssignment_ = true;
    for (auto& d : digits_) d.reset();
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    if (!textures || !renderer) return;
    std::array<std::string, 3> names;
    for (size_t k = 0; k < 3 && k < text.size(); ++k) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "midi_learn-%c.png", text[k]);
        names[k] = buf;
    }
    const CGRect f = frame();
    // Digits scale with the plate. A frame height of 248 over a plate sprite of height 496 gives g
    // = 0.5, so a digit 40 wide is drawn 20 wide. If the plate image is not found, g stays 0, the
    // widths are 0 and no digit is created.
    double g = 0;
    if (auto plate = textures->textureImageDescWithName(active_ ? kPlateActive : kPlateInactive); plate && plate->frame.size.height > 0)
        g = f.size.height / plate->frame.size.height;
    std::array<double, 3> w{0, 0, 0};
    double H = 0;
    for (size_t k = 0; k < 3; ++k) {
        if (names[k].empty()) continue;
        auto desc = textures->textureImageDescWithName(names[k]);
        if (!desc) continue;
        // The untrimmed size keeps the digit's own side margins, so trimmed sprites still space
        // evenly.
        w[k] = untrimmedSize(*desc).width * g;
        if (k == 0) H = untrimmedSize(*desc).height * g;
    }
    // A missing first digit leaves no height to take; the others use their own.
    if (H == 0)
        for (size_t k = 1; k < 3 && H == 0; ++k)
            if (!names[k].empty())
                if (auto desc = textures->textureImageDescWithName(names[k])) H = untrimmedSize(*desc).height * g;
    const double y = f.origin.y + (f.size.height - H) / 2;
    // Centres the row as a whole: two digits 20 wide in a frame of 248 start at (248 - 40) / 2 =
    // 104. A digit without an image has width 0, so it leaves no gap.
    double x = f.origin.x + (f.size.width - (w[0] + w[1] + w[2])) / 2;
    const float plateZ = texturedRectArea_ ? texturedRectArea_->zPosition() : realZPosition();
    const float plateAlpha = texturedRectArea_ ? float(texturedRectArea_->alpha()) : realAlpha();
    for (size_t k = 0; k < 3; ++k) {
        if (!names[k].empty() && w[k] > 0) {
            digits_[k] = textures->texturedRectWithImageName(names[k], CGRectMake(x, y, w[k], H), renderer);
            if (digits_[k]) digits_[k]->setZPosition(plateZ), digits_[k]->setAlpha(plateAlpha);
        }
        x += w[k];
    }
}

// Selects this control's parameter for learning and makes this the one active badge. A tap on the
// badge that is already active changes nothing.
void ZVMidiLearnWidget::tapGesture(platform::ui::GestureRecognizer*) {
    auto screen = wip();
    auto* controls = ZVControlsScreen::of(screen);
    auto* engine = controlEngine();
    if (!controls || !engine) return;
    auto self = std::static_pointer_cast<ZVMidiLearnWidget>(shared_from_this());
    auto previous = controls->activeMidiLearnWidget();
    if (previous == self) return;
    // The old selection is dropped and the old badge switched off before the new parameter is
    // selected, so two badges are not lit at once.
    engine->selectParamForMapping(-1);
    if (previous) previous->setActive(false);
    engine->selectParamForMapping(parameterIndex());
    setActive(true);
    controls->setActiveMidiLearnWidget(self);
}

// Ends learning: clears the engine's selection, the highlight and the screen's record. If the
// record were kept, the next tap on this badge would count as a repeat and be ignored.
void ZVMidiLearnWidget::deactivateWidgetForMapping() {
    if (auto* engine = controlEngine()) engine->selectParamForMapping(-1);
    setActive(false);
    if (auto* controls = ZVControlsScreen::of(wip())) controls->setActiveMidiLearnWidget(nullptr);
}

// Reads a leading whole number after optional spaces and a sign and ignores what follows: " 12.5"
// gives 12 and "-3x" gives -3. Empty text, a lone sign or a leading letter gives no value, which
// assign treats as no change.
std::optional<long long> ZVMidiLearnWidget::fieldNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        if (v < 1000000000000LL) v = v * 10 + (text[i] - '0');  // saturates far above any controller
    return negative ? -v : v;
}

// Applies the alert's text to the control's parameter. make14bit sets or clears the 14-bit
// pairing; without it the pairing is left alone, except where the new controller is above 95.
// Setting 100 on a 14-bit parameter therefore maps 100 and turns the pairing off.
void ZVMidiLearnWidget::assign(const std::string& fieldText, std::optional<bool> make14bit) {
    auto* engine = controlEngine();
    auto screen = wip();
    ZVEngineFacade* facade = screen ? screen->vizer() : nullptr;
    const auto number = fieldNumber(fieldText);
    // An empty or non-numeric field would otherwise assign controller 0 (Bank Select).
    if (!engine || !facade || !number) return;
    const int index = parameterIndex();
    // Outside 0..119 the engine removes the assignment; keep the value in int range for it.
    const int cc = int(std::clamp<long long>(*number, -1, 120));
    // A 14-bit pair needs the controller 32 above: only 0..95 can be 14-bit.
    if (make14bit && *make14bit && !(cc >= 0 && cc <= 95)) return;
    // Learning ends once the input is accepted. The checks above return earlier, so rejected text
    // leaves mapping and selection as they were.
    deactivateWidgetForMapping();
    // The controller is mapped before the 14-bit flag is set, since the flag was checked against
    // this new number and not the old one.
    engine->setMappingForParam(index, cc);
    if (make14bit)
        engine->setParamMapping14bit(index, *make14bit);
    else if (cc > 95 && facade->isParamMapping14bit(index))
        engine->setParamMapping14bit(index, false);
}

// Opens the dialog for typing a controller number and returns it, or null without a controls
// screen, facade or engine. Which buttons appear, and the 14-bit state they act on, are fixed when
// the dialog opens.
std::shared_ptr<platform::ui::AlertController> ZVMidiLearnWidget::doubleTapGesture(platform::ui::GestureRecognizer*) {
    using platform::ui::AlertActionStyle;
    auto screen = wip();
    auto* controls = ZVControlsScreen::of(screen);
    ZVEngineFacade* facade = screen ? screen->vizer() : nullptr;
    if (!controls || !facade || !controlEngine()) return nullptr;
    const int index = parameterIndex();
    const int cc = facade->ccForParam(index);
    const bool isAssigned = assigned(cc);
    auto alert = std::make_shared<platform::ui::AlertController>(
        "MIDI CC Assignment",
        isAssigned ? "Set a new MIDI CC number or clear the current one." : "Set a new MIDI CC number.");
    alert->addTextField([&](platform::ui::AlertTextField& field) {
        field.text = isAssigned ? std::to_string(cc) : "";
        field.keyboardType = platform::ui::KeyboardType::decimalPad;
    });
    // The actions hold weak references. The alert stores them, so a strong reference to the alert
    // would keep it alive in a cycle, and a badge removed while the dialog is open just makes the
    // buttons do nothing.
    std::weak_ptr<ZVMidiLearnWidget> weakSelf = std::static_pointer_cast<ZVMidiLearnWidget>(shared_from_this());
    std::weak_ptr<platform::ui::AlertController> weakAlert = alert;
    auto fieldText = [weakAlert]() -> std::string {
        auto a = weakAlert.lock();
        auto* field = a ? a->textField() : nullptr;
        return field ? field->text : "";
    };
    alert->addAction({"Cancel", AlertActionStyle::cancel, nullptr});
    if (isAssigned) {
        alert->addAction({"Clear", AlertActionStyle::normal, [weakSelf, index] {
                              auto self = weakSelf.lock();
                              if (!self) return;
                              self->deactivateWidgetForMapping();
                              if (auto* engine = self->controlEngine()) engine->setMappingForParam(index, -1);
                          }});
        // The 14-bit choice is offered for controllers up to 95, the limit assign enforces too.
        if (cc <= 95) {
            const bool is14 = facade->isParamMapping14bit(index);
            // This button also takes the number in the field. With 20 typed, "Make 14-bit" maps
            // controller 20 and pairs it in one step.
            alert->addAction({is14 ? "Make 7-bit" : "Make 14-bit", AlertActionStyle::normal, [weakSelf, fieldText, is14] {
                                  if (auto self = weakSelf.lock()) self->assign(fieldText(), !is14);
                              }});
        }
    }
    alert->addAction({"Set", AlertActionStyle::normal, [weakSelf, fieldText] {
                          if (auto self = weakSelf.lock()) self->assign(fieldText(), std::nullopt);
                      }});
    controls->presentAlert(alert, true);
    return alert;
}

// Polls the engine on each refresh, so a mapping made elsewhere, for instance by learning, reaches
// the badge without a notification.
void ZVMidiLearnWidget::refreshBeforeRender(uint64_t i) {
    ZVEngineFacade* facade = liveFacade();
    if (!facade) return;
    const int index = parameterIndex();
    if (isVector_) {
        const int cc = facade->ccForParam(index);
        // Text and sprites are rebuilt only when the controller differs from the one last shown,
        // which spares that work on ordinary frames.
        if (cc != lastCC_) {
            if (auto label = label_.lock()) {
                label->setText(assigned(cc) ? std::to_string(cc) : "--");
                // The label is laid out again because its text has changed, for example from "--"
                // to "119".
                label->setFrameForWidgetFrame(frame());
            }
            lastCC_ = cc;
        }
        if (auto label = label14bit_.lock()) label->setHidden(!facade->isParamMapping14bit(index));
        if (i < 2 && refreshBuffer_[i]) updateBuffers(i);
    } else if (auto r = renderer()) {
        const int cc = facade->ccForParam(index);
        if (cc != lastCC_) {
            createTexturedRectsForAssignment(assigned(cc) ? std::to_string(cc) : "--", r.get());
            lastCC_ = cc;
        }
        if (texturedRectArea_) texturedRectArea_->refreshBeforeRender(i);
        if (texturedRect14bit_) texturedRect14bit_->refreshBeforeRender(i);
        for (auto& d : digits_)
            if (d) d->refreshBeforeRender(i);
    }
    ZVWidget::refreshBeforeRender(i);
}

// Draws the plate first, then the 14-bit mark and the digits, all at the same depth, so the call
// order puts the number on top. Nothing is drawn, children included, until the facade is
// activated.
void ZVMidiLearnWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    ZVEngineFacade* facade = liveFacade();
    if (!facade) return;
    auto r = renderer();
    if (!isVector_) {
        if (texturedRectArea_) texturedRectArea_->render(i, encoder, viewFrame);
        // The mark's sprite exists whatever the mapping is; the pairing is asked for at each draw,
        // so a change shows at once.
        if (texturedRect14bit_ && facade->isParamMapping14bit(parameterIndex())) texturedRect14bit_->render(i, encoder, viewFrame);
        for (auto& d : digits_)
            if (d) d->render(i, encoder, viewFrame);
    } else if (r && encoder && i < 2 && buffer_ && uniforms_ && shaderBuffer_[i] && r->widgetRenderPipeline()) {
        const auto& pipeline = r->widgetRenderPipeline();
        r->drawPooledQuad(i, encoder, pipeline, *buffer_, *uniforms_, shaderBuffer_[i]);
    }
    ZVWidget::render(i, encoder, viewFrame);
}

// Rewrites the uniforms and the quad for one of the two frame slots from the current frame, depth
// and zoom.
void ZVMidiLearnWidget::updateBuffers(uint64_t i) {
    if (i >= 2 || !buffer_ || !uniforms_) return;
    auto* u = static_cast<WidgetUniforms*>(uniforms_->data(i));
    auto* vertices = static_cast<SixVertexRecord*>(buffer_->data(i));
    if (!u || !vertices) return;
    // Cleared only after both buffers proved accessible; otherwise the slot stays marked and the
    // next refresh tries again. The flag is per slot, so a change must mark both.
    refreshBuffer_[i] = false;
    auto r = renderer();
    auto view = r ? r->metalView() : nullptr;
    // Without a metal view the zoom counts as 1.
    const float z = view ? float(view->zoomScale()) : 1.0f;
    const CGRect f = frame();
    const float x = float(f.origin.x), y = float(f.origin.y), w = float(f.size.width), h = float(f.size.height);
    ZVVectorWidgets* provider = ZVVectorWidgets::of(r.get());
    zvSetVectorFrameUniforms(*u, f, z, provider, "midi_learn");
    const float depth = realZPosition();
    setQuadRect(*vertices, x, y, x + w, y + h, depth);
}
