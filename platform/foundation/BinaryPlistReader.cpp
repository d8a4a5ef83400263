// SPDX-License-Identifier: GPL-3.0-or-later
#include "BinaryPlistReader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "BinaryPlistTable.h"
#include "Utf8.h"

namespace platform {

namespace {
// Named as well: the sources of a target may be compiled as one.
namespace binary_reader {

using Run = BinaryPlistTable::Run;

constexpr char kMalformed[] = "malformed binary property list";
constexpr char kBadReference[] = "malformed binary property list: a reference names no object";
constexpr char kSelf[] = "property list holds a container inside itself";
constexpr char kKeyNotString[] = "malformed binary property list: a dictionary key is no string";
constexpr char kNotUtf16[] = "property list holds a string that is not valid UTF-16";

enum Kind : uint8_t {
    kSimple = 0x0,
    kInteger = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAscii = 0x5,
    kUtf16 = 0x6,
    kUtf8 = 0x7,
    kUid = 0x8,
    kArray = 0xA,
    kSet = 0xC,
    kDictionary = 0xD,
};

bool isContainer(uint8_t kind) { return kind == kArray || kind == kSet || kind == kDictionary; }
bool isString(uint8_t kind) { return kind == kAscii || kind == kUtf16 || kind == kUtf8; }

uint64_t bigEndian(const uint8_t* p, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

unsigned unitAt(const uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }

// Decodes UTF-16 units into `out` (when given); false for a unit of 0 (`nul` set) or a lone surrogate.
bool utf16(const uint8_t* p, uint64_t units, std::string* out, uint64_t& utf8Bytes, bool& nul) {
    utf8Bytes = 0;
    for (uint64_t i = 0; i < units; ++i) {
        uint32_t c = unitAt(p + 2 * i);
        if (c == 0) {
            nul = true;
            return false;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == units) return false;
            const unsigned low = unitAt(p + 2 * (i + 1));
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        utf8Bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (out) appendUtf8(*out, c);
    }
    return true;
}

// The single pass that decides. Each object's verdict is kept by its number, and the scan of a
// string by its offset, so that no byte of the file is looked at twice however often it is named;
// what a walk costs counts against the limits too (every object reached and every byte scanned is
// part of what the list expands to), so that even objects overlapping in the file cannot make it
// grow faster than the file.
class Checker {
public:
    Checker(const BinaryPlistTable& table, const uint8_t* bytes, const PlistReadLimits& limits)
        : t_(table), b_(bytes), limits_(limits), over_{limits.values + 1, limits.bytes + 1} {}

    // Empty when the list may be built.
    std::string run() {
        Frame root{~uint64_t{0}, {0, 1}, 0, {0, 0}, 0, false};
        stack_.push_back(root);
        if (!reach(t_.topObject(), false)) return error_;
        while (stack_.size() > 1) {
            Frame& f = stack_.back();
            if (f.next == f.refs.count) {
                if (!finish()) return error_;
                continue;
            }
            const uint64_t child = t_.reference(f.refs, f.next);
            const bool key = f.dictionary && f.next < f.refs.count / 2;
            ++f.next;
            if (!reach(child, key)) return error_;
        }
        return passed(stack_.front().sum) ? error_ : std::string();
    }

private:
    // An object reached: open (a container on the stack) or done, with what it expands to and the
    // containers it nests. Kept only for objects reached, which the limits bound, not for the
    // whole table, which a small file can make enormous.
    struct Seen {
        PlistExpansion expansion;
        size_t height = 0;
        bool done = false;
        bool string = false;
    };
    struct Frame {
        uint64_t object;
        Run refs;
        uint64_t next;
        PlistExpansion sum;
        size_t height;  // of the tallest child container
        bool dictionary;
    };

    uint64_t addUpTo(uint64_t a, uint64_t b, uint64_t cap) const { return b >= cap - a ? cap : a + b; }
    bool passed(const PlistExpansion& e) {
        if (e.values >= over_.values) {
            error_ = plist_text::tooManyValues(limits_.values);
            return true;
        }
        if (e.bytes >= over_.bytes) {
            error_ = plist_text::tooManyBytes(limits_.bytes);
            return true;
        }
        return false;
    }
    // Adds a finished child to the frame on top; false once past a limit.
    bool addToTop(const Seen& child) {
        Frame& f = stack_.back();
        f.sum = {addUpTo(f.sum.values, child.expansion.values, over_.values),
                 addUpTo(f.sum.bytes, child.expansion.bytes, over_.bytes)};
        f.height = std::max(f.height, child.height);
        return !passed(f.sum);
    }
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    bool reach(uint64_t object, bool asKey) {
        if (object >= t_.objectCount()) return fail(kBadReference);
        if (const auto it = seen_.find(object); it != seen_.end()) {
            const Seen& s = it->second;
            if (!s.done) return fail(kSelf);
            if (asKey && !s.string) return fail(kKeyNotString);
            // The frames on the stack are the path, below it the holder of the top object.
            if (stack_.size() - 1 + s.height > limits_.depth) return fail(plist_text::kNested);
            return addToTop(s);
        }
        const uint64_t o = t_.offset(object);
        if (o >= t_.end()) return fail(kMalformed);
        const uint8_t kind = b_[o] >> 4;
        if (asKey && !isString(kind)) return fail(kKeyNotString);
        if (isContainer(kind)) {
            if (stack_.size() > limits_.depth) return fail(plist_text::kNested);
            const std::optional<Run> refs = t_.references(object);
            if (!refs) return fail(kMalformed);
            // Every reference is a use, and so a value of the expansion.
            work_.values = addUpTo(work_.values, refs->count, over_.values);
            if (passed(work_)) return false;
            seen_[object] = Seen{};
            stack_.push_back({object, *refs, 0, {1, 0}, 0, kind == kDictionary});
            return true;
        }
        uint64_t bytes = 0;
        if (!leaf(object, o, kind, bytes)) return false;
        const Seen& s = seen_[object] = Seen{{1, std::min(bytes, over_.bytes)}, 0, true, isString(kind)};
        return addToTop(s);
    }

    bool finish() {
        const Frame f = stack_.back();
        stack_.pop_back();
        const Seen& s = seen_[f.object] = Seen{f.sum, f.height + 1, true, false};
        return addToTop(s);
    }

    bool leaf(uint64_t object, uint64_t o, uint8_t kind, uint64_t& bytes) {
        const unsigned low = b_[o] & 0x0F;
        switch (kind) {
            case kSimple:
                if (b_[o] != 0x08 && b_[o] != 0x09) return fail(plist_text::kUnknown);
                return true;
            case kInteger:
            case kReal:
                if (kind == kInteger ? low > 4 : (low != 2 && low != 3)) return fail(kMalformed);
                if ((uint64_t{1} << low) > t_.end() - o - 1) return fail(kMalformed);
                return true;
            case kDate: return fail(plist_text::kDate);
            case kUid: return fail(plist_text::kUid);
            case kData:
            case kAscii:
            case kUtf8:
            case kUtf16: break;
            default: return fail(plist_text::kUnknown);
        }
        const std::optional<Run> run = t_.contents(object, kind == kUtf16 ? 2 : 1);
        if (!run) return fail(kMalformed);
        if (kind == kData) {
            bytes = run->count;
            return true;
        }
        if (const auto it = scanned_.find(o); it != scanned_.end()) {
            bytes = it->second;
            return true;
        }
        // At least a byte of text per unit scanned, counted before the scan.
        work_.bytes = addUpTo(work_.bytes, run->count, over_.bytes);
        if (passed(work_)) return false;
        const uint8_t* p = b_ + run->at;
        if (kind == kUtf16) {
            bool nul = false;
            if (!utf16(p, run->count, nullptr, bytes, nul)) return fail(nul ? plist_text::kNul : kNotUtf16);
        } else {
            if (std::memchr(p, 0, run->count)) return fail(plist_text::kNul);
            if (!plist_text::isUtf8(reinterpret_cast<const char*>(p), run->count)) return fail(plist_text::kNotUtf8);
            bytes = run->count;
        }
        scanned_.emplace(o, bytes);
        return true;
    }

    const BinaryPlistTable& t_;
    const uint8_t* b_;
    const PlistReadLimits limits_;
    const PlistExpansion over_;
    std::unordered_map<uint64_t, Seen> seen_;
    std::unordered_map<uint64_t, uint64_t> scanned_;
    std::vector<Frame> stack_;
    PlistExpansion work_;
    std::string error_;
};

// Builds the tree of a list the checker passed: every use of a shared object becomes a copy of its
// own, which the checker has bounded.
PlistValue leafValue(const BinaryPlistTable& t, const uint8_t* b, uint64_t object) {
    const uint64_t o = t.offset(object);
    const uint8_t kind = b[o] >> 4;
    const unsigned low = b[o] & 0x0F;
    switch (kind) {
        case kSimple: return PlistValue(b[o] == 0x09);
        case kInteger: {
            // Integers are kept in 64 bits; of a 16-byte one, the low eight bytes.
            const unsigned size = 1u << low;
            const unsigned take = std::min(size, 8u);
            return PlistValue(static_cast<int64_t>(bigEndian(b + o + 1 + (size - take), take)));
        }
        case kReal: {
            if (low == 2) {
                const auto bits = static_cast<uint32_t>(bigEndian(b + o + 1, 4));
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                return PlistValue(static_cast<double>(f));
            }
            const uint64_t bits = bigEndian(b + o + 1, 8);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return PlistValue(d);
        }
        case kData: {
            const Run run = *t.contents(object, 1);
            return PlistValue(PlistData(b + run.at, b + run.at + run.count));
        }
        case kUtf16: {
            const Run run = *t.contents(object, 2);
            std::string text;
            uint64_t bytes = 0;
            bool nul = false;
            utf16(b + run.at, run.count, &text, bytes, nul);
            return PlistValue(std::move(text));
        }
        default: {
            const Run run = *t.contents(object, 1);
            return PlistValue(std::string(reinterpret_cast<const char*>(b + run.at), run.count));
        }
    }
}

PlistValue build(const BinaryPlistTable& t, const uint8_t* b) {
    struct Frame {
        Run refs;
        uint64_t next = 0;
        bool dictionary = false;
        PlistArray items;
        std::vector<std::string> keys;
        PlistDictionary entries;
    };
    std::vector<Frame> stack;
    PlistValue result;
    auto enter = [&](uint64_t object) -> std::optional<PlistValue> {
        const uint8_t kind = b[t.offset(object)] >> 4;
        if (!isContainer(kind)) return leafValue(t, b, object);
        Frame f;
        f.refs = *t.references(object);
        f.dictionary = kind == kDictionary;
        stack.push_back(std::move(f));
        return std::nullopt;
    };
    auto deliver = [&](PlistValue value) {
        if (stack.empty()) {
            result = std::move(value);
            return;
        }
        Frame& f = stack.back();
        if (!f.dictionary) {
            f.items.push_back(std::move(value));
        } else if (f.keys.size() < f.refs.count / 2) {
            f.keys.push_back(std::move(*value.string()));
        } else {
            // A key named twice keeps its last value.
            f.entries.insert_or_assign(f.keys[f.next - 1 - f.keys.size()], std::move(value));
        }
    };
    if (std::optional<PlistValue> top = enter(t.topObject())) return std::move(*top);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.refs.count) {
            PlistValue done = f.dictionary ? PlistValue(std::move(f.entries)) : PlistValue(std::move(f.items));
            stack.pop_back();
            deliver(std::move(done));
            continue;
        }
        const uint64_t child = t.reference(f.refs, f.next);
        ++f.next;
        if (std::optional<PlistValue> leaf = enter(child)) deliver(std::move(*leaf));
    }
    return result;
}

}  // namespace binary_reader
}  // namespace

PlistReadResult readBinaryPropertyList(const uint8_t* bytes, size_t size, const PlistReadLimits& limits) {
    PlistReadResult result;
    const std::optional<BinaryPlistTable> table = BinaryPlistTable::open(bytes, size);
    if (!table) {
        result.error = binary_reader::kMalformed;
        return result;
    }
    result.error = binary_reader::Checker(*table, bytes, limits).run();
    if (result.error.empty()) result.value = binary_reader::build(*table, bytes);
    return result;
}

}  // namespace platform
