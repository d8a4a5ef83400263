// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The objects a process holds once (the main queue, the notification centre, the log sinks, the
// storage roots, ...), one table of them per process even where two shared objects each carry a
// copy of this code. The plug-in's panel object has its own copy of the engine so that the sound
// object exports nothing but its entry point; before the panel's copy takes any of these objects
// it adopts the sound object's table, so both copies reach the same ones.
//
// Every accessor of such an object looks it up here once, by a name of its own, and keeps the
// pointer: an object is made by the first copy that asks and lives until the process ends.

#include <string>

namespace platform {

class ProcessShared {
public:
    struct Table;

    // The object shared under `key`, made with `make` where the table has none yet.
    template <class T, class Make>
    static T& get(const char* key, Make make) {
        return *static_cast<T*>(find(key, &makeAs<T, Make>, &make));
    }

    // This copy's table as another copy adopts it.
    static Table* table();
    // Takes another copy's table instead of this one's. Refused (false, with the names of the
    // objects in `taken`) when this copy already took objects of a table of its own, since those
    // would stay apart; adopting the table already in use is no change.
    static bool adopt(Table* other, std::string* taken);

private:
    template <class T, class Make>
    static void* makeAs(void* make) {
        return static_cast<T*>((*static_cast<Make*>(make))());
    }
    static void* find(const char* key, void* (*make)(void*), void* context);
};

}  // namespace platform
