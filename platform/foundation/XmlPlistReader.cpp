// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmlPlistReader.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "Utf8.h"

namespace platform {

namespace {
// Named as well: the sources of a target may be compiled as one.
namespace xml_reader {

// Turns XML property-list text into a PlistValue in one forward pass. parse() walks the tags with
// the cursor p_; element() takes start tags, opening a Frame for a container or reading a leaf at
// once, and deliver() puts a finished value into the innermost frame or, with none open, into the
// root. An end tag pops its frame and delivers it the same way. Steps report failure by returning
// false after fail() has kept a message, and run() then hands back that message instead of a
// value.
constexpr char kMalformed[] = "malformed XML property list";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<int64_t> parseInteger(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    const char* end = s.data() + s.size();
    // The signed parse takes the whole range down to -9223372036854775808. Hexadecimal is not read
    // on this path: "-0x10" stops at the x and gives none.
    if (s.front() == '-') {
        int64_t v = 0;
        const auto r = std::from_chars(s.data(), end, v);
        if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
        return v;
    }
    // Integers are kept in 64 bits; one above the signed range arrives as its two's complement.
    int base = 10;
    // from_chars knows no 0x prefix, even in base 16, so it is cut off here. A bare "0x" is too
    // short for this test, stays decimal and fails at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    uint64_t v = 0;
    const auto r = std::from_chars(s.data(), end, v, base);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    // 18446744073709551615 becomes -1 here; anything larger overflowed from_chars and was refused
    // above.
    return static_cast<int64_t>(v);
}

// from_chars ignores the locale, so the decimal point is '.' on every system. Text left over after
// the number refuses the whole value.
std::optional<double> parseReal(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Collects six bits per character and emits a byte whenever eight are held. "TWE=": T is 19 and W
// is 22, making 1238 with 12 bits held; shifted right by 4 that is 77, 'M'. E then adds 4, and the
// next byte is 97, 'a'.
std::optional<PlistData> base64(std::string_view s) {
    PlistData out;
    out.reserve(s.size() / 4 * 3);
    uint32_t bits = 0;
    int held = 0;
    bool padded = false;
    for (const char c : s) {
        if (isSpace(c)) continue;
        // Once a '=' has been seen only white space and further '=' may follow; a digit after it
        // is refused below.
        if (c == '=') {
            padded = true;
            continue;
        }
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (v < 0 || padded) return std::nullopt;
        // Old bits are shifted out at the top and do no harm: at most 12 are still wanted, and the
        // cast to uint8_t drops those above the byte being taken.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    // Bits left in held, always fewer than eight, make no byte and are dropped.
    return out;
}

// Good for one run() only, since the cursor, the stack and the error are never reset. The text is
// not copied, so it has to stay valid while the reader works.
class Reader {
public:
    Reader(const char* text, size_t size, const PlistReadLimits& limits) : t_(text), n_(size), limits_(limits) {}

    PlistReadResult run() {
        PlistReadResult result;
        if (parse()) {
            result.value = std::move(root_);
        } else {
            result.error = std::move(error_);
        }
        return result;
    }

private:
    // The name is a view into the text, which makes reading a tag free of allocation.
    struct Tag {
        std::string_view name;
        bool closing = false;
        bool empty = false;  // <name/>
    };
    // One open container. The dictionary flag decides whether items or entries is filled; the
    // other stays empty.
    struct Frame {
        bool dictionary = false;
        PlistArray items;
        PlistDictionary entries;
        // A key that has been read and still waits for its value; it must be empty when the
        // dictionary closes.
        std::optional<std::string> key;
    };

    // The first message wins, so a precise reason from deep inside is not replaced by a caller's
    // general one. The result is false, which lets callers return the call itself.
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }
    bool at(size_t i, std::string_view word) const {
        // The test of i comes first because n_ - i is unsigned and would wrap for a position past
        // the end.
        return i <= n_ && n_ - i >= word.size() && std::memcmp(t_ + i, word.data(), word.size()) == 0;
    }
    // Where `word` next starts at or after `from`; n_ when nowhere.
    size_t find(size_t from, std::string_view word) const {
        const std::string_view all(t_, n_);
        const size_t at = from > n_ ? std::string_view::npos : all.find(word, from);
        return at == std::string_view::npos ? n_ : at;
    }
    // Moves the cursor behind the next `end`. A match starts before n_, so n_ from find() can only
    // mean there was none.
    bool skipPast(std::string_view end) {
        const size_t e = find(p_, end);
        if (e == n_) return fail(std::string(kMalformed) + ": unterminated markup");
        p_ = e + end.size();
        return true;
    }

    // Skips white space, comments, processing instructions and (before the top element) the
    // document type declaration, with an internal subset in brackets and quoted literals.
    bool skipMisc(bool prolog) {
        // Goes round until nothing more can be skipped. With prolog false a document type is left
        // at the cursor, where readTag() refuses it because '!' starts no name.
        for (;;) {
            while (p_ < n_ && isSpace(t_[p_])) ++p_;
            if (at(p_, "<!--")) {
                // The opening is stepped over first; otherwise the dashes of "<!-->" would serve
                // as the end of the same comment.
                p_ += 4;
                if (!skipPast("-->")) return false;
            } else if (at(p_, "<?")) {
                p_ += 2;
                if (!skipPast("?>")) return false;
            } else if (prolog && at(p_, "<!DOCTYPE")) {
                bool subset = false;
                for (p_ += 9;; ++p_) {
                    if (p_ >= n_) return fail(std::string(kMalformed) + ": unterminated document type");
                    const char c = t_[p_];
                    // Quoted literals are jumped whole, so a '>' or bracket inside one does not
                    // count. The cursor lands on the closing quote and the loop's own increment
                    // passes it.
                    if (c == '"' || c == '\'') {
                        const size_t e = find(p_ + 1, std::string_view(&c, 1));
                        if (e == n_) return fail(std::string(kMalformed) + ": unterminated document type");
                        p_ = e;
                    } else if (c == '[') {
                        subset = true;
                    } else if (c == ']') {
                        subset = false;
                    } else if (c == '>' && !subset) {
                        // The break skips the loop's increment, so the '>' is passed here.
                        ++p_;
                        break;
                    }
                }
            } else {
                return true;
            }
        }
    }

    // A start or end tag at p_ ('<'); attributes are passed over.
    bool readTag(Tag& tag) {
        ++p_;
        tag.closing = p_ < n_ && t_[p_] == '/';
        if (tag.closing) ++p_;
        const size_t name = p_;
        while (p_ < n_ && isNameChar(t_[p_])) ++p_;
        tag.name = std::string_view(t_ + name, p_ - name);
        if (tag.name.empty()) return fail(kMalformed);
        for (; p_ < n_ && t_[p_] != '>'; ++p_) {
            const char c = t_[p_];
            if (c == '<') return fail(kMalformed);
            if (c == '"' || c == '\'') {
                const size_t e = find(p_ + 1, std::string_view(&c, 1));
                if (e == n_) break;
                p_ = e;
            }
        }
        if (p_ >= n_) return fail(std::string(kMalformed) + ": unterminated tag");
        // Only a slash right before the '>' marks an empty element. Looking one character back is
        // in range because the name holds at least one.
        tag.empty = !tag.closing && t_[p_ - 1] == '/';
        ++p_;
        return true;
    }

    // A character or entity reference at p_ ('&'), appended as UTF-8.
    bool reference(std::string& out) {
        const size_t semi = find(p_, ";");
        // The distance runs from '&' to ';': "&#x10FFFF;" gives 9, so the bound of 12 allows three
        // leading zeros and refuses a stray '&' whose ';' is far off.
        if (semi == n_ || semi - p_ > 12) return fail(std::string(kMalformed) + ": bad character reference");
        const std::string_view name(t_ + p_ + 1, semi - p_ - 1);
        p_ = semi + 1;
        static constexpr struct {
            std::string_view name;
            char c;
        } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
        for (const auto& e : kNamed) {
            if (name == e.name) {
                out += e.c;
                return true;
            }
        }
        // The length test also protects the read of name[1] below.
        if (name.size() < 2 || name[0] != '#') return fail(std::string(kMalformed) + ": unknown entity");
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        uint32_t code = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size())
            return fail(std::string(kMalformed) + ": bad character reference");
        // A reference to zero gets the same message as a raw zero byte, which parse() looks for
        // before anything else.
        if (code == 0) return fail(plist_text::kNul);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return fail(std::string(kMalformed) + ": bad character reference");
        // The checks above meet what appendUtf8 asks of its callers. "&#x20AC;" is appended as the
        // three bytes E2 82 AC.
        appendUtf8(out, code);
        return true;
    }

    // The text of a leaf element up to its end tag: references resolved, comments left out, CDATA
    // sections taken whole. An element inside is refused.
    bool readText(std::string_view element, std::string& out) {
        for (;;) {
            if (p_ >= n_) return fail(std::string(kMalformed) + ": unterminated <" + std::string(element) + ">");
            const char c = t_[p_];
            if (c == '&') {
                if (!reference(out)) return false;
            } else if (c != '<') {
                size_t e = p_;
                while (e < n_ && t_[e] != '<' && t_[e] != '&') ++e;
                out.append(t_ + p_, e - p_);
                p_ = e;
            } else if (at(p_, "<!--")) {
                p_ += 4;
                if (!skipPast("-->")) return false;
            } else if (at(p_, "<![CDATA[")) {
                // The opening is 9 characters long and "]]>" is 3. The content is appended as it
                // stands, so '&' and '<' lose their meaning inside.
                const size_t e = find(p_ + 9, "]]>");
                if (e == n_) return fail(std::string(kMalformed) + ": unterminated CDATA");
                out.append(t_ + p_ + 9, e - p_ - 9);
                p_ = e + 3;
            } else {
                // Any other '<' has to begin the end tag of this element; a nested element or a
                // processing instruction ends in an error.
                Tag tag;
                if (!readTag(tag)) return false;
                if (!tag.closing || tag.name != element)
                    return fail(std::string(kMalformed) + ": <" + std::string(element) + "> not closed");
                return true;
            }
        }
    }

    // Adds to one total for the whole document: decoded keys, strings and data. Reaching the limit
    // exactly is still accepted.
    bool countBytes(uint64_t bytes) {
        count_.bytes += bytes;
        if (count_.bytes > limits_.bytes) return fail(plist_text::tooManyBytes(limits_.bytes));
        return true;
    }

    // Takes each finished value, whether a leaf, an empty container or one just closed, so the
    // rules on keys and on a single root are checked in this one place.
    bool deliver(PlistValue value) {
        if (stack_.empty()) {
            if (haveRoot_) return fail(std::string(kMalformed) + ": more than one value in <plist>");
            root_ = std::move(value);
            haveRoot_ = true;
            return true;
        }
        Frame& f = stack_.back();
        if (!f.dictionary) {
            f.items.push_back(std::move(value));
            return true;
        }
        if (!f.key) return fail(std::string(kMalformed) + ": a value without a key");
        // A key named twice keeps its last value.
        f.entries.insert_or_assign(std::move(*f.key), std::move(value));
        // Moving the string out leaves the optional engaged. Without the reset the next key would
        // be refused as following a key that has no value.
        f.key.reset();
        return true;
    }

    // An empty tag such as <string/> has no end tag to look for, so out stays empty and the cursor
    // does not move.
    bool text(const Tag& tag, std::string& out) {
        if (!tag.empty && !readText(tag.name, out)) return false;
        return true;
    }

    bool element(const Tag& tag) {
        // Every start tag inside <plist> counts, keys and containers too, and it counts before its
        // content is read.
        if (++count_.values > limits_.values) return fail(plist_text::tooManyValues(limits_.values));
        const std::string_view name = tag.name;
        if (name == "array" || name == "dict") {
            // <dict/> and <array/> have no end tag that could close a frame, so they are delivered
            // at once.
            if (tag.empty) return deliver(name == "dict" ? PlistValue(PlistDictionary{}) : PlistValue(PlistArray{}));
            // Checked before the push: with a depth limit of 2, a third container opened inside
            // two others is refused.
            if (stack_.size() >= limits_.depth) return fail(plist_text::kNested);
            stack_.emplace_back();
            stack_.back().dictionary = name == "dict";
            return true;
        }
        std::string s;
        if (name == "key" || name == "string") {
            if (!text(tag, s) || !countBytes(s.size())) return false;
            // Checked once references and CDATA have been joined in, so it covers the text exactly
            // as it will be stored.
            if (!plist_text::isUtf8(s.data(), s.size())) return fail(plist_text::kNotUtf8);
            if (name == "string") return deliver(PlistValue(std::move(s)));
            if (stack_.empty() || !stack_.back().dictionary || stack_.back().key)
                return fail(std::string(kMalformed) + ": a key outside a dictionary or without a value");
            stack_.back().key = std::move(s);
            return true;
        }
        if (name == "data") {
            if (!text(tag, s)) return false;
            std::optional<PlistData> bytes = base64(s);
            if (!bytes) return fail(std::string(kMalformed) + ": bad base64 data");
            // Data counts by its decoded size, not by the length of its base64 text.
            if (!countBytes(bytes->size())) return false;
            return deliver(PlistValue(std::move(*bytes)));
        }
        if (name == "integer" || name == "real") {
            if (!text(tag, s)) return false;
            if (name == "integer") {
                const std::optional<int64_t> v = parseInteger(s);
                return v ? deliver(PlistValue(*v)) : fail(std::string(kMalformed) + ": bad integer");
            }
            const std::optional<double> v = parseReal(s);
            return v ? deliver(PlistValue(*v)) : fail(std::string(kMalformed) + ": bad real");
        }
        if (name == "true" || name == "false") {
            if (!text(tag, s)) return false;
            // <true></true> reads the same as <true/>, and white space between the tags is
            // allowed, but nothing else.
            if (!trimmed(s).empty()) return fail(kMalformed);
            return deliver(PlistValue(name == "true"));
        }
        if (name == "date") return fail(plist_text::kDate);
        return fail(std::string(kMalformed) + ": unknown element <" + std::string(name) + ">");
    }

    bool parse() {
        if (std::memchr(t_, 0, n_)) return fail(plist_text::kNul);
        if (!skipMisc(true)) return false;
        Tag tag;
        // The order matters: readTag() expects the cursor on a '<', and tag is filled only once it
        // has run.
        if (p_ >= n_ || t_[p_] != '<' || !readTag(tag) || tag.closing || tag.name != "plist" || tag.empty)
            return fail(kMalformed);
        for (;;) {
            if (!skipMisc(false)) return false;
            if (p_ >= n_) return fail(std::string(kMalformed) + ": unterminated <plist>");
            // White space and comments are already skipped, so anything but a tag here is stray
            // text.
            if (t_[p_] != '<') return fail(std::string(kMalformed) + ": text between elements");
            if (!readTag(tag)) return false;
            if (!tag.closing) {
                if (!element(tag)) return false;
                continue;
            }
            // With no container open only </plist> may come, and only after a value: an empty
            // <plist></plist> is refused.
            if (stack_.empty()) {
                if (tag.name != "plist" || !haveRoot_) return fail(kMalformed);
                break;
            }
            Frame& f = stack_.back();
            if (tag.name != (f.dictionary ? "dict" : "array") || f.key) return fail(kMalformed);
            // The contents are moved out before pop_back() because f refers into the stack.
            // Delivery comes after the pop, so that the value lands in the parent and not in its
            // own frame.
            PlistValue done = f.dictionary ? PlistValue(std::move(f.entries)) : PlistValue(std::move(f.items));
            stack_.pop_back();
            if (!deliver(std::move(done))) return false;
        }
        // Comments and white space may still follow </plist>; anything else leaves the cursor
        // short of the end.
        if (!skipMisc(false)) return false;
        if (p_ != n_) return fail(std::string(kMalformed) + ": text after </plist>");
        return true;
    }

    const char* t_;
    const size_t n_;
    const PlistReadLimits limits_;
    size_t p_ = 0;
    PlistExpansion count_;
    std::vector<Frame> stack_;
    PlistValue root_;
    bool haveRoot_ = false;
    std::string error_;
};

}  // namespace xml_reader
}  // namespace

// The reader copies what it keeps into its own strings, so the text is needed only until this
// returns.
PlistReadResult readXmlPropertyList(const char* text, size_t size, const PlistReadLimits& limits) {
    return xml_reader::Reader(text, size, limits).run();
}

}  // namespace platform
