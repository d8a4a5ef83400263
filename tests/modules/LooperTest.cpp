// SPDX-License-Identifier: GPL-3.0-or-later
// The looper: its state machine, the count-in with the beep, recording, sample-exact playback
// through chunk boundaries with the real recorder files (disk passes inline or on a real disk
// thread), overdub, undo and redo, seam and punch-out tails, bypass fades, export and import,
// and the looper's own faults (a second rec during the count-in, a missing disk thread).
//
// The rig runs at 2000 Hz so that chunks are 10000 frames, tails 20 frames, beats at 120 beats a
// minute 1000 frames (counted beats 1001) and the 300-second limit 600000 frames.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BeepNode.h"
#include "Bundle.h"
#include "RecorderNode.h"
#include "SignalNodes.h"
#include "TestGraph.h"
#include "foundation/IOChannel.h"

namespace {

using Clock = std::chrono::steady_clock;
using State = RecorderState;
using signaltest::Sink;

constexpr float kLooperRate = 2000.0f;
constexpr int kChunk = 10000;
constexpr int kTail = 20;

// ----------------------------------------------------------------------------- rig pieces

// Writes fn(frame) for every host-rate frame of a block (the looper reads host-rate blocks).
class FrameSource : public Node {
public:
    std::function<float4(long)> fn;
    long frame = 0;
    FrameSource(Graph* g, int port) : Node(g, "source", -1), port_(port) {
        graph->getPort(port)->init(this, "out", port, Port::Output, 0.0f);
    }
    void process() override {
        Port& out = *graph->getPort(port_);
        for (int i = 0; i < globals->blockSize; ++i) out.signal[i] = float4{};
        for (int i = 0; i < globals->hostFramesPerBlock; ++i, ++frame) out.signal[i] = fn ? fn(frame) : float4{};
    }

private:
    int port_;
};

class LooperGraph : public TestGraph {
public:
    RecorderNode* looper = nullptr;
    bool arp = false;
    bool stopOnRecord = false;
    LooperGraph() : TestGraph(64, 16) {}
    RecorderNode* recorderNode() override { return looper; }
    bool isArpOn() override { return arp; }
    bool stopsWhenPressingRecordWhileRecording() override { return stopOnRecord; }
};

// The product's side of the display values: shows each new value and consumes it.
class TestLooper : public RecorderNode {
public:
    using RecorderNode::RecorderNode;
    std::vector<std::array<float, 5>> shown;
    void processRecorderUI() override {
        std::array<float, 5> v{};
        std::atomic<float>* values[5] = {&playProgress, &recordProgress, &playIndicator, &beatIndicator,
                                         &overdubIndicator};
        for (int i = 0; i < 5; ++i) v[i] = values[i]->exchange(-1.0f);
        shown.push_back(v);
    }
};

// A device that supports the looper with the real recorder files; records the looper's feedback.
class LooperDevice : public TestSoundDevice {
public:
    std::vector<std::string> triggers;
    std::atomic<int> diskPasses{0};
    std::vector<std::string> copied, opened;
    std::function<void()> duringChunkRead;  // optional: runs before every chunk read

    bool isRecorderSupported() override { return true; }
    void playTriggerChanged(bool on) override { triggers.push_back(on ? "play on" : "play off"); }
    void recordTriggerChanged(bool on) override { triggers.push_back(on ? "record on" : "record off"); }
    void overdubTriggerChanged(bool on) override { triggers.push_back(on ? "overdub on" : "overdub off"); }
    void audioCopy(const std::string& path, const std::string& title, double) override {
        copied.push_back(path + "|" + title);
    }
    void audioOpenWith(const std::string& path, const std::string& title, double) override {
        opened.push_back(path + "|" + title);
    }
    double rate() { return getVizer()->globals()->hostRate; }
    bool saveToWavFile(std::string path, int index, unsigned frames, bool convert) override {
        return SoundDevice::saveToWavFile(AudioStreamBasicDescription::recorderFormat(rate()), path, index, frames,
                                          convert);
    }
    unsigned readFromWavFile(std::string path, int index, unsigned maxFrames) override {
        return SoundDevice::readFromWavFile(AudioStreamBasicDescription::recorderFormat(rate()), path, index,
                                            maxFrames);
    }
    void chunkFromFile(int index, int offset, float2* destination, int frames, bool wait, long startMs) override {
        if (duringChunkRead) duringChunkRead();
        SoundDevice::chunkFromFile(index, offset, destination, frames, wait, startMs);
    }
    void processRecorderIO() override {
        ++diskPasses;
        SoundDevice::processRecorderIO();
    }
    bool has(const std::string& t) const { return std::find(triggers.begin(), triggers.end(), t) != triggers.end(); }
    // Waits (bounded) until every transfer queued on the file's channel so far has landed. The
    // disk side only queues its writes: a file's size on disk lags behind until the channel's
    // worker has run them.
    bool settleFile(int index, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::lock_guard<std::mutex> lock(recorderChannelsMutex);  // nothing new is queued meanwhile
        return !recorderChannels[index] || recorderChannels[index]->waitIdle(timeout);
    }
};

std::string makeTempDir() {
    char tmpl[] = "/tmp/corvan-looper-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    return dir ? std::string(dir) + "/" : std::string();
}

// A different, non-repeating signal per lane; lanes 2 and 3 tell whether the input passed.
float4 music(long n) {
    const double t = static_cast<double>(n);
    return float4{static_cast<float>(0.5 * std::sin(t * 0.013) + 0.25 * std::sin(t * 0.0031 + 1.0)),
                  static_cast<float>(0.4 * std::cos(t * 0.007) - 0.1 * std::sin(t * 0.05)), 0.125f, -0.125f};
}
float4 otherMusic(long n) {
    const double t = static_cast<double>(n);
    return float4{static_cast<float>(0.3 * std::sin(t * 0.021)), static_cast<float>(0.2 * std::cos(t * 0.017)), 0.25f,
                  0.5f};
}
float4 silence(long) { return float4{}; }

// The gain ramp of a looper smoother from 0 towards 1, one value per frame (before its step).
std::vector<float> rampFromZero(const DspGlobals* g, int frames) {
    dsp::OnePoleSmoother s;
    s.init(g, 0.0f, 0.015f);
    s.target = 1.0f;
    std::vector<float> v(frames);
    for (int i = 0; i < frames; ++i) {
        v[i] = s.value;
        s.step();
    }
    return v;
}

struct LooperRig {
    static constexpr int kRec = 0, kBeep = 3, kSource = 10, kBypass = 11, kSink = 12;

    std::string root;
    bool keepRoot = false;
    LooperDevice device;
    std::unique_ptr<LooperGraph> graph;
    std::unique_ptr<Vizer> vizer;
    TestLooper* looper = nullptr;
    BeepNode* beep = nullptr;
    FrameSource* source = nullptr;
    FrameSource* bypassSource = nullptr;
    float bypassLevel = 0.0f;
    std::vector<float4> out;      // looper "out", one entry per host frame rendered
    std::vector<float4> beepOut;  // beep "out"
    std::vector<State> states;    // the state after each block
    bool diskInline = true;       // a disk pass after every block
    std::unique_ptr<RecorderIORunner> runner;
    std::thread diskThread;
    long recordStart = -1;  // input frame of take frame 0, found by recordTake

    explicit LooperRig(bool arp = false, float tempo = 120.0f, std::string dir = std::string(), int slice = 64)
        : root(dir.empty() ? makeTempDir() : dir), graph(std::make_unique<LooperGraph>()) {
        for (const char* sub : {"res", "app", "shared", "shared/app", "caches"}) mkdir((root + sub).c_str(), 0755);
        graph->arp = arp;
        graph->build = [this](TestGraph& g) {
            source = g.add<FrameSource>("source", kSource);
            bypassSource = g.add<FrameSource>("bypass", kBypass);
            bypassSource->fn = [this](long) { return float4Splat(bypassLevel); };
            auto* b = new BeepNode(&g, kBeep);  // made first: the looper's constructor takes it
            looper = new TestLooper(&g, kRec, b);
            g.addNode("recorder", looper, g.nextNodeIndex++);
            g.addNode("beep", b, g.nextNodeIndex++);
            beep = b;
            g.add<Sink>("sink", kSink);
            g.getPort(kRec + RecorderNode::In)->wire(*g.getPort(kSource));
            g.getPort(kRec + RecorderNode::Bypass)->wire(*g.getPort(kBypass));
            g.getPort(kBeep + BeepNode::In)->wire(*g.getPort(kRec + RecorderNode::Out));
            g.getPort(kSink)->wire(*g.getPort(kBeep + BeepNode::Out));
        };
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, root + "res/",
                                        root + "app/", root + "shared/", root + "caches/");
        device.setVizer(vizer.get());
        graph->globals.hostRate = kLooperRate;
        graph->globals.framesPerSlice = slice;
        graph->globals.dirty = 1;
        graph->globals.sync();
        // Set up as a device that supports the looper: all four recorder channels open.
        for (int i = 0; i < 4; ++i) device.initRecorderFile(i);
        graph->looper = nullptr;
        graph->createSignalPath();
        graph->looper = looper;
        vizer->setPowered(true);
        graph->setActiveTempo(tempo);
        source->fn = silence;
    }
    ~LooperRig() {
        stopDiskThread();
        vizer->deactivate();
        graph.reset();
        vizer.reset();
        if (!keepRoot && !root.empty()) std::filesystem::remove_all(root);
    }

    int frames() const { return graph->globals.hostFramesPerBlock; }
    long rendered() const { return static_cast<long>(out.size()); }

    void startDiskThread() {
        diskInline = false;
        runner = std::make_unique<RecorderIORunner>(&device);
        const int before = device.diskPasses.load();
        diskThread = std::thread([this] { runner->run(); });
        while (device.diskPasses.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stopDiskThread() {
        if (!runner) return;
        runner->stop();
        diskThread.join();
        runner.reset();
        diskInline = true;
    }
    // With a disk thread, the render waits while a request is pending, as a real-time render
    // would run far behind the disk side.
    void waitForDisk() {
        const auto start = Clock::now();
        while (looper->checkForPendingOps()) {
            ASSERT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the disk thread did not answer";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void render(int blocks = 1) {
        for (int b = 0; b < blocks; ++b) {
            graph->render();
            const float4* y = graph->getPort(kRec + RecorderNode::Out)->signal;
            out.insert(out.end(), y, y + frames());
            const float4* z = graph->getPort(kBeep + BeepNode::Out)->signal;
            beepOut.insert(beepOut.end(), z, z + frames());
            states.push_back(looper->getState());
            if (diskInline) {
                device.processRecorderIO();
            } else {
                waitForDisk();
            }
        }
    }
    void renderFrames(long n) { render(static_cast<int>((n + frames() - 1) / frames())); }
    // Renders until pred holds after a block; fails after maxBlocks.
    void renderUntil(const std::function<bool()>& pred, int maxBlocks = 100000) {
        for (int b = 0; b < maxBlocks && !pred(); ++b) render();
        ASSERT_TRUE(pred());
    }
    // First render: the disk side makes the buffers and loads the take on disk.
    void start() {
        render(2);
        ASSERT_FALSE(looper->checkForPendingOps());
        ASSERT_TRUE(looper->headBuffer != nullptr);
    }

    // rec, the count-in, then at least `length` frames of `input`; leaves the take recording.
    void recordFrames(int length, std::function<float4(long)> input = music) {
        source->fn = input;
        looper->rec();
        renderUntil([&] { return looper->getState() == State::Recording; });
        recordStart = rendered() - looper->position;
        renderUntil([&] { return looper->position >= length; });
    }
    // A whole take, closed with play (the seam tail then hears silence); returns its length.
    int recordTake(int length, std::function<float4(long)> input = music) {
        recordFrames(length, input);
        source->fn = silence;
        looper->play();
        EXPECT_EQ(looper->getState(), State::Playing);
        return looper->currentLength();
    }
    // Take frames as the looper recorded them: input x record gain (a fade-in from 0).
    std::vector<float2> expectedTake(long start, int length, std::function<float4(long)> input = music) const {
        const auto gain = rampFromZero(&graph->globals, length);
        std::vector<float2> take(length);
        for (int p = 0; p < length; ++p) {
            const float4 x = input(start + p);
            take[p] = float2{x[0] * gain[p], x[1] * gain[p]};
        }
        return take;
    }
    // The frames of a recorder file, read through the device after its queued writes.
    std::vector<float2> fileFrames(int index, int count) {
        std::vector<float2> f(count);
        device.chunkFromFile(index, 0, f.data(), count, true, -1);
        return f;
    }
    // The frames a recorder file holds on disk, once its queued writes have landed.
    int fileDuration(int index) {
        EXPECT_TRUE(device.settleFile(index)) << "recorder file " << index << " still has transfers queued";
        return device.durationOfRecording(index);
    }
    void setBypass(float v) { bypassLevel = v; }
};

// Index of the first differing frame (lanes 0 and 1), or -1.
long firstMismatch(const std::vector<float4>& out, long from, const std::vector<float2>& loop, long loopFrom, long n) {
    for (long k = 0; k < n; ++k) {
        const float2 e = loop[(loopFrom + k) % loop.size()];
        const float4 y = out[from + k];
        if (y[0] != e[0] || y[1] != e[1]) return k;
    }
    return -1;
}

long firstMismatch(const std::vector<float2>& a, const std::vector<float2>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k][0] != b[k][0] || a[k][1] != b[k][1]) return static_cast<long>(k);
    return -1;
}

std::vector<float2> head(const RecorderNode& r, int n) {
    return std::vector<float2>(r.headBuffer.get(), r.headBuffer.get() + n);
}

// ============================================================================= state machine

TEST(LooperStates, TransitionsFollowTheTable) {
    struct Case {
        const char* name;
        bool arp;
        bool stopOnRecord;
        std::function<void(LooperRig&)> setup;
        std::function<void(LooperRig&)> event;
        State expected;
        bool overdub;
    };
    auto idleWithTake = [](LooperRig& r) {
        r.recordTake(3000);
        r.looper->stop();
        r.renderUntil([&] { return r.looper->getState() == State::Idle; });
    };
    auto playing = [](LooperRig& r) { r.recordTake(3000); };
    auto stopping = [](LooperRig& r) {
        r.recordTake(3000);
        r.render(100);
        r.looper->stop();
    };
    auto leadIn = [](LooperRig& r) {
        r.looper->rec();
        r.render(3);
    };
    auto recording = [](LooperRig& r) { r.recordFrames(2500); };
    // Recording with the arpeggiator on, requested in the middle of a beat.
    auto midBeat = [](LooperRig& r) {
        r.recordFrames(2500);
        r.renderUntil([&] { return r.looper->beatSampleCounter > 200 && r.looper->beatSampleCounter < 600; });
    };
    auto rec = [](LooperRig& r) { r.looper->rec(); };
    auto play = [](LooperRig& r) { r.looper->play(); };
    auto stop = [](LooperRig& r) { r.looper->stop(); };
    auto clear = [](LooperRig& r) { r.looper->clear(); };
    auto overdubOn = [](LooperRig& r) { r.looper->overdub(true); };
    auto nothing = [](LooperRig&) {};
    auto countIn = [](LooperRig& r) { r.renderUntil([&] { return r.looper->getState() != State::LeadIn; }); };
    auto untilNotWaiting = [](LooperRig& r) {
        r.looper->play();
        ASSERT_EQ(r.looper->getState(), State::RecordingUntilBeatThenPlay);
        r.renderUntil([&] { return r.looper->getState() != State::RecordingUntilBeatThenPlay; });
    };
    auto recWhileWaiting = [](LooperRig& r) {
        r.looper->play();
        r.looper->rec();
    };
    auto stopAtBeat = [](LooperRig& r) {
        r.looper->rec();
        ASSERT_EQ(r.looper->getState(), State::RecordingUntilBeatThenStop);
        r.renderUntil([&] { return r.looper->getState() != State::RecordingUntilBeatThenStop; });
    };
    auto untilIdle = [](LooperRig& r) {
        r.looper->play();
        r.renderUntil([&] { return r.looper->getState() == State::Idle; });
    };

    const std::vector<Case> cases = {
        {"idle + rec", false, false, idleWithTake, rec, State::LeadIn, false},
        {"playing + rec", false, false, playing, rec, State::LeadIn, false},
        {"stopping + rec", false, false, stopping, rec, State::LeadIn, false},
        {"lead-in + four beats", false, false, leadIn, countIn, State::Recording, false},
        {"recording + rec", false, false, recording, rec, State::Playing, true},
        {"recording + play", false, false, recording, play, State::Playing, false},
        {"recording + overdub", false, false, recording, overdubOn, State::Playing, true},
        {"recording + play mid-beat (arp)", true, false, midBeat, play, State::RecordingUntilBeatThenPlay, false},
        {"waiting for the beat + next beat", true, false, midBeat, untilNotWaiting, State::Playing, false},
        {"waiting for the beat + rec", true, false, midBeat, recWhileWaiting, State::RecordingUntilBeatThenPlay, false},
        {"recording + rec, stops on record", false, true, recording, rec, State::Stopping, false},
        {"recording + rec mid-beat, stops on record", true, true, midBeat, stopAtBeat, State::Idle, false},
        {"idle + play with a take", false, false, idleWithTake, play, State::Playing, false},
        {"idle + play without a take", false, false, nothing, play, State::Stopping, false},
        {"play without a take then fade", false, false, nothing, untilIdle, State::Idle, false},
        {"lead-in + play", false, false, leadIn, play, State::Stopping, false},
        {"playing + play", false, false, playing, play, State::Stopping, false},
        {"recording + stop", false, false, recording, stop, State::Stopping, false},
        {"playing + stop", false, false, playing, stop, State::Stopping, false},
        {"recording + clear", false, false, recording, clear, State::Idle, false},
        {"playing + clear", false, false, playing, clear, State::Idle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LooperRig rig(c.arp);
        rig.graph->stopOnRecord = c.stopOnRecord;
        rig.start();
        c.setup(rig);
        c.event(rig);
        EXPECT_EQ(rig.looper->getState(), c.expected);
        EXPECT_EQ(rig.looper->isOverdubActive(), c.overdub);
    }
}

TEST(LooperStates, QueriesAndTriggersFollowTheState) {
    LooperRig rig;
    rig.start();
    EXPECT_FALSE(rig.looper->hasRecording());
    rig.device.triggers.clear();
    rig.looper->rec();
    EXPECT_TRUE(rig.looper->isRecordActive());
    EXPECT_TRUE(rig.looper->isRecordLeadIn());
    EXPECT_EQ(rig.device.triggers, (std::vector<std::string>{"play off", "record on"}));
    rig.renderUntil([&] { return rig.looper->getState() == State::Recording; });
    EXPECT_TRUE(rig.looper->isRecordActive());
    EXPECT_FALSE(rig.looper->isRecordLeadIn());
    rig.renderFrames(500);
    rig.device.triggers.clear();
    rig.looper->rec();  // closes at once with overdub on
    EXPECT_EQ(rig.device.triggers, (std::vector<std::string>{"overdub on", "record off", "play on"}));
    EXPECT_TRUE(rig.looper->isPlayActive());
    EXPECT_TRUE(rig.looper->hasRecording());
    EXPECT_EQ(rig.looper->loopCount, 0);
    EXPECT_EQ(rig.looper->position, 0);
    rig.device.triggers.clear();
    rig.looper->stop();
    EXPECT_EQ(rig.device.triggers, (std::vector<std::string>{"play off", "record off", "overdub off"}));
    EXPECT_FALSE(rig.looper->isOverdubActive());  // the overdub ends with the loop

    // A take stopped while recording keeps no length.
    rig.looper->rec();
    rig.renderUntil([&] { return rig.looper->getState() == State::Recording; });
    rig.renderFrames(300);
    rig.looper->stop();
    EXPECT_FALSE(rig.looper->hasRecording());

    // Through the facade.
    EXPECT_FALSE(rig.vizer->hasRecording());
    rig.vizer->recordTrigger();
    EXPECT_TRUE(rig.vizer->isRecordActive());
    rig.vizer->stopRecorder();
    EXPECT_FALSE(rig.vizer->isRecordActive());
}

TEST(LooperStates, DisplayValuesAreShownOnceAndConsumed) {
    LooperRig rig;
    rig.start();
    rig.looper->rec();
    rig.render();
    rig.looper->processRecorderUI();
    EXPECT_EQ(rig.looper->shown.back()[3], 1.0f);  // beat indicator: first half of beat 0
    rig.looper->processRecorderUI();
    EXPECT_EQ(rig.looper->shown.back()[3], -1.0f);  // nothing new since
    rig.renderUntil([&] { return rig.looper->getState() == State::Recording; });
    rig.renderFrames(3000);
    rig.vizer->processRecorderUI();
    EXPECT_NEAR(rig.looper->shown.back()[1], rig.looper->position / 600000.0f, 1e-6);  // record progress
    rig.looper->play();
    rig.renderFrames(1000);
    rig.looper->processRecorderUI();
    const auto v = rig.looper->shown.back();
    EXPECT_NEAR(v[0], static_cast<float>(rig.looper->position) / rig.looper->currentLength(), 1e-6);
    EXPECT_EQ(v[2], 1.0f);  // play indicator
}

// ============================================================================= count-in

TEST(LooperCountIn, FourBeatsWithTheBeepThenTheTakeBegins) {
    LooperRig rig;
    rig.start();
    rig.source->fn = [](long n) { return float4{static_cast<float>(n), 0.0f, 0.0f, 0.0f}; };
    const long pressed = rig.rendered();
    rig.looper->rec();
    // The beat indicator after each block of the count-in.
    std::vector<float> indicator;
    while (rig.looper->getState() == State::LeadIn) {
        rig.render();
        indicator.push_back(rig.looper->beatIndicator.load());
    }
    // Four counted beats of beatLength + 1 = 1001 frames; the switch is the first frame of the
    // fifth beat and the next frame is the take's first.
    const long switchFrame = pressed + 4 * 1001;
    const long blockOfSwitch = (switchFrame - pressed) / rig.frames();
    EXPECT_EQ(static_cast<long>(indicator.size()) - 1, blockOfSwitch);
    EXPECT_EQ(rig.rendered() - rig.looper->position, switchFrame + 1);
    // At the end of each block the indicator tells the half of the beat of the block's last frame.
    for (size_t b = 0; b + 1 < indicator.size(); ++b) {
        const long last = static_cast<long>(b + 1) * rig.frames() - 1;
        const long inBeat = last % 1001;
        EXPECT_EQ(indicator[b], inBeat < 500 ? 1.0f : 0.5f) << "block " << b;
    }
    // The beep clicks on each beat of the count-in (20 ms, 40 frames at 2000 Hz), silent between.
    for (int beat = 0; beat < 4; ++beat) {
        const long at = pressed + beat * 1001;
        bool clicked = false;
        for (long i = at; i < at + 40; ++i) clicked |= rig.beepOut[i][0] != rig.out[i][0];
        EXPECT_TRUE(clicked) << "beat " << beat;
        for (long i = at + 41; i < at + 1001; ++i) ASSERT_EQ(rig.beepOut[i][0], rig.out[i][0]) << i;
    }
    // The take holds the input from the frame after the switch.
    rig.renderFrames(300);
    const int p = 250;  // past the record gain's fade-in: exact
    EXPECT_EQ(rig.looper->headBuffer[p][0], static_cast<float>(switchFrame + 1 + p));
    // Closing the take stops the click.
    rig.looper->play();
    const long closed = rig.rendered();
    rig.renderFrames(3000);
    for (long i = closed + rig.frames(); i < rig.rendered(); ++i) ASSERT_EQ(rig.beepOut[i][0], rig.out[i][0]) << i;
}

TEST(LooperCountIn, WithTheArpeggiatorTheCountInWaitsOneBeatAndBlinks) {
    LooperRig rig(true);
    rig.start();
    const long pressed = rig.rendered();
    rig.looper->rec();
    EXPECT_EQ(rig.looper->beatCounter, -1);
    rig.render();
    rig.looper->processRecorderUI();
    // Waiting for the beat, the indicator blinks on the first frame; the beat is not yet counted.
    EXPECT_EQ(rig.looper->shown.back()[3], 1.0f);
    EXPECT_EQ(rig.looper->beatCounter, -1);
    rig.renderUntil([&] { return rig.looper->getState() == State::Recording; });
    EXPECT_EQ(rig.rendered() - rig.looper->position, pressed + 5 * 1001 + 1);
}

// ============================================================================= streaming

TEST(LooperStreaming, PlaybackIsSampleExactAcrossChunkBoundaries) {
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "disk thread" : "disk passes inline");
        LooperRig rig;
        rig.start();
        if (thread) rig.startDiskThread();
        const int length = rig.recordTake(2 * kChunk + 5317);
        ASSERT_GE(length, 2 * kChunk + 5317);
        const auto take = rig.expectedTake(rig.recordStart, length);
        const long from = rig.rendered();  // output frame of loop frame 0, pass 1
        rig.renderFrames(3L * length + 10);
        // First pass: the loop fades in with the play gain; then exact passes.
        const auto playGain = rampFromZero(&rig.graph->globals, length);
        for (int p = 0; p < length; ++p) {
            const float4 y = rig.out[from + p];
            ASSERT_EQ(y[0], 0.0f + take[p][0] * playGain[p]) << p;
            ASSERT_EQ(y[1], 0.0f + take[p][1] * playGain[p]) << p;
        }
        EXPECT_EQ(firstMismatch(rig.out, from + length, take, 0, 2L * length), -1);
        EXPECT_GE(rig.looper->loopCount, 3);
        // What is on disk is the take.
        rig.looper->stop();
        rig.looper->waitForPendingOps();
        const int slot = rig.looper->fileIndex.load();
        EXPECT_EQ(rig.fileDuration(slot), length);
        EXPECT_EQ(firstMismatch(rig.fileFrames(slot, length), take), -1);
    }
}

TEST(LooperStreaming, TakesPersistAcrossARestart) {
    std::string dir;
    std::vector<float2> take;
    int length = 0, slot = -1;
    {
        LooperRig rig;
        rig.keepRoot = true;
        dir = rig.root;
        rig.start();
        rig.recordTake(kChunk + 4000);
        length = rig.looper->currentLength();
        take = rig.expectedTake(rig.recordStart, length);
        rig.renderFrames(length + 100);  // the seam tail is written too
        rig.looper->stop();
        rig.render(10);
        slot = rig.looper->fileIndex.load();
    }
    LooperRig again(false, 120.0f, dir);
    EXPECT_EQ(again.looper->fileIndex.load(), slot);
    EXPECT_EQ(again.looper->currentLength(), length);
    again.start();
    EXPECT_EQ(again.looper->tailLengths[slot], kTail);
    again.looper->play();
    const long from = again.rendered();
    again.renderFrames(2L * length);
    EXPECT_EQ(firstMismatch(again.out, from + 100, take, 100, length - 100), -1);
}

TEST(LooperStreaming, ATakeReachingTheLimitCarriesOnAsAnOverdubbedLoop) {
    LooperRig rig;
    rig.start();
    rig.source->fn = music;
    rig.looper->rec();
    rig.renderUntil([&] { return rig.looper->getState() != State::LeadIn; });
    rig.renderUntil([&] { return rig.looper->getState() == State::Playing; }, 20000);
    EXPECT_EQ(rig.looper->currentLength(), 600000);
    EXPECT_TRUE(rig.looper->isOverdubActive());
    EXPECT_TRUE(rig.device.has("overdub on"));
}

// ============================================================================= overdub

TEST(LooperOverdub, SumsOntoTheLoopThroughChunkWritesAndReads) {
    for (bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "disk thread" : "disk passes inline");
        LooperRig rig;
        rig.start();
        if (thread) rig.startDiskThread();
        const int length = rig.recordTake(2 * kChunk + 777);
        auto loop = rig.expectedTake(rig.recordStart, length);
        rig.renderFrames(length);  // the play gain has settled
        // Overdub for one pass and a bit, from wherever the loop is.
        rig.source->fn = otherMusic;
        const int p0 = rig.looper->position;
        const long t0 = rig.rendered();
        rig.looper->overdub(true);
        EXPECT_TRUE(rig.device.has("overdub on"));
        rig.renderFrames(length + 1000);
        const long overdubbed = rig.rendered() - t0;
        // Punch out with silence on the input: the punch-out tail adds nothing.
        rig.source->fn = silence;
        rig.looper->overdub(false);
        const auto gain = rampFromZero(&rig.graph->globals, static_cast<int>(overdubbed));
        for (long j = 0; j < overdubbed; ++j) {
            float2& f = loop[(p0 + j) % length];
            const float4 x = otherMusic(t0 + j);
            const float g = gain[j];
            // While overdubbing the output is the live input plus the loop as it was.
            const float4 y = rig.out[t0 + j];
            ASSERT_EQ(y[0], x[0] + f[0]) << j;
            f = f + float2{x[0] * g, x[1] * g};
        }
        const int resume = rig.looper->position;
        const long t1 = rig.rendered();
        rig.renderFrames(2L * length);
        EXPECT_EQ(firstMismatch(rig.out, t1, loop, resume, 2L * length), -1);
        rig.looper->stop();
        rig.looper->waitForPendingOps();
        EXPECT_EQ(firstMismatch(rig.fileFrames(rig.looper->fileIndex.load(), length), loop), -1);
    }
}

TEST(LooperOverdub, PunchOutTailFadesIntoTheLoopAcrossAChunkBoundary) {
    LooperRig rig(false, 120.0f, std::string(), 16);  // 16-frame blocks: the punch-out lands where wanted
    rig.start();
    const int length = rig.recordTake(2 * kChunk + 500);
    const auto take = rig.expectedTake(rig.recordStart, length);
    rig.renderFrames(length);
    // Overdub silence (the loop stays as it is), then punch out just before the chunk boundary:
    // the tail (20 frames of the live input after the punch-out, faded) lands partly at the end
    // of chunk 0, already written, and partly in chunk 1.
    rig.looper->overdub(true);
    rig.renderUntil([&] { return rig.looper->position > kChunk - kTail && rig.looper->position < kChunk - 2; });
    const int start = rig.looper->position;
    const long t0 = rig.rendered();
    auto tone = [](long n) { return float4{0.5f, -0.25f, 0.0f, 0.0f} * float4Splat(1.0f + (n % 3)); };
    rig.source->fn = tone;
    rig.looper->overdub(false);
    rig.render(2);
    rig.source->fn = silence;
    rig.renderFrames(200);
    std::vector<float2> expected(take.begin(), take.end());
    for (int j = 0; j < kTail; ++j) {
        const float4 x = tone(t0 + j);
        expected[start + j] += float2{x[0], x[1]} * (static_cast<float>(kTail - j) / kTail);
    }
    EXPECT_EQ(
        firstMismatch(head(*rig.looper, kChunk), std::vector<float2>(expected.begin(), expected.begin() + kChunk)), -1);
    rig.looper->stop();
    rig.looper->waitForPendingOps();
    EXPECT_EQ(firstMismatch(rig.fileFrames(rig.looper->fileIndex.load(), length), expected), -1);
    EXPECT_LT(start, kChunk);
    EXPECT_GT(start + kTail, kChunk);
}

// ============================================================================= undo and redo

TEST(LooperUndo, EachNewTakeMovesToTheOtherSlotAndUndoRedoSwitchesBack) {
    enum Action { Rec, Clear, Load };
    for (Action action : {Rec, Clear, Load}) {
        SCOPED_TRACE(action);
        LooperRig rig;
        rig.start();
        const int lengthA = rig.recordTake(kChunk + 1234);
        const auto takeA = rig.expectedTake(rig.recordStart, lengthA);
        rig.renderFrames(lengthA + 100);
        const int slotA = rig.looper->fileIndex.load();
        int lengthB = 0;
        std::vector<float2> headB;
        if (action == Rec) {
            lengthB = rig.recordTake(3000, otherMusic);
            headB = rig.expectedTake(rig.recordStart, lengthB, otherMusic);
        } else if (action == Clear) {
            rig.looper->clear();
        } else {
            double seconds = 0.0;
            const std::string path = rig.looper->save(false, &seconds);
            ASSERT_FALSE(path.empty());
            std::filesystem::rename(path, rig.root + "take.wav");
            rig.looper->loadIntoBuffer(rig.root + "take.wav", "imported");
            lengthB = lengthA;
            headB = takeA;
            EXPECT_EQ(rig.device.readRecorderFileMeta(rig.looper->fileIndex.load()), "imported");
        }
        EXPECT_NE(rig.looper->fileIndex.load(), slotA);
        EXPECT_EQ(rig.looper->currentLength(), lengthB);
        if (lengthB > 0) {
            EXPECT_EQ(firstMismatch(head(*rig.looper, 2000), std::vector<float2>(headB.begin(), headB.begin() + 2000)),
                      -1);
        }

        rig.looper->undo();
        EXPECT_EQ(rig.looper->getState(), State::Stopping);
        EXPECT_EQ(rig.looper->fileIndex.load(), slotA);
        EXPECT_EQ(rig.looper->currentLength(), lengthA);
        EXPECT_EQ(firstMismatch(head(*rig.looper, kChunk), std::vector<float2>(takeA.begin(), takeA.begin() + kChunk)),
                  -1);
        // The restored take plays, chunk 1 streamed from its file.
        rig.renderUntil([&] { return rig.looper->getState() == State::Idle; });
        rig.looper->play();
        const long from = rig.rendered();
        rig.renderFrames(2L * lengthA);
        EXPECT_EQ(firstMismatch(rig.out, from + lengthA, takeA, 0, lengthA), -1);

        rig.looper->undo();  // redo
        EXPECT_NE(rig.looper->fileIndex.load(), slotA);
        EXPECT_EQ(rig.looper->currentLength(), lengthB);
    }
}

// ============================================================================= faults

// A second rec during the count-in once moved back to the slot of the previous take and emptied
// it; so did a rec after a stopped take or after clear. Undo must still bring the take back.
TEST(LooperFaults, ARecordPressAfterAnEmptyTakeKeepsThePreviousTake) {
    struct Case {
        const char* name;
        std::function<void(LooperRig&)> steps;
    };
    const std::vector<Case> cases = {
        {"rec twice during the count-in",
         [](LooperRig& r) {
             r.looper->rec();
             r.render(10);
             r.looper->rec();
             EXPECT_EQ(r.looper->getState(), State::LeadIn);
             r.render(10);
         }},
        {"rec, stop while recording, rec",
         [](LooperRig& r) {
             r.recordFrames(500);
             r.looper->stop();
             r.looper->rec();
             r.render(5);
         }},
        {"clear, then rec",
         [](LooperRig& r) {
             r.looper->clear();
             r.looper->rec();
             r.render(5);
         }},
        {"clear twice",
         [](LooperRig& r) {
             r.looper->clear();
             r.looper->clear();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LooperRig rig;
        rig.start();
        const int length = rig.recordTake(kChunk + 321);
        const auto take = rig.expectedTake(rig.recordStart, length);
        rig.renderFrames(length + 50);
        rig.looper->stop();
        const int slot = rig.looper->fileIndex.load();
        c.steps(rig);
        rig.looper->stop();
        rig.looper->undo();
        EXPECT_EQ(rig.looper->fileIndex.load(), slot);
        EXPECT_EQ(rig.looper->currentLength(), length);
        EXPECT_EQ(rig.fileDuration(slot), length);
        EXPECT_EQ(firstMismatch(rig.fileFrames(slot, length), take), -1);
    }
}

TEST(LooperFaults, WithoutADiskThreadOperationsDoNotWaitForever) {
    LooperRig rig;
    rig.diskInline = false;  // no disk side at all
    rig.source->fn = music;
    rig.graph->render();
    rig.graph->render();
    // The pass is held until the buffers are loaded; meanwhile the input passes through.
    EXPECT_TRUE(rig.looper->checkForPendingOps());
    const float4* y = rig.graph->getPort(LooperRig::kRec + RecorderNode::Out)->signal;
    EXPECT_EQ(y[5][0], music(64 + 5)[0]);
    EXPECT_EQ(y[5][2], music(64 + 5)[2]);

    const auto t0 = Clock::now();
    rig.looper->rec();
    const auto waited = Clock::now() - t0;
    EXPECT_LT(waited, std::chrono::milliseconds(RecorderNode::kDiskWaitMs + 1500));
    EXPECT_GE(waited, std::chrono::milliseconds(RecorderNode::kDiskWaitMs));
    EXPECT_EQ(rig.looper->getState(), State::LeadIn);
    EXPECT_FALSE(rig.looper->checkForPendingOps());  // served by the operation itself
    // The looper works on: count-in, take, playback; operations on the way stay bounded.
    for (int b = 0; b < 200 && rig.looper->getState() != State::Recording; ++b) rig.graph->render();
    EXPECT_EQ(rig.looper->getState(), State::Recording);
    for (int b = 0; b < 100; ++b) rig.graph->render();
    rig.looper->play();
    rig.looper->stop();
    const auto t1 = Clock::now();
    rig.looper->undo();
    EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(RecorderNode::kDiskWaitMs + 1500));
    EXPECT_FALSE(rig.looper->checkForPendingOps());
}

TEST(LooperFaults, AStuckDiskSideDoesNotBlockTheOperationsForEver) {
    // Declared before the rig: its disk thread may still read it until the rig is gone.
    // The disk side is held until the test lets it go (at most a minute): "for ever" is then
    // far from the operation's own bound (its waits, 2.25 s), so a loaded machine cannot fail
    // the test and a real wait for the disk side still does.
    std::atomic<bool> stall{false}, release{false};
    LooperRig rig;
    rig.device.duringChunkRead = [&] {
        if (!stall.exchange(false)) return;
        const auto held = Clock::now();
        while (!release.load() && Clock::now() - held < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    rig.start();
    rig.recordTake(3000);
    rig.looper->stop();
    rig.render(50);
    rig.startDiskThread();
    // The next reload hangs in its first read for 3 s, holding the disk side.
    stall = true;
    rig.graph->globals.hostRate = 2100.0f;  // a new rate: the render pass asks for new buffers
    rig.graph->globals.sync();
    rig.graph->render();
    while (stall.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = Clock::now();
    rig.looper->rec();
    const auto waited = Clock::now() - t0;
    release = true;
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(rig.looper->getState(), State::LeadIn);
}

// A stop issued before the disk thread has reached run() was lost (run cleared the flag as it
// began), and the host's join waited for ever.
TEST(LooperFaults, TheDiskLoopStopsEvenWhenStoppedBeforeItRuns) {
    LooperRig rig;
    RecorderIORunner runner(&rig.device);
    runner.stop();
    std::atomic<bool> returned{false};
    std::thread disk([&] {
        runner.run();
        returned = true;
    });
    const auto start = Clock::now();
    while (!returned && Clock::now() - start < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(returned.load());
    if (!returned) runner.stop();  // let the thread end so the test can finish
    disk.join();
    EXPECT_EQ(rig.device.diskPasses.load(), 1);
    // And it can run again.
    std::thread again([&] { runner.run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    runner.stop();
    again.join();
    EXPECT_GE(rig.device.diskPasses.load(), 2);
}

// ============================================================================= tails

TEST(LooperTails, TheSeamTailIsHeardFromTheSecondPass) {
    LooperRig rig;
    rig.start();
    rig.recordFrames(kChunk + 2000);
    // Close with the input still sounding: the 20 frames after the close become the seam tail.
    rig.looper->play();
    const long closed = rig.rendered();
    const int length = rig.looper->currentLength();
    const auto take = rig.expectedTake(rig.recordStart, length);
    rig.render();
    rig.source->fn = silence;
    const int slot = rig.looper->fileIndex.load();
    ASSERT_EQ(rig.looper->tailLengths[slot], kTail);
    std::vector<float2> tail(kTail);
    for (int j = 0; j < kTail; ++j) {
        const float4 x = music(closed + j);
        tail[j] = float2{x[0], x[1]} * (static_cast<float>(kTail - j) / kTail);
        ASSERT_EQ(rig.looper->tailBuffers[slot][j][0], tail[j][0]) << j;
    }
    rig.renderFrames(2L * length + 200);
    // First pass: no tail (the input is heard live instead).
    const auto playGain = rampFromZero(&rig.graph->globals, length);
    for (int j = kTail; j < 64; ++j) {
        const float4 x = music(closed + j);
        ASSERT_EQ(rig.out[closed + j][0], x[0] + take[j][0] * playGain[j]) << j;
    }
    // Second pass: the tail at the loop's start, on top of the loop.
    for (int j = 0; j < kTail; ++j) {
        const float4 y = rig.out[closed + length + j];
        ASSERT_EQ(y[0], (0.0f + take[j][0]) + tail[j][0]) << j;
        ASSERT_EQ(y[1], (0.0f + take[j][1]) + tail[j][1]) << j;
    }
    EXPECT_EQ(firstMismatch(rig.out, closed + length + kTail, take, kTail, length - kTail), -1);
    // And written to the slot's tail file.
    EXPECT_EQ(rig.fileDuration(slot + 2), kTail);
    EXPECT_EQ(firstMismatch(rig.fileFrames(slot + 2, kTail), tail), -1);
}

// With the arpeggiator on, a close in the middle of a beat waits for the next beat and cuts the
// take to whole beats; the frames past the beat begin the seam tail, or, when the take goes on
// overdubbing, are added to its first frames. At 120 beats a minute a counted beat is 1001
// frames and a take beat 1000, so the n-th beat comes n - 1 frames past a whole take beat.
TEST(LooperTails, AClosingBeatCutsTheTakeToWholeBeats) {
    struct Case {
        const char* name;
        float tempo;
        bool overdub;
        int request;  // take frames recorded before the close is asked for
    };
    const std::vector<Case> cases = {
        {"play, 120 bpm", 120.0f, false, 3400},
        {"rec, 120 bpm", 120.0f, true, 3400},
        // The beat comes after the chunk boundary: the frames past it lie in the next chunk.
        {"play, 120 bpm, beat past the chunk boundary", 120.0f, false, kChunk - 500},
        {"rec, 120 bpm, beat past the chunk boundary", 120.0f, true, kChunk - 500},
        // 2000 x 30 / 140 = 428.6: a counted beat (857 frames) is as long as a take beat, so the
        // beat comes one frame before the take's whole beat; the take keeps all its frames
        // rather than losing its last beat.
        {"play, 140 bpm", 140.0f, false, 3000},
        {"rec, 140 bpm", 140.0f, true, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LooperRig rig(true, c.tempo);
        rig.start();
        rig.recordFrames(c.request);
        const int samplesPerBeat = static_cast<int>(2000.0 * 60.0 / c.tempo);
        if (rig.looper->beatSampleCounter == 0) rig.render();
        if (c.overdub) {
            rig.looper->rec();
        } else {
            rig.looper->play();
        }
        ASSERT_EQ(rig.looper->getState(), State::RecordingUntilBeatThenPlay);
        rig.renderUntil([&] { return rig.looper->getState() == State::Playing; });
        const int length = rig.looper->currentLength();
        int overshoot = 0;
        if (samplesPerBeat == 1000) {
            EXPECT_EQ(length % samplesPerBeat, 0);
            overshoot = length / samplesPerBeat - 1;
        } else {
            EXPECT_EQ(length % samplesPerBeat, samplesPerBeat - 1);
        }
        EXPECT_GE(length, c.request);
        const auto all = rig.expectedTake(rig.recordStart, length + 200);
        const int slot = rig.looper->fileIndex.load();
        if (c.overdub) {
            // Right after the close: the frames past the beat were added onto the first ones.
            for (int i = 0; i < overshoot; ++i) {
                const float2 sum = all[i] + all[length + i];
                ASSERT_EQ(rig.looper->headBuffer[i][0], sum[0]) << i;
                ASSERT_EQ(rig.looper->headBuffer[i][1], sum[1]) << i;
            }
        } else {
            rig.renderFrames(100);
            ASSERT_EQ(rig.looper->tailLengths[slot], kTail);
            for (int j = 0; j < kTail; ++j) {
                const float4 x = music(rig.recordStart + length + j);
                const float2 e = float2{x[0], x[1]} * (static_cast<float>(kTail - j) / kTail);
                ASSERT_EQ(rig.looper->tailBuffers[slot][j][0], e[0]) << j;
                ASSERT_EQ(rig.looper->tailBuffers[slot][j][1], e[1]) << j;
            }
            // Every frame of the take is in its place on disk, the start of the take included.
            rig.looper->stop();
            rig.looper->waitForPendingOps();
            EXPECT_EQ(
                firstMismatch(rig.fileFrames(slot, length), std::vector<float2>(all.begin(), all.begin() + length)),
                -1);
        }
    }
}

// ============================================================================= bypass

TEST(LooperBypass, BypassFadesTheLoopAndTheRecordingOut) {
    LooperRig rig;
    rig.start();
    const int length = rig.recordTake(3000);
    const auto take = rig.expectedTake(rig.recordStart, length);
    rig.renderFrames(length + 100);
    rig.source->fn = otherMusic;
    rig.setBypass(1.0f);
    const long t0 = rig.rendered();
    rig.renderFrames(1000);
    // The loop fades out (not cut: the first frames still carry it); then the input alone.
    EXPECT_NE(rig.out[t0 + 2][0], otherMusic(t0 + 2)[0]);
    for (long k = t0 + 600; k < rig.rendered(); ++k) ASSERT_EQ(rig.out[k][0], otherMusic(k)[0]) << k;
    EXPECT_EQ(rig.looper->getState(), State::Playing);
    // Bypass off: the loop fades back in and is then exact again.
    rig.setBypass(0.0f);
    const int p1 = rig.looper->position;
    const long t1 = rig.rendered();
    rig.renderFrames(2000);
    for (long j = 600; j < 2000; ++j) {
        const float2 s = take[(p1 + j) % length];
        const float4 x = otherMusic(t1 + j);
        ASSERT_EQ(rig.out[t1 + j][0], x[0] + s[0]) << j;
    }

    // Recording while bypassed: the newly recorded frames fade to silence.
    LooperRig rec;
    rec.start();
    rec.recordFrames(1000);
    rec.setBypass(1.0f);
    rec.renderFrames(1000);
    const int at = rec.looper->position - 200;
    EXPECT_EQ(rec.looper->headBuffer[at][0], 0.0f);
    EXPECT_EQ(rec.looper->headBuffer[at][1], 0.0f);
    EXPECT_NE(rec.looper->headBuffer[500][0], 0.0f);
}

// ============================================================================= files

TEST(LooperFiles, SaveCopyAndShareExportTheTake) {
    LooperRig rig;
    rig.start();
    double seconds = -1.0;
    EXPECT_EQ(rig.looper->save(false, &seconds), "");
    EXPECT_EQ(seconds, 0.0);
    rig.looper->copy();
    EXPECT_TRUE(rig.device.copied.empty());

    const int length = rig.recordTake(4000);
    const std::string path = rig.looper->save(false, &seconds);
    EXPECT_EQ(path, rig.root + "shared/recorder.wav");
    EXPECT_DOUBLE_EQ(seconds, length / 2000.0);
    EXPECT_EQ(rig.looper->getState(), State::Stopping);
    EXPECT_GT(Bundle::fileSize(path), length * 8);

    rig.graph->shareWithCDQuality = false;
    rig.looper->copy();
    rig.looper->share();
    EXPECT_EQ(rig.device.copied, (std::vector<std::string>{path + "|Recorder"}));
    EXPECT_EQ(rig.device.opened, (std::vector<std::string>{path + "|Recorder"}));
    EXPECT_EQ(rig.vizer->recorderSaveCD(&seconds), path);  // CD format: 16-bit 44.1 kHz
    EXPECT_GT(Bundle::fileSize(path), static_cast<int>(length / 2000.0 * 44100 * 4) - 1000);

    // An export that cannot be written hands no path on (a folder stands where the file goes).
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_EQ(rig.looper->save(false, &seconds), "");
    rig.device.copied.clear();
    rig.looper->copy();
    EXPECT_TRUE(rig.device.copied.empty());
}

TEST(LooperFiles, AnImportThatYieldsNothingLeavesAnEmptyTakeAndUndoRestores) {
    LooperRig rig;
    rig.start();
    const int length = rig.recordTake(2500);
    {
        std::ofstream bad(rig.root + "bad.wav");
        bad << "not audio at all";
    }
    rig.looper->loadIntoBuffer(rig.root + "bad.wav", "meta");
    EXPECT_FALSE(rig.looper->hasRecording());
    rig.looper->undo();
    EXPECT_EQ(rig.looper->currentLength(), length);
}

}  // namespace
