// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/web/HtmlView.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/FileUrl.h"
#include "ui/canvas/Canvas.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/text/AttributedString.h"
#include "ui/text/TextUtf8.h"

namespace platform::ui {

namespace {

// Text is rendered at twice the point size so it stays sharp on dense screens.
constexpr double kRenderScale = 2.0;
// The narrowest column of list markers, and the gap between a marker and its item's text.
constexpr double kListIndent = 26;
constexpr double kMarkerGap = 6;
// Applies to all four sides: relayout() narrows the label by twice this and adds it twice to the
// block's height, and draw() moves the text right and down by it once.
constexpr double kPreformattedPadding = 8;

// Text size and vertical spacing of a block kind. The spaces of neighbours add up instead of
// collapsing: a heading2 after a paragraph stands 12 + 20 = 32 below it. relayout() leaves out
// `before` for the first block.
struct BlockStyle {
    double size;
    bool bold;
    double before, after;
    Color colour;
};

BlockStyle styleOf(HtmlBlockKind kind) {
    switch (kind) {
    case HtmlBlockKind::heading1: return {26, true, 22, 12, HtmlView::kHeading};
    case HtmlBlockKind::heading2: return {20, true, 20, 8, HtmlView::kHeading};
    case HtmlBlockKind::heading3: return {16, true, 14, 6, HtmlView::kHeading};
    case HtmlBlockKind::listItem: return {15, false, 0, 6, HtmlView::kText};
    case HtmlBlockKind::preformatted: return {13, false, 4, 14, HtmlView::kText};
    case HtmlBlockKind::image: return {15, false, 6, 14, HtmlView::kText};
    case HtmlBlockKind::rule: return {15, false, 10, 10, HtmlView::kText};
    default: return {15, false, 0, 12, HtmlView::kText};
    }
}

// The monospaced face wins over bold and italic, so a code run inside a heading keeps the
// heading's size but not its weight.
Font faceFor(const HtmlRun& run, double size, bool blockBold, bool mono) {
    if (mono || run.code) return Font::namedOrFallback("DejaVu Sans Mono", size);
    const bool bold = blockBold || run.bold;
    const char* face = bold ? (run.italic ? "DejaVu Sans Bold Oblique" : "DejaVu Sans Bold")
                            : (run.italic ? "DejaVu Sans Oblique" : "DejaVu Sans");
    return Font::namedOrFallback(face, size);
}

// Both listColumns() and relayout() build markers here, so the width that was measured for a
// column is the width the marker later takes.
Label markerLabel(const HtmlBlock& block) {
    const BlockStyle style = styleOf(block.kind);
    Label marker;
    marker.setFont(faceFor(HtmlRun{}, style.size, false, false));
    marker.setTextColor(style.colour);
    marker.setTextAlignment(TextAlignment::Right);
    marker.setText(block.marker);
    return marker;
}

// The marker column of every block's list level and the indent of its text. The blocks of one list
// (its nested lists included) share a column per depth, as wide as its widest marker needs, so the
// text of "9." and "10." lines up and two-digit numbers have room.
void listColumns(const std::vector<HtmlBlock>& blocks, std::vector<double>& column, std::vector<double>& indent) {
    // One entry per block, so the results share the blocks' indices; blocks outside lists keep 0
    // in both.
    column.assign(blocks.size(), 0);
    indent.assign(blocks.size(), 0);
    for (size_t begin = 0; begin < blocks.size();) {
        if (blocks[begin].depth <= 0) {
            ++begin;
            continue;
        }
        // The block at `begin` meets the loop's own conditions, so `end` moves at least one step
        // and the outer loop cannot stall.
        size_t end = begin;
        std::vector<double> widths;
        for (; end < blocks.size() && blocks[end].depth > 0 && blocks[end].list == blocks[begin].list; ++end) {
            const size_t depth = size_t(blocks[end].depth);
            // Levels without an item of their own, as when a list starts at depth 2, get the least
            // width, so the sums below have a value for every level.
            if (widths.size() < depth) widths.resize(depth, kListIndent);
            if (!blocks[end].marker.empty())
                widths[depth - 1] = std::max(widths[depth - 1], std::ceil(markerLabel(blocks[end]).sizeThatFits(0).width) + kMarkerGap);
        }
        // A second pass, because a wide marker late in the list widens the column of the earlier
        // items too. With widths 26 and 40, an item at depth 2 gets column 40 and indent 26 + 40 =
        // 66.
        for (size_t i = begin; i < end; ++i) {
            const size_t depth = size_t(blocks[i].depth);
            column[i] = widths[depth - 1];
            for (size_t d = 0; d < depth; ++d) indent[i] += widths[d];
        }
        begin = end;
    }
}

bool hasScheme(const std::string& href, std::string* scheme) {
    const size_t colon = href.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        // std::isalnum() is undefined for negative values, which a plain char holds for UTF-8
        // bytes where char is signed.
        const unsigned char c = static_cast<unsigned char>(href[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    std::string s = href.substr(0, colon);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    *scheme = s;
    return true;
}

// Returns the whole file, or nothing with the reason in `why`. A file of exactly `limit` bytes is
// still read, and an empty one gives an empty string, which is not a failure.
std::optional<std::string> readSmallFile(const std::string& path, size_t limit, std::string* why) {
    struct stat st {};
    // Checked before opening, since a directory has no text to read and opening a named pipe could
    // block the main thread.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "no such page";
        return std::nullopt;
    }
    if (size_t(st.st_size) > limit) {
        *why = "the page is too large";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "the page cannot be read";
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

HtmlView::HtmlView(Rect frame) : ViewNode(frame) {
    setBackgroundColor(kBackground);
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->setAllowsScrollWheel(true);
    pan_->addTarget([this](GestureRecognizer& g) {
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        // The offset is worked out from where the drag began, not added up step by step. The minus
        // makes the page follow the finger: from 200, a drag 30 down gives 170.
        if (pan.state() == GestureState::began) panStart_ = offset_;
        if (pan.state() == GestureState::began || pan.state() == GestureState::changed)
            setContentOffset(panStart_ - pan.translationInView(this).y);
    });
    addGestureRecognizer(pan_);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget([this](GestureRecognizer& g) {
        // linkAt() answers with a copy of the target, so the string outlives the placements that
        // following the link may throw away.
        if (g.state() != kGestureRecognized) return;
        if (auto link = linkAt(g.locationInView(this))) followLink(*link);
    });
    addGestureRecognizer(tap);
}

HtmlView::~HtmlView() = default;

// Splits off the fragment, then either scrolls within the shown page or reads the file and hands
// it to showPage(). followLink() comes back here with the paths it has resolved.
bool HtmlView::loadFile(const std::string& pathOrUrl) {
    std::string target = pathOrUrl;
    if (target.rfind("file://", 0) == 0) target = platform::percentDecoded(target.substr(7));
    std::string fragment;
    if (const size_t hash = target.find('#'); hash != std::string::npos) {
        fragment = target.substr(hash + 1);
        target.resize(hash);
    }
    // An empty target is a bare "#id", which needs a shown page. The same path is not read again
    // and the delegate hears nothing; an unknown fragment still returns true. Paths are compared
    // as text, so another spelling of the same file is loaded anew.
    if (target.empty() || target == path_) {
        if (target.empty() && path_.empty()) return false;
        // The shown page: only its fragment changes.
        scrollToFragment(fragment);
        return true;
    }
    std::string why;
    std::optional<std::string> html = readSmallFile(target, kMaxPageBytes, &why);
    // Nothing of the view has changed up to here, which is what keeps the shown page, its path and
    // its scroll position after a failure.
    if (!html) {
        if (auto delegate = delegate_.lock()) delegate->didFailNavigation(*this, target, why);
        return false;
    }
    showPage(parseHtml(*html), target, fragment);
    return true;
}

// Replaces the page. The delegate is called last, so that it finds the new document, path and
// offset already in place.
void HtmlView::showPage(HtmlDocument document, const std::string& path, const std::string& fragment) {
    document_ = std::move(document);
    path_ = path;
    // No real width equals -1, so the next ensureLayout() lays out the new document even though
    // the view's width is the same.
    layoutWidth_ = -1;
    rendered_.clear();
    offset_ = 0;
    scrollToFragment(fragment);
    // Needed on its own: setContentOffset() asks for a redraw only when the offset changes, and a
    // new page often stays at 0.
    setNeedsDisplay();
    if (auto delegate = delegate_.lock()) delegate->didCommitNavigation(*this, path_);
}

// An empty or unknown fragment leaves the offset as it is.
void HtmlView::scrollToFragment(const std::string& fragment) {
    if (fragment.empty()) return;
    const size_t index = document_.blockWithId(fragment);
    if (index >= document_.blocks.size()) return;
    // Placements may still belong to the previous page when showPage() calls this, so they are
    // brought up to date before being indexed.
    ensureLayout();
    if (index < placed_.size()) setContentOffset(placed_[index].y - styleOf(document_.blocks[index].kind).before);
}

void HtmlView::followLink(const std::string& rawHref) {
    std::string href = rawHref;
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.back()))) href.pop_back();
    while (!href.empty() && std::isspace(static_cast<unsigned char>(href.front()))) href.erase(href.begin());
    if (href.empty()) return;
    // Tested before the scheme and the path, as such a link needs no file at all.
    if (href[0] == '#') {
        scrollToFragment(platform::percentDecoded(href.substr(1)));
        return;
    }
    std::string scheme;
    // Schemes other than these are dropped here, and so are web and mail links while no handler is
    // set; they must not fall through and be taken for file names.
    if (hasScheme(href, &scheme)) {
        if (scheme == "file")
            loadFile(href);
        else if ((scheme == "http" || scheme == "https" || scheme == "mailto") && external_)
            external_(href);
        return;
    }
    // Relative to the shown page's folder.
    std::string relative = href;
    std::string fragment;
    if (const size_t hash = relative.find('#'); hash != std::string::npos) {
        // Keeps its '#', so that loadFile() can split the joined string again.
        fragment = relative.substr(hash);
        relative.resize(hash);
    }
    // From "/docs/guide/index.html" the link "../a.html#top" becomes "/docs/a.html#top".
    // Normalising also lets "./index.html" match the shown path, so that loadFile() only scrolls.
    const std::filesystem::path base = std::filesystem::path(path_).parent_path();
    const std::string resolved =
        relative.empty() ? path_ : (base / platform::percentDecoded(relative)).lexically_normal().string();
    loadFile(resolved + fragment);
}

// Only local files are shown. Every refusal gives nothing, and relayout() then falls back to the
// alternative text.
std::optional<Image> HtmlView::loadImage(const std::string& src) const {
    std::string scheme;
    if (src.empty() || (hasScheme(src, &scheme) && scheme != "file")) return std::nullopt;
    // The limit of 7 matters for a source such as "file:", which is shorter than the prefix:
    // substr() throws when it starts past the end.
    std::string path = scheme == "file" ? platform::percentDecoded(src.substr(std::min<size_t>(src.size(), 7)))
                                        : (std::filesystem::path(path_).parent_path() / platform::percentDecoded(src)).lexically_normal().string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxImageBytes) return std::nullopt;
    // Pictures are drawn for dense screens: two pixels per point.
    return Image::fromFile(path, 2.0);
}

// Places all blocks from top to bottom in page coordinates, with y 0 at the top of the page
// whatever the scroll offset. Exactly one placement is added per block, because draw() and
// scrollToFragment() use one index for both.
void HtmlView::relayout() {
    placed_.clear();
    rendered_.clear();
    const double width = bounds().width;
    // Set before the work, not after it: setContentOffset() at the end calls ensureLayout(), which
    // would otherwise start this method again without end.
    layoutWidth_ = width;
    // A view 400 wide gets margins of 14 and a column of 372; one 1200 wide gets 28 and the full
    // 820.
    const double margin = width < 500 ? 14 : 28;
    // Long lines are hard to read: the text column stops growing at about 100 characters.
    const double column = std::clamp(width - 2 * margin, 40.0, 820.0);
    double y = margin;
    bool first = true;
    std::vector<double> markerColumns, indents;
    listColumns(document_.blocks, markerColumns, indents);
    for (size_t index = 0; index < document_.blocks.size(); ++index) {
        const HtmlBlock& block = document_.blocks[index];
        const BlockStyle style = styleOf(block.kind);
        Placed placed;
        const double indent = indents[index];
        placed.x = margin + indent;
        // Deep nesting can use up the column, so the text keeps at least 20.
        placed.width = std::max(20.0, column - indent);
        if (!first) y += style.before;
        first = false;
        if (block.kind == HtmlBlockKind::rule) {
            placed.y = y;
            placed.height = 1;
        } else if (block.kind == HtmlBlockKind::image && (placed.image = loadImage(block.src))) {
            const Size natural = placed.image->size();
            // Pictures shrink but are never enlarged: 1000 by 400 in a column of 820 is scaled by
            // 0.82 to 820 by 328.
            const double scale = natural.width > placed.width ? placed.width / natural.width : 1.0;
            placed.y = y;
            placed.width = natural.width * scale;
            placed.height = natural.height * scale;
        } else {
            // Text; a picture that cannot be shown shows its alternative text.
            std::vector<HtmlRun> runs = block.runs;
            if (block.kind == HtmlBlockKind::image) {
                if (block.alt.empty()) {
                    // Nothing to show; the empty placement keeps block and placement indices equal.
                    placed_.push_back(Placed{});
                    continue;
                }
                HtmlRun alt;
                alt.text = "[" + block.alt + "]";
                alt.italic = true;
                runs = {alt};
            }
            const bool mono = block.kind == HtmlBlockKind::preformatted;
            std::string text;
            AttributedString attributed;
            // Start and length of each run, counted in characters and not in bytes, to match the
            // index that linkAt() compares. After "né", which is three bytes in UTF-8, the next
            // run starts at 2.
            std::vector<std::pair<size_t, size_t>> ranges;
            for (const HtmlRun& run : runs) {
                const size_t start = detail::characterCount(text);
                text += run.text;
                ranges.emplace_back(start, detail::characterCount(text) - start);
            }
            attributed = AttributedString(text);
            for (size_t i = 0; i < runs.size(); ++i) {
                TextAttributes attributes;
                attributes.font = faceFor(runs[i], style.size, style.bold, mono);
                // A link's colour wins over the code colour, so a code run inside a link still
                // looks like a link.
                attributes.foregroundColor = !runs[i].href.empty() ? kLink : runs[i].code ? kCode : style.colour;
                attributed.addAttributes(ranges[i].first, ranges[i].second, attributes);
                if (!runs[i].href.empty()) placed.links.push_back({ranges[i], runs[i].href});
            }
            placed.label.setNumberOfLines(0);
            placed.label.setFont(faceFor(HtmlRun{}, style.size, style.bold, mono));
            placed.label.setTextColor(style.colour);
            placed.label.setAttributedText(std::move(attributed));
            // Even at the least width of 20 the two pads of 8 leave 4 for the text, so the label's
            // width stays positive.
            const double pad = mono ? kPreformattedPadding : 0;
            const TextSize size = placed.label.sizeThatFits(placed.width - 2 * pad);
            placed.label.setSize(placed.width - 2 * pad, std::ceil(size.height));
            placed.y = y;
            placed.height = std::ceil(size.height) + 2 * pad;
            if (!block.marker.empty()) {
                Label marker = markerLabel(block);
                const double lineHeight = std::ceil(marker.sizeThatFits(0).height);
                placed.markerColumn = markerColumns[index];
                // The label is right-aligned, so the marker ends just before the gap: a column of
                // 26 gives a label 20 wide that stops 6 left of the text.
                marker.setSize(placed.markerColumn - kMarkerGap, lineHeight);
                placed.marker = std::move(marker);
            }
        }
        y += placed.height + style.after;
        placed_.push_back(std::move(placed));
    }
    contentHeight_ = y + margin;
    // A new width can make the page shorter, so the old offset is clamped again to the new range.
    setContentOffset(offset_);
}

// Layout is done on demand, and only the width decides, since line breaks depend on it and not on
// the view's height.
void HtmlView::ensureLayout() {
    if (layoutWidth_ != bounds().width) relayout();
}

double HtmlView::contentHeight() {
    ensureLayout();
    return contentHeight_;
}

void HtmlView::setContentOffset(double offset) {
    ensureLayout();
    // A page of 2000 in a view of 600 scrolls up to 1400; a page shorter than the view does not
    // scroll.
    const double limit = std::max(0.0, contentHeight_ - bounds().height);
    // std::clamp() would let a NaN through into the offset and every later position. Infinite
    // values go to the top as well.
    const double clamped = std::isfinite(offset) ? std::clamp(offset, 0.0, limit) : 0.0;
    if (clamped == offset_) return;
    offset_ = clamped;
    setNeedsDisplay();
}

void HtmlView::layoutSubviews() {
    ViewNode::layoutSubviews();
    ensureLayout();
}

std::optional<std::string> HtmlView::linkAt(Point point) {
    ensureLayout();
    // Placements are in page coordinates, the point in view coordinates.
    const double y = point.y + offset_;
    for (Placed& placed : placed_) {
        if (placed.links.empty() || y < placed.y || y >= placed.y + placed.height) continue;
        const std::optional<size_t> index = placed.label.characterIndexAt(point.x - placed.x, y - placed.y);
        if (!index) return std::nullopt;
        // A range is start and length: {5, 4} covers characters 5 to 8.
        for (const auto& [range, href] : placed.links)
            if (*index >= range.first && *index < range.first + range.second) return href;
        return std::nullopt;
    }
    return std::nullopt;
}

// Paints the blocks that touch the visible part of the page, and renders text only when its bitmap
// is not left over from the previous draw.
void HtmlView::draw(Canvas& canvas, Rect) {
    ensureLayout();
    const double top = offset_, bottom = offset_ + bounds().height;
    canvas.save();
    canvas.clipToRect(bounds());
    canvas.translate(0, -offset_);
    // Takes over the bitmaps used in this pass. Those still in rendered_ at the end were off
    // screen and are freed when it is replaced.
    std::unordered_map<size_t, gpu::ImageRGBA> keep;
    for (size_t i = 0; i < placed_.size(); ++i) {
        Placed& placed = placed_[i];
        // Also skips the empty placements of pictures that have nothing to show, as their height
        // is 0.
        if (placed.height <= 0 || placed.y + placed.height < top || placed.y > bottom) continue;
        const HtmlBlockKind kind = document_.blocks[i].kind;
        const Rect box{{placed.x, placed.y}, placed.width, placed.height};
        if (kind == HtmlBlockKind::rule) {
            canvas.setFillColor(Color{1, 1, 1, 0.25});
            canvas.fillRect(box);
            continue;
        }
        if (placed.image) {
            canvas.drawImage(placed.image->pixels(), box);
            continue;
        }
        double textX = placed.x, textY = placed.y;
        if (kind == HtmlBlockKind::preformatted) {
            canvas.setFillColor(Color{0, 0, 0, 0.3});
            canvas.fillRect(box);
            textX += kPreformattedPadding;
            textY += kPreformattedPadding;
        }
        if (placed.marker) {
            const TextSize size = placed.marker->size();
            if (auto image = placed.marker->render(kRenderScale))
                canvas.drawImage(*image, Rect{{placed.x - placed.markerColumn, placed.y}, size.width, size.height});
        }
        auto cached = rendered_.find(i);
        if (cached == rendered_.end()) {
            std::optional<gpu::ImageRGBA> image = placed.label.render(kRenderScale);
            // Nothing is stored on failure, so the next draw tries this block again.
            if (!image) continue;
            cached = rendered_.emplace(i, std::move(*image)).first;
        }
        // The size is in points, while the bitmap has kRenderScale pixels per point: a label of
        // 300 by 20 is drawn from about 600 by 40 pixels.
        const TextSize size = placed.label.size();
        canvas.drawImage(cached->second, Rect{{textX, textY}, size.width, size.height});
        // Moved only after drawing, because the cache entry is left empty by the move.
        keep.emplace(i, std::move(cached->second));
    }
    canvas.restore();
    // Only what is on screen stays rendered.
    rendered_ = std::move(keep);
}

}  // namespace platform::ui
