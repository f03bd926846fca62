// The data module's holds on the port, the device job around every command, the cursor stack
// and the answer time-out of the identification.
#include "DeviceBench.h"
#include "device/DeviceExchange.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <utility>

using namespace mdrv;
using namespace mdrv::test;

namespace {

// A port that really opens and closes, and counts it; it carries no data.
class CountingPort final : public TKxCustomComPort {
public:
    // The port keeps the clock so that a wait moves virtual time on instead of blocking the test.
    explicit CountingPort(KxVirtualClock& clock) : TKxCustomComPort(clock), clock_(clock) {}

    // Every attempt is counted, failed ones too, and the port is open only while openable is set;
    // tests flip openable between calls to play a busy or unplugged adapter.
    bool Open() override {
        ++opens;
        open_ = openable;
        return open_;
    }
    // Each call is counted, and the port is left closed whether or not it was open.
    void Close() override {
        ++closes;
        open_ = false;
    }
    bool IsOpen() const override { return open_; }
    // The text follows openable at the time of the call, so "port busy" shows only while the port
    // refuses to open; the module reports it through LastPortError.
    std::string LastOpenError() const override { return openable ? "" : "port busy"; }

    bool openable = true;
    int opens = 0;
    int closes = 0;

protected:
    // No data ever arrives, so a wait always uses up its whole time-out on the virtual clock, and
    // there is nothing for WakeWait to wake.
    void WaitForActivity(int timeoutMs) override { clock_.SleepMs(timeoutMs); }
    void WakeWait() override {}
    // Written bytes are accepted and dropped.
    bool QueueOutput(std::string_view) override { return true; }
    void DiscardPendingInput() override {}
    void DiscardPendingOutput() override {}

private:
    KxVirtualClock& clock_;
    bool open_ = false;
};

// The fixture installs its module as the data module behind the free functions such as BeginJob,
// IsDevPortOpen and CurrentCursor, and removes it again on teardown so that no later test reaches
// a destroyed module.
class PortHolds : public ::testing::Test {
protected:
    PortHolds() { SetDataModule(&module); }
    ~PortHolds() override { SetDataModule(nullptr); }

    // Declaration order matters: members are built in this order, and the port needs the clock
    // while the module needs both.
    KxVirtualClock clock;
    CountingPort port{clock};
    Tfm_Main module{port, clock};
};

// FOpenCount counts holds, not openings: two holds open the port once, and the port closes only
// when the count falls back to zero, with one Close in all. A third release at zero leaves the
// count at 0 rather than -1 and leaves both states unchanged.
TEST_F(PortHolds, ThePortClosesWithTheLastHold) {
    ASSERT_TRUE(module.OpenDevPort());
    ASSERT_TRUE(module.OpenDevPort());
    EXPECT_EQ(port.opens, 1);
    EXPECT_EQ(module.FOpenCount, 2);

    module.CloseDevPort();
    EXPECT_EQ(module.FOpenCount, 1);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(IsDevPortOpen());

    module.CloseDevPort();
    EXPECT_EQ(module.FOpenCount, 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(IsDevPortOpen());
    EXPECT_EQ(port.closes, 1);

    // A release without a hold changes nothing.
    module.CloseDevPort();
    EXPECT_EQ(module.FOpenCount, 0);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(module.FOpenState, 0);
    EXPECT_EQ(module.FCloseState, 0);
}

// Port names are compared without regard to letter case, so "com3" keeps the open COM3 and its
// hold. A different name drops every hold, closes the line and renames the port, so the next hold
// opens it again and makes the second opening.
TEST_F(PortHolds, SelectingTheOpenPortInOtherLettersKeepsIt) {
    module.SelectDevPort("COM3");
    ASSERT_TRUE(module.OpenDevPort());

    module.SelectDevPort("com3");
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(module.FOpenCount, 1);
    EXPECT_EQ(port.closes, 0);

    module.SelectDevPort("COM4");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(module.FOpenCount, 0);
    EXPECT_EQ(port.PortName(), "COM4");

    // The next hold opens the new port.
    ASSERT_TRUE(module.OpenDevPort());
    EXPECT_EQ(port.opens, 2);
    EXPECT_EQ(module.FOpenCount, 1);
}

// A failed open adds no hold, leaves FOpenState at zero and copies the port's error text. BeginJob
// then fails without leaving a hold behind. Once the port can open, the job takes the only hold
// and clears the error, so EndJob closes the port.
TEST_F(PortHolds, AFailedOpenHoldsNothingAndRefusesTheJob) {
    port.openable = false;
    EXPECT_FALSE(module.OpenDevPort());
    EXPECT_EQ(module.FOpenCount, 0);
    EXPECT_EQ(module.FOpenState, 0);
    EXPECT_EQ(module.LastPortError(), "port busy");

    EXPECT_FALSE(module.BeginJob());
    EXPECT_FALSE(module.JobActive());
    EXPECT_EQ(module.FOpenCount, 0);

    // Nothing is left locked or half-open: the port opens once it can.
    port.openable = true;
    ASSERT_TRUE(module.BeginJob());
    EXPECT_EQ(module.FOpenCount, 1);
    EXPECT_TRUE(module.LastPortError().empty());
    module.EndJob();
    EXPECT_FALSE(port.IsOpen());
}

// Each of the three commands tries the port once, three openings in all. Each returns an outcome
// that never started, with no messages, and leaves both its inputs as they were: the modem's
// GPRSConnTimeHour stays 0 although gprs carries 9.
TEST_F(PortHolds, DeviceCommandsEndSilentlyWhenThePortCannotOpen) {
    port.openable = false;
    MDMList list;
    list.Modems[0].Name = "M";
    Mdm28_GPRSPrm gprs;
    gprs.APN = "apn";
    gprs.GPRSConnTimeHour = 9;
    const std::pair<const char*, std::function<ExchangeOutcome()>> commands[] = {
        {"read", [&] { return GetMdmData(list, gprs); }},
        {"write", [&] { return PutMdmData(list, 0, gprs); }},
        {"quick write", [&] { return QuickWriteModem(list.Modems[0], gprs); }},
    };
    for (const auto& [name, run] : commands) {
        const ExchangeOutcome outcome = run();
        EXPECT_FALSE(outcome.started) << name;
        EXPECT_FALSE(outcome.ok) << name;
        EXPECT_TRUE(outcome.messages.empty()) << name;
        EXPECT_EQ(list.Modems[0].Name, "M") << name;
        EXPECT_EQ(list.Modems[0].GPRSConnTimeHour, 0) << name;
        EXPECT_EQ(gprs.APN, "apn") << name;
        EXPECT_FALSE(module.JobActive()) << name;
        EXPECT_EQ(module.FOpenCount, 0) << name;
    }
    EXPECT_EQ(port.opens, 3);
}

// The job adds its own hold on top of the selector's, making two, and EndJob takes back only its
// own, so the port stays open after a single opening.
TEST_F(PortHolds, AJobKeepsTheSelectorsHold) {
    ASSERT_TRUE(module.OpenDevPort()); // the port selector's hold
    ASSERT_TRUE(module.BeginJob());
    EXPECT_EQ(module.FOpenCount, 2);
    module.EndJob();
    EXPECT_EQ(module.FOpenCount, 1);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.opens, 1);
}

// IsDevPortOpen reports the hold, while DevPortIsOpen reports the line itself. A refused job
// leaves the selector's single hold in place. A later job opens the line again, and after EndJob
// the remaining hold rests on a live port until CloseDevPort closes it.
TEST_F(PortHolds, ALineLostUnderTheSelectorsHoldIsHeldAgainAfterTheNextJob) {
    ASSERT_TRUE(module.OpenDevPort()); // the port selector's hold
    port.Close();                      // the adapter was pulled out
    EXPECT_TRUE(IsDevPortOpen());      // still held
    EXPECT_FALSE(DevPortIsOpen());     // but closed
    port.openable = false;
    EXPECT_FALSE(module.BeginJob());
    EXPECT_EQ(module.FOpenCount, 1);
    port.openable = true; // and plugged in again
    ASSERT_TRUE(module.BeginJob());
    EXPECT_EQ(module.FOpenCount, 2);
    module.EndJob();
    EXPECT_EQ(module.FOpenCount, 1);
    EXPECT_TRUE(port.IsOpen());
    module.CloseDevPort();
    EXPECT_FALSE(port.IsOpen());
}

// The refused second BeginJob changes nothing of the first job: its result 5, its one message, its
// single hold and its cursor all stay as they were.
TEST_F(PortHolds, ASecondJobIsRefusedAndTheRunningOneUntouched) {
    ASSERT_TRUE(BeginJob());
    AddJobMessage("first");
    SetJobResult(5);
    const CursorKind cursor = CurrentCursor();

    EXPECT_FALSE(BeginJob());
    EXPECT_TRUE(module.JobActive());
    EXPECT_EQ(module.JobResult(), 5);
    EXPECT_EQ(JobMessages(), std::vector<std::string>{"first"});
    EXPECT_EQ(module.FOpenCount, 1);
    EXPECT_EQ(CurrentCursor(), cursor);

    EndJob();
    EXPECT_FALSE(module.JobActive());
    EXPECT_FALSE(IsDevPortOpen());
    EXPECT_EQ(CurrentCursor(), crDefault);
}

TEST_F(PortHolds, AJobShowsTheHourglassUntilItEnds) {
    ASSERT_TRUE(BeginJob());
    EXPECT_EQ(CurrentCursor(), crHourGlass);
    EndJob();
    EXPECT_EQ(CurrentCursor(), crDefault);
}

TEST_F(PortHolds, ANewJobForgetsTheLastOutcome) {
    ASSERT_TRUE(BeginJob());
    AddJobMessage("old");
    SetJobResult(-1);
    EndJob();
    ASSERT_TRUE(BeginJob());
    EXPECT_TRUE(JobMessages().empty());
    EXPECT_EQ(module.JobResult(), 0);
    EndJob();
}

// Worked cases: result -1 with no messages gets the generic failure text, and result 0 with
// messages becomes -1 and keeps them. A positive result or 0 stays as set, and added messages are
// kept unchanged. The port is released after every case.
TEST_F(PortHolds, EndJobSettlesTheResultAndMessages) {
    struct Case {
        int result;
        std::vector<std::string> added;
        int endResult;
        std::vector<std::string> endMessages;
    };
    const Case cases[] = {
        {-1, {}, -1, {"Ошибка выполнения команды"}},
        {0, {"a"}, -1, {"a"}},
        {-1, {"a"}, -1, {"a"}},
        {1, {}, 1, {}},
        {0, {}, 0, {}},
        {1, {"a"}, 1, {"a"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(BeginJob());
        for (const std::string& text : c.added) {
            AddJobMessage(text);
        }
        SetJobResult(c.result);
        EndJob();
        EXPECT_EQ(module.JobResult(), c.endResult) << c.result;
        EXPECT_EQ(JobMessages(), c.endMessages) << c.result;
        EXPECT_FALSE(IsDevPortOpen());
    }
}

// A repeated message is dropped, and the first order is kept.
TEST_F(PortHolds, AJobMessageIsKeptOnce) {
    ASSERT_TRUE(BeginJob());
    AddJobMessage("a");
    AddJobMessage("b");
    AddJobMessage("a");
    EXPECT_EQ(JobMessages(), (std::vector<std::string>{"a", "b"}));
    EndJob();
}

// The refused inner guard's destructor must leave the outer job, its hold and the hourglass alone,
// and only the outer guard's destructor ends the job. A guard refused because the port cannot open
// leaves no hold, no cursor and no lock that would stop another thread.
TEST_F(PortHolds, AJobGuardEndsOnlyTheJobItBegan) {
    {
        const DeviceJob outer;
        ASSERT_TRUE(outer.Began());
        AddJobMessage("outer");
        {
            const DeviceJob refused;
            EXPECT_FALSE(refused.Began());
        }
        EXPECT_TRUE(module.JobActive());
        EXPECT_EQ(module.FOpenCount, 1);
        EXPECT_EQ(CurrentCursor(), crHourGlass);
        SetJobResult(1);
    }
    EXPECT_FALSE(module.JobActive());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(CurrentCursor(), crDefault);
    EXPECT_EQ(module.JobResult(), 1);
    EXPECT_EQ(JobMessages(), std::vector<std::string>{"outer"});

    port.openable = false;
    {
        const DeviceJob refused;
        EXPECT_FALSE(refused.Began());
    }
    EXPECT_EQ(module.FOpenCount, 0);
    EXPECT_EQ(CurrentCursor(), crDefault);
    port.openable = true;
    EXPECT_TRUE(AnotherThreadCanBeginAJob());
}

// Unwinding through the guard ends the job as a failure: the result of 1 set before the throw
// becomes -1 with JobFailedMessage.
TEST_F(PortHolds, AJobLeftByAnExceptionEndsAsAFailure) {
    try {
        const DeviceJob job;
        ASSERT_TRUE(job.Began());
        SetJobResult(1);
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(module.JobActive());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(CurrentCursor(), crDefault);
    EXPECT_EQ(module.JobResult(), -1);
    EXPECT_EQ(JobMessages(), std::vector<std::string>{JobFailedMessage});
    EXPECT_TRUE(AnotherThreadCanBeginAJob());
}

// Trace of what is shown: each push shows its cursor, and each pop shows the one below it, or
// crDefault once the stack is empty. Push HG, push D, pop, pop, pop on empty, push HG, pop gives
// HG, D, HG, D, D, HG, D.
TEST(CursorStack, PopsInReverseAndShowsTheDefaultWhenEmpty) {
    std::vector<CursorKind> shown;
    SetCursorDisplay([&](CursorKind cursor) { shown.push_back(cursor); });
    PushCursor(crHourGlass);
    PushCursor(crDefault);
    PopCursor();
    PopCursor();
    PopCursor(); // nothing left: the default cursor
    PushCursor(crHourGlass);
    PopCursor();
    SetCursorDisplay(nullptr);
    EXPECT_EQ(shown, (std::vector<CursorKind>{crHourGlass, crDefault, crHourGlass, crDefault,
                                              crDefault, crHourGlass, crDefault}));
    EXPECT_EQ(CurrentCursor(), crDefault);
}

// The inner ScopedCursor is popped during unwinding, which brings the outer hourglass back.
TEST(CursorStack, AScopedCursorIsTakenBackWhenAnExceptionLeavesItsScope) {
    const ScopedCursor outer(crHourGlass);
    try {
        const ScopedCursor inner(crDefault);
        ASSERT_EQ(CurrentCursor(), crDefault);
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(CurrentCursor(), crHourGlass);
}

// Device jobs on several ports run one thread each: a cursor pushed on one thread neither
// shows (the screen's cursor belongs to the window's thread) nor changes what another thread
// pops back to.
TEST(CursorStack, EachThreadKeepsItsOwn) {
    std::vector<CursorKind> shown;
    SetCursorDisplay([&](CursorKind cursor) { shown.push_back(cursor); });
    PushCursor(crHourGlass);
    // The two promises fix the order: the other thread pushes before this thread pops, and this
    // thread pops before the other pops. Only this thread's two changes reach the display, and
    // each thread pops back to crDefault.
    std::promise<void> pushed;
    std::promise<void> popped;
    std::future<CursorKind> otherSaw = std::async(std::launch::async, [&] {
        PushCursor(crHourGlass);
        pushed.set_value();
        popped.get_future().wait();
        PopCursor();
        return CurrentCursor();
    });
    pushed.get_future().wait();
    PopCursor();
    const CursorKind afterPop = CurrentCursor();
    popped.set_value();
    EXPECT_EQ(otherSaw.get(), crDefault);
    SetCursorDisplay(nullptr);
    EXPECT_EQ(afterPop, crDefault);
    EXPECT_EQ(shown, (std::vector<CursorKind>{crHourGlass, crDefault}));
}

// ThreadDataModule redirects DataModule() on its own thread only, so that thread's job opens its
// own port while the program's job on this thread stays open.
TEST_F(PortHolds, AThreadWithItsOwnModuleRunsAJobBesideTheProgramsOne) {
    ASSERT_TRUE(BeginJob());
    std::future<bool> other = std::async(std::launch::async, [] {
        KxVirtualClock ownClock;
        CountingPort ownPort(ownClock);
        Tfm_Main own(ownPort, ownClock);
        bool ranOnItsOwn = false;
        {
            const ThreadDataModule scope(own);
            const DeviceJob job;
            ranOnItsOwn = job.Began() && &DataModule() == &own && ownPort.IsOpen();
        }
        // Out of the scope the thread is back on the program's module, whose job still runs.
        return ranOnItsOwn && !ownPort.IsOpen() && &DataModule() != &own && IsDevPortOpen();
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(other.get());
    EXPECT_EQ(&DataModule(), &module);
    EXPECT_TRUE(module.JobActive());
    EndJob();
}

TEST(ExchangeTimeOut, FollowsTheLineSpeed) {
    KxVirtualClock clock;
    KxMemoryPort port(clock);
    Tfm_Main module(port, clock);
    struct Case {
        int baud;
        int ms;
    };
    // A full answer of 255 bytes at 11 bits each, and half as much again, at least 300 ms.
    const Case cases[] = {{38400, 373}, {9600, 730}, {115200, 324}, {0, 400}};
    for (const Case& c : cases) {
        // The table includes a baud of 0, which yields a time-out of 400 ms.
        EXPECT_EQ(ExchangeTimeOut(module.FDevPack(), c.baud), c.ms) << c.baud;
    }
}

} // namespace
