// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/DeviceInfo.h"
#include "foundation/DisplayLink.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"

namespace {

using platform::DisplayLink;
using platform::MainQueue;
using platform::ManualClock;

// The clock counts nanoseconds.
constexpr uint64_t kSecond = 1'000'000'000;

// A virtual clock, a private queue and a link that records the timestamps of its frames.
struct LinkRig {
    // Starts at 5 s, not 0, so a timestamp that ignored the clock would stand out. The members are
    // destroyed in reverse order, so the link goes before the queue and the clock it was used
    // with.
    ManualClock clock{5 * kSecond};
    platform::ScopedHostClock scoped{clock};
    MainQueue queue;
    std::vector<double> frames;
    std::shared_ptr<DisplayLink> link;

    explicit LinkRig(int native = 60) {
        // The target holds `this`, so a rig must not be moved or copied.
        link = DisplayLink::create([this](DisplayLink& l) { frames.push_back(l.timestamp()); }, queue, native);
    }
    ~LinkRig() {
        // Dropping the pointer is not enough: the run loop keeps an added link alive, and its
        // target writes to this rig's frames.
        if (link) link->invalidate();
    }
    // Moves the clock in 1 ms steps, draining the queue after each, as a running main loop would.
    void run(double seconds) {
        // Adding 0.5 rounds to the nearest step; a product that landed just under a whole number
        // would otherwise lose a millisecond.
        for (int ms = 0; ms < static_cast<int>(seconds * 1000 + 0.5); ++ms) {
            clock.advance(kSecond / 1000);
            queue.runUntilIdle();
        }
    }
};

TEST(DisplayLinkTest, FramesFollowTheClockOnceAdded) {
    LinkRig rig;
    rig.run(0.1);
    EXPECT_TRUE(rig.frames.empty()) << "a link delivers nothing before it is added";

    rig.link->addToRunLoop();
    const double start = 5.1;
    for (int i = 1; i <= 10; ++i) {
        // The division truncates to 16,666,666 ns, just short of a frame. The extra nanosecond
        // puts the clock past the due time, and ten steps drift by only about 3 ns, well inside
        // the tolerance.
        rig.clock.advance(kSecond / 60 + 1);
        rig.queue.runUntilIdle();
        ASSERT_EQ(rig.frames.size(), size_t(i));
        EXPECT_NEAR(rig.frames.back(), start + i / 60.0, 1e-6);
        EXPECT_NEAR(rig.link->targetTimestamp(), start + (i + 1) / 60.0, 1e-6);
    }
    EXPECT_NEAR(rig.link->duration(), 1 / 60.0, 1e-12);

    // A queue that comes back late gets one frame, not the ones it missed.
    rig.clock.advance(kSecond / 2);
    rig.queue.runUntilIdle();
    EXPECT_EQ(rig.frames.size(), 11u);
    EXPECT_EQ(rig.queue.timerCount(), 1u) << "one frame waits at a time";
}

TEST(DisplayLinkTest, PreferredRateSetsTheFramesPerSecond) {
    struct Case {
        int native;
        int preferred;
        int rate;
    };
    // Zero or a negative preference means the native rate, and a preference above it is capped:
    // 120 on a 60 screen gives 60. The 24 does not divide 60 and is still kept as it is.
    const std::vector<Case> cases = {{60, 0, 60}, {60, 30, 30}, {60, 24, 24}, {60, 120, 60}, {60, -5, 60}, {120, 0, 120}, {120, 30, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.native << " native, " << c.preferred << " preferred");
        LinkRig rig(c.native);
        rig.link->setPreferredFramesPerSecond(c.preferred);
        EXPECT_EQ(rig.link->preferredFramesPerSecond(), c.preferred);
        EXPECT_EQ(rig.link->framesPerSecond(), c.rate);
        rig.link->addToRunLoop();
        // The last frame counted is due at exactly one second. The extra millisecond keeps
        // rounding from losing it and is too short to let another in, since even at 120 the next
        // comes 8 ms later.
        rig.run(1.001);
        EXPECT_EQ(rig.frames.size(), size_t(c.rate));
    }

    // Changing the rate of a running link takes effect at once: 30, then back to native.
    LinkRig rig;
    rig.link->addToRunLoop();
    rig.link->setPreferredFramesPerSecond(30);
    rig.run(1.001);
    EXPECT_EQ(rig.frames.size(), 30u);
    // One more second at the native 60 adds 60 frames to the 30 already there.
    rig.link->setPreferredFramesPerSecond(0);
    rig.run(1.0);
    EXPECT_EQ(rig.frames.size(), 90u);
}

TEST(DisplayLinkTest, NativeRateComesFromTheMainScreen) {
    platform::DeviceInfo info = platform::deviceInfo();
    info.mainScreen.maximumFramesPerSecond = 120;
    // Has to come before the rig is made, because a native rate of 0 makes the link take the rate
    // from the installed main screen.
    platform::installDeviceInfo(info);
    LinkRig rig(0);
    EXPECT_EQ(rig.link->nativeFramesPerSecond(), 120);
    EXPECT_NEAR(rig.link->duration(), 1 / 120.0, 1e-12);
    platform::restoreSystemDeviceInfo();
}

TEST(DisplayLinkTest, PausingStopsFramesAndResumingRestartsThem) {
    LinkRig rig;
    rig.link->setPaused(true);
    rig.link->addToRunLoop();
    rig.run(0.5);
    EXPECT_TRUE(rig.frames.empty()) << "a link added paused waits";
    // A paused link leaves no timer in the queue.
    EXPECT_EQ(rig.queue.timerCount(), 0u);

    rig.link->setPaused(false);
    rig.run(0.5);
    EXPECT_EQ(rig.frames.size(), 30u);
    rig.link->setPaused(false);  // the same value changes nothing
    rig.run(0.5);
    EXPECT_EQ(rig.frames.size(), 60u);

    // Pausing from the target: the frame under way is the last one.
    auto pauser = DisplayLink::create([&rig](DisplayLink& l) {
        // Real timestamps here are 5 or more, so -1 marks a frame of this second link.
        rig.frames.push_back(-1);
        l.setPaused(true);
    }, rig.queue, 60);
    pauser->addToRunLoop();
    // With the first link paused and the list cleared, whatever is recorded next comes from
    // `pauser`. Half a second would bring 30 frames if pausing inside the target had no effect.
    rig.link->setPaused(true);
    rig.frames.clear();
    rig.run(0.5);
    EXPECT_EQ(rig.frames, std::vector<double>{-1});
    EXPECT_TRUE(pauser->isPaused());
    // The run loop still holds this link, and its target refers to the rig, so it must be let go
    // first.
    pauser->invalidate();
}

// tick() delivers at once, without the clock moving, so the timestamp is the rig's starting 5.0.
// Its result says whether a frame was delivered.
TEST(DisplayLinkTest, TickDeliversAFrameOnlyWhenTheRunLoopWould) {
    LinkRig rig;
    EXPECT_FALSE(rig.link->tick()) << "not added";
    rig.link->addToRunLoop();
    EXPECT_TRUE(rig.link->tick());
    ASSERT_EQ(rig.frames.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.frames[0], 5.0);
    EXPECT_NEAR(rig.link->targetTimestamp(), 5.0 + 1 / 60.0, 1e-9);
    rig.link->setPaused(true);
    EXPECT_FALSE(rig.link->tick()) << "paused";
    rig.link->setPaused(false);
    rig.link->invalidate();
    EXPECT_FALSE(rig.link->tick()) << "invalidated";
    EXPECT_EQ(rig.frames.size(), 1u);
}

TEST(DisplayLinkTest, TheRunLoopHoldsTheLinkUntilItIsInvalidated) {
    ManualClock clock;
    platform::ScopedHostClock scoped(clock);
    MainQueue queue;
    // Its use count shows whether the target still exists: the lambda holds one copy, so a count
    // of 1 means the lambda is gone.
    auto captured = std::make_shared<int>(0);
    int frames = 0;
    std::weak_ptr<DisplayLink> weak;
    {
        auto link = DisplayLink::create([captured, &frames](DisplayLink& l) {
            // The link drops out of the run loop while its own target is running, and the call
            // must still return normally.
            if (++frames == 3) l.invalidate();  // from inside the target
        }, queue);
        link->addToRunLoop();
        // Watches the link without keeping it alive; the test's only owner goes at the end of this
        // block.
        weak = link;
    }
    EXPECT_FALSE(weak.expired()) << "the run loop keeps an added link";
    // Ten turns, well beyond the three frames wanted, so a link that ignored the invalidation
    // would be counted.
    for (int i = 0; i < 10; ++i) {
        clock.advanceSeconds(1 / 60.0);
        queue.runUntilIdle();
    }
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(weak.expired()) << "invalidation lets the link go";
    EXPECT_EQ(captured.use_count(), 1) << "and the target with its captures";
    EXPECT_EQ(queue.timerCount(), 0u);

    // A link that was never added goes with its owner.
    auto idle = DisplayLink::create([captured](DisplayLink&) {}, queue);
    weak = idle;
    idle.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(DisplayLinkTest, PauseRateAndInvalidationFromAnotherThread) {
    LinkRig rig;
    rig.link->addToRunLoop();
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) {
            // The two remainders repeat every six rounds, which covers paused and running at both
            // rates.
            rig.link->setPaused(i % 3 == 0);
            rig.link->setPreferredFramesPerSecond(i % 2 ? 30 : 0);
        }
        // Resumed first, so that the silence checked below is due to the invalidation and not to a
        // pause.
        rig.link->setPaused(false);
        rig.link->invalidate();
        done = true;
    });
    // The queue is drained only on this thread, while the other one changes the link.
    while (!done) {
        rig.clock.advance(kSecond / 240);
        rig.queue.runUntilIdle();
    }
    other.join();
    // Read after the join, when the invalidation has returned, so a single later frame would
    // change the count.
    const size_t delivered = rig.frames.size();
    rig.run(0.5);
    EXPECT_EQ(rig.frames.size(), delivered) << "nothing after invalidation";
    EXPECT_EQ(rig.queue.timerCount(), 0u);
}

TEST(DisplayLinkTest, RunsOnTheRealClockWithTheMainLoop) {
    MainQueue queue;
    int frames = 0;
    std::vector<double> stamps;
    // No virtual clock is installed here. run() blocks until the third frame calls stop(), so the
    // test ends only if frames really arrive.
    auto link = DisplayLink::create([&](DisplayLink& l) {
        stamps.push_back(l.timestamp());
        if (++frames == 3) queue.stop();
    }, queue, 60);
    link->addToRunLoop();
    queue.run();
    link->invalidate();
    ASSERT_EQ(stamps.size(), 3u);
    // Only the order is checked, since the spacing on a real clock depends on the machine's load.
    for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
}

}  // namespace
