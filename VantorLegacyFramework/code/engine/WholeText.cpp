// SPDX-License-Identifier: GPL-3.0-or-later
#include "WholeText.h"

#include <string_view>

namespace textformat {

namespace {

// Deeper than any file a writer makes; a fuzzed file of nothing but braces must not exhaust
// the stack.
constexpr int kMaxDepth = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

enum class Token { OpenBrace, OpenBracket, CloseBrace, CloseBracket, Colon, Comma, Text, Word, End };

class Checker {
public:
    explicit Checker(std::string_view text) : text_(text) {}

    bool run(std::string* why) {
        why_ = why;
        const Token first = next();
        if (first == Token::End) return fail("is empty");
        if (first != Token::OpenBrace) return fail("does not open with '{'");
        if (!block(Token::CloseBrace, start_)) return false;
        if (next() != Token::End) return fail("has text after its end, on line " + lineOf(start_) + at(start_));
        return true;
    }

private:
    // One block whose opening character was at `opened`, up to and including its closing one.
    bool block(Token close, size_t opened) {
        if (++depth_ > kMaxDepth) return fail("nests blocks too deeply, on line " + lineOf(opened));
        const char* noun = close == Token::CloseBrace ? "the block" : "the list";
        for (;;) {
            const Token t = next();
            if (t == close) break;
            if (t == Token::End)
                return cutShort(std::string("with ") + noun + " opened on line " + lineOf(opened) + " still open");
            if (t == Token::CloseBrace || t == Token::CloseBracket)
                return fail(std::string("has a '") + text_[start_] + "' on line " + lineOf(start_) + " inside " + noun +
                            " opened on line " + lineOf(opened) + ", which it does not close");
            if (t == Token::Comma) continue;  // commas are the readers' business, trailing ones included
            if (t == Token::Colon) return fail("has a ':' with no key before it, on line " + lineOf(start_));
            const size_t keyAt = start_;
            if (!value(t)) return false;
            // A key and its value; the lists of a cable's ends are keys too.
            const size_t mark = pos_;
            if (next() != Token::Colon) {
                pos_ = mark;
                continue;
            }
            const Token v = next();
            if (v == Token::End) return cutShort("after the key on line " + lineOf(keyAt) + ", before its value");
            // An empty value before the comma is a damaged entry, which the readers pass over;
            // a block that closes after a key is unfinished.
            if (v == Token::Comma) continue;
            if (v == Token::Colon || v == Token::CloseBrace || v == Token::CloseBracket)
                return fail("has a key with no value, on line " + lineOf(keyAt));
            if (!value(v)) return false;
        }
        --depth_;
        return true;
    }

    bool value(Token t) {
        if (t == Token::OpenBrace) return block(Token::CloseBrace, start_);
        if (t == Token::OpenBracket) return block(Token::CloseBracket, start_);
        return true;  // a text or a word; the End, closers and separators were taken by the caller
    }

    // The next token, its first character at start_; pos_ just past it.
    Token next() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
        start_ = pos_;
        if (pos_ >= text_.size()) return Token::End;
        const char c = text_[pos_++];
        switch (c) {
            case '{': return Token::OpenBrace;
            case '[': return Token::OpenBracket;
            case '}': return Token::CloseBrace;
            case ']': return Token::CloseBracket;
            case ':': return Token::Colon;
            case ',': return Token::Comma;
            case '"': return quoted();
            default: break;
        }
        while (pos_ < text_.size() && !isBlank(text_[pos_]) &&
               std::string_view("{}[]:,\"").find(text_[pos_]) == std::string_view::npos)
            ++pos_;
        return Token::Word;
    }

    // A quoted text, as the readers take one: it may hold quotes and run over lines, since a quote
    // ends it only where an entry can end (see closesText).
    Token quoted() {
        for (; pos_ < text_.size(); ++pos_)
            if (text_[pos_] == '"' && closesText(pos_)) {
                ++pos_;
                return Token::Text;
            }
        // The end of the file inside the text: nothing closes what is open around it either, and
        // the caller reports the cut.
        return Token::Text;
    }

    // Whether the quote at `q` ends a text: blanks, then the colon of a key, the end of a list,
    // a comma before the next entry (a quoted key or value, a list, a block or the end of the
    // block), the closing brace of the block, or the end of the file. A hand-made name's stray
    // quote or brace ("x\"}y") is no such place, as the preset reader takes it.
    bool closesText(size_t q) const {
        const size_t n = text_.size();
        size_t p = q + 1;
        while (p < n && isBlank(text_[p])) ++p;
        if (p == n || text_[p] == ':' || text_[p] == ']') return true;
        if (text_[p] == ',') {
            ++p;
            while (p < n && isBlank(text_[p])) ++p;
            return p == n || std::string_view("\"}[{").find(text_[p]) != std::string_view::npos;
        }
        return text_[p] == '}' && (p + 1 == n || text_[p + 1] == ',' || text_[p + 1] == '}' || isBlank(text_[p + 1]));
    }

    bool cutShort(const std::string& what) {
        const size_t size = text_.size();
        const bool lineEnded = size > 0 && text_[size - 1] == '\n';
        const std::string where =
            lineEnded ? "after line " + lineOf(size - 1) : "in the middle of line " + lineOf(size);
        return fail("is cut short: it ends " + where + " (byte " + std::to_string(size) + ") " + what);
    }

    bool fail(const std::string& what) {
        if (why_) *why_ = what;
        return false;
    }

    std::string lineOf(size_t offset) const {
        size_t line = 1;
        for (size_t i = 0; i < offset && i < text_.size(); ++i)
            if (text_[i] == '\n') ++line;
        return std::to_string(line);
    }

    static std::string at(size_t offset) { return " (byte " + std::to_string(offset) + ")"; }

    std::string_view text_;
    size_t pos_ = 0;
    size_t start_ = 0;
    int depth_ = 0;
    std::string* why_ = nullptr;
};

}  // namespace

bool isWholeText(const std::string& text, std::string* why) { return Checker(text).run(why); }

bool isWholeFile(FILE* file, std::string* why) {
    std::string text;
    rewind(file);
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    const bool failed = ferror(file) != 0;
    rewind(file);
    if (failed) {
        if (why) *why = "cannot be read";
        return false;
    }
    return isWholeText(text, why);
}

}  // namespace textformat
