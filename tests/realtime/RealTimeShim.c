// SPDX-License-Identifier: GPL-3.0-or-later
// A preloaded library (LD_PRELOAD) that counts what an audio thread must never do while it is
// inside a render call: allocate or free, take a blocking lock, wait on or signal a condition,
// sleep, or call the kernel through the C library (a bare futex wake excepted: it never blocks). It
// counts on a thread only between corvan_rt_enter() and corvan_rt_leave(), which a host calls
// around the plug-in's run(); JACK process callbacks are wrapped on their own
// (jack_set_process_callback is interposed), so a program on JACK needs no change. At exit, or at
// corvan_rt_report(), it prints each kind of call it saw with the first stacks that made it, and
// "rt-shim: N calls" (N is 0 on a clean run); with RT_SHIM_REPORT set the report goes to that file
// too.
//
// The wrappers reach the real functions through dlsym(RTLD_NEXT) (the allocator through glibc's
// __libc_* entry points, so no allocation is needed to find it). Calls the C library makes to
// itself (printf writing to its stream) do not pass through here: the stdio entry points are
// wrapped for that reason.
//
// Written in C and built with -fexceptions: a thread cancelled inside a wrapped call (JACK cancels
// its process thread in a futex wait) unwinds through the wrapper, where C++ would see a function
// the C library declares noexcept and terminate the program.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/futex.h>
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

#include <stdatomic.h>
#include <stdint.h>

void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

#define kMaxKinds 96
#define kStacksPerKind 6
#define kSameFrames 8 /* stacks that agree on this many frames are one */
#define kFrames 24

struct Kind {
    const char* name;
    atomic_long count;
    atomic_int stacks;
    void* frames[kStacksPerKind][kFrames];
    int depth[kStacksPerKind];
};

static struct Kind gKinds[kMaxKinds];
static atomic_int gKindCount;
static atomic_long gEntered;
static atomic_flag gTableBusy = ATOMIC_FLAG_INIT;
static int gReady;

// Static TLS: the library is preloaded, so these sit in the initial block and touching them
// allocates nothing.
static __thread int tInside __attribute__((tls_model("initial-exec")));
static __thread int tBusy __attribute__((tls_model("initial-exec")));

static struct Kind* kindNamed(const char* name) {
    const int n = atomic_load(&gKindCount);
    for (int i = 0; i < n; ++i)
        if (gKinds[i].name == name || !strcmp(gKinds[i].name, name)) return &gKinds[i];
    while (atomic_flag_test_and_set(&gTableBusy)) {
    }
    int m = atomic_load(&gKindCount);
    for (int i = n; i < m; ++i)
        if (!strcmp(gKinds[i].name, name)) {
            atomic_flag_clear(&gTableBusy);
            return &gKinds[i];
        }
    if (m == kMaxKinds) m = kMaxKinds - 1; /* the last one collects what does not fit */
    gKinds[m].name = name;
    atomic_store(&gKindCount, m + 1);
    atomic_flag_clear(&gTableBusy);
    return &gKinds[m];
}

/* Whether the calling thread is inside a render call and not already in the shim's own work. */
static inline int counting(void) { return tInside > 0 && tBusy == 0; }

static void note(const char* name) {
    ++tBusy;
    struct Kind* k = kindNamed(name);
    atomic_fetch_add(&k->count, 1);
    if (atomic_load(&k->stacks) < kStacksPerKind) {
        void* frames[kFrames];
        const int depth = backtrace(frames, kFrames);
        /* Only stacks not seen yet: a call made every block would fill the table with copies. */
        int seen = 0;
        const int known = atomic_load(&k->stacks);
        for (int s = 0; s < known && !seen; ++s)
            seen = !memcmp(k->frames[s], frames, sizeof(void*) * (size_t)(depth < kSameFrames ? depth : kSameFrames));
        if (!seen) {
            const int slot = atomic_fetch_add(&k->stacks, 1);
            if (slot < kStacksPerKind) {
                memcpy(k->frames[slot], frames, sizeof frames);
                k->depth[slot] = depth;
            }
        }
    }
    --tBusy;
}

#define COUNT(name)                 \
    do {                            \
        if (counting()) note(name); \
    } while (0)

/* The next definition of `name`, looked up once, by whichever thread comes first (they all find
   the same address). */
static void* real(_Atomic(void*)* slot, const char* name) {
    void* p = atomic_load(slot);
    if (!p) {
        ++tBusy;
        p = dlsym(RTLD_NEXT, name);
        --tBusy;
        atomic_store(slot, p);
    }
    return p;
}

static void writeAll(int fd, const char* text, size_t n) {
    while (n > 0) {
        const ssize_t w = syscall(SYS_write, fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= (size_t)w;
    }
}

static void say(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void say(int fd, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) writeAll(fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
}

// One frame as "object(symbol+offset)", with file and line from addr2line when it can tell.
static void describeFrame(int fd, void* address) {
    Dl_info info;
    memset(&info, 0, sizeof info);
    if (!dladdr(address, &info) || !info.dli_fname) {
        say(fd, "      %p\n", address);
        return;
    }
    const uintptr_t offset = (uintptr_t)address - (uintptr_t)info.dli_fbase - 1;
    char where[1024] = "";
    char command[1536];
    snprintf(command, sizeof command, "addr2line -C -f -p -e '%s' 0x%lx 2>/dev/null", info.dli_fname,
             (unsigned long)offset);
    FILE* p = popen(command, "r");
    if (p) {
        if (!fgets(where, sizeof where, p)) where[0] = 0;
        pclose(p);
        char* end = strchr(where, '\n');
        if (end) *end = 0;
        if (!strncmp(where, "??", 2)) where[0] = 0;
    }
    say(fd, "      %s+0x%lx  %s\n", info.dli_fname, (unsigned long)offset,
        where[0] ? where : (info.dli_sname ? info.dli_sname : ""));
}

static long report(int fd) {
    long total = 0;
    const int n = atomic_load(&gKindCount);
    for (int i = 0; i < n; ++i) {
        struct Kind* k = &gKinds[i];
        const long c = atomic_load(&k->count);
        total += c;
        say(fd, "rt-shim: %s called %ld time(s) inside the render call\n", k->name, c);
        const int stacks = atomic_load(&k->stacks) < kStacksPerKind ? atomic_load(&k->stacks) : kStacksPerKind;
        for (int s = 0; s < stacks; ++s) {
            say(fd, "    stack %d:\n", s + 1);
            /* Frame 0 is note(), frame 1 the wrapper. */
            for (int f = 2; f < k->depth[s]; ++f) describeFrame(fd, k->frames[s][f]);
        }
    }
    say(fd, "rt-shim: %ld render call(s) watched, %ld forbidden call(s)\n", atomic_load(&gEntered), total);
    return total;
}

__attribute__((constructor)) static void start(void) {
    // The unwinder loads on its first use, and that allocates: do it now, outside any render call.
    void* frames[4];
    backtrace(frames, 4);
    gReady = 1;
}

__attribute__((destructor)) static void finish(void) {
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
    if (path[0] && atomic_load(&gEntered) > 0) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            report(fd);
            close(fd);
        }
    }
    --tBusy;
}

// ---- the markers a host calls around a render call ----

__attribute__((visibility("default"))) void corvan_rt_enter(void) {
    ++tInside;
    atomic_fetch_add(&gEntered, 1);
}
__attribute__((visibility("default"))) void corvan_rt_leave(void) { --tInside; }
/* A host's own call that a render call must not make (an LV2 host's log, say): counted as if
   it were one of the wrapped calls. */
__attribute__((visibility("default"))) void corvan_rt_forbidden(const char* what) { COUNT(what); }
__attribute__((visibility("default"))) long corvan_rt_count(void) {
    long total = 0;
    const int n = atomic_load(&gKindCount);
    for (int i = 0; i < n; ++i) total += atomic_load(&gKinds[i].count);
    return total;
}

// ---- JACK: the process callback counts as a render call ----

typedef int (*JackProcess)(uint32_t frames, void* arg);
struct JackHook {
    JackProcess process;
    void* arg;
};
static _Atomic(void*) next_jack_set_process_callback;
static int jackTrampoline(uint32_t frames, void* arg) {
    struct JackHook* hook = (struct JackHook*)arg;
    corvan_rt_enter();
    const int result = hook->process(frames, hook->arg);
    corvan_rt_leave();
    return result;
}
int jack_set_process_callback(void* client, JackProcess process, void* arg) {
    int (*next)(void*, JackProcess, void*) = real(&next_jack_set_process_callback, "jack_set_process_callback");
    if (!next) return -1;
    if (!process) return next(client, process, arg);
    // One small record per registration, made on the thread that registers (never freed: a
    // client registers once).
    struct JackHook* hook = (struct JackHook*)__libc_malloc(sizeof(struct JackHook));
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
    return __libc_memalign((size_t)sysconf(_SC_PAGESIZE), n);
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

#define FORWARD(ret, name, params, args)                    \
    static _Atomic(void*) next_##name;                      \
    ret name params {                                       \
        ret(*next) params = real(&next_##name, #name);      \
        COUNT(#name);                                       \
        return next args;                                   \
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
FORWARD(int, pipe, (int f[2]), (f))
FORWARD(int, dup, (int fd), (fd))
FORWARD(pid_t, fork, (void), ())

int open(const char* path, int flags, ...) {
    static _Atomic(void*) slot;
    int (*next)(const char*, int, ...) = real(&slot, "open");
    va_list a;
    va_start(a, flags);
    const mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(a, int) : 0;
    va_end(a);
    COUNT("open");
    return next(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    static _Atomic(void*) slot;
    int (*next)(const char*, int, ...) = real(&slot, "open64");
    va_list a;
    va_start(a, flags);
    const mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(a, int) : 0;
    va_end(a);
    COUNT("open64");
    return next(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    static _Atomic(void*) slot;
    int (*next)(int, const char*, int, ...) = real(&slot, "openat");
    va_list a;
    va_start(a, flags);
    const mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(a, int) : 0;
    va_end(a);
    COUNT("openat");
    return next(dir, path, flags, mode);
}
int ioctl(int fd, unsigned long request, ...) {
    static _Atomic(void*) slot;
    int (*next)(int, unsigned long, ...) = real(&slot, "ioctl");
    va_list a;
    va_start(a, request);
    void* arg = va_arg(a, void*);
    va_end(a);
    COUNT("ioctl");
    return next(fd, request, arg);
}
long syscall(long number, ...) {
    static _Atomic(void*) slot;
    long (*next)(long, ...) = real(&slot, "syscall");
    va_list a;
    va_start(a, number);
    long x[6];
    for (int i = 0; i < 6; ++i) x[i] = va_arg(a, long);
    va_end(a);
    // A futex wake returns at once whatever the other side does: the engine's render thread
    // wakes a thread that waits for its next slice (a preset load handing over) so. A wait, or
    // any other call, counts.
    if (!(number == SYS_futex && (x[1] & FUTEX_CMD_MASK) == FUTEX_WAKE)) COUNT("syscall");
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
    static _Atomic(void*) slot;
    int (*next)(FILE*, const char*, va_list) = real(&slot, "vfprintf");
    COUNT("fprintf");
    va_list a;
    va_start(a, fmt);
    const int n = next(f, fmt, a);
    va_end(a);
    return n;
}
int printf(const char* fmt, ...) {
    static _Atomic(void*) slot;
    int (*next)(const char*, va_list) = real(&slot, "vprintf");
    COUNT("printf");
    va_list a;
    va_start(a, fmt);
    const int n = next(fmt, a);
    va_end(a);
    return n;
}
int __fprintf_chk(FILE* f, int flag, const char* fmt, ...) {
    static _Atomic(void*) slot;
    int (*next)(FILE*, int, const char*, va_list) = real(&slot, "__vfprintf_chk");
    COUNT("__fprintf_chk");
    va_list a;
    va_start(a, fmt);
    const int n = next(f, flag, fmt, a);
    va_end(a);
    return n;
}
int __printf_chk(int flag, const char* fmt, ...) {
    static _Atomic(void*) slot;
    int (*next)(FILE*, int, const char*, va_list) = real(&slot, "__vfprintf_chk");
    COUNT("__printf_chk");
    va_list a;
    va_start(a, fmt);
    const int n = next(stdout, flag, fmt, a);
    va_end(a);
    return n;
}

