// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DspGlobals.h"
#include "SoundDevice.h"
#include "TestGraph.h"
#include "Vizer.h"
#include "media/AudioFile.h"

namespace {

using platform::AudioFile;
using platform::SampleFormat;

// A file that cannot be opened gives an empty string, just as an empty file does, so the tests
// that must tell the two apart also check an ifstream with good().
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream is closed when the function returns, so whatever opens
// the path next sees all the bytes.
void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Reinterprets the floats in the machine's own byte order, which makes the result comparable with
// a recorder file read by readAll.
std::string bytesOf(const std::vector<float>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
}

// The first line a command prints, without its line break; empty when it cannot run.
std::string run(const std::string& command) {
    // The parentheses put the whole command in a subshell, so the redirection silences each part
    // of a pipeline such as "sox ... | grep ..." and not just its last command.
    FILE* pipe = popen(("(" + command + ") 2>/dev/null").c_str(), "r");
    if (!pipe) return std::string();
    char line[512] = {};
    const bool got = fgets(line, sizeof(line), pipe) != nullptr;
    // The exit status is dropped: a command that fails without printing shows up only as empty
    // text, which is how the tests find out whether sox is there.
    pclose(pipe);
    std::string text = got ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Upward zero crossings per second of one channel of interleaved frames.
double frequencyOf(const std::vector<float>& frames, int channels, int channel, double rate) {
    // The frame indexes of the first and the latest crossing; both stay -1 while none has been
    // found.
    int first = -1, last = -1, count = 0;
    const size_t n = frames.size() / static_cast<size_t>(channels);
    for (size_t i = 1; i < n; ++i) {
        // One side of the test is strict and the other is not, so a sample of exactly zero is
        // counted once: -0.1, 0.0, 0.1 crosses at the 0.0 and not again at the 0.1.
        if (frames[(i - 1) * channels + channel] < 0.0f && frames[i * channels + channel] >= 0.0f) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++count;
        }
    }
    // N crossings enclose N - 1 periods. Three crossings 48 frames apart at 48000 Hz give 2 *
    // 48000 / 96 = 1000 Hz. Fewer than two enclose no period, and the early 0 also avoids dividing
    // by zero.
    return count < 2 ? 0.0 : (count - 1) * rate / (last - first);
}

// Interleaved stereo: a sine on the left, a slow ramp on the right, so that every frame differs.
std::vector<float> take(int frames, double rate = 48000.0, double freq = 1000.0) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int k = 0; k < frames; ++k) {
        out[2 * k] = 0.5f * static_cast<float>(std::sin(2 * M_PI * freq * k / rate));
        // The ramp climbs by 1/8000 a frame from -0.25 to just under 0.25 and starts again every
        // 4000 frames. Frame 24960 is 960 frames into a ramp, so it holds 960 / 8000 - 0.25 =
        // -0.13.
        out[2 * k + 1] = static_cast<float>(k % 4000) / 8000.0f - 0.25f;
    }
    return out;
}

// The ASSERT macros return from this helper only; the calling test goes on, with the failure
// recorded. The number of floats should be a multiple of the channel count, because the division
// drops an incomplete last frame.
void writeWav(const std::string& path, const std::vector<float>& frames, int channels, double rate,
              SampleFormat format = SampleFormat::Float32) {
    auto file = AudioFile::createWav(path, rate, channels, format);
    ASSERT_TRUE(file);
    const int64_t n = static_cast<int64_t>(frames.size()) / channels;
    ASSERT_EQ(file->writeFrames(frames.data(), n), n);
    ASSERT_TRUE(file->close());
}

// When the file cannot be opened the result is empty, and channels and rate keep the values the
// caller gave them.
std::vector<float> readWav(const std::string& path, int& channels, double& rate) {
    auto file = AudioFile::openRead(path);
    if (!file) return {};
    channels = file->info().channels;
    rate = file->info().sampleRate;
    std::vector<float> out(static_cast<size_t>(file->info().frames) * channels);
    file->readFrames(out.data(), file->info().frames);
    return out;
}

// A device with its facade and a fresh storage tree, the engine running at 48 kHz.
class RecorderRig : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/corvan-recorder-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Parents come before children, as mkdir creates one level at a time: "/shared" must exist
        // before "/shared/app".
        for (const char* d : {"/res", "/docs", "/shared", "/shared/app", "/cache"})
            ASSERT_EQ(mkdir((root + d).c_str(), 0755), 0);
        makeEngine(false);
    }
    void TearDown() override {
        // The engine goes first, so that no channel still has a file open or work queued when the
        // tree is deleted.
        dropEngine();
        // A test may leave this folder read-only, and rm could not then remove what is in it for
        // an ordinary user.
        chmod((root + "/shared/app").c_str(), 0755);
        std::system(("rm -rf '" + root + "'").c_str());
    }

    // Can be called again within a test: it replaces the device, graph and facade but leaves the
    // storage tree alone, so files written earlier meet a device that has not opened them.
    void makeEngine(bool asPlugin) {
        dropEngine();
        device = std::make_unique<SoundDevice>();
        graph = std::make_unique<TestGraph>();
        // The facade is given plain pointers to the device and the graph, while the unique_ptrs of
        // the fixture keep the ownership.
        vizer = std::make_unique<Vizer>(device.get(), graph.get(), ".crvs", ".crvp", "Corvan", asPlugin, root + "/res/",
                                        root + "/docs/", root + "/shared/", root + "/cache/");
        device->setVizer(vizer.get());
        graph->globals.hostRate = 48000.0f;
    }
    // Also runs before the first engine exists, when the pointers are null and the resets do
    // nothing. The facade is deactivated first and destroyed last, because the device uses it
    // while closing its channels.
    void dropEngine() {
        if (vizer) vizer->deactivate();
        device.reset();  // closes the channels while the facade still stands
        graph.reset();
        vizer.reset();
    }

    std::string app(const std::string& name) const { return root + "/shared/app/" + name; }

    // Waits until every operation queued on the index's channel so far has finished.
    void sync(int index) { device->chunkFromFile(index, 0, nullptr, 1, true, -1); }

    // Frames are interleaved pairs, hence size / 2. The sync before returning means the file is
    // complete for the caller, and that a temporary such as take(10) passed as the argument
    // outlives the queued write.
    void writeTake(int index, const std::vector<float>& frames) {
        device->chunkToFile(index, 0, reinterpret_cast<const float2*>(frames.data()),
                            static_cast<int>(frames.size() / 2), -1);
        sync(index);
    }

    // Fixed at 48 kHz, the rate makeEngine sets; a test that changes hostRate has to build a
    // matching format itself.
    AudioStreamBasicDescription recorderFormat() const { return AudioStreamBasicDescription::recorderFormat(48000.0); }

    std::string root;
    // TearDown empties these three through dropEngine. Left to the fixture's destructor they would
    // go in reverse order of declaration, the facade first, which is the opposite of the order
    // dropEngine keeps.
    std::unique_ptr<SoundDevice> device;
    std::unique_ptr<TestGraph> graph;
    std::unique_ptr<Vizer> vizer;
};

using RecorderFiles = RecorderRig;
using WavExport = RecorderRig;
using WavImport = RecorderRig;

// Sets the access and the modification time to the same instant. The nanoseconds must stay below
// 1000000000, or utimensat refuses them.
void setModified(const std::string& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// ---------------------------------------------------------------------------------------------
// RecorderFiles

TEST_F(RecorderFiles, PathsFollowTheDeviceMode) {
    // The four slots are 0 to 3, written with two digits, and the text file of a slot is its audio
    // path with "-meta" added.
    for (int i = 0; i < 4; ++i) {
        const std::string name = "recorder-audio.0" + std::to_string(i);
        EXPECT_EQ(device->recorderFilePath(i), app(name));
        EXPECT_EQ(device->recorderMetaPath(i), app(name + "-meta"));
    }
    makeEngine(true);
    // The number has to come from the device just made, since makeEngine replaced the earlier one.
    // With it in the name, plug-in devices of different index use different files.
    const std::string n = std::to_string(device->getSoundDeviceIndex());
    EXPECT_EQ(device->recorderFilePath(0), app("recorder-audio-plugin-" + n + ".00"));
    EXPECT_EQ(device->recorderMetaPath(3), app("recorder-audio-plugin-" + n + ".03-meta"));
}

TEST_F(RecorderFiles, RawFramesLandAtTheirOffsetsAndReadBack) {
    ASSERT_TRUE(device->initRecorderFile(0));
    std::vector<float> frames(150 * 2);
    // Each value names its own place: frame k holds k on the left and -k - 0.5 on the right, so a
    // frame at the wrong offset or swapped sides show up at once.
    for (int k = 0; k < 150; ++k) {
        frames[2 * k] = static_cast<float>(k);
        frames[2 * k + 1] = -static_cast<float>(k) - 0.5f;
    }
    // The later part first: every write names its own offset.
    device->chunkToFile(0, 100, reinterpret_cast<const float2*>(frames.data() + 200), 50, -1);
    // Together with the write before it, which covers frames 100 to 149, this fills the file
    // without a gap.
    device->chunkToFile(0, 0, reinterpret_cast<const float2*>(frames.data()), 100, -1);
    sync(0);
    EXPECT_EQ(readAll(device->recorderFilePath(0)), bytesOf(frames));  // no header, native floats, L then R
    EXPECT_EQ(device->durationOfRecording(0), 150);

    // Ten frames more than are asked for, preset to 7 to show any write beyond the request. Frames
    // 90 to 139 hold no 7, so the marker cannot be mistaken for data.
    std::vector<float2> back(60, float2{7.0f, 7.0f});
    device->chunkFromFile(0, 90, back.data(), 50, true, -1);
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(back[k][0], 90.0f + k);
        EXPECT_EQ(back[k][1], -90.5f - k);
    }
    EXPECT_EQ(back[50][0], 7.0f);  // nothing past the frames asked for

    // Without waiting the frames arrive later, in order with the channel's other work.
    std::vector<float2> later(10, float2{7.0f, 7.0f});
    // The call may return before the read has happened, so the buffer has to stay in place until
    // the sync below.
    device->chunkFromFile(0, 140, later.data(), 10, false, -1);
    sync(0);
    EXPECT_EQ(later[9][0], 149.0f);

    // A read past the end brings what there is and says so.
    testing::internal::CaptureStderr();
    // The file ends at frame 150, so from 145 there are 5 frames of 8 bytes: 40 bytes of the 20 *
    // 8 = 160 wanted. The rest of the buffer keeps its 7s.
    std::vector<float2> past(20, float2{7.0f, 7.0f});
    device->chunkFromFile(0, 145, past.data(), 20, true, -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Read 40 bytes of the 160 expected!"), std::string::npos);
    EXPECT_EQ(past[4][0], 149.0f);
    EXPECT_EQ(past[5][0], 7.0f);
}

TEST_F(RecorderFiles, DurationCountsWholeFrames) {
    // No slot is opened in this test; the length comes from the size of the file alone. A stereo
    // float frame is 8 bytes, so 800 bytes are 100 frames, and 803 are still 100 with the 3 odd
    // bytes ignored.
    writeAll(app("recorder-audio.00"), std::string(800, 'x'));
    writeAll(app("recorder-audio.01"), std::string(803, 'x'));
    writeAll(app("recorder-audio.02"), "");
    EXPECT_EQ(device->durationOfRecording(0), 100);
    EXPECT_EQ(device->durationOfRecording(1), 100);
    EXPECT_EQ(device->durationOfRecording(2), 0);
    EXPECT_EQ(device->durationOfRecording(3), 0);  // missing
    // Valid slots are 0 to 3, so 4 and -1 are the first indexes past either end.
    EXPECT_EQ(device->durationOfRecording(4), 0);
    EXPECT_EQ(device->durationOfRecording(-1), 0);
}

TEST_F(RecorderFiles, OutOfRangeOrUnopenedReadsDoNothing) {
    // Zeros here and ones in the frames written below: a stray 32-byte write would leave the
    // length at 80, so the contents are compared and not just the size.
    writeAll(app("recorder-audio.03"), std::string(80, '\0'));
    ASSERT_TRUE(device->initRecorderFile(0));
    writeTake(0, take(10));
    struct Case {
        // One case for each reason to refuse: index too high, index negative, offset negative, no
        // frames, a negative count, and a valid slot whose file this device has not opened.
        int index, offset, frames;
    } cases[] = {{4, 0, 4}, {-1, 0, 4}, {0, -1, 4}, {0, 0, 0}, {0, 0, -3}, {3, 0, 4} /* never opened */};
    for (const Case& c : cases) {
        std::vector<float2> dest(4, float2{7.0f, 7.0f});
        device->chunkFromFile(c.index, c.offset, dest.data(), c.frames, true, -1);  // returns at once
        for (const float2& f : dest) EXPECT_EQ(f[0], 7.0f) << c.index << " " << c.offset << " " << c.frames;
    }
    // Writes likewise; none of them reaches a file.
    const std::vector<float> frames(8, 1.0f);
    // In order: a negative offset, no frames, an index past the last slot, and slot 3, whose file
    // exists but was not opened.
    device->chunkToFile(0, -1, reinterpret_cast<const float2*>(frames.data()), 4, -1);
    device->chunkToFile(0, 0, reinterpret_cast<const float2*>(frames.data()), 0, -1);
    device->chunkToFile(4, 0, reinterpret_cast<const float2*>(frames.data()), 4, -1);
    device->chunkToFile(3, 0, reinterpret_cast<const float2*>(frames.data()), 4, -1);
    sync(0);
    EXPECT_EQ(readAll(app("recorder-audio.00")), bytesOf(take(10)));
    EXPECT_EQ(readAll(app("recorder-audio.03")), std::string(80, '\0'));
}

TEST_F(RecorderFiles, FirstOpeningKeepsTheTakeReopeningEmptiesIt) {
    // Written before the device opens the slot, like a take left by an earlier run.
    writeAll(app("recorder-audio.00"), bytesOf(take(10)));
    ASSERT_TRUE(device->initRecorderFile(0));
    EXPECT_EQ(device->durationOfRecording(0), 10);  // a take kept on disk survives the start

    // Work still queued when the file is reopened never lands in the new, empty take.
    const std::vector<float> frames = take(20000);
    // Twenty writes of 160000 bytes each are queued without a sync, so that the reopening below
    // can overtake some of them.
    for (int i = 0; i < 20; ++i)
        device->chunkToFile(0, i * 20000, reinterpret_cast<const float2*>(frames.data()), 20000, -1);
    ASSERT_TRUE(device->initRecorderFile(0));
    // Any write that outlived the reopening would have to finish before this returns, and would
    // then show in the duration.
    sync(0);
    // A missing file also has duration 0, so its existence needs a check of its own.
    EXPECT_TRUE(std::ifstream(app("recorder-audio.00")).good());
    EXPECT_EQ(device->durationOfRecording(0), 0);

    // The device's other files are created on first use, empty.
    ASSERT_TRUE(device->initRecorderFile(2));
    EXPECT_TRUE(std::ifstream(app("recorder-audio.02")).good());
    EXPECT_EQ(device->durationOfRecording(2), 0);
}

TEST_F(RecorderFiles, MetaTextIsWrittenWholeAndRemovedWhenEmpty) {
    EXPECT_EQ(device->readRecorderFileMeta(1), "");
    device->writeRecorderFileMeta(1, "My Take\nline two");
    EXPECT_EQ(readAll(app("recorder-audio.01-meta")), "My Take\nline two");
    EXPECT_EQ(device->readRecorderFileMeta(1), "My Take\nline two");
    // Shorter than the 16 characters before it, so leftovers of the old text would show if the
    // file were not cut to the new length.
    device->writeRecorderFileMeta(1, "short");
    EXPECT_EQ(device->readRecorderFileMeta(1), "short");
    device->writeRecorderFileMeta(1, "");
    // Reading gives an empty string for a missing file as well, so only looking for the file
    // proves that it was removed.
    EXPECT_FALSE(std::ifstream(app("recorder-audio.01-meta")).good());
    EXPECT_EQ(device->readRecorderFileMeta(1), "");
}

TEST_F(RecorderFiles, CurrentSlotIsTheLatestModifiedToTheNanosecond) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(device->currentRecorderIndex(), 0);  // neither file
    const std::string missing = testing::internal::GetCapturedStderr();
    EXPECT_NE(missing.find("Couldn't read recorder file #0 's modification date"), std::string::npos) << missing;
    EXPECT_NE(missing.find("Couldn't read recorder file #1 's modification date"), std::string::npos) << missing;

    // Slot 1 comes first because slot 0 is also the answer when neither file exists; only a result
    // of 1 shows that a date was really read.
    writeAll(app("recorder-audio.01"), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(device->currentRecorderIndex(), 1);  // only file 1
    testing::internal::GetCapturedStderr();
    writeAll(app("recorder-audio.00"), "");

    // The nanoseconds of both files and the slot expected. The extreme pairs use nearly the whole
    // range of the field, and with equal times (700 and 700) slot 0 wins.
    struct Case {
        long ns0, ns1;
        int expected;
    } cases[] = {{500, 400, 0}, {400, 500, 1}, {999999999, 1, 0}, {1, 999999999, 1}, {700, 700, 0}};
    for (const Case& c : cases) {
        // Same second: only the nanoseconds tell which is newer.
        setModified(app("recorder-audio.00"), 1700000000, c.ns0);
        setModified(app("recorder-audio.01"), 1700000000, c.ns1);
        EXPECT_EQ(device->currentRecorderIndex(), c.expected) << c.ns0 << " " << c.ns1;
    }

    // With an argument the call marks that slot as the current one; without, it reports which slot
    // is current.
    device->currentRecorderIndex(1);
    EXPECT_EQ(device->currentRecorderIndex(), 1);
    device->currentRecorderIndex(0);
    EXPECT_EQ(device->currentRecorderIndex(), 0);
    // Marked right after the other file was written, in the same tick of the file system's
    // clock, the marked slot still wins.
    for (int round = 0; round < 20; ++round) {
        // Even rounds write file 1 and mark slot 0, odd rounds the other way about, so each time
        // the slot marked is the one that was not just written.
        const int slot = round % 2;
        writeAll(app(slot ? "recorder-audio.00" : "recorder-audio.01"), "x");
        device->currentRecorderIndex(slot);
        ASSERT_EQ(device->currentRecorderIndex(), slot) << round;
    }
    // Even against a date in the future.
    setModified(app("recorder-audio.00"), time(nullptr) + 3600, 0);
    // File 0 is dated an hour ahead, so stamping file 1 with the present time would not be enough:
    // the mark has to end up later than the other file's date.
    device->currentRecorderIndex(1);
    EXPECT_EQ(device->currentRecorderIndex(), 1);

    // Marking works on the date of an existing file, so with the file gone it can only report that
    // it failed.
    unlink(app("recorder-audio.01").c_str());
    testing::internal::CaptureStderr();
    device->currentRecorderIndex(1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Couldn't update recorder file #1 's modification date"),
              std::string::npos);
}

TEST_F(RecorderFiles, UnusableFolderGivesAClearErrorAndNoChannel) {
    struct Case {
        const char* name;
        std::function<bool()> prepare;  // false: the case cannot be shown on this machine
        const char* message;
    } cases[] = {
        {"missing folder", [&] { return std::system(("rm -rf '" + root + "/shared/app'").c_str()) == 0; },
         "Got an error opening recorder file: 2 (No such file or directory)"},
        {"folder is a file", [&] { return std::system(("rm -rf '" + root + "/shared/app'").c_str()) == 0 &&
                                          (writeAll(root + "/shared/app", "x"), true); },
         "Got an error opening recorder file: 20 (Not a directory)"},
        {"read-only folder",
         [&] {
             // The folder is made anew without write permission; the probe that follows finds out
             // whether that really stops this user.
             std::system(("rm -rf '" + root + "/shared/app'").c_str());
             mkdir((root + "/shared/app").c_str(), 0555);
             // A privileged user writes there all the same.
             const int fd = open(app("probe").c_str(), O_CREAT | O_WRONLY, 0644);
             if (fd >= 0) close(fd);
             // A probe that could be created means the permission bits do not bind this user, as
             // for root, and the case is then passed over.
             return fd < 0;
         },
         "Got an error opening recorder file: 13 (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so that slot 0 has not been opened before the folder is
        // broken.
        makeEngine(false);
        if (!c.prepare()) {
            std::printf("  (%s: not shown, this user may write anywhere)\n", c.name);
            continue;
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device->initRecorderFile(0));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
        // With the opening refused, a write and a read must both return without effect: the
        // waiting read comes back with the 7 still in the buffer.
        const std::vector<float> frames = take(4);
        device->chunkToFile(0, 0, reinterpret_cast<const float2*>(frames.data()), 4, -1);
        std::vector<float2> dest(4, float2{7.0f, 7.0f});
        device->chunkFromFile(0, 0, dest.data(), 4, true, -1);
        EXPECT_EQ(dest[0][0], 7.0f);
        EXPECT_EQ(device->durationOfRecording(0), 0);
        // Export and import fail the same way, and say which slot.
        const std::string source = root + "/docs/in.wav";
        // The source lies in /docs, outside the broken folder, so the import has a good file to
        // read and fails only because of the slot.
        writeWav(source, take(100), 2, 48000.0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device->saveToWavFile(recorderFormat(), root + "/docs/out.wav", 0, 4, false));
        EXPECT_EQ(device->readFromWavFile(recorderFormat(), source, 0, 100), 0u);
        const std::string err = testing::internal::GetCapturedStderr();
        // The same line twice in a row, once from the export and once from the import, with
        // nothing printed between them.
        EXPECT_NE(err.find("Recorder file #0 is not open\nRecorder file #0 is not open\n"), std::string::npos) << err;
        EXPECT_FALSE(std::ifstream(root + "/docs/out.wav").good());
        // Write permission comes back before the deletion, which an ordinary user could not
        // otherwise do in a folder with files in it. This also clears the case where the path is a
        // plain file, and the next case starts from an empty folder.
        std::system(("chmod 755 '" + root + "/shared/app' 2>/dev/null; rm -rf '" + root + "/shared/app'").c_str());
        mkdir((root + "/shared/app").c_str(), 0755);
    }
}

TEST_F(RecorderFiles, FullDiskWritesAreReported) {
    // The slot's file stands for a full disk: it opens, and every write fails.
    ASSERT_EQ(symlink("/dev/full", app("recorder-audio.00").c_str()), 0);
    ASSERT_TRUE(device->initRecorderFile(0));
    testing::internal::CaptureStderr();
    const std::vector<float> frames = take(10);
    // Frame offset 5 is byte 5 * 8 = 40 and ten frames are 80 bytes, the numbers in the message
    // below. Error 28 is ENOSPC on Linux.
    device->chunkToFile(0, 5, reinterpret_cast<const float2*>(frames.data()), 10, -1);
    sync(0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Written 80 bytes at offset 40, but got an error: 28!"),
              std::string::npos);
}

TEST(RecorderDiagnostics, StatusIsShownAsFourCharactersOrInDecimal) {
    struct Case {
        // The four bytes are shown from the highest to the lowest, so 0x77 comes first as 'w'. If
        // any one is not printable, the whole value is printed as a signed decimal number instead.
        int status;
        const char* text;
    } cases[] = {
        {0x77687433, "Error: op ('wht3')\n"},          // four printable bytes
        {-50, "Error: op (-50)\n"},                    // 0xFFFFFFCE
        {0x41424300, "Error: op (1094861568)\n"},      // a zero byte is not printable
        {1, "Error: op (1)\n"},
        {0x20202020, "Error: op ('    ')\n"},          // spaces print
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        printStatus(c.status, "op");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    }
    testing::internal::CaptureStderr();
    // Status 0 makes reportSuccess print its text and reportError print nothing; another status
    // makes both print an error line. Capturing all four calls together checks the order and also
    // that "quiet" is missing.
    reportSuccess(0, "done");
    reportError(0, "quiet");
    reportSuccess(-50, "failed");
    reportError(-50, "broken");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "done\nError: failed (-50)\nError: broken (-50)\n");
}

// ---------------------------------------------------------------------------------------------
// WavExport

TEST_F(WavExport, FloatExportIsReadByAnIndependentReader) {
    ASSERT_TRUE(device->initRecorderFile(1));
    // More frames than are exported below, so the 30000 in the file must come from the length
    // asked for and not from the size of the take.
    const std::vector<float> frames = take(48000);
    writeTake(1, frames);
    const std::string destination = root + "/docs/recorder.wav";
    // An existing file at the destination must be replaced whole by a successful export.
    writeAll(destination, "an older export");

    ASSERT_TRUE(device->saveToWavFile(recorderFormat(), destination, 1, 30000, false));
    EXPECT_FALSE(std::ifstream(root + "/cache/_tmp.wav").good());

    // GTEST_SKIP leaves the test here, so without sox the comparison with readWav at the end does
    // not run either.
    if (run("command -v sox").empty()) GTEST_SKIP() << "sox is not installed (scripts/setup-deps --test installs it)";
    EXPECT_EQ(run("sox --i -t '" + destination + "'"), "wav");
    EXPECT_EQ(run("sox --i -c '" + destination + "'"), "2");
    EXPECT_EQ(run("sox --i -r '" + destination + "'"), "48000");
    EXPECT_EQ(run("sox --i -b '" + destination + "'"), "32");
    EXPECT_EQ(run("sox --i -e '" + destination + "'"), "Floating Point PCM");
    EXPECT_EQ(run("sox --i -s '" + destination + "'"), "30000");
    // sox's own decoding: the last frame's samples, printed as text.
    const std::string last = run("sox '" + destination + "' -t dat - trim 29999s 1s | grep -v '^;'");
    // The text has a time column before the two channels. Decimal text rounds the samples, hence
    // the small tolerance.
    double t = 0, left = 0, right = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "%lf %lf %lf", &t, &left, &right), 3) << last;
    EXPECT_NEAR(left, frames[2 * 29999], 1e-6);
    EXPECT_NEAR(right, frames[2 * 29999 + 1], 1e-6);

    int channels = 0;
    double rate = 0;
    const std::vector<float> back = readWav(destination, channels, rate);
    // 30000 stereo frames are 60000 floats. Neither the rate nor the format changes on this path,
    // so exact equality can be asked for.
    EXPECT_EQ(back, std::vector<float>(frames.begin(), frames.begin() + 60000));  // bit for bit
}

TEST_F(WavExport, CdExportIsSixteenBitStereoAt44100) {
    ASSERT_TRUE(device->initRecorderFile(0));
    const std::vector<float> frames = take(96000);  // two seconds of a 1 kHz tone
    writeTake(0, frames);
    const std::string destination = root + "/docs/cd.wav";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(device->saveToWavFile(recorderFormat(), destination, 0, 96000, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Writer completed"), std::string::npos);
    EXPECT_FALSE(std::ifstream(root + "/cache/_tmp.wav").good());
    EXPECT_FALSE(std::ifstream(root + "/cache/_tmp-cd.wav").good());

    // Here sox is an extra: without it the test still goes on to the checks through readWav.
    if (!run("command -v sox").empty()) {
        EXPECT_EQ(run("sox --i -c '" + destination + "'"), "2");
        EXPECT_EQ(run("sox --i -r '" + destination + "'"), "44100");
        EXPECT_EQ(run("sox --i -b '" + destination + "'"), "16");
        EXPECT_EQ(run("sox --i -e '" + destination + "'"), "Signed Integer PCM");
    }
    int channels = 0;
    double rate = 0;
    const std::vector<float> back = readWav(destination, channels, rate);
    ASSERT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100.0);
    // 96000 frames at 48000 Hz last two seconds, which is 2 * 44100 = 88200 frames at the new
    // rate; the resampler may be off by two.
    EXPECT_NEAR(static_cast<double>(back.size() / 2), 88200.0, 2.0);
    EXPECT_NEAR(frequencyOf(back, 2, 0, 44100.0), 1000.0, 0.5);
    float peak = 0.0f;
    // The first and last 2000 frames are left out, so that effects of the resampling at the ends
    // of the take do not count towards the peak.
    for (size_t i = 2000; i < back.size() / 2 - 2000; ++i) peak = std::max(peak, std::fabs(back[2 * i]));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // The right channel stays the right channel: the ramp, at its new rate (input frame 24960
    // and output frame 22932 are the same instant).
    EXPECT_NEAR(back[2 * 22932 + 1], frames[2 * 24960 + 1], 0.01f);

    // At 44.1 kHz nothing is resampled: the frames come out one for one, as 16-bit values.
    graph->globals.hostRate = 44100.0f;
    const std::string same = root + "/docs/same.wav";
    testing::internal::CaptureStderr();
    const bool sameOk = device->saveToWavFile(AudioStreamBasicDescription::recorderFormat(44100.0), same, 0, 1000, true);
    // The capture ends before the assertion, because an ASSERT that returned first would leave
    // stderr captured for the tests after it.
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(sameOk);
    const std::vector<float> exact = readWav(same, channels, rate);
    ASSERT_EQ(exact.size(), 2000u);
    // The tolerance is one step of a 16-bit sample, 1/32768, so rounding to 16 bits passes but a
    // shift by one frame does not.
    for (size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(exact[i], frames[i], 1.0 / 32768) << i;
}

TEST_F(WavExport, FailedExportKeepsTheOldDestinationAndSaysSo) {
    ASSERT_TRUE(device->initRecorderFile(0));
    // 48000 frames are 384000 bytes, far above the 64 KiB limit that one of the cases sets, so
    // that export does break off partway.
    writeTake(0, take(48000));
    const std::string destination = root + "/docs/recorder.wav";
    const std::string cache = root + "/cache";

    // prepare brings the trouble about and restore undoes it, while message is the part of the
    // error output that names the step that failed.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> restore;
        int index;
        bool convert;
        const char* message;
    } cases[] = {
        {"cache folder missing", [&] { rmdir(cache.c_str()); }, [&] { mkdir(cache.c_str(), 0755); }, 0, false,
         "AudioFileCreateWithURL failed"},
        {"cache folder missing, converting", [&] { rmdir(cache.c_str()); }, [&] { mkdir(cache.c_str(), 0755); }, 0,
         true, "AudioFileCreateWithURL failed"},
        {"disk full at creation", [&] { symlink("/dev/full", (cache + "/_tmp.wav").c_str()); }, [] {}, 0, false,
         "No space left on device"},
        {"disk full while writing",
         [&] {
             // The file size limit stands for a disk that fills up partway through the export.
             signal(SIGXFSZ, SIG_IGN);
             // Only the soft limit is lowered; an ordinary process could not raise the hard one
             // again. With SIGXFSZ ignored, a write past 65536 bytes returns an error instead of
             // ending the test program.
             const rlimit limit{64 * 1024, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [&] {
             // The limit is lifted before the signal gets its default action back, so no write in
             // between can end the process.
             const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &limit);
             signal(SIGXFSZ, SIG_DFL);
         },
         0, false, "Couldn't write packets to file"},
        {"slot never opened", [] {}, [] {}, 1, false, "Recorder file #1 is not open"},
        {"destination folder is a file, converting",
         [&] { writeAll(root + "/docs/sub", "x"); }, [&] { unlink((root + "/docs/sub").c_str()); }, 0, true,
         "Writer failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is recognised by its name, so renaming it would send the export to the ordinary
        // destination.
        const bool intoSub = std::string(c.name).find("destination folder") != std::string::npos;
        const std::string target = intoSub ? root + "/docs/sub/recorder.wav" : destination;
        // Written before prepare, while files can still be created normally. The case with its own
        // target checks this file too, as one the export must not touch.
        writeAll(destination, "an older export");
        c.prepare();
        testing::internal::CaptureStderr();
        const bool ok = device->saveToWavFile(recorderFormat(), target, c.index, 48000, c.convert);
        const std::string err = testing::internal::GetCapturedStderr();
        // Restored before any check, so that the checks and the next case run with the folder and
        // the limits back to normal.
        c.restore();
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(readAll(destination), "an older export");
        EXPECT_FALSE(std::ifstream(cache + "/_tmp.wav").good());
        EXPECT_FALSE(std::ifstream(cache + "/_tmp-cd.wav").good());
        struct stat st;
        // lstat looks at the name itself, whereas opening it would follow a link and judge the
        // link's target.
        EXPECT_NE(lstat((cache + "/_tmp.wav").c_str(), &st), 0);  // no link left behind either
    }
    // With the trouble gone, the same export succeeds.
    EXPECT_TRUE(device->saveToWavFile(recorderFormat(), destination, 0, 48000, false));
    // The old text must be gone, which shows that the export wrote the destination and did not
    // merely return true.
    EXPECT_NE(readAll(destination), "an older export");
}

// ---------------------------------------------------------------------------------------------
// WavImport

TEST_F(WavImport, ImportsInFiveSecondChunks) {
    // A chunk is 5 * 48000 = 240000 frames, so the total is 240000 + 240000 + 48000, and the last
    // chunk is a short one.
    const int total = 528000;  // eleven seconds: two whole chunks and one second
    const std::vector<float> frames = take(total);
    const std::string source = root + "/docs/in.wav";
    writeWav(source, frames, 2, 48000.0);

    ASSERT_TRUE(device->initRecorderFile(0));
    EXPECT_EQ(device->readFromWavFile(recorderFormat(), source, 0, 1000000), static_cast<unsigned>(total));
    EXPECT_EQ(readAll(app("recorder-audio.00")), bytesOf(frames));

    // Whole chunks are written: the count passes the limit by less than one chunk.
    ASSERT_TRUE(device->initRecorderFile(1));
    // After the first chunk 240000 is still below 250000, so a second whole chunk follows and the
    // count ends at 480000. With a limit of exactly 240000, as below, the first chunk reaches it
    // and the import stops.
    EXPECT_EQ(device->readFromWavFile(recorderFormat(), source, 1, 250000), 480000u);
    EXPECT_EQ(device->durationOfRecording(1), 480000);
    EXPECT_EQ(device->readFromWavFile(recorderFormat(), source, 1, 240000), 240000u);

    writeAll(app("recorder-audio.02"), "keep");
    ASSERT_TRUE(device->initRecorderFile(2));
    // A limit of 0 is reached before the first chunk, so nothing is written and the four bytes
    // kept by the opening stay.
    EXPECT_EQ(device->readFromWavFile(recorderFormat(), source, 2, 0), 0u);
    EXPECT_EQ(readAll(app("recorder-audio.02")), "keep");
}

TEST_F(WavImport, OtherRatesAndChannelCountsAreConverted) {
    ASSERT_TRUE(device->initRecorderFile(0));
    // Mono, 16-bit, 44.1 kHz: heard on both sides, at the engine's rate, at the same pitch.
    std::vector<float> mono(44100);
    // take() makes stereo, so the mono tone is built here with its own rate in the formula; a
    // wrong conversion would move its pitch away from 1000 Hz.
    for (int k = 0; k < 44100; ++k) mono[k] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * k / 44100.0));
    const std::string monoPath = root + "/docs/mono.wav";
    writeWav(monoPath, mono, 1, 44100.0, SampleFormat::Int16);
    const unsigned n = device->readFromWavFile(recorderFormat(), monoPath, 0, 1000000);
    // One second of sound: 44100 frames in, about 48000 out.
    EXPECT_NEAR(static_cast<double>(n), 48000.0, 2.0);
    std::vector<float> back(static_cast<size_t>(n) * 2);
    device->chunkFromFile(0, 0, reinterpret_cast<float2*>(back.data()), static_cast<int>(n), true, -1);
    EXPECT_NEAR(frequencyOf(back, 2, 0, 48000.0), 1000.0, 0.5);
    // Both sides come from the one channel and must match exactly. ASSERT stops at the first
    // difference instead of reporting thousands.
    for (unsigned k = 0; k < n; ++k) ASSERT_EQ(back[2 * k], back[2 * k + 1]) << k;

    // Four channels at the engine's rate: the first two are left and right, unchanged.
    ASSERT_TRUE(device->initRecorderFile(1));
    // The whole part of a value names the channel and the fraction the frame: channel 2 at frame
    // 250 holds 2.25. Left and right must come out in the ranges from 0 and from 1.
    std::vector<float> quad(4 * 1000);
    for (int k = 0; k < 1000; ++k)
        for (int c = 0; c < 4; ++c) quad[4 * k + c] = static_cast<float>(c) + k / 1000.0f;
    const std::string quadPath = root + "/docs/quad.wav";
    writeWav(quadPath, quad, 4, 48000.0);
    ASSERT_EQ(device->readFromWavFile(recorderFormat(), quadPath, 1, 1000000), 1000u);
    std::vector<float> expected(2 * 1000);
    for (int k = 0; k < 1000; ++k) {
        // Channels 2 and 3 are dropped and not mixed in. The rate already matches, so the
        // comparison can be byte for byte.
        expected[2 * k] = quad[4 * k];
        expected[2 * k + 1] = quad[4 * k + 1];
    }
    EXPECT_EQ(readAll(app("recorder-audio.01")), bytesOf(expected));
}

TEST_F(WavImport, BadInputIsRejectedAndTheTakeKept) {
    ASSERT_TRUE(device->initRecorderFile(0));
    // The take that each rejected import must leave byte for byte as it is.
    const std::vector<float> previous = take(100);
    writeTake(0, previous);
    const std::string good = root + "/docs/good.wav";
    // Serves twice: its first bytes become the truncated header, and whole it is the valid source
    // for the format check at the end.
    writeWav(good, take(4800), 2, 48000.0);
    const std::string wav = readAll(good);
    writeAll(root + "/docs/text.wav", "RIFF? no, just text\n");
    // Thirty bytes cannot hold a complete WAV header, which takes at least 44 with its format and
    // data chunks.
    writeAll(root + "/docs/header-only.wav", wav.substr(0, 30));
    writeAll(root + "/docs/empty.wav", "");
    // On Linux a folder can be opened for reading and fails only when it is read, so it takes
    // another path than a missing file.
    mkdir((root + "/docs/folder.wav").c_str(), 0755);

    for (const char* name : {"missing.wav", "text.wav", "header-only.wav", "empty.wav", "folder.wav"}) {
        SCOPED_TRACE(name);
        const std::string source = root + "/docs/" + name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(device->readFromWavFile(recorderFormat(), source, 0, 1000000), 0u);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("ExtAudioFileOpenURL failed"), std::string::npos) << err;
        EXPECT_NE(err.find(source), std::string::npos) << err;  // which file, and why
        EXPECT_EQ(readAll(app("recorder-audio.00")), bytesOf(previous));
    }

    // A stream format the recorder cannot take.
    AudioStreamBasicDescription int16 = recorderFormat();
    int16.formatFlags = AudioStreamBasicDescription::kFlagIsSignedInteger;
    int16.bitsPerChannel = 16;
    // Two channels of 16 bits make 4 bytes a frame, so the description is consistent in itself and
    // is refused for its sample type alone.
    int16.bytesPerFrame = int16.bytesPerPacket = 4;
    testing::internal::CaptureStderr();
    // The source is the good file, so the error must come from setting the format and not from
    // opening.
    EXPECT_EQ(device->readFromWavFile(int16, good, 0, 1000000), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ExtAudioFileSetProperty failed"), std::string::npos);
    EXPECT_EQ(readAll(app("recorder-audio.00")), bytesOf(previous));
}

TEST_F(WavImport, TruncatedFileImportsWhatItHoldsAndSaysSo) {
    const std::vector<float> frames = take(4800);
    const std::string full = root + "/docs/full.wav";
    writeWav(full, frames, 2, 48000.0);
    const std::string wav = readAll(full);
    const std::string cut = root + "/docs/cut.wav";
    // 4800 frames are 38400 bytes of samples. Cutting 3800 * 8 = 30400 off the end leaves 8000
    // bytes, or 1000 frames, under a header that still announces 4800.
    writeAll(cut, wav.substr(0, wav.size() - 3800 * 8));
    ASSERT_TRUE(device->initRecorderFile(0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(device->readFromWavFile(recorderFormat(), cut, 0, 1000000), 1000u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ends before its header says: importing the 1000 frames it holds"), std::string::npos) << err;
    // 1000 stereo frames are the first 2000 floats.
    EXPECT_EQ(readAll(app("recorder-audio.00")), bytesOf(std::vector<float>(frames.begin(), frames.begin() + 2000)));
}

TEST_F(WavImport, FullDiskCountsOnlyWhatWasWritten) {
    const std::string source = root + "/docs/in.wav";
    writeWav(source, take(4800), 2, 48000.0);
    // The link must be there before the slot is opened, so that the channel writes to a device
    // that refuses every write.
    ASSERT_EQ(symlink("/dev/full", app("recorder-audio.00").c_str()), 0);
    ASSERT_TRUE(device->initRecorderFile(0));
    testing::internal::CaptureStderr();
    // The one chunk holds 4800 * 8 = 38400 bytes, as the message below says. The source was read
    // without trouble, but the result counts frames that reached the file, and none did.
    EXPECT_EQ(device->readFromWavFile(recorderFormat(), source, 0, 1000000), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Written 38400 bytes at offset 0, but got an error: 28!"),
              std::string::npos);
}

}  // namespace
