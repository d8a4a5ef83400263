// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMidiViewController.h"

#include "ScreenNotifications.h"
#include "ZVDevice.h"
#include "ZVMidiSettingsViews.h"
#include "ZVUIIntegrationProtocol.h"
#include "ZVWidget.h"

using platform::ui::Button;
using platform::ui::ControlEvent;
using platform::ui::ViewController;
using platform::ui::ViewNode;

namespace {

// The Bluetooth button: pressing it shows nothing here, and its tooltip says why.
class ZVBluetoothMidiButton : public ZVSettingsButton, public ZVTooltipProtocol {
public:
    std::string tooltipLegend() override { return "BLUETOOTH MIDI"; }
    std::string tooltipValue() override { return ZVMidiSettingsPanel::kBluetoothTooltip; }
};

}  // namespace

// ---- the settings page's views ----

std::shared_ptr<ViewNode> ZVBuildMidiSettingsViews(ZVMidiSettingsViewController& page) {
    namespace views = ZVMidiSettingsViews;
    // Two nodes are built: root is returned as the page's view, and the panel is its child. The
    // page keeps only a weak pointer to the panel, so the panel lives on after this function
    // because root holds it.
    auto root = std::make_shared<ViewNode>();
    auto panel = std::make_shared<ZVMidiSettingsPanel>();
    panel->setBackgroundColor(platform::ui::Color{0.086, 0.09, 0.102, 1.0});

    panel->inputLabel = views::makeLabel("MIDI INPUT");
    panel->outputLabel = views::makeLabel("MIDI OUTPUT");
    panel->pitchBendLabel = views::makeLabel("PITCH BEND");
    panel->sendLabel = views::makeLabel("SEND AS MIDI");
    panel->inputChannelLabel = views::makeLabel("CHANNEL");
    panel->outputChannelLabel = views::makeLabel("CHANNEL");
    panel->rangeLabel = views::makeLabel("RANGE");
    panel->inputsHandledByAudiobus = views::makeLabel("MIDI input comes from the host.");
    panel->outputsHandledByAudiobus = views::makeLabel("MIDI output goes to the host.");
    for (const auto& label : {panel->inputsHandledByAudiobus, panel->outputsHandledByAudiobus}) {
        // Zero lines means no limit, so these sentences can wrap in a narrow column. Both start
        // hidden and are handed to the port manager below, as are the empty-list labels.
        label->setNumberOfLines(0);
        label->setHidden(true);
    }
    // Centred in the box, dimmer than the captions: a state, not a port to click.
    panel->inputPortsEmpty = views::makeLabel("");
    panel->outputPortsEmpty = views::makeLabel("");
    for (const auto& label : {panel->inputPortsEmpty, panel->outputPortsEmpty}) {
        label->setTextAlignment(platform::ui::TextAlignment::Center);
        // This replaces the 0.7 alpha that makeLabel has set, so it has to come after the label is
        // made.
        label->setTextColor(platform::ui::Color{1, 1, 1, 0.45});
        // The label is added after the port table and so lies above it; without this it could take
        // clicks meant for the list.
        label->setUserInteractionEnabled(false);
        label->setHidden(true);
    }
    panel->columnSeparator = std::make_shared<ViewNode>();
    panel->columnSeparator->setBackgroundColor(platform::ui::Color{0.494, 0.486, 0.478, 1});
    panel->inputPortsTable = views::makeList();
    panel->outputPortsTable = views::makeList();
    // The two channel lists have table classes of their own, while the range list uses the
    // template's plain TableView. All three come back hidden.
    panel->inputChannelsTable = views::makeDropDownList<ZVInputMidiChannelsTableView>();
    panel->outputChannelsTable = views::makeDropDownList<ZVOutputMidiChannelsTableView>();
    panel->rangesTable = views::makeDropDownList();

    // Built without a title. The channel and range managers receive these three buttons below as
    // outlets, and the cells of the drop-down lists take their font from them.
    panel->inputChannelButton = views::makeButton("");
    panel->outputChannelButton = views::makeButton("");
    panel->rangeButton = views::makeButton("");
    panel->loadFromPresetButton = views::makeToggle("PRESETS SET THE RANGE");
    panel->sendNotesButton = views::makeToggle("NOTES");
    panel->sendVelocityButton = views::makeToggle("VELOCITY");
    panel->sendPolyPressureButton = views::makeToggle("POLY PRESSURE");
    panel->sendChannelPressureButton = views::makeToggle("CHANNEL PRESSURE");
    panel->sendKnobsSwitchesButton = views::makeToggle("KNOBS & SWITCHES");
    // Made directly and not through makeButton, because it must be the subclass that supplies the
    // tooltip. The title and the awakeFromNib call are therefore given by hand, with the title set
    // first.
    auto bluetooth = std::make_shared<ZVBluetoothMidiButton>();
    bluetooth->setTitle("BLUETOOTH MIDI");
    bluetooth->awakeFromNib();
    // Hidden: Corvan pairs no Bluetooth MIDI of its own on Linux (the desktop pairs the device,
    // which then shows as an ALSA port), so the button would stand for nothing.
    bluetooth->setTitleColor(platform::ui::Color{1, 1, 1, 0.45});
    bluetooth->setHidden(true);
    panel->bluetoothButton = bluetooth;
    panel->panicButton = views::makeButton("PANIC");
    panel->midiLearnButton = views::makeButton("MIDI LEARN");
    panel->ccMapsButton = views::makeButton("CC MAPS \u25B6\uFE0E");
    panel->linkSessionButton = views::makeToggle("LINK TEMPO SESSION");
    // In a plugin the toggle is only hidden. It is still created, added and connected, so the
    // panel's pointer to it is valid in both cases.
    panel->linkSessionButton->setHidden(ZVDevice::operatesAsPlugin());

    // The drop-down lists last: they open over what lies below their buttons.
    for (const std::shared_ptr<ViewNode>& v : std::initializer_list<std::shared_ptr<ViewNode>>{
             panel->inputLabel, panel->outputLabel, panel->pitchBendLabel, panel->sendLabel, panel->inputChannelLabel,
             panel->outputChannelLabel, panel->rangeLabel, panel->columnSeparator, panel->inputPortsTable,
             panel->outputPortsTable, panel->inputsHandledByAudiobus, panel->outputsHandledByAudiobus,
             panel->inputPortsEmpty, panel->outputPortsEmpty,
             panel->inputChannelButton, panel->outputChannelButton, panel->rangeButton, panel->loadFromPresetButton,
             panel->sendNotesButton, panel->sendVelocityButton, panel->sendPolyPressureButton,
             panel->sendChannelPressureButton, panel->sendKnobsSwitchesButton, panel->bluetoothButton,
             panel->panicButton, panel->midiLearnButton, panel->ccMapsButton, panel->linkSessionButton,
             panel->rangesTable,
             panel->outputChannelsTable, panel->inputChannelsTable})
        panel->addSubview(v);

    // The managers' outlets.
    const auto& channels = page.midiChannelsTableViewManager();
    // The managers have existed since the page's constructor, but they know no views until these
    // calls. The input button matters twice: it is an outlet, and it gives the font for the cells
    // of both channel lists.
    channels->setInputChannelButton(panel->inputChannelButton);
    channels->setOutputChannelButton(panel->outputChannelButton);
    channels->setInputChannelsTable(panel->inputChannelsTable);
    channels->setOutputChannelsTable(panel->outputChannelsTable);
    const auto& ranges = page.pbRangesTableViewManager();
    ranges->setRangeButton(panel->rangeButton);
    ranges->setRangesTable(panel->rangesTable);
    const auto& ports = page.midiPortsTableViewManager();
    // The port manager gets three views for each direction: the list, the label for ports handled
    // by the host and the label for an empty list. Keep inputs and outputs paired when adding one.
    ports->setInputsTable(panel->inputPortsTable);
    ports->setOutputsTable(panel->outputPortsTable);
    ports->setInputsHandledByAudiobus(panel->inputsHandledByAudiobus);
    ports->setOutputsHandledByAudiobus(panel->outputsHandledByAudiobus);
    ports->setInputsEmptyLabel(panel->inputPortsEmpty);
    ports->setOutputsEmptyLabel(panel->outputPortsEmpty);
    // The panel gets the same manager objects that the page holds, so both work on one set of
    // lists and outlets.
    panel->channelsTableViewManager = channels;
    panel->rangesTableViewManager = ranges;
    panel->midiPortsTableViewManager = ports;

    // The actions (the panel is held weakly: the tree owns it).
    std::weak_ptr<ZVMidiSettingsPanel> weak = panel;
    // Wraps a panel method without arguments as a button handler. Each handler copies the weak
    // pointer and locks it at the press. A strong pointer would close a circle from panel to
    // button to handler and back, and the panel would never be freed. Once the panel is gone, a
    // press does nothing.
    auto press = [weak](void (ZVMidiSettingsPanel::*action)()) {
        return [weak, action](platform::ui::Control&) {
            if (auto p = weak.lock()) ((*p).*action)();
        };
    };
    // As press, but it passes the sender on, so the method knows which button was pressed. The
    // static_cast is unchecked: connect flip only to controls that really are Buttons.
    auto flip = [weak](void (ZVMidiSettingsPanel::*action)(Button&)) {
        return [weak, action](platform::ui::Control& sender) {
            if (auto p = weak.lock()) ((*p).*action)(static_cast<Button&>(sender));
        };
    };
    panel->inputChannelButton->addTarget(ControlEvent::touchUpInside, press(&ZVMidiSettingsPanel::inputChannelPressed));
    panel->outputChannelButton->addTarget(ControlEvent::touchUpInside,
                                          press(&ZVMidiSettingsPanel::outputChannelPressed));
    panel->rangeButton->addTarget(ControlEvent::touchUpInside, press(&ZVMidiSettingsPanel::rangePressed));
    panel->loadFromPresetButton->addTarget(ControlEvent::touchUpInside,
                                           flip(&ZVMidiSettingsPanel::loadFromPresetPressed));
    panel->sendNotesButton->addTarget(ControlEvent::touchUpInside, flip(&ZVMidiSettingsPanel::sendNotesButtonPressed));
    panel->sendVelocityButton->addTarget(ControlEvent::touchUpInside,
                                         flip(&ZVMidiSettingsPanel::sendVelocityButtonPressed));
    panel->sendPolyPressureButton->addTarget(ControlEvent::touchUpInside,
                                             flip(&ZVMidiSettingsPanel::sendPolyPressureButtonPressed));
    panel->sendChannelPressureButton->addTarget(ControlEvent::touchUpInside,
                                                flip(&ZVMidiSettingsPanel::sendChannelPressureButtonPressed));
    panel->sendKnobsSwitchesButton->addTarget(ControlEvent::touchUpInside,
                                              flip(&ZVMidiSettingsPanel::sendKnobsSwitchesButtonPressed));
    panel->bluetoothButton->addTarget(ControlEvent::touchUpInside, [weak](platform::ui::Control& sender) {
        if (auto p = weak.lock()) p->configureCentral(static_cast<Button&>(sender));
    });
    panel->panicButton->addTarget(ControlEvent::touchUpInside, press(&ZVMidiSettingsPanel::panic));
    panel->linkSessionButton->addTarget(ControlEvent::touchUpInside, flip(&ZVMidiSettingsPanel::linkSessionPressed));
    panel->midiLearnButton->addTarget(ControlEvent::touchUpInside, press(&ZVMidiSettingsPanel::toggleMidiLearn));
    // weak_from_this gives a usable pointer only when a shared_ptr already owns the page. That
    // holds here because the builder runs when the view is loaded, after the segue's make_shared
    // has returned; called from the page's constructor it would give an empty pointer and the
    // button would do nothing.
    std::weak_ptr<ViewController> weakPage = page.weak_from_this();
    panel->ccMapsButton->addTarget(ControlEvent::touchUpInside, [weakPage](platform::ui::Control&) {
        // The weak pointer has the base controller type. The cast back is valid because it was
        // taken from the page passed to this function.
        if (auto p = weakPage.lock()) static_cast<ZVMidiSettingsViewController&>(*p).showCCMaps();
    });

    // The page has to know its panel before this function returns, since its viewDidLoad hands the
    // screen to the panel through this pointer.
    page.setMidiSettingsPanel(panel);
    root->addSubview(panel);
    return root;
}

// ---- the settings page ----

ZVMidiSettingsViewController::ZVMidiSettingsViewController()
    : ports_(std::make_shared<ZVCorvanMidiPortsTableViewManager>()),
      channels_(std::make_shared<ZVCorvanMidiChannelsTableViewManager>()),
      ranges_(std::make_shared<ZVCorvanPBRangesTableViewManager>()) {
    // The constructor only stores the builder; no view exists yet. The builder receives the
    // controller as an argument and so captures nothing, and by the time it runs the three
    // managers are already there for it to connect.
    setViewBuilder([](ViewController& controller) {
        return ZVBuildMidiSettingsViews(static_cast<ZVMidiSettingsViewController&>(controller));
    });
}

// Runs once the builder has made the panel and set the managers' outlets. The screen is read from
// the weak pointer a single time here, so it must be set before the view loads; otherwise the
// panel and all three managers are handed null.
void ZVMidiSettingsViewController::viewDidLoad() {
    auto integration = uip_.lock();
    if (auto panel = midiSettingsPanel_.lock()) panel->setUip(integration);
    ranges_->setUip(integration);
    ports_->setUip(integration);
    channels_->setUip(integration);
}

void ZVMidiSettingsViewController::viewWillLayoutSubviews() {
    auto panel = midiSettingsPanel_.lock();
    if (!panel) return;
    // viewIfLoaded does not cause the view to load. The frame is set first, so that
    // updateConstraints runs with the panel at its new size.
    if (ViewNode* root = viewIfLoaded()) panel->setFrame(root->bounds());
    panel->updateConstraints();
}

// Second step of the map button's path: button, this page, then the container, which owns the
// fade. With no parent, or a parent of another type, the cast gives null and nothing happens.
void ZVMidiSettingsViewController::showCCMaps() {
    if (auto* container = dynamic_cast<ZVMidiViewController*>(parentViewController())) container->showCCMaps();
}

void ZVMidiSettingsViewController::hideCCMaps() {
    if (auto* container = dynamic_cast<ZVMidiViewController*>(parentViewController())) container->hideCCMaps();
}

// ---- the container ----

ZVMidiViewController::ZVMidiViewController() : life_(std::make_shared<ZVMidiViewController*>(this)) {}

ZVMidiViewController::~ZVMidiViewController() {
    *life_ = nullptr;
    // The observer can be removed only while the screen and its centre still exist. A token of 0
    // means none was registered. If the screen has already gone, the cleared life pointer still
    // keeps the callback from reaching this object.
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter(); centre && observer_) centre->removeObserver(observer_);
}

void ZVMidiViewController::loadView() {
    auto root = std::make_shared<ViewNode>();
    auto settings = std::make_shared<ViewNode>();
    auto maps = std::make_shared<ViewNode>();
    maps->setHidden(true);
    // The order sets the stacking: the map container is added second and so lies on top. Root owns
    // both containers, and the members below are only weak pointers to them.
    root->addSubview(settings);
    root->addSubview(maps);
    midiSettings_ = settings;
    midiCCMaps_ = maps;
    // Each segue stores a factory for its page and the container the page is embedded in. When a
    // segue is carried out, prepareForSegue gives the new page its screen.
    registerSegue(kSettingsSegue, platform::ui::SegueKind::embed,
                  [] { return std::make_shared<ZVMidiSettingsViewController>(); }, settings);
    registerSegue(kCCMapsSegue, platform::ui::SegueKind::embed, [] { return std::make_shared<ZVCCMapsViewController>(); },
                  maps);
    setView(root);
}

void ZVMidiViewController::viewDidLoad() {
    auto integration = uip_.lock();
    // Without a screen or a notification centre no observer is registered and observer_ stays 0,
    // which the destructor takes as nothing to remove. Showing and hiding the map page by direct
    // calls still works.
    if (!integration || !integration->notificationCenter()) return;
    std::weak_ptr<ZVMidiViewController*> weak = life_;
    observer_ = integration->notificationCenter()->addObserver(ZVShowMIDIPanelNotification,
                                                               [weak](const platform::Notification&) {
                                                                   // Two checks are needed. The lock fails once life_
                                                                   // itself is destroyed; the inner pointer is null
                                                                   // from the start of the destructor, while life_
                                                                   // still exists.
                                                                   if (auto life = weak.lock(); life && *life)
                                                                       (*life)->hideCCMaps();
                                                               });
}

void ZVMidiViewController::viewWillLayoutSubviews() {
    ViewNode* root = viewIfLoaded();
    if (!root) return;
    // Both pages fill the tab.
    for (const auto& weak : {midiSettings_, midiCCMaps_})
        if (auto container = weak.lock()) {
            // The container takes root's bounds first, then its pages take the container's bounds,
            // so that they are placed in its own coordinates. The hidden map container is sized as
            // well and needs no layout when it is shown.
            container->setFrame(root->bounds());
            for (const auto& page : container->subviews()) page->setFrame(container->bounds());
        }
}

// Serves both embed segues: the destination's type decides which cast succeeds, and the other
// gives null. The settings page needs its screen at this point because it passes it on just once,
// when its view loads.
void ZVMidiViewController::prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::SegueSender) {
    auto integration = uip_.lock();
    if (auto* settings = dynamic_cast<ZVMidiSettingsViewController*>(segue.destination().get()))
        settings->setUip(integration);
    if (auto* maps = dynamic_cast<ZVCCMapsViewController*>(segue.destination().get())) maps->setUip(integration);
}

// Looks the page up among the children by type on each call instead of keeping a pointer, so it
// gives null until the page has been embedded.
std::shared_ptr<ZVMidiSettingsViewController> ZVMidiViewController::settingsPage() const {
    for (const auto& child : childViewControllers())
        if (auto page = std::dynamic_pointer_cast<ZVMidiSettingsViewController>(child)) return page;
    return nullptr;
}

std::shared_ptr<ZVCCMapsViewController> ZVMidiViewController::ccMapsPage() const {
    for (const auto& child : childViewControllers())
        if (auto page = std::dynamic_pointer_cast<ZVCCMapsViewController>(child)) return page;
    return nullptr;
}

void ZVMidiViewController::showCCMaps() {
    // The notification goes out before the container is looked up, so it is posted even when there
    // is no map container to show.
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVShowCCMapsPanelNotification);
    auto maps = midiCCMaps_.lock();
    if (!maps) return;
    // Alpha goes to 0 before the container is unhidden. In the other order it could appear at full
    // strength for a moment before fading in.
    maps->setAlpha(0);
    maps->setHidden(false);
    ViewNode::animate(0.1, [&maps] { maps->setAlpha(1); });
}

// Reached from the settings page and from the notification observer. Calling it while the map page
// is already hidden is harmless: the alpha is set to 0 again and the container stays hidden.
void ZVMidiViewController::hideCCMaps() {
    auto maps = midiCCMaps_.lock();
    if (!maps) return;
    // The completion runs when the fade ends, after this function has returned, so it holds its
    // own weak pointer. If the container has gone by then, there is nothing to hide.
    std::weak_ptr<ViewNode> weak = maps;
    ViewNode::animate(
        0.1, [&maps] { maps->setAlpha(0); },
        [weak](bool finished) {
            // Shown again meanwhile: it stays.
            if (auto m = weak.lock(); m && finished) m->setHidden(true);
        });
}
