// SPDX-License-Identifier: GPL-3.0-or-later
// The layout loader of ZVMetalViewRenderer: file look-up, comments, includes and the XML pass
// that builds the widget trees.

#include <expat.h>

#include <fstream>
#include <iterator>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "ZVLayoutElements.h"
#include "ZVLog.h"
#include "ZVMetalViewRenderer.h"
#include "ZVWidget.h"
#include "ZVWidgetIntegrationProtocol.h"

namespace {

// Includes nested deeper than this are taken as runaway (a cycle is caught before that).
constexpr int kMaxIncludeDepth = 64;
// A layout that grows beyond this through its includes (a file included many times over at
// every level) is refused rather than expanded until memory runs out.
constexpr size_t kMaxExpandedBytes = size_t(16) << 20;
// Elements nested deeper than this make no widget (the panel's own layouts nest about a dozen
// levels): the widget tree is walked recursively when it is laid out, drawn and let go.
constexpr size_t kMaxWidgetDepth = 128;

// The text of a layout resource named "<name>.<extension>" (the first two parts of the name).
bool readLayoutResource(const std::string& fileName, std::string& out) {
    const size_t dot = fileName.find('.');
    const std::string name = fileName.substr(0, dot);
    std::string extension;
    if (dot != std::string::npos) {
        const size_t next = fileName.find('.', dot + 1);
        extension = fileName.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    }
    auto path = ZVDevice::frameworkResourceURL(name, extension);
    if (!path) return false;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxExpandedBytes) {
        zvLog("Layout file %s is larger than %zu bytes; it is not read.", fileName.c_str(), kMaxExpandedBytes);
        return false;
    }
    in.seekg(0, std::ios::beg);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Removes every "<!--" ... "-->" (shortest match, across lines), in one pass: erasing each in
// place would move the rest of the text once per comment.
void removeComments(std::string& text) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find("<!--", from)) != std::string::npos;) {
        const size_t end = text.find("-->", at + 4);
        if (end == std::string::npos) break;
        out.append(text, from, at - from);
        from = end + 3;
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text.swap(out);
}

struct IncludeDirective {
    size_t begin = 0, end = 0;  // the directive's span in the text
    std::string file;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool matchWord(const std::string& text, size_t& at, const char* word) {
    size_t i = at;
    for (const char* w = word; *w; ++w, ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != *w) return false;
    at = i;
    return true;
}

// The directives <Include file="name.ext"/> of a text: names without regard to case, blanks
// between the tag name and "file", none around "=", blanks allowed before "/" and between "/"
// and ">".
std::vector<IncludeDirective> findIncludes(const std::string& text) {
    std::vector<IncludeDirective> found;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        size_t i = at + 1;
        IncludeDirective d;
        d.begin = at;
        ++at;
        if (!matchWord(text, i, "include")) continue;
        size_t blanks = 0;
        while (i < text.size() && isBlank(text[i])) ++i, ++blanks;
        if (blanks == 0 || !matchWord(text, i, "file") || i >= text.size() || text[i] != '=') continue;
        ++i;
        if (i >= text.size() || text[i] != '"') continue;
        const size_t close = text.find('"', i + 1);
        if (close == std::string::npos) continue;
        d.file = text.substr(i + 1, close - i - 1);
        i = close + 1;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i >= text.size() || text[i] != '/') continue;
        ++i;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i >= text.size() || text[i] != '>') continue;
        d.end = i + 1;
        found.push_back(d);
        at = d.end;
    }
    return found;
}

struct ParserContext {
    ZVMetalViewRenderer* renderer;
    bool build;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* ctx = static_cast<ParserContext*>(data);
    if (!ctx->build) return;
    ZVAttributes map;
    for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) map[attributes[i]] = attributes[i + 1];
    ctx->renderer->parserStartElement(name, map);
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* ctx = static_cast<ParserContext*>(data);
    if (ctx->build) ctx->renderer->parserEndElement(name);
}

void parse(ZVMetalViewRenderer* renderer, const std::string& text, bool build) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return;
    ParserContext ctx{renderer, build};
    XML_SetUserData(parser, &ctx);
    XML_SetElementHandler(parser, onStart, onEnd);
    if (build) renderer->parserStartDocument();
    // Errors end the parse silently; what was built so far stays.
    XML_Parse(parser, text.data(), static_cast<int>(std::min<size_t>(text.size(), INT32_MAX)), XML_TRUE);
    if (build) renderer->parserEndDocument();
    XML_ParserFree(parser);
}

}  // namespace

bool ZVMetalViewRenderer::expandIncludes(std::string& text, std::vector<std::string>& chain, int depth,
                                         std::map<std::string, std::string>& files) {
    const std::vector<IncludeDirective> directives = findIncludes(text);
    if (directives.empty()) return true;
    std::string out;
    size_t last = 0;
    for (const IncludeDirective& d : directives) {
        out.append(text, last, d.begin - last);
        last = d.end;
        if (std::find(chain.begin(), chain.end(), d.file) != chain.end() || depth >= kMaxIncludeDepth) {
            // The file is already being expanded further up: expanding it again would never end.
            zvLog("Refusing to include layout file %s inside itself.", d.file.c_str());
            continue;
        }
        // A file included many times is read once per load.
        auto known = files.find(d.file);
        if (known == files.end()) {
            std::string read;
            if (!readLayoutResource(d.file, read)) {
                zvLog("Couldn't find included layout file %s.", d.file.c_str());
                return false;
            }
            known = files.emplace(d.file, std::move(read)).first;
        }
        std::string included = known->second;
        chain.push_back(d.file);
        const bool ok = expandIncludes(included, chain, depth + 1, files);
        chain.pop_back();
        if (!ok) return false;
        out += included;
        if (out.size() > kMaxExpandedBytes) {
            zvLog("Layout includes grow beyond %zu bytes; nothing of the layout is built.", kMaxExpandedBytes);
            return false;
        }
    }
    out.append(text, last, std::string::npos);
    text.swap(out);
    return true;
}

void ZVMetalViewRenderer::loadLayout(const std::string& fileName) {
    std::string text;
    if (!readLayoutResource(fileName, text)) {
        zvLog("Couldn't find layout file %s.", fileName.c_str());
        return;
    }
    removeComments(text);
    std::vector<std::string> chain{fileName};
    std::map<std::string, std::string> files;
    if (!expandIncludes(text, chain, 0, files)) return;
    xmlPassNumber_ = 1;
    parse(this, text, false);
    xmlPassNumber_ = 2;
    parse(this, text, true);
}

void ZVMetalViewRenderer::parserStartDocument() {
    xmlParsingStack_.clear();
    xmlParsingStack_.reserve(32);
    xmlTooDeepSaid_ = false;
    initXMLScaleStack_.clear();
    initXMLOffsetStack_.clear();
}

void ZVMetalViewRenderer::parserEndDocument() {
    xmlParsingStack_.clear();
    initXMLScaleStack_.clear();
    initXMLOffsetStack_.clear();
}

CGPoint ZVMetalViewRenderer::initXMLScale() const {
    return initXMLScaleStack_.empty() ? CGPoint{1.0, 1.0} : initXMLScaleStack_.back();
}

CGPoint ZVMetalViewRenderer::initXMLOffset() const {
    return initXMLOffsetStack_.empty() ? CGPoint{0, 0} : initXMLOffsetStack_.back();
}

void ZVMetalViewRenderer::placeRoot(const std::shared_ptr<ZVWidget>& root) {
    const uint64_t o = root->orientation();
    if (o != 2) portraitRootWidgets_[root->name()] = root;
    if (o != 1) landscapeRootWidgets_[root->name()] = root;
}

void ZVMetalViewRenderer::parserStartElement(const std::string& element, const ZVAttributes& attributes) {
    // The widget the element's own widget joins: the innermost one made so far, carried in each
    // entry so that a long run of elements that make none is not searched at every element.
    std::shared_ptr<ZVWidget> parent = xmlParsingStack_.empty() ? nullptr : xmlParsingStack_.back().innermost;
    StackEntry entry{element, nullptr, parent};
    if (xmlParsingStack_.size() >= kMaxWidgetDepth) {
        if (!xmlTooDeepSaid_)
            zvLog("!!! Layout element %s nests deeper than %zu levels; what is inside makes no widget.",
                  element.c_str(), kMaxWidgetDepth);
        xmlTooDeepSaid_ = true;
    } else if (element == "Scale") {
        initXMLScaleStack_.push_back(CGPoint{zvNumberAttribute(attributes, "x", 1.0), zvNumberAttribute(attributes, "y", 1.0)});
    } else if (element == "Offset") {
        initXMLOffsetStack_.push_back(CGPoint{zvNumberAttribute(attributes, "x", 0.0), zvNumberAttribute(attributes, "y", 0.0)});
    } else if (element != "UI") {
        const auto& table = ZVLayoutElements::xmlElementToClass();
        auto it = table.find(element);
        auto integration = wip_.lock();
        if (it != table.end() && it->second.factory && integration) {
            std::shared_ptr<ZVWidget> widget;
            try {
                widget = it->second.factory(attributes, this, wip_);
            } catch (const std::exception& e) {
                zvLog("!!! Couldn't create %s from layout element %s: %s", it->second.className.c_str(), element.c_str(), e.what());
            }
            if (widget) {
                try {
                    if (parent)
                        parent->addSubWidget(widget);
                    else
                        placeRoot(widget);
                    entry.widget = widget;
                    entry.innermost = widget;
                } catch (const std::invalid_argument& e) {
                    // A relative reference to a widget that does not exist yet (a later sibling,
                    // or a cycle): the widget is left out and its contents join the parent.
                    zvLog("!!! Skipping layout element %s: %s", element.c_str(), e.what());
                }
            }
        }
    }
    xmlParsingStack_.push_back(std::move(entry));
}

void ZVMetalViewRenderer::parserEndElement(const std::string& element) {
    // An element too deep pushed no context to end.
    const bool within = xmlParsingStack_.size() <= kMaxWidgetDepth;
    if (within && element == "Scale") {
        if (!initXMLScaleStack_.empty()) initXMLScaleStack_.pop_back();
    } else if (within && element == "Offset") {
        if (!initXMLOffsetStack_.empty()) initXMLOffsetStack_.pop_back();
    }
    if (!xmlParsingStack_.empty()) xmlParsingStack_.pop_back();
}
