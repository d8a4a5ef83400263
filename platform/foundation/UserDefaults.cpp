// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserDefaults.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "AtomicFile.h"
#include "HomeFolder.h"
#include "ProcessShared.h"

namespace platform {

namespace {

// Keeps settings in property list files, one store per file, shared through a process-wide
// registry. suite makes a store on first use, and its constructor loads the file; later calls
// under the same root return the same object. The typed getters convert what objectForKey finds. A
// change to the set values rewrites the whole file under the store's mutex, and dirty_ remembers a
// failed write for the next change or synchronize. The registry's mutex guards the root and the
// table of stores, not what the stores hold.
struct Registry {
    std::mutex mutex;
    std::string root;  // empty: the default root
    std::map<std::string, std::shared_ptr<UserDefaults>> stores;
};
// Never destroyed, as the other objects of the process (ProcessShared).
Registry& registry() {
    static Registry* r = &ProcessShared::get<Registry>("UserDefaults", [] { return new Registry; });
    return *r;
}

std::string asFolder(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// A suite name as one safe file name.
std::string fileNameOfSuite(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // A leading dot is encoded too, so no suite becomes a hidden file: ".a/b" gives
        // "%2Ea%2Fb". Because '%' is itself encoded, two different names never give the same file
        // name.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Searches arrays and dictionaries to any depth, so a single none value inside makes the whole
// value count.
bool containsNone(const PlistValue& value) {
    if (value.isNone()) return true;
    if (const PlistArray* a = value.array())
        for (const PlistValue& v : *a)
            if (containsNone(v)) return true;
    if (const PlistDictionary* d = value.dictionary())
        for (const auto& [k, v] : *d)
            if (containsNone(v)) return true;
    return false;
}

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // The whole text must be a number: "1e3" gives 1000, while "12px" stops at the 'p' and gives
    // nothing.
    if (end == begin || *end != '\0') return std::nullopt;
    return v;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string UserDefaults::defaultRootDirectory() {
    const std::string base = xdgBaseFolder("XDG_CONFIG_HOME", ".config/");
    return base.empty() ? base : base + "corvan/";
}

std::string UserDefaults::rootDirectory() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().root.empty() ? defaultRootDirectory() : registry().root;
}

void UserDefaults::setRootDirectory(const std::string& folder) {
    // Must be declared before the lock: locals are destroyed in reverse order, so the mutex is
    // free again when the old stores go.
    std::map<std::string, std::shared_ptr<UserDefaults>> dropped;  // released outside the lock
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().root = folder.empty() ? std::string() : asFolder(folder);
    // Whoever still holds a dropped store keeps it with its old path; the next call of suite makes
    // a new one under the new root.
    dropped.swap(registry().stores);
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() { return suite(std::string()); }

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    // Worked out here and not through rootDirectory(), which would lock the same mutex a second
    // time.
    const std::string root = registry().root.empty() ? defaultRootDirectory() : registry().root;
    const std::string file = name.empty() ? "defaults.plist" : "suites/" + fileNameOfSuite(name) + ".plist";
    // Without a home the stores live in memory only: the working folder is no place for them.
    const std::string path = root.empty() ? std::string() : root + file;
    // Stores without a path still need a key of their own, so that each suite stays separate and a
    // repeated call finds the same store.
    std::shared_ptr<UserDefaults>& store = registry().stores[root.empty() ? "\n" + file : path];
    if (!store) store = std::make_shared<UserDefaults>(path);
    return store;
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

void UserDefaults::load() {
    if (path_.empty() || !exists(path_)) return;
    // Anything that is not a readable property list holding a dictionary (a folder, a pipe, a
    // file over the limit, bad bytes) is set aside; the store starts empty.
    std::string bytes;
    std::string why;
    if (readRegularFile(path_, kMaxFileBytes, bytes, &why)) {
        PlistReadResult read = readPropertyList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (read && read.value->dictionary()) {
            values_ = *read.value->dictionary();
            return;
        }
        why = read ? "not a dictionary" : read.error;
    }
    // Keep the bad file for whoever wants to look at it; the next write makes a fresh one.
    setAside_ = moveAsideAsCorrupt(path_);
    std::fprintf(stderr, "defaults: %s is unreadable (%s); starting empty%s%s\n", path_.c_str(), why.c_str(),
                 setAside_.empty() ? "" : ", kept as ", setAside_.c_str());
}

bool UserDefaults::writeLocked() {
    // A store in memory has nothing to write, so it is never left pending, and synchronize reports
    // true for it.
    if (path_.empty()) return dirty_ = false, false;
    const std::optional<std::vector<uint8_t>> bytes = writePropertyList(PlistValue(values_), PlistFormat::xml);
    // Values that cannot be turned into a property list stay in memory, and dirty_ makes the next
    // synchronize try again.
    if (!bytes) return dirty_ = true, false;
    const std::filesystem::path target(path_);
    std::error_code ec;
    // With `ec` a failure to create the folder does not throw; the write below alone decides the
    // result.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const bool ok = writeFileAtomically(path_, bytes->data(), bytes->size());
    dirty_ = !ok;
    return ok;
}

std::optional<PlistValue> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end()) return it->second;
    // A set value hides the registered one, which shows again once the set value is removed.
    it = registered_.find(key);
    if (it != registered_.end()) return it->second;
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    const std::optional<PlistValue> v = objectForKey(key);
    if (!v) return false;
    if (const bool* b = v->boolean()) return *b;
    if (const std::string* s = v->string()) {
        if (*s == "YES" || *s == "yes" || *s == "true" || *s == "TRUE") return true;
        // Any other text counts by its number: "1" gives true, "0.0" and "on" give false.
        const std::optional<double> n = parseNumber(*s);
        return n && *n != 0;
    }
    const std::optional<double> n = v->number();
    return n && *n != 0;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
    const std::optional<PlistValue> v = objectForKey(key);
    if (!v) return 0;
    if (const int64_t* i = v->integer()) return *i;
    if (const bool* b = v->boolean()) return *b ? 1 : 0;
    std::optional<double> n = v->real() ? std::optional<double>(*v->real()) : std::nullopt;
    if (const std::string* s = v->string()) {
        // Whole numbers beyond a double's precision are read exactly.
        char* end = nullptr;
        errno = 0;
        const long long i = std::strtoll(s->c_str(), &end, 10);
        // Text that is not wholly an integer, or is out of range, falls through to the double:
        // "2.9" stops at the point, parses as 2.9 and is cut to 2 by the cast at the end.
        if (!s->empty() && *end == '\0' && errno == 0) return i;
        n = parseNumber(*s);
    }
    // NaN has to be caught here, because both range checks below are false for it and it would
    // reach the cast.
    if (!n || std::isnan(*n)) return 0;
    // Clamped: a cast of an out-of-range double is undefined.
    if (*n >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (*n <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(*n);
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const std::optional<PlistValue> v = objectForKey(key);
    if (!v) return 0;
    if (const bool* b = v->boolean()) return *b ? 1 : 0;
    // Words such as "YES" are understood by boolForKey alone; here, as in integerForKey, they give
    // 0.
    if (const std::string* s = v->string()) return parseNumber(*s).value_or(0);
    return v->number().value_or(0);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const std::optional<PlistValue> v = objectForKey(key);
    if (!v) return std::nullopt;
    if (const std::string* s = v->string()) return *s;
    if (const int64_t* i = v->integer()) return std::to_string(*i);
    if (const double* r = v->real()) {
        char text[32];
        // Seventeen significant digits are enough to read the same double back, so 0.1 becomes
        // "0.10000000000000001".
        std::snprintf(text, sizeof text, "%.17g", *r);
        return std::string(text);
    }
    return std::nullopt;
}

std::optional<PlistData> UserDefaults::dataForKey(const std::string& key) const {
    const std::optional<PlistValue> v = objectForKey(key);
    // Unlike the scalar getters, this one and the array and dictionary getters convert nothing: a
    // value of another kind counts as absent.
    if (v && v->data()) return *v->data();
    return std::nullopt;
}

std::optional<PlistArray> UserDefaults::arrayForKey(const std::string& key) const {
    const std::optional<PlistValue> v = objectForKey(key);
    if (v && v->array()) return *v->array();
    return std::nullopt;
}

std::optional<PlistDictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    const std::optional<PlistValue> v = objectForKey(key);
    if (v && v->dictionary()) return *v->dictionary();
    return std::nullopt;
}

bool UserDefaults::setObject(const PlistValue& value, const std::string& key) {
    if (value.isNone()) {
        // Called before the lock below is taken, since it locks mutex_ itself.
        removeObjectForKey(key);
        return true;
    }
    // Tested before anything changes, so a refused value leaves the stored one in place.
    if (containsNone(value)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    values_[key] = value;
    // The outcome of the write is kept in dirty_ and not returned: true from this method means the
    // value was accepted, and synchronize tells whether it reached the file.
    writeLocked();
    return true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing an absent key writes nothing, unless an earlier write failed; then this call tries
    // that write again.
    if (values_.erase(key) == 0 && !dirty_) return;
    writeLocked();
}

void UserDefaults::registerDefaults(const PlistDictionary& defaults) {
    // Registered values stay out of values_, the only map that is written, so each run has to
    // register them anew. A value containing none is skipped by itself, and the other entries
    // still count.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : defaults)
        if (!containsNone(value)) registered_[key] = value;
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Writes only when an earlier write is still pending; otherwise there is nothing to do and the
    // answer is true.
    return !dirty_ || writeLocked();
}

}  // namespace platform
