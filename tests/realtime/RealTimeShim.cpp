// SPDX-License-Identifier: GPL-3.0-or-later
// A preloaded library (LD_PRELOAD) that counts what an audio thread must never do while it is
// inside a render call: allocate or free, take a blocking lock, wait on or signal a condition,
// sleep, or call the kernel through the C library. It counts on a thread only between
// corvan_rt_enter() and corvan_rt_leave(), which a host calls around the plug-in's run(); JACK
// process callbacks are wrapped on their own (jack_set_process_callback is interposed), so a
// program on JACK needs no change. At exit, or at corvan_rt_report(), it prints each kind of call
// it saw with the first stacks that made it, and "rt-shim: N calls" (N is 0 on a clean run); with
// RT_SHIM_REPORT set the report goes to that file too.
//
// The wrappers reach the real functions through dlsym(RTLD_NEXT) (the allocator through glibc's
// __libc_* entry points, so no allocation is needed to find it). Calls the C library makes to
// itself (printf writing to its stream) do not pass through here: the stdio entry points are
// wrapped for that reason.

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

constexpr int kMaxKinds = 96;
constexpr int kStacksPerKind = 6;
constexpr int kSameFrames = 8;  // stacks that agree on this many frames are one
constexpr int kFrames = 24;

struct Kind {
    const char* name = nullptr;
    std::atomic<long> count{0};
    std::atomic<int> stacks{0};
    void* frames[kStacksPerKind][kFrames] = {};
    int depth[kStacksPerKind] = {};
};

Kind gKinds[kMaxKinds];
std::atomic<int> gKindCount{0};
std::atomic<long> gEntered{0};
std::atomic_flag gTableBusy = ATOMIC_FLAG_INIT;
bool gReady = false;

// Static TLS: the library is preloaded, so these sit in the initial block and touching them
// allocates nothing.
__thread int tInside __attribute__((tls_model("initial-exec"))) = 0;
__thread int tBusy __attribute__((tls_model("initial-exec"))) = 0;

Kind& kindNamed(const char* name) {
    const int n = gKindCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (gKinds[i].name == name || !strcmp(gKinds[i].name, name)) return gKinds[i];
    while (gTableBusy.test_and_set(std::memory_order_acquire)) {
    }
    int m = gKindCount.load(std::memory_order_relaxed);
    for (int i = n; i < m; ++i)
        if (!strcmp(gKinds[i].name, name)) {
            gTableBusy.clear(std::memory_order_release);
            return gKinds[i];
        }
    if (m == kMaxKinds) m = kMaxKinds - 1;  // the last one collects what does not fit
    gKinds[m].name = name;
    gKindCount.store(m + 1, std::memory_order_release);
    gTableBusy.clear(std::memory_order_release);
    return gKinds[m];
}

// Whether the calling thread is inside a render call and not already in the shim's own work.
inline bool counting() { return tInside > 0 && tBusy == 0; }

void note(const char* name) {
    ++tBusy;
    Kind& k = kindNamed(name);
    k.count.fetch_add(1, std::memory_order_relaxed);
    if (k.stacks.load(std::memory_order_relaxed) < kStacksPerKind) {
        void* frames[kFrames];
        const int depth = backtrace(frames, kFrames);
        // Only stacks not seen yet: a call made every block would fill the table with copies.
        bool seen = false;
        const int known = k.stacks.load(std::memory_order_acquire);
        for (int s = 0; s < known && !seen; ++s)
            seen = !memcmp(k.frames[s], frames, sizeof(void*) * static_cast<size_t>(depth < kSameFrames ? depth : kSameFrames));
        if (!seen) {
            const int slot = k.stacks.fetch_add(1, std::memory_order_acq_rel);
            if (slot < kStacksPerKind) {
                memcpy(k.frames[slot], frames, sizeof frames);
                k.depth[slot] = depth;
            }
        }
    }
    --tBusy;
}

#define COUNT(name)                 \
    do {                            \
        if (counting()) note(name); \
    } while (0)

// The next definition of `name`; the look-up's own allocation is not the caller's.
template <class F>
F real(const char* name) {
    ++tBusy;
    F f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    --tBusy;
    return f;
}

void writeAll(int fd, const char* text, size_t n) {
    while (n > 0) {
        const ssize_t w = syscall(SYS_write, fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void say(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(int fd, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) writeAll(fd, line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

// One frame as "object(symbol+offset)", with file and line from addr2line when it can tell.
void describeFrame(int fd, void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) {
        say(fd, "      %p\n", address);
        return;
    }
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
    char where[1024] = "";
    char command[1536];
    snprintf(command, sizeof command, "addr2line -C -f -p -e '%s' 0x%lx 2>/dev/null", info.dli_fname,
             static_cast<unsigned long>(offset));
    if (FILE* p = popen(command, "r")) {
        if (!fgets(where, sizeof where, p)) where[0] = 0;
        pclose(p);
        if (char* end = strchr(where, '\n')) *end = 0;
        if (!strncmp(where, "??", 2)) where[0] = 0;
    }
    say(fd, "      %s+0x%lx  %s\n", info.dli_fname, static_cast<unsigned long>(offset),
        where[0] ? where : (info.dli_sname ? info.dli_sname : ""));
}

long report(int fd) {
    long total = 0;
    const int n = gKindCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        Kind& k = gKinds[i];
        const long c = k.count.load();
        total += c;
        say(fd, "rt-shim: %s called %ld time(s) inside the render call\n", k.name, c);
        const int stacks = k.stacks.load() < kStacksPerKind ? k.stacks.load() : kStacksPerKind;
        for (int s = 0; s < stacks; ++s) {
            say(fd, "    stack %d:\n", s + 1);
            // Frame 0 is note(), frame 1 the wrapper.
            for (int f = 2; f < k.depth[s]; ++f) describeFrame(fd, k.frames[s][f]);
        }
    }
    say(fd, "rt-shim: %ld render call(s) watched, %ld forbidden call(s)\n", gEntered.load(), total);
    return total;
}

__attribute__((constructor)) void start() {
    // The unwinder loads on its first use, and that allocates: do it now, outside any render call.
    void* frames[4];
    backtrace(frames, 4);
    gReady = true;
}

__attribute__((destructor)) void finish() {
    if (!gReady) return;
    ++tBusy;
    // The report runs addr2line: it must not load the shim again, nor write the report file.
    const char* file = getenv("RT_SHIM_REPORT");
    char path[4096] = "";
    if (file) snprintf(path, sizeof path, "%s", file);
    unsetenv("LD_PRELOAD");
    unsetenv("RT_SHIM_REPORT");
    report(2);
    // Only the process that rendered: a child it started (and that outlives it) must not overwrite it.
    if (path[0] && gEntered.load() > 0) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            report(fd);
            close(fd);
        }
    }
    --tBusy;
}

}  // namespace

extern "C" {

// ---- the markers a host calls around a render call ----

__attribute__((visibility("default"))) void corvan_rt_enter() {
    ++tInside;
    gEntered.fetch_add(1, std::memory_order_relaxed);
}
__attribute__((visibility("default"))) void corvan_rt_leave() { --tInside; }
__attribute__((visibility("default"))) long corvan_rt_count() {
    long total = 0;
    const int n = gKindCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) total += gKinds[i].count.load();
    return total;
}

// ---- JACK: the process callback counts as a render call ----

typedef int (*JackProcess)(uint32_t frames, void* arg);
struct JackHook {
    JackProcess process;
    void* arg;
};
static int jackTrampoline(uint32_t frames, void* arg) {
    auto* hook = static_cast<JackHook*>(arg);
    corvan_rt_enter();
    const int result = hook->process(frames, hook->arg);
    corvan_rt_leave();
    return result;
}
int jack_set_process_callback(void* client, JackProcess process, void* arg) {
    static auto next = real<int (*)(void*, JackProcess, void*)>("jack_set_process_callback");
    if (!next) return -1;
    if (!process) return next(client, process, arg);
    // One small record per registration, made on the thread that registers (never freed: a
    // client registers once).
    auto* hook = static_cast<JackHook*>(__libc_malloc(sizeof(JackHook)));
    hook->process = process;
    hook->arg = arg;
    return next(client, jackTrampoline, hook);
}

// ---- allocation ----

void* malloc(size_t n) {
    COUNT("malloc");
    return __libc_malloc(n);
}
void free(void* p) {
    if (p) COUNT("free");
    __libc_free(p);
}
void* calloc(size_t a, size_t b) {
    COUNT("calloc");
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    COUNT("realloc");
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
    COUNT("memalign");
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    COUNT("aligned_alloc");
    return __libc_memalign(a, n);
}
void* valloc(size_t n) {
    COUNT("valloc");
    return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    COUNT("posix_memalign");
    if (a % sizeof(void*) != 0 || (a & (a - 1)) != 0) return 22;  // EINVAL
    void* p = __libc_memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}

// ---- locks, conditions, semaphores, threads ----

#define FORWARD(ret, name, params, args)                      \
    ret name params {                                         \
        static auto next = real<ret(*) params>(#name);        \
        COUNT(#name);                                         \
        return next args;                                     \
    }

FORWARD(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
FORWARD(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
FORWARD(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
FORWARD(int, pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
FORWARD(int, pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
FORWARD(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
FORWARD(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
FORWARD(int, pthread_cond_clockwait, (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t),
        (c, m, k, t))
FORWARD(int, pthread_cond_signal, (pthread_cond_t * c), (c))
FORWARD(int, pthread_cond_broadcast, (pthread_cond_t * c), (c))
FORWARD(int, sem_wait, (sem_t * s), (s))
FORWARD(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
FORWARD(int, sem_post, (sem_t * s), (s))
FORWARD(int, pthread_create, (pthread_t * t, const pthread_attr_t* a, void* (*f)(void*), void* x), (t, a, f, x))
FORWARD(int, pthread_join, (pthread_t t, void** r), (t, r))

// ---- sleeping and the kernel ----

FORWARD(int, nanosleep, (const struct timespec* a, struct timespec* b), (a, b))
FORWARD(int, clock_nanosleep, (clockid_t c, int f, const struct timespec* a, struct timespec* b), (c, f, a, b))
FORWARD(int, usleep, (useconds_t u), (u))
FORWARD(unsigned, sleep, (unsigned s), (s))
FORWARD(int, sched_yield, (void), ())
FORWARD(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
FORWARD(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
FORWARD(ssize_t, pread64, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
FORWARD(ssize_t, pwrite64, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
FORWARD(ssize_t, readv, (int fd, const struct iovec* v, int n), (fd, v, n))
FORWARD(ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))
FORWARD(int, close, (int fd), (fd))
FORWARD(int, poll, (struct pollfd * p, nfds_t n, int t), (p, n, t))
FORWARD(int, ppoll, (struct pollfd * p, nfds_t n, const struct timespec* t, const sigset_t* s), (p, n, t, s))
FORWARD(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
FORWARD(ssize_t, send, (int fd, const void* b, size_t n, int f), (fd, b, n, f))
FORWARD(ssize_t, sendto, (int fd, const void* b, size_t n, int f, const struct sockaddr* a, socklen_t l),
        (fd, b, n, f, a, l))
FORWARD(ssize_t, sendmsg, (int fd, const struct msghdr* m, int f), (fd, m, f))
FORWARD(ssize_t, recv, (int fd, void* b, size_t n, int f), (fd, b, n, f))
FORWARD(ssize_t, recvfrom, (int fd, void* b, size_t n, int f, struct sockaddr* a, socklen_t* l), (fd, b, n, f, a, l))
FORWARD(ssize_t, recvmsg, (int fd, struct msghdr* m, int f), (fd, m, f))
FORWARD(void*, mmap, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
FORWARD(void*, mmap64, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
FORWARD(int, munmap, (void* a, size_t n), (a, n))
FORWARD(int, mprotect, (void* a, size_t n, int p), (a, n, p))
FORWARD(int, madvise, (void* a, size_t n, int p), (a, n, p))
FORWARD(int, fsync, (int fd), (fd))
FORWARD(off_t, lseek, (int fd, off_t o, int w), (fd, o, w))
FORWARD(int, unlink, (const char* p), (p))
FORWARD(int, rename, (const char* a, const char* b), (a, b))
FORWARD(int, mkdir, (const char* p, mode_t m), (p, m))
FORWARD(int, access, (const char* p, int m), (p, m))
FORWARD(ssize_t, getrandom, (void* b, size_t n, unsigned f), (b, n, f))
FORWARD(int, pipe, (int* f), (f))
FORWARD(int, dup, (int fd), (fd))
FORWARD(pid_t, fork, (void), ())

int open(const char* path, int flags, ...) {
    static auto next = real<int (*)(const char*, int, ...)>("open");
    va_list a;
    va_start(a, flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(a, mode_t) : 0;
    va_end(a);
    COUNT("open");
    return next(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    static auto next = real<int (*)(const char*, int, ...)>("open64");
    va_list a;
    va_start(a, flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(a, mode_t) : 0;
    va_end(a);
    COUNT("open64");
    return next(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    static auto next = real<int (*)(int, const char*, int, ...)>("openat");
    va_list a;
    va_start(a, flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(a, mode_t) : 0;
    va_end(a);
    COUNT("openat");
    return next(dir, path, flags, mode);
}
int ioctl(int fd, unsigned long request, ...) {
    static auto next = real<int (*)(int, unsigned long, ...)>("ioctl");
    va_list a;
    va_start(a, request);
    void* arg = va_arg(a, void*);
    va_end(a);
    COUNT("ioctl");
    return next(fd, request, arg);
}
long syscall(long number, ...) {
    static auto next = real<long (*)(long, ...)>("syscall");
    va_list a;
    va_start(a, number);
    long x[6];
    for (long& v : x) v = va_arg(a, long);
    va_end(a);
    COUNT("syscall");
    return next(number, x[0], x[1], x[2], x[3], x[4], x[5]);
}

// ---- the C library's streams (they write to the kernel from inside the library) ----

FORWARD(FILE*, fopen, (const char* p, const char* m), (p, m))
FORWARD(FILE*, fopen64, (const char* p, const char* m), (p, m))
FORWARD(int, fclose, (FILE * f), (f))
FORWARD(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
FORWARD(size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
FORWARD(int, fputs, (const char* s, FILE* f), (s, f))
FORWARD(int, puts, (const char* s), (s))
FORWARD(int, fputc, (int c, FILE* f), (c, f))
FORWARD(int, putc, (int c, FILE* f), (c, f))
FORWARD(int, fflush, (FILE * f), (f))
FORWARD(int, vfprintf, (FILE * f, const char* fmt, va_list a), (f, fmt, a))
FORWARD(int, __vfprintf_chk, (FILE * f, int flag, const char* fmt, va_list a), (f, flag, fmt, a))

int fprintf(FILE* f, const char* fmt, ...) {
    static auto next = real<int (*)(FILE*, const char*, va_list)>("vfprintf");
    COUNT("fprintf");
    va_list a;
    va_start(a, fmt);
    const int n = next(f, fmt, a);
    va_end(a);
    return n;
}
int printf(const char* fmt, ...) {
    static auto next = real<int (*)(const char*, va_list)>("vprintf");
    COUNT("printf");
    va_list a;
    va_start(a, fmt);
    const int n = next(fmt, a);
    va_end(a);
    return n;
}
int __fprintf_chk(FILE* f, int flag, const char* fmt, ...) {
    static auto next = real<int (*)(FILE*, int, const char*, va_list)>("__vfprintf_chk");
    COUNT("__fprintf_chk");
    va_list a;
    va_start(a, fmt);
    const int n = next(f, flag, fmt, a);
    va_end(a);
    return n;
}
int __printf_chk(int flag, const char* fmt, ...) {
    static auto next = real<int (*)(FILE*, int, const char*, va_list)>("__vfprintf_chk");
    COUNT("__printf_chk");
    va_list a;
    va_start(a, fmt);
    const int n = next(stdout, flag, fmt, a);
    va_end(a);
    return n;
}

}  // extern "C"
