#pragma once
// The plug-in's main thread. A host calls a plug-in from threads of its own choosing (its GUI
// thread, a session loader, a worker); the engine and the main screen expect one main thread
// that runs the main queue (notifications, timers, the patch's announcements). While at least
// one instance lives, one thread of ours is that main thread: every host call that reaches the
// engine off the render thread runs on it, one at a time, which also keeps the instances in one
// process from touching the process-wide pieces (device facts, storyboards, the storage set-up)
// at the same time.

#include <functional>

namespace corvan::lv2 {

class PluginMainThread {
public:
    // The first acquire starts the thread; the last release stops and joins it (before the host
    // may unload the shared object).
    static void acquire();
    static void release();
    // Runs `work` on the main thread and waits for it; at once when called on it.
    static void run(const std::function<void()>& work);
};

// Holds the thread for its scope.
class MainThreadUse {
public:
    MainThreadUse() { PluginMainThread::acquire(); }
    ~MainThreadUse() { PluginMainThread::release(); }
    MainThreadUse(const MainThreadUse&) = delete;
    MainThreadUse& operator=(const MainThreadUse&) = delete;
};

}  // namespace corvan::lv2
