// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web view of the local pages the program shows (its manuals): loads an HTML file, lays its
// blocks out over the view's width (Pango text, pictures scaled to fit), scrolls with a drag or the
// wheel, and follows links: "#id" within the page, relative links to other HTML files, and hands
// web and mail links to the program's opener. Each committed page is reported to the navigation
// delegate; a page that cannot be read is reported as failed and the shown page stays.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/canvas/Image.h"
#include "ui/text/Label.h"
#include "ui/views/ViewNode.h"
#include "ui/web/HtmlDocument.h"

namespace platform::ui {

class HtmlView;
class PanGestureRecognizer;

class HtmlViewNavigationDelegate {
public:
    virtual ~HtmlViewNavigationDelegate() = default;
    // A page was read and is shown now (path of the file, without a fragment).
    virtual void didCommitNavigation(HtmlView&, const std::string& /*path*/) {}
    virtual void didFailNavigation(HtmlView&, const std::string& /*path*/, const std::string& /*why*/) {}
};

class HtmlView : public ViewNode {
public:
    // Larger files are not read.
    static constexpr size_t kMaxPageBytes = 4u << 20;
    static constexpr size_t kMaxImageBytes = 16u << 20;

    explicit HtmlView(Rect frame = {});
    ~HtmlView() override;

    // Loads a file (path, or a "file://" URL, with an optional "#fragment"); false when it cannot be
    // read (the shown page stays).
    bool loadFile(const std::string& pathOrUrl);
    // The shown page's file; empty before the first page.
    const std::string& currentPath() const { return path_; }
    const HtmlDocument& document() const { return document_; }

    void setNavigationDelegate(std::weak_ptr<HtmlViewNavigationDelegate> delegate) { delegate_ = std::move(delegate); }
    // Where web and mail links go (none: they are ignored).
    void setExternalLinkHandler(std::function<void(const std::string& url)> handler) { external_ = std::move(handler); }

    // The link under a point of the view, as written in the page.
    std::optional<std::string> linkAt(Point point);
    // Follows a link as a tap on it would.
    void followLink(const std::string& href);

    double contentHeight();
    double contentOffset() const { return offset_; }
    // Clamped to the scrollable range.
    void setContentOffset(double offset);

    // Colours of the page.
    static constexpr Color kBackground{0.137, 0.145, 0.169, 1};
    static constexpr Color kText{0.91, 0.91, 0.91, 1};
    static constexpr Color kHeading{1, 1, 1, 1};
    static constexpr Color kLink{0.5, 0.706, 1, 1};
    static constexpr Color kCode{1, 0.824, 0.5, 1};

    void draw(Canvas& canvas, Rect dirty) override;
    void layoutSubviews() override;

private:
    struct Placed {
        double x = 0, y = 0, width = 0, height = 0;
        Label label;                    // text blocks
        std::optional<Label> marker;    // list items
        double markerColumn = 0;        // width of the marker's column left of x
        std::optional<Image> image;     // pictures
        // Character ranges of the label that are links, with their targets.
        std::vector<std::pair<std::pair<size_t, size_t>, std::string>> links;
    };

    void relayout();
    void ensureLayout();
    void showPage(HtmlDocument document, const std::string& path, const std::string& fragment);
    void scrollToFragment(const std::string& fragment);
    std::optional<Image> loadImage(const std::string& src) const;

    HtmlDocument document_;
    std::string path_;
    std::weak_ptr<HtmlViewNavigationDelegate> delegate_;
    std::function<void(const std::string&)> external_;
    std::vector<Placed> placed_;
    double layoutWidth_ = -1;
    double contentHeight_ = 0;
    double offset_ = 0;
    double panStart_ = 0;
    std::shared_ptr<PanGestureRecognizer> pan_;
    // Rendered blocks kept while they are on screen.
    std::unordered_map<size_t, gpu::ImageRGBA> rendered_;
};

}  // namespace platform::ui
