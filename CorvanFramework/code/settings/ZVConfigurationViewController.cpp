// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVConfigurationViewController.h"

#include <algorithm>

#include "ZVPanelColours.h"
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

constexpr const char* kFontName = "TradeGothicLTCom-BdCn20";
constexpr double kFontSize = 17;
constexpr double kMargin = 20;
constexpr double kTitleHeight = 24;
constexpr double kButtonHeight = 40;
constexpr double kGap = 8;

// The panel places its parts from its size on every layout pass (the page asks for one before
// each of its own).
class ZVConfigurationPanel : public ViewNode {
public:
    using ViewNode::ViewNode;

    std::shared_ptr<LabelView> devicesTitle, bufferTitle, rateTitle;
    std::shared_ptr<TableView> devices, buffers, rates;
    std::shared_ptr<Button> bufferButton, rateButton;

    void layoutSubviews() override {
        const double w = frame().width, h = frame().height;
        const double leftWidth = std::max(0.0, w * 0.55 - kMargin);
        const double rightX = w * 0.55 + kMargin;
        const double rightWidth = std::max(0.0, w - rightX - kMargin);
        devicesTitle->setFrame(Rect{{kMargin, kMargin}, leftWidth, kTitleHeight});
        const double listTop = kMargin + kTitleHeight + kGap;
        devices->setFrame(Rect{{kMargin, listTop}, leftWidth, std::max(0.0, h - listTop - kMargin)});

        double y = kMargin;
        auto column = [&](LabelView& title, Button& button, TableView& list, size_t rows) {
            title.setFrame(Rect{{rightX, y}, rightWidth, kTitleHeight});
            y += kTitleHeight + kGap;
            button.setFrame(Rect{{rightX, y}, rightWidth, kButtonHeight});
            y += kButtonHeight;
            // The list drops down over what lies below the button.
            list.setFrame(Rect{{rightX, y}, rightWidth, ZVConfigurationViewController::kRowHeight * double(rows)});
            y += 2 * kGap;
        };
        column(*bufferTitle, *bufferButton, *buffers, 5);
        column(*rateTitle, *rateButton, *rates, 4);
    }
};

std::shared_ptr<LabelView> makeTitle(const std::string& text) {
    auto label = std::make_shared<LabelView>();
    label->setText(text);
    label->setFont(platform::ui::Font::namedOrFallback(kFontName, kFontSize));
    label->setTextColor(ZVPanelColours::softWhite);
    return label;
}

std::shared_ptr<Button> makeButton() {
    auto button = std::make_shared<Button>();
    button->setTitleFont(platform::ui::Font::namedOrFallback(kFontName, kFontSize));
    button->setTitleColor(Color::white());
    button->setBackgroundColor(ZVPanelColours::background);
    button->setBorderColor(ZVPanelColours::border);
    button->setBorderWidth(1);
    return button;
}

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
    const int64_t stored = platform::UserDefaults::standardUserDefaults()->integerForKey(key);
    return std::to_string(stored > 0 ? stored : fallback);
}

}  // namespace

ZVConfigurationViewController::ZVConfigurationViewController()
    : audioDevices_(std::make_shared<ZVCorvanAudioDevicesTableViewManager>()),
      bufferSizes_(std::make_shared<ZVCorvanBufferSizesTableViewManager>()),
      sampleRates_(std::make_shared<ZVCorvanSampleRatesTableViewManager>()) {}

void ZVConfigurationViewController::loadView() {
    auto root = std::make_shared<ViewNode>();
    auto panel = std::make_shared<ZVConfigurationPanel>();
    panel->setBackgroundColor(ZVPanelColours::darkInk);
    panel->devicesTitle = makeTitle("AUDIO DEVICE");
    panel->bufferTitle = makeTitle("BUFFER SIZE");
    panel->rateTitle = makeTitle("SAMPLE RATE");
    panel->devices = makeList(false);
    panel->buffers = makeList(true);
    panel->rates = makeList(true);
    panel->bufferButton = makeButton();
    panel->rateButton = makeButton();
    for (const std::shared_ptr<ViewNode>& v :
         std::initializer_list<std::shared_ptr<ViewNode>>{panel->devicesTitle, panel->devices, panel->bufferTitle,
                                                          panel->bufferButton, panel->rateTitle, panel->rateButton,
                                                          panel->rates, panel->buffers})
        panel->addSubview(v);  // the buffer-size list last: it drops over the sample-rate controls

    audioDevices_->setDevicesTable(panel->devices);
    bufferSizes_->setBufferSizeButton(panel->bufferButton);
    bufferSizes_->setBufferSizesTable(panel->buffers);
    sampleRates_->setSampleRateButton(panel->rateButton);
    sampleRates_->setSampleRatesTable(panel->rates);

    std::weak_ptr<TableView> buffers = panel->buffers, rates = panel->rates;
    auto toggle = [this](const std::weak_ptr<TableView>& weak) {
        return [this, weak](platform::ui::Control&) {
            if (auto table = weak.lock()) toggleList(*table);
        };
    };
    panel->bufferButton->addTarget(ControlEvent::touchUpInside, toggle(buffers));
    panel->rateButton->addTarget(ControlEvent::touchUpInside, toggle(rates));

    configurationPanel_ = panel;
    root->addSubview(panel);
    setView(root);
}

void ZVConfigurationViewController::viewDidLoad() {
    auto integration = uip_.lock();
    audioDevices_->setUip(integration);
    bufferSizes_->setUip(integration);
    sampleRates_->setUip(integration);
    if (auto button = bufferSizes_->bufferSizeButton())
        button->setTitle(storedTitle(PREF_PREFERRED_BUFFER_SIZE, kDefaultBufferSize));
    if (auto button = sampleRates_->sampleRateButton())
        button->setTitle(storedTitle(PREF_PREFERRED_SAMPLE_RATE, kDefaultSampleRate));
}

void ZVConfigurationViewController::viewWillLayoutSubviews() {
    auto panel = configurationPanel_.lock();
    if (!panel) return;
    // The panel fills the page and places its parts again on every pass.
    if (ViewNode* root = viewIfLoaded()) panel->setFrame(root->bounds());
    panel->setNeedsLayout();
}

void ZVConfigurationViewController::toggleList(TableView& table) {
    auto buffers = bufferSizes_->bufferSizesTable();
    auto rates = sampleRates_->sampleRatesTable();
    if (!table.isHidden()) {
        table.setHidden(true);
        return;
    }
    for (const auto& other : {buffers, rates})
        if (other && other.get() != &table) other->setHidden(true);
    table.setHidden(false);
    table.setAlpha(0);
    if (&table == buffers.get()) bufferSizes_->syncTableWithButton();
    if (&table == rates.get()) sampleRates_->syncTableWithButton();
    ViewNode::animate(0.1, [&table] { table.setAlpha(1); });
}
