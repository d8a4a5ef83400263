// SPDX-License-Identifier: GPL-3.0-or-later
// The one home every kept file is under, and what each kind of file makes of it when HOME is unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analytics/AnalyticsClient.h"
#include "foundation/HomeFolder.h"
#include "foundation/StorageRoots.h"
#include "foundation/UserDefaults.h"

namespace {

// Sets variables for one test and puts back what was there.
class Environment {
public:
    // A saved nullopt means the variable did not exist, so it is unset again rather than left as
    // an empty string. As a destructor this also runs when a test ends early through a skip.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const char* value) {
        // Only the first change of a name records the old value. A test may set HOME to null and
        // later to "relative"; saving again at the second call would restore the test's own value.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // The text is copied because the pointer from getenv may no longer be valid once
            // setenv or unsetenv changes the variable.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(HomeFolder, TheVariableWhenAbsoluteElseTheAccountsEntry) {
    struct Case {
        const char* variable;  // null: unset
        std::string account;   // the password database's home
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/home/set", "/home/account", "/home/set"},
        {nullptr, "/home/account", "/home/account"},
        {"", "/home/account", "/home/account"},
        {"relative/home", "/home/account", "/home/account"},  // would be the working folder's
        {nullptr, "", ""},                                    // nowhere: the callers refuse
        {nullptr, "not/absolute", ""},
        {"/home/set", "", "/home/set"},
    };
    for (const Case& c : cases) {
        int lookedUp = 0;
        // The account's home is passed as a callable, so the lookup can be put off until it is
        // needed; the counter shows whether that happened.
        const std::string home = platform::homeFolderFrom(c.variable, [&] {
            ++lookedUp;
            return c.account;
        });
        EXPECT_EQ(home, c.expected) << (c.variable ? c.variable : "(unset)") << " / " << c.account;
        // Exactly one lookup for null, "" and relative values, none for an absolute one. The null
        // check comes first, and for "" the first character is the terminator, so indexing is
        // valid.
        EXPECT_EQ(lookedUp, c.variable && c.variable[0] == '/' ? 0 : 1) << "the database only when needed";
    }
}

TEST(HomeFolder, UnsetHomePutsEveryKeptFileInTheAccountsHome) {
    const std::string account = platform::accountHomeFolder();
    if (account.empty() || account[0] != '/') GTEST_SKIP() << "this account has no home in the password database";
    // The base ends in one slash either way: "/root" becomes "/root/", while "/" stays as it is.
    const std::string base = account.back() == '/' ? account : account + "/";
    Environment env;
    // The folder variables go as well as HOME, since one left set by the caller's environment
    // could take the place of the account's home in the paths below.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                             "XDG_VIDEOS_DIR", "CORVAN_DATA_DIR", "CORVAN_SHARED_DIR", "CORVAN_CACHE_DIR"})
        env.set(name, nullptr);

    EXPECT_EQ(platform::homeFolder(), account);
    const platform::StorageRoots roots = platform::defaultStorageRoots();
    EXPECT_EQ(roots.appDocuments, base + ".local/share/corvan/");
    EXPECT_EQ(roots.sharedDocuments, base + ".local/share/corvan/shared/");
    EXPECT_EQ(roots.caches, base + ".cache/corvan/");
    EXPECT_EQ(platform::UserDefaults::defaultRootDirectory(), base + ".config/corvan/");
    EXPECT_EQ(platform::LogFileAnalyticsClient::defaultPath(), base + ".local/state/corvan/usage-events.log");
    EXPECT_EQ(platform::userVideosFolder(), base + "Videos/");

    // A relative HOME counts as none: never the working folder.
    env.set("HOME", "relative");
    EXPECT_EQ(platform::defaultStorageRoots().caches, base + ".cache/corvan/");
    EXPECT_EQ(platform::UserDefaults::defaultRootDirectory(), base + ".config/corvan/");
}

TEST(HomeFolder, AbsoluteXdgFoldersNeedNoHome) {
    Environment env;
    env.set("XDG_CONFIG_HOME", "/x/config");
    // This value ends in a slash and the other two do not; each result must still have a single
    // slash before "corvan".
    env.set("XDG_STATE_HOME", "/x/state/");
    env.set("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(platform::xdgBaseFolder("XDG_CONFIG_HOME", ".config/"), "/x/config/");
    EXPECT_EQ(platform::UserDefaults::defaultRootDirectory(), "/x/config/corvan/");
    EXPECT_EQ(platform::LogFileAnalyticsClient::defaultPath(), "/x/state/corvan/usage-events.log");
    // The shared folder hangs below the data folder, so XDG_DATA_HOME moves it too.
    EXPECT_EQ(platform::defaultStorageRoots().sharedDocuments, "/x/data/corvan/shared/");
}

}  // namespace
