// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZeroPages.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace dsp {

// An anonymous private mapping rather than calloc: glibc serves a large calloc from its heap once
// its mapping threshold has grown, and then writes the zeros itself, which makes every page
// resident.
ZeroPages::ZeroPages(size_t bytes) {
    if (bytes == 0) return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Where transparent huge pages are always on, one write would make 2 MB resident.
    madvise(p, bytes, MADV_NOHUGEPAGE);
    data_ = p;
    bytes_ = bytes;
}

ZeroPages::~ZeroPages() { release(); }

ZeroPages::ZeroPages(ZeroPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ZeroPages& ZeroPages::operator=(ZeroPages&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void ZeroPages::release() {
    if (data_) munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
}

}  // namespace dsp
