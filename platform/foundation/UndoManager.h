// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Undo manager: steps are recorded as actions that restore the old state. An action registered
// while undoing goes onto the redo stack and one registered while redoing back onto the undo
// stack, so an action that re-registers its inverse (a setter called with the previous value,
// which registers the value it replaces) makes undo and redo alternate without end.
//
// Every registration outside an explicit group is a step of its own; beginUndoGrouping /
// endUndoGrouping gather registrations (nested groups fold into the outermost one) into one step
// that is undone in reverse order of registration. The action name belongs to the step being
// built, or to the last recorded step; the inverse recorded by undo or redo keeps the name of the
// step it takes back. Main thread only.
//
// Checkpoints: after a registration, an undo, a redo or a removal, the manager posts
// UndoManagerCheckpointNotification on the process-wide notification centre, with its identity()
// as the object, once the main queue has finished the block in which the change happened (the end
// of the event): by then the edit that registered its undo has been made, so observers that save
// the document or enable undo buttons see the finished state. Changes within one block give one
// checkpoint; a manager destroyed before then posts nothing.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* UndoManagerCheckpointNotification = "UndoManagerCheckpoint";

class UndoManager {
public:
    using Action = std::function<void()>;

    UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // `target` only identifies the actions for removeAllActions(target); it is never dereferenced.
    void registerUndo(const void* target, Action action);
    void setActionName(const std::string& name);
    // The name of the step undo / redo would take back; empty when there is none.
    std::string undoActionName() const;
    std::string redoActionName() const;

    void beginUndoGrouping();
    // Closes the innermost group; a group that got no registration leaves no step. Ignored without
    // an open group.
    void endUndoGrouping();
    int groupingLevel() const { return groupingLevel_; }

    bool canUndo() const;
    bool canRedo() const { return !redo_.empty(); }
    // Takes back the last step; an open outermost group is closed first. False when there is
    // nothing to undo, inside a nested group, or while undoing or redoing.
    bool undo();
    bool redo();
    bool isUndoing() const { return mode_ == Mode::undoing; }
    bool isRedoing() const { return mode_ == Mode::redoing; }

    // Most steps kept on each stack (the oldest go first); 0 keeps all.
    size_t levelsOfUndo() const { return levels_; }
    void setLevelsOfUndo(size_t levels);

    void removeAllActions();
    // Drops the actions of one target; steps left without actions go too.
    void removeAllActions(const void* target);

    // The object of this manager's checkpoint notifications, unique in the process.
    int identity() const { return checkpoint_->identity; }

private:
    struct Checkpoint {
        int identity;
        std::atomic<bool> queued{false};
    };
    // Queues the checkpoint notification unless one is queued already.
    void checkpoint();

    struct Entry {
        const void* target;
        Action action;
    };
    struct Step {
        std::string name;
        std::vector<Entry> entries;
    };
    enum class Mode { normal, undoing, redoing };

    static void trim(std::vector<Step>& stack, size_t levels);
    bool replay(std::vector<Step>& from, std::vector<Step>& to, Mode mode);

    std::vector<Step> undo_;
    std::vector<Step> redo_;
    Step open_;             // the group being built (groupingLevel_ > 0)
    int groupingLevel_ = 0;
    Mode mode_ = Mode::normal;
    Step* collecting_ = nullptr;  // while undoing or redoing: the step that gathers the inverses
    size_t levels_ = 0;
    std::shared_ptr<Checkpoint> checkpoint_;
};

}  // namespace platform
