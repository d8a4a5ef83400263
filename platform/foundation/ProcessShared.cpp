// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/ProcessShared.h"

#include <atomic>
#include <map>
#include <mutex>

namespace platform {

struct ProcessShared::Table {
    // Both copies must agree on this layout: they come from one build, and a table of another
    // layout is refused.
    size_t layout = sizeof(Table);
    // Recursive: an object made here may take another one as it is made.
    std::recursive_mutex mutex;
    std::map<std::string, void*> objects;
};

namespace {

// Never destroyed: objects in it are reached while static objects go away at exit.
std::atomic<ProcessShared::Table*>& currentTable() {
    static std::atomic<ProcessShared::Table*> table{new ProcessShared::Table};
    return table;
}

}  // namespace

ProcessShared::Table* ProcessShared::table() { return currentTable().load(std::memory_order_acquire); }

void* ProcessShared::find(const char* key, void* (*make)(void*), void* context) {
    Table* t = table();
    std::lock_guard<std::recursive_mutex> hold(t->mutex);
    void*& object = t->objects[key];
    if (!object) object = make(context);
    return object;
}

bool ProcessShared::adopt(Table* other, std::string* taken) {
    Table* own = table();
    if (!other || other == own) return other != nullptr;
    if (other->layout != sizeof(Table)) {
        if (taken) *taken = "(a table of another build)";
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(own->mutex);
        if (!own->objects.empty()) {
            if (taken) {
                taken->clear();
                for (const auto& [key, object] : own->objects) *taken += (taken->empty() ? "" : ", ") + key;
            }
            return false;
        }
    }
    currentTable().store(other, std::memory_order_release);
    delete own;  // empty, and nothing of this copy holds it
    return true;
}

}  // namespace platform
