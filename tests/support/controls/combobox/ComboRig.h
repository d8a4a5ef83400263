// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The combo box tests' rig: a renderer with a device, a Metal view and the text pipeline; a screen
// that hands out an undo manager and, when told, the root area's size; a resource folder with the
// text styles and a value list (the test lists, or the product's own); a delegate that logs what it
// hears; and a screen-like dispatch of scripted taps and drags to the entry or box under the finger.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RenderingRig.h"
#include "ZVButtonGroupItemWidget.h"
#include "ZVComboBoxWidget.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextStyles.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "gpu/Gpu.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

namespace combo {

inline std::string fixturePath(const std::string& name) { return std::string(CORVAN_COMBOBOX_FIXTURES) + "/" + name; }

class ComboScreen : public TestScreen, public ZVMainUndoManagerSource {
public:
    platform::UndoManager undo;
    std::optional<CGSize> rootSize;
    platform::UndoManager* mainUndoManager() override { return &undo; }
    std::optional<CGSize> getRootWidgetSize() override { return rootSize; }
};

// Logs "changed <value> open|closed" for each report.
class ComboLog : public ZVComboBoxWidgetDelegate {
public:
    std::vector<std::string> calls;
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    void comboBoxHasChanged(ZVComboBoxWidget& box) override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "changed %g %s", box.value(), box.opened() ? "open" : "closed");
        calls.push_back(buf);
    }
};

enum class Values { testLists, product, none };

struct Rig {
    explicit Rig(Values values = Values::testLists, const std::string& layout = "", double width = 240, double height = 200,
                 double screenScale = 1)
        : resources(screenScale) {
        platform::MainQueue::shared().setMainThread();
        resources.copyFixture("VectorProperties.plist");
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.namedColors = {{"TextLight", ZVColor{0.92, 0.92, 0.92, 1}},
                             {"Select", ZVColor{0.2, 0.55, 1.0, 1}},
                             {"Active", ZVColor{1.0, 0.6, 0.1, 1}}};
        ZVDevice::setFacts(facts);
        ZVTextStyles::purgeCache();
        if (values == Values::testLists)
            copy(fixturePath("ComboBoxValues.plist"), "ComboBoxValues.plist");
        else if (values == Values::product)
            copy(std::string(CORVAN_PRODUCT_RESOURCES) + "/ComboBoxValues.plist", "ComboBoxValues.plist");
        std::string file = layout;
        if (file.empty()) {
            file = "Empty.xml";
            resources.write(file, "<UI/>");
        } else {
            copy(fixturePath(file), file);
        }
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile(file, device, 0, screen);
        renderer->loadTextRenderPipeline = true;
        renderer->configure(view.get());
        view->setDelegate(renderer);
        root = ZVWidget::createWithFrame(CGRectMake(0, 0, width, height), screen);
        touchView = std::make_shared<platform::ui::SimpleView>(platform::ui::Rect{{0, 0}, width, height});
        tap->addTarget([this](platform::ui::GestureRecognizer& g) { dispatchTap(g); });
        pan->setAllowsScrollWheel(true);
        pan->addTarget([this](platform::ui::GestureRecognizer&) { dispatchPan(); });
        touchView->addGestureRecognizer(tap);
        touchView->addGestureRecognizer(pan);
        driver.addView(touchView.get());
    }
    ~Rig() {
        driver.removeView(touchView.get());
        ZVTextStyles::purgeCache();
    }
    void copy(const std::string& from, const std::string& name) const {
        std::filesystem::copy_file(from, resources.root + "/" + name, std::filesystem::copy_options::overwrite_existing);
    }

    // A box made by code under the rig's root, configured and laid out, logging to `log`.
    std::shared_ptr<ZVComboBoxWidget> box(ZVAttributes attributes) {
        auto b = ZVComboBoxWidget::create(attributes, renderer.get(), screen);
        if (!b) return nullptr;
        root->addSubWidget(b);
        b->configure(renderer.get());
        b->setDelegate(log);
        b->updateFrame();
        boxes.push_back(b);
        return b;
    }
    // One frame's refresh of the code-built boxes.
    void frame() {
        for (auto& b : boxes) b->refreshBeforeRender(0);
    }

    // What a screen does with its recognizers: the entry (or else the box) under the finger gets
    // the gesture.
    std::shared_ptr<ZVWidget> target(platform::ui::Point p) {
        auto pick = [](ZVWidget& w) {
            return dynamic_cast<ZVButtonGroupItemWidget*>(&w) != nullptr || dynamic_cast<ZVComboBoxWidget*>(&w) != nullptr;
        };
        return root->hitTest(CGPoint{p.x, p.y}, pick);
    }
    void dispatchTap(platform::ui::GestureRecognizer& g) {
        if (g.state() != platform::ui::GestureState::ended) return;
        auto w = target(g.locationInView(g.view()));
        if (auto it = std::dynamic_pointer_cast<ZVButtonGroupItemWidget>(w))
            it->tapGesture(g);
        else if (auto b = std::dynamic_pointer_cast<ZVComboBoxWidget>(w))
            b->tapGesture(g);
    }
    void dispatchPan() {
        if (pan->state() == platform::ui::GestureState::began) panTarget = target(pan->locationInView(pan->view()));
        if (auto it = std::dynamic_pointer_cast<ZVButtonGroupItemWidget>(panTarget)) it->panGesture(*pan, pan->isScrollWheel());
    }

    ResourceFolder resources;
    std::shared_ptr<ComboScreen> screen = std::make_shared<ComboScreen>();
    std::shared_ptr<ComboLog> log = std::make_shared<ComboLog>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVWidget> root;
    std::vector<std::shared_ptr<ZVComboBoxWidget>> boxes;
    platform::ui::TouchDriver driver;
    std::shared_ptr<platform::ui::SimpleView> touchView;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    std::shared_ptr<ZVWidget> panTarget;
};

}  // namespace combo
