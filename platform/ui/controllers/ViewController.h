// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A view controller: owns a view tree that it loads on first use, hears when its view appears and
// disappears, holds child controllers, presents one controller at a time over itself, and performs
// segues by identifier (the graph a storyboard would describe is set up in code by a builder:
// the view builder and the segues registered on the controller). Main thread only.
//
// Loading (first call of view()): loadView() makes the view (the view builder's, else a plain
// ViewNode), objects of the tree that wait for it are woken (AwakeFromNib), the embed segues run in
// registration order (each: prepareForSegue, child added, its view put in the container), then
// viewDidLoad(). Appearance: beginAppearanceTransition / endAppearanceTransition give the
// will / did callbacks once per change and pass them on to the children whose views lie in this
// controller's tree. Presentation is immediate (nothing animates here): the presented controller
// appears, then the completion runs; the presenting controller stays visible whatever the style.
// When the presenter's view lies in a Window, the presented view is shown there on top of the
// window's content (Window::showPresentedController: a popover beside its source, anything else
// over the whole window) and leaves it again when it is dismissed.

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Size comes with the picture header: one definition for every view header.
#include "ui/canvas/Image.h"
#include "ui/keys/Responder.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

class ViewController;

// Objects built by a builder that want a call once the whole graph is connected.
class AwakeFromNib {
public:
    virtual ~AwakeFromNib() = default;
    virtual void awakeFromNib() {}
};

enum class ModalPresentationStyle { automatic, fullScreen, pageSheet, formSheet, currentContext, overFullScreen,
                                    overCurrentContext, popover };

enum class AppearanceState { disappeared, appearing, appeared, disappearing };

enum class SegueKind {
    embed,    // performed while the view loads: the destination becomes a child shown in a container view
    present,  // performSegue: the destination is presented (animated)
    custom,   // performSegue: a perform function of the registration decides
};

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, ViewController* source, std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)), source_(source), destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    ViewController* source() const { return source_; }
    const std::shared_ptr<ViewController>& destination() const { return destination_; }

private:
    std::string identifier_;
    ViewController* source_;
    std::shared_ptr<ViewController> destination_;
};

// Whatever started a segue (a button, a cell); compared by identity only.
using SegueSender = const void*;

// Handed to viewWillTransitionToSize: work to run along the change of size and after it. Nothing
// animates here, so both run once the new size is laid out, alongside blocks first, in the order
// they were given.
class TransitionCoordinator {
public:
    using Block = std::function<void()>;
    void animateAlongsideTransition(Block alongside, Block completion) {
        if (alongside) alongside_.push_back(std::move(alongside));
        if (completion) completions_.push_back(std::move(completion));
    }
    void finish() {
        // Copies: a block may add more, which then wait for the next transition.
        auto alongside = std::move(alongside_);
        auto completions = std::move(completions_);
        alongside_.clear();
        completions_.clear();
        for (auto& block : alongside) block();
        for (auto& block : completions) block();
    }

private:
    std::vector<Block> alongside_, completions_;
};

class ViewController : public Responder, public AwakeFromNib, public std::enable_shared_from_this<ViewController> {
public:
    using ViewBuilder = std::function<std::shared_ptr<ViewNode>(ViewController&)>;
    using DestinationFactory = std::function<std::shared_ptr<ViewController>()>;
    using SeguePerform = std::function<void(StoryboardSegue&)>;
    using Completion = std::function<void()>;

    ViewController();
    ~ViewController() override;

    // --- The view.
    // Loads the view on first use.
    const std::shared_ptr<ViewNode>& view();
    ViewNode* viewIfLoaded() const { return view_.get(); }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    // Replaces the view (loaded from now on); the old one no longer belongs to this controller.
    void setView(std::shared_ptr<ViewNode> view);
    // The builder loadView uses; set before the view loads.
    void setViewBuilder(ViewBuilder builder) { viewBuilder_ = std::move(builder); }
    // The controller whose root view `view` is, or none.
    static ViewController* controllerForView(const ViewNode* view);

    // --- Hooks for subclasses.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
    // Whether appearance callbacks reach the children by themselves.
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The default passes the news on to the children whose views lie in this controller's tree.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);

    // --- Layout. Lays the view tree out when something in it asks for it: every controller of the
    // tree (this one, then its children, each before its own children) whose root view is marked
    // hears viewWillLayoutSubviews, then the tree is laid out in one pass, then the same
    // controllers hear viewDidLayoutSubviews in the same order.
    void layoutViewIfNeeded();
    // A change of the view's size (a window resized or turned): viewWillTransitionToSize, the new
    // size, a layout pass, then the coordinator's blocks.
    void transitionToSize(Size size);

    // --- Appearance. A begin that repeats the current direction is ignored; an end without a begin
    // is ignored.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    AppearanceState appearanceState() const { return appearance_; }

    // --- Children. Adding calls willMoveToParentViewController(this) on the child (a child of
    // another parent leaves it first; a presented controller, this one or one that this controller
    // hangs from is refused); whoever adds it places its view and then calls
    // didMoveToParentViewController. Removing calls didMoveToParentViewController(nullptr) after the
    // child left the list; the caller calls willMove(nullptr) first and takes the view out.
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    ViewController* parentViewController() const { return parent_; }

    // --- Presentation. False (and the completion is not called) when `controller` is none, this
    // controller or one it hangs from (as a child or presented), already presented or a child
    // somewhere, or when this controller presents something already. Dismissing on the presented
    // controller dismisses it through its presenter; everything presented above the dismissed
    // controller goes with it, and a keyboard focus inside it goes back to the controller that
    // had it when the presentation began. With nothing to dismiss the completion still runs.
    bool presentViewController(std::shared_ptr<ViewController> controller, bool animated, Completion completion = {});
    void dismissViewControllerAnimated(bool animated, Completion completion = {});
    const std::shared_ptr<ViewController>& presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }
    // The size a popover shows this controller's view at; none (a side not positive): the size
    // the view has when it is presented.
    Size preferredContentSize() const { return preferredSize_; }
    void setPreferredContentSize(Size size) { preferredSize_ = size; }
    // What a popover points at: a rectangle in the source view's coordinates (the view held
    // weakly). Without a source the popover stands in the middle of the window.
    void setPopoverSource(std::weak_ptr<ViewNode> view, Rect rect) { popoverSource_ = std::move(view), popoverRect_ = rect; }
    std::shared_ptr<ViewNode> popoverSourceView() const { return popoverSource_.lock(); }
    Rect popoverSourceRect() const { return popoverRect_; }

    // --- Segues. An embed segue needs the container view (a view of this controller's tree) that
    // takes the destination's view; it is held weakly. Registering an identifier again replaces it.
    void registerSegue(const std::string& identifier, SegueKind kind, DestinationFactory destination,
                       std::weak_ptr<ViewNode> container = {}, SeguePerform perform = {});
    bool hasSegue(const std::string& identifier) const;
    // Present and custom segues only. False for an unknown identifier, an embed segue, a refusal of
    // shouldPerformSegueWithIdentifier or a factory that makes nothing.
    bool performSegueWithIdentifier(const std::string& identifier, SegueSender sender = nullptr);
    virtual bool shouldPerformSegueWithIdentifier(const std::string& /*identifier*/, SegueSender) { return true; }
    virtual void prepareForSegue(StoryboardSegue& /*segue*/, SegueSender /*sender*/) {}

    // --- Responder: the parent, else the presenter, else the controller of the nearest view above
    // this controller's view.
    Responder* nextResponder() const override;

private:
    struct Segue {
        std::string identifier;
        SegueKind kind;
        DestinationFactory destination;
        std::weak_ptr<ViewNode> container;
        SeguePerform perform;
    };

    void forwardAppearance(bool begin, bool appearing, bool animated);
    void collectLayout(std::vector<ViewController*>& marked);
    void performEmbedSegue(const Segue& segue);
    void dismissPresented(bool animated);
    bool viewIsInTreeOf(const ViewController& ancestor) const;
    // This controller, or one it hangs from as a child or presented controller.
    bool hasAncestor(const ViewController* controller) const;

    std::shared_ptr<ViewNode> view_;
    ViewBuilder viewBuilder_;
    bool loading_ = false;
    AppearanceState appearance_ = AppearanceState::disappeared;
    bool transitionAnimated_ = false;
    std::vector<std::shared_ptr<ViewController>> children_;
    ViewController* parent_ = nullptr;      // the parent owns this controller
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;  // the presenter owns this controller
    std::weak_ptr<ViewController> focusBeforePresenting_;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::automatic;
    Size preferredSize_;
    std::weak_ptr<ViewNode> popoverSource_;
    Rect popoverRect_;
    std::vector<Segue> segues_;
};

// Wakes every object of a view tree that waits for it (AwakeFromNib), parents before children.
void awakeViewTree(ViewNode& root);

}  // namespace platform::ui
