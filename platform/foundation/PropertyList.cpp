// SPDX-License-Identifier: GPL-3.0-or-later
#include "PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "BinaryPlistTable.h"
#include "PlistExpansion.h"
#include "ResourceBundle.h"

namespace platform {

std::optional<double> PlistValue::number() const {
    if (const int64_t* i = integer()) return static_cast<double>(*i);
    if (const double* r = real()) return *r;
    return std::nullopt;
}

const PlistValue* PlistValue::find(const std::string& key) const {
    const PlistDictionary* dict = dictionary();
    if (!dict) return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

const PlistValue* PlistValue::valueForKeyPath(const std::string& keyPath) const {
    const PlistValue* node = this;
    size_t start = 0;
    while (node) {
        const size_t dot = keyPath.find('.', start);
        node = node->find(keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return node;
        start = dot + 1;
    }
    return nullptr;
}

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

// Nesting deeper than this is refused rather than followed (a hostile file could exhaust the stack).
constexpr int kMaximumDepth = 512;

// Strings of the tree are UTF-8. A binary list may mark bytes above 127 as ASCII; libplist passes
// them on unchanged, and writing them again would not give the same text back. Such a string is
// refused.
bool isUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char c = *p++;
        if (c < 0x80) continue;
        int more = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the next byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        for (int i = 0; i < more; ++i, ++p) {
            if (*p < lo || *p > hi) return false;
            lo = 0x80;
            hi = 0xBF;
        }
    }
    return true;
}

constexpr char kNotUtf8[] = "property list holds a string that is not valid UTF-8";

bool convert(plist_t node, PlistValue& out, std::string& error, int depth) {
    if (depth > kMaximumDepth) {
        error = "property list nested too deeply";
        return false;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            out = PlistValue(v != 0);
            return true;
        }
        case PLIST_UINT: {
            // libplist keeps every integer in 64 bits; negative ones arrive as their two's complement.
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            out = PlistValue(static_cast<int64_t>(v));
            return true;
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            out = PlistValue(v);
            return true;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            char* s = nullptr;
            if (plist_get_node_type(node) == PLIST_STRING) {
                plist_get_string_val(node, &s);
            } else {
                plist_get_key_val(node, &s);
            }
            const bool valid = !s || isUtf8(s);
            if (valid) out = PlistValue(std::string(s ? s : ""));
            std::free(s);
            if (!valid) error = kNotUtf8;
            return valid;
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &d, &length);
            PlistData bytes(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + (d ? length : 0));
            std::free(d);
            out = PlistValue(std::move(bytes));
            return true;
        }
        case PLIST_ARRAY: {
            PlistArray items;
            const uint32_t n = plist_array_get_size(node);
            items.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                PlistValue item;
                if (!convert(plist_array_get_item(node, i), item, error, depth + 1)) return false;
                items.push_back(std::move(item));
            }
            out = PlistValue(std::move(items));
            return true;
        }
        case PLIST_DICT: {
            PlistDictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = it != nullptr;
            if (!ok) error = "property list dictionary could not be read";
            while (ok) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                if (!value) {
                    std::free(key);
                    break;
                }
                if (key && !isUtf8(key)) {
                    error = kNotUtf8;
                    std::free(key);
                    ok = false;
                    break;
                }
                PlistValue item;
                ok = convert(value, item, error, depth + 1);
                if (ok) dict[key ? key : ""] = std::move(item);
                std::free(key);
            }
            std::free(it);
            if (!ok) return false;
            out = PlistValue(std::move(dict));
            return true;
        }
        case PLIST_DATE:
            error = "property list holds a date, which is not supported";
            return false;
        case PLIST_UID:
            error = "property list holds a keyed-archive reference, which is not supported";
            return false;
        default:
            error = "property list holds a value of unknown type";
            return false;
    }
}

// libplist follows nesting by recursion, so a small hostile file (a chain of a million one-item
// arrays) overflows the stack inside it. These checks measure the nesting before libplist sees the
// bytes; anything else malformed is left to libplist to refuse.

// XML: count container tags. Strings cannot hold a raw '<', so only a comment could mislead the
// count, and then only towards refusing.
bool xmlNestingWithin(const char* text, size_t size, int maxDepth) {
    int depth = 0;
    size_t end = 0;  // the first '>' at or after i, kept: many tags before one '>' would each look for it
    for (size_t i = 0; i + 1 < size; ++i) {
        if (text[i] != '<') continue;
        const bool closing = text[i + 1] == '/';
        const size_t nameAt = i + (closing ? 2 : 1);
        auto named = [&](const char* name, size_t length) {
            return nameAt + length <= size && std::memcmp(text + nameAt, name, length) == 0 &&
                   (nameAt + length == size || text[nameAt + length] == '>' || text[nameAt + length] == '/' ||
                    text[nameAt + length] == ' ');
        };
        if (!named("array", 5) && !named("dict", 4)) continue;
        // A self-closing "<array/>" opens nothing.
        if (end < nameAt) end = nameAt;
        while (end < size && text[end] != '>') ++end;
        if (closing) {
            --depth;
        } else if (!(end > 0 && end < size && text[end - 1] == '/')) {
            if (++depth > maxDepth) return false;
        }
    }
    return true;
}

// Binary: the longest chain of containers from the top object, walked without recursion; a cycle
// counts as too deep. A damaged table or object is left to libplist to refuse.
bool binaryNestingWithin(const uint8_t* b, size_t size, int maxDepth) {
    const std::optional<BinaryPlistTable> table = BinaryPlistTable::open(b, size);
    if (!table) return true;
    const uint64_t objects = table->objectCount();
    enum : uint8_t { unseen, open, done };
    std::vector<uint8_t> mark(objects, unseen);
    std::vector<int> height(objects, 0);
    struct Frame {
        uint64_t object;
        BinaryPlistTable::Run refs;
        uint64_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](uint64_t object) {
        const std::optional<BinaryPlistTable::Run> refs = table->references(object);
        if (!refs) {
            mark[object] = done;
            return;
        }
        mark[object] = open;
        stack.push_back({object, *refs, 0});
    };
    enter(table->topObject());
    while (!stack.empty()) {
        if (static_cast<int>(stack.size()) > maxDepth) return false;
        Frame& f = stack.back();
        if (f.next == f.refs.count) {
            mark[f.object] = done;
            const int h = height[f.object] + 1;
            stack.pop_back();
            if (!stack.empty()) height[stack.back().object] = std::max(height[stack.back().object], h);
            if (h > maxDepth) return false;
            continue;
        }
        const uint64_t child = table->reference(f.refs, f.next);
        ++f.next;
        if (child >= objects) return true;  // a bad reference: libplist refuses it
        if (mark[child] == open) return false;
        if (mark[child] == done) {
            height[f.object] = std::max(height[f.object], height[child]);
            continue;
        }
        enter(child);
    }
    return true;
}

// libplist asserts (and so ends the process) on a string or key holding a NUL character, which a
// file may well carry: a binary string with a zero byte or a zero UTF-16 unit, an XML text with a
// raw zero byte or a character reference to 0. These are refused before libplist sees them.
bool binaryStringsWithoutNul(const uint8_t* b, size_t size) {
    // Every object, reachable or not, and whatever the reference size: libplist reads some lists
    // whose references are broken.
    const std::optional<BinaryPlistTable> table = BinaryPlistTable::openObjects(b, size);
    if (!table) return true;  // libplist refuses a broken table itself
    for (uint64_t object = 0; object < table->objectCount(); ++object) {
        const std::optional<uint8_t> kind = table->kind(object);
        if (!kind || (*kind != 0x5 && *kind != 0x6 && *kind != 0x7)) continue;  // ASCII, UTF-16, UTF-8 strings
        const uint64_t unit = *kind == 0x6 ? 2 : 1;
        const std::optional<BinaryPlistTable::Run> text = table->contents(object, unit);
        if (!text) continue;
        for (uint64_t i = 0; i < text->count; ++i) {
            const uint8_t* c = b + text->at + i * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
        }
    }
    return true;
}

bool xmlWithoutNul(const char* text, size_t size) {
    if (std::memchr(text, 0, size)) return false;
    for (size_t i = 0; i + 2 < size; ++i) {
        if (text[i] != '&' || text[i + 1] != '#') continue;
        size_t j = i + 2;
        const bool hex = j < size && (text[j] == 'x' || text[j] == 'X');
        if (hex) ++j;
        bool digits = false, nonZero = false;
        for (; j < size && std::isxdigit(static_cast<unsigned char>(text[j])); ++j) {
            if (!hex && !std::isdigit(static_cast<unsigned char>(text[j]))) break;
            digits = true;
            nonZero = nonZero || text[j] != '0';
        }
        if (digits && !nonZero && j < size && text[j] == ';') return false;
    }
    return true;
}

plist_t build(const PlistValue& value, int depth) {
    if (depth > kMaximumDepth) return nullptr;
    const PlistValue::Storage& s = value.storage();
    if (const bool* b = std::get_if<bool>(&s)) return plist_new_bool(*b ? 1 : 0);
    if (const int64_t* i = std::get_if<int64_t>(&s)) return plist_new_uint(static_cast<uint64_t>(*i));
    if (const double* r = std::get_if<double>(&s)) return plist_new_real(*r);
    if (const std::string* str = std::get_if<std::string>(&s)) return plist_new_string(str->c_str());
    if (const PlistData* d = std::get_if<PlistData>(&s))
        return plist_new_data(reinterpret_cast<const char*>(d->data()), d->size());
    if (const PlistArray* a = std::get_if<PlistArray>(&s)) {
        Node arr(plist_new_array());
        for (const PlistValue& item : *a) {
            plist_t child = build(item, depth + 1);
            if (!child) return nullptr;
            plist_array_append_item(arr.get(), child);
        }
        return arr.release();
    }
    if (const PlistDictionary* d = std::get_if<PlistDictionary>(&s)) {
        Node dict(plist_new_dict());
        for (const auto& [key, item] : *d) {
            plist_t child = build(item, depth + 1);
            if (!child) return nullptr;
            plist_dict_set_item(dict.get(), key.c_str(), child);
        }
        return dict.release();
    }
    return nullptr;
}

}  // namespace

PlistReadResult readPropertyList(const uint8_t* bytes, size_t size) {
    PlistReadResult result;
    if (!bytes || size == 0) {
        result.error = "property list is empty";
        return result;
    }
    if (size > std::numeric_limits<uint32_t>::max()) {
        result.error = "property list is too large";
        return result;
    }
    const char* text = reinterpret_cast<const char*>(bytes);
    const uint32_t length = static_cast<uint32_t>(size);
    const bool binary = plist_is_binary(text, length) != 0;
    if (binary ? !binaryNestingWithin(bytes, size, kMaximumDepth) : !xmlNestingWithin(text, size, kMaximumDepth)) {
        result.error = "property list nested too deeply";
        return result;
    }
    // Shared references are counted at every use: libplist copies a shared object into each place.
    const PlistExpansion limit{kPlistNodeLimit, kPlistByteLimit};
    const PlistExpansion expansion =
        binary ? binaryPlistExpansion(bytes, size, limit) : xmlPlistExpansion(text, size, limit);
    if (expansion.values > limit.values || expansion.bytes > limit.bytes) {
        result.error = "property list would expand to more than " + (expansion.values > limit.values
                                                                         ? std::to_string(limit.values) + " values"
                                                                         : std::to_string(limit.bytes) + " bytes");
        return result;
    }
    if (binary ? !binaryStringsWithoutNul(bytes, size) : !xmlWithoutNul(text, size)) {
        result.error = "property list holds a NUL character in a string or key";
        return result;
    }
    plist_t root = nullptr;
    if (binary) {
        plist_from_bin(text, length, &root);
    } else {
        // The XML reader wants the text to end where the buffer does; give it its own terminated copy.
        std::string copy(text, size);
        plist_from_xml(copy.c_str(), length, &root);
    }
    Node owner(root);
    if (!root) {
        result.error = binary ? "malformed binary property list" : "malformed XML property list";
        return result;
    }
    PlistValue value;
    if (!convert(root, value, result.error, 0)) return result;
    result.value = std::move(value);
    return result;
}

PlistReadResult readPropertyList(const std::vector<uint8_t>& bytes) { return readPropertyList(bytes.data(), bytes.size()); }

PlistReadResult readPropertyListFile(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(path);
    if (!bytes) return PlistReadResult{std::nullopt, "cannot read property list " + path};
    PlistReadResult result = readPropertyList(*bytes);
    if (!result) result.error += " (" + path + ")";
    return result;
}

std::optional<std::vector<uint8_t>> writePropertyList(const PlistValue& value, PlistFormat format) {
    Node root(build(value, 0));
    if (!root) return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::xml) {
        plist_to_xml(root.get(), &out, &length);
    } else {
        plist_to_bin(root.get(), &out, &length);
    }
    if (!out) return std::nullopt;
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + length);
    if (format == PlistFormat::xml) {
        plist_to_xml_free(out);
    } else {
        plist_to_bin_free(out);
    }
    return bytes;
}

PlistReadResult propertyListResource(const ResourceBundle& bundle, const std::string& name) {
    const std::optional<std::string> path = bundle.pathForResource(name, "plist");
    if (!path) return PlistReadResult{std::nullopt, "no property list resource " + name + ".plist"};
    return readPropertyListFile(*path);
}

}  // namespace platform
