// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChunkedWavWriter.h"

#include <algorithm>

#include "RenderReport.h"

namespace render {

// Collects interleaved frames in one of two pieces while a thread writes the other to the file.
// `pending_` passes the work across: handOff() sets it and swaps the pieces, and the thread clears
// it once the write is done, so at most one piece is on its way. A failed write is remembered and
// reported by a later hand-off or flush().
ChunkedWavWriter::ChunkedWavWriter(platform::AudioFile& file, int maxFrames, LevelMeter* meter)
    : file_(file), meter_(meter), capacity_(std::max(kChunkFrames, maxFrames)) {
    for (std::vector<float>& piece : pieces_) piece.resize(2 * static_cast<size_t>(capacity_));
    thread_ = std::thread([this] { writeLoop(); });
}

ChunkedWavWriter::~ChunkedWavWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ChunkedWavWriter::writeLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ != 0 || stopping_; });
        // Stopping ends the loop only when nothing is pending, so a piece already handed over is
        // still written.
        if (pending_ == 0) return;
        const int64_t frames = pending_;
        const float* data = pieces_[current_ ^ 1].data();
        // The write runs unlocked so that add() can go on filling; the piece stays untouched
        // because handOff() waits for `pending_` to return to 0 before swapping.
        lock.unlock();
        const bool written = file_.writeFrames(data, frames) == frames;
        if (written && meter_) meter_->add(data, 2 * frames);
        lock.lock();
        failed_ = failed_ || !written;
        pending_ = 0;
        changed_.notify_all();
    }
}

bool ChunkedWavWriter::handOff() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == 0; });
    if (failed_) return false;
    if (held_ == 0) return true;
    pending_ = held_;
    current_ ^= 1;
    held_ = 0;
    changed_.notify_all();
    return true;
}

const float* ChunkedWavWriter::add(const float* left, const float* right, int frames) {
    if (frames <= 0) return pieces_[current_].data() + 2 * held_;
    if (held_ + frames > capacity_ && !handOff()) return nullptr;
    if (frames > capacity_) capacity_ = frames;  // longer than promised: the piece grows rather than overflows
    std::vector<float>& piece = pieces_[current_];
    // Each piece grows on its own turn, so the one being written is never resized.
    if (piece.size() < 2 * static_cast<size_t>(capacity_)) piece.resize(2 * static_cast<size_t>(capacity_));
    float* to = piece.data() + 2 * held_;
    for (int i = 0; i < frames; ++i) {
        to[2 * i] = left[i];
        to[2 * i + 1] = right[i];
    }
    held_ += frames;
    return to;
}

bool ChunkedWavWriter::flush() {
    if (!handOff()) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == 0; });
    return !failed_;
}

}  // namespace render
