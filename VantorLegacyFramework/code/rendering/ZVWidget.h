// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base of every on-screen element a layout describes: name and tag, declared position and
// size with the relative-layout rules that turn them into a frame, touch and focus rectangles,
// depth, alpha, hidden and interaction flags, the child list, path lookup, hit testing, the
// per-frame refresh and draw recursion, and sending the value as a MIDI controller.
//
// Widgets live on the main thread. A parent holds its children; a child holds its parent,
// renderer and integration object weakly.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ZVGeometry.h"
#include "ZVLayoutValues.h"
#include "ZVMetalObjectProtocol.h"

class ZVWidgetIntegrationProtocol;

// Posted once by every widget when it is configured.
extern const char* const ZVTickNotification;

// What a control is and its current value, for tooltips.
class ZVTooltipProtocol {
public:
    virtual ~ZVTooltipProtocol() = default;
    virtual std::string tooltipLegend() = 0;
    virtual std::string tooltipValue() = 0;
};

// One tutorial highlight rectangle.
class ZVHighlightArea {
public:
    ZVHighlightArea(const CGRect& frame, bool rotated) : frame_(frame), rotated_(rotated) {}
    CGRect frame() const { return frame_; }
    void setFrame(const CGRect& f) { frame_ = f; }
    bool rotated() const { return rotated_; }
    void setRotated(bool r) { rotated_ = r; }

private:
    CGRect frame_;
    bool rotated_;
};

// Gesture recognizers are kept for the screens that install them; the widget installs nothing.
class ZVGestureRecognizer {
public:
    virtual ~ZVGestureRecognizer() = default;
};

class ZVWidget : public ZVMetalObjectProtocol, public ZVTooltipProtocol, public std::enable_shared_from_this<ZVWidget> {
public:
    using WipRef = std::weak_ptr<ZVWidgetIntegrationProtocol>;

    // Plain widget: integration object stored, no renderer, not configured, empty name, tag 0,
    // frame data reset, no lists. Subclasses' constructors call it; creation goes through the
    // factories below.
    explicit ZVWidget(WipRef wip = {});
    ~ZVWidget() override;
    ZVWidget(const ZVWidget&) = delete;
    ZVWidget& operator=(const ZVWidget&) = delete;

    // A widget from a layout element's attributes.
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // A widget made by code.
    static std::shared_ptr<ZVWidget> createWithFrame(const CGRect& frame, WipRef wip);
    // A widget of class W from a layout element's attributes; none when its initialiser failed
    // (a subclass that cannot be made, e.g. without a GPU device or buffers, sets `initFailed_`).
    template <class W>
    static std::shared_ptr<W> makeFromAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
        auto w = std::make_shared<W>(std::move(wip));
        w->initWithXMLAttributes(attributes, renderer);
        if (w->initFailed()) return nullptr;
        return w;
    }
    bool initFailed() const { return initFailed_; }

    // Reads the common attributes (subclasses call it first, then read their own).
    virtual void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer);
    // Resets frame data, lists and flags and sets the frame.
    void prepareForUseWithFrame(const CGRect& frame);

    // Frame and geometry (each brings the rectangles up to date first).
    CGRect frame();
    CGRect bounds();
    CGPoint center();
    CGRect touchFrame();
    CGRect focusFrame();
    CGPoint location();
    double getFrameLeft();
    double getFrameRight();
    double getFrameTop();
    double getFrameBottom();
    void setFrame(const CGRect& frame);
    void setLocation(CGPoint point);
    void setLocation(CGPoint point, bool moveChildren);
    void setX(double v);
    void setY(double v);
    void setWidth(double v);
    void setHeight(double v);
    void setXReference(const std::string& path);
    void setYReference(const std::string& path);
    void setWidthReference(const std::string& path);
    void setHeightReference(const std::string& path);
    void setXRelation(int code);
    void setYRelation(int code);
    void setWidthRelation(int code);
    void setHeightRelation(int code);
    void setTouchOutset(double top, double left, double bottom, double right);
    void setFocusOffset(double x, double y, double width, double height);
    void updateFrame();
    void needsFrameUpdate(bool flag) { needsFrameUpdate_ = flag; }
    bool needsFrameUpdate() const { return needsFrameUpdate_; }
    bool hasRelativeLayout() const;
    virtual void framesUpdated() {}

    double x() const { return x_; }
    double y() const { return y_; }
    double width() const { return width_; }
    double height() const { return height_; }
    int xRelation() const { return xRelation_; }
    int yRelation() const { return yRelation_; }
    int widthRelation() const { return widthRelation_; }
    int heightRelation() const { return heightRelation_; }
    const std::string& xReference() const { return xReference_; }
    const std::string& yReference() const { return yReference_; }
    const std::string& widthReference() const { return widthReference_; }
    const std::string& heightReference() const { return heightReference_; }
    double touchOutsetTop() const { return touchOutsetTop_; }
    double touchOutsetLeft() const { return touchOutsetLeft_; }
    double touchOutsetBottom() const { return touchOutsetBottom_; }
    double touchOutsetRight() const { return touchOutsetRight_; }

    // Tree. setSuperwidget throws std::invalid_argument when a relative reference names no
    // widget under the new parent.
    void setSuperwidget(const std::shared_ptr<ZVWidget>& parent);
    // Containers that keep their own lists of some children override these three.
    virtual void addSubWidget(const std::shared_ptr<ZVWidget>& child);
    void addSubWidgetFirst(const std::shared_ptr<ZVWidget>& child);
    virtual void removeSubWidget(const std::shared_ptr<ZVWidget>& child);
    virtual void removeFromSuperwidget();
    const std::vector<std::shared_ptr<ZVWidget>>& subwidgets() const { return subwidgets_; }
    std::shared_ptr<ZVWidget> superwidget() const { return superwidget_.lock(); }
    std::shared_ptr<ZVWidget> widgetWithPath(const std::string& path, bool optional = false);
    // Every widget of the subtree (this one included) for which the test holds, in stack-walk order.
    std::vector<std::shared_ptr<ZVWidget>> widgetsWithKindOfClass(const std::function<bool(ZVWidget&)>& isKind);
    template <class T>
    std::vector<std::shared_ptr<ZVWidget>> widgetsWithKindOfClass() {
        return widgetsWithKindOfClass([](ZVWidget& w) {
            if constexpr (std::is_base_of_v<T, ZVWidget>)
                return true;
            else
                return dynamic_cast<T*>(&w) != nullptr;
        });
    }
    std::string absolutePath() const;
    std::string getSuperwidgetUndoManagerPanel() const;
    void addRefreshBeforeRenderLink(const std::shared_ptr<ZVMetalObjectProtocol>& object);
    void purgeRefreshBeforeRenderLinks();
    void addGestureRecognizer(const std::shared_ptr<ZVGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<ZVGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<ZVGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
    std::shared_ptr<ZVWidget> hitTest(CGPoint point, const std::function<bool(ZVWidget&)>& predicate = {});

    // Depth and opacity.
    float zPosition() const { return zPosition_; }
    virtual void setZPosition(float z) { zPosition_ = z; }
    float realZPosition() const;
    double alpha() const override { return alpha_; }
    virtual void setAlpha(float a);
    float realAlpha() const;

    // Flags and plain stores.
    bool isHidden() const override { return hidden_; }
    virtual void setHidden(bool h) { hidden_ = h; }
    bool activeWhenHidden() const { return activeWhenHidden_; }
    void setActiveWhenHidden(bool v) { activeWhenHidden_ = v; }
    bool userInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool v) { userInteractionEnabled_ = v; }
    bool userInteractionPass() const { return userInteractionPass_; }
    void setUserInteractionPass(bool v) { userInteractionPass_ = v; }
    bool overlay() const { return overlay_; }
    void setOverlay(bool v) { overlay_ = v; }
    bool locked() const { return locked_; }
    virtual void setLocked(bool v) { locked_ = v; }
    bool focusRotated() const { return focusRotated_; }
    void setFocusRotated(bool v) { focusRotated_ = v; }
    int64_t tag() const { return tag_; }
    void setTag(int64_t t) { tag_ = t; }
    // The element name; hasName is false for a layout element without `name`.
    const std::string& name() const { return name_; }
    bool hasName() const { return hasName_; }
    void setName(const std::string& n) { name_ = n, hasName_ = true; }
    uint64_t orientation() const { return orientation_; }
    void setOrientation(uint64_t o) { orientation_ = o; }
    std::shared_ptr<ZVMetalViewRenderer> renderer() const;
    void setRenderer(ZVMetalViewRenderer* renderer);
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(WipRef wip) { wip_ = std::move(wip); }
    std::shared_ptr<ZVWidget> linkedWidget() const { return linkedWidget_.lock(); }
    void setLinkedWidget(const std::shared_ptr<ZVWidget>& w) { linkedWidget_ = w; }
    const std::string& linkedValue() const { return linkedValue_; }
    void setLinkedValue(const std::string& v) { linkedValue_ = v; }
    bool linkedPrimary() const { return linkedPrimary_; }
    void setLinkedPrimary(bool v) { linkedPrimary_ = v; }
    const std::string& undoManagerPanel() const { return undoManagerPanel_; }
    void setUndoManagerPanel(const std::string& p) { undoManagerPanel_ = p; }
    CGPoint panInitialTouch() const { return panInitialTouch_; }
    void setPanInitialTouch(CGPoint p) { panInitialTouch_ = p; }
    int lastMidiValue() const { return lastMidiValue_; }
    void setLastMidiValue(int v) { lastMidiValue_ = v; }
    bool configured() const { return configured_; }

    // Renderer protocol.
    bool respondsToConfigure() const override { return true; }
    void configure(ZVMetalViewRenderer* renderer) override;
    bool respondsToReshape() const override { return true; }
    void reshape(ZVMetalView* view, ZVMetalViewRenderer* renderer) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;
    virtual void refreshBuffers() {}

    // Values, tooltips, MIDI.
    virtual double value() { return 0; }
    virtual void setValue(double) {}
    virtual double normalizedValue() { return 0; }
    std::string tooltipLegend() override { return name_; }
    std::string tooltipValue() override;
    void sendMidi();
    void sendMidiWithValue(double value);
    void resetLastMidiValue() { lastMidiValue_ = -1; }
    virtual bool isPanGesturePossible() { return true; }

    // A named colour of the resources, else "#rrggbb", else black.
    static ZVColor colorWithString(const std::string* text);
    static ZVColor colorWithString(const std::string& text) { return colorWithString(&text); }
    // A two-character hex pair divided by 255; 0 for any other length.
    static double colorValueWithString(const std::string& text);

protected:
    bool initFailed_ = false;
    void ensureUpdatedFrames();
    void resetFrameData();
    void createLists();

    WipRef wip_;

private:
    enum class Axis { x, y, width, height };
    std::shared_ptr<ZVWidget> resolveReference(Axis axis, const std::string& path, bool& useView);
    void markParentStale();

    double touchOutsetTop_ = 0, touchOutsetLeft_ = 0, touchOutsetBottom_ = 0, touchOutsetRight_ = 0;
    double focusOffsetX_ = 0, focusOffsetY_ = 0, focusOffsetWidth_ = 0, focusOffsetHeight_ = 0;
    std::vector<std::shared_ptr<ZVWidget>> subwidgets_;
    std::vector<std::shared_ptr<ZVGestureRecognizer>> gestureRecognizers_;
    std::vector<std::shared_ptr<ZVMetalObjectProtocol>> refreshBeforeRenderLinks_;
    bool configured_ = false;
    bool needsFrameUpdate_ = true;
    // Set while this widget's frame is being resolved: a reference that leads back here is a
    // cycle and is answered with the stale frame instead of recursing.
    bool resolvingFrame_ = false;
    CGRect frame_{}, bounds_{}, touchFrame_{}, focusFrame_{};
    CGPoint center_{};
    bool focusRotated_ = false;
    bool hidden_ = false;
    bool activeWhenHidden_ = false;
    bool userInteractionEnabled_ = true;
    bool userInteractionPass_ = false;
    bool overlay_ = false;
    bool locked_ = false;
    bool linkedPrimary_ = false;
    float zPosition_ = 0;
    float alpha_ = 1;
    int lastMidiValue_ = -1;
    int widthRelation_ = 0, heightRelation_ = 0, xRelation_ = 0, yRelation_ = 0;
    std::weak_ptr<ZVMetalViewRenderer> renderer_;
    std::string name_;
    bool hasName_ = false;
    int64_t tag_ = 0;
    uint64_t orientation_ = 3;
    double x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    std::string xReference_, yReference_, widthReference_, heightReference_;
    std::weak_ptr<ZVWidget> superwidget_;
    std::string undoManagerPanel_;
    std::string linkedValue_;
    std::weak_ptr<ZVWidget> linkedWidget_;
    CGPoint panInitialTouch_{};
};
