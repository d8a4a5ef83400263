// SPDX-License-Identifier: GPL-3.0-or-later
#include "PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "BinaryPlistReader.h"
#include "PlistReading.h"
#include "ResourceBundle.h"
#include "XmlPlistReader.h"

namespace platform {

// Gives typed access to a property list tree and moves such trees to and from bytes. Reading picks
// the binary or XML reader by the leading bytes, and the file and resource functions narrow down
// to that same entry point, adding their own error text on the way. Writing goes the other way:
// the tree is first rebuilt as library nodes, then serialised in the chosen format and copied into
// a vector.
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

// Walks one dictionary per dot-separated part: "a.b" finds "a" here, then "b" inside it. A missing
// key, or a value on the way that is not a dictionary, makes find return null and ends the loop.
// Keys that themselves contain a dot cannot be reached this way, and an empty path looks up the
// empty key.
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

namespace plist_text {

bool isUtf8(const char* text, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + size;
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) continue;
        int more = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the next byte
        // C0 and C1 are left out because they could only begin an overlong form of an ASCII
        // character.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // After E0 a second byte below A0 would encode a value under U+0800, which fits in two
            // bytes.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        for (int i = 0; i < more; ++i, ++p) {
            // Running out of bytes inside a sequence is refused too: E2 82 at the end of the text
            // fails on its missing third byte.
            if (p == end || *p < lo || *p > hi) return false;
            // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
            lo = 0x80;
            hi = 0xBF;
        }
    }
    return true;
}

}  // namespace plist_text

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, PlistFree>;

// Written no deeper than the readers read, so that whatever is written can be read back; the
// library's writer recurses, and so does this.
plist_t build(const PlistValue& value, size_t depth) {
    const PlistValue::Storage& s = value.storage();
    if (const bool* b = std::get_if<bool>(&s)) return plist_new_bool(*b ? 1 : 0);
    if (const int64_t* i = std::get_if<int64_t>(&s)) return plist_new_uint(static_cast<uint64_t>(*i));
    if (const double* r = std::get_if<double>(&s)) return plist_new_real(*r);
    if (const std::string* str = std::get_if<std::string>(&s)) return plist_new_string(str->c_str());
    if (const PlistData* d = std::get_if<PlistData>(&s))
        return plist_new_data(reinterpret_cast<const char*>(d->data()), d->size());
    // `depth` containers hold this one.
    if (depth >= kPlistDepthLimit) return nullptr;
    // The root is built at depth 0, so 64 nested containers pass and a 65th is refused, while a
    // plain value inside the 64th is still written.
    if (const PlistArray* a = std::get_if<PlistArray>(&s)) {
        // Owned here until release, so giving up on a child also frees the items already appended.
        Node arr(plist_new_array());
        for (const PlistValue& item : *a) {
            plist_t child = build(item, depth + 1);
            if (!child) return nullptr;
            // The array takes over the child, which is why the child has no owner of its own; the
            // dictionary below works alike.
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
    if (!bytes || size == 0) return PlistReadResult{std::nullopt, "property list is empty"};
    // The array also holds a terminating NUL, hence the explicit 8 in the comparison. Input
    // without this prefix, or shorter than it, goes to the XML reader.
    constexpr char kBinaryMagic[] = "bplist00";
    if (size >= 8 && std::memcmp(bytes, kBinaryMagic, 8) == 0) return readBinaryPropertyList(bytes, size);
    return readXmlPropertyList(reinterpret_cast<const char*>(bytes), size);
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
    // One value that cannot be built fails the whole write; no partial list comes out.
    if (!root) return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    if (format == PlistFormat::xml) {
        plist_to_xml(root.get(), &out, &length);
    } else {
        plist_to_bin(root.get(), &out, &length);
    }
    // Still null when the library produced nothing. Otherwise the buffer belongs to the library,
    // so it is copied and then released with the function matching its format.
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
