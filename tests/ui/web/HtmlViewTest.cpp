// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/text/Label.h"
#include "ui/web/HtmlDocument.h"
#include "ui/web/HtmlView.h"

// Fontconfig keeps its configuration and fonts for the whole process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace platform::ui;

namespace {

// One line per block: kind, list depth and marker, ids, then the runs with their styles.
std::vector<std::string> summary(const HtmlDocument& doc) {
    std::vector<std::string> lines;
    for (const HtmlBlock& b : doc.blocks) {
        std::string line;
        switch (b.kind) {
        case HtmlBlockKind::heading1: line = "h1"; break;
        case HtmlBlockKind::heading2: line = "h2"; break;
        case HtmlBlockKind::heading3: line = "h3"; break;
        case HtmlBlockKind::paragraph: line = "p"; break;
        case HtmlBlockKind::listItem: line = "li"; break;
        case HtmlBlockKind::preformatted: line = "pre"; break;
        case HtmlBlockKind::image: line = "img " + b.src + " [" + b.alt + "]"; break;
        case HtmlBlockKind::rule: line = "hr"; break;
        }
        if (b.depth) line += std::to_string(b.depth);
        if (!b.marker.empty()) line += " " + b.marker;
        for (const auto& id : b.ids) line += " #" + id;
        line += ":";
        for (const HtmlRun& r : b.runs) {
            std::string t = r.text;
            if (r.bold) t = "*" + t + "*";
            if (r.italic) t = "_" + t + "_";
            if (r.code) t = "`" + t + "`";
            if (!r.href.empty()) t = "[" + t + "](" + r.href + ")";
            line += t;
        }
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

class TempPages {
public:
    TempPages() : root_(std::filesystem::temp_directory_path() / ("corvan-html-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(root_ / "sub");
    }
    ~TempPages() { std::filesystem::remove_all(root_); }
    std::string write(const std::string& name, const std::string& content) {
        const auto path = root_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string path(const std::string& name) const { return (root_ / name).string(); }

private:
    std::filesystem::path root_;
};

struct Recorder : HtmlViewNavigationDelegate {
    std::vector<std::string> events;
    void didCommitNavigation(HtmlView&, const std::string& path) override { events.push_back("commit " + path); }
    void didFailNavigation(HtmlView&, const std::string& path, const std::string& why) override {
        events.push_back("fail " + path + " (" + why + ")");
    }
};

// Columns [first, last] of the light ink (text) within rows [top, bottom) of an image, split where
// `gap` or more empty columns lie between ink.
std::vector<std::pair<int, int>> inkClusters(const platform::gpu::ImageRGBA& image, int top, int bottom, int gap) {
    std::vector<std::pair<int, int>> clusters;
    int empty = gap;
    for (int x = 0; x < int(image.width); ++x) {
        bool ink = false;
        for (int y = std::max(0, top); y < std::min(bottom, int(image.height)) && !ink; ++y) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
            ink = p[3] > 100 && p[0] > 128;
        }
        if (!ink) {
            ++empty;
            continue;
        }
        if (empty >= gap) clusters.push_back({x, x});
        clusters.back().second = x;
        empty = 0;
    }
    return clusters;
}

// Rows [first, last] that hold ink, split at empty rows.
std::vector<std::pair<int, int>> inkRows(const platform::gpu::ImageRGBA& image) {
    std::vector<std::pair<int, int>> rows;
    bool previous = false;
    for (int y = 0; y < int(image.height); ++y) {
        bool ink = false;
        for (int x = 0; x < int(image.width) && !ink; ++x) {
            const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
            ink = p[3] > 100 && p[0] > 128;
        }
        if (ink && !previous) rows.push_back({y, y});
        if (ink) rows.back().second = y;
        previous = ink;
    }
    return rows;
}

}  // namespace

TEST(HtmlDocumentTest, ReadsBlocksRunsAndListsAndToleratesBrokenMarkup) {
    struct Case {
        const char* name;
        const char* html;
        Lines want;
    };
    const Case cases[] = {
        {"headings and paragraphs with inline styles",
         "<html><head><title> The  Manual </title><style>p{color:red}</style></head><body>"
         "<h1 id=top>Corvan</h1><p>Turn a <b>knob</b>, <em>then</em> <code>listen</code>.</p></body></html>",
         {"h1 #top:Corvan", "p:Turn a *knob*, _then_ `listen`."}},
        {"white space collapses, entities decode, unknown ones stay",
         "<p>  A\r\n  &amp;\tB &lt;x&gt; &#233;&#x1F3B9; &bogus; AT&T 5 &lt 6 </p>",
         {"p:A & B <x> \u00E9\U0001F3B9 &bogus; AT&T 5 &lt 6"}},
        {"nested ordered and unordered lists with links",
         "<ol><li><a href=\"a.html\">First</a></li><li>Second<ul><li>Inner</li></ul></li></ol><ol start=\"4\"><li>Four</li></ol>",
         {"li1 1.:[First](a.html)", "li1 2.:Second", "li2 \u25E6:Inner", "li1 4.:Four"}},
        {"unclosed tags and stray brackets",
         "<p>one <b>bold<p>two < three <i>four</b> five",
         {"p:one *bold*", "p:*two < three *_*four*__ five_"}},
        {"line breaks, rules, pictures, preformatted text",
         "<p>a<br>b</p><hr><img src=\"pic.png\" alt=\" A  picture \"><pre>x  = 1\n  y</pre>",
         {"p:a\nb", "hr:", "img pic.png [A picture]:", "pre:x  = 1\n  y"}},
        {"comments, doctype, scripts and empty blocks vanish; an empty block hands its id on",
         "<!DOCTYPE html><!-- hidden <p>no</p> --><script>if (a<b) x();</script><div id=\"s1\"></div><p>kept</p>",
         {"p #s1:kept"}},
        {"one line break right after <pre> is dropped, as browsers drop it; later ones and one after an inner tag stay",
         "<pre>\nfirst\n\nthird</pre><pre>\n\nafter a blank line</pre><pre>\r\nx</pre><pre><b>\nbold</b></pre><pre>same line</pre>",
         {"pre:first\n\nthird", "pre:\nafter a blank line", "pre:x", "pre:*\nbold*", "pre:same line"}},
        {"a truncated document ends cleanly", "<h2>Title</h2><p>Text <a href=\"x", {"h2:Title", "p:Text <a href=\"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summary(parseHtml(c.html)), c.want);
    }
    EXPECT_EQ(parseHtml("<title> The  Manual </title>").title, "The Manual");
    // Garbage and deep nesting neither crash nor recurse.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<ul><li><b>";
    deep += "bottom";
    EXPECT_FALSE(parseHtml(deep).blocks.empty());
    std::string garbage;
    for (int i = 0; i < 20000; ++i) garbage += char((i * 7919) % 256);
    parseHtml(garbage);
}

TEST(HtmlViewTest, FollowsLinksWithinAndBetweenPagesAndHandsWebLinksOn) {
    TempPages pages;
    std::string filler;
    for (int i = 0; i < 60; ++i) filler += "<p>Filler paragraph number " + std::to_string(i) + ".</p>";
    const std::string start = pages.write("start.html",
        "<p><a href=\"sub/next.html\">NEXT PAGE</a></p>" + filler + "<h2 id=\"end\">End</h2>"
        "<p><a href=\"https://example.org/x\">web</a> <a href=\"javascript:alert(1)\">script</a></p>");
    pages.write("sub/next.html", "<h1>Next</h1><p><a href=\"../START.html\">back</a> <a href=\"../start.html#end\">end</a></p>");

    auto view = std::make_shared<HtmlView>(Rect{{0, 0}, 700, 500});
    auto recorder = std::make_shared<Recorder>();
    view->setNavigationDelegate(recorder);
    std::vector<std::string> opened;
    view->setExternalLinkHandler([&](const std::string& url) { opened.push_back(url); });

    ASSERT_TRUE(view->loadFile(start));
    EXPECT_EQ(recorder->events, Lines{"commit " + start});
    // The first paragraph is the link: a point on its text finds it, a point beside it does not.
    EXPECT_EQ(view->linkAt({40, 38}), std::optional<std::string>("sub/next.html"));
    EXPECT_EQ(view->linkAt({650, 38}), std::nullopt);
    EXPECT_GT(view->contentHeight(), 1000);

    view->followLink("#end");
    EXPECT_GT(view->contentOffset(), 500);
    view->followLink("https://example.org/x");
    view->followLink("javascript:alert(1)");
    EXPECT_EQ(opened, Lines{"https://example.org/x"});

    view->followLink("sub/next.html");
    EXPECT_EQ(view->currentPath(), pages.path("sub/next.html"));
    EXPECT_EQ(view->contentOffset(), 0);
    // A page that is missing keeps the shown one (file names are case-sensitive here).
    view->followLink("../START.html");
    EXPECT_EQ(view->currentPath(), pages.path("sub/next.html"));
    EXPECT_EQ(recorder->events.back(), "fail " + pages.path("START.html") + " (no such page)");
    // Back with a fragment: the page commits and scrolls to it.
    view->followLink("../start.html#end");
    EXPECT_EQ(view->currentPath(), start);
    EXPECT_GT(view->contentOffset(), 500);
    EXPECT_EQ(recorder->events.back(), "commit " + start);
    // A file URL with an escaped name.
    pages.write("with space.html", "<p>x</p>");
    EXPECT_TRUE(view->loadFile("file://" + pages.path("with%20space.html")));
    EXPECT_EQ(view->currentPath(), pages.path("with space.html"));
}

TEST(HtmlViewTest, RefusesHugeFilesAndShowsMissingPicturesByTheirText) {
    TempPages pages;
    auto view = std::make_shared<HtmlView>(Rect{{0, 0}, 400, 300});
    auto recorder = std::make_shared<Recorder>();
    view->setNavigationDelegate(recorder);
    const std::string huge = pages.write("huge.html", std::string(HtmlView::kMaxPageBytes + 1, 'x'));
    EXPECT_FALSE(view->loadFile(huge));
    EXPECT_EQ(recorder->events, Lines{"fail " + huge + " (the page is too large)"});
    EXPECT_FALSE(view->loadFile(pages.path("folder-that-is-not-there/x.html")));
    EXPECT_TRUE(view->currentPath().empty());

    // A picture that is there and one that is not: both take room, the missing one shows its text.
    platform::gpu::ImageRGBA red{8, 4, std::vector<uint8_t>(8 * 4 * 4, 255)};
    ASSERT_TRUE(platform::gpu::writePNG(pages.path("red.png"), red));
    ASSERT_TRUE(view->loadFile(pages.write("pics.html", "<img src=\"red.png\"><img src=\"gone.png\" alt=\"Gone\"><img src=\"gone.png\">")));
    const double height = view->contentHeight();
    EXPECT_GT(height, 2 + 15);
    auto image = renderView(*view, 1.0);
    ASSERT_TRUE(image);
}

TEST(HtmlViewTest, DrawsTheUserManualReadably) {
    auto view = std::make_shared<HtmlView>(Rect{{0, 0}, 900, 700});
    ASSERT_TRUE(view->loadFile(CORVAN_SOURCE_DIR "/Resources/manuals/tableofcontents.html"));
    EXPECT_EQ(view->document().title, "User Manual");
    // The keyboard picture of the desktop page starts on the line below its <pre> tag.
    {
        HtmlView desktop(Rect{{0, 0}, 900, 700});
        ASSERT_TRUE(desktop.loadFile(CORVAN_SOURCE_DIR "/Resources/manuals/desktop.html"));
        const auto& blocks = desktop.document().blocks;
        const auto pre = std::find_if(blocks.begin(), blocks.end(), [](const HtmlBlock& b) { return b.kind == HtmlBlockKind::preformatted; });
        ASSERT_NE(pre, blocks.end());
        EXPECT_EQ(pre->text().substr(0, 20), " C#D#  F#G#A#  C#D#\n");
    }
    // Scrolling stops at the ends.
    view->setContentOffset(-50);
    EXPECT_EQ(view->contentOffset(), 0);
    view->setContentOffset(1e9);
    EXPECT_EQ(view->contentOffset(), std::max(0.0, view->contentHeight() - 700));
    view->setContentOffset(0);
    auto image = renderView(*view, 1.0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(platform::gpu::writePNG(UI_SNAPSHOT_DIR "/html_manual.png", *image));
}

TEST(HtmlViewTest, NumbersOfLongListsHaveRoomAndTheirItemsLineUp) {
    TempPages pages;
    auto view = std::make_shared<HtmlView>(Rect{{0, 0}, 400, 200});
    ASSERT_TRUE(view->loadFile(pages.write("list.html", "<ol start=\"9\"><li>Item</li><li>Item</li></ol><ul><li>Item</li></ul>")));
    // Drawn at the scale the view renders text at, so a glyph is the same pixels in both images.
    auto image = renderView(*view, 2.0);
    ASSERT_TRUE(image);
    const auto rows = inkRows(*image);
    ASSERT_EQ(rows.size(), 3u);

    // "10." drawn on its own: the marker of the second item must show all of it, on one line.
    Label alone;
    alone.setFont(Font::namedOrFallback("DejaVu Sans", 15));
    alone.setTextColor(Color{1, 1, 1, 1});
    alone.setText("10.");
    const TextSize natural = alone.sizeThatFits(0);
    alone.setSize(std::ceil(natural.width), std::ceil(natural.height));
    auto aloneImage = alone.render(2.0, AlphaMode::Straight);
    ASSERT_TRUE(aloneImage);
    const auto aloneInk = inkClusters(*aloneImage, 0, int(aloneImage->height), 8);
    ASSERT_EQ(aloneInk.size(), 1u);

    // Each row: the marker, then the item's text past the gap between them.
    std::vector<std::vector<std::pair<int, int>>> clusters;
    for (const auto& [top, bottom] : rows) clusters.push_back(inkClusters(*image, top, bottom + 1, 8));
    for (const auto& row : clusters) ASSERT_EQ(row.size(), 2u);
    const auto& ten = clusters[1][0];
    EXPECT_NEAR(ten.second - ten.first, aloneInk[0].second - aloneInk[0].first, 2);
    // Numbers end at one edge and the texts of one list start at one edge, right of the numbers.
    EXPECT_NEAR(clusters[0][0].second, clusters[1][0].second, 1);
    EXPECT_EQ(clusters[0][1].first, clusters[1][1].first);
    EXPECT_GT(clusters[1][1].first, ten.second + 8);
    // A bullet list keeps its narrow column: its text starts nearer the margin than the numbered one's.
    EXPECT_LT(clusters[2][1].first, clusters[1][1].first);
    // Each number is on its item's line, not wrapped onto a second one.
    EXPECT_LT(rows[1].second - rows[1].first, 2 * 15 * 2);
}
