// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"

namespace {

using platform::MainQueue;
using platform::UndoManager;

// Records the checkpoints of one manager, and what `look` saw at each.
struct CheckpointWatch {
    const UndoManager& undo;
    std::function<std::string()> look = [] { return std::string(); };
    std::vector<std::string> seen;
    int others = 0;
    platform::NotificationCenter::Token token;

    explicit CheckpointWatch(const UndoManager& u) : undo(u) {
        MainQueue::shared().runUntilIdle();  // nothing of earlier tests left
        token = platform::NotificationCenter::defaultCenter().addObserver(
            platform::UndoManagerCheckpointNotification, [this](const platform::Notification& n) {
                if (n.object == platform::NotificationValue(undo.identity())) seen.push_back(look());
                else ++others;
            });
    }
    ~CheckpointWatch() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

// A document whose edits register the value they replace, as the controls do.
struct Document {
    UndoManager& undo;
    int value = 0;
    void set(int v) {
        const int old = value;
        undo.registerUndo(this, [this, old] { set(old); });
        value = v;
    }
};

TEST(UndoCheckpointTest, EachChangeIsFollowedByOneCheckpointAtTheEndOfItsBlock) {
    UndoManager undo;
    Document doc{undo};
    CheckpointWatch watch(undo);
    watch.look = [&] {
        return std::to_string(doc.value) + (undo.canUndo() ? " undo" : "") + (undo.canRedo() ? " redo" : "");
    };

    // Each step runs as one block of the main queue, as a touch or a key press would.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"edit", [&] { doc.set(1); }},
        {"undo", [&] { undo.undo(); }},
        {"redo", [&] { undo.redo(); }},
        {"two edits in one block", [&] {
             doc.set(2);
             doc.set(3);
         }},
        {"grouped edits", [&] {
             undo.beginUndoGrouping();
             doc.set(4);
             doc.set(5);
             undo.endUndoGrouping();
         }},
        {"remove all", [&] { undo.removeAllActions(); }},
    };
    const std::vector<std::string> expected = {"1 undo", "0 redo", "1 undo", "3 undo", "5 undo", "5"};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].first);
        MainQueue::shared().async(steps[i].second);
        EXPECT_EQ(watch.seen.size(), i) << "nothing before the queue runs";
        MainQueue::shared().runUntilIdle();
        ASSERT_EQ(watch.seen.size(), i + 1);
        // The observer sees the edit made, not the state between registering and changing.
        EXPECT_EQ(watch.seen.back(), expected[i]);
    }

    // Nothing changed, nothing posted.
    MainQueue::shared().async([&] {
        EXPECT_FALSE(undo.redo());
        undo.setActionName("renamed");
    });
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(watch.seen.size(), steps.size());
    EXPECT_EQ(watch.others, 0);
}

TEST(UndoCheckpointTest, ManagersAreToldApartAndAGoneManagerPostsNothing) {
    UndoManager mine;
    CheckpointWatch watch(mine);
    int reached = 0;
    {
        UndoManager other;
        EXPECT_NE(other.identity(), mine.identity());
        other.registerUndo(nullptr, [] {});
        mine.registerUndo(nullptr, [] {});
        MainQueue::shared().runUntilIdle();
        EXPECT_EQ(watch.seen.size(), 1u);
        EXPECT_EQ(watch.others, 1);

        auto gone = std::make_unique<UndoManager>();
        gone->registerUndo(nullptr, [&reached] { ++reached; });
        gone.reset();  // before its checkpoint is delivered
    }
    MainQueue::shared().runUntilIdle();
    EXPECT_EQ(watch.others, 1);
    EXPECT_EQ(reached, 0);
}

}  // namespace
