// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Property lists (XML and binary) read by our own readers (BinaryPlistReader, XmlPlistReader), which
// decide on the whole file before they build anything, and written through libplist, into and from
// a small value tree:
// dictionaries, arrays, strings, integers, reals, booleans and data. Dates and keyed-archive
// references have no place in the tree: a file holding them is refused with an error naming them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;
using PlistData = std::vector<uint8_t>;

class PlistValue {
public:
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, PlistData, PlistArray, PlistDictionary>;

    PlistValue() = default;
    PlistValue(bool v) : value_(v) {}
    PlistValue(int v) : value_(static_cast<int64_t>(v)) {}
    PlistValue(int64_t v) : value_(v) {}
    PlistValue(double v) : value_(v) {}
    PlistValue(const char* v) : value_(std::string(v)) {}
    PlistValue(std::string v) : value_(std::move(v)) {}
    PlistValue(PlistData v) : value_(std::move(v)) {}
    PlistValue(PlistArray v) : value_(std::move(v)) {}
    PlistValue(PlistDictionary v) : value_(std::move(v)) {}

    const Storage& storage() const { return value_; }
    bool isNone() const { return std::holds_alternative<std::monostate>(value_); }

    // Each accessor answers null when the value is of another kind.
    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const int64_t* integer() const { return std::get_if<int64_t>(&value_); }
    const double* real() const { return std::get_if<double>(&value_); }
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const PlistData* data() const { return std::get_if<PlistData>(&value_); }
    const PlistArray* array() const { return std::get_if<PlistArray>(&value_); }
    const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&value_); }
    // An integer or a real, as a double.
    std::optional<double> number() const;

    // The value under `key` of a dictionary; null for a missing key or a value that is no dictionary.
    const PlistValue* find(const std::string& key) const;
    // Follows dot-separated keys through nested dictionaries ("Style.TextSize").
    const PlistValue* valueForKeyPath(const std::string& keyPath) const;

    friend bool operator==(const PlistValue& a, const PlistValue& b) { return a.value_ == b.value_; }

private:
    Storage value_;
};

enum class PlistFormat { xml, binary };

struct PlistReadResult {
    std::optional<PlistValue> value;
    // Why there is no value; empty on success.
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

// Reads XML or binary (told apart by their first bytes).
PlistReadResult readPropertyList(const uint8_t* bytes, size_t size);
PlistReadResult readPropertyList(const std::vector<uint8_t>& bytes);
PlistReadResult readPropertyListFile(const std::string& path);

// Serialises a value tree; none for a tree holding no value (a default PlistValue) anywhere.
std::optional<std::vector<uint8_t>> writePropertyList(const PlistValue& value, PlistFormat format);
class ResourceBundle;
// The property list "name.plist" of a bundle.
PlistReadResult propertyListResource(const ResourceBundle& bundle, const std::string& name);

}  // namespace platform
