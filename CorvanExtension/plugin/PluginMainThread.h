// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plug-in's main thread. A host calls a plug-in from threads of its own choosing (its GUI
// thread, a session loader, a worker); the engine and the main screen expect one main thread
// that runs the main queue (notifications, timers, the patch's announcements). From the first
// instance on, one thread of ours is that main thread: every host call that reaches the engine
// off the render thread runs on it, one at a time, which also keeps the instances in one process
// from touching the process-wide pieces (device facts, storyboards, the storage set-up) at once.
//
// The thread lives as long as the process (the shared object is never unloaded): the text
// layout keeps per-thread caches that ending the thread would leak, and a host that closes and
// reopens the plug-in would start a new one each time. Between instances it waits, idle; at exit
// it is stopped before the static objects go.

#include <functional>

namespace corvan::lv2 {

class PluginMainThread {
public:
    // Starts the thread on first use.
    static void start();
    // Runs `work` on the main thread and waits for it; at once when called on it.
    static void run(const std::function<void()>& work);
};

}  // namespace corvan::lv2
