// The priority timer: when ticks come, that they come in the main thread, and that a disabled
// or destroyed timer never ticks. Times are checked with wide margins: the machine may be
// loaded, so only "too early" bounds are tight.

#include "support/PriorityTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mdrv::test {
namespace {

struct Tick {
    qint64 at;       // ms since the clock was started
    bool enabled;    // the timer's Enabled while the handler runs
    bool mainThread; // the handler runs in the application's thread
};

// A timer whose handler records every tick.
class PriorityTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        timer_.SetOnTimer([this](TPriorityTimer& sender) {
            EXPECT_EQ(&sender, &timer_);
            ticks_.push_back({clock_.elapsed(), sender.Enabled(),
                              QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
    }

    void EnableAndStartClock() {
        ticks_.clear();
        clock_.start();
        timer_.SetEnabled(true);
    }
    bool WaitForTicks(std::size_t count, int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return ticks_.size() >= count; }, timeoutMs);
    }

    TPriorityTimer timer_;
    std::vector<Tick> ticks_;
    QElapsedTimer clock_;
};

TEST_F(PriorityTimerTest, StartsDisabledSingleCycleWithASecond) {
    TPriorityTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    EXPECT_FALSE(timer.OnTimer());
    EXPECT_EQ(timer.Priority(), QThread::NormalPriority);
    EXPECT_TRUE(timer.SingleCycle());
    EXPECT_FALSE(timer.WorkerActive());
}

TEST_F(PriorityTimerTest, SingleCycleTicksOnceAnIntervalAfterEachEnabling) {
    timer_.SetInterval(200);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "enabling " << round + 1);
        EnableAndStartClock();
        EXPECT_TRUE(timer_.WorkerActive());
        ASSERT_TRUE(WaitForTicks(1));
        QTest::qWait(600);
        ASSERT_EQ(ticks_.size(), 1U);
        EXPECT_GE(ticks_[0].at, 150);
        EXPECT_LE(ticks_[0].at, 1500);
        EXPECT_FALSE(ticks_[0].enabled);
        EXPECT_TRUE(ticks_[0].mainThread);
        EXPECT_FALSE(timer_.Enabled());
        EXPECT_FALSE(timer_.WorkerActive());
    }
}

TEST_F(PriorityTimerTest, RepeatingTicksUntilDisabled) {
    timer_.SetSingleCycle(false);
    timer_.SetInterval(50);
    EnableAndStartClock();
    ASSERT_TRUE(WaitForTicks(3));
    EXPECT_TRUE(timer_.Enabled());
    EXPECT_TRUE(timer_.WorkerActive());
    for (const Tick& tick : ticks_) {
        EXPECT_TRUE(tick.enabled);
        EXPECT_TRUE(tick.mainThread);
    }
    EXPECT_GE(ticks_[2].at, 3 * 50 - 10);

    timer_.SetEnabled(false);
    const std::size_t seen = ticks_.size();
    QTest::qWait(400);
    EXPECT_EQ(ticks_.size(), seen);
    EXPECT_FALSE(timer_.WorkerActive());
}

TEST_F(PriorityTimerTest, ATickStillQueuedWhenDisabledIsDropped) {
    timer_.SetSingleCycle(false);
    timer_.SetInterval(20);
    EnableAndStartClock();
    // Without an event loop the worker's tick waits in the queue.
    QThread::msleep(200);
    timer_.SetEnabled(false);
    QTest::qWait(200);
    EXPECT_TRUE(ticks_.empty());
}

TEST_F(PriorityTimerTest, WorkerRunsOnlyWithIntervalHandlerAndEnabled) {
    struct Case {
        std::uint16_t interval;
        bool handler;
        bool enabled;
        bool active;
    };
    const Case cases[] = {
        {100, true, true, true},
        {0, true, true, false},
        {100, false, true, false},
        {100, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval << ", handler " << c.handler
                                        << ", enabled " << c.enabled);
        int ticks = 0;
        TPriorityTimer timer;
        timer.SetSingleCycle(false);
        timer.SetInterval(c.interval);
        timer.SetEnabled(c.enabled);
        if (c.handler) {
            timer.SetOnTimer([&ticks](TPriorityTimer&) { ++ticks; });
        }
        EXPECT_EQ(timer.WorkerActive(), c.active);
        QTest::qWait(400);
        EXPECT_EQ(ticks > 0, c.active);
        EXPECT_EQ(timer.WorkerActive(), c.active);
    }
}

TEST_F(PriorityTimerTest, ASleepUnderWayKeepsItsRemainingTimeWhenResumed) {
    timer_.SetInterval(1500);
    EnableAndStartClock();
    QTest::qWait(1000);
    timer_.SetEnabled(false);
    QTest::qWait(300);
    ASSERT_TRUE(ticks_.empty());

    EnableAndStartClock();
    ASSERT_TRUE(WaitForTicks(1));
    // About 500 ms were left of the first sleep.
    EXPECT_LT(ticks_[0].at, 1500);
}

TEST_F(PriorityTimerTest, AHandlerThatRemovesItselfStopsTheTimer) {
    TPriorityTimer timer;
    timer.SetSingleCycle(false);
    timer.SetInterval(50);
    auto seen = std::make_shared<std::vector<QString>>();
    // Captures big enough to live on the heap: the handler must survive its own replacement.
    const QString message = QStringLiteral("tick %1").arg(7);
    timer.SetOnTimer([seen, message](TPriorityTimer& sender) {
        sender.SetOnTimer({});
        seen->push_back(message);
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen->empty(); }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(*seen, std::vector<QString>{message});
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(timer.WorkerActive());
}

TEST_F(PriorityTimerTest, DestroyingASleepingTimerReturnsAtOnce) {
    int ticks = 0;
    auto timer = std::make_unique<TPriorityTimer>();
    timer->SetSingleCycle(false);
    timer->SetInterval(5000);
    timer->SetOnTimer([&ticks](TPriorityTimer&) { ++ticks; });
    timer->SetEnabled(true);
    QTest::qWait(100);
    ASSERT_TRUE(timer->WorkerActive());

    QElapsedTimer clock;
    clock.start();
    timer.reset();
    EXPECT_LT(clock.elapsed(), 300);
    EXPECT_EQ(ticks, 0);
}

TEST_F(PriorityTimerTest, DestroyingWithAQueuedTickDropsIt) {
    int ticks = 0;
    auto timer = std::make_unique<TPriorityTimer>();
    timer->SetSingleCycle(false);
    timer->SetInterval(20);
    timer->SetOnTimer([&ticks](TPriorityTimer&) { ++ticks; });
    timer->SetEnabled(true);
    // Without an event loop the worker's tick waits in the queue, and then waits for it.
    QThread::msleep(200);

    QElapsedTimer clock;
    clock.start();
    timer.reset();
    EXPECT_LT(clock.elapsed(), 300);
    QTest::qWait(200);
    EXPECT_EQ(ticks, 0);
}

} // namespace
} // namespace mdrv::test
