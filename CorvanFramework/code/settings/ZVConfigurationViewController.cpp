// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVConfigurationViewController.h"

#include <algorithm>
#include <cmath>

#include "Notifications.h"
#include "ZVDevice.h"
#include "ZVPanelColours.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/text/Font.h"

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::ControlEvent;
using platform::ui::LabelView;
using platform::ui::Rect;
using platform::ui::TableView;
using platform::ui::TextAlignment;
using platform::ui::ViewNode;

namespace {

// Builds the audio and interface settings page and keeps its drop-down lists in order. loadView()
// creates the controls and hands them to six managers, one for each list; viewDidLoad() then gives
// the managers the screen and the buttons their stored titles. The panel recomputes all frames on
// a layout pass, reading which controls are hidden and how many sound systems there are, so a
// change to either needs a new pass. A click on a button goes through toggleList(), which leaves
// at most one drop-down open.
constexpr const char* kFontName = "TradeGothicLTCom-BdCn20";
constexpr double kFontSize = 17;
constexpr double kMargin = 20;
constexpr double kTitleHeight = 24;
constexpr double kButtonHeight = 40;
constexpr double kGap = 8;
constexpr double kNoteFontSize = 14;

// The panel places its parts from its size on every layout pass (the page asks for one before
// each of its own).
class ZVConfigurationPanel : public ViewNode {
public:
    using ViewNode::ViewNode;

    // loadView() must fill all of these before the first layout pass, which uses them without
    // checking for null.
    std::shared_ptr<LabelView> systemTitle, systemNote, devicesTitle, bufferTitle, rateTitle, scaleTitle, qualityTitle;
    std::shared_ptr<TableView> systems, devices, buffers, rates, scales, qualities;
    std::shared_ptr<Button> systemButton, bufferButton, rateButton, scaleButton, qualityButton;

    void layoutSubviews() override {
        const double w = frame().width, h = frame().height;
        // The page splits at 55 percent of its width with a margin on both sides of the line. A
        // width of 1000 gives a left column from 20 to 550 and a right one from 570 to 980.
        const double leftWidth = std::max(0.0, w * 0.55 - kMargin);
        const double rightX = w * 0.55 + kMargin;
        const double rightWidth = std::max(0.0, w - rightX - kMargin);
        // The sound system above the devices it offers (nothing there when it cannot be chosen).
        double top = kMargin;
        // The button's hidden state stands for the whole field. When it is hidden the devices
        // title moves up to 20 and its list to 52.
        if (!systemButton->isHidden()) {
            systemTitle->setFrame(Rect{{kMargin, top}, leftWidth, kTitleHeight});
            top += kTitleHeight + kGap;
            systemButton->setFrame(Rect{{kMargin, top}, leftWidth, kButtonHeight});
            // top now lies at the button's lower edge, 92. The drop-down starts there but does not
            // move top on, since it covers what is below instead of pushing it down.
            top += kButtonHeight;
            systems->setFrame(
                Rect{{kMargin, top},
                     leftWidth,
                     ZVConfigurationViewController::kRowHeight * double(systems->numberOfRowsInSection(0))});
            if (!systemNote->isHidden()) {
                top += kGap;
                // The note's height depends on how its text wraps in this column; rounding up
                // keeps the frame from being smaller than the measured text.
                const double noteHeight = std::ceil(systemNote->sizeThatFits(leftWidth).height);
                systemNote->setFrame(Rect{{kMargin, top}, leftWidth, noteHeight});
                top += noteHeight;
            }
            // Without a note the devices title lands at 92 + 16 = 108 and the device list at 140.
            top += 2 * kGap;
        }
        devicesTitle->setFrame(Rect{{kMargin, top}, leftWidth, kTitleHeight});
        const double listTop = top + kTitleHeight + kGap;
        // The device list takes the rest of the column and drops to zero height when nothing is
        // left.
        devices->setFrame(Rect{{kMargin, listTop}, leftWidth, std::max(0.0, h - listTop - kMargin)});

        // Every list drops down over what lies below its button: a list that rose would stand under
        // the title of the field above it, as if it were that field's. So that the lowest still ends
        // above the strips of a window 720 points high, the buffer size and the sample rate stand
        // side by side where their titles fit, the interface scale below them.
        const double halfWidth = std::max(0.0, (rightWidth - kGap) / 2);
        // Measuring against a huge width gives the length of the title on a single line. Both
        // titles must fit, or both fields go to full width, one below the other.
        const bool sideBySide =
            bufferTitle->sizeThatFits(1e6).width <= halfWidth && rateTitle->sizeThatFits(1e6).width <= halfWidth;
        // y is the top of the current field. The lambda below captures it by reference, so raising
        // it between calls moves the next field down.
        double y = kMargin;
        // Places a title, its button and the drop-down right under the button: for a field at 20
        // the button is at 52 and the list at 92. The row count is a fixed number from the caller,
        // not asked of the table as for the sound systems, so it has to be kept in step with the
        // rows its manager offers.
        auto field = [&](LabelView& title, Button& button, TableView& list, size_t rows, double x, double width) {
            title.setFrame(Rect{{x, y}, width, kTitleHeight});
            const double buttonY = y + kTitleHeight + kGap;
            button.setFrame(Rect{{x, buttonY}, width, kButtonHeight});
            list.setFrame(
                Rect{{x, buttonY + kButtonHeight}, width, ZVConfigurationViewController::kRowHeight * double(rows)});
        };
        // The height of a field without its list, plus a double gap: 24 + 8 + 40 + 16 = 88. Side
        // by side, the fields start at 20, 108 and 196; stacked, at 20, 108, 196 and 284.
        const double step = kTitleHeight + kGap + kButtonHeight + 2 * kGap;
        if (sideBySide) {
            field(*bufferTitle, *bufferButton, *buffers, 5, rightX, halfWidth);
            field(*rateTitle, *rateButton, *rates, 4, rightX + halfWidth + kGap, halfWidth);
        } else {
            field(*bufferTitle, *bufferButton, *buffers, 5, rightX, rightWidth);
            y += step;
            field(*rateTitle, *rateButton, *rates, 4, rightX, rightWidth);
        }
        // Leaves the row of the buffer sizes, or that of the sample rate when the two are stacked.
        y += step;
        // A hidden scale field takes no room, so that the field after it would move up into its
        // place.
        if (!scaleButton->isHidden()) {
            field(*scaleTitle, *scaleButton, *scales, 5, rightX, rightWidth);
            y += step;
        }
        if (!qualityButton->isHidden()) field(*qualityTitle, *qualityButton, *qualities, 2, rightX, rightWidth);
    }
};

std::shared_ptr<LabelView> makeTitle(const std::string& text) {
    auto label = std::make_shared<LabelView>();
    label->setText(text);
    label->setFont(platform::ui::Font::namedOrFallback(kFontName, kFontSize));
    label->setTextColor(ZVPanelColours::softWhite);
    return label;
}

// The button has no title yet; the stored values are put in by viewDidLoad().
std::shared_ptr<Button> makeButton() {
    auto button = std::make_shared<Button>();
    button->setTitleFont(platform::ui::Font::namedOrFallback(kFontName, kFontSize));
    button->setTitleColor(Color::white());
    button->setBackgroundColor(ZVPanelColours::background);
    button->setBorderColor(ZVPanelColours::border);
    button->setBorderWidth(1);
    return button;
}

// Drop-down lists start out hidden and are opened by toggleList(); the list of devices is made
// without this and stays in view.
std::shared_ptr<TableView> makeList(bool dropDown) {
    auto table = std::make_shared<TableView>();
    table->setRowHeight(ZVConfigurationViewController::kRowHeight);
    table->setBorderColor(ZVPanelColours::border);
    table->setBorderWidth(1);
    table->setClipsToBounds(true);
    if (dropDown) {
        // Opaque, so the controls it covers do not show through.
        table->setBackgroundColor(ZVPanelColours::darkInk);
        table->setHidden(true);
    }
    return table;
}

// A stored value, else the default, as a button title.
std::string storedTitle(const char* key, int fallback) {
    // A key that was never set reads as 0, so zero and negative values both mean the default: 512
    // gives "512", while 0 gives the fallback.
    const int64_t stored = platform::UserDefaults::standardUserDefaults()->integerForKey(key);
    return std::to_string(stored > 0 ? stored : fallback);
}

}  // namespace

// The managers exist from the start, so that loadView() can give them their controls and
// viewDidLoad() the screen.
ZVConfigurationViewController::ZVConfigurationViewController()
    : audioDevices_(std::make_shared<ZVCorvanAudioDevicesTableViewManager>()),
      bufferSizes_(std::make_shared<ZVCorvanBufferSizesTableViewManager>()),
      sampleRates_(std::make_shared<ZVCorvanSampleRatesTableViewManager>()),
      soundSystems_(std::make_shared<ZVCorvanSoundSystemsTableViewManager>()),
      interfaceScales_(std::make_shared<ZVInterfaceScaleTableViewManager>()),
      qualities_(std::make_shared<ZVEngineQualityTableViewManager>()) {}

ZVConfigurationViewController::~ZVConfigurationViewController() {
    // The token is empty if the view never loaded, in which case there is no observer to remove.
    if (refreshToken_) platform::NotificationCenter::defaultCenter().removeObserver(*refreshToken_);
}

void ZVConfigurationViewController::loadView() {
    auto root = std::make_shared<ViewNode>();
    auto panel = std::make_shared<ZVConfigurationPanel>();
    panel->setBackgroundColor(ZVPanelColours::darkInk);
    panel->systemTitle = makeTitle("SOUND SYSTEM");
    panel->systemNote = makeTitle("");
    // The note has a smaller font than the titles and may take two lines, which is why the layout
    // measures it instead of using the fixed title height.
    panel->systemNote->setFont(platform::ui::Font::namedOrFallback(kFontName, kNoteFontSize));
    panel->systemNote->setNumberOfLines(2);
    panel->devicesTitle = makeTitle("AUDIO DEVICE");
    panel->bufferTitle = makeTitle("BUFFER SIZE");
    panel->rateTitle = makeTitle("SAMPLE RATE");
    panel->scaleTitle = makeTitle("INTERFACE SCALE");
    panel->qualityTitle = makeTitle("ENGINE QUALITY");
    panel->systems = makeList(true);
    panel->devices = makeList(false);
    panel->buffers = makeList(true);
    panel->rates = makeList(true);
    panel->scales = makeList(true);
    panel->qualities = makeList(true);
    panel->systemButton = makeButton();
    panel->bufferButton = makeButton();
    panel->rateButton = makeButton();
    panel->scaleButton = makeButton();
    panel->qualityButton = makeButton();
    // The plug-in's panel is as large as its host makes it.
    panel->scaleTitle->setHidden(ZVDevice::operatesAsPlugin());
    panel->scaleButton->setHidden(ZVDevice::operatesAsPlugin());
    // A plug-in's quality is its host's parameter.
    panel->qualityTitle->setHidden(ZVDevice::operatesAsPlugin());
    panel->qualityButton->setHidden(ZVDevice::operatesAsPlugin());
    // Hidden until the engine says there is a sound system to choose.
    for (const auto& v :
         std::initializer_list<std::shared_ptr<ViewNode>>{panel->systemTitle, panel->systemButton, panel->systemNote})
        v->setHidden(true);
    // Later subviews lie over earlier ones. A control added after the lists would show through an
    // open one and could take its clicks.
    for (const std::shared_ptr<ViewNode>& v : std::initializer_list<std::shared_ptr<ViewNode>>{
             panel->systemTitle, panel->systemButton, panel->systemNote, panel->devicesTitle, panel->devices,
             panel->bufferTitle, panel->bufferButton, panel->rateTitle, panel->rateButton, panel->scaleTitle,
             panel->scaleButton, panel->qualityTitle, panel->qualityButton, panel->qualities, panel->scales,
             panel->rates, panel->buffers, panel->systems})
        panel->addSubview(v);  // the drop-down lists last, each over what lies below its button

    // The managers receive their controls here because viewDidLoad() reloads the sound systems and
    // asks the managers for their buttons to set the titles.
    soundSystems_->setTitleLabel(panel->systemTitle);
    soundSystems_->setSoundSystemButton(panel->systemButton);
    soundSystems_->setSoundSystemsTable(panel->systems);
    soundSystems_->setNoteLabel(panel->systemNote);
    audioDevices_->setDevicesTable(panel->devices);
    bufferSizes_->setBufferSizeButton(panel->bufferButton);
    bufferSizes_->setBufferSizesTable(panel->buffers);
    sampleRates_->setSampleRateButton(panel->rateButton);
    sampleRates_->setSampleRatesTable(panel->rates);
    interfaceScales_->setScaleButton(panel->scaleButton);
    interfaceScales_->setScalesTable(panel->scales);
    qualities_->setQualityButton(panel->qualityButton);
    qualities_->setQualitiesTable(panel->qualities);

    // Weak pointers, so that a button's handler does not keep a list alive after the view is gone.
    std::weak_ptr<TableView> systems = panel->systems, buffers = panel->buffers, rates = panel->rates,
                             scales = panel->scales, qualities = panel->qualities;
    // Makes the click handler for one list. It also captures the page itself, so the buttons must
    // not send clicks after the page is destroyed.
    auto toggle = [this](const std::weak_ptr<TableView>& weak) {
        return [this, weak](platform::ui::Control&) {
            if (auto table = weak.lock()) toggleList(*table);
        };
    };
    panel->systemButton->addTarget(ControlEvent::touchUpInside, toggle(systems));
    panel->bufferButton->addTarget(ControlEvent::touchUpInside, toggle(buffers));
    panel->rateButton->addTarget(ControlEvent::touchUpInside, toggle(rates));
    panel->scaleButton->addTarget(ControlEvent::touchUpInside, toggle(scales));
    panel->qualityButton->addTarget(ControlEvent::touchUpInside, toggle(qualities));

    // The page's own pointer to the panel is weak; the panel lives on as a subview of the root.
    configurationPanel_ = panel;
    root->addSubview(panel);
    setView(root);
}

void ZVConfigurationViewController::viewDidLoad() {
    // The screen may already be gone, in which case the managers receive null. It must be handed
    // over before the reload below.
    auto integration = uip_.lock();
    audioDevices_->setUip(integration);
    bufferSizes_->setUip(integration);
    sampleRates_->setUip(integration);
    soundSystems_->setUip(integration);
    interfaceScales_->setUip(integration);
    qualities_->setUip(integration);
    soundSystems_->reload();
    std::weak_ptr<ZVCorvanSoundSystemsTableViewManager> systems = soundSystems_;
    // The handler holds the manager weakly and not the page, and it skips the reload once the
    // screen is gone. The token is kept for the destructor to remove the observer.
    refreshToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        ZVRefreshAudioDevicesNotification, [systems](const platform::Notification&) {
            if (auto list = systems.lock(); list && list->uip()) list->reload();
        });
    // The titles show the stored preferences, or the defaults where nothing is stored. A manager
    // without a button is passed over.
    if (auto button = bufferSizes_->bufferSizeButton())
        button->setTitle(storedTitle(PREF_PREFERRED_BUFFER_SIZE, kDefaultBufferSize));
    if (auto button = sampleRates_->sampleRateButton())
        button->setTitle(storedTitle(PREF_PREFERRED_SAMPLE_RATE, kDefaultSampleRate));
    if (auto button = interfaceScales_->scaleButton())
        button->setTitle(ZVInterfaceScaleTableViewManager::titleOf(ZVInterfaceScaleTableViewManager::storedFactor()));
    if (auto button = qualities_->qualityButton())
        button->setTitle(ZVEngineQualityTableViewManager::titleOf(ZVEngineQualityTableViewManager::storedQuality()));
}

void ZVConfigurationViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Without a screen there is nothing to reload from, so the list and the layout stay as they
    // are.
    if (!soundSystems_->uip()) return;
    // Reads the sound systems anew whenever the page appears. The layout request follows because
    // the number of rows sets the height of their list.
    soundSystems_->reload();
    if (auto panel = configurationPanel_.lock()) panel->setNeedsLayout();
}

void ZVConfigurationViewController::viewWillLayoutSubviews() {
    auto panel = configurationPanel_.lock();
    if (!panel) return;
    // The panel fills the page and places its parts again on every pass.
    if (ViewNode* root = viewIfLoaded()) panel->setFrame(root->bounds());
    // Asked for outright, because the panel's size may be unchanged while a hidden state or the
    // number of rows is not.
    panel->setNeedsLayout();
}

// Opens the given list or closes it if it is open. The lists are told apart by address, so the
// table must be one that a manager holds for its matching sync call to run.
void ZVConfigurationViewController::toggleList(TableView& table) {
    auto systems = soundSystems_->soundSystemsTable();
    auto buffers = bufferSizes_->bufferSizesTable();
    auto rates = sampleRates_->sampleRatesTable();
    auto scales = interfaceScales_->scalesTable();
    auto qualities = qualities_->qualitiesTable();
    // Closing needs nothing more: the other lists were hidden when this one opened.
    if (!table.isHidden()) {
        table.setHidden(true);
        return;
    }
    // A manager may have no table, hence the null check. Closing the others first keeps two open
    // lists from covering each other.
    for (const auto& other : {systems, buffers, rates, scales, qualities})
        if (other && other.get() != &table) other->setHidden(true);
    table.setHidden(false);
    // Fully transparent before the fade, since the list would otherwise appear at once at the
    // opacity its last opening left it with.
    table.setAlpha(0);
    // The list is matched with its button's value while it is still transparent, so that this step
    // is done before the fade brings it into view.
    if (&table == systems.get()) soundSystems_->syncTableWithButton();
    if (&table == buffers.get()) bufferSizes_->syncTableWithButton();
    if (&table == rates.get()) sampleRates_->syncTableWithButton();
    if (&table == scales.get()) interfaceScales_->syncTableWithButton();
    if (&table == qualities.get()) qualities_->syncTableWithButton();
    ViewNode::animate(0.1, [&table] { table.setAlpha(1); });
}
