// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The looper of the patch: records a take after a four-beat count-in, closes it into a loop
// (at the beat while the arpeggiator is on), plays it back endlessly, overdubs onto it, keeps one
// step of undo and exports it as a WAV file.
//
// Takes live in the audio device's recorder files (two slots: the current take and the previous
// one) and are streamed in chunks of 5 seconds. Three threads share the node:
// - the render thread runs process(): it touches memory only and leaves requests for disk work
//   in the pending fields;
// - the disk thread runs processRecorderIO() (through SoundDevice::processRecorderIO, about every
//   50 ms): it carries the requests out through the device's recorder-file operations;
// - the operations (rec, play, overdub, undo ...) run on the thread that pressed a looper button,
//   normally the main thread.
//
// Memory: chunk 0 of the take always lives in `headBuffer` (the loop's start is needed at every
// wrap); chunks 1, 3, 5 ... in chunk buffer 0 and chunks 2, 4, 6 ... in chunk buffer 1. So every
// frame of the take has one fixed place in memory whichever chunk is loaded, a chunk is written
// back from the buffer it was played from, and the next chunk is read ahead into the other
// buffer while the current one plays.
//
// The operations and the render pass exclude each other with a flag that the render pass only
// tries: an operation holds it for its whole change of state, and a render pass that finds it
// held passes its input through untouched for that block.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Float4.h"
#include "Node.h"
#include "OnePoleSmoother.h"
#include "SoundDevice.h"

class BeepNode;
class Port;
class Vizer;

enum class RecorderState : int {
    Idle = 0,
    Recording = 1,
    Playing = 2,
    LeadIn = 3,
    RecordingUntilBeatThenPlay = 4,
    Stopping = 5,
    RecordingUntilBeatThenStop = 6,
};

class RecorderNode : public Node {
public:
    enum Ports { In = 0, Bypass = 1, Out = 2, PortCount = 3 };

    // How long an operation waits for the disk thread before it carries the pending requests out
    // itself, and how long it then waits for a disk pass in progress to finish.
    static constexpr int kDiskWaitMs = 250;
    static constexpr int kDiskLockWaitMs = 2000;

    RecorderNode(Graph* graph, int firstPort, BeepNode* beep);
    ~RecorderNode() override;

    // The audio pass, once per block on the render thread.
    void process() override;
    // A playing loop starts again from its beginning; the recording and the state stay.
    void reset() override;
    // At rest while idle (the input passes through and no display value moves) with its buffers
    // sized for the current rate. Another thread's operation that leaves idle wakes the patch at
    // the next block.
    bool atRest() const override;
    // Hands the display values to the user interface (the product's subclass); main thread.
    virtual void processRecorderUI() = 0;
    // The disk side: carries out the pending requests. Called by the device's disk thread.
    void processRecorderIO();

    // Operations (through the facade). They block while they wait for the disk side.
    void rec();
    void play();
    void stop();
    void overdub(bool on);
    void clear();
    void undo();
    void copy();
    void share();
    // Exports the take as "recorder.wav" in the shared documents; the path, or empty when there
    // is no take or the export failed. `seconds` (optional) receives the take's length.
    std::string save(bool cdQuality, double* seconds);
    void loadIntoBuffer(const std::string& path, const std::string& meta);
    bool hasRecording() const;
    bool isRecordActive() const;
    bool isRecordLeadIn() const;
    bool isPlayActive() const;
    bool isOverdubActive() const;
    RecorderState getState() const { return state.load(std::memory_order_acquire); }
    int currentLength() const {
        return lengths[fileIndex.load(std::memory_order_acquire)].load(std::memory_order_acquire);
    }

    // Waits until no disk request is pending (bounded: see kDiskWaitMs); whether it had to wait.
    bool waitForPendingOps();
    // Whether any disk request (read, write, seam patch, tail write, reload, resize) is pending.
    bool checkForPendingOps() const;

    // Helpers the engine itself does not call: close the take without beat alignment into the
    // given state, and drop the current slot's seam tail.
    void transitionFromRecWithoutBeatAlign(int newState);
    void resetPlayingFadeOut();

    // ----- State. Render-thread fields are changed by the render pass and by operations holding
    // the operations flag; the atomics are also read without it.
    dsp::OnePoleSmoother playGain;
    dsp::OnePoleSmoother recordGain;
    std::atomic<int> fileIndex{0};
    std::unique_ptr<float2[]> chunkBuffers[2];
    std::unique_ptr<float2[]> headBuffer;
    uint8_t bufferDirty[3] = {0, 0, 0};  // chunk buffer 0, chunk buffer 1, head buffer
    int bufferChunk[2] = {-1, -1};       // chunk held by each chunk buffer (-1 none)
    std::atomic<int> lengths[2];
    int maxLength = 0;
    int chunkFrames = 0;
    int fadeOutTarget = -1;  // -1 none; 0, 1 seam tail of that slot; 2 punch-out tail
    // 0, 1: seam tails of slots 0 and 1; 2: punch-out tail; 3: the last tailFrames frames before
    // the end of the chunk most recently left, which starts at loop frame tail3Start.
    std::unique_ptr<float2[]> tailBuffers[4];
    // Atomic: a disk side that was stuck past its wait comes back while the operations go on.
    std::atomic<int> tailLengths[3] = {-1, -1, -1};
    std::atomic<int> tailStarts[3] = {-1, -1, -1};
    int tailFrames = 0;
    int tail3Start = 0;
    std::atomic<RecorderState> state{RecorderState::Idle};
    int position = 0;
    int tailPlayIndex = 0;
    int tailFillIndex = 0;
    int tailMixFlag = 0;
    std::atomic<bool> overdubActive{false};
    int beatCounter = 0;
    int blinkCounter = 0;
    int beatSampleCounter = 0;
    int requestBeat = 0;
    int leadInBeats = 4;
    int loopCount = 0;
    bool bypassed = false;
    bool sizeChanged = false;
    // Display values: >= 0 when new, consumed (set back to -1) by processRecorderUI.
    std::atomic<float> playProgress{-1.0f};
    std::atomic<float> recordProgress{-1.0f};
    std::atomic<float> playIndicator{-1.0f};
    std::atomic<float> beatIndicator{-1.0f};
    std::atomic<float> overdubIndicator{-1.0f};
    int firstPort;
    BeepNode* beep;  // the count-in click; not owned

    // ----- Disk requests. A request is present while its count is above 0; the disk side sets
    // it back to none when done. Offset and count travel together in one 64-bit word.
    struct Request {
        std::atomic<int64_t> word;
        Request();
        void post(int offset, int count);
        bool pending() const;
        void clear();
    };
    Request pendingWrite[3];                  // write the buffer's frames at the offset (chunk 0, 1, head)
    Request pendingRead[2];                   // read frames at the offset into the chunk buffer
    Request pendingSeamPatch;                 // write the last count frames of tail buffer 3 at the offset
    std::atomic<int> pendingTailWrite{-1};    // frames of the current slot's seam tail to write
    std::atomic<int> pendingReload{-1};       // reload the take's first chunk and both seam tails
    std::atomic<int> pendingMarkCurrent{-1};  // slot to mark as the current one on disk
    std::atomic<int> pendingResize{-1};       // new buffers for the sizes below
    std::atomic<int> resizeMaxLength{0};
    std::atomic<int> resizeChunkFrames{0};
    std::atomic<int> resizeTailFrames{0};

protected:
    Port& port(int offset) const;

private:
    class OpsLock;
    friend class OpsLock;

    Vizer* vizer() const;
    float2* bufferAt(int index) const;
    static int bufferIndexOfChunk(int chunk) { return chunk == 0 ? 2 : (chunk - 1) & 1; }
    bool buffersReady() const;
    void setDisplay(std::atomic<float>& value, float v) { value.store(v, std::memory_order_relaxed); }

    // Render-side steps (also run by operations holding the flag).
    void processFrames(const float4* in, float4* out, int n);
    void recSizeChanged();
    void stopSequence();
    void flipActiveBuffer();
    void readChunkFromFile();
    void flushBuffer(int index, int extent);
    void copyTail3(int endPosition);
    bool transitionFromRecToPlay();
    bool transitionFromRecToStop();
    void closeAtBeat(int samplesPerBeat);
    void captureTail(const float4& input, int length);
    void mixPunchOutTail(int length);
    void startFadeOutRecording(bool punchOut);
    void overdubOn(bool trigger);
    void postRead(int chunk, int length);

    // Operation-side steps; the flag is held.
    void recordCheckpoint();
    void settle();
    void readHeadWaiting(int frames);

    // Disk side; diskMutex_ is held.
    void serveRequests();
    void serveWrites(Vizer* v, int slot);
    void serveResize();
    void serveReload(Vizer* v, int slot);
    void dropPendingRequests();

    std::atomic<bool> opsBusy_{false};
    // A plain mutex taken by polling where a wait is bounded: glibc's timed lock is invisible to
    // ThreadSanitizer, which then takes every unlock for a fault and every access for a race.
    std::mutex diskMutex_;
};

// Owns a disk loop for a host that supports the looper: run() calls the device's
// processRecorderIO about every 50 ms until stop(). run() blocks, so the host calls it on a
// thread of its own, and stops it before destroying the device. A stop() that comes before run()
// has begun ends that run after its first pass.
class RecorderIORunner {
public:
    explicit RecorderIORunner(SoundDevice* device) : _sd(device) {}
    void run();
    void stop() { _done.store(true, std::memory_order_release); }

private:
    SoundDevice* _sd;  // not retained
    std::atomic<bool> _done{false};
};
