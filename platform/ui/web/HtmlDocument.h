// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small HTML reader for the local pages the program shows (its manuals): headings, paragraphs,
// ordered and unordered lists, links, images, preformatted text, bold, italic and code runs. It
// tolerates broken markup (unclosed and stray tags, bare ampersands) and ignores what it does not
// show (head, style, script, forms, tables as tables). Plain data, no I/O.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

struct HtmlRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool code = false;
    // The link target as written (none: empty).
    std::string href;
    bool operator==(const HtmlRun&) const = default;
};

enum class HtmlBlockKind { heading1, heading2, heading3, paragraph, listItem, preformatted, image, rule };

struct HtmlBlock {
    HtmlBlockKind kind = HtmlBlockKind::paragraph;
    std::vector<HtmlRun> runs;
    // List items: nesting depth (1 for a top-level list) and the marker ("3." or a bullet).
    int depth = 0;
    std::string marker;
    // Blocks inside lists: which outermost list they are in (counted from 1 in document order).
    int list = 0;
    // Images: source as written and the alternative text.
    std::string src, alt;
    // The ids of elements that start in this block (link targets "#id").
    std::vector<std::string> ids;

    // The text of all runs.
    std::string text() const;
};

struct HtmlDocument {
    std::string title;
    std::vector<HtmlBlock> blocks;

    // The first block that carries `id`; none: blocks.size().
    size_t blockWithId(std::string_view id) const;
};

HtmlDocument parseHtml(std::string_view html);

// "&amp;", "&lt;", "&#233;", "&#x1F3B9;" ... decoded; an unknown or broken reference stays as written.
std::string decodeHtmlEntities(std::string_view text);

}  // namespace platform::ui
