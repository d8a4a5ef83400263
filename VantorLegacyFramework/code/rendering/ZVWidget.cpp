// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVWidget.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "ZVDevice.h"
#include "Utils.h"
#include "ZVLog.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVWidgetIntegrationProtocol.h"

// Base of the widget tree: reads layout attributes into numbers with relation codes, resolves
// these into frames when a frame is read, and hands configure, reshape, refresh and render down
// from parent to child. Parents own their children through shared pointers, while the links back
// to parent and renderer are weak. The usual order is create, add to a parent (which checks the
// references), configure, then refreshBeforeRender and render for each frame. Changes to the
// layout set needsFrameUpdate_, and ensureUpdatedFrames does the work once for the frame, bounds,
// touch and focus rectangles. Hit testing, MIDI output and colour parsing build on the same
// objects.
const char* const ZVTickNotification = "ZV:Tick";

namespace {

const char* axisName(int axis) {
    static const char* names[] = {"x", "y", "width", "height"};
    return names[axis];
}

// Suffix tables of the relative layout; the position in a table gives the code.
const char* const kXPercent[] = {"%Ll", "%Lc", "%Lr", "%Cl", "%Cc", "%Cr", "%Rl", "%Rc", "%Rr"};
// In a position the capital letter names the widget's own edge and the small letter the
// reference's edge. In a size the capital picks an edge of the x or y reference and the small
// letter an edge of the width or height reference.
const char* const kXOffset[] = {"Ll", "Lc", "Lr", "Cl", "Cc", "Cr", "Rl", "Rc", "Rr"};
const char* const kYPercent[] = {"%Tt", "%Tm", "%Tb", "%Mt", "%Mm", "%Mb", "%Bt", "%Bm", "%Bb"};
const char* const kYOffset[] = {"Tt", "Tm", "Tb", "Mt", "Mm", "Mb", "Bt", "Bm", "Bb"};

// Position codes (x, y): 1..9 percent, 10..18 offset, 0 absolute.
int positionCode(const std::string& text, const char* const percent[9], const char* const offset[9]) {
    // Percent forms go first because "%Ll" also ends in "Ll" and would otherwise be read as an
    // offset. "10Rl" matches entry 6 of the offset table and gives code 16.
    for (int i = 0; i < 9; ++i)
        if (zvHasSuffix(text, percent[i])) return 1 + i;
    for (int i = 0; i < 9; ++i)
        if (zvHasSuffix(text, offset[i])) return 10 + i;
    return 0;
}

// Size codes (width, height): 5..13 percent distance, 3 percent of the other side, 14..22
// distance plus, 4 other side plus, 1 percent, 2 signed plus, 0 absolute.
int sizeCode(const std::string& text, const char* const percent[9], const char* const offset[9], const char* percentOther,
             const char* other) {
    // Tested from the more specific ending to the less: "%h" also ends in "h", and a sign counts
    // only when no suffix matched, so "-10h" is code 4 and "-10" is code 2.
    for (int i = 0; i < 9; ++i)
        if (zvHasSuffix(text, percent[i])) return 5 + i;
    if (zvHasSuffix(text, percentOther)) return 3;
    for (int i = 0; i < 9; ++i)
        if (zvHasSuffix(text, offset[i])) return 14 + i;
    if (zvHasSuffix(text, other)) return 4;
    if (zvHasSuffix(text, "%")) return 1;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) return 2;
    return 0;
}

// Left edge, centre and right edge (or top, middle, bottom) of an extent.
double edgePoint(double origin, double extent, int which) {
    switch (which) {
    case 0: return origin;
    case 1: return origin + extent / 2;
    default: return origin + extent;
    }
}

double resolvePosition(int code, double declared, double refOrigin, double refExtent, double size) {
    if (code <= 0 || code > 18) return declared;
    // Both code groups fold to 0..8: k % 3 picks the point on the reference, k / 3 the widget's
    // own point that is laid on it. Code 16 gives k 6; with a reference from 100 to 150, a
    // declared 10 and a size of 30, the widget's right edge goes to 110 and the result is 80.
    const int k = (code - 1) % 9;
    const double o = code <= 9 ? refExtent * declared / 100 : declared;
    const double at = edgePoint(refOrigin, refExtent, k % 3);
    const double own = (k / 3 == 0) ? 0 : (k / 3 == 1 ? size / 2 : size);
    return at + o - own;
}

std::string describe(const ZVWidget& w) {
    return format("<ZVWidget %p name='%s'>", static_cast<const void*>(&w), w.name().c_str());
}

}  // namespace

// --- creation ---------------------------------------------------------------------------------

ZVWidget::ZVWidget(WipRef wip) : wip_(std::move(wip)) {
    hasName_ = true;  // code-built widgets carry the empty name
}

ZVWidget::~ZVWidget() = default;

std::shared_ptr<ZVWidget> ZVWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

std::shared_ptr<ZVWidget> ZVWidget::createWithFrame(const CGRect& frame, WipRef wip) {
    auto w = std::make_shared<ZVWidget>(std::move(wip));
    w->prepareForUseWithFrame(frame);
    return w;
}

// Marks the frame stale as well, so a following setFrame resolves even when the new frame equals
// the zeroed one.
void ZVWidget::resetFrameData() {
    touchOutsetTop_ = touchOutsetLeft_ = touchOutsetBottom_ = touchOutsetRight_ = 0;
    focusOffsetX_ = focusOffsetY_ = focusOffsetWidth_ = focusOffsetHeight_ = 0;
    x_ = y_ = width_ = height_ = 0;
    xReference_.clear(), yReference_.clear(), widthReference_.clear(), heightReference_.clear();
    xRelation_ = yRelation_ = widthRelation_ = heightRelation_ = 0;
    frame_ = bounds_ = touchFrame_ = focusFrame_ = CGRect{};
    center_ = CGPoint{};
    needsFrameUpdate_ = true;
}

void ZVWidget::createLists() {
    subwidgets_.clear();
    gestureRecognizers_.clear();
    refreshBeforeRenderLinks_.clear();
}

void ZVWidget::prepareForUseWithFrame(const CGRect& frame) {
    resetFrameData();
    createLists();
    orientation_ = 3;
    hidden_ = false;
    zPosition_ = 0;
    alpha_ = 1;
    userInteractionEnabled_ = true;
    userInteractionPass_ = false;
    overlay_ = false;
    // Comes last because it resolves the frame at once, and framesUpdated() may then run in a
    // derived class that reads the fields set above.
    setFrame(frame);
}

void ZVWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    createLists();
    setRenderer(renderer);
    CGPoint scale{1, 1}, offset{0, 0};
    if (renderer) scale = renderer->initXMLScale(), offset = renderer->initXMLOffset();

    // An absent name differs from an empty one: widgetWithPath looks straight through a widget
    // without a name, while a named one has to match a path part.
    if (const std::string* v = zvAttribute(a, "name"))
        name_ = *v, hasName_ = true;
    else
        name_.clear(), hasName_ = false;
    const std::string* o = zvAttribute(a, "orientation");
    orientation_ = (o && *o == "portrait") ? 1 : (o && *o == "landscape") ? 2 : 3;

    if (const std::string* v = zvAttribute(a, "allReference")) xReference_ = yReference_ = widthReference_ = heightReference_ = *v;
    if (const std::string* v = zvAttribute(a, "xReference")) xReference_ = *v;
    if (const std::string* v = zvAttribute(a, "yReference")) yReference_ = *v;
    if (const std::string* v = zvAttribute(a, "widthReference")) widthReference_ = *v;
    if (const std::string* v = zvAttribute(a, "heightReference")) heightReference_ = *v;

    if (const std::string* v = zvAttribute(a, "x")) {
        xRelation_ = positionCode(*v, kXPercent, kXOffset);
        const double n = zvLeadingNumber(*v);
        // The scale applies only where the number is a length, and the offset only where it is
        // absolute. With scale 2 and offset 10, "5" becomes 20, "5Ll" becomes 10 and "5%Ll" stays
        // 5.
        x_ = xRelation_ == 0 ? n * scale.x + offset.x : xRelation_ <= 9 ? n : n * scale.x;
    } else {
        xRelation_ = 0, x_ = offset.x;
    }
    if (const std::string* v = zvAttribute(a, "y")) {
        yRelation_ = positionCode(*v, kYPercent, kYOffset);
        const double n = zvLeadingNumber(*v);
        y_ = yRelation_ == 0 ? n * scale.y + offset.y : yRelation_ <= 9 ? n : n * scale.y;
    } else {
        yRelation_ = 0, y_ = offset.y;
    }
    // Percent forms are stored unscaled; every other size form is scaled.
    auto scaledSize = [](int code, double n, double s) { return (code == 1 || code == 3 || (code >= 5 && code <= 13)) ? n : n * s; };
    if (const std::string* v = zvAttribute(a, "width")) {
        widthRelation_ = sizeCode(*v, kXPercent, kXOffset, "%h", "h");
        width_ = scaledSize(widthRelation_, zvLeadingNumber(*v), scale.x);
    } else {
        widthRelation_ = 0, width_ = 0;
    }
    if (const std::string* v = zvAttribute(a, "height")) {
        heightRelation_ = sizeCode(*v, kYPercent, kYOffset, "%w", "w");
        height_ = scaledSize(heightRelation_, zvLeadingNumber(*v), scale.y);
    } else {
        heightRelation_ = 0, height_ = 0;
    }

    touchOutsetTop_ = zvNumberAttribute(a, "touchOutsetTop", 0) * scale.y;
    touchOutsetBottom_ = zvNumberAttribute(a, "touchOutsetBottom", 0) * scale.y;
    touchOutsetLeft_ = zvNumberAttribute(a, "touchOutsetLeft", 0) * scale.x;
    touchOutsetRight_ = zvNumberAttribute(a, "touchOutsetRight", 0) * scale.x;
    focusOffsetX_ = zvNumberAttribute(a, "focusOffsetX", 0) * scale.x;
    focusOffsetWidth_ = zvNumberAttribute(a, "focusOffsetWidth", 0) * scale.x;
    focusOffsetY_ = zvNumberAttribute(a, "focusOffsetY", 0) * scale.y;
    focusOffsetHeight_ = zvNumberAttribute(a, "focusOffsetHeight", 0) * scale.y;
    focusRotated_ = zvBoolAttribute(a, "focusRotated", false);
    zPosition_ = static_cast<float>(zvNumberAttribute(a, "z", 0));
    hidden_ = zvBoolAttribute(a, "hidden", false);
    activeWhenHidden_ = zvBoolAttribute(a, "activeWhenHidden", false);
    alpha_ = static_cast<float>(zvNumberAttribute(a, "alpha", 1));
    userInteractionEnabled_ = zvBoolAttribute(a, "userInteractionEnabled", true);
    userInteractionPass_ = zvBoolAttribute(a, "userInteractionPass", false);
    overlay_ = zvBoolAttribute(a, "overlay", false);
    if (const std::string* v = zvAttribute(a, "link")) linkedValue_ = *v, linkedPrimary_ = true;
    // No 14-bit value equals -1, so the first MIDI value after loading is sent in both
    // resolutions.
    lastMidiValue_ = -1;
    // The frame is not resolved here: named references can be looked up only once the widget has a
    // parent.
    needsFrameUpdate_ = true;
}

// --- frames -----------------------------------------------------------------------------------

bool ZVWidget::hasRelativeLayout() const {
    return xRelation_ != 0 || yRelation_ != 0 || widthRelation_ != 0 || heightRelation_ != 0;
}

// Finds the widget whose frame an axis refers to; a null answer makes the caller use the view
// rectangle. An empty path means the parent, any other path is searched from the parent downwards,
// and one that finds nothing falls back to the parent after logging.
std::shared_ptr<ZVWidget> ZVWidget::resolveReference(Axis axis, const std::string& path, bool& useView) {
    auto parent = superwidget();
    useView = false;
    if (path.empty()) {
        if (!parent) useView = true;
        return parent;
    }
    if (!parent) {
        zvLog("!!! Can't specify %s reference widget '%s' for relative positioning on root widget", axisName(int(axis)),
              path.c_str());
        useView = true;
        return nullptr;
    }
    auto found = parent->widgetWithPath(path);
    // A reference whose frame is being resolved further up this very call chain is a cycle:
    // answered like a missing one, so resolution ends.
    if (!found || found->resolvingFrame_) {
        zvLog("!!! Couldn't find %s reference widget '%s' for relative positioning (path='%s', tag=%ld)",
              axisName(int(axis)), path.c_str(), absolutePath().c_str(), static_cast<long>(tag_));
        return parent;
    }
    return found;
}

void ZVWidget::ensureUpdatedFrames() {
    // A nested call during resolution returns at once and so reads the last stored frame, which
    // keeps mutual references from recursing without end.
    if (!needsFrameUpdate_ || resolvingFrame_) return;
    resolvingFrame_ = true;
    const CGRect previous = frame_;
    double X = x_, Y = y_, W = width_, H = height_;
    if (hasRelativeLayout()) {
        if (!platform::MainQueue::shared().isMainThread())
            zvLog("!!! Using relative layout with widget that accesses frames outside of main thread (path='%s', tag=%ldd).",
                  absolutePath().c_str(), static_cast<long>(tag_));
        CGRect viewRect{};
        if (auto r = renderer())
            if (auto view = r->metalView()) {
                // The view is measured in pixels with the zoom taken out: a view 400 points wide
                // at content scale 2 gives 800 at zoom 1 and 400 at zoom 2.
                const CGRect f = view->frame();
                const double s = view->contentScaleFactor(), z = view->zoomScale();
                viewRect = CGRectMake(f.origin.x * s / z, f.origin.y * s / z, f.size.width * s / z, f.size.height * s / z);
            }
        // Reading frame() of the reference resolves it first if it is stale, so a chain of
        // references settles from its far end back to this widget.
        auto rectOf = [&](Axis axis, const std::string& path) {
            bool useView = false;
            auto w = resolveReference(axis, path, useView);
            if (w) return w->frame();
            return viewRect;
        };
        const CGRect xr = rectOf(Axis::x, xReference_);
        const CGRect yr = rectOf(Axis::y, yReference_);
        const CGRect wr = rectOf(Axis::width, widthReference_);
        const CGRect hr = rectOf(Axis::height, heightReference_);
        const double xl = xr.origin.x, xw = xr.size.width, ww = wr.size.width;
        const double yt = yr.origin.y, yh = yr.size.height, hh = hr.size.height;

        const double v = width_, u = height_;
        if (widthRelation_ == 1)
            W = ww * v / 100;
        else if (widthRelation_ == 2)
            W = ww + v;
        else if (widthRelation_ >= 5 && widthRelation_ <= 22) {
            // The size spans the gap between an edge of the x reference (P) and an edge of the
            // width reference (Q). "100%Rl" is code 11 and k 6: from a right edge at 100 to a left
            // edge at 250 it gives 150. "-10Rl", code 20, gives 140 at scale 1.
            const int k = (widthRelation_ - 5) % 9;
            const double P = edgePoint(xl, xw, k / 3), Q = edgePoint(wr.origin.x, ww, k % 3);
            W = widthRelation_ <= 13 ? std::fabs(P - Q) * v / 100 : std::fabs(P - Q) + v;
        }
        if (heightRelation_ == 1)
            H = u * std::fabs(hh / 100);
        else if (heightRelation_ == 2)
            H = hh + u;
        else if (heightRelation_ == 3)
            H = W * u / 100;
        else if (heightRelation_ == 4)
            H = W + u;
        else if (heightRelation_ >= 5 && heightRelation_ <= 22) {
            const int k = (heightRelation_ - 5) % 9;
            const double P = edgePoint(yt, yh, k / 3), Q = edgePoint(hr.origin.y, hh, k % 3);
            H = heightRelation_ <= 13 ? std::fabs(P - Q) * u / 100 : std::fabs(P - Q) + u;
        }
        // Width from height comes last, as H is final only now, while height codes 3 and 4 above
        // needed W. A height of 40 with width "50%h" gives 20. If both sides refer to each other,
        // the height starts from the declared width number.
        if (widthRelation_ == 3)
            W = H * v / 100;
        else if (widthRelation_ == 4)
            W = H + v;
        // Positions follow the sizes because centre and far-edge codes subtract half or the whole
        // of W or H.
        X = resolvePosition(xRelation_, x_, xl, xw, W);
        Y = resolvePosition(yRelation_, y_, yt, yh, H);
    }
    frame_ = CGRectMake(X, Y, W, H);
    bounds_ = CGRectMake(0, 0, W, H);
    center_ = CGPoint{X + W / 2, Y + H / 2};
    // Outsets push each side outwards: 5 on all four sides turns 10,10,20,20 into 5,5,30,30. The
    // focus offsets below are added to position and size as they are, so a margin of 2 all round
    // needs -2,-2,4,4.
    touchFrame_ = CGRectMake(X - touchOutsetLeft_, Y - touchOutsetTop_, touchOutsetLeft_ + W + touchOutsetRight_,
                             touchOutsetTop_ + H + touchOutsetBottom_);
    focusFrame_ = CGRectMake(X + focusOffsetX_, Y + focusOffsetY_, W + focusOffsetWidth_, H + focusOffsetHeight_);
    // Both flags drop before framesUpdated() and the children run, so an override that reads
    // frame() gets the new frame instead of starting over.
    needsFrameUpdate_ = false;
    resolvingFrame_ = false;
    framesUpdated();
    // Only a real change travels on, and only to children with a relative axis; children with
    // absolute numbers keep their frames. The loop walks a copy, which stays valid if an update
    // changes the child list.
    if (!(frame_ == previous))
        for (auto& child : std::vector<std::shared_ptr<ZVWidget>>(subwidgets_))
            if (child->hasRelativeLayout()) child->updateFrame();
}

CGRect ZVWidget::frame() { ensureUpdatedFrames(); return frame_; }
CGRect ZVWidget::bounds() { ensureUpdatedFrames(); return bounds_; }
CGPoint ZVWidget::center() { ensureUpdatedFrames(); return center_; }
CGRect ZVWidget::touchFrame() { ensureUpdatedFrames(); return touchFrame_; }
CGRect ZVWidget::focusFrame() { ensureUpdatedFrames(); return focusFrame_; }
CGPoint ZVWidget::location() { ensureUpdatedFrames(); return frame_.origin; }
double ZVWidget::getFrameLeft() { return frame().origin.x; }
double ZVWidget::getFrameRight() { const CGRect f = frame(); return f.origin.x + f.size.width; }
double ZVWidget::getFrameTop() { return frame().origin.y; }
double ZVWidget::getFrameBottom() { const CGRect f = frame(); return f.origin.y + f.size.height; }

// Sets an absolute frame: the relation codes are dropped, so later moves of a reference no longer
// affect this widget.
void ZVWidget::setFrame(const CGRect& f) {
    x_ = f.origin.x, y_ = f.origin.y, width_ = f.size.width, height_ = f.size.height;
    xRelation_ = yRelation_ = widthRelation_ = heightRelation_ = 0;
    if (!(f == frame_)) needsFrameUpdate_ = true;
    ensureUpdatedFrames();
}

// Makes the position absolute but leaves the width and height relations in force, so the size
// still follows its references.
void ZVWidget::setLocation(CGPoint p) {
    const bool changed = p.x != frame_.origin.x || p.y != frame_.origin.y || xRelation_ != 0 || yRelation_ != 0;
    x_ = p.x, y_ = p.y;
    xRelation_ = yRelation_ = 0;
    if (changed) needsFrameUpdate_ = true;
    ensureUpdatedFrames();
}

void ZVWidget::setLocation(CGPoint p, bool moveChildren) {
    if (moveChildren) {
        // The children move before this widget does: origin and their locations must still be the
        // old ones, or a relative child that had already followed would move twice. Going from
        // 10,10 to 15,30 takes a child at 12,20 to 17,40. Each moved child ends up with an
        // absolute position.
        const CGPoint origin = location();
        for (auto& child : std::vector<std::shared_ptr<ZVWidget>>(subwidgets_)) {
            const CGPoint at = child->location();
            child->setLocation(CGPoint{at.x + p.x - origin.x, at.y + p.y - origin.y}, true);
            child->refreshBuffers();
        }
    }
    setLocation(p);
}

// Marks without calling ensureUpdatedFrames itself, unlike setFrame and setLocation, so several of
// the setters below can be called before a frame read resolves them together.
void ZVWidget::markParentStale() {
    needsFrameUpdate_ = true;
    if (auto parent = superwidget()) parent->needsFrameUpdate(true);
}

void ZVWidget::setX(double v) { x_ = v; markParentStale(); }
void ZVWidget::setY(double v) { y_ = v; markParentStale(); }
void ZVWidget::setWidth(double v) { width_ = v; markParentStale(); }
void ZVWidget::setHeight(double v) { height_ = v; markParentStale(); }
void ZVWidget::setXReference(const std::string& p) { xReference_ = p; markParentStale(); }
void ZVWidget::setYReference(const std::string& p) { yReference_ = p; markParentStale(); }
void ZVWidget::setWidthReference(const std::string& p) { widthReference_ = p; markParentStale(); }
void ZVWidget::setHeightReference(const std::string& p) { heightReference_ = p; markParentStale(); }
void ZVWidget::setXRelation(int c) { xRelation_ = c; markParentStale(); }
void ZVWidget::setYRelation(int c) { yRelation_ = c; markParentStale(); }
void ZVWidget::setWidthRelation(int c) { widthRelation_ = c; markParentStale(); }
void ZVWidget::setHeightRelation(int c) { heightRelation_ = c; markParentStale(); }

void ZVWidget::setTouchOutset(double top, double left, double bottom, double right) {
    if (top != touchOutsetTop_ || left != touchOutsetLeft_ || bottom != touchOutsetBottom_ || right != touchOutsetRight_) {
        touchOutsetTop_ = top, touchOutsetLeft_ = left, touchOutsetBottom_ = bottom, touchOutsetRight_ = right;
        needsFrameUpdate_ = true;
    }
    ensureUpdatedFrames();
}

void ZVWidget::setFocusOffset(double x, double y, double width, double height) {
    if (x != focusOffsetX_ || y != focusOffsetY_ || width != focusOffsetWidth_ || height != focusOffsetHeight_) {
        focusOffsetX_ = x, focusOffsetY_ = y, focusOffsetWidth_ = width, focusOffsetHeight_ = height;
        needsFrameUpdate_ = true;
    }
    ensureUpdatedFrames();
}

void ZVWidget::updateFrame() {
    needsFrameUpdate_ = true;
    ensureUpdatedFrames();
}

// --- tree -------------------------------------------------------------------------------------

void ZVWidget::setSuperwidget(const std::shared_ptr<ZVWidget>& parent) {
    superwidget_ = parent;
    if (!parent) return;
    const std::pair<const std::string*, int> checks[] = {
        {&xReference_, xRelation_}, {&yReference_, yRelation_}, {&widthReference_, widthRelation_}, {&heightReference_, heightRelation_}};
    for (int i = 0; i < 4; ++i) {
        const std::string& ref = *checks[i].first;
        if (ref.empty() || checks[i].second == 0) continue;
        // The reference must already be found below the parent, so referenced siblings have to be
        // added first. An axis with code 0 is not checked.
        if (!parent->widgetWithPath(ref, true))
            throw std::invalid_argument(format("Couldn't find %s reference widget '%s' for relative positioning (path='%s')",
                                               axisName(i), ref.c_str(), absolutePath().c_str()));
    }
}

void ZVWidget::addSubWidget(const std::shared_ptr<ZVWidget>& child) {
    if (!child) return;
    // The link comes first because it can throw: the child list is then left without the child.
    child->setSuperwidget(shared_from_this());
    subwidgets_.push_back(child);
}

void ZVWidget::addSubWidgetFirst(const std::shared_ptr<ZVWidget>& child) {
    if (!child) return;
    child->setSuperwidget(shared_from_this());
    subwidgets_.insert(subwidgets_.begin(), child);
}

void ZVWidget::removeSubWidget(const std::shared_ptr<ZVWidget>& child) {
    subwidgets_.erase(std::remove(subwidgets_.begin(), subwidgets_.end(), child), subwidgets_.end());
}

void ZVWidget::removeFromSuperwidget() {
    if (auto parent = superwidget()) parent->removeSubWidget(shared_from_this());
}

// Searches below this widget for names joined by dots; the widget's own name takes no part. Each
// stack entry holds a widget and the index of the path part it has to match. Since the newest
// entry is taken first, a later sibling wins over an earlier one that also matches.
std::shared_ptr<ZVWidget> ZVWidget::widgetWithPath(const std::string& path, bool optional) {
    if (path.empty()) return nullptr;
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    std::vector<std::pair<ZVWidget*, size_t>> stack;
    for (auto& c : subwidgets_) stack.emplace_back(c.get(), 0);
    while (!stack.empty()) {
        auto [w, n] = stack.back();
        stack.pop_back();
        if (n >= parts.size()) continue;
        // A named widget that does not match closes its whole branch. A nameless one, handled
        // below, passes the same part on to its children, so "panel.knob" is found through an
        // unnamed group between the two.
        if (w->hasName_ && w->name_ == parts[n]) {
            if (n + 1 == parts.size()) return w->shared_from_this();
            for (auto& c : w->subwidgets_) stack.emplace_back(c.get(), n + 1);
        } else if (!w->hasName_) {
            for (auto& c : w->subwidgets_) stack.emplace_back(c.get(), n);
        }
    }
    if (!optional)
        zvLog("Couldn't find widget with path %s inside %s (path='%s')", path.c_str(), describe(*this).c_str(),
              absolutePath().c_str());
    return nullptr;
}

std::vector<std::shared_ptr<ZVWidget>> ZVWidget::widgetsWithKindOfClass(const std::function<bool(ZVWidget&)>& isKind) {
    std::vector<std::shared_ptr<ZVWidget>> out;
    std::vector<ZVWidget*> stack{this};
    while (!stack.empty()) {
        ZVWidget* w = stack.back();
        stack.pop_back();
        if (isKind(*w)) out.push_back(w->shared_from_this());
        for (auto& c : w->subwidgets_) stack.push_back(c.get());
    }
    return out;
}

std::string ZVWidget::absolutePath() const {
    std::vector<const std::string*> names;
    for (const ZVWidget* w = this; w;) {
        if (!w->name_.empty()) names.push_back(&w->name_);
        auto parent = w->superwidget_.lock();
        w = parent.get();
    }
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += ".";
        out += **it;
    }
    return out;
}

std::string ZVWidget::getSuperwidgetUndoManagerPanel() const {
    for (auto w = superwidget(); w; w = w->superwidget())
        if (!w->undoManagerPanel_.empty()) return w->undoManagerPanel_;
    return "";
}

void ZVWidget::addRefreshBeforeRenderLink(const std::shared_ptr<ZVMetalObjectProtocol>& object) {
    if (object) refreshBeforeRenderLinks_.push_back(object);
}
void ZVWidget::purgeRefreshBeforeRenderLinks() { refreshBeforeRenderLinks_.clear(); }

void ZVWidget::addGestureRecognizer(const std::shared_ptr<ZVGestureRecognizer>& r) {
    if (r) gestureRecognizers_.push_back(r);
}
void ZVWidget::removeGestureRecognizer(const std::shared_ptr<ZVGestureRecognizer>& r) {
    gestureRecognizers_.erase(std::remove(gestureRecognizers_.begin(), gestureRecognizers_.end(), r), gestureRecognizers_.end());
}

// Collects the reachable widgets in drawing order, parent before children and first child first,
// then tests them from the back so that what was drawn last is asked first.
std::shared_ptr<ZVWidget> ZVWidget::hitTest(CGPoint point, const std::function<bool(ZVWidget&)>& predicate) {
    std::vector<ZVWidget*> stack{this}, candidates;
    while (!stack.empty()) {
        ZVWidget* w = stack.back();
        stack.pop_back();
        // Cuts off the whole branch: children of a hidden or non-interactive widget never become
        // candidates. activeWhenHidden_ lifts the hidden condition only.
        if ((w->hidden_ && !w->activeWhenHidden_) || !w->userInteractionEnabled_) continue;
        for (auto it = w->subwidgets_.rbegin(); it != w->subwidgets_.rend(); ++it) stack.push_back(it->get());
        candidates.push_back(w);
    }
    ZVWidget* best = nullptr;
    float bestZ = 0;
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        ZVWidget* c = *it;
        const float z = c->realZPosition();
        // Strictly greater, so on equal depth the widget drawn later keeps the hit.
        if (best && !(z > bestZ)) continue;
        // These tests reject just this widget; its children were collected separately and can
        // still be hit, even outside its touch frame.
        if (c->userInteractionPass_ || (predicate && !predicate(*c)) || !CGRectContainsPoint(c->touchFrame(), point) || c->overlay_)
            continue;
        best = c, bestZ = z;
    }
    return best ? best->shared_from_this() : nullptr;
}

// --- depth and opacity ------------------------------------------------------------------------

float ZVWidget::realZPosition() const {
    // Depth adds up along the ancestors: 1 inside 2 gives 3. Opacity, below, multiplies: 0.5
    // inside 0.5 gives 0.25.
    auto parent = superwidget();
    return zPosition_ + (parent ? parent->realZPosition() : 0.0f);
}

float ZVWidget::realAlpha() const {
    auto parent = superwidget();
    return alpha_ * (parent ? parent->realAlpha() : 1.0f);
}

void ZVWidget::setAlpha(float a) {
    alpha_ = std::clamp(a, 0.0f, 1.0f);
    // std::clamp lets NaN through, since its comparisons with NaN are false, so NaN is turned into
    // 0 here.
    if (std::isnan(a)) alpha_ = 0;
    // Children keep their own alpha; calling their setter again lets overrides react to the
    // changed product from realAlpha().
    for (auto& child : std::vector<std::shared_ptr<ZVWidget>>(subwidgets_)) child->setAlpha(child->alpha_);
}

std::shared_ptr<ZVMetalViewRenderer> ZVWidget::renderer() const { return renderer_.lock(); }

void ZVWidget::setRenderer(ZVMetalViewRenderer* r) {
    // Held weakly, so a widget does not keep its renderer alive. The renderer must itself be owned
    // by a shared pointer for the link to work.
    if (r)
        renderer_ = r->weak_from_this();
    else
        renderer_.reset();
}

// --- renderer protocol ------------------------------------------------------------------------

void ZVWidget::configure(ZVMetalViewRenderer* r) {
    configured_ = true;
    // A renderer that is still alive is kept; the argument only fills an empty link.
    if (!renderer() && r) setRenderer(r);
    if (auto w = wip())
        if (auto* centre = w->notificationCenter()) centre->post(ZVTickNotification);
    for (auto& child : std::vector<std::shared_ptr<ZVWidget>>(subwidgets_))
        if (child->respondsToConfigure()) child->configure(r);
}

void ZVWidget::reshape(ZVMetalView* view, ZVMetalViewRenderer* r) {
    // A relative frame may depend on the view's size or zoom, so it is worked out anew after a
    // reshape.
    needsFrameUpdate_ = true;
    refreshBuffers();
    for (auto& child : std::vector<std::shared_ptr<ZVWidget>>(subwidgets_))
        if (child->respondsToReshape()) child->reshape(view, r);
}

void ZVWidget::refreshBeforeRender(uint64_t frameIndex) {
    // Done even when hidden, so the stored frame stays current.
    ensureUpdatedFrames();
    if (hidden_) return;
    // Links run before the children. Both loops walk the live lists, so a refresh must not add to
    // or remove from them.
    for (auto& link : refreshBeforeRenderLinks_) link->refreshBeforeRender(frameIndex);
    for (auto& child : subwidgets_)
        if (!child->isHidden() && child->alpha() != 0) child->refreshBeforeRender(frameIndex);
}

void ZVWidget::render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect&) {
    // Only a log line: rendering goes on, and the message comes again with each render until
    // configure has run.
    if (!configured_)
        zvLog("!!! Widget was initialized but not configured for use with renderer (path='%s', tag=%ldd).",
              absolutePath().c_str(), static_cast<long>(tag_));
    if (subwidgets_.empty() || hidden_) return;
    // Children get this widget's frame as their view frame, not the one passed in.
    const CGRect own = frame();
    for (auto& child : subwidgets_)
        if (!child->isHidden() && child->alpha() != 0) child->render(frameIndex, encoder, own);
}

// --- values, tooltips, MIDI -------------------------------------------------------------------

std::string ZVWidget::tooltipValue() {
    const double v = value();
    // A value outside the integer range has no integer part to show.
    const long n = (std::isfinite(v) && std::fabs(v) < 9.2e18) ? static_cast<long>(v) : 0;
    return format("%ld", n);
}

void ZVWidget::sendMidi() {
    auto w = wip();
    ZVEngineFacade* facade = w ? w->vizer() : nullptr;
    if (facade && facade->getSendKnobsSwitches()) sendMidiWithValue(normalizedValue());
}

// Sends a value from 0 to 1 as a MIDI controller change, in 14-bit steps from 0 to 16383, and
// drops repeats. 0.5 becomes 8191, which splits into 63 in the upper seven bits and 127 in the
// lower seven.
void ZVWidget::sendMidiWithValue(double value) {
    auto w = wip();
    ZVEngineFacade* facade = w ? w->vizer() : nullptr;
    if (!facade || !facade->getSendKnobsSwitches()) return;
    const int tag = static_cast<int>(tag_);
    const int controller = facade->ccForParam(tag);
    const bool fine = facade->isParamMapping14bit(tag);
    // Leaving before lastMidiValue_ is set keeps that field at the last value handed on for
    // sending.
    if (controller == -1) return;
    float f = static_cast<float>(value);
    if (std::isnan(f)) f = 0;  // no number: the bottom of the range rather than an undefined cast
    f = std::clamp(f, 0.0f, 1.0f);
    const int v = static_cast<int>(f * 16383);
    // Repeats are judged by the bits that are sent. In the coarse case the XOR stays under 128
    // while the upper seven bits agree: after 8064, 8191 is dropped and 8192 is sent. The starting
    // value -1 differs in the upper bits, so a first value passes.
    if (fine) {
        if (v == lastMidiValue_) return;
    } else if ((static_cast<uint32_t>(v) ^ static_cast<uint32_t>(lastMidiValue_)) < 128) {
        return;
    }
    lastMidiValue_ = v;
    facade->sendMidiChannelMessage(176, controller, (v >> 7) & 0x7F);
    // The lower bits go to the controller number 32 above, MIDI's place for the fine half, after
    // the upper bits.
    if (fine) facade->sendMidiChannelMessage(176, controller + 32, v & 127);
}

// --- colours ----------------------------------------------------------------------------------

ZVColor ZVWidget::colorWithString(const std::string* text) {
    // Null and unrecognised text both end as opaque black. Names are tried before the "#rrggbb"
    // form, where "#ff8000" gives 1, about 0.502 and 0.
    if (!text) return ZVColor{0, 0, 0, 1};
    if (auto named = ZVDevice::namedColor(*text)) return *named;
    if (text->size() == 7 && (*text)[0] == '#')
        return ZVColor{colorValueWithString(text->substr(1, 2)), colorValueWithString(text->substr(3, 2)),
                       colorValueWithString(text->substr(5, 2)), 1};
    return ZVColor{0, 0, 0, 1};
}

double ZVWidget::colorValueWithString(const std::string& text) {
    if (text.size() != 2) return 0;
    // A character that is no hex digit counts as 0, so "g5" is 5/255. Dividing by 255 makes "ff"
    // exactly 1.
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    };
    return (digit(text[0]) * 16 + digit(text[1])) / 255.0;
}
