// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The touch target of one patch jack (layout element "Jack"; its name is the engine jack's). It
// draws nothing: the panel image shows the jack. It knows its jack type and image variant, and
// turns the gestures the main screen forwards to it into calls on its delegate, which owns the
// whole patching logic (validity, snapping, colours, engine wiring, undo, cable widgets).

#include <memory>

#include "ZVWidget.h"

namespace platform::ui {
class GestureRecognizer;
class PanGestureRecognizer;
}  // namespace platform::ui

class ZVJackWidget;

// The main screen's side of a cable drag. Points are in the metal view's coordinates.
class ZVJackWidgetDelegate {
public:
    virtual ~ZVJackWidgetDelegate() = default;
    virtual void startWireAtJack(ZVJackWidget& jack) = 0;
    virtual void drawWireToPoint(CGPoint point, ZVJackWidget& jack) = 0;
    virtual void createWire() = 0;
    // Called by the delegate's own code to abandon a drag; never by the jack.
    virtual void cancelCurrentWire() = 0;
    virtual void doubleTapOnJack(ZVJackWidget& jack) = 0;
};

class ZVJackWidget : public ZVWidget {
public:
    // Jack types (the engine's port types); bit 4 marks trigger jacks.
    enum Type : int { unknown = 0, input = 1, output = 2, inputOutput = 3, triggerInput = 5, triggerOutput = 6 };
    static constexpr int kTriggerBit = 4;

    using ZVWidget::ZVWidget;

    static std::shared_ptr<ZVJackWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;
    // The type a layout `type` names; 0 for anything else.
    static int typeForName(const std::string& name);

    int type() const { return type_; }
    void setType(int t) { type_ = t; }
    int variant() const { return variant_; }
    void setVariant(int v) { variant_ = v; }
    std::shared_ptr<ZVJackWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVJackWidgetDelegate>& d) { delegate_ = d; }

    // Always true: the gesture counts as handled.
    bool panGesture(const platform::ui::PanGestureRecognizer& recognizer);
    void doubleTapGesture(const platform::ui::GestureRecognizer& recognizer);

    void framesUpdated() override {}

    // The faceplate's label of the jack (its name when the layout gives none) and the title of its
    // module (empty when none is given), for tooltips.
    std::string tooltipLegend() override { return tooltipLegend_.empty() ? name() : tooltipLegend_; }
    const std::string& moduleTitle() const { return moduleTitle_; }

private:
    std::string tooltipLegend_, moduleTitle_;
    int type_ = 0;
    int variant_ = 1;
    std::weak_ptr<ZVJackWidgetDelegate> delegate_;
};
