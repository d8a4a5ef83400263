// SPDX-License-Identifier: GPL-3.0-or-later
// The value range field: defaults and text, bounds, drags on the virtual clock (precision by
// vertical travel, the 3-point step rule, highlighted digits, one undo step per drag), the typing
// filter, values from other threads, and the inputs it must survive.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "ZVMainUndoManagerSource.h"
#include "ZVUIIntegrationProtocol.h"
#include "ZVValueRangeWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"

// Fontconfig's configuration and Pango's font caches live until exit by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Point;
using platform::ui::Rect;

namespace {

struct Screen : ZVWidgetIntegrationProtocol, ZVMainUndoManagerSource {
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    platform::UndoManager* mainUndoManager() override { return &undo; }
    platform::NotificationCenter centre;
    platform::UndoManager undo;
};

struct Log : ZVValueRangeWidgetDelegate {
    std::optional<float> start;
    std::vector<std::pair<float, int>> changes;
    ZVValueRangeWidget* widget = nullptr;
    std::optional<float> valueRangeWidgetGetValue(ZVValueRangeWidget&) override { return start; }
    void valueRangeWidgetChanged(ZVValueRangeWidget& w, ZVValueChangeType type) override {
        changes.emplace_back(w.getValue(), int(type));
    }
};

struct ScreenFonts : ZVUIIntegrationProtocol {
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return nullptr; }
    std::optional<platform::ui::Font> getScreenSizeFont(const platform::ui::Font& f) override {
        return f.withSize(f.pointSize() * 2);
    }
};

// A 200 x 40 field at (20, 20) in a window the touch driver knows, range 0..1000, started by the
// delegate at `start`.
struct Rig {
    explicit Rig(float start = 5) {
        widget = ZVValueRangeWidget::create(Rect{{20, 20}, 200, 40});
        widget->setMaxValue(1000);
        widget->setDelegate(log);
        widget->setWip(screen);
        widget->setActionName("value");
        log->start = start;
        driver.addView(widget.get());
    }
    ~Rig() { driver.removeView(widget.get()); }

    // A finger down in the field and moved 10 points down, which starts the drag without a
    // sideways step. Later moves are slow (under 100 points/s, so each step is one unit of the
    // level) and relative to where the finger went down.
    platform::ui::TouchDriver::TouchId begin() {
        auto id = driver.down(Point{100, 40});
        driver.advance(0.1);
        moveBy(id, {0, 10});
        return id;
    }
    void moveBy(platform::ui::TouchDriver::TouchId id, Point offset) {
        driver.move(id, Point{100 + offset.x, 40 + offset.y});
        driver.advance(0.2);
    }

    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<ZVValueRangeWidget> widget;
    platform::ui::TouchDriver driver;
};

// The characters of the shown text that stand out.
size_t brightPrefix(const platform::ui::AttributedString& s) {
    for (const auto& run : s.runs())
        if (run.location == 0 && run.attributes.foregroundColor == platform::Colour::white()) return run.length;
    return 0;
}

}  // namespace

TEST(ValueRangeWidgetTest, DefaultsTextAndBounds) {
    auto w = ZVValueRangeWidget::create(Rect{{0, 0}, 100, 30});
    EXPECT_EQ(w->minValue(), 0);
    EXPECT_EQ(w->maxValue(), 1);
    EXPECT_FLOAT_EQ(w->getValue(), 0.5f);
    EXPECT_EQ(w->textField()->text(), "0.50");
    EXPECT_TRUE(w->editable());
    EXPECT_EQ(w->textField()->delegate(), w.get());
    EXPECT_FALSE(w->progressView()->isUserInteractionEnabled());
    EXPECT_EQ(w->progressView()->backgroundColor(), ZVValueRangeWidget::kProgressColour);
    EXPECT_DOUBLE_EQ(w->progressView()->frame().width, 50);
    EXPECT_EQ(w->insets().top, -7);

    w->setMaxValue(1000);
    w->setTextSuffix(" Hz");
    w->setValue(440, ZVValueChangeType::instant);
    w->updateTextField(w->getValue());
    EXPECT_EQ(w->textField()->text(), "440.00 Hz");

    // Bounds that cross push the other one 1 % beyond, whatever their sign.
    struct Case {
        float min, max, newMin, newMax;
        bool setMin;
        float expectMin, expectMax;
    };
    for (const Case& c : {Case{0, 1, 2, 0, true, 2, 2.02f}, Case{0, 1, 0, -2, false, -2.02f, -2},
                          Case{-10, -5, -4, 0, true, -4, -3.96f}, Case{0, 10, 0, 5, false, 0, 5}}) {
        auto r = ZVValueRangeWidget::create(Rect{{0, 0}, 100, 30});
        r->setMinValue(c.min);
        r->setMaxValue(c.max);
        if (c.setMin) r->setMinValue(c.newMin); else r->setMaxValue(c.newMax);
        EXPECT_FLOAT_EQ(r->minValue(), c.expectMin);
        EXPECT_FLOAT_EQ(r->maxValue(), c.expectMax);
        EXPECT_LE(r->minValue(), r->maxValue());
    }

    // Equal bounds: no division by zero; the bar is full at the bound.
    auto e = ZVValueRangeWidget::create(Rect{{0, 0}, 100, 30});
    e->setMinValue(3);
    e->setMaxValue(3);
    e->updateProgress(3);
    EXPECT_DOUBLE_EQ(e->progressView()->frame().width, 100);
    e->updateProgress(2);
    EXPECT_DOUBLE_EQ(e->progressView()->frame().width, 0);
}

TEST(ValueRangeWidgetTest, DragStepsByPrecisionAndRecordsOneUndoStep) {
    Rig rig(5);
    auto id = rig.begin();
    ASSERT_TRUE(rig.widget->panActive());
    rig.moveBy(id, {2, 0});  // 3 points or less: no step
    rig.moveBy(id, {3, 0});
    EXPECT_FLOAT_EQ(rig.widget->runningValue(), 5);
    rig.moveBy(id, {8, 0});  // past 3 points from the last step: one whole unit
    EXPECT_FLOAT_EQ(rig.widget->runningValue(), 6);
    EXPECT_EQ(brightPrefix(rig.widget->textField()->attributedText()), 1u);  // "6" of "6.00"
    rig.moveBy(id, {10, 0});  // within 3 points of the last step
    EXPECT_FLOAT_EQ(rig.widget->runningValue(), 6);
    rig.moveBy(id, {4, 60});  // 60 points up or down: tenths, stepping back
    EXPECT_FLOAT_EQ(rig.widget->runningValue(), 5.9f);
    EXPECT_EQ(brightPrefix(rig.widget->textField()->attributedText()), 3u);
    rig.moveBy(id, {-1, 120});  // hundredths
    EXPECT_NEAR(rig.widget->runningValue(), 5.89f, 1e-5);
    EXPECT_EQ(brightPrefix(rig.widget->textField()->attributedText()), 4u);
    rig.driver.up(id);
    rig.driver.advance(0.1);

    EXPECT_FALSE(rig.widget->panActive());
    EXPECT_NEAR(rig.widget->getValue(), 5.89f, 1e-5);
    EXPECT_EQ(rig.widget->startingValue(), 0);
    ASSERT_FALSE(rig.log->changes.empty());
    EXPECT_EQ(rig.log->changes.front().second, 1);
    EXPECT_EQ(rig.log->changes.back().second, 3);
    for (size_t i = 1; i + 1 < rig.log->changes.size(); ++i) EXPECT_EQ(rig.log->changes[i].second, 2);

    // One step for the whole drag, named by the action name; undo restores the start and redo
    // the end.
    EXPECT_EQ(rig.screen->undo.undoActionName(), "value");
    ASSERT_TRUE(rig.screen->undo.undo());
    EXPECT_FLOAT_EQ(rig.widget->getValue(), 5);
    EXPECT_EQ(rig.widget->textField()->text(), "5.00");
    EXPECT_FALSE(rig.screen->undo.canUndo());
    ASSERT_TRUE(rig.screen->undo.redo());
    EXPECT_NEAR(rig.widget->getValue(), 5.89f, 1e-5);
}

TEST(ValueRangeWidgetTest, HighlightGrowsWithTheNumbersWholeDigits) {
    struct Case {
        float start;
        double dy;
        size_t bright;
    };
    for (const Case& c : {Case{5, 0, 1}, Case{5, 60, 3}, Case{5, 120, 4}, Case{50, 0, 2}, Case{50, 60, 4},
                          Case{50, 120, 5}, Case{500, 0, 3}, Case{500, 60, 5}, Case{500, 120, 6}}) {
        Rig rig(c.start);
        auto id = rig.begin();
        rig.moveBy(id, {1, c.dy});  // no sideways step: the text shows the start value
        EXPECT_EQ(brightPrefix(rig.widget->textField()->attributedText()), c.bright)
            << c.start << " at " << c.dy;
        rig.driver.up(id);
    }
}

TEST(ValueRangeWidgetTest, DragsStayInRangeAndNeedNoDelegateOrName) {
    Rig rig(999);
    auto id = rig.begin();
    for (int i = 1; i <= 4; ++i) rig.moveBy(id, {5.0 * i, 0});
    EXPECT_FLOAT_EQ(rig.widget->runningValue(), 1000);
    rig.driver.up(id);
    rig.driver.advance(0.1);

    // Without a start value from the delegate the drag goes on from the last running value and
    // its undo step restores the value shown before it.
    rig.log->start.reset();
    rig.widget->setValue(400, ZVValueChangeType::instant);
    id = rig.begin();
    for (int i = 1; i <= 2; ++i) rig.moveBy(id, {-5.0 * i, 0});
    rig.driver.up(id);
    rig.driver.advance(0.1);
    EXPECT_FLOAT_EQ(rig.widget->getValue(), 998);
    ASSERT_TRUE(rig.screen->undo.undo());
    EXPECT_FLOAT_EQ(rig.widget->getValue(), 400);

    // An empty action name records nothing.
    rig.screen->undo.removeAllActions();
    rig.widget->setActionName("");
    rig.log->start = 3;
    id = rig.begin();
    rig.moveBy(id, {5, 0});
    rig.driver.up(id);
    rig.driver.advance(0.1);
    EXPECT_FLOAT_EQ(rig.widget->getValue(), 4);
    EXPECT_FALSE(rig.screen->undo.canUndo());
}

TEST(ValueRangeWidgetTest, TypingFilterAndTypedValues) {
    Rig rig;
    auto& field = *rig.widget->textField();
    ASSERT_TRUE(field.becomeFirstResponder());
    field.setText("");
    EXPECT_TRUE(field.insertText("12"));
    EXPECT_TRUE(field.insertText("."));
    EXPECT_FALSE(field.insertText("."));   // a second point
    EXPECT_FALSE(field.insertText("5a"));  // a letter refuses the whole replacement
    EXPECT_TRUE(field.insertText("5"));
    EXPECT_TRUE(field.deleteBackward());
    EXPECT_TRUE(field.insertText("75"));
    EXPECT_EQ(field.text(), "12.75");
    EXPECT_TRUE(field.pressReturn());  // ends editing, which sets the value
    EXPECT_FALSE(field.isEditing());
    EXPECT_FLOAT_EQ(rig.widget->getValue(), 12.75f);
    EXPECT_EQ(rig.log->changes.back(), (std::pair<float, int>{12.75f, 4}));
    EXPECT_EQ(field.text(), "12.75");

    // Not a number counts as 0; too large is clamped.
    for (auto [typed, expect] : {std::pair<const char*, float>{".", 0}, {"", 0}, {"99999999", 1000}}) {
        ASSERT_TRUE(field.becomeFirstResponder());
        field.setText(typed);
        field.resignFirstResponder();
        EXPECT_FLOAT_EQ(rig.widget->getValue(), expect) << typed;
    }

    rig.widget->setEditable(false);
    EXPECT_FALSE(field.becomeFirstResponder());
}

TEST(ValueRangeWidgetTest, ValuesFromOtherThreadsAreStoredAndShownOnTheMainQueue) {
    auto w = ZVValueRangeWidget::create(Rect{{0, 0}, 100, 30});
    auto& queue = platform::MainQueue::shared();
    queue.runUntilIdle();
    w->updateValue(7);  // main thread: stored at once, shown later
    EXPECT_FLOAT_EQ(w->getValue(), 1);
    EXPECT_EQ(w->textField()->text(), "0.50");
    queue.runUntilIdle();
    EXPECT_EQ(w->textField()->text(), "1.00");
    EXPECT_DOUBLE_EQ(w->progressView()->frame().width, 100);

    std::thread other([&] {
        for (int i = 0; i < 100; ++i) w->updateValue(i % 2 ? 0.25f : 0.75f);
        w->updateValue(0.25f);
    });
    other.join();
    EXPECT_FLOAT_EQ(w->getValue(), 1);  // nothing written off the main thread
    queue.runUntilIdle();
    EXPECT_FLOAT_EQ(w->getValue(), 0.25f);
    EXPECT_EQ(w->textField()->text(), "0.25");

    // A widget gone before the queue runs is not reached.
    w->updateValue(0.5f);
    w.reset();
    queue.runUntilIdle();
}

TEST(ValueRangeWidgetTest, LayoutTakesTheScreenSizeFontExceptDuringADrag) {
    auto w = ZVValueRangeWidget::create(Rect{{0, 0}, 100, 30});
    const auto font = platform::ui::Font::namedOrFallback("DejaVu Sans", 12);
    w->layoutIfNeeded();
    EXPECT_FALSE(w->textField()->font().has_value());  // no font of its own until one is set
    w->setTextOriginalFont(font);
    auto fonts = std::make_shared<ScreenFonts>();
    w->setUip(fonts);
    w->setNeedsLayout();
    w->layoutIfNeeded();
    ASSERT_TRUE(w->textField()->font());
    EXPECT_EQ(w->textField()->font()->pointSize(), 24);
    w->setUip(nullptr);
    w->setNeedsLayout();
    w->layoutIfNeeded();
    EXPECT_EQ(w->textField()->font()->pointSize(), 12);

    w->updateFrame(Rect{{5, 5}, 300, 50});
    EXPECT_EQ(w->textField()->frame().width, 300);
    EXPECT_EQ(w->progressRect().width, 300);
    w->updateProgress(1);
    EXPECT_DOUBLE_EQ(w->progressView()->frame().width, 300);

    // NaN from outside never reaches the field as a number.
    w->setValue(std::numeric_limits<float>::quiet_NaN(), ZVValueChangeType::instant);
    EXPECT_FALSE(std::isnan(w->getValue()));
}
