// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "foundation/UndoManager.h"

using platform::UndoManager;

namespace {

// A control whose setter registers the value it replaces, the way undoable edits are recorded.
struct Control {
    UndoManager& undo;
    std::string name;
    int value = 0;

    void setValue(int v) {
        const int old = value;
        undo.registerUndo(this, [this, old] { setValue(old); });
        undo.setActionName(name);
        value = v;
    }
};

TEST(UndoManagerTest, UndoAndRedoAlternateThroughTheChain) {
    UndoManager undo;
    Control knob{undo, "cutoff knob"};
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.undo());
    knob.setValue(1);
    knob.setValue(2);
    knob.setValue(3);
    EXPECT_EQ(undo.undoActionName(), "cutoff knob");

    EXPECT_TRUE(undo.undo());
    EXPECT_EQ(knob.value, 2);
    EXPECT_TRUE(undo.undo());
    EXPECT_EQ(knob.value, 1);
    EXPECT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "cutoff knob");
    EXPECT_TRUE(undo.redo());
    EXPECT_EQ(knob.value, 2);
    EXPECT_TRUE(undo.undo());
    EXPECT_TRUE(undo.undo());
    EXPECT_EQ(knob.value, 0);
    EXPECT_FALSE(undo.undo());
    EXPECT_TRUE(undo.redo());
    EXPECT_TRUE(undo.redo());
    EXPECT_TRUE(undo.redo());
    EXPECT_EQ(knob.value, 3);
    EXPECT_FALSE(undo.redo());

    // A new change after an undo drops the redo steps.
    undo.undo();
    knob.setValue(7);
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(knob.value, 2);
}

TEST(UndoManagerTest, GroupsAreOneStepUndoneInReverse) {
    UndoManager undo;
    Control a{undo, "a"};
    Control b{undo, "b"};
    std::string order;
    undo.beginUndoGrouping();
    a.setValue(1);
    undo.registerUndo(nullptr, [&] { order += "first "; });
    undo.beginUndoGrouping();  // nested: folds into the outer group
    b.setValue(5);
    undo.registerUndo(nullptr, [&] { order += "second "; });
    undo.endUndoGrouping();
    undo.setActionName("paste");
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(undo.undoActionName(), "paste");

    EXPECT_TRUE(undo.undo());
    EXPECT_EQ(order, "second first ");
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(undo.canUndo());
    // The inverse step keeps the group's name, whatever the actions named themselves.
    EXPECT_EQ(undo.redoActionName(), "paste");
    EXPECT_TRUE(undo.redo());
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 5);

    // An empty group leaves no step; undo closes an open outermost group first.
    undo.removeAllActions();
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo());
    undo.beginUndoGrouping();
    a.setValue(9);
    EXPECT_TRUE(undo.undo());
    EXPECT_EQ(undo.groupingLevel(), 0);
    EXPECT_EQ(a.value, 1);
    undo.endUndoGrouping();  // stray end: ignored
    EXPECT_EQ(undo.groupingLevel(), 0);
}

TEST(UndoManagerTest, LevelsRemovalAndReentrancy) {
    UndoManager undo;
    Control a{undo, "a"};
    Control b{undo, "b"};
    undo.setLevelsOfUndo(2);
    a.setValue(1);
    a.setValue(2);
    a.setValue(3);
    EXPECT_TRUE(undo.undo());
    EXPECT_TRUE(undo.undo());
    EXPECT_FALSE(undo.undo());
    EXPECT_EQ(a.value, 1);
    undo.setLevelsOfUndo(0);

    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    a.setValue(10);
    b.setValue(20);
    a.setValue(11);
    undo.undo();  // a back to 10; a redo step for a
    undo.removeAllActions(&a);
    EXPECT_FALSE(undo.canRedo());
    EXPECT_TRUE(undo.undo());
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(a.value, 10);
    EXPECT_FALSE(undo.canUndo());

    // An action that asks for another undo while one runs is refused.
    bool nested = true;
    undo.registerUndo(nullptr, [&] { nested = undo.undo(); });
    undo.registerUndo(nullptr, [] {});
    EXPECT_TRUE(undo.undo());
    EXPECT_TRUE(undo.undo());
    EXPECT_FALSE(nested);
    EXPECT_FALSE(undo.isUndoing());
}

}  // namespace
