// Completions due at once (latency 0, an answer from the simulated bus) end
// inside SendASPI32Command; everything that is not due at once keeps its
// time, and an abort racing the immediate completion still leaves nothing
// written after it returns.
#include <atomic>
#include <cstring>
#include <thread>

#include "aspi_fixture.h"

namespace aspitest {
namespace {

class Immediate : public AspiTest {
protected:
    void SetUp() override {
        AspiTest::SetUp();
        ASSERT_TRUE(load_default().ok);
        ASSERT_TRUE(control("latency 0").ok);
    }
    static uint32_t abort(void* record) {
        SRB_Abort a{};
        a.SRB_Cmd = SC_ABORT_SRB;
        a.SRB_ToAbort = record;
        return SendASPI32Command(&a);
    }
};

TEST_F(Immediate, CompletionDueAtOnceEndsInsideTheSubmission) {
    struct Case {
        const char* name;
        uint8_t target;
        uint8_t flags;
        const char* fault;  // or null
        uint8_t status, ha_stat, targ_stat, first_byte;
    };
    const Case cases[] = {
        {"event", 2, SRB_EVENT_NOTIFY, nullptr, SS_COMP, HASTAT_OK, STATUS_GOOD, 0x06},
        {"polling", 2, 0, nullptr, SS_COMP, HASTAT_OK, STATUS_GOOD, 0x06},
        {"read flag", 2, SRB_EVENT_NOTIFY | SRB_DIR_IN, nullptr, SS_COMP, HASTAT_OK, STATUS_GOOD,
         0x06},
        {"empty position", 5, SRB_EVENT_NOTIFY, nullptr, SS_ERR, HASTAT_SEL_TO, STATUS_GOOD, 0x5A},
        {"check condition", 2, SRB_EVENT_NOTIFY, "dev 0 2 fault 12 check 05/24/00 count=1", SS_ERR,
         HASTAT_OK, STATUS_CHKCOND, 0x5A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) {
            ASSERT_TRUE(control(c.fault).ok);
        }
        Exec inq(0, c.target, kInquiry, 96, c.flags, event_);
        std::memset(inq.data.data(), 0x5A, inq.data.size());
        plat_event_reset(event_);
        const uint32_t start = plat_tick_count();
        EXPECT_EQ(inq.send(), static_cast<uint32_t>(c.status));
        EXPECT_EQ(plat_tick_count(), start) << "no time passes";
        EXPECT_EQ(inq.srb.SRB_Status, c.status);
        EXPECT_EQ(inq.srb.SRB_HaStat, c.ha_stat);
        EXPECT_EQ(inq.srb.SRB_TargStat, c.targ_stat);
        EXPECT_EQ(inq.data[0], c.first_byte);
        if (c.targ_stat == STATUS_CHKCOND) {
            EXPECT_EQ(inq.srb.SenseArea[12], 0x24);
        }
        EXPECT_EQ(plat_event_wait(event_, 0),
                  c.flags & SRB_EVENT_NOTIFY ? PLAT_WAIT_SIGNALED : PLAT_WAIT_TIMEOUT);
        EXPECT_EQ(control("pending").text, "0");
        EXPECT_EQ(plat_ctl_pending_timers(), 0u) << "no timer was started";
        EXPECT_EQ(abort(&inq.srb), static_cast<uint32_t>(SS_ABORT_FAIL)) << "already ended";
    }
}

// A device that answers late or never, or a latency above 0, is not due at
// once: the wait ends exactly when it would with a timer, on the virtual clock.
TEST_F(Immediate, WhatIsNotDueAtOnceKeepsItsTime) {
    struct Case {
        const char* name;
        const char* setup;
        uint32_t due;  // ms until the completion; 0: never
    };
    const Case cases[] = {
        {"latency 3", "latency 3", 3},
        {"late device", "dev 0 2 fault 12 late 100 count=1", 100},
        {"hung device", "dev 0 2 fault 12 hang count=1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(control("latency 0").ok);
        ASSERT_TRUE(control(c.setup).ok);
        Exec inq(0, 2, kInquiry, 96, SRB_EVENT_NOTIFY, event_);
        std::memset(inq.data.data(), 0x5A, inq.data.size());
        plat_event_reset(event_);
        const uint32_t start = plat_tick_count();
        ASSERT_EQ(inq.send(), static_cast<uint32_t>(SS_PENDING));
        EXPECT_EQ(inq.data[0], 0x5A) << "nothing before the completion";
        if (c.due == 0) {
            // The library's time-out: the wait ends at its deadline, then the abort.
            EXPECT_EQ(plat_event_wait(event_, 5000), PLAT_WAIT_TIMEOUT);
            EXPECT_EQ(plat_tick_count() - start, 5000u);
            EXPECT_EQ(abort(&inq.srb), static_cast<uint32_t>(SS_COMP));
            EXPECT_EQ(inq.srb.SRB_Status, SS_ABORTED);
            plat_ctl_clock_advance(100000);
            EXPECT_EQ(inq.data[0], 0x5A) << "nothing after the abort";
            continue;
        }
        EXPECT_EQ(plat_event_wait(event_, c.due - 1), PLAT_WAIT_TIMEOUT);
        EXPECT_EQ(inq.srb.SRB_Status, SS_PENDING);
        EXPECT_EQ(plat_event_wait(event_, 1000), PLAT_WAIT_SIGNALED);
        EXPECT_EQ(plat_tick_count() - start, c.due);
        EXPECT_EQ(inq.srb.SRB_Status, SS_COMP);
        EXPECT_EQ(inq.data[0], 0x06);
    }
}

// A post routine runs from the clock, never inside the caller's own
// submission; there it may submit again (and that request ends at once).
TEST_F(Immediate, PostRoutinesAreNotCalledInsideTheSubmission) {
    static Exec* nested = nullptr;
    static const void* posted = nullptr;
    static uint32_t nested_sent = 0;
    struct Post {
        static void ASPI_CALL routine(void* srb) {
            posted = srb;
            nested_sent = nested->send();
        }
    };
    Exec inner(0, 2, kInquiry, 96, 0, nullptr);
    nested = &inner;
    Exec post(0, 2, kTestUnitReady, 0, SRB_POSTING, reinterpret_cast<void*>(&Post::routine));
    ASSERT_EQ(post.send(), static_cast<uint32_t>(SS_PENDING));
    EXPECT_EQ(posted, nullptr);
    EXPECT_EQ(post.srb.SRB_Status, SS_PENDING);
    const uint32_t start = plat_tick_count();
    plat_ctl_clock_advance(0);  // the timer due now
    EXPECT_EQ(plat_tick_count(), start);
    EXPECT_EQ(posted, &post.srb);
    EXPECT_EQ(post.srb.SRB_Status, SS_COMP);
    EXPECT_EQ(nested_sent, static_cast<uint32_t>(SS_COMP));
    EXPECT_EQ(inner.data[0], 0x06);
    nested = nullptr;
    posted = nullptr;
}

// On the real clock an abort from another thread races the completion that
// runs inside the submission: whichever wins, the record and its data are
// never written after the abort has returned, and a completion that won is
// whole.
TEST_F(Immediate, AbortFromAnotherThreadRacesTheImmediateCompletion) {
    plat_ctl_clock_virtual(0);
    int aborted = 0, completed = 0;
    for (int i = 0; i < 500; ++i) {
        Exec inq(0, 2, kInquiry, 96, SRB_EVENT_NOTIFY, event_);
        std::memset(inq.data.data(), 0x5A, inq.data.size());
        plat_event_reset(event_);
        std::atomic<bool> go{false}, sent{false};
        uint32_t sent_status = 0;
        std::thread submitter([&] {
            while (!go.load()) {
            }
            sent_status = inq.send();
            sent.store(true);
        });
        bool won = false;
        SRB_ExecSCSICmd snapshot{};
        std::vector<uint8_t> data;
        go.store(true);
        while (!sent.load()) {
            if (abort(&inq.srb) == SS_COMP) {
                won = true;
                std::memcpy(&snapshot, &inq.srb, sizeof snapshot);
                data = inq.data;
                break;
            }
        }
        submitter.join();
        EXPECT_EQ(plat_event_wait(event_, 0), PLAT_WAIT_SIGNALED);
        if (won) {
            ++aborted;
            EXPECT_EQ(snapshot.SRB_Status, SS_ABORTED);
            EXPECT_EQ(sent_status, static_cast<uint32_t>(SS_ABORTED));
            EXPECT_EQ(std::memcmp(&snapshot, &inq.srb, sizeof snapshot), 0);
            EXPECT_EQ(inq.data, data);
        } else {
            ++completed;
            EXPECT_EQ(sent_status, static_cast<uint32_t>(SS_COMP));
            EXPECT_EQ(inq.srb.SRB_Status, SS_COMP);
            EXPECT_EQ(inq.data[0], 0x06);
            EXPECT_EQ(abort(&inq.srb), static_cast<uint32_t>(SS_ABORT_FAIL));
        }
    }
    EXPECT_EQ(aborted + completed, 500);
    EXPECT_EQ(plat_ctl_pending_timers(), 0u) << "no timer on either side";
    plat_ctl_clock_virtual(1);
}

}  // namespace
}  // namespace aspitest
