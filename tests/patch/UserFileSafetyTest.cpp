// SPDX-License-Identifier: GPL-3.0-or-later
// The patch's user files under faults: every writer keeps the old file whole and says so when the
// disk is full, every reader refuses what is no regular file within its limit before reading, and
// an engine state that cannot be used is set aside at start-up.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Bundle.h"
#include "FaultInjection.h"
#include "PatchRig.h"
#include "TextFiles.h"
#include "foundation/StorageRoots.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the text is flushed and the file closed when the statement ends; a
// resize or a reader on the next line sees all of it. Binary mode keeps control bytes as given.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct UserFileSafety : ::testing::Test {
    PatchRig rig;
    // Borrowed from the rig, which owns the graph; set in SetUp and usable for as long as the
    // fixture lives.
    CorvanGraph* g = nullptr;
    void SetUp() override {
        rig.start();
        g = rig.graph.get();
        // Something in every file, so that the new content differs from the old.
        g->getParam("vcf0_freq_k")->midiCC = 20;
        g->programChangeMap[3] = "BASS";
    }
    std::string file(const std::string& name) const { return rig.tree.shared() + name; }
};

// One way of saving a user file. The result of `write` counts only for writers that report one;
// the settings and description entries return true whatever happened.
struct NamedWriter {
    const char* name;
    std::string file;
    std::function<bool(CorvanGraph&, const std::string&)> write;
};

// Order matters: the description entry uses the same p.crvp that the preset entry has already
// written in the same tree.
std::vector<NamedWriter> writers() {
    return {
        {"preset", "p.crvp", [](CorvanGraph& g, const std::string& p) { return g.writePreset(p, "d", "BANK", "NAME"); }},
        {"engine state", "PATCH.crvp",
         [](CorvanGraph& g, const std::string&) { return g.vizer->writePatchState(); }},
        {"settings", "settings",
         [](CorvanGraph& g, const std::string& p) {
             g.saveSettings(p);
             return true;  // says nothing; the file shows it
         }},
        {"controller map", "map.ccmap", [](CorvanGraph& g, const std::string& p) { return g.writeMapping(p); }},
        {"program-change map", "map.pgmmap", [](CorvanGraph& g, const std::string& p) { return g.writePgmMapping(p); }},
        {"arpeggio", "a.arp", [](CorvanGraph& g, const std::string& p) { return g.writeArpeggio(p); }},
        {"description", "p.crvp",
         [](CorvanGraph& g, const std::string& p) {
             g.writeDescription(p, "a much longer description than the one the preset had before");
             return true;
         }},
    };
}

}  // namespace

TEST_F(UserFileSafety, EveryWriterKeepsTheOldFileOnAFullDiskAndSaysSo) {
    for (const NamedWriter& w : writers()) {
        SCOPED_TRACE(w.name);
        // The engine state writer ignores the path it is handed, so the file to check has to be
        // asked from the vizer.
        const std::string path = std::string(w.name) == "engine state" ? g->vizer->patchStateFile() : file(w.file);
        ASSERT_TRUE(w.write(*g, path));
        const std::string old = slurp(path);
        ASSERT_FALSE(old.empty());
        const std::string folder = path.substr(0, path.rfind('/'));
        // Taken after the first, undisturbed save, so the only new name that could appear later is
        // one the failed save left behind.
        const std::vector<std::string> before = folderNames(folder);
        // The second save should have something new to store; otherwise a file that was
        // overwritten could look the same as one that was kept.
        g->getParam("vcf0_freq_k")->midiCC = 21;
        g->tempo = 100.0f;
        std::string said;
        bool written;
        {
            // Both guards end with this block, so the fault is gone before the files are read back
            // and before the next writer's first save. The message is copied to `said` because the
            // capture ends here too.
            StderrPipe err;
            DiskFullAfter full(16);
            written = w.write(*g, path);
            said = err.text();
        }
        // Back to the values before the fault, so each writer starts from the same state.
        g->getParam("vcf0_freq_k")->midiCC = 20;
        g->tempo = 120.0f;
        // For these two the lambda's true means nothing; the file and message checks below still
        // cover them.
        if (std::string(w.name) != "settings" && std::string(w.name) != "description") {
            EXPECT_FALSE(written);
        }
        EXPECT_EQ(slurp(path), old);
        EXPECT_EQ(folderNames(folder), before) << "no temporary file is left behind";
        EXPECT_NE(said.find("cannot save '" + path + "'"), std::string::npos) << said;
    }
}

TEST_F(UserFileSafety, ReadersRefuseWhatIsNoRegularFileWithinTheLimitBeforeReading) {
    // A pipe nobody writes to would hang a reader that opened it; the large file is sparse.
    const std::string pipe = file("pipe"), folder = file("folder"), large = file("large");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder);
    put(large, "{\n\t\"version\": 1,\n");
    // One byte over the limit is the smallest size that must be refused. The start looks like a
    // preset, so the size is what sets this file apart.
    fs::resize_file(large, kMaxPresetFileBytes + 1);
    const float cutoff = g->getParam("vcf0_freq_k")->value;
    for (const std::string& path : {pipe, folder, large}) {
        SCOPED_TRACE(path);
        std::string description, bank, name;
        // A new capture for each path, shared by all the readers below: the last check needs the
        // path named at least once, not by every reader.
        StderrPipe err;
        EXPECT_FALSE(g->readPreset(path, description, bank, name, true, false));
        EXPECT_FALSE(CorvanGraph::isPresetFile(path, nullptr));
        g->readMapping(path);
        g->readPgmMapping(path);
        g->readArpeggio(path);
        EXPECT_EQ(g->readDescription(path), "");
        EXPECT_EQ(g->getParam("vcf0_freq_k")->value, cutoff);
        EXPECT_EQ(g->getParam("vcf0_freq_k")->midiCC, 20) << "the bindings stay";
        EXPECT_NE(err.text().find(path), std::string::npos);
    }
    // A settings file that cannot be read is set aside; the settings keep their values.
    for (const std::string& path : {pipe, folder}) {
        SCOPED_TRACE(path);
        StderrPipe err;
        g->loadSettings(path);
        // symlink_status looks at the entry itself and opens nothing, so a pipe can be checked
        // without waiting for a writer.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path + ".corrupt")));
        // Moved, not copied. This uses up the pipe and the folder, so the loop has to come after
        // the one above.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
}

namespace {

// An engine built over a tree the caller has already prepared, which PatchRig's own start would
// not allow for here.
struct StartingEngine {
    std::unique_ptr<PatchDevice> device = std::make_unique<PatchDevice>();
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::unique_ptr<Vizer> vizer;

    explicit StartingEngine(const StorageTree& tree) {
        // Resources are the real ones, so the factory presets can load; the writable folders all
        // belong to the test's tree.
        vizer = std::make_unique<Vizer>(device.get(), graph.get(), ".crvs", ".crvp", "Corvan", false,
                                        platform::defaultStorageRoots().resources, tree.app(), tree.shared(),
                                        tree.caches());
        device->setVizer(vizer.get());
    }
    // Members would go in reverse order, the vizer first. Graph and device were given to it as raw
    // pointers and the device points back, so they are released here while it still exists.
    ~StartingEngine() {
        vizer->deactivate();
        graph.reset();
        device.reset();
    }
};

}  // namespace

TEST(EngineStateAtStartUp, AStateThatCannotBeUsedIsSetAsideAndTheDefaultPresetLoads) {
    auto midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"garbage", [](const std::string& p) { put(p, std::string("\x01\x02 no patch", 11)); }},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
        {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"too large",
         [](const std::string& p) {
             put(p, "{\n\t\"globals\": {\n");
             fs::resize_file(p, kMaxPresetFileBytes + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so a .corrupt file from an earlier one cannot satisfy the
        // check.
        StorageTree tree;
        fs::remove_all(tree.shared());
        const std::string state = tree.caches() + "PATCH.crvp";
        fs::create_directories(tree.caches());
        // The bad state must be in place before the engine is built and initialised. An ASSERT
        // inside `make` leaves only the lambda, not the test.
        c.make(state);
        StderrPipe err;
        StartingEngine engine(tree);
        ASSERT_TRUE(engine.vizer->init("", ""));
        EXPECT_EQ(engine.vizer->getCurrentBankName(), "ARPEGGIO");
        EXPECT_EQ(engine.vizer->getCurrentPresetName(), "ARPEGGIATEDPLUCK");
        EXPECT_TRUE(fs::exists(fs::symlink_status(state + ".corrupt")));
        EXPECT_NE(err.text().find("moved aside"), std::string::npos) << err.text();
        // The next save writes a fresh state in its place.
        EXPECT_TRUE(engine.vizer->writePatchState());
        // Passing this check also shows that the folder or pipe no longer occupies the path.
        EXPECT_TRUE(CorvanGraph::isPresetFile(state, nullptr));
    }
}
