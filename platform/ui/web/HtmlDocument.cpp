// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/web/HtmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "foundation/Utf8.h"

namespace platform::ui {

namespace {

// Deeper nesting than this is flattened: a page cannot make the reader recurse or grow without end.
constexpr size_t kMaxNesting = 32;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// A character reference's code point, or U+FFFD where HTML takes none.
uint32_t validCodePoint(uint32_t cp) {
    // Surrogates (0xD800 to 0xDFFF) and values past 0x10FFFF have no valid UTF-8 form, so they are
    // replaced before encoding.
    return cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp;
}

// One parsed tag. Attributes keep their source order, with lowered keys and values whose character
// references are already decoded.
struct Tag {
    std::string name;  // lowered, without "/"
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<std::string, std::string>> attributes;

    // The first of several equal keys wins. A missing attribute and an empty one both give an
    // empty string, so callers cannot tell them apart.
    std::string attribute(std::string_view key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return v;
        return {};
    }
};

// Parses the tag that starts at html[pos] == '<'; on success pos is past its '>'.
std::optional<Tag> readTag(std::string_view html, size_t& pos) {
    // Works on a copy of pos, so a failed parse leaves the caller's position at the '<'.
    size_t i = pos + 1;
    Tag tag;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    // A name must begin with a letter, so the '<' in "a < b" or "<3" is refused here and ends up
    // as text.
    if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i]))) return std::nullopt;
    const size_t nameStart = i;
    while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-')) ++i;
    tag.name = lowered(html.substr(nameStart, i - nameStart));
    while (i < html.size() && html[i] != '>') {
        const unsigned char c = static_cast<unsigned char>(html[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        if (c == '/') {
            // Set by a slash anywhere between attributes, not just by one right before the '>'.
            tag.selfClosing = true;
            ++i;
            continue;
        }
        const size_t keyStart = i;
        // Progress is certain even on odd input: if this loop takes nothing, the character is '=',
        // which is consumed below, and the empty key is then dropped.
        while (i < html.size() && html[i] != '=' && html[i] != '>' && html[i] != '/' &&
               !std::isspace(static_cast<unsigned char>(html[i])))
            ++i;
        std::string key = lowered(html.substr(keyStart, i - keyStart));
        std::string value;
        while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                const size_t end = html.find(quote, i);
                // A quote that is never closed fails the whole tag instead of swallowing the rest
                // of the page as a value.
                if (end == std::string_view::npos) return std::nullopt;
                value = html.substr(i, end - i);
                i = end + 1;
            } else {
                // An unquoted value ends at white space or '>', not at a slash, so href=/a/b keeps
                // its full path.
                const size_t valueStart = i;
                while (i < html.size() && html[i] != '>' && !std::isspace(static_cast<unsigned char>(html[i]))) ++i;
                value = html.substr(valueStart, i - valueStart);
            }
        }
        // Decoding happens once the value's end is known, so a &quot; inside it cannot end the
        // value early.
        if (!key.empty()) tag.attributes.emplace_back(std::move(key), decodeHtmlEntities(value));
    }
    // The input ran out before a '>', so this is not a tag.
    if (i >= html.size()) return std::nullopt;
    pos = i + 1;
    return tag;
}

bool isHeading(const std::string& n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// Tags that end the running block. Lists, list items, pre and headings are also listed, but
// element() handles those before it asks here.
bool isBlockTag(const std::string& n) {
    static const char* const kBlocks[] = {"p",     "div",   "section", "article", "header", "footer", "main",
                                          "nav",   "ul",    "ol",      "li",      "pre",    "blockquote",
                                          "table", "tr",    "dl",      "dt",      "dd",     "figure",
                                          "figcaption", "body", "html", "aside"};
    if (isHeading(n)) return true;
    return std::find_if(std::begin(kBlocks), std::end(kBlocks), [&](const char* b) { return n == b; }) != std::end(kBlocks);
}

// Turns the page into a flat list of blocks in one forward pass. read() cuts the input into text
// and tags; text() adds styled runs to current_, element() updates the open styles and lists, and
// flush() moves a finished block into doc_. Nesting lives in two bounded stacks, not in recursion.
// An instance serves one page, as read() moves its result out and does not reset the state.
class Reader {
public:
    HtmlDocument read(std::string_view html) {
        size_t pos = 0;
        while (pos < html.size()) {
            const char c = html[pos];
            if (c != '<') {
                const size_t next = html.find('<', pos);
                const size_t end = next == std::string_view::npos ? html.size() : next;
                text(html.substr(pos, end - pos));
                pos = end;
                continue;
            }
            // Comments are tested before the other "<!" forms because they may contain '>'. One
            // that is never closed swallows the rest of the input.
            if (html.compare(pos, 4, "<!--") == 0) {
                const size_t end = html.find("-->", pos + 4);
                pos = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            if (pos + 1 < html.size() && (html[pos + 1] == '!' || html[pos + 1] == '?')) {
                const size_t end = html.find('>', pos);
                pos = end == std::string_view::npos ? html.size() : end + 1;
                continue;
            }
            size_t after = pos;
            std::optional<Tag> tag = readTag(html, after);
            if (!tag) {
                // A '<' that starts no tag is text.
                text(html.substr(pos, 1));
                ++pos;
                continue;
            }
            pos = after;
            // Handled before element() because a '<' in a script or style sheet is not markup.
            // Script and style content is dropped; a title is kept apart from the blocks.
            if (!tag->closing && (tag->name == "script" || tag->name == "style" || tag->name == "title")) {
                // Raw text up to the matching end tag.
                const std::string endTag = "</" + tag->name;
                size_t end = pos;
                for (;;) {
                    end = html.find("</", end);
                    // Lowered before comparing, so </SCRIPT> ends <script>. Any other "</" is
                    // stepped over by two characters and the search goes on.
                    if (end == std::string_view::npos || lowered(html.substr(end, endTag.size())) == endTag) break;
                    end += 2;
                }
                const std::string_view raw = html.substr(pos, (end == std::string_view::npos ? html.size() : end) - pos);
                // The first title with visible text wins; later ones are skipped.
                if (tag->name == "title" && doc_.title.empty()) doc_.title = collapsed(decodeHtmlEntities(raw));
                if (end == std::string_view::npos) {
                    pos = html.size();
                } else {
                    const size_t close = html.find('>', end);
                    pos = close == std::string_view::npos ? html.size() : close + 1;
                }
                continue;
            }
            element(*tag);
        }
        // The last block may have no tag after it to end it, so it is stored here.
        flush();
        return std::move(doc_);
    }

private:
    // An inline element that is still open and changes the style of the text inside it; others are
    // never put on the stack.
    struct Inline {
        std::string name;
        bool bold = false, italic = false, code = false;
        std::string href;
    };
    // The counter holds the number given to the last item, so it is raised before each use and
    // starts one below the first number.
    struct List {
        bool ordered = false;
        int counter = 0;
    };

    // White space is written only when another character follows it, which leaves none at either
    // end: "  a \n b " becomes "a b".
    static std::string collapsed(const std::string& s) {
        std::string out;
        bool space = false;
        for (unsigned char c : s) {
            if (std::isspace(c)) {
                space = true;
                continue;
            }
            if (space && !out.empty()) out += ' ';
            space = false;
            out += char(c);
        }
        return out;
    }

    // Flags add up over all open elements, while for links the innermost one wins because later
    // entries overwrite href.
    HtmlRun style() const {
        HtmlRun run;
        for (const Inline& in : inline_) {
            run.bold = run.bold || in.bold;
            run.italic = run.italic || in.italic;
            run.code = run.code || in.code;
            if (!in.href.empty()) run.href = in.href;
        }
        return run;
    }

    // Entities are decoded first, so a line break written as a reference is collapsed, or dropped
    // after <pre>, like a literal one.
    void text(std::string_view raw) {
        if (raw.empty()) return;
        std::string decoded = decodeHtmlEntities(raw);
        if (afterPreStart_) {
            // As browsers do, one line break right after <pre> is dropped, so the text may start on
            // the line below the tag.
            afterPreStart_ = false;
            if (decoded.starts_with("\r\n")) decoded.erase(0, 2);
            else if (decoded.starts_with('\n') || decoded.starts_with('\r')) decoded.erase(0, 1);
        }
        if (!pre_) {
            // Collapse white space; a space at the start of a block or after a space is dropped.
            std::string out;
            for (unsigned char c : decoded) {
                if (std::isspace(c)) {
                    const bool lineStart = out.empty() ? atLineStart() : (out.back() == ' ' || out.back() == '\n');
                    // pendingSpace_ outlives the call, so white space split by a tag still counts
                    // once: "a <b> b</b>" gives "a " and then "b".
                    if (!pendingSpace_ && !lineStart) out += ' ';
                    pendingSpace_ = true;
                    continue;
                }
                pendingSpace_ = false;
                out += char(c);
            }
            decoded = std::move(out);
        }
        // White space between two block tags collapses to nothing and must not create an empty
        // run.
        if (decoded.empty()) return;
        HtmlRun run = style();
        run.text = std::move(decoded);
        if (!current_.runs.empty()) {
            HtmlRun& last = current_.runs.back();
            // Joins text of equal style, so a tag that changes no style does not split a run:
            // "a<span>b</span>" is stored as one run "ab".
            if (last.bold == run.bold && last.italic == run.italic && last.code == run.code && last.href == run.href) {
                last.text += run.text;
                return;
            }
        }
        current_.runs.push_back(std::move(run));
    }

    // Looks at the end of the last stored run, so it also works when that run has another style.
    bool atLineStart() const {
        if (current_.runs.empty()) return true;
        const std::string& t = current_.runs.back().text;
        return t.empty() || t.back() == '\n' || t.back() == ' ';
    }

    // Ends the block in progress; an empty one is dropped but hands its ids to the next.
    void flush() {
        // Trailing spaces go.
        while (!current_.runs.empty()) {
            std::string& t = current_.runs.back().text;
            // For a preformatted block this stops at a line break; its trailing line breaks are
            // taken off in a separate step below.
            while (!t.empty() && (t.back() == ' ' || (t.back() == '\n' && current_.kind != HtmlBlockKind::preformatted)))
                t.pop_back();
            if (!t.empty()) break;
            current_.runs.pop_back();
        }
        if (current_.kind == HtmlBlockKind::preformatted)
            while (!current_.runs.empty() && !current_.runs.back().text.empty() && current_.runs.back().text.back() == '\n')
                current_.runs.back().text.pop_back();
        // Images and rules carry no runs, so they are kept by their kind.
        const bool keep = !current_.runs.empty() || current_.kind == HtmlBlockKind::image || current_.kind == HtmlBlockKind::rule;
        if (keep) {
            // Blocks of one outermost list, nested lists included, get the same number. This
            // relies on a list's end tag flushing before it pops the list.
            if (!lists_.empty()) current_.list = outerLists_;
            doc_.blocks.push_back(std::move(current_));
            current_ = HtmlBlock{};
        } else {
            // In <div id="x"><p>Hi</p></div> the div holds no text of its own, so "x" moves on to
            // the paragraph and a link to it still finds a block.
            std::vector<std::string> ids = std::move(current_.ids);
            current_ = HtmlBlock{};
            current_.ids = std::move(ids);
        }
        // Inside <pre> the next block stays preformatted, so a block tag there does not end the
        // mode.
        current_.kind = pre_ ? HtmlBlockKind::preformatted : HtmlBlockKind::paragraph;
        pendingSpace_ = false;
    }

    // The kind is set after flush(), which needs the old kind for trimming and then resets it.
    void startBlock(HtmlBlockKind kind) {
        flush();
        current_.kind = kind;
    }

    void element(const Tag& tag) {
        const std::string& n = tag.name;
        const std::string id = tag.closing ? std::string() : tag.attribute("id");
        // Any tag, not just text, uses up the chance to drop the first line break; the pre branch
        // sets the flag again for its own start tag.
        afterPreStart_ = false;
        if (n == "br") {
            // A break at the very start of a block is ignored. Elsewhere it becomes a run of its
            // own, and pendingSpace_ swallows white space that follows it.
            if (!current_.runs.empty()) {
                HtmlRun run = style();
                run.text = "\n";
                current_.runs.push_back(std::move(run));
                pendingSpace_ = true;
            }
            return;
        }
        if (n == "hr") {
            // The second flush() stores the rule at once, so that text after it goes into a fresh
            // block.
            startBlock(HtmlBlockKind::rule);
            flush();
            return;
        }
        // An image is a block of its own even in the middle of a sentence: the text before it is
        // flushed, and the text after it starts a new block without the old one's kind.
        if (n == "img") {
            if (tag.closing) return;
            startBlock(HtmlBlockKind::image);
            current_.src = tag.attribute("src");
            current_.alt = collapsed(tag.attribute("alt"));
            if (!id.empty()) current_.ids.push_back(id);
            flush();
            return;
        }
        if (n == "ul" || n == "ol") {
            flush();
            if (tag.closing) {
                // An end tag without an open list is harmless, as the stack is checked first.
                // Start tags beyond kMaxNesting open nothing, and their items join the deepest
                // open list.
                if (!lists_.empty()) lists_.pop_back();
            } else if (lists_.size() < kMaxNesting) {
                // Counted for an outermost list only, so lists nested in it share its number.
                if (lists_.empty()) ++outerLists_;
                List list{n == "ol", 0};
                if (list.ordered) {
                    const std::string start = tag.attribute("start");
                    // At most eight digits are accepted, so std::stoi cannot overflow. start="5"
                    // stores 4 and the first item reads "5."; a sign or other characters leave the
                    // count starting at 1.
                    if (!start.empty() && start.size() < 9 && std::all_of(start.begin(), start.end(), ::isdigit))
                        list.counter = std::stoi(start) - 1;
                }
                lists_.push_back(list);
            }
            if (!id.empty()) current_.ids.push_back(id);
            return;
        }
        if (n == "li") {
            if (tag.closing) {
                flush();
                return;
            }
            startBlock(HtmlBlockKind::listItem);
            // An item outside any list opens an unordered one, so the lists_.back() below is
            // valid. It stays open until an end tag for a list.
            if (lists_.empty()) {
                ++outerLists_;
                lists_.push_back(List{});
            }
            List& list = lists_.back();
            current_.depth = int(lists_.size());
            // Ordered items raise the counter first, so it moves from 2 to 3 for "3.". Unordered
            // ones get a filled bullet at odd depths and a hollow one at even depths.
            current_.marker = list.ordered ? std::to_string(++list.counter) + "." : (lists_.size() % 2 ? "\u2022" : "\u25E6");
            if (!id.empty()) current_.ids.push_back(id);
            return;
        }
        if (n == "pre") {
            flush();
            // A flag and not a depth, so the first </pre> ends the mode even if several were
            // opened.
            pre_ = !tag.closing;
            afterPreStart_ = pre_;
            // Needed because flush() chose the kind while pre_ still had its old value.
            current_.kind = pre_ ? HtmlBlockKind::preformatted : HtmlBlockKind::paragraph;
            if (!id.empty()) current_.ids.push_back(id);
            return;
        }
        if (isHeading(n)) {
            if (tag.closing) {
                flush();
                return;
            }
            const char level = n[1];
            // Levels 4 to 6 share the third heading kind.
            startBlock(level == '1' ? HtmlBlockKind::heading1 : level == '2' ? HtmlBlockKind::heading2 : HtmlBlockKind::heading3);
            if (!id.empty()) current_.ids.push_back(id);
            return;
        }
        if (isBlockTag(n)) {
            // A block inside a list item continues the item's text on a new block of the item's depth.
            const bool inItem = current_.kind == HtmlBlockKind::listItem;
            // In <li><p>Text the item is still empty when <p> arrives. Flushing then would drop it
            // along with its marker, so the paragraph's text fills the item instead.
            if (!(inItem && current_.runs.empty())) {
                flush();
                current_.depth = int(lists_.size());
            }
            if (!id.empty()) current_.ids.push_back(id);
            return;
        }
        // Inline elements.
        if (tag.closing) {
            // Searched from the innermost outwards, so of two open elements with the same name the
            // later one ends. An end tag without a match does nothing.
            for (size_t i = inline_.size(); i-- > 0;)
                if (inline_[i].name == n) {
                    // Only that element ends: a misnested <b><i></b> keeps the italic open.
                    inline_.erase(inline_.begin() + std::ptrdiff_t(i));
                    break;
                }
            return;
        }
        if (!id.empty()) current_.ids.push_back(id);
        // A self-closed element such as <a id="x"/> leaves its id but must not style the text
        // after it, since no end tag would take it off the stack.
        if (tag.selfClosing) return;
        // An anchor's name is a link target just like an id, so it goes into the same list.
        if (n == "a" && !tag.attribute("name").empty()) current_.ids.push_back(tag.attribute("name"));
        Inline in;
        in.name = n;
        in.bold = n == "b" || n == "strong" || n == "th";
        in.italic = n == "i" || n == "em" || n == "cite";
        in.code = n == "code" || n == "kbd" || n == "tt" || n == "samp";
        if (n == "a") in.href = tag.attribute("href");
        // Elements without an effect on style are not stacked, which saves the limited places for
        // those that have one.
        if (!in.bold && !in.italic && !in.code && in.href.empty()) return;
        if (inline_.size() < kMaxNesting) inline_.push_back(std::move(in));
    }

    HtmlDocument doc_;
    HtmlBlock current_;
    // Not cleared by flush(), so a <b> opened around several paragraphs makes all of them bold.
    std::vector<Inline> inline_;
    std::vector<List> lists_;
    bool pre_ = false;
    // Nothing has come since a <pre> start tag.
    bool afterPreStart_ = false;
    int outerLists_ = 0;
    // Set when the last thing seen was white space or a break, so that further white space adds
    // nothing.
    bool pendingSpace_ = false;
};

}  // namespace

// Joins the runs without separators; line breaks appear as "\n" because they are stored as runs or
// inside them.
std::string HtmlBlock::text() const {
    std::string out;
    for (const HtmlRun& run : runs) out += run.text;
    return out;
}

// Returns the first block with the id. With no match the result equals blocks.size(), so it must
// be checked before it is used as an index.
size_t HtmlDocument::blockWithId(std::string_view id) const {
    for (size_t i = 0; i < blocks.size(); ++i)
        for (const std::string& own : blocks[i].ids)
            if (own == id) return i;
    return blocks.size();
}

// Makes a single pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". Names are matched with their case.
std::string decodeHtmlEntities(std::string_view text) {
    static const std::pair<const char*, const char*> kNamed[] = {
        {"amp", "&"},        {"lt", "<"},          {"gt", ">"},          {"quot", "\""},     {"apos", "'"},
        {"nbsp", "\u00A0"},  {"copy", "\u00A9"},   {"reg", "\u00AE"},    {"mdash", "\u2014"}, {"ndash", "\u2013"},
        {"hellip", "\u2026"}, {"rarr", "\u2192"},  {"larr", "\u2190"},   {"uarr", "\u2191"}, {"darr", "\u2193"},
        {"times", "\u00D7"}, {"deg", "\u00B0"},    {"plusmn", "\u00B1"}, {"sharp", "\u266F"}, {"flat", "\u266D"},
        {"lsquo", "\u2018"}, {"rsquo", "\u2019"},  {"ldquo", "\u201C"},  {"rdquo", "\u201D"}, {"bull", "\u2022"},
        {"middot", "\u00B7"}, {"frac12", "\u00BD"}, {"micro", "\u00B5"}, {"eacute", "\u00E9"},
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t semi = text.find(';', i + 1);
        // A semicolon more than 12 characters away is taken as unrelated punctuation, so a bare
        // '&' in running text stays as it is.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        bool done = false;
        if (!name.empty() && name[0] == '#') {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const std::string_view digits = name.substr(hex ? 2 : 1);
            // Eight digits fit in 32 bits in either base (at most 0xFFFFFFFF or 99999999), so
            // std::stoul cannot throw and the cast loses nothing.
            if (!digits.empty() && digits.size() <= 8 &&
                std::all_of(digits.begin(), digits.end(), [&](char c) {
                    return hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c));
                })) {
                platform::appendUtf8(out,
                                     validCodePoint(uint32_t(std::stoul(std::string(digits), nullptr, hex ? 16 : 10))));
                done = true;
            }
        } else {
            for (const auto& [key, value] : kNamed)
                if (name == key) {
                    out += value;
                    done = true;
                    break;
                }
        }
        // On success i lands on the semicolon and the loop's ++i steps past it. Otherwise just the
        // '&' is written and the characters after it are copied by the following turns.
        if (done)
            i = semi;
        else
            out += '&';
    }
    return out;
}

// A new Reader for each call keeps open styles and lists of one page out of the next.
HtmlDocument parseHtml(std::string_view html) { return Reader().read(html); }

}  // namespace platform::ui
