// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's own thread and a checker that instantiates in a child of a fork: the child has none
// of the parent's threads, so it must run a main thread of its own, whether the parent holds an
// instance at the fork or had one before. A child that hangs is ended by its alarm and fails.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "Lv2Rig.h"

namespace {

// The child's exit status: 0 when its instance was made, played and freed.
int instantiateInChild() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);
        bool ok = false;
        {
            Lv2Plugin plugin(kEffectUri, 48000.0);
            ok = plugin.ok();
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Lv2Fork, AChildOfAForkMakesItsOwnInstance) {
    for (bool parentHolds : {false, true}) {
        SCOPED_TRACE(parentHolds ? "the parent holds an instance" : "the parent let go of its instance");
        std::optional<Lv2Plugin> parent;
        parent.emplace(kEffectUri, 48000.0);
        ASSERT_TRUE(parent->ok());
        if (!parentHolds) parent.reset();
        EXPECT_EQ(instantiateInChild(), 0);
    }
}

}  // namespace
