// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory that starts as zeros without being written: an anonymous mapping, whose pages the kernel
// provides (zeroed) only when something touches them. A delay line sized for its longest time, or
// a port's history nobody uses, then costs what has been used, not its size, as long as nothing
// writes zeros over it "to be sure". Made and dropped off the render thread (they map and unmap);
// reading and writing are plain.

#include <cstddef>

namespace dsp {

class ZeroPages {
public:
    ZeroPages() = default;
    // `bytes` bytes of zeros, page-aligned; throws std::bad_alloc when none can be mapped.
    explicit ZeroPages(size_t bytes);
    ~ZeroPages();
    ZeroPages(ZeroPages&& other) noexcept;
    ZeroPages& operator=(ZeroPages&& other) noexcept;
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;

    void* data() const { return data_; }
    size_t bytes() const { return bytes_; }

private:
    void release();

    void* data_ = nullptr;
    size_t bytes_ = 0;
};

// An array of T (plain data, for which all-zero bytes are a value) on zero pages.
template <class T>
class ZeroedArray {
public:
    ZeroedArray() = default;
    explicit ZeroedArray(size_t size) : pages_(size * sizeof(T)), size_(size) {}

    T* get() const { return static_cast<T*>(pages_.data()); }
    size_t size() const { return size_; }
    T& operator[](size_t i) const { return get()[i]; }

private:
    ZeroPages pages_;
    size_t size_ = 0;
};

}  // namespace dsp
