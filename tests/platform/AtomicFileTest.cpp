// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FaultInjection.h"
#include "TextFiles.h"

namespace {

namespace fs = std::filesystem;

// The unnamed stream closes at the end of the statement, so the bytes are on disk before the
// caller's next step. An existing file is truncated, and a failure to open or write goes
// unreported.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string and holds
        // the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "corvan-atomic-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern + "/";
    }
    void TearDown() override { fs::remove_all(root); }

    // Ends in a slash, so tests append a name directly.
    std::string root;
};

using Writer = std::function<bool(const std::string& path, const std::string& bytes)>;

// The placement tells a test what to arrange and expect: a `replace` writer may start over an old
// file, while a `newName` writer needs the name to be free.
struct NamedWriter {
    const char* name;
    Writer write;
    platform::Placement placement;
};

// Each way a user file is written: through the stream, by a library that takes a file name,
// as a copy, and as a new file that must not replace anything.
std::vector<NamedWriter> writers(const std::string& root) {
    // Each writer returns true only when the target is in place. The copy writer ignores the bytes
    // it is given and reads root + "source", so a test must put the same bytes there before each
    // call.
    return {
        {"stream", [](const std::string& path, const std::string& bytes) { return platform::writeFileAtomically(path, bytes); },
         platform::Placement::replace},
        {"by name",
         [](const std::string& path, const std::string& bytes) {
             // Declared before the file is opened, so it outlives the handle, and each early
             // return destroys it uncommitted.
             platform::AtomicPath target(path);
             FILE* file = fopen(target.tempPath().c_str(), "wb");
             if (!file) return false;
             // The result is kept instead of returned at once, so that fclose still runs after a
             // short write. fclose has its own check because buffered bytes may reach the disk,
             // and fail, only there.
             const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
             // A library that sees its write fail gives up; the temporary file goes with `target`.
             if (fclose(file) != 0 || !written) return false;
             // Comes after the close: committing earlier could give the final name to a file whose
             // last bytes were still in the buffer.
             return target.commit();
         },
         platform::Placement::replace},
        {"copy",
         // The source, made beforehand, holds the same bytes.
         [root](const std::string& path, const std::string&) { return platform::copyFileAtomically(root + "source", path); },
         platform::Placement::replace},
        {"new name",
         [](const std::string& path, const std::string& bytes) {
             return platform::writeFileAtomically(path, bytes, nullptr, platform::Placement::newName);
         },
         platform::Placement::newName},
    };
}

}  // namespace

// Runs every writer against every fault that applies to it. Four writers and four faults make 16
// pairs; the taken name is skipped for the three replacing writers, which leaves 13. Each pair
// must return false, leave the folder listing and old bytes as they were, and report the path on
// stderr.
TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFileByteForByteLeavesNothingBehindAndSaysSo) {
    const std::string old = "the earlier content\n";
    const std::string fresh(8192, 'n');  // beyond what the stream buffers, beyond the disk-full cap
    struct Fault {
        const char* name;
        // Prepares root + "x/target" (the folder exists); returns the path to write.
        std::function<std::string(const std::string& folder)> arrange;
        // Set where the fault stops only a writer that must not replace. For the others an
        // existing file is the normal case, and the write would succeed.
        bool newNameOnly = false;
    };
    const std::vector<Fault> faults = {
        {"disk full",
         [&](const std::string& folder) {
             put(folder + "target", old);
             return folder + "target";
         }},
        {"a folder stands at the name",
         [&](const std::string& folder) {
             fs::create_directory(folder + "target");
             // Gives the folder some content, so the checks can tell that it survived and was not
             // swapped for an empty one.
             put(folder + "target/inside", old);
             return folder + "target";
         }},
        {"the folder is missing", [&](const std::string& folder) { return folder + "missing/target"; }},
        {"a new name that is taken",
         [&](const std::string& folder) {
             put(folder + "target", old);
             return folder + "target";
         },
         true},
    };
    for (const NamedWriter& writer : writers(root)) {
        for (const Fault& fault : faults) {
            if (fault.newNameOnly && writer.placement != platform::Placement::newName) continue;
            SCOPED_TRACE(std::string(writer.name) + ", " + fault.name);
            const std::string folder = root + "x/";
            // Each pair starts from an empty folder, so a file left by one writer cannot show up
            // in the listing of the next.
            fs::remove_all(folder);
            fs::create_directory(folder);
            const std::string path = fault.arrange(folder);
            // Taken after the fault is arranged and before the write, so that any difference later
            // comes from the writer.
            const std::vector<std::string> before = folderNames(folder);
            // Written before the disk-full cap is in force, so the copy has a whole source, and
            // outside the listed folder, so it does not count as a leftover.
            put(root + "source", fresh);
            bool written;
            std::string said;
            {
                // The block ends before the checks, so the capture spans the write alone; the text
                // is copied out while the pipe still exists.
                StderrPipe err;
                if (std::string(fault.name) == "disk full") {
                    // Lives for this one call. The 8192 bytes pass the cap of 1024, so the write
                    // fails part way.
                    DiskFullAfter full(1024);
                    written = writer.write(path, fresh);
                } else {
                    written = writer.write(path, fresh);
                }
                said = err.text();
            }
            EXPECT_FALSE(written);
            EXPECT_EQ(folderNames(folder), before) << "no temporary file is left behind";
            // With the folder missing neither branch applies, and the listing and the message
            // carry the check.
            if (fs::is_regular_file(path)) {
                EXPECT_EQ(slurp(path), old);
            } else if (fs::is_directory(path)) {
                EXPECT_EQ(slurp(path + "/inside"), old);
            }
            // The closing quote right after the path matters: a message naming a temporary sibling
            // with a longer name would not match.
            EXPECT_NE(said.find("cannot save '" + path + "'"), std::string::npos) << said;
        }
    }
}

TEST_F(AtomicFileTest, ASuccessfulWriteReplacesWholeKeepsTheModeAndLeavesOnlyTheFile) {
    for (const NamedWriter& writer : writers(root)) {
        SCOPED_TRACE(writer.name);
        const std::string folder = root + "ok/";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const std::string path = folder + "target";
        if (writer.placement == platform::Placement::replace) {
            // Far longer than the new content. Five bytes written over the start without
            // truncating would leave 9995 old ones behind, and the comparison below would fail.
            put(path, std::string(10000, 'o'));
            // A mode that a newly created file would not usually get: 0666 under the common umask
            // 022 gives 0644, and mkstemp gives 0600. Finding 0640 afterwards means it was carried
            // over.
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        }
        put(root + "source", "short");
        EXPECT_TRUE(writer.write(path, "short"));
        EXPECT_EQ(slurp(path), "short");
        EXPECT_EQ(folderNames(folder), std::vector<std::string>{"target"});
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        if (writer.placement == platform::Placement::replace) {
            // The mask drops the file type bits from st_mode and keeps the permission, set-id and
            // sticky bits.
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
    }
    // Temporary names differ between writers of one file, so two never share one.
    EXPECT_NE(platform::siblingTempName(root + "a"), platform::siblingTempName(root + "a"));
}

TEST_F(AtomicFileTest, MovingAUserFileThatCannotMoveLeavesItWhereItWas) {
    put(root + "preset", "p");
    fs::create_directory(root + "bank");
    put(root + "bank/blocker", "b");
    // Onto a folder that holds something, and into a folder that does not exist.
    for (const std::string& to : {root + "bank", root + "nowhere/preset"}) {
        SCOPED_TRACE(to);
        StderrPipe err;
        EXPECT_FALSE(platform::moveUserFile(root + "preset", to));
        EXPECT_EQ(slurp(root + "preset"), "p");
        EXPECT_NE(err.text().find("cannot move"), std::string::npos);
    }
    // The same source now moves into the same folder under a free name, which shows that the
    // earlier refusals came from the destinations.
    EXPECT_TRUE(platform::moveUserFile(root + "preset", root + "bank/preset"));
    EXPECT_EQ(slurp(root + "bank/preset"), "p");
    EXPECT_FALSE(fs::exists(root + "preset"));
}

// The limit is inclusive: with a limit of 10, the file of 10 bytes opens and the one of 11 does
// not. Opening and reading go through the same five cases and must agree on each.
TEST_F(AtomicFileTest, OnlyARegularFileWithinTheLimitIsOpenedAndNothingIsWaitedOn) {
    put(root + "small", "0123456789");
    put(root + "large", "01234567890");
    fs::create_directory(root + "folder");
    ASSERT_EQ(mkfifo((root + "pipe").c_str(), 0600), 0);  // nobody writes to it: a blocking open would hang
    struct Case {
        const char* name;
        bool opens;
        // A fragment looked for in the explanation, so the rest of the wording may change.
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"small", true, ""},
        {"large", false, "larger than 10 bytes"},
        {"folder", false, "is a folder"},
        {"pipe", false, "not a regular file"},
        {"missing", false, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        FILE* file = platform::openRegularFile(root + c.name, 10, &why);
        EXPECT_EQ(file != nullptr, c.opens);
        // The caller owns the returned handle and has to close it.
        if (file) fclose(file);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        std::string bytes;
        EXPECT_EQ(platform::readRegularFile(root + c.name, 10, bytes), c.opens);
        EXPECT_EQ(bytes, c.opens ? "0123456789" : "");
    }
}
