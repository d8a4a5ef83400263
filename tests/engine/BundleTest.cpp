// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "TextFiles.h"
#include "Bundle.h"
#include "foundation/StorageRoots.h"

namespace {

// Binary mode keeps the bytes as given, and the stream's destructor closes the file on return, so
// its content is complete before a test reads it. An existing file is truncated first.
void put(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Takes a copy to sort, because folder listings come back in no defined order and the expected
// lists are written in sorted order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A fresh folder per test, removed afterwards without the helpers under test.
class BundleFiles : public ::testing::Test {
protected:
    // Holds no trailing slash; at() adds the separator.
    std::string root;

    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/corvan-bundle-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the links made by
    // the tests need no special care here.
    void TearDown() override { std::filesystem::remove_all(root); }

    std::string at(const std::string& rel) const { return root + "/" + rel; }
    // Returns void because ASSERT_EQ can only be used in functions without a return value. The
    // parent has to exist, as mkdir makes one level: "src" comes before "src/bank".
    void dir(const std::string& rel) const { ASSERT_EQ(mkdir(at(rel).c_str(), 0700), 0) << rel; }
    // The target is stored as written and need not exist. That allows dangling links, and a
    // relative target is resolved from the link's own folder.
    void link(const std::string& target, const std::string& rel) const {
        ASSERT_EQ(symlink(target.c_str(), at(rel).c_str()), 0) << rel;
    }
    // Lists through the standard library, not through Bundle, so dot files and leftover temporary
    // files show up too, whatever Bundle's own listings skip.
    std::vector<std::string> names(const std::string& rel) const {
        std::vector<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(at(rel))) all.push_back(e.path().filename());
        return sorted(all);
    }
};

}  // namespace

TEST(BundlePaths, JoinRootsAndSubFolders) {
    // The arguments are the resource, app document, shared document and cache roots, each ending
    // in a slash. Distinct values show at once when a method uses the wrong root.
    const Bundle b("/res/", "/app/", "/docs/", "/cache/");
    using Fn = std::string (Bundle::*)(const std::string&) const;
    // A member function pointer per row lets one loop cover methods that share the same signature.
    struct Case {
        Fn fn;
        const char* rel;
        const char* expected;
    };
    // Sub-folder methods put exactly one slash before the rest: appPath gives "/docs/app/x" for
    // "/x", and "/docs/app" without a trailing slash for an empty name. The plain root methods
    // append as is, so docPath("") keeps the slash of "/docs/".
    const Case cases[] = {
        {&Bundle::bundlePath, "layouts/main.xml", "/res/layouts/main.xml"},
        {&Bundle::appDocPath, "presets", "/app/presets"},
        {&Bundle::docPath, "recorder.wav", "/docs/recorder.wav"},
        {&Bundle::docPath, "", "/docs/"},
        {&Bundle::cachePath, "x", "/cache/x"},
        {&Bundle::appPath, "settings.crvs", "/docs/app/settings.crvs"},
        {&Bundle::appPath, "/x", "/docs/app/x"},
        {&Bundle::appPath, "", "/docs/app"},
        {&Bundle::presetsPath, "Factory/Bright.crvp", "/docs/presets/Factory/Bright.crvp"},
        {&Bundle::presetsPath, "", "/docs/presets"},
        {&Bundle::timbresPath, "t", "/docs/timbres/t"},
        {&Bundle::ccMapsPath, "m", "/docs/ccmaps/m"},
        {&Bundle::pgmMapsPath, "", "/docs/pgmmaps"},
        {&Bundle::arpeggiosPath, "a.crva", "/docs/arpeggios/a.crva"},
        {&Bundle::appDoc11Path, "presets", "/app/old v1.1/presets"},
        {&Bundle::appDoc11Path, "", "/app/old v1.1"},
        {&Bundle::presetsCachePath, "/p", "/cache/presets/p"},
        {&Bundle::timbresCachePath, "", "/cache/timbres"},
    };
    // The parentheses around b.*c.fn are required, since a call binds tighter than the .*
    // operator.
    for (const Case& c : cases) EXPECT_EQ((b.*c.fn)(c.rel), c.expected) << c.rel;
}

TEST(BundlePaths, NormalizeKeepsThePlaceNamed) {
    // Backslashes count as separators, and "." and empty parts drop out. A ".." takes back the
    // part before it: in "a/../../b" the first one cancels "a", the second finds nothing to cancel
    // and stays, giving "../b". A relative path that cancels out fully becomes empty, not ".".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"a\\b/./c/../d", "a/b/d"},
        {"/x//y/", "/x/y"},
        {"../a", "../a"},
        {"./a/./", "a"},
        {"a/..", ""},
        {"a/../../b", "../b"},
        // Leading ".." cannot be taken back: they stay, so the result never lands back inside
        // the folder that the path climbs out of.
        {"../../a", "../../a"},
        {"x/../../../etc", "../../etc"},
        // Above the root of an absolute path there is only the root; the path stays absolute.
        {"/../a", "/a"},
        {"/a/../../b", "/b"},
        {"/", "/"},
        {"/..", "/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizePath(in), out) << in;
}

TEST_F(BundleFiles, ExistenceAndSizes) {
    put(at("f"), "hello");
    dir("d");
    // A path that exists is expected to be either a file or a folder here, and one that does not
    // exist answers false to all three questions.
    struct Case {
        std::string path;
        bool exists, file, folder;
    };
    const Case cases[] = {
        {at("f"), true, true, false},
        {at("d"), true, false, true},
        {at("missing"), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bundle::exists(c.path), c.exists) << c.path;
        EXPECT_EQ(Bundle::isFile(c.path), c.file) << c.path;
        EXPECT_EQ(Bundle::isDir(c.path), c.folder) << c.path;
    }
    EXPECT_EQ(Bundle::fileSize(at("f")), 5);
    // A file that is not there gives -1, which keeps it distinct from an empty file of size 0.
    EXPECT_EQ(Bundle::fileSize(at("missing")), -1);
}

TEST_F(BundleFiles, WriteStringReplacesWholeAndLeavesNoTemporaryFile) {
    // The explicit length is needed because the text contains a zero byte: 7 characters up to the
    // first newline, 7 for "binary ", the zero, then 6 more make 21. Without it the string would
    // end after 14.
    const std::string text("line 1\nbinary \0 byte\n", 21);
    Bundle::writeString(at("s.txt"), text);
    EXPECT_EQ(Bundle::loadString(at("s.txt")), text);
    // The second text is shorter than the first, so any tail left from the old content would show.
    Bundle::writeString(at("s.txt"), "short");
    EXPECT_EQ(Bundle::loadString(at("s.txt")), "short");
    // Writing an empty string still leaves a file, of size 0; it does not delete the file.
    Bundle::writeString(at("s.txt"), "");
    EXPECT_EQ(Bundle::fileSize(at("s.txt")), 0);
    // Listing the whole folder catches a temporary file under any name.
    EXPECT_EQ(names(""), std::vector<std::string>{"s.txt"});

    // A file that cannot be read loads as an empty string, just like an empty file. Callers that
    // need the difference have to ask exists or fileSize.
    EXPECT_EQ(Bundle::loadString(at("missing")), "");
    Bundle::writeString(at("no/such/folder/x"), "x");  // nothing to create it in: no effect, no throw
    EXPECT_FALSE(Bundle::exists(at("no")));
}

TEST_F(BundleFiles, ReplacingAFileKeepsItsPermissions) {
    put(at("private"), "old");
    // Sets a mode that a newly created file would not normally get, so a replacement that forgets
    // to carry the old mode over is noticed.
    ASSERT_EQ(chmod(at("private").c_str(), 0600), 0);
    Bundle::writeString(at("private"), "new");
    struct stat st;
    ASSERT_EQ(stat(at("private").c_str(), &st), 0);
    // The mask 07777 also covers the set-user, set-group and sticky bits, so none of these may
    // appear either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(slurp(at("private")), "new");
}

TEST_F(BundleFiles, FailedWritesLeaveTheOldContentAndNoLeftovers) {
    dir("target");  // a folder cannot be replaced by a file
    // writeString returns nothing, so a failure can only be seen in what is on disk afterwards.
    Bundle::writeString(at("target"), "x");
    EXPECT_TRUE(Bundle::isDir(at("target")));
    put(at("src"), "data");
    EXPECT_EQ(Bundle::copyFile(at("src"), at("target")), -1);
    // Checked after both failed writes: neither may leave a partly written file beside the target.
    EXPECT_EQ(names(""), (std::vector<std::string>{"src", "target"}));

    // A source that cannot be opened leaves the destination as it was.
    put(at("dst"), "keep");
    // The destination must not be truncated before the source has been opened, or "keep" would be
    // lost.
    EXPECT_EQ(Bundle::copyFile(at("missing"), at("dst")), -1);
    EXPECT_EQ(slurp(at("dst")), "keep");
    // copyFile does not create the parent folder of its destination; it reports an error.
    EXPECT_EQ(Bundle::copyFile(at("src"), at("missing/dst")), -1);
}

TEST_F(BundleFiles, CopyFileReplacesALinkInsteadOfWritingThroughIt) {
    put(at("src"), "new content");
    put(at("elsewhere"), "untouched");
    // Opening "dst" for writing would follow this link and overwrite "elsewhere". The copy has to
    // put a new file in place of the link.
    link(at("elsewhere"), "dst");
    EXPECT_EQ(Bundle::copyFile(at("src"), at("dst")), 0);
    EXPECT_EQ(slurp(at("dst")), "new content");
    EXPECT_EQ(slurp(at("elsewhere")), "untouched");
}

TEST_F(BundleFiles, ListingsSkipDotEntriesAndDSStore) {
    put(at("a"), "");
    put(at(".DS_Store"), "");
    put(at(".hidden"), "");
    dir("sub");
    // Maps each reported name to its folder flag, which also makes the comparison independent of
    // listing order.
    std::map<std::string, bool> seen;
    Bundle::forEachDir(root, [&](const std::string& name, bool isFolder) {
        seen[name] = isFolder;
        return true;
    });
    EXPECT_EQ(seen, (std::map<std::string, bool>{{".hidden", false}, {"a", false}, {"sub", true}}));
    // getDirFilenames leaves out the folder "sub", while other dot files such as ".hidden" are
    // kept.
    EXPECT_EQ(sorted(Bundle::getDirFilenames(root)), (std::vector<std::string>{".hidden", "a"}));

    int calls = 0;
    // Returning false ends the walk. The first call gives 1 < 2 and goes on, the second 2 < 2 and
    // stops, so the third entry is not visited.
    Bundle::forEachDir(root, [&](const std::string&, bool) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);

    // The comma expression counts the call and returns true. The count stays at 2 because a folder
    // that does not exist yields no callbacks.
    Bundle::forEachDir(at("missing"), [&](const std::string&, bool) { return ++calls, true; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(Bundle::getDirFilenames(at("missing")).empty());
}

TEST_F(BundleFiles, FindFileSearchesOneLevelDeep) {
    dir("bank");
    dir("bank/deeper");
    put(at("top.crvp"), "");
    put(at("bank/one.crvp"), "");
    put(at("bank/deeper/two.crvp"), "");
    EXPECT_EQ(Bundle::findFile(root, "top.crvp"), at("top.crvp"));
    EXPECT_EQ(Bundle::findFile(root, "one.crvp"), at("bank/one.crvp"));
    // "two.crvp" lies two folders down, beyond the depth searched, so the answer is the empty
    // string.
    EXPECT_EQ(Bundle::findFile(root, "two.crvp"), "");
    EXPECT_EQ(Bundle::findFile(root, "bank"), at("bank"));  // an entry of that name, folder or not
    EXPECT_EQ(Bundle::findFile(at("missing"), "x"), "");
}

TEST_F(BundleFiles, CopyDirCopiesTheTreeAndLinksAsLinks) {
    dir("outside");
    put(at("outside/secret"), "not part of the tree");
    dir("src");
    dir("src/bank");
    // The ".git" folder is expected to be left out of the copy, whereas the dot file ".order.txt"
    // is expected to be in it.
    dir("src/.git");
    put(at("src/a.crvp"), "A");
    put(at("src/.order.txt"), "order");
    put(at("src/bank/b.crvp"), "B");
    put(at("src/.git/config"), "");
    // Following this link would pull "secret" into the copy, so the link itself has to be
    // recreated.
    link(at("outside"), "src/folder-link");
    // The relative target must be kept word for word; inside the copy it then refers to the copied
    // "a.crvp".
    link("a.crvp", "src/file-link");
    ASSERT_EQ(mkfifo(at("src/pipe").c_str(), 0600), 0);  // reading it would block forever

    // "dst" does not exist yet, so copyDir creates it. Skipping the pipe and ".git" does not count
    // as a failure: the result is still 0.
    EXPECT_EQ(Bundle::copyDir(at("src"), at("dst")), 0);
    EXPECT_EQ(names("dst"), (std::vector<std::string>{".order.txt", "a.crvp", "bank", "file-link", "folder-link"}));
    EXPECT_EQ(slurp(at("dst/a.crvp")), "A");
    EXPECT_EQ(slurp(at("dst/.order.txt")), "order");
    EXPECT_EQ(slurp(at("dst/bank/b.crvp")), "B");
    EXPECT_TRUE(std::filesystem::is_symlink(at("dst/folder-link")));
    EXPECT_EQ(std::filesystem::read_symlink(at("dst/folder-link")), at("outside"));
    EXPECT_EQ(std::filesystem::read_symlink(at("dst/file-link")), "a.crvp");
    struct stat st;
    ASSERT_EQ(stat(at("dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Copying again over the existing copy replaces, and a missing source is an error.
    put(at("src/a.crvp"), "A2");
    // The links made by the first copy are already in "dst", and finding them there must not turn
    // into an error.
    EXPECT_EQ(Bundle::copyDir(at("src"), at("dst")), 0);
    EXPECT_EQ(slurp(at("dst/a.crvp")), "A2");
    EXPECT_EQ(Bundle::copyDir(at("missing"), at("dst2")), -1);
    // A failed start must not leave an empty destination folder behind.
    EXPECT_FALSE(Bundle::exists(at("dst2")));
}

TEST_F(BundleFiles, CopyDirReportsAnIncompleteCopy) {
    dir("src");
    put(at("src/a"), "A");
    put(at("src/b"), "B");
    dir("dst");
    dir("dst/a");  // a folder where the file should go
    // One entry that cannot be copied makes the whole result -1, but the walk goes on to the other
    // entries.
    EXPECT_EQ(Bundle::copyDir(at("src"), at("dst")), -1);
    EXPECT_EQ(slurp(at("dst/b")), "B");  // the rest is still copied
}

TEST_F(BundleFiles, DeleteDirRemovesTheTreeButNothingOutsideIt) {
    dir("outside");
    put(at("outside/keep"), "keep");
    dir("tree");
    dir("tree/sub");
    put(at("tree/sub/f"), "");
    // A folder can only be removed once it is empty, so hidden entries have to be deleted as well.
    put(at("tree/.hidden"), "");
    link(at("outside"), "tree/sub/link-to-folder");
    link(at("outside/keep"), "tree/link-to-file");
    // A check that follows links reports this one as absent, yet it still occupies the folder and
    // has to be removed.
    link(at("nowhere"), "tree/dangling");

    EXPECT_EQ(Bundle::deleteDir(at("tree")), 0);
    // symlink_status does not follow links, so even a link left under this name would count as
    // existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at("tree"))));
    EXPECT_EQ(slurp(at("outside/keep")), "keep");
    EXPECT_EQ(Bundle::deleteDir(at("tree")), -1);
}

TEST_F(BundleFiles, DeleteDirRefusesALinkToAFolder) {
    dir("outside");
    put(at("outside/keep"), "keep");
    link(at("outside"), "link");
    // With a trailing slash the system resolves the link and sees the folder behind it, so a link
    // test on the path as given would pass it. Each spelling has to be refused.
    for (const std::string& path : {at("link"), at("link/"), at("link//")}) {
        EXPECT_EQ(Bundle::deleteDir(path), -1) << path;
        EXPECT_EQ(slurp(at("outside/keep")), "keep");
    }
    put(at("file"), "");
    // A plain file is refused too and stays in place; deleteFile is the call for those.
    EXPECT_EQ(Bundle::deleteDir(at("file")), -1);
    EXPECT_TRUE(Bundle::exists(at("file")));
}

TEST_F(BundleFiles, DeleteFileRefusesDotEntries) {
    EXPECT_EQ(Bundle::deleteFile("."), -1);
    EXPECT_EQ(Bundle::deleteFile(".."), -1);
    put(at("f"), "");
    EXPECT_EQ(Bundle::deleteFile(at("f")), 0);
    EXPECT_FALSE(Bundle::exists(at("f")));
    EXPECT_EQ(Bundle::deleteFile(at("f")), -1);
}

TEST_F(BundleFiles, MakeDirAndRename) {
    // With false as second argument parents are not created, so nothing appears, not even "a".
    Bundle::makeDir(at("a/b/c"), false);
    EXPECT_FALSE(Bundle::exists(at("a")));
    // With true each missing level is made, and "." parts, doubled slashes and a trailing slash in
    // the path do not matter.
    Bundle::makeDir(at("a/./b//c/"), true);
    EXPECT_TRUE(Bundle::isDir(at("a/b/c")));
    Bundle::makeDir(at("a/b/c"), true);  // existing: harmless
    Bundle::makeDir(at("single"), false);
    // "a" is in the list because folders created on the way need the same private mode as the last
    // one.
    for (const char* rel : {"a", "a/b/c", "single"}) {
        struct stat st;
        ASSERT_EQ(stat(at(rel).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << rel;
    }
    Bundle::makeDir("", true);  // nothing to create

    EXPECT_EQ(Bundle::rename(at("a"), at("moved")), 0);
    EXPECT_TRUE(Bundle::isDir(at("moved/b/c")));
    // "a" was moved away by the first rename, so there is no source left and the result is
    // non-zero.
    EXPECT_NE(Bundle::rename(at("a"), at("again")), 0);
}

// ---------------------------------------------------------------------------------------------
// Storage roots on Linux

namespace {
class StorageRoots : public ::testing::Test {
protected:
    // These variables are cleared before each test, so that the settings of the machine running
    // the tests cannot change the results.
    static constexpr const char* kNames[] = {"HOME",           "XDG_DATA_HOME",   "XDG_CACHE_HOME",    "CORVAN_RESOURCES_DIR",
                                             "CORVAN_DATA_DIR", "CORVAN_SHARED_DIR", "CORVAN_CACHE_DIR"};
    // A variable that was unset has no entry here, which keeps it apart from one that was set to
    // an empty string.
    std::map<std::string, std::string> saved_;

    void SetUp() override {
        for (const char* n : kNames) {
            // The value is copied into a string before unsetenv, because the pointer from getenv
            // may not survive a change to the environment.
            if (const char* v = getenv(n)) saved_[n] = v;
            unsetenv(n);
        }
    }
    void TearDown() override {
        for (const char* n : kNames) {
            auto it = saved_.find(n);
            // Variables without a saved value are unset again, which also removes those a test has
            // added.
            if (it != saved_.end())
                setenv(n, it->second.c_str(), 1);
            else
                unsetenv(n);
        }
    }
};
}  // namespace

TEST_F(StorageRoots, XdgDefaults) {
    setenv("HOME", "/home/u", 1);
    platform::StorageRoots r = platform::defaultStorageRoots();
    EXPECT_EQ(r.appDocuments, "/home/u/.local/share/corvan/");
    EXPECT_EQ(r.sharedDocuments, "/home/u/.local/share/corvan/shared/");
    EXPECT_EQ(r.caches, "/home/u/.cache/corvan/");
    // Stops the test here on an empty string, since front() on one is undefined.
    ASSERT_FALSE(r.resources.empty());
    EXPECT_EQ(r.resources.front(), '/');
    EXPECT_TRUE(r.resources.ends_with("/Resources/")) << r.resources;

    // One value comes without a trailing slash and the next with one; both results must have
    // exactly one slash before "corvan".
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    setenv("XDG_CACHE_HOME", "/xdg/cache/", 1);
    r = platform::defaultStorageRoots();
    EXPECT_EQ(r.appDocuments, "/xdg/data/corvan/");
    EXPECT_EQ(r.sharedDocuments, "/xdg/data/corvan/shared/");
    EXPECT_EQ(r.caches, "/xdg/cache/corvan/");

    // Relative or empty XDG values are invalid and ignored.
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("XDG_CACHE_HOME", "", 1);
    r = platform::defaultStorageRoots();
    EXPECT_EQ(r.appDocuments, "/home/u/.local/share/corvan/");
    EXPECT_EQ(r.caches, "/home/u/.cache/corvan/");
}

TEST_F(StorageRoots, OverridesAndNoFoldersCreated) {
    // A real, empty home folder is used so that any folder created while computing the roots can
    // be detected at the end.
    char pattern[] = "/tmp/corvan-roots-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("CORVAN_RESOURCES_DIR", "/opt/corvan/Resources", 1);
    setenv("CORVAN_DATA_DIR", "/data", 1);
    platform::StorageRoots r = platform::defaultStorageRoots();
    EXPECT_EQ(r.resources, "/opt/corvan/Resources/");
    EXPECT_EQ(r.appDocuments, "/data/");
    EXPECT_EQ(r.sharedDocuments, "/data/shared/");  // follows the data folder unless set itself
    // The data override does not affect the cache root, which still comes from HOME.
    EXPECT_EQ(r.caches, home + "/.cache/corvan/");

    // An explicit shared folder wins over the one derived from the data folder, and again a final
    // slash is added only where it is lacking.
    setenv("CORVAN_SHARED_DIR", "/group/", 1);
    setenv("CORVAN_CACHE_DIR", "/caches", 1);
    r = platform::defaultStorageRoots();
    EXPECT_EQ(r.sharedDocuments, "/group/");
    EXPECT_EQ(r.caches, "/caches/");

    EXPECT_TRUE(std::filesystem::is_empty(home));  // computed only, nothing created
    std::filesystem::remove_all(home);
}
