// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/UndoManager.h"
#include "ui/controllers/AlertViewController.h"
#include "ui/controllers/Storyboard.h"
#include "ui/controllers/ViewController.h"

using namespace platform::ui;

namespace {

using Log = std::vector<std::string>;

// A controller that writes every callback it gets, with its name, into a shared log.
struct Probe : ViewController {
    Probe(Log& log, std::string name) : log(log), name(std::move(name)) {}
    // Held by reference and shared by the probes of a test, which puts the calls of several
    // controllers into one order. The Log has to outlive them, so the tests declare it first.
    Log& log;
    std::string name;
    // Answer to shouldAutomaticallyForwardAppearanceMethods(). False keeps this controller's
    // appearance changes from being passed on to its children.
    bool forward = true;
    // Identifier and sender of each segue prepared here, in order. Embed segues run while the view
    // loads are recorded as well.
    std::vector<std::pair<std::string, SegueSender>> prepared;

    void note(const std::string& what) { log.push_back(name + ":" + what); }
    // The note goes in before the base class builds the view, so it precedes whatever building the
    // view logs.
    void loadView() override {
        note("loadView");
        ViewController::loadView();
    }
    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    // A null parent means the controller is leaving. It is logged apart as "(none)", so the log
    // can tell leaving from joining.
    void willMoveToParentViewController(ViewController* parent) override {
        note(parent ? "willMove" : "willMove(none)");
    }
    void didMoveToParentViewController(ViewController* parent) override { note(parent ? "didMove" : "didMove(none)"); }
    void awakeFromNib() override { note("awake"); }
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return forward; }
    void prepareForSegue(StoryboardSegue& segue, SegueSender sender) override {
        note("prepare " + segue.identifier());
        prepared.emplace_back(segue.identifier(), sender);
    }
};

// A view of a built tree that records when it is woken and whether its outlet was connected then.
struct AwakeView : ViewNode, AwakeFromNib {
    AwakeView(Log& log, std::string name) : log(log), name(std::move(name)) {}
    Log& log;
    std::string name;
    // Does not own its target. In the nib test inner points back at browser, the view that holds
    // it. Left null until awakeFromNib() runs, it shows as a missing "+outlet" in the log.
    ViewNode* outlet = nullptr;
    void awakeFromNib() override { log.push_back(name + ":awake" + (outlet ? "+outlet" : "")); }
};

// An integration object handed to segue destinations that take one (as a main screen does).
struct TakesHost {
    virtual ~TakesHost() = default;
    virtual void setHost(ViewController* host) = 0;
};

// A segue destination that takes a host. It is handed around as a ViewController and found to be a
// TakesHost only by a cast at run time.
struct Page : Probe, TakesHost {
    using Probe::Probe;
    // Null until a Screen prepares the segue that leads here.
    ViewController* host = nullptr;
    void setHost(ViewController* h) override { host = h; }
};

// Hands itself to destinations that take a host. Segues are prepared before the destination loads
// its view, so the host is already in place when the destination's viewDidLoad() runs.
struct Screen : Probe {
    using Probe::Probe;
    void prepareForSegue(StoryboardSegue& segue, SegueSender sender) override {
        Probe::prepareForSegue(segue, sender);
        // A destination that is no TakesHost, such as a plain Probe, makes the cast null and is
        // left alone.
        if (auto* takes = dynamic_cast<TakesHost*>(segue.destination().get())) takes->setHost(this);
    }
};

}  // namespace

TEST(ViewController, LoadsItsViewOnceWakingTheTreeAndEmbeddingBeforeViewDidLoad) {
    Log log;
    auto screen = std::make_shared<Screen>(log, "screen");
    // The builder and the segue factories below fill these by reference, so they stay empty until
    // the view is first asked for.
    std::shared_ptr<ViewNode> container;
    std::shared_ptr<Page> top, bottom;
    EXPECT_FALSE(screen->isViewLoaded());
    // The builder makes the tree and registers the embed segues with their container, as an
    // interface description would.
    screen->setViewBuilder([&](ViewController& vc) {
        auto root = std::make_shared<AwakeView>(log, "root");
        container = std::make_shared<ViewNode>(Rect{{0, 300}, 400, 100});
        root->addSubview(container);
        // Connected before the builder returns. The tree is woken after that, which is why the log
        // expects "root:awake+outlet".
        root->outlet = container.get();
        // Registering does not run the segue. The embeds run once the builder has returned and the
        // tree is awake, in the order registered, which makes top the first child.
        vc.registerSegue("top", SegueKind::embed, [&] { return top = std::make_shared<Page>(log, "top"); }, container);
        vc.registerSegue("bottom", SegueKind::embed, [&] { return bottom = std::make_shared<Page>(log, "bottom"); },
                         container);
        return root;
    });
    // Asking for the view is what loads it; up to here neither the builder nor a callback has run.
    const std::shared_ptr<ViewNode>& view = screen->view();
    ASSERT_TRUE(view);
    EXPECT_EQ(screen->view(), view) << "a second call loads nothing";
    EXPECT_EQ(ViewController::controllerForView(view.get()), screen.get());

    // One embedded child is finished, from willMove through loading to didMove, before the next
    // segue is prepared. The screen's own viewDidLoad() comes last, so it can count on both
    // children being there.
    const Log expected = {"screen:loadView", "root:awake+outlet",
                          "screen:prepare top", "top:willMove", "top:loadView", "top:viewDidLoad", "top:didMove",
                          "screen:prepare bottom", "bottom:willMove", "bottom:loadView", "bottom:viewDidLoad",
                          "bottom:didMove", "screen:viewDidLoad"};
    EXPECT_EQ(log, expected);
    ASSERT_EQ(screen->childViewControllers().size(), 2u);
    EXPECT_EQ(screen->childViewControllers()[0], top) << "the first child is the first embedded";
    EXPECT_EQ(screen->childViewControllers()[1], bottom);
    EXPECT_EQ(top->host, screen.get()) << "prepareForSegue reached the destination before it loaded";
    EXPECT_EQ(top->parentViewController(), screen.get());
    EXPECT_EQ(top->view()->superview(), container.get());
    // The child's view takes the container's size of 400 by 100. Its origin is 0, 0 because a
    // frame is relative to the superview; the container's own y of 300 does not enter into it.
    EXPECT_EQ(top->view()->frame().width, 400);
    EXPECT_EQ(top->view()->frame().height, 100);
    EXPECT_EQ(top->view()->frame().origin, (Point{0, 0}));
}

TEST(ViewController, AppearanceCallbacksComeOncePerChangeAndReachTheChildrenShown) {
    Log log;
    auto parent = std::make_shared<Probe>(log, "parent");
    auto shown = std::make_shared<Probe>(log, "shown");
    auto offscreen = std::make_shared<Probe>(log, "offscreen");
    // Adding a child by hand takes three steps: addChildViewController() sends willMove itself,
    // then the view goes into the parent's tree, and the caller sends didMove.
    parent->addChildViewController(shown);
    parent->view()->addSubview(shown->view());
    shown->didMoveToParentViewController(parent.get());
    parent->addChildViewController(offscreen);  // its view is not in the parent's tree
    // Loaded on purpose: it is then passed over because its view hangs outside the parent's tree,
    // not because it has no view.
    offscreen->loadViewIfNeeded();
    // Drops the entries for loading and moving, which leaves the appearance calls alone in the
    // log.
    log.clear();

    parent->beginAppearanceTransition(true, true);
    parent->beginAppearanceTransition(true, true);  // repeated: ignored
    EXPECT_EQ(parent->appearanceState(), AppearanceState::appearing);
    parent->endAppearanceTransition();
    parent->endAppearanceTransition();  // nothing in progress: ignored
    EXPECT_EQ(parent->appearanceState(), AppearanceState::appeared);
    EXPECT_EQ(shown->appearanceState(), AppearanceState::appeared);
    EXPECT_EQ(offscreen->appearanceState(), AppearanceState::disappeared);

    parent->beginAppearanceTransition(false, false);
    parent->endAppearanceTransition();
    // Each stage reaches the parent before the child. The repeated begin and end calls left no
    // entries, and offscreen does not appear at all.
    const Log expected = {"parent:willAppear",    "shown:willAppear",    "parent:didAppear",    "shown:didAppear",
                          "parent:willDisappear", "shown:willDisappear", "parent:didDisappear", "shown:didDisappear"};
    EXPECT_EQ(log, expected);

    // A controller that forwards by hand gets nothing passed on.
    log.clear();
    // The view of shown is still in the parent's tree, so its silence below comes from this flag
    // alone.
    parent->forward = false;
    parent->beginAppearanceTransition(true, false);
    parent->endAppearanceTransition();
    EXPECT_EQ(log, (Log{"parent:willAppear", "parent:didAppear"}));
}

TEST(ViewController, ChildrenMoveBetweenParentsWithTheirCallbacksAndNoCycles) {
    Log log;
    auto a = std::make_shared<Probe>(log, "a");
    auto b = std::make_shared<Probe>(log, "b");
    auto child = std::make_shared<Probe>(log, "child");
    a->addChildViewController(child);
    b->addChildViewController(child);  // leaves a first
    // Leaving a is reported in full, with willMove and didMove for no parent, before the move to b
    // begins. There is no didMove for either new parent, since that call is left to whoever adds
    // the child.
    EXPECT_EQ(log, (Log{"child:willMove", "child:willMove(none)", "child:didMove(none)", "child:willMove"}));
    EXPECT_TRUE(a->childViewControllers().empty());
    EXPECT_EQ(child->parentViewController(), b.get());

    // Nothing may hang from itself: the responder chain would come round.
    auto grandchild = std::make_shared<Probe>(log, "grandchild");
    // Builds the chain b, child, grandchild, presented, whose last link is a presentation. Loops
    // through parents and through presenters can then both be tried.
    child->addChildViewController(grandchild);
    auto presented = std::make_shared<Probe>(log, "presented");
    ASSERT_TRUE(grandchild->presentViewController(presented, false));
    log.clear();
    grandchild->addChildViewController(b);  // its grandparent
    presented->addChildViewController(b);   // the parent of its presenter's parent
    // presented is already shown by grandchild, so it cannot also become a child.
    child->addChildViewController(presented);
    a->addChildViewController(a);
    EXPECT_FALSE(presented->presentViewController(b, false));
    // presented would be showing its own presenter here.
    EXPECT_FALSE(presented->presentViewController(grandchild, false));
    EXPECT_TRUE(grandchild->childViewControllers().empty());
    EXPECT_TRUE(presented->childViewControllers().empty());
    EXPECT_EQ(child->childViewControllers().size(), 1u);
    EXPECT_TRUE(a->childViewControllers().empty());
    // A refusal leaves no trace: not even willMove was sent before the move was turned down.
    EXPECT_TRUE(log.empty());
    // b is still the top of the chain, so a walk along the responders comes to an end.
    EXPECT_EQ(b->nextResponder(), nullptr);
    // Takes presented and then grandchild off again, so the removal below concerns child alone.
    grandchild->dismissViewControllerAnimated(false);
    child->childViewControllers().front()->removeFromParentViewController();

    // The parent's reference is the last one: removal must not pull the controller away under itself.
    log.clear();
    EXPECT_EQ(b->childViewControllers().size(), 1u);
    // Watches without owning. After child.reset() the entry in b's list keeps the controller
    // alive, so its removal should also end its life.
    std::weak_ptr<Probe> weak = child;
    child.reset();
    weak.lock()->removeFromParentViewController();
    // Just didMove(none) is expected: as with adding, the other half of the pair is the caller's
    // to send when a child is removed directly. In the move from a to b both came from the
    // library.
    EXPECT_EQ(log, (Log{"child:didMove(none)"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(b->childViewControllers().empty());
}

TEST(ViewController, PresentsOneControllerAtATimeAndDismissesTheStackAbove) {
    Log log;
    auto screen = std::make_shared<Probe>(log, "screen");
    auto sheet = std::make_shared<Probe>(log, "sheet");
    auto alert = std::make_shared<Probe>(log, "alert");
    // Brings the presenter to the appeared state first, so that the check after presenting can
    // show that its state was left alone.
    screen->beginAppearanceTransition(true, false);
    screen->endAppearanceTransition();
    log.clear();

    sheet->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    int completions = 0;
    // The log entry gives the completion its place in the order, and the counter shows later that
    // refused presentations did not run theirs.
    EXPECT_TRUE(screen->presentViewController(sheet, false, [&] {
        log.push_back("completion");
        ++completions;
    }));
    // Without animation the whole sequence is over when the call returns: the view is loaded, both
    // appearance steps are done, and the completion comes last.
    EXPECT_EQ(log, (Log{"sheet:loadView", "sheet:viewDidLoad", "sheet:willAppear", "sheet:didAppear", "completion"}));
    EXPECT_EQ(screen->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), screen.get());
    EXPECT_EQ(screen->appearanceState(), AppearanceState::appeared) << "the presenter stays whatever the style";
    EXPECT_EQ(sheet->modalPresentationStyle(), ModalPresentationStyle::fullScreen);

    // Refusals: already presenting, already presented, itself; the completion does not run.
    EXPECT_FALSE(screen->presentViewController(alert, false, [&] { ++completions; }));
    EXPECT_FALSE(alert->presentViewController(sheet, false, [&] { ++completions; }));
    EXPECT_FALSE(sheet->presentViewController(sheet, false, [&] { ++completions; }));
    // screen is the presenter of sheet, so this would close a loop.
    EXPECT_FALSE(sheet->presentViewController(screen, false, [&] { ++completions; }));
    EXPECT_FALSE(sheet->presentViewController(nullptr, false, [&] { ++completions; }));
    EXPECT_EQ(completions, 1);

    // Makes a stack of three: screen shows sheet and sheet shows alert.
    EXPECT_TRUE(sheet->presentViewController(alert, true));
    log.clear();
    // Dismissing the lower one takes the one above with it.
    std::weak_ptr<Probe> weakSheet = sheet, weakAlert = alert;
    // With the test's own references gone, the presentations keep both controllers alive. That
    // they have expired further down shows that dismissing released them.
    sheet.reset();
    alert.reset();
    screen->dismissViewControllerAnimated(false, [&] { log.push_back("completion"); });
    // The stack comes down from the top: alert has fully disappeared before sheet begins to, and
    // the completion waits for both.
    EXPECT_EQ(log, (Log{"alert:willDisappear", "alert:didDisappear", "sheet:willDisappear", "sheet:didDisappear",
                        "completion"}));
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(weakSheet.expired());
    EXPECT_TRUE(weakAlert.expired());

    // Dismissing on the presented controller goes through its presenter; with nothing presented the
    // completion still runs.
    auto again = std::make_shared<Probe>(log, "again");
    ASSERT_TRUE(screen->presentViewController(again, false));
    again->dismissViewControllerAnimated(false);
    EXPECT_FALSE(screen->presentedViewController());
    // The test still holds again, so it can check that the link back to the presenter was cleared
    // and not just lost with the object.
    EXPECT_EQ(again->presentingViewController(), nullptr);
    bool ran = false;
    screen->dismissViewControllerAnimated(true, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(ViewController, PerformsSeguesByIdentifierAfterPreparingThem) {
    Log log;
    auto screen = std::make_shared<Screen>(log, "screen");
    // Filled by the segue's factory, so it is null until the segue has made its destination.
    std::shared_ptr<Page> settings;
    std::shared_ptr<ViewController> customDestination;
    screen->registerSegue("ShowSettings", SegueKind::present,
                          [&] { return settings = std::make_shared<Page>(log, "settings"); });
    // A custom segue leaves the showing to its block. This one just keeps the destination, so the
    // segue can run although settings is still presented at that point.
    screen->registerSegue("Custom", SegueKind::custom, [&] { return std::make_shared<Probe>(log, "custom"); }, {},
                          [&](StoryboardSegue& segue) { customDestination = segue.destination(); });
    auto container = std::make_shared<ViewNode>();
    screen->registerSegue("Embed", SegueKind::embed, [&] { return std::make_shared<Probe>(log, "embedded"); },
                          container);
    // Its address is all that counts: the test compares it with the sender that reaches
    // prepareForSegue().
    int sender = 0;

    EXPECT_TRUE(screen->performSegueWithIdentifier("ShowSettings", &sender));
    ASSERT_TRUE(settings);
    EXPECT_EQ(screen->presentedViewController(), settings);
    // Set by Screen::prepareForSegue(), which shows that a present segue is prepared in the same
    // way as an embedded one.
    EXPECT_EQ(settings->host, screen.get());
    ASSERT_EQ(screen->prepared.size(), 1u);
    EXPECT_EQ(screen->prepared[0].second, &sender);

    EXPECT_TRUE(screen->performSegueWithIdentifier("Custom"));
    ASSERT_TRUE(customDestination);

    // Neither an unknown identifier nor an embed segue may get as far as prepareForSegue(), so the
    // count must stay the same.
    const size_t before = screen->prepared.size();
    EXPECT_FALSE(screen->performSegueWithIdentifier("Unknown"));
    EXPECT_FALSE(screen->performSegueWithIdentifier("Embed")) << "embed segues run only while the view loads";
    EXPECT_EQ(screen->prepared.size(), before);
    // Refusing to perform the embed segue does not remove it.
    EXPECT_TRUE(screen->hasSegue("Embed"));
    EXPECT_FALSE(screen->hasSegue("Unknown"));

    // A controller that refuses the segue prepares nothing.
    struct Refusing : Probe {
        using Probe::Probe;
        // Asked ahead of prepareForSegue() and the presentation; a false answer stops both,
        // whatever the identifier.
        bool shouldPerformSegueWithIdentifier(const std::string&, SegueSender) override { return false; }
    };
    auto refusing = std::make_shared<Refusing>(log, "refusing");
    refusing->registerSegue("ShowSettings", SegueKind::present, [&] { return std::make_shared<Probe>(log, "x"); });
    EXPECT_FALSE(refusing->performSegueWithIdentifier("ShowSettings"));
    EXPECT_TRUE(refusing->prepared.empty());
    EXPECT_FALSE(refusing->presentedViewController());
}

TEST(Storyboard, InstantiatesScenesByIdentifierAndWakesThem) {
    Log log;
    // Scenes are registered by board name through static functions, not on an object of this test,
    // so they stay until unregister() takes them away.
    Storyboard::registerScene("Extension", "MainViewController",
                              [&] { return std::make_shared<Probe>(log, "main"); });
    Storyboard::registerScene("Extension", "LaunchStandaloneViewController",
                              [&] { return std::make_shared<Probe>(log, "launch"); });
    auto board = Storyboard::storyboardWithName("Extension");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->name(), "Extension");
    auto main = board->instantiateViewControllerWithIdentifier("MainViewController");
    ASSERT_TRUE(main);
    // Instantiating wakes the controller itself. No "loadView" entry stands beside it, because the
    // view is left for later.
    EXPECT_EQ(log, (Log{"main:awake"}));
    EXPECT_FALSE(main->isViewLoaded()) << "the view still loads on first use";
    auto again = board->instantiateViewControllerWithIdentifier("MainViewController");
    EXPECT_NE(again, main) << "every instantiation makes a new controller";
    // No initial scene has been set yet, so the one registered first serves. The cast to Probe
    // holds because both factories make Probes.
    EXPECT_EQ(static_cast<Probe&>(*board->instantiateInitialViewController()).name, "main");
    Storyboard::setInitialScene("Extension", "LaunchStandaloneViewController");
    EXPECT_EQ(static_cast<Probe&>(*board->instantiateInitialViewController()).name, "launch");

    EXPECT_FALSE(board->instantiateViewControllerWithIdentifier("Missing"));
    EXPECT_FALSE(Storyboard::storyboardWithName("Missing"));
    // The factories refer to this test's log, so they must be gone before it is destroyed. The
    // board object made earlier stays usable but finds no scenes any more.
    Storyboard::unregister("Extension");
    EXPECT_FALSE(Storyboard::storyboardWithName("Extension"));
    EXPECT_FALSE(board->instantiateViewControllerWithIdentifier("MainViewController"));
}

TEST(Nib, BuildsTopLevelViewsForTheirOwnerAndWakesThemConnected) {
    Log log;
    struct Owner : Probe {
        using Probe::Probe;
        // Set by the builder through the owner it is given. It does not own the view; the vector
        // returned by loadNibNamed() keeps it alive.
        ViewNode* manual = nullptr;
    };
    auto owner = std::make_shared<Owner>(log, "owner");
    Nib::registerNib("Manual", [&](Responder* o) {
        auto first = std::make_shared<AwakeView>(log, "first");
        auto browser = std::make_shared<AwakeView>(log, "browser");
        auto inner = std::make_shared<AwakeView>(log, "inner");
        browser->addSubview(inner);
        // Outlets are connected after every object exists; awakeFromNib sees them.
        inner->outlet = browser.get();
        browser->outlet = inner.get();
        // The owner arrives as a plain Responder, so its outlet is connected only if it really is
        // an Owner.
        if (auto* target = dynamic_cast<Owner*>(o)) target->manual = browser.get();
        // Three slots go in and two objects come out: the null between the views is dropped and
        // the order of the others is kept.
        return std::vector<std::shared_ptr<ViewNode>>{first, nullptr, browser};
    });
    EXPECT_TRUE(Nib::exists("Manual"));
    auto objects = Nib::loadNibNamed("Manual", owner.get());
    ASSERT_EQ(objects.size(), 2u) << "nothing of a builder's empty slots survives";
    EXPECT_EQ(owner->manual, objects.back().get()) << "the last top-level object is the browser";
    // The views are woken in the order of the list, a view before its subviews. inner is not in
    // the list itself and is reached through browser; first has no outlet to show.
    EXPECT_EQ(log, (Log{"first:awake", "browser:awake+outlet", "inner:awake+outlet"}));

    EXPECT_TRUE(Nib::loadNibNamed("Missing", owner.get()).empty());
    // This builder also refers to the local log, so it is taken out before the test ends.
    Nib::unregister("Manual");
    EXPECT_FALSE(Nib::exists("Manual"));
}

TEST(ViewController, ResponderChainRunsThroughParentsPresentersAndEnclosingViews) {
    Log log;
    platform::UndoManager undo;
    struct Host : Probe {
        using Probe::Probe;
        platform::UndoManager* undo = nullptr;
        // Host is the one controller here that answers for itself. The others keep the inherited
        // lookup, which has to find this manager further along the responder chain.
        platform::UndoManager* undoManager() override { return undo; }
    };
    auto host = std::make_shared<Host>(log, "host");
    host->undo = &undo;
    auto child = std::make_shared<Probe>(log, "child");
    auto presented = std::make_shared<Probe>(log, "presented");
    auto enclosed = std::make_shared<Probe>(log, "enclosed");
    host->addChildViewController(child);
    ASSERT_TRUE(host->presentViewController(presented, false));
    // A controller whose view sits inside another controller's tree, without being its child.
    auto holder = std::make_shared<ViewNode>();
    host->view()->addSubview(holder);
    // Just the view is put into host's tree. No parent or presenter is set for enclosed, so its
    // way to host leads through the views around its own.
    holder->addSubview(enclosed->view());

    // Three kinds of link lead to the same host: a parent, a presenter, and the controller of an
    // enclosing view. host has none of them, so the chain ends there.
    EXPECT_EQ(child->nextResponder(), host.get());
    EXPECT_EQ(presented->nextResponder(), host.get());
    EXPECT_EQ(enclosed->nextResponder(), host.get());
    EXPECT_EQ(host->nextResponder(), nullptr);
    for (Probe* p : {static_cast<Probe*>(child.get()), presented.get(), enclosed.get()})
        EXPECT_EQ(p->undoManager(), &undo) << p->name;
}

TEST(AlertViewController, ATappedActionRunsAfterTheAlertLeftItsPresenter) {
    Log log;
    auto screen = std::make_shared<Probe>(log, "screen");
    auto sheet = std::make_shared<Probe>(log, "sheet");
    // Occupies the presenter, so the alert cannot be shown until this one has been dismissed.
    ASSERT_TRUE(screen->presentViewController(sheet, true));

    auto alert = std::make_shared<AlertController>("Save the active patch as?", "");
    alert->addTextField();
    std::string saved;
    // Starts as true, so a handler that did not run cannot pass for one that ran after the alert
    // had left.
    bool presentingAtHandler = true;
    alert->addAction({"Cancel", AlertActionStyle::cancel, {}});
    // Reads the text and the presenter's state at the same moment. The expectations below want the
    // typed text still there and the alert already gone. The capture is by reference, so the
    // action does not keep its own alert alive.
    alert->addAction({"Save", AlertActionStyle::normal, [&] {
                          saved = alert->textField()->text;
                          presentingAtHandler = screen->presentedViewController() != nullptr;
                      }});
    // Whatever is presented goes first; the alert is presented once that completed.
    auto presented = std::make_shared<AlertViewController>(alert);
    // Presented from the completion because screen refuses a second controller while sheet is
    // still up.
    screen->dismissViewControllerAnimated(true, [&] { screen->presentViewController(presented, true); });
    EXPECT_EQ(screen->presentedViewController(), presented);
    EXPECT_EQ(presented->alert(), alert);

    ASSERT_TRUE(alert->type("PAD"));
    std::weak_ptr<AlertViewController> weak = presented;
    // From here on the presentation keeps the controller alive. weak.expired() at the end shows
    // that nothing held on to it once the action was done.
    presented.reset();
    EXPECT_FALSE(weak.lock()->tapAction("Missing"));
    EXPECT_EQ(screen->presentedViewController(), weak.lock()) << "an unknown action leaves the alert up";
    EXPECT_TRUE(weak.lock()->tapAction("Save"));
    EXPECT_EQ(saved, "PAD");
    EXPECT_FALSE(presentingAtHandler);
    EXPECT_TRUE(weak.expired());
}

TEST(ViewController, AViewHandedToAnotherControllerStaysItsWhenTheFirstGoes) {
    Log log;
    auto view = std::make_shared<ViewNode>();
    auto second = std::make_shared<Probe>(log, "second");
    {
        auto first = std::make_shared<Probe>(log, "first");
        // Both controllers hold the view in turn, and the lookup answers the one that took it
        // last.
        first->setView(view);
        second->setView(view);
        EXPECT_EQ(ViewController::controllerForView(view.get()), second.get());
        // By now the view counts as second's. Neither giving it up here nor the end of first at
        // the closing brace may remove second's entry from the lookup.
        first->setView(nullptr);
    }
    EXPECT_EQ(ViewController::controllerForView(view.get()), second.get());
    // Replacing the view does remove the entry. The test still holds the old view, so the null
    // answer comes from the change and not from the view's end.
    second->setView(std::make_shared<ViewNode>());
    EXPECT_EQ(ViewController::controllerForView(view.get()), nullptr);
}

namespace {

// A controller whose layout callbacks are written to the log; its root view writes its own pass.
struct LayoutProbe : Probe {
    using Probe::Probe;
    // Runs inside viewWillLayoutSubviews(), which lets a test change frames while a layout pass is
    // under way. Leaving it empty adds nothing.
    std::function<void()> onWillLayout;
    Size transitionedTo;
    // Replaces Probe's version without calling it, so these controllers log no "loadView". The
    // view is supplied through setView() instead.
    void loadView() override {
        struct RootView : ViewNode {
            Log* log = nullptr;
            std::string name;
            void layoutSubviews() override { log->push_back(name + ":layoutSubviews"); }
        };
        auto root = std::make_shared<RootView>();
        // Points to the Log the controller refers to, so entries of the view and of the controller
        // fall into one order.
        root->log = &log;
        root->name = name;
        setView(root);
    }
    void viewWillLayoutSubviews() override {
        note("willLayout");
        if (onWillLayout) onWillLayout();
    }
    void viewDidLayoutSubviews() override { note("didLayout"); }
    void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) override {
        note("willTransition");
        transitionedTo = size;
        // The blocks are only handed over here and run after the layout pass. Both use this, so
        // the controller has to live until the transition is finished.
        coordinator.animateAlongsideTransition([this] { note("alongside"); }, [this] { note("completed"); });
        // Comes after the blocks are handed in, so the screen's own stand ahead of those its child
        // adds; the expected log has them in that order.
        ViewController::viewWillTransitionToSize(size, coordinator);
    }
};

}  // namespace

TEST(ViewController, LaysOutMarkedTreesWithTheControllersAroundThePass) {
    Log log;
    auto screen = std::make_shared<LayoutProbe>(log, "screen");
    auto strip = std::make_shared<LayoutProbe>(log, "strip");
    screen->addChildViewController(strip);
    screen->view()->addSubview(strip->view());
    strip->didMoveToParentViewController(screen.get());
    screen->layoutViewIfNeeded();  // the first pass: both views are new
    log.clear();

    // The screen's own callback sizes the strip's container, which marks the strip.
    screen->onWillLayout = [&] { strip->view()->setFrame(Rect{{0, 0}, 320, 90}); };
    // Only the screen's view is marked by hand. The strip joins the same pass because the hook
    // gives its view a new frame.
    screen->view()->setNeedsLayout();
    screen->layoutViewIfNeeded();
    // Each stage goes through both controllers, parent first, before the next begins: the two
    // willLayout calls, the two views, then the two didLayout calls.
    EXPECT_EQ(log, (Log{"screen:willLayout", "strip:willLayout", "screen:layoutSubviews", "strip:layoutSubviews",
                        "screen:didLayout", "strip:didLayout"}));

    log.clear();
    screen->layoutViewIfNeeded();
    EXPECT_TRUE(log.empty()) << "nothing marked, nothing laid out";

    // A new size: the news first, then the size and the pass, then the coordinator's blocks.
    screen->onWillLayout = nullptr;
    // With the hook removed the strip's view is not marked again, so the strip hears of the new
    // size but takes no part in the layout.
    screen->transitionToSize(Size{1024, 768});
    // The alongside blocks of both controllers have run before the first completion block does.
    EXPECT_EQ(log, (Log{"screen:willTransition", "strip:willTransition", "screen:willLayout", "screen:layoutSubviews",
                        "screen:didLayout", "screen:alongside", "strip:alongside", "screen:completed",
                        "strip:completed"}));
    EXPECT_EQ(screen->view()->frame().width, 1024);
    // The strip is told the screen's new size, not a size of its own.
    EXPECT_EQ(strip->transitionedTo.height, 768);

    log.clear();
    // A negative width is turned down before anyone is told, so the log stays empty and the view
    // keeps its height of 768.
    screen->transitionToSize(Size{-1, 10});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(screen->view()->frame().height, 768);
}
