// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVManualBrowser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ScreenNotifications.h"
#include "ZVDevice.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/FileUrl.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/Storyboard.h"
#include "ui/text/Font.h"

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Rect;

namespace {

// Shows an HTML manual under a toolbar and keeps the bar's title in step with the page. Waking
// connects the navigation delegate, the link handler, the fonts and the orientation observer, so
// it has to come before loadURL for titles to follow navigation. A load ends in
// didCommitNavigation, which compares the page with the kept start page to choose the title. Links
// and the open button leave through the notification centre of the integration object, and do
// nothing without one.
constexpr Color kManualToolbarColour{0.09, 0.094, 0.106, 1};
constexpr double kManualButtonWidth = 150;

std::string lowerCased(std::string s) {
    // The unsigned parameter matters: tolower is undefined for negative values, which plain char
    // can give for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A page's title as the bar shows it: upper case, its white space runs made single blanks.
std::string barTitle(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            // A blank is added only after a non-blank, which drops leading white space and joins
            // runs; the last step removes one left at the end. " Getting  started " becomes
            // "GETTING STARTED".
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += char(std::toupper(c));
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A path, or the path of a file URL (with its escapes undone), without a fragment.
std::string pathOf(const std::string& url) {
    std::string path = url.rfind("file://", 0) == 0 ? platform::percentDecoded(url.substr(7)) : url;
    if (const size_t hash = path.find('#'); hash != std::string::npos) path.resize(hash);
    return path;
}

std::shared_ptr<Button> toolbarButton(const std::string& title, std::function<void()> action) {
    auto button = std::make_shared<Button>();
    button->setTitle(title);
    button->setTitleColor(Color::white());
    button->setTitleColor(Color{1, 1, 1, 0.5}, platform::ui::ControlStateHighlighted);
    button->addTarget(platform::ui::ControlEvent::touchUpInside, [action = std::move(action)](platform::ui::Control&) { action(); });
    return button;
}

}  // namespace

// The web view's navigation reports, passed to the browser that owns both.
class ZVManualBrowser::Navigation : public platform::ui::HtmlViewNavigationDelegate {
public:
    explicit Navigation(ZVManualBrowser* browser) : browser_(browser) {}
    void didCommitNavigation(platform::ui::HtmlView&, const std::string& path) override {
        browser_->didCommitNavigation(path);
    }

private:
    // A plain pointer, since the browser holds this delegate through navigation_; a shared one
    // would make a cycle and keep both alive.
    ZVManualBrowser* browser_;
};

ZVManualBrowser::ZVManualBrowser() {
    setBackgroundColor(platform::ui::HtmlView::kBackground);
    webView_ = std::make_shared<platform::ui::HtmlView>();
    addSubview(webView_);
    toolbar_ = std::make_shared<platform::ui::ViewNode>();
    toolbar_->setBackgroundColor(kManualToolbarColour);
    addSubview(toolbar_);
    title_ = std::make_shared<platform::ui::LabelView>();
    title_->setTextAlignment(platform::ui::TextAlignment::Center);
    title_->setTextColor(Color::white());
    toolbar_->addSubview(title_);
    home_ = toolbarButton("CONTENTS", [this] { goHome(); });
    open_ = toolbarButton("OPEN IN BROWSER", [this] { openInBrowser(); });
    done_ = toolbarButton("DONE", [this] { donePressed(); });
    toolbar_->addSubview(home_);
    toolbar_->addSubview(open_);
    toolbar_->addSubview(done_);
}

ZVManualBrowser::~ZVManualBrowser() {
    // The observer's callback captures this, so it must not outlive the browser. A browser that
    // was never woken has no token to remove.
    if (observing_) platform::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
}

void ZVManualBrowser::registerNib() {
    if (platform::ui::Nib::exists("Manual")) return;
    platform::ui::Nib::registerNib("Manual", [](platform::ui::Responder*) {
        return std::vector<std::shared_ptr<platform::ui::ViewNode>>{std::make_shared<ZVManualBrowser>()};
    });
}

void ZVManualBrowser::awakeFromNib() {
    navigation_ = std::make_shared<Navigation>(this);
    webView_->setNavigationDelegate(navigation_);
    // Web and mail links of a manual go to the desktop's opener, as the screen's other links.
    webView_->setExternalLinkHandler([this](const std::string& link) {
        if (auto ui = uip())
            if (auto* centre = ui->notificationCenter()) centre->post(ZVOpenURLNotification, link);
    });
    title_->setFont(Font::namedOrFallback("TradeGothicLTCom-BdCn20", 17));
    const Font itemFont = Font::namedOrFallback("TradeGothicLTCom-Cn18", 14);
    for (const auto& button : {done_, home_, open_}) button->setTitleFont(itemFont);
    // Guards against a second registration if the view is woken again, which would overwrite the
    // first token and leave that observer behind.
    if (!observing_) {
        orientationToken_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::ApplicationDidChangeStatusBarOrientationNotification,
            [this](const platform::Notification&) { orientationDidChange(); });
        observing_ = true;
    }
}

void ZVManualBrowser::loadURL(const std::string& url, const std::string& title) {
    // The address and title are set before loading because didCommitNavigation reads both to
    // recognise the start page.
    url_ = url;
    titleText_ = title;
    title_->setText(title);
    loadBaseURL();
}

void ZVManualBrowser::loadBaseURL() {
    if (!url_.empty()) webView_->loadFile(url_);
}

void ZVManualBrowser::goHome() { loadBaseURL(); }

void ZVManualBrowser::donePressed() {
    // The fade holds the browser until it has left its superview; nothing else keeps it.
    std::shared_ptr<ViewNode> self;
    // The parent's list holds the shared pointer to this view, so it is found there by address.
    if (ViewNode* parent = superview())
        for (const auto& view : parent->subviews())
            if (view.get() == this) self = view;
    // Outside a superview there is nothing to leave, so the view just turns transparent at once.
    if (!self) {
        setAlpha(0);
        return;
    }
    platform::ui::ViewNode::animate(
        0.5, [self] { self->setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

void ZVManualBrowser::openInBrowser() {
    const std::string& path = webView_->currentPath();
    // An empty path means there is no page to hand over.
    if (path.empty()) return;
    if (auto ui = uip())
        if (auto* centre = ui->notificationCenter()) centre->post(ZVOpenURLNotification, platform::fileUrlFromPath(path));
}

void ZVManualBrowser::didCommitNavigation(const std::string& path) {
    // Only file names are compared, without case or folder: "Guide.HTML" matches a start page
    // "/docs/guide.html". With no start page kept, the name is empty and the page's own title is
    // used.
    const std::string page = lowerCased(std::filesystem::path(path).filename().string());
    const std::string start = lowerCased(std::filesystem::path(pathOf(url_)).filename().string());
    if (!start.empty() && page == start) {
        title_->setText(titleText_);
        return;
    }
    // Another page names itself; one without a title goes by its file name.
    std::string title = barTitle(webView_->document().title);
    if (title.empty()) {
        std::string stem = std::filesystem::path(path).stem().string();
        // Separators become blanks before the title is tidied: "quick-start_guide.html" shows as
        // "QUICK START GUIDE".
        std::replace_if(stem.begin(), stem.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
        title = barTitle(stem);
    }
    title_->setText(title);
}

void ZVManualBrowser::orientationDidChange() {
    // The height is refreshed first, then the layout that uses it is requested.
    updateConstraints();
    setNeedsLayout();
}

void ZVManualBrowser::updateConstraints() {
    const ZVDeviceType type = ZVDevice::type();
    // Other device types keep the height they have, which starts as the default.
    if (type == 6 || type == 7 || type == 8 || type == 10 || type == 11)
        toolbarHeight_ = ZVDevice::portrait() ? 74 : 44;
}

void ZVManualBrowser::layoutSubviews() {
    ViewNode::layoutSubviews();
    // Must run before the height is read below, so that the frames use the current orientation.
    updateConstraints();
    const double w = bounds().width, h = bounds().height, bar = toolbarHeight_;
    toolbar_->setFrame(Rect{{0, 0}, w, bar});
    // The buttons sit at the bottom of a tall bar (the status bar takes its top on phones).
    const double y = bar - kDefaultToolbarHeight;
    // A quarter of the width caps the buttons in narrow views: at 400 points the unit is 100, from
    // 600 up it is 150.
    const double button = std::min(kManualButtonWidth, w / 4);
    home_->setFrame(Rect{{8, y}, button * 0.8, kDefaultToolbarHeight});
    done_->setFrame(Rect{{w - 8 - button * 0.6, y}, button * 0.6, kDefaultToolbarHeight});
    // Open ends where done begins. At width 1000, open spans 752 to 902 and done 902 to 992.
    open_->setFrame(Rect{{w - 8 - button * 0.6 - button, y}, button, kDefaultToolbarHeight});
    // The title stays centred on the bar: both sides keep the room of the wider one.
    const double titleLeft = 8 + button * 1.6, titleRight = w - 8 - button * 1.6;
    // The right side takes 0.6 + 1 = 1.6 units, more than home's 0.8, so 1.6 is kept on both
    // sides: at width 1000 the title runs from 248 to 752. Below 80 points the room would turn
    // negative, hence the floor of zero.
    title_->setFrame(Rect{{titleLeft, y}, std::max(0.0, titleRight - titleLeft), kDefaultToolbarHeight});
    // The page takes what the bar leaves, never less than zero when the view is shorter than the
    // bar.
    webView_->setFrame(Rect{{0, bar}, w, std::max(0.0, h - bar)});
}
