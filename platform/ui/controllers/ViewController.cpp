// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controllers/ViewController.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ui/views/Window.h"

namespace platform::ui {

namespace {

// Root view -> its controller, for the responder chain and controllerForView.
std::unordered_map<const ViewNode*, ViewController*>& owners() {
    // The map holds bare pointers and owns nothing. setView and the destructor keep it in step
    // with the controllers' views.
    static std::unordered_map<const ViewNode*, ViewController*> map;
    return map;
}

// Forgets the view's owner when that is `controller`: a view handed to another controller since
// belongs to that one now.
void release(const ViewNode* view, const ViewController* controller) {
    auto it = owners().find(view);
    if (it != owners().end() && it->second == controller) owners().erase(it);
}

}  // namespace

void awakeViewTree(ViewNode& root) {
    // A parent is woken before its children, and nodes that do not implement AwakeFromNib are
    // passed over while their subviews are still visited.
    if (auto* awake = dynamic_cast<AwakeFromNib*>(&root)) awake->awakeFromNib();
    // A copy: waking may change the tree.
    std::vector<std::shared_ptr<ViewNode>> children = root.subviews();
    // The copied list also keeps each child alive if waking a sibling removes it from the tree.
    for (const auto& child : children) awakeViewTree(*child);
}

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // Passing this leaves the map entry alone if the view has another controller by now.
    if (view_) release(view_.get(), this);
    // Children and the presented controller may be held elsewhere and outlive this one, so their
    // bare pointers back to it are cleared.
    for (const auto& child : children_) child->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

const std::shared_ptr<ViewNode>& ViewController::view() {
    // Loads on first use. loading_ stops a nested load: a call to view() from inside loadView gets
    // view_ as it stands, which may still be null.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // Ensures there is a view even when loadView set none.
        if (!view_) setView(std::make_shared<ViewNode>());
        // Waking comes before the embed segues, and both before viewDidLoad, which can thus count
        // on embedded children being in place.
        awakeViewTree(*view_);
        // A copy: prepareForSegue may register more segues.
        std::vector<Segue> segues = segues_;
        for (const Segue& segue : segues) {
            if (segue.kind == SegueKind::embed) performEmbedSegue(segue);
        }
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<ViewNode> view) {
    // The old view's entry goes first, so the map does not keep pointing here for a view this
    // controller gave up. Setting null makes the next view() call load again; setting a view
    // before the first call means view() finds it and skips the loading steps.
    if (view_) release(view_.get(), this);
    view_ = std::move(view);
    if (view_) owners()[view_.get()] = this;
}

ViewController* ViewController::controllerForView(const ViewNode* view) {
    // Matches root views only; a view deeper in a controller's tree gives null. nextResponder does
    // the walk upwards itself.
    auto it = owners().find(view);
    return it == owners().end() ? nullptr : it->second;
}

void ViewController::loadView() {
    if (viewBuilder_) setView(viewBuilder_(*this));
}

// --- Appearance.

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // A repeated begin in the same direction is ignored, but a reversal is let through: a
        // controller still appearing can be told to disappear, and then gets viewWillDisappear
        // without viewDidAppear.
        if (appearance_ == AppearanceState::appearing || appearance_ == AppearanceState::appeared) return;
        // The view is loaded before the state changes, so viewDidLoad runs ahead of
        // viewWillAppear.
        loadViewIfNeeded();
        appearance_ = AppearanceState::appearing;
        transitionAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::disappearing || appearance_ == AppearanceState::disappeared) return;
        appearance_ = AppearanceState::disappearing;
        transitionAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children hear of the change after this controller's own callback.
    forwardAppearance(true, appearing, animated);
}

void ViewController::endAppearanceTransition() {
    // Finishes whichever transition is open, with the animated flag given at its start. Without an
    // open transition the call does nothing, so a second end is harmless.
    if (appearance_ == AppearanceState::appearing) {
        appearance_ = AppearanceState::appeared;
        viewDidAppear(transitionAnimated_);
        forwardAppearance(false, true, transitionAnimated_);
    } else if (appearance_ == AppearanceState::disappearing) {
        appearance_ = AppearanceState::disappeared;
        viewDidDisappear(transitionAnimated_);
        forwardAppearance(false, false, transitionAnimated_);
    }
}

void ViewController::forwardAppearance(bool begin, bool appearing, bool animated) {
    // A controller that answers false here has to drive its children's appearance itself.
    if (!shouldAutomaticallyForwardAppearanceMethods()) return;
    // A copy: a callback may add or remove children.
    std::vector<std::shared_ptr<ViewController>> children = children_;
    for (const auto& child : children) {
        // Checked for each child at its turn, since an earlier callback may have removed it. A
        // child whose view is not loaded or not under this one's view is left out.
        if (child->parent_ != this || !child->viewIsInTreeOf(*this)) continue;
        if (begin) child->beginAppearanceTransition(appearing, animated);
        else child->endAppearanceTransition();
    }
}

bool ViewController::viewIsInTreeOf(const ViewController& ancestor) const {
    // Reads view_ directly so that asking does not load either view.
    if (!view_ || !ancestor.view_) return false;
    for (const ViewNode* v = view_.get(); v; v = v->superview()) {
        if (v == ancestor.view_.get()) return true;
    }
    return false;
}

bool ViewController::hasAncestor(const ViewController* controller) const {
    // Up through parents and presenters: the way keys travel, which must never come round.
    for (const ViewController* p = this; p; p = p->parent_ ? p->parent_ : p->presenting_) {
        if (p == controller) return true;
    }
    return false;
}

// --- Layout.

void ViewController::collectLayout(std::vector<ViewController*>& marked) {
    // Controllers whose view needs no layout get no callback, but their children are still looked
    // at. marked ends up with parents ahead of their children.
    if (view_ && view_->needsLayout()) {
        viewWillLayoutSubviews();
        marked.push_back(this);
    }
    // Looked at after this controller's own callback, which may have resized the children.
    std::vector<std::shared_ptr<ViewController>> children = children_;
    for (const auto& child : children) {
        if (child->parent_ == this && child->viewIsInTreeOf(*this)) child->collectLayout(marked);
    }
}

void ViewController::layoutViewIfNeeded() {
    loadViewIfNeeded();
    std::vector<ViewController*> marked;
    collectLayout(marked);
    // One pass from this root view lays out the tree between the two rounds of callbacks; the
    // controllers told before it are the ones told after it.
    view_->layoutIfNeeded();
    for (ViewController* controller : marked) controller->viewDidLayoutSubviews();
}

void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    std::vector<std::shared_ptr<ViewController>> children = children_;
    for (const auto& child : children) {
        // Children get the same size, unchanged. An override has to call this version for the news
        // to reach them.
        if (child->parent_ == this && child->viewIsInTreeOf(*this)) child->viewWillTransitionToSize(size, coordinator);
    }
}

void ViewController::transitionToSize(Size size) {
    // Zero is allowed; negative, infinite and NaN sizes are dropped before anything is told of
    // them.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0 || size.height < 0) return;
    loadViewIfNeeded();
    TransitionCoordinator coordinator;
    // Called before the frame changes, so callbacks can still read the old geometry.
    viewWillTransitionToSize(size, coordinator);
    Rect frame = view_->frame();
    frame.width = size.width;
    frame.height = size.height;
    view_->setFrame(frame);
    // Laid out again even when the size stayed (turned by 180 degrees).
    view_->setNeedsLayout();
    layoutViewIfNeeded();
    // Comes last, once the views are laid out at the new size.
    coordinator.finish();
}

// --- Children.

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    // hasAncestor counts the controller itself, so adding a controller to itself is refused as
    // well as adding one of its ancestors; either would close a loop. A presented controller
    // cannot become a child.
    if (!child || child->parent_ == this || child->presenting_ || hasAncestor(child.get())) return;
    if (child->parent_) {
        // Moving from another parent runs the full removal first, so the child is never in two
        // lists.
        child->willMoveToParentViewController(nullptr);
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(this);
    child->parent_ = this;
    // didMoveToParentViewController is left to the caller, to be sent once the child's view is in
    // place, as performEmbedSegue does.
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = parent_;
    if (!parent) return;
    auto it = std::find_if(parent->children_.begin(), parent->children_.end(),
                           [this](const auto& c) { return c.get() == this; });
    // The parent's reference may be the last one: keep this controller alive until the call ends.
    std::shared_ptr<ViewController> keep;
    if (it != parent->children_.end()) {
        keep = *it;
        parent->children_.erase(it);
    }
    // Cleared before the callback, which therefore sees a controller without a parent. The view
    // stays where it is in the view tree; taking it out is up to the caller.
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

// --- Presentation.

bool ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           Completion completion) {
    // One presentation at a time: a controller already presenting refuses another, as it does one
    // that has a parent or presenter, or one above it in the chain.
    if (!controller || presented_ || controller->presenting_ || controller->parent_ || hasAncestor(controller.get()))
        return false;
    presented_ = controller;
    controller->presenting_ = this;
    // Remembers the focused controller weakly, so that dismissPresented can give the focus back
    // without keeping that controller alive.
    focusBeforePresenting_.reset();
    if (auto* focused = dynamic_cast<ViewController*>(Responder::focusedResponder()))
        focusBeforePresenting_ = focused->weak_from_this();
    Window* window = nullptr;
    // Looks at view_ without loading it. If the presenter is not in a window, the appearance
    // callbacks still run but nothing is shown.
    for (ViewNode* v = view_.get(); v && !window; v = v->superview()) window = dynamic_cast<Window*>(v);
    // Beginning the transition loads the controller's view before the window is asked to show it.
    controller->beginAppearanceTransition(true, animated);
    if (window) window->showPresentedController(*controller);
    controller->endAppearanceTransition();
    if (completion) completion();
    return true;
}

void ViewController::dismissPresented(bool animated) {
    std::shared_ptr<ViewController> dismissed = presented_;
    if (!dismissed) return;
    // Whatever the dismissed controller presents goes first: if A presents B and B presents C,
    // dismissing from A removes C, then B.
    dismissed->dismissPresented(animated);
    dismissed->beginAppearanceTransition(false, animated);
    if (auto* window = dynamic_cast<Window*>(dismissed->view_ ? dismissed->view_->superview() : nullptr))
        window->removePresentedController(*dismissed);
    dismissed->endAppearanceTransition();

    // Keys must not go on to what left the screen: a focus inside the dismissed controller goes
    // back to the controller that had it when the presentation began.
    bool focusLeft = false;
    // The focus can sit in a view or in a controller, so both are checked, the view here and the
    // controller below.
    if (ViewNode* view = ViewNode::currentFirstResponder(); view && dismissed->view_) {
        for (const ViewNode* v = view; v; v = v->superview()) {
            if (v == dismissed->view_.get()) {
                focusLeft = view->resignFirstResponder();
                break;
            }
        }
    }
    auto* focused = dynamic_cast<ViewController*>(Responder::focusedResponder());
    // The resign call stands first in the or, so it runs even when a view has already given up the
    // focus.
    if (focused && focused->hasAncestor(dismissed.get())) focusLeft = focused->resignFirstResponder() || focusLeft;
    dismissed->presenting_ = nullptr;
    presented_.reset();
    std::shared_ptr<ViewController> restore = focusBeforePresenting_.lock();
    focusBeforePresenting_.reset();
    // The focus goes back only if it was really taken from the dismissed side, its former holder
    // still exists and nothing else has claimed it meanwhile.
    if (focusLeft && restore && !Responder::focusedResponder() && !ViewNode::currentFirstResponder())
        restore->becomeFirstResponder();
}

void ViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
    // A controller that presents something dismisses that; otherwise it asks its presenter to
    // dismiss it. With A presenting B and B presenting C, a call on B removes just C, and a call
    // on C does the same.
    ViewController* presenter = presented_ ? this : presenting_;
    // Keep this controller alive: dismissing may drop the presenter's reference to it.
    std::shared_ptr<ViewController> keep = presenting_ ? presenting_->presented_ : nullptr;
    if (presenter) presenter->dismissPresented(animated);
    // Runs even when there was nothing to dismiss.
    if (completion) completion();
}

// --- Segues.

void ViewController::registerSegue(const std::string& identifier, SegueKind kind, DestinationFactory destination,
                                   std::weak_ptr<ViewNode> container, SeguePerform perform) {
    Segue segue{identifier, kind, std::move(destination), std::move(container), std::move(perform)};
    // Replacing in place keeps the segue's position, and with it the order in which view()
    // performs embed segues.
    for (Segue& existing : segues_) {
        if (existing.identifier == identifier) {
            existing = std::move(segue);
            return;
        }
    }
    segues_.push_back(std::move(segue));
}

bool ViewController::hasSegue(const std::string& identifier) const {
    return std::any_of(segues_.begin(), segues_.end(), [&](const Segue& s) { return s.identifier == identifier; });
}

void ViewController::performEmbedSegue(const Segue& segue) {
    // The container is held weakly; if it is gone, the segue is skipped silently.
    std::shared_ptr<ViewNode> container = segue.container.lock();
    if (!container || !segue.destination) return;
    std::shared_ptr<ViewController> destination = segue.destination();
    if (!destination) return;
    StoryboardSegue performed(segue.identifier, this, destination);
    // Runs before this method asks for the destination's view, so the controller can be given its
    // data ahead of loading.
    prepareForSegue(performed, nullptr);
    addChildViewController(destination);
    const std::shared_ptr<ViewNode>& childView = destination->view();
    // The child's view fills the container as it is at this moment.
    Rect bounds = container->bounds();
    childView->setFrame(bounds);
    container->addSubview(childView);
    destination->didMoveToParentViewController(this);
}

bool ViewController::performSegueWithIdentifier(const std::string& identifier, SegueSender sender) {
    auto it = std::find_if(segues_.begin(), segues_.end(), [&](const Segue& s) { return s.identifier == identifier; });
    // Embed segues are refused because view() performs them during loading.
    if (it == segues_.end() || it->kind == SegueKind::embed || !it->destination) return false;
    // Asked before the destination is built, so a refusal creates no controller.
    if (!shouldPerformSegueWithIdentifier(identifier, sender)) return false;
    // Copies: prepareForSegue may register segues again.
    const SegueKind kind = it->kind;
    SeguePerform perform = it->perform;
    std::shared_ptr<ViewController> destination = it->destination();
    if (!destination) return false;
    StoryboardSegue segue(identifier, this, destination);
    prepareForSegue(segue, sender);
    // The result is that of the presentation: false if this controller already presents another,
    // although prepareForSegue has run by then.
    if (kind == SegueKind::present) return presentViewController(destination, true);
    if (perform) perform(segue);
    return true;
}

// --- Responder.

Responder* ViewController::nextResponder() const {
    // Keys go to the parent first, then the presenter. The view walk serves a controller with
    // neither, whose view was placed inside another controller's view: the nearest enclosing owner
    // is next.
    if (parent_) return parent_;
    if (presenting_) return presenting_;
    if (view_) {
        for (const ViewNode* v = view_->superview(); v; v = v->superview()) {
            if (ViewController* owner = controllerForView(v)) return owner;
        }
    }
    return nullptr;
}

}  // namespace platform::ui
