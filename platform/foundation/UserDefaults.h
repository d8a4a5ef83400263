// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Defaults stores: small key-value stores of preferences that outlive the process. The standard
// store belongs to this program; a named suite is shared by every program that names it (the
// desktop program and the plug-in). Each store is one property-list file under the defaults root
// ($XDG_CONFIG_HOME/corvan/, else ~/.config/corvan/):
//   standard store   defaults.plist
//   suite "name"     suites/name.plist (characters other than letters, digits, '.', '-' and '_'
//                    are written %XX, and so is a leading '.', so a name never leaves the folder)
// Every change is written through at once, to a temporary file in the same folder that is then
// renamed over the old one, so a crash leaves either the old or the new file. A file that cannot be
// read or is not a dictionary is renamed aside ("defaults.plist.corrupt", then ".corrupt-2"...)
// and the store starts empty.
//
// Registered defaults answer for keys that have no stored value; they live in memory only.
// Thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "PropertyList.h"

namespace platform {

class UserDefaults {
public:
    // The process's standard store under the current root; the same object on every call.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    // The store of a named suite under the current root; the same object on every call with that
    // name. An empty name gives the standard store.
    static std::shared_ptr<UserDefaults> suite(const std::string& name);

    // $XDG_CONFIG_HOME/corvan/ when the variable holds an absolute path, else ~/.config/corvan/
    // (HomeFolder.h); empty when there is no home, and the stores then keep no file.
    static std::string defaultRootDirectory();
    static std::string rootDirectory();
    // Points the stores handed out from now on at another folder; empty restores the default.
    // Stores handed out earlier keep their files.
    static void setRootDirectory(const std::string& folder);

    // Larger preferences files are taken for damaged.
    static constexpr int64_t kMaxFileBytes = int64_t(16) << 20;

    // A store over one file, read now. A missing file is an empty store; one that cannot be used
    // (unreadable, not a file, too large, no property list holding a dictionary) is moved aside
    // as "<file>.corrupt" and the store starts empty.
    explicit UserDefaults(std::string path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& path() const { return path_; }
    // Where an unreadable file was moved on loading; empty when nothing was moved.
    const std::string& setAsidePath() const { return setAside_; }

    // The stored value, else the registered one; none when neither exists.
    std::optional<PlistValue> objectForKey(const std::string& key) const;
    // Typed reads. Booleans and numbers convert into each other and numeric strings into numbers
    // ("YES" and "true" count as true); anything else, or no value, reads as false / 0.
    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // A string, or a number in text; none for other kinds.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<PlistData> dataForKey(const std::string& key) const;
    std::optional<PlistArray> arrayForKey(const std::string& key) const;
    std::optional<PlistDictionary> dictionaryForKey(const std::string& key) const;

    // Stores a value (a none value removes the key). A tree with a none inside cannot be written
    // and is refused: false, nothing changes.
    bool setObject(const PlistValue& value, const std::string& key);
    void setBool(bool value, const std::string& key) { setObject(PlistValue(value), key); }
    void setInteger(int64_t value, const std::string& key) { setObject(PlistValue(value), key); }
    void setDouble(double value, const std::string& key) { setObject(PlistValue(value), key); }
    void removeObjectForKey(const std::string& key);
    // Adds to the registered defaults (a key registered again takes the new value).
    void registerDefaults(const PlistDictionary& defaults);

    // Writes the stored values if the last write failed; true when the file holds them.
    bool synchronize();

private:
    void load();
    bool writeLocked();

    const std::string path_;
    std::string setAside_;
    mutable std::mutex mutex_;
    PlistDictionary values_;
    PlistDictionary registered_;
    bool dirty_ = false;
};

}  // namespace platform
