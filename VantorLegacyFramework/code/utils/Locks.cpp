// SPDX-License-Identifier: GPL-3.0-or-later
#include "Locks.h"

// Forwards lock and thread calls to pthreads; Thread also records whether it was started and
// joined, and changes that record under the lock from threadLock().
Mutex::Mutex() { pthread_mutex_init(&mutex_, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }
void Mutex::lock() { pthread_mutex_lock(&mutex_); }
void Mutex::unlock() { pthread_mutex_unlock(&mutex_); }

RWMutex::RWMutex() { pthread_rwlock_init(&lock_, nullptr); }
RWMutex::~RWMutex() { pthread_rwlock_destroy(&lock_); }
void RWMutex::rlock() { pthread_rwlock_rdlock(&lock_); }
void RWMutex::runlock() { pthread_rwlock_unlock(&lock_); }
// Does not block. True means the read side is held and needs a runlock(); false covers errors as
// well as a busy lock.
bool RWMutex::tryrlock() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
void RWMutex::wlock() { pthread_rwlock_wrlock(&lock_); }
void RWMutex::wunlock() { pthread_rwlock_unlock(&lock_); }
bool RWMutex::trywlock() { return pthread_rwlock_trywrlock(&lock_) == 0; }

namespace {
// Made on first use and never destroyed, so threads may still be torn down during exit.
Mutex& threadLock() {
    static Mutex* lock = new Mutex();
    return *lock;
}
}  // namespace

Thread::Thread(void* (*start)(void*), void* argument) {
    threadLock().lock();
    // A failed create leaves started_ false, so wait() and the destructor skip the join.
    started_ = pthread_create(&thread_, nullptr, start, argument) == 0;
    threadLock().unlock();
}

Thread::~Thread() {
    threadLock().lock();
    // A pthread may be joined only once, so an earlier wait(true) rules this out.
    if (started_ && !joined_) {
        pthread_join(thread_, nullptr);
        joined_ = true;
    }
    threadLock().unlock();
}

int Thread::wait(bool join) {
    threadLock().lock();
    if (join && started_ && !joined_) {
        pthread_join(thread_, nullptr);
        joined_ = true;
    }
    threadLock().unlock();
    return 0;
}
