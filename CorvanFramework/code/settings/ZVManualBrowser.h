// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manual browser: a full-screen view with a toolbar (contents, title, open in the desktop's
// browser, done) over a web view showing one of the product's HTML manuals. It is the top-level view
// of the "Manual" interface file; the main screen makes one for every manual it opens, puts it above
// its toolbar and fades it in. The title shows the manual's title on its start page (any page of that
// file name) and the shown page's own title (its file name when it has none) on every other page,
// in upper case. Main thread only.

#include <memory>
#include <string>

#include "ui/controllers/ViewController.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/web/HtmlView.h"

class ZVUIIntegrationProtocol;

class ZVManualBrowser : public platform::ui::ViewNode, public platform::ui::AwakeFromNib {
public:
    static constexpr double kDefaultToolbarHeight = 44;

    ZVManualBrowser();
    ~ZVManualBrowser() override;

    // Registers the "Manual" interface file (a browser, woken); nothing when one is registered.
    static void registerNib();

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }

    // Keeps the start page (a file path or file URL) and its title, shows the title and loads it.
    void loadURL(const std::string& url, const std::string& title);
    void loadBaseURL();
    // Back to the start page.
    void goHome();
    // Fades out over 0.5 s, then leaves its superview.
    void donePressed();
    // Asks the desktop to open the shown page in the user's web browser.
    void openInBrowser();
    // The title rule for a page that committed.
    void didCommitNavigation(const std::string& path);
    void orientationDidChange();
    // The toolbar's height for the device type: 44 or 74 on the phones listed, else the default.
    void updateConstraints();

    const std::string& url() const { return url_; }
    const std::string& titleText() const { return titleText_; }
    std::string shownTitle() const { return title_ ? title_->text() : std::string(); }
    double toolbarHeight() const { return toolbarHeight_; }
    const std::shared_ptr<platform::ui::HtmlView>& webView() const { return webView_; }
    platform::ui::Button* doneButton() const { return done_.get(); }
    platform::ui::Button* homeButton() const { return home_.get(); }
    platform::ui::Button* openButton() const { return open_.get(); }

    void awakeFromNib() override;
    void layoutSubviews() override;

private:
    class Navigation;

    std::string url_;
    std::string titleText_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::shared_ptr<platform::ui::HtmlView> webView_;
    std::shared_ptr<Navigation> navigation_;
    std::shared_ptr<platform::ui::ViewNode> toolbar_;
    std::shared_ptr<platform::ui::LabelView> title_;
    std::shared_ptr<platform::ui::Button> done_, home_, open_;
    double toolbarHeight_ = kDefaultToolbarHeight;
    uint64_t orientationToken_ = 0;
    bool observing_ = false;
};
