// SPDX-License-Identifier: GPL-3.0-or-later
// The user manual, as installed beside the program: every page reached from the contents opens,
// every link leads to a page and anchor that exist, every picture loads, every module of the
// panel has its picture on some page, and the entries that open pages are named as the pages are.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ZVCorvanViewController.h"
#include "ZVManualBrowser.h"
#include "ZVManualEntries.h"
#include "ZVManualViewController.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/Image.h"
#include "ui/web/HtmlDocument.h"
#include "ui/web/HtmlView.h"

// Fontconfig keeps its configuration and fonts for the whole process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fs = std::filesystem;
using platform::ui::HtmlBlockKind;
using platform::ui::HtmlDocument;
using platform::ui::Rect;

namespace {

const fs::path kManuals = fs::path(CORVAN_BUILD_RESOURCES_DIR) / "manuals";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A link as a page writes it: the file part (empty: the page itself) and the fragment.
struct Target {
    std::string file, fragment;
};

Target split(const std::string& href) {
    const size_t hash = href.find('#');
    if (hash == std::string::npos) return {href, ""};
    return {href.substr(0, hash), href.substr(hash + 1)};
}

// The manual as a crawl from the contents page: each page's document and what went wrong.
struct Crawl {
    std::map<fs::path, HtmlDocument> pages;
    std::set<fs::path> pictures;
    std::vector<std::string> problems;

    explicit Crawl(const fs::path& start) {
        std::deque<fs::path> queue{start};
        std::map<fs::path, std::vector<std::pair<std::string, std::string>>> fragments;  // page -> (from, id)
        while (!queue.empty()) {
            const fs::path page = queue.front();
            queue.pop_front();
            if (pages.count(page)) continue;
            if (!fs::is_regular_file(page)) continue;  // reported by the link that named it
            const HtmlDocument& doc = pages[page] = platform::ui::parseHtml(readFile(page));
            const std::string name = page.filename().string();
            if (doc.title.empty()) problems.push_back(name + ": no title");
            for (const auto& block : doc.blocks) {
                if (block.kind == HtmlBlockKind::image) {
                    const fs::path picture = (page.parent_path() / block.src).lexically_normal();
                    if (block.alt.empty()) problems.push_back(name + ": picture " + block.src + " has no alternative text");
                    auto image = platform::ui::Image::fromFile(picture.string(), 2.0);
                    if (!image || image->size().width <= 0 || image->size().height <= 0)
                        problems.push_back(name + ": picture " + block.src + " does not load");
                    pictures.insert(picture);
                }
                for (const auto& run : block.runs) {
                    if (run.href.empty()) continue;
                    if (run.href.find(':') != std::string::npos) {
                        problems.push_back(name + ": " + run.href + " leads outside the manual");
                        continue;
                    }
                    const Target t = split(run.href);
                    const fs::path target = t.file.empty() ? page : (page.parent_path() / t.file).lexically_normal();
                    if (!fs::is_regular_file(target)) {
                        problems.push_back(name + ": " + run.href + " leads to no page");
                        continue;
                    }
                    if (!t.fragment.empty()) fragments[target].emplace_back(name + ": " + run.href, t.fragment);
                    queue.push_back(target);
                }
            }
        }
        for (const auto& [page, wanted] : fragments)
            for (const auto& [from, id] : wanted)
                if (pages.count(page) && pages.at(page).blockWithId(id) >= pages.at(page).blocks.size())
                    problems.push_back(from + " names an anchor the page does not have");
    }
};

std::string upperCased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A resource name as the main screen opens it ("manuals/NAME") as a file of the built manuals.
fs::path pageFile(const std::string& resource) {
    const std::string prefix = "manuals/";
    return kManuals / (resource.rfind(prefix, 0) == 0 ? resource.substr(prefix.size()) : resource) += ".html";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "  " + line + "\n";
    return out;
}

}  // namespace

TEST(ManualPagesTest, EveryPageLinkAnchorAndPictureFromTheContentsExists) {
    const Crawl crawl(kManuals / "tableofcontents.html");
    EXPECT_TRUE(crawl.problems.empty()) << joined(crawl.problems);
    // The manuals the settings page opens are reached from the contents too, and no page in the
    // folder is left unreachable.
    std::set<fs::path> onDisk;
    for (const auto& entry : fs::directory_iterator(kManuals))
        if (entry.path().extension() == ".html") onDisk.insert(entry.path().lexically_normal());
    std::set<fs::path> reached;
    for (const auto& [page, doc] : crawl.pages) reached.insert(page.lexically_normal());
    EXPECT_EQ(reached, onDisk);
    EXPECT_TRUE(reached.count(kManuals / "using-audiobridge.html"));
    EXPECT_TRUE(reached.count(kManuals / "writingtutorialpresets.html"));
}

TEST(ManualPagesTest, EveryModulePictureIsShownOnAPage) {
    const Crawl crawl(kManuals / "tableofcontents.html");
    std::vector<std::string> unused;
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(kManuals / "pictures")) {
        ++count;
        if (!crawl.pictures.count(entry.path().lexically_normal())) unused.push_back(entry.path().filename().string());
    }
    // One picture per module of the panel.
    EXPECT_EQ(count, 27u);
    EXPECT_TRUE(unused.empty()) << "modules the manual does not show:\n" << joined(unused);
}

// The crawl reads the pages as the browser does; this follows a link of each kind through the
// browser itself and looks at a page with pictures.
TEST(ManualPagesTest, BrowserFollowsLinksToPagesAndAnchors) {
    auto browser = std::make_shared<ZVManualBrowser>();
    browser->awakeFromNib();
    browser->setFrame(Rect{{0, 0}, 1000, 700});
    browser->layoutIfNeeded();
    const std::string contents = (kManuals / "tableofcontents.html").string();
    browser->loadURL(contents, "USER MANUAL");
    auto& web = *browser->webView();
    ASSERT_EQ(web.currentPath(), contents);

    web.followLink("filters.html#bank0");
    EXPECT_EQ(web.currentPath(), (kManuals / "filters.html").string());
    EXPECT_EQ(browser->shownTitle(), "FILTERS");
    // The anchor lies far down the page: the view scrolled to it.
    const double scrolled = web.contentOffset();
    EXPECT_GT(scrolled, 700);
    web.followLink("#vcf0");
    EXPECT_LT(web.contentOffset(), scrolled);
    EXPECT_GT(web.contentHeight(), 3 * 700);

    auto shot = platform::ui::renderView(*browser, 1.0);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::gpu::writePNG(SETTINGS_SNAPSHOT_DIR "/manual_filters.png", *shot));

    browser->goHome();
    EXPECT_EQ(web.currentPath(), contents);
    EXPECT_EQ(browser->shownTitle(), "USER MANUAL");
}

// The settings' manual page and the main screen read one table: each entry opens a page whose
// title, in capitals, is the entry's; the page's buttons show those titles in the table's order;
// and on the contents every link to a whole page begins with that page's title.
TEST(ManualPagesTest, MenuEntriesAndContentsLinksAreNamedAsThePagesTheyOpen) {
    for (const ZVManualEntry& entry : kZVManualEntries) {
        SCOPED_TRACE(entry.title);
        const fs::path file = pageFile(entry.page);
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_EQ(upperCased(platform::ui::parseHtml(readFile(file)).title), entry.title);
    }
    ZVManualPanel panel;
    const std::vector<ZVSettingsButton*> buttons = {panel.userManualButton(), panel.usingAudioBridgeButton(),
                                                    panel.writingTutorialPresetsButton()};
    ASSERT_EQ(buttons.size(), kZVManualEntries.size());
    for (size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->currentTitle().value_or(""), kZVManualEntries[i].title);

    const fs::path contents = kManuals / "tableofcontents.html";
    std::vector<std::string> misnamed;
    size_t checked = 0;
    for (const auto& block : platform::ui::parseHtml(readFile(contents)).blocks)
        for (const auto& run : block.runs) {
            const Target t = split(run.href);
            if (run.href.empty() || t.file.empty() || !t.fragment.empty()) continue;
            const std::string title = platform::ui::parseHtml(readFile(kManuals / t.file)).title;
            ++checked;
            if (upperCased(run.text).rfind(upperCased(title), 0) != 0)
                misnamed.push_back(run.href + ": \"" + run.text + "\" for the page \"" + title + "\"");
        }
    EXPECT_GE(checked, 10u);
    EXPECT_TRUE(misnamed.empty()) << joined(misnamed);
}

// CONTACT US and the review prompt's feedback open the manual's help page: it ships with the
// manual and is reached from the contents.
TEST(ManualPagesTest, TheHelpPageShipsAndIsReachedFromTheContents) {
    const fs::path help = pageFile(ZVCorvanViewController::kHelpPage);
    ASSERT_TRUE(fs::is_regular_file(help));
    const Crawl crawl(kManuals / "tableofcontents.html");
    EXPECT_TRUE(crawl.pages.count(help.lexically_normal()));
    EXPECT_FALSE(platform::ui::parseHtml(readFile(help)).title.empty());
}
