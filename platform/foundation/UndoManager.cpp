// SPDX-License-Identifier: GPL-3.0-or-later
#include "UndoManager.h"

#include <algorithm>
#include <utility>

#include "MainQueue.h"
#include "NotificationCenter.h"

namespace platform {

// Records undo actions as steps on two stacks and replays a step from one stack while its inverse
// is gathered for the other. registerUndo chooses where an action goes: the inverse step during a
// replay, else the open group, else a new step on the undo stack. undo and redo are the same
// replay with the stacks swapped. The notification block holds the checkpoint state weakly and
// never refers to the manager, so the manager may be destroyed while the block is queued.
UndoManager::UndoManager() : checkpoint_(std::make_shared<Checkpoint>()) {
    static std::atomic<int> next{1};
    checkpoint_->identity = next.fetch_add(1, std::memory_order_relaxed);
}

void UndoManager::checkpoint() {
    // The flag stays set until the queued block runs, so further changes before then return here.
    if (checkpoint_->queued.exchange(true, std::memory_order_acq_rel)) return;
    MainQueue::shared().async([weak = std::weak_ptr<Checkpoint>(checkpoint_)] {
        const std::shared_ptr<Checkpoint> c = weak.lock();
        if (!c) return;
        // Cleared before the post, so that a change made by an observer can queue a checkpoint of
        // its own.
        c->queued.store(false, std::memory_order_release);
        NotificationCenter::defaultCenter().post(UndoManagerCheckpointNotification, c->identity);
    });
}

void UndoManager::trim(std::vector<Step>& stack, size_t levels) {
    // With 5 steps and 3 levels, the first 2 are erased.
    if (levels > 0 && stack.size() > levels) stack.erase(stack.begin(), stack.end() - static_cast<std::ptrdiff_t>(levels));
}

void UndoManager::registerUndo(const void* target, Action action) {
    if (!action) return;
    checkpoint();
    // Returns before redo_ is cleared below: a registration made during a replay must not discard
    // the steps still waiting to be redone.
    if (collecting_) {
        collecting_->entries.push_back({target, std::move(action)});
        return;
    }
    if (groupingLevel_ > 0) {
        open_.entries.push_back({target, std::move(action)});
    } else {
        undo_.push_back(Step{{}, {{target, std::move(action)}}});
        trim(undo_, levels_);
    }
    // A new change makes the undone steps unreachable.
    redo_.clear();
}

void UndoManager::setActionName(const std::string& name) {
    // While undoing or redoing, the inverse keeps the name of the step it takes back: the setters
    // that run then name themselves as they do for a fresh edit, which would rename a group.
    if (collecting_) return;
    if (groupingLevel_ > 0) {
        open_.name = name;
    } else if (!undo_.empty()) {
        undo_.back().name = name;
    }
}

// An open group with entries is newer than anything in undo_, so its name comes first.
std::string UndoManager::undoActionName() const { return canUndo() ? (groupingLevel_ > 0 && !open_.entries.empty() ? open_.name : undo_.back().name) : std::string(); }

std::string UndoManager::redoActionName() const { return redo_.empty() ? std::string() : redo_.back().name; }

bool UndoManager::canUndo() const { return !undo_.empty() || (groupingLevel_ > 0 && !open_.entries.empty()); }

void UndoManager::beginUndoGrouping() {
    if (groupingLevel_++ == 0) open_ = Step{};
}

void UndoManager::endUndoGrouping() {
    if (groupingLevel_ == 0) return;
    if (--groupingLevel_ > 0) return;
    if (open_.entries.empty()) return;
    undo_.push_back(std::move(open_));
    open_ = Step{};
    trim(undo_, levels_);
}

bool UndoManager::replay(std::vector<Step>& from, std::vector<Step>& to, Mode mode) {
    if (mode_ != Mode::normal || groupingLevel_ > 1) return false;
    // Closing the group may push a step onto undo_, which is `from` during an undo, so the test
    // for empty has to come after it.
    if (groupingLevel_ == 1) endUndoGrouping();
    if (from.empty()) return false;
    // The step leaves the stack before its actions run, so an action that changes the stacks
    // cannot destroy the step being replayed.
    Step step = std::move(from.back());
    from.pop_back();
    Step inverse{step.name, {}};
    mode_ = mode;
    collecting_ = &inverse;
    // Back to normal however the actions leave (one may throw).
    struct Restore {
        UndoManager& m;
        ~Restore() {
            m.collecting_ = nullptr;
            m.mode_ = Mode::normal;
        }
    } restore{*this};
    checkpoint();
    // Later changes are taken back first.
    for (auto it = step.entries.rbegin(); it != step.entries.rend(); ++it) it->action();
    // When no action registered an inverse, nothing is stored, and the step cannot be replayed the
    // other way.
    if (!inverse.entries.empty()) {
        to.push_back(std::move(inverse));
        trim(to, levels_);
    }
    return true;
}

bool UndoManager::undo() { return replay(undo_, redo_, Mode::undoing); }

bool UndoManager::redo() { return replay(redo_, undo_, Mode::redoing); }

void UndoManager::setLevelsOfUndo(size_t levels) {
    levels_ = levels;
    trim(undo_, levels_);
    trim(redo_, levels_);
}

void UndoManager::removeAllActions() {
    checkpoint();
    undo_.clear();
    redo_.clear();
    // An open group stays open (its owner will end it), only emptied.
    open_.entries.clear();
}

void UndoManager::removeAllActions(const void* target) {
    checkpoint();
    auto strip = [target](std::vector<Step>& stack) {
        for (Step& s : stack) std::erase_if(s.entries, [target](const Entry& e) { return e.target == target; });
        std::erase_if(stack, [](const Step& s) { return s.entries.empty(); });
    };
    strip(undo_);
    strip(redo_);
    // A group left without entries stays open, and endUndoGrouping then records no step for it.
    std::erase_if(open_.entries, [target](const Entry& e) { return e.target == target; });
}

}  // namespace platform
