// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A random-access I/O channel on one file: positioned reads and writes queued in order and
// carried out on the channel's own worker thread, with their handlers called there.
//
// Every operation names its byte offset (pread / pwrite), so operations never depend on a file
// position. The file is never opened with O_APPEND: on Linux a positioned write on an append
// descriptor lands at the end of the file, whatever offset it names.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class IOChannel {
public:
    // Called with each piece of a read as it arrives (done false), then once with done true.
    // A failing read ends with done true and the error number (no data); a read past the end of
    // the file ends early with done true and error 0. `data` is valid only during the call.
    using ReadHandler = std::function<void(bool done, const uint8_t* data, size_t size, int error)>;
    // Called once when a write has finished: the bytes not written (0 on success) and the error.
    using WriteHandler = std::function<void(size_t remaining, int error)>;
    // Called once on the worker thread: with the error number when the file cannot be opened,
    // else with 0 after the channel has been closed.
    using CleanupHandler = std::function<void(int error)>;

    enum class CloseMode {
        Normal,  // queued operations finish first
        Stop,    // operations not yet started are cancelled (their handlers get ECANCELED)
    };

    // Opens `path` with `flags` (O_APPEND is removed, see above) and `mode` on the worker thread,
    // as the channel's first operation.
    IOChannel(const std::string& path, int flags, mode_t mode, CleanupHandler cleanup = {});
    // A normal close, then waits for the worker thread to end: no operation of this channel
    // touches the file after the destructor has returned.
    ~IOChannel();
    IOChannel(const IOChannel&) = delete;
    IOChannel& operator=(const IOChannel&) = delete;

    // Pieces of a read are at most the high-water mark in size and, except the last, at least
    // the low-water mark. Both default to "the whole read at once".
    void setLowWater(size_t bytes);
    void setHighWater(size_t bytes);

    // Queues a read of `length` bytes at `offset`. The handler may be empty.
    void read(off_t offset, size_t length, ReadHandler handler);
    // Queues a write of `data` at `offset`; the bytes are owned by the channel from here on.
    void write(off_t offset, std::vector<uint8_t> data, WriteHandler handler);
    // Copies `size` bytes of `source` before returning, so the caller may reuse its buffer at once.
    void write(off_t offset, const void* source, size_t size, WriteHandler handler);

    // Ends the channel: no operation is accepted afterwards (their handlers get ECANCELED).
    // Returns at once; the destructor waits for the worker.
    void close(CloseMode mode = CloseMode::Normal);

    // Waits until every operation queued so far has finished; false when `timeout` passed first.
    bool waitIdle(std::chrono::milliseconds timeout);

    const std::string& path() const { return path_; }

private:
    struct Op {
        bool isRead = true;
        off_t offset = 0;
        size_t length = 0;
        std::vector<uint8_t> data;
        ReadHandler onRead;
        WriteHandler onWrite;
    };

    void run();
    void perform(Op& op);
    void cancel(Op& op, int error);

    std::string path_;
    int flags_;
    mode_t mode_;
    CleanupHandler cleanup_;
    int fd_ = -1;
    int openError_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Op> queue_;
    bool busy_ = false;
    bool closing_ = false;
    size_t lowWater_ = 0;
    size_t highWater_ = SIZE_MAX;
    std::thread worker_;
};

}  // namespace platform
