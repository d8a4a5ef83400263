// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/IOChannel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

// Carries out positioned file operations one at a time on a worker thread that alone opens, uses
// and closes the descriptor. Callers push operations onto a queue under the mutex and signal
// wake_; the worker pops one, performs it unlocked and calls its handler. Closing only sets a
// flag, so the worker drains what is left before it ends. Operations refused or cancelled by a
// close have their handlers called on the thread that made the call, not on the worker.
IOChannel::IOChannel(const std::string& path, int flags, mode_t mode, CleanupHandler cleanup)
    : path_(path), flags_(flags & ~O_APPEND), mode_(mode), cleanup_(std::move(cleanup)) {
    // Started in the body, once the mutex, the queue and the flags are initialised, because run()
    // uses them at once.
    worker_ = std::thread([this] { run(); });
}

IOChannel::~IOChannel() {
    close(CloseMode::Normal);
    if (worker_.joinable()) worker_.join();
}

void IOChannel::setLowWater(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    lowWater_ = bytes;
}

void IOChannel::setHighWater(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero means no limit; taken literally it would ask for empty pieces.
    highWater_ = bytes == 0 ? SIZE_MAX : bytes;
}

void IOChannel::read(off_t offset, size_t length, ReadHandler handler) {
    Op op;
    op.isRead = true;
    op.offset = offset;
    op.length = length;
    op.onRead = std::move(handler);
    std::unique_lock<std::mutex> lock(mutex_);
    if (closing_) {
        // Unlocked before the handler runs, so that it can call back into the channel without
        // deadlocking on mutex_.
        lock.unlock();
        cancel(op, ECANCELED);
        return;
    }
    queue_.push_back(std::move(op));
    wake_.notify_one();
}

void IOChannel::write(off_t offset, std::vector<uint8_t> data, WriteHandler handler) {
    Op op;
    op.isRead = false;
    op.offset = offset;
    op.length = data.size();
    op.data = std::move(data);
    op.onWrite = std::move(handler);
    std::unique_lock<std::mutex> lock(mutex_);
    if (closing_) {
        lock.unlock();
        cancel(op, ECANCELED);
        return;
    }
    queue_.push_back(std::move(op));
    wake_.notify_one();
}

void IOChannel::write(off_t offset, const void* source, size_t size, WriteHandler handler) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    write(offset, std::vector<uint8_t>(bytes, bytes + size), std::move(handler));
}

void IOChannel::close(CloseMode mode) {
    std::deque<Op> cancelled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        // Swapping under the lock keeps the worker from starting any of these; the operation it is
        // already performing still finishes.
        if (mode == CloseMode::Stop) cancelled.swap(queue_);
        wake_.notify_one();
    }
    for (Op& op : cancelled) cancel(op, ECANCELED);
    // Emptying the queue here may have made waitIdle()'s condition true without the worker
    // noticing, so its waiters are woken from this side.
    if (!cancelled.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.notify_all();
    }
}

bool IOChannel::waitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: the worker removes an operation before performing it, and
    // busy_ covers that span.
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void IOChannel::cancel(Op& op, int error) {
    if (op.isRead) {
        if (op.onRead) op.onRead(true, nullptr, 0, error);
    } else {
        if (op.onWrite) op.onWrite(op.data.size(), error);
    }
}

void IOChannel::run() {
    fd_ = ::open(path_.c_str(), flags_ | O_CLOEXEC, mode_);
    if (fd_ < 0) {
        openError_ = errno;
        if (cleanup_) cleanup_(openError_);
    }
    // The loop runs even after a failed open, so that each queued operation still gets its handler
    // called, with the open error.
    for (;;) {
        Op op;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Cleared only here, after the previous handler has returned, so waitIdle() waits for
            // handlers as well as for the I/O.
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) break;  // closing and nothing left to do
            op = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        if (fd_ < 0) {
            cancel(op, openError_);
        } else {
            perform(op);
        }
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        if (cleanup_) cleanup_(0);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    idle_.notify_all();
}

void IOChannel::perform(Op& op) {
    if (!op.isRead) {
        size_t done = 0;
        int error = 0;
        // pwrite may take fewer bytes than asked. If it takes 4 of 10, the next call starts 4
        // bytes further in both data and file; an error then reports 6 remaining.
        while (done < op.data.size()) {
            const ssize_t n = ::pwrite(fd_, op.data.data() + done, op.data.size() - done,
                                       op.offset + static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            // No progress and no error would loop forever, so it is reported as EIO.
            if (n == 0) {
                error = EIO;
                break;
            }
            done += static_cast<size_t>(n);
        }
        if (op.onWrite) op.onWrite(op.data.size() - done, error);
        return;
    }

    size_t piece;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read once per operation, so a mark changed during a read applies from the next one. When
        // the low mark exceeds the high one, the low mark wins.
        piece = std::max(lowWater_, highWater_);
    }
    // A length of 10 with a high mark of 4 gives pieces of 4, 4 and 2. A length of 0 skips the
    // loop and leads straight to the final done call.
    piece = std::max<size_t>(1, std::min(piece, op.length));
    std::vector<uint8_t> buffer(op.length == 0 ? 0 : piece);
    size_t done = 0;
    while (done < op.length) {
        const size_t want = std::min(piece, op.length - done);
        size_t got = 0;
        int error = 0;
        // Fills the whole piece before handing it over, so only the end of the file or of the read
        // makes one short.
        while (got < want) {
            const ssize_t n = ::pread(fd_, buffer.data() + got, want - got, op.offset + static_cast<off_t>(done + got));
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            if (n == 0) break;  // end of file
            got += static_cast<size_t>(n);
        }
        if (error != 0) {
            if (op.onRead) op.onRead(true, nullptr, 0, error);
            return;
        }
        if (got > 0 && op.onRead) op.onRead(false, buffer.data(), got, 0);
        done += got;
        if (got < want) break;  // end of file: the read is done with what there was
    }
    if (op.onRead) op.onRead(true, nullptr, 0, 0);
}

}  // namespace platform
