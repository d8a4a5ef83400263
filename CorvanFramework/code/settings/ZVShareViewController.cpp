// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVShareViewController.h"

#include "ZVMidiSettingsViews.h"
#include "ZVUIIntegrationProtocol.h"

using platform::ui::Button;
using platform::ui::ControlEvent;
using platform::ui::ViewController;
using platform::ui::ViewNode;

namespace {

// The page's views: the panel with its titles, buttons and toggles, wired to its actions.
std::shared_ptr<ViewNode> buildShareViews(ZVShareViewController& page, std::shared_ptr<ZVSharePanel>& made) {
    namespace views = ZVMidiSettingsViews;
    // The root becomes the controller's view and the panel its child. No frame is set here,
    // because viewWillLayoutSubviews sizes the panel to the root's bounds before each layout.
    auto root = std::make_shared<ViewNode>();
    auto panel = std::make_shared<ZVSharePanel>();
    panel->setBackgroundColor(platform::ui::Color{0.086, 0.09, 0.102, 1.0});

    panel->iCloudLabel = views::makeLabel("CLOUD FOLDER");
    panel->cloudFolderBox = std::make_shared<ViewNode>();
    panel->cloudFolderBox->setBorderWidth(1);
    panel->cloudFolderBox->setBorderColor(ZVSettingsColours::borderNormal);
    panel->cloudFolderBox->setBackgroundColor(platform::ui::Color{0.06, 0.065, 0.07, 1});
    panel->cloudFolderBox->setClipsToBounds(true);
    // The field sits inside cloudFolderBox rather than directly in the panel, which is why the
    // list of subviews below names the box but not the field. The box clips, so long folder text
    // cannot run over its border.
    panel->cloudFolderField = views::makeLabel("");
    panel->cloudFolderField->setNumberOfLines(2);
    panel->cloudFolderField->setFont(platform::ui::Font::namedOrFallback(kZVSettingsLabelFontName, 13));
    panel->cloudFolderBox->addSubview(panel->cloudFolderField);
    panel->chooseCloudFolderButton = views::makeButton("CHOOSE FOLDER");
    panel->clearCloudFolderButton = views::makeButton("CLEAR");
    panel->cloudStatusLabel = views::makeLabel("");
    panel->cloudStatusLabel->setNumberOfLines(0);
    panel->cloudStatusLabel->setFont(platform::ui::Font::namedOrFallback(kZVSettingsLabelFontName, 13));
    panel->audioLabel = views::makeLabel("RECORDED AUDIO");
    panel->presetsLabel = views::makeLabel("SHARE CURRENT");
    panel->videoLabel = views::makeLabel("PERFORMANCE VIDEO");
    panel->columnSeparator = std::make_shared<ViewNode>();
    panel->columnSeparator->setBackgroundColor(platform::ui::Color{0.494, 0.486, 0.478, 1});

    panel->browsePatchesButton = views::makeButton("PRESETS");
    panel->browseArpeggiosButton = views::makeButton("ARPEGGIOS");
    panel->browseCCMapsButton = views::makeButton("CC MAPS");
    panel->audioShareButton = views::makeToggle("AUDIO SHARE");
    panel->audioCopyButton = views::makeToggle("AUDIO COPY");
    panel->cdQualityButton = views::makeToggle("CD QUALITY");
    panel->highestQualityButton = views::makeToggle("HIGHEST QUALITY");
    // The captions and the member names differ for some kinds of file: a patch is shown to the
    // user as PRESET and a mapping as CC MAP. The browse buttons above follow the same scheme.
    panel->shareCurrentPatch = views::makeButton("PRESET");
    panel->shareCurrentArpeggio = views::makeButton("ARPEGGIO");
    panel->shareCurrentMapping = views::makeButton("CC MAP");
    panel->shareCurrentBank = views::makeButton("BANK");
    panel->makeVideoButton = views::makeButton("MAKE VIDEO");

    // Creating a view does not show it. A view added to the panel above also has to be entered in
    // this list, or it stays outside the tree.
    for (const std::shared_ptr<ViewNode>& v : std::initializer_list<std::shared_ptr<ViewNode>>{
             panel->iCloudLabel, panel->cloudFolderBox, panel->chooseCloudFolderButton,
             panel->clearCloudFolderButton, panel->cloudStatusLabel, panel->audioLabel, panel->presetsLabel, panel->videoLabel,
             panel->columnSeparator, panel->browsePatchesButton, panel->browseArpeggiosButton,
             panel->browseCCMapsButton, panel->audioShareButton, panel->audioCopyButton, panel->cdQualityButton,
             panel->highestQualityButton, panel->shareCurrentPatch, panel->shareCurrentArpeggio,
             panel->shareCurrentMapping, panel->shareCurrentBank, panel->makeVideoButton})
        panel->addSubview(v);

    // The actions (the panel is held weakly: the tree owns it).
    std::weak_ptr<ZVSharePanel> weak = panel;
    // The action is a pointer to a member function of ZVSharePanel taking a Button&. Fixing the
    // first parameter as a Button pointer lets plain buttons and toggles share this one helper.
    auto wire = [weak](const std::shared_ptr<Button>& button, auto action) {
        // The handler is stored in a button that hangs under the panel, so a strong capture would
        // make the panel keep itself alive. If the panel is already gone, the lock fails and the
        // press does nothing.
        button->addTarget(ControlEvent::touchUpInside, [weak, action](platform::ui::Control& sender) {
            if (auto p = weak.lock()) ((*p).*action)(static_cast<Button&>(sender));
        });
    };
    wire(panel->audioShareButton, &ZVSharePanel::audioSharePressed);
    wire(panel->audioCopyButton, &ZVSharePanel::audioCopyPressed);
    wire(panel->cdQualityButton, &ZVSharePanel::cdQualityPressed);
    wire(panel->highestQualityButton, &ZVSharePanel::highestQualityPressed);
    wire(panel->shareCurrentPatch, &ZVSharePanel::shareCurrentPatchPressed);
    wire(panel->shareCurrentArpeggio, &ZVSharePanel::shareCurrentArpeggioPressed);
    wire(panel->shareCurrentMapping, &ZVSharePanel::shareCurrentMappingPressed);
    wire(panel->shareCurrentBank, &ZVSharePanel::shareCurrentBankPressed);
    wire(panel->makeVideoButton, &ZVSharePanel::makeVideoPressed);
    wire(panel->browseArpeggiosButton, &ZVSharePanel::browseCloudArpeggiosPressed);
    wire(panel->browseCCMapsButton, &ZVSharePanel::browseCloudCCMapsPressed);
    wire(panel->browsePatchesButton, &ZVSharePanel::browseCloudPatchesPressed);
    wire(panel->chooseCloudFolderButton, &ZVSharePanel::chooseCloudFolderPressed);
    wire(panel->clearCloudFolderButton, &ZVSharePanel::clearCloudFolderPressed);

    // shared_from_this needs the controller to be owned by a shared_ptr already, so the views
    // cannot be built from the constructor. The constructor only installs the builder for later
    // use.
    panel->setShareViewController(std::static_pointer_cast<ZVShareViewController>(page.shared_from_this()));
    made = panel;
    root->addSubview(panel);
    return root;
}

}  // namespace

ZVShareViewController::ZVShareViewController() {
    // The builder captures nothing and receives the controller as its argument, so storing it in
    // the controller creates no reference to itself. The downcast holds because this constructor
    // installs the builder on its own object.
    setViewBuilder([](ViewController& controller) {
        auto& page = static_cast<ZVShareViewController&>(controller);
        std::shared_ptr<ZVSharePanel> panel;
        auto root = buildShareViews(page, panel);
        // sharePanel_ is weak, and the local pointer ends with this call. The panel survives only
        // because buildShareViews has already added it to the root that is returned.
        page.sharePanel_ = panel;
        return root;
    });
}

void ZVShareViewController::viewDidLoad() {
    // The screen is read once, at load. A later setUip changes the controller's pointer but does
    // not reach the panel from here, hence the need to set it before loading.
    if (auto panel = sharePanel()) panel->setUip(uip_.lock());
}

void ZVShareViewController::viewWillLayoutSubviews() {
    auto panel = sharePanel();
    if (!panel) return;
    // The panel is a child of the root, so it takes the root's bounds and not its frame. This
    // comes before the constraint pass so that any size read there is the current one.
    if (ViewNode* root = viewIfLoaded()) panel->setFrame(root->bounds());
    panel->updateConstraints();
}
