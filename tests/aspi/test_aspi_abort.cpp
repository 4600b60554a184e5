// Withdrawing requests with SC_ABORT_SRB: after the abort returns, nothing
// writes into the record or its buffer, however far the clock moves.
#include <atomic>
#include <cstring>

#include "aspi_fixture.h"

namespace aspitest {
namespace {

// Adds a helper for sending the abort request to the shared ASPI fixture, so the tests can state
// just the record to withdraw and the status they expect back.
class Abort : public AspiTest {
protected:
    // Builds a zeroed abort record and checks that the status left in it equals the returned one,
    // so callers need compare the return value alone. SRB_ToAbort is passed on as it is, which
    // lets the tests hand in null or an address that was no request.
    uint32_t abort(void* target, uint8_t adapter = 0) {
        SRB_Abort a{};
        a.SRB_Cmd = SC_ABORT_SRB;
        a.SRB_HaId = adapter;
        a.SRB_ToAbort = target;
        const uint32_t status = SendASPI32Command(&a);
        EXPECT_EQ(a.SRB_Status, status);
        return status;
    }
};

TEST_F(Abort, WithdrawnRequestsNeverWriteAgain) {
    struct Case {
        const char* fault;
        uint32_t wait_before_abort;  // the library's time-out, on the virtual clock
    };
    const Case cases[] = {
        {"dev 0 2 fault 12 hang", 5000},       // never completes
        {"dev 0 2 fault 12 late 8000", 5000},  // would complete after the abort
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(load_default().ok);
        ASSERT_TRUE(control(c.fault).ok);
        Exec inq(0, 2, kInquiry, 512, SRB_EVENT_NOTIFY, event_);
        std::memset(inq.data.data(), 0x5A, inq.data.size());
        plat_event_reset(event_);
        ASSERT_EQ(inq.send(), static_cast<uint32_t>(SS_PENDING));
        // The wait moves the virtual clock by 5000 ms. In the late case the delay of 8000 ms adds
        // to the 1 ms latency, so about 3001 ms are still to go and the request is open when the
        // abort comes.
        ASSERT_EQ(plat_event_wait(event_, c.wait_before_abort), PLAT_WAIT_TIMEOUT);
        EXPECT_EQ(inq.srb.SRB_Status, SS_PENDING);
        EXPECT_EQ(control("pending").text, "1");

        EXPECT_EQ(abort(&inq.srb), static_cast<uint32_t>(SS_COMP));
        EXPECT_EQ(inq.srb.SRB_Status, SS_ABORTED);
        EXPECT_EQ(plat_event_wait(event_, 0), PLAT_WAIT_SIGNALED) << "the aborted request's event";
        EXPECT_EQ(control("pending").text, "0");
        EXPECT_EQ(plat_ctl_pending_timers(), 0u) << "its completion was cancelled";

        // The caller now owns the record again; scribble a pattern into it.
        const SRB_ExecSCSICmd snapshot = inq.srb;
        const std::vector<uint8_t> data = inq.data;
        // 100000 ms lies far beyond the 8001 ms at which the late completion was due. A completion
        // that had outlived the abort would run here and change the record or the buffer.
        plat_ctl_clock_advance(100000);
        EXPECT_EQ(std::memcmp(&snapshot, &inq.srb, sizeof snapshot), 0);
        EXPECT_EQ(inq.data, data);

        EXPECT_EQ(abort(&inq.srb), static_cast<uint32_t>(SS_ABORT_FAIL)) << "no longer pending";
    }
}

TEST_F(Abort, EndedOrUnknownRequestsCannotBeAborted) {
    ASSERT_TRUE(load_default().ok);
    Exec tur(0, 2, kTestUnitReady, 0, SRB_EVENT_NOTIFY, event_);
    ASSERT_EQ(tur.send(), static_cast<uint32_t>(SS_PENDING));
    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(abort(&tur.srb), static_cast<uint32_t>(SS_ABORT_FAIL));
    EXPECT_EQ(tur.srb.SRB_Status, SS_COMP) << "an ended request keeps its status";

    int unknown = 0;
    EXPECT_EQ(abort(&unknown), static_cast<uint32_t>(SS_ABORT_FAIL));
    EXPECT_EQ(abort(nullptr), static_cast<uint32_t>(SS_ABORT_FAIL));
    // The same record with adapter 0 gave SS_ABORT_FAIL above. With just one adapter configured,
    // number 3 is out of range, and that is reported ahead of the state of the record.
    EXPECT_EQ(abort(&tur.srb, 3), static_cast<uint32_t>(SS_INVALID_HA));
}

TEST_F(Abort, TheRecordCanBeReusedAfterAnAbort) {
    ASSERT_TRUE(load_default().ok);
    // With count=1 the fault is used up by the first command, so the second send of the same
    // record completes normally.
    ASSERT_TRUE(control("dev 0 2 fault 00 hang count=1").ok);
    Exec tur(0, 2, kTestUnitReady, 0, SRB_EVENT_NOTIFY, event_);
    ASSERT_EQ(tur.send(), static_cast<uint32_t>(SS_PENDING));
    ASSERT_EQ(plat_event_wait(event_, 4000), PLAT_WAIT_TIMEOUT);
    ASSERT_EQ(abort(&tur.srb), static_cast<uint32_t>(SS_COMP));

    // The abort has signalled the event. Without this reset the wait below could return on that
    // old signal before the second request has ended.
    plat_event_reset(event_);
    tur.srb.SRB_Status = 0;
    ASSERT_EQ(tur.send(), static_cast<uint32_t>(SS_PENDING));
    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(tur.srb.SRB_Status, SS_COMP);
}

// On the real clock the completion runs on the platform's timer thread and
// races the abort: whichever wins, nothing is written after the abort returns.
TEST_F(Abort, AbortRacesTheCompletionOnTheRealClock) {
    ASSERT_TRUE(load_default().ok);
    plat_ctl_clock_virtual(0);
    int aborted = 0, completed = 0;
    std::atomic<int> sink{0};
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(control(i % 2 ? "latency 0" : "latency 1").ok);
        Exec inq(0, 2, kInquiry, 96, SRB_EVENT_NOTIFY, event_);
        plat_event_reset(event_);
        const uint32_t sent = inq.send();
        // With real time running, the completion may already have happened when the send returns,
        // so both statuses are valid here.
        ASSERT_TRUE(sent == SS_PENDING || sent == SS_COMP) << sent;
        // i % 7 gives 0 to 12000 turns, so the abort falls at varying distances from the
        // completion and either side can win.
        for (int spin = 0; spin < (i % 7) * 2000; ++spin)
            sink.fetch_add(1, std::memory_order_relaxed);
        const uint32_t status = abort(&inq.srb);
        const SRB_ExecSCSICmd snapshot = inq.srb;
        const std::vector<uint8_t> data = inq.data;
        // SS_COMP from the abort means that the request was withdrawn. Otherwise the completion
        // came first, and then status, host status and data must be there in full, not half
        // written.
        if (status == SS_COMP) {
            ++aborted;
            EXPECT_EQ(snapshot.SRB_Status, SS_ABORTED);
        } else {
            ++completed;
            EXPECT_EQ(status, static_cast<uint32_t>(SS_ABORT_FAIL));
            EXPECT_EQ(snapshot.SRB_Status, SS_COMP);
            EXPECT_EQ(snapshot.SRB_HaStat, HASTAT_OK);
            EXPECT_EQ(data[0], 0x06) << "a completion that won is complete";
        }
        EXPECT_EQ(plat_event_wait(event_, 0), PLAT_WAIT_SIGNALED);
        // The pause of 3 ms exceeds the 1 ms latency of these even rounds, so a timer that was not
        // really cancelled would fire before the comparison below.
        if (i % 20 == 0) plat_sleep(3);  // let a cancelled timer's time pass now and then
        EXPECT_EQ(std::memcmp(&snapshot, &inq.srb, sizeof snapshot), 0);
        EXPECT_EQ(inq.data, data);
    }
    EXPECT_EQ(aborted + completed, 200);
    EXPECT_EQ(plat_ctl_pending_timers(), 0u);
    plat_ctl_clock_virtual(1);
}

}  // namespace
}  // namespace aspitest
