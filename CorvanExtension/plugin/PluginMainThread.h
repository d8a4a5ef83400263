// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plug-in's main thread. A host calls a plug-in from threads of its own choosing (its GUI
// thread, a session loader, a worker); the engine and the main screen expect one main thread
// that runs the main queue (notifications, timers, the patch's announcements). While an instance
// or a panel of any format exists, one thread of ours is that main thread: every host call that
// reaches the engine off the render thread runs on it, one at a time, which also keeps the
// instances in one process from touching the process-wide pieces (device facts, storyboards, the
// storage set-up) at once.
//
// Instances and panels hold the thread (Hold): the first starts it, and when the last is gone it
// ends, so a process that has let go of every instance has no thread of ours left (a checker that
// forks a child to instantiate there would otherwise wait for ever on a thread the child does not
// have: a child of a fork starts its own). Blocks still queued when it ends run on the next one.
// At exit it is stopped before the static objects go.

#include <functional>

namespace corvan::lv2 {

class PluginMainThread {
public:
    // Starts the thread where none runs (without holding it).
    static void start();
    // Runs `work` on the main thread and waits for it; at once when called on it.
    static void run(const std::function<void()>& work);
    // Whether the thread runs now (for tests).
    static bool running();

    // An instance's or a panel's hold on the thread.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };
};

}  // namespace corvan::lv2
