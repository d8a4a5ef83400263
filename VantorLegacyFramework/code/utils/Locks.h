// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thin wrappers over the POSIX mutex, read/write lock and thread.

#include <pthread.h>

#include <atomic>

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t mutex_;
};

class RWMutex {
public:
    RWMutex();
    ~RWMutex();
    RWMutex(const RWMutex&) = delete;
    RWMutex& operator=(const RWMutex&) = delete;

    void rlock();
    void runlock();
    bool tryrlock();
    void wlock();
    void wunlock();
    bool trywlock();

private:
    pthread_rwlock_t lock_;
};

// A flag held for a few instructions at a time by threads that must never sleep (an audio thread
// among them): a waiter spins instead of calling the kernel. Only for sections of a few dozen
// instructions that neither block nor allocate.
class SpinLock {
public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire)) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class SpinHold {
public:
    explicit SpinHold(SpinLock& l) noexcept : l_(l) { l_.lock(); }
    ~SpinHold() { l_.unlock(); }
    SpinHold(const SpinHold&) = delete;
    SpinHold& operator=(const SpinHold&) = delete;

private:
    SpinLock& l_;
};

// Scoped holders for the read and write sides of an RWMutex.
class ReadLock {
public:
    explicit ReadLock(RWMutex& m) : m_(m) { m_.rlock(); }
    ~ReadLock() { m_.runlock(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    RWMutex& m_;
};

class WriteLock {
public:
    explicit WriteLock(RWMutex& m) : m_(m) { m_.wlock(); }
    ~WriteLock() { m_.wunlock(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    RWMutex& m_;
};

// A platform thread started by the constructor. Creation, wait and destruction are serialised
// by one process-wide lock.
class Thread {
public:
    Thread(void* (*start)(void*), void* argument);
    // Joins a thread that is still joinable, so no thread outlives its handle unseen.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Joins the thread when `join` is true; returns 0.
    int wait(bool join);

private:
    pthread_t thread_{};
    bool started_ = false;
    bool joined_ = false;
};
