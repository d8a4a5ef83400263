// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVLayoutElements.h"

#include <mutex>

#include "ZVAudioGraphWidget.h"
#include "ZVBatteryWidget.h"
#include "ZVBusyWidget.h"
#include "ZVButtonGroupItemWidget.h"
#include "ZVButtonGroupWidget.h"
#include "ZVComboBoxWidget.h"
#include "ZVDepthTest.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVJackWidget.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVKeyboardWidget.h"
#include "ZVKnobWidget.h"
#include "ZVListViewWidget.h"
#include "ZVPedalWidget.h"
#include "ZVPianoKeysWidgets.h"
#include "ZVPlexaKeysWidgets.h"
#include "ZVRibbonWidget.h"
#include "ZVScrollWidget.h"
#include "ZVScrollableTextWidget.h"
#include "ZVScrollbarWidget.h"
#include "ZVSliderWidget.h"
#include "ZVSplineWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVTextWidget.h"
#include "ZVToolbarItemWidget.h"
#include "ZVToolbarPresetWidget.h"
#include "ZVToolbarTempoWidget.h"
#include "ZVToolbarWidget.h"
#include "ZVTouchZoneWidgets.h"
#include "ZVVertexPathWidget.h"
#include "ZVWheelWidget.h"
#include "ZVWidget.h"
#include "ZVWireBodiesWidget.h"

namespace {

// Maps layout element names to the factories that build their widgets, and lets callers replace or
// restore entries while the program runs. makeTable builds the stock map, first the names and then
// the factories; table() holds the one live copy, which the layout loader and ZVImageWidget search
// through xmlElementToClass. registerElement writes to that live copy, and unregisterElement
// repairs it from a second, untouched result of makeTable. The live map has no lock, so changes
// must not overlap with a layout being loaded.
std::map<std::string, ZVLayoutElement> makeTable() {
    std::map<std::string, ZVLayoutElement> t;
    // The class name is descriptive text, which the loader prints when a factory throws; it plays
    // no part in creating the widget. The factories are attached by element name further down, so
    // a new built-in element needs both a row here and an assignment there.
    const std::pair<const char*, const char*> names[] = {
        {"UI", ""},
        {"Scale", ""},
        {"Offset", ""},
        {"DepthTest", "ZVDepthTest"},
        {"View", "ZVWidget"},
        {"WireView", "ZVWireBodiesWidget"},
        {"ScrollView", "ZVScrollWidget"},
        {"Scrollbar", "ZVScrollbarWidget"},
        {"ListView", "ZVListViewWidget"},
        {"Knob", "ZVKnobWidget"},
        {"Switch", "ZVSwitchWidget"},
        {"Slider", "ZVSliderWidget"},
        {"Jack", "ZVJackWidget"},
        {"Wheel", "ZVWheelWidget"},
        {"TapZone", "ZVTapWidget"},
        {"PanZone", "ZVPanWidget"},
        {"Ribbon", "ZVRibbonWidget"},
        {"Keyboard", "ZVKeyboardWidget"},
        {"WhiteKeys", "ZVWhiteKeysWidget"},
        {"BlackKeys", "ZVBlackKeysWidget"},
        {"PlexaWhiteKeys", "ZVPlexaWhiteKeysWidget"},
        {"PlexaBlackKeys", "ZVPlexaBlackKeysWidget"},
        {"KeyboardScroller", "ZVKeyboardScrollerWidget"},
        {"Battery", "ZVBatteryWidget"},
        {"ButtonGroup", "ZVButtonGroupWidget"},
        {"ButtonGroupItem", "ZVButtonGroupItemWidget"},
        {"ComboBox", "ZVComboBoxWidget"},
        {"Image", "ZVImageWidget"},
        {"FixedColorView", "ZVFixedColorWidget"},
        {"ObscuredAreaView", "ZVObscuredAreaWidget"},
        {"HighlightedAreaView", "ZVHighlightedAreaWidget"},
        {"Busy", "ZVBusyWidget"},
        {"Pedal", "ZVPedalWidget"},
        {"Toolbar", "ZVToolbarWidget"},
        {"ToolbarItem", "ZVToolbarItemWidget"},
        {"ToolbarPreset", "ZVToolbarPresetWidget"},
        {"ToolbarTempo", "ZVToolbarTempoWidget"},
        {"SplineRect", "ZVSplineWidget"},
        {"AudioGraph", "ZVAudioGraphWidget"},
        {"VertexPath", "ZVVertexPathWidget"},
        {"MidiLearnPanel", "ZVMidiLearnPanel"},
        {"Text", "ZVTextWidget"},
        {"ScrollableText", "ZVScrollableTextWidget"},
    };
    // The null factory becomes an empty std::function, which tests false. UI, Scale and Offset
    // keep it: the loader handles these three by name, and what they contain joins the enclosing
    // widget.
    for (auto& [element, className] : names) t[element] = ZVLayoutElement{className, nullptr};
    // operator[] inserts a missing key without complaint, so the key must be spelled exactly as in
    // the list above. A slip such as "Veiw" would add a 44th entry with an empty class name and
    // leave View without a factory, making its elements vanish from layouts with no message.
    t["View"].factory = &ZVWidget::create;
    t["ScrollView"].factory = &ZVScrollWidget::create;
    t["Scrollbar"].factory = &ZVScrollbarWidget::create;
    t["ListView"].factory = &ZVListViewWidget::create;
    t["DepthTest"].factory = &ZVDepthTest::create;
    t["MidiLearnPanel"].factory = &ZVMidiLearnPanel::create;
    // The lambda turns the pointer to the derived class into the std::shared_ptr<ZVWidget> that
    // the factory type returns, sharing the same ownership. A null result stays null, for instance
    // for a vector image without a device; the loader then adds no widget and lets the contents
    // join the parent. The wip reference arrives by value, so it can be moved on. The other
    // lambdas below follow the same pattern.
    t["Image"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVImageWidget::create(a, r, std::move(wip)));
    };
    t["FixedColorView"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVFixedColorWidget::create(a, r, std::move(wip)));
    };
    t["ObscuredAreaView"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVObscuredAreaWidget::create(a, r, std::move(wip)));
    };
    t["HighlightedAreaView"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVHighlightedAreaWidget::create(a, r, std::move(wip)));
    };
    t["VertexPath"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVVertexPathWidget::create(a, r, std::move(wip)));
    };
    // Element and class names need not resemble each other: SplineRect makes a ZVSplineWidget
    // here, as PanZone makes a ZVPanWidget and WireView a ZVWireBodiesWidget. This table is what
    // ties them together.
    t["SplineRect"].factory = &ZVSplineWidget::create;
    t["AudioGraph"].factory = &ZVAudioGraphWidget::create;
    // Also used outside the loader: ZVImageWidget looks up `Text` to make the label of a vector
    // image. Registering another factory under this name therefore changes those labels as well.
    t["Text"].factory = &ZVTextWidget::createElement;
    t["ScrollableText"].factory = &ZVScrollableTextWidget::create;
    // Switch, Text, ButtonGroup and ButtonGroupItem are bound to createElement, not to create as
    // the other classes are.
    t["Switch"].factory = &ZVSwitchWidget::createElement;
    t["Knob"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVKnobWidget::create(a, r, std::move(wip)));
    };
    t["WireView"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVWireBodiesWidget::create(a, r, std::move(wip)));
    };
    t["Jack"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVJackWidget::create(a, r, std::move(wip)));
    };
    t["Wheel"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVWheelWidget::create(a, r, std::move(wip)));
    };
    t["Ribbon"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVRibbonWidget::create(a, r, std::move(wip)));
    };
    t["Pedal"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVPedalWidget::create(a, r, std::move(wip)));
    };
    // Assignment order does not matter, as each line fills a different key; what counts is that
    // they all come after the loop that resets the factories.
    t["PanZone"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVPanWidget::create(a, r, std::move(wip)));
    };
    t["TapZone"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVTapWidget::create(a, r, std::move(wip)));
    };
    t["Keyboard"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVKeyboardWidget::create(a, r, std::move(wip)));
    };
    t["WhiteKeys"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVWhiteKeysWidget::create(a, r, std::move(wip)));
    };
    t["BlackKeys"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVBlackKeysWidget::create(a, r, std::move(wip)));
    };
    t["PlexaWhiteKeys"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVPlexaWhiteKeysWidget::create(a, r, std::move(wip)));
    };
    t["PlexaBlackKeys"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVPlexaBlackKeysWidget::create(a, r, std::move(wip)));
    };
    t["KeyboardScroller"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVKeyboardScrollerWidget::create(a, r, std::move(wip)));
    };
    t["ButtonGroup"].factory = &ZVButtonGroupWidget::createElement;
    t["ButtonGroupItem"].factory = &ZVButtonGroupItemWidget::createElement;
    t["Slider"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVSliderWidget::create(a, r, std::move(wip)));
    };
    t["Battery"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVBatteryWidget::create(a, r, std::move(wip)));
    };
    t["Busy"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVBusyWidget::create(a, r, std::move(wip)));
    };
    t["ComboBox"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVComboBoxWidget::create(a, r, std::move(wip)));
    };
    t["ToolbarTempo"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVToolbarTempoWidget::create(a, r, std::move(wip)));
    };
    t["Toolbar"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVToolbarWidget::create(a, r, std::move(wip)));
    };
    t["ToolbarItem"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVToolbarItemWidget::create(a, r, std::move(wip)));
    };
    t["ToolbarPreset"].factory = [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        return std::shared_ptr<ZVWidget>(ZVToolbarPresetWidget::create(a, r, std::move(wip)));
    };
    // At this point 40 of the 43 names have a factory; the three without one are the wrappers UI,
    // Scale and Offset.
    return t;
}

// The map is built on the first call, so code that registers elements during static initialisation
// finds it ready whatever the order of the source files. C++ guarantees that this first
// construction runs once even with several threads; later reads and writes have no such
// protection.
std::map<std::string, ZVLayoutElement>& table() {
    static std::map<std::string, ZVLayoutElement> t = makeTable();
    return t;
}

}  // namespace

// Registration happens at start-up and in test set-up, before any layout loads; lookups then
// read the table from the loading thread only.
const std::map<std::string, ZVLayoutElement>& ZVLayoutElements::xmlElementToClass() { return table(); }

// Replaces the whole entry, class name included, or adds a new name. Elements parsed afterwards
// use it; widgets already built are unaffected. An empty factory makes the element create nothing.
// A factory given to UI, Scale or Offset is not reached by the loader, which tests for those names
// first. A factory must not re-register its own element while it runs, since the assignment would
// destroy the function being executed.
void ZVLayoutElements::registerElement(const std::string& element, const std::string& className, ZVWidgetFactory factory) {
    table()[element] = ZVLayoutElement{className, std::move(factory)};
}

// Registrations do not stack: after two calls of registerElement for `Knob`, a single call here
// brings back ZVKnobWidget, not the first replacement.
void ZVLayoutElements::unregisterElement(const std::string& element) {
    // A separate map that registerElement cannot touch, built on the first call and kept from then
    // on. Taking the stock entry from table() would return the replacement itself.
    static const std::map<std::string, ZVLayoutElement> builtIn = makeTable();
    auto it = table().find(element);
    // An unknown name is ignored, so calling this twice for the same element does no harm.
    if (it == table().end()) return;
    auto original = builtIn.find(element);
    // A name outside the stock list, say "MyDial", is erased, and the loader then treats it like
    // any unknown element. A stock name gets its class name and factory copied back, which leaves
    // builtIn intact for the next call.
    if (original == builtIn.end())
        table().erase(it);
    else
        it->second = original->second;
}
