// The ASPI entry points over the simulated bus: adapters, asynchronous
// completion under the virtual clock, statuses and sense, latency, polling.
#include <cstring>

#include "aspi_fixture.h"

namespace aspitest {
namespace {

using Bus = AspiTest;

// The low byte of the support info is the adapter count and the byte above it the status: with
// SS_COMP as 1 and four adapters the result is 0x0104.
TEST_F(Bus, SupportInfoReportsTheConfiguredAdapters) {
    struct Case {
        const char* ini;  // nullptr: no configuration file
        uint32_t info;
    };
    // Without a file one adapter is expected. The last entry also shows that text after a
    // semicolon is cut from a value, so "2 ; two buses" counts as 2.
    const Case cases[] = {
        {nullptr, (SS_COMP << 8) | 1},
        {"[bus]\nadapters=4\n", (SS_COMP << 8) | 4},
        {"[bus]\nadapters=2 ; two buses\n", (SS_COMP << 8) | 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "(no file)");
        ASSERT_TRUE(c.ini ? load(c.ini).ok : load_default().ok);
        EXPECT_EQ(GetASPI32SupportInfo(), c.info);
    }
    // "load" alone goes back to the file in the system directory.
    const ControlReply back = control("load");
    EXPECT_NE(back.text.find("wnaspi32.ini: "), std::string::npos) << back.text;
}

TEST_F(Bus, HostAdapterInquiryGivesCountAndIdentifiers) {
    ASSERT_TRUE(load("[bus]\nadapters=3\n[adapter0]\nidentifier=FIRST BUS\n"
                     "[adapter2]\nidentifier=AN IDENTIFIER OF 30 CHARACTERS\n")
                    .ok);
    // Adapter 1 has no section and gets the default name with its number. The third name is cut to
    // the 16 bytes of the field, which "AN IDENTIFIER OF" fills exactly.
    const char* expected[] = {"FIRST BUS", "LMSIM BUS 1", "AN IDENTIFIER OF"};
    for (uint8_t a = 0; a < 3; ++a) {
        SRB_HAInquiry ha{};
        ha.SRB_Cmd = SC_HA_INQUIRY;
        ha.SRB_HaId = a;
        // The 0xEE filler exposes a short name stored without a terminator: the bytes after "FIRST
        // BUS" would then show up in the comparison.
        std::memset(ha.HA_Identifier, 0xEE, sizeof ha.HA_Identifier);
        ASSERT_EQ(SendASPI32Command(&ha), static_cast<uint32_t>(SS_COMP));
        EXPECT_EQ(ha.SRB_Status, SS_COMP);
        EXPECT_EQ(ha.HA_Count, 3);
        EXPECT_EQ(ha.HA_SCSI_ID, 7);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ha.HA_ManagerId), 5), "LMSIM");
        // The length is given explicitly because a name of 16 characters leaves no room for a NUL.
        // In that case find returns npos and substr keeps the whole field.
        const std::string id(reinterpret_cast<char*>(ha.HA_Identifier), 16);
        EXPECT_EQ(id.substr(0, id.find('\0')), expected[a]);
    }
    SRB_HAInquiry bad{};
    bad.SRB_Cmd = SC_HA_INQUIRY;
    bad.SRB_HaId = 3;
    EXPECT_EQ(SendASPI32Command(&bad), static_cast<uint32_t>(SS_INVALID_HA));
    EXPECT_EQ(control("adapters").text, "0 FIRST BUS\n1 LMSIM BUS 1\n2 AN IDENTIFIER OF");
}

TEST_F(Bus, InquiryOfTheDefaultScannerCompletesLater) {
    ASSERT_TRUE(load_default().ok);
    Exec inq(0, 2, kInquiry, 512, SRB_EVENT_NOTIFY, event_);
    // 0xFF differs from the scanner's type byte 0x06, so a write made during the send would be
    // noticed before the wait.
    inq.data[0] = 0xFF;
    const uint32_t start = plat_tick_count();
    ASSERT_EQ(inq.send(), static_cast<uint32_t>(SS_PENDING));
    EXPECT_EQ(inq.srb.SRB_Status, SS_PENDING);
    EXPECT_EQ(inq.data[0], 0xFF) << "data arrives with the completion, not before";
    EXPECT_EQ(control("pending").text, "1");

    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
    // The wait allows 100 ms, yet the virtual clock stands just 1 ms further on: it stops at the
    // completion that signals the event instead of using up the time-out.
    EXPECT_EQ(plat_tick_count() - start, 1u) << "default latency 1 ms";
    EXPECT_EQ(inq.srb.SRB_Status, SS_COMP);
    EXPECT_EQ(inq.srb.SRB_HaStat, HASTAT_OK);
    EXPECT_EQ(inq.srb.SRB_TargStat, STATUS_GOOD);
    EXPECT_EQ(inq.data[0], 0x06) << "a scanner";
    EXPECT_NE(inq.data[8], 0) << "vendor identification";
    EXPECT_EQ(control("pending").text, "0");
}

TEST_F(Bus, OutcomesOfTargets) {
    ASSERT_TRUE(load("[bus]\nadapters=1\n[adapter0]\ntarget2=scanner\ntarget3=disk\n").ok);
    struct Case {
        uint8_t target;
        uint8_t status, ha_stat, type;
    };
    // An ID without a device is not refused at the send. It goes through the same pending state
    // and ends with a selection time-out, leaving the 0xFF in the buffer untouched.
    const Case cases[] = {
        {2, SS_COMP, HASTAT_OK, 0x06},     // scanner
        {3, SS_COMP, HASTAT_OK, 0x00},     // disk
        {5, SS_ERR, HASTAT_SEL_TO, 0xFF},  // nobody there: selection time-out
        {7, SS_ERR, HASTAT_SEL_TO, 0xFF},  // the adapter's own ID
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.target));
        Exec inq(0, c.target, kInquiry, 96, SRB_EVENT_NOTIFY, event_);
        inq.data[0] = 0xFF;
        // The cases share one event, so the signal of the previous round has to be cleared or the
        // wait could end before this request does.
        plat_event_reset(event_);
        ASSERT_EQ(inq.send(), static_cast<uint32_t>(SS_PENDING));
        ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
        EXPECT_EQ(inq.srb.SRB_Status, c.status);
        EXPECT_EQ(inq.srb.SRB_HaStat, c.ha_stat);
        EXPECT_EQ(inq.data[0], c.type);
    }
}

TEST_F(Bus, CheckConditionCopiesSenseUpToTheSenseLength) {
    ASSERT_TRUE(load_default().ok);
    // count=2 matches the two rounds of the loop, so the command after the loop finds the fault
    // used up and succeeds.
    ASSERT_TRUE(control("dev 0 2 fault 00 check 02/04/01 count=2").ok);
    // A length of 13 covers bytes 0 to 12: byte 12 then holds the code 0x04 while byte 13 keeps
    // the filler 0xAA. With the full SENSE_LEN both 0x04 and 0x01 arrive.
    for (uint8_t sense_len : {uint8_t{SENSE_LEN}, uint8_t{13}}) {
        SCOPED_TRACE(static_cast<int>(sense_len));
        Exec tur(0, 2, kTestUnitReady, 0, SRB_EVENT_NOTIFY, event_);
        tur.srb.SRB_SenseLen = sense_len;
        std::memset(tur.srb.SenseArea, 0xAA, sizeof tur.srb.SenseArea);
        plat_event_reset(event_);
        ASSERT_EQ(tur.send(), static_cast<uint32_t>(SS_PENDING));
        ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
        EXPECT_EQ(tur.srb.SRB_Status, SS_ERR);
        EXPECT_EQ(tur.srb.SRB_HaStat, HASTAT_OK);
        EXPECT_EQ(tur.srb.SRB_TargStat, STATUS_CHKCOND);
        // The masks strip the bits beside the values of interest: bit 7 of byte 0 is the valid
        // flag, and the upper half of byte 2 holds flags next to the sense key.
        EXPECT_EQ(tur.srb.SenseArea[0] & 0x7F, 0x70);
        EXPECT_EQ(tur.srb.SenseArea[2] & 0x0F, 0x02);
        EXPECT_EQ(tur.srb.SenseArea[12], sense_len > 12 ? 0x04 : 0xAA);
        EXPECT_EQ(tur.srb.SenseArea[13], sense_len > 13 ? 0x01 : 0xAA);
        EXPECT_EQ(tur.srb.SenseArea[SENSE_LEN], 0xAA) << "never past 22 bytes";
    }
    // The next good command reports no error.
    Exec tur(0, 2, kTestUnitReady, 0, SRB_EVENT_NOTIFY, event_);
    plat_event_reset(event_);
    tur.send();
    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(tur.srb.SRB_Status, SS_COMP);
}

TEST_F(Bus, DataOutReachesTheDeviceFromTheSubmission) {
    ASSERT_TRUE(load_default().ok);
    // An emptied log makes sure that the text searched for below comes from this command and not
    // from an earlier one.
    ASSERT_TRUE(control("dev 0 2 log clear").ok);
    // SEND(10) of the 1-byte lamp control without a direction flag, as the
    // library sends it: the command decides the direction.
    Exec send(0, 2, {0x2A, 0, 0xA0, 0, 0, 0, 0, 0, 1, 0}, 1, SRB_EVENT_NOTIFY, event_);
    send.data[0] = 0x01;
    ASSERT_EQ(send.send(), static_cast<uint32_t>(SS_PENDING));
    send.data[0] = 0x00;  // changing the buffer now no longer matters
    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
    // Whether the scanner accepts the value is left open here. What matters is that the request
    // has ended, so the buffer and the log can be looked at.
    EXPECT_NE(send.srb.SRB_Status, SS_PENDING);
    EXPECT_EQ(send.data[0], 0x00) << "data-out is never copied back";
    const ControlReply log = control("dev 0 2 log");
    ASSERT_TRUE(log.ok);
    // The log prints the ten CDB bytes in hex, and data=01 is the value from the time of the send,
    // although the buffer held 00 when the request completed.
    EXPECT_NE(log.text.find("2a00a000000000000100 dir=out len=1"), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("data=01"), std::string::npos) << log.text;
}

TEST_F(Bus, LatencyIsHonouredOnTheVirtualClock) {
    ASSERT_TRUE(load("[bus]\nlatency=20\n").ok);
    EXPECT_EQ(control("latency").text, "latency 20 ms");
    // The control command replaces the 20 ms from the configuration, so the request below is due
    // after 50 ms.
    ASSERT_TRUE(control("latency 50").ok);
    Exec tur(0, 2, kTestUnitReady, 0, SRB_EVENT_NOTIFY, event_);
    ASSERT_EQ(tur.send(), static_cast<uint32_t>(SS_PENDING));
    // 49 ms is one short of the latency, so the request must still be open. The next wait reaches
    // 50 ms and gets the signal.
    EXPECT_EQ(plat_event_wait(event_, 49), PLAT_WAIT_TIMEOUT);
    EXPECT_EQ(tur.srb.SRB_Status, SS_PENDING);
    EXPECT_EQ(plat_event_wait(event_, 5), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(tur.srb.SRB_Status, SS_COMP);

    // A late delivery adds its delay to the latency.
    ASSERT_TRUE(control("dev 0 2 fault 00 late 100").ok);
    Exec late(0, 2, kTestUnitReady, 0, SRB_EVENT_NOTIFY, event_);
    plat_event_reset(event_);
    ASSERT_EQ(late.send(), static_cast<uint32_t>(SS_PENDING));
    // The completion is due after 50 + 100 = 150 ms: a wait of 149 must run out, and 2 more are
    // enough.
    EXPECT_EQ(plat_event_wait(event_, 149), PLAT_WAIT_TIMEOUT);
    EXPECT_EQ(plat_event_wait(event_, 2), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(late.srb.SRB_Status, SS_COMP);
}

TEST_F(Bus, PollingCallersSeeTheStatusChange) {
    ASSERT_TRUE(load_default().ok);
    // The driver's way: flags 0, a post routine that must not be called.
    static bool called = false;
    // A member function of a local struct can't use the automatic variables around it, which is
    // why the flag it sets is static.
    struct Post {
        static void ASPI_CALL routine(void*) { called = true; }
    };
    // The buffer of 50 bytes matches the allocation length 0x32 in the CDB. With flags 0 the
    // pointer in the last argument is to be ignored, so the changing status is the caller's sole
    // sign of the end.
    Exec inq(0, 2, {0x12, 0, 0, 0, 0x32, 0}, 50, 0, reinterpret_cast<void*>(&Post::routine));
    ASSERT_EQ(inq.send(), static_cast<uint32_t>(SS_PENDING));
    // The loop advances the virtual clock through plat_sleep, which gives the completion its turn.
    // The limit of 6000 ms ends the loop if the status stays pending.
    const uint32_t start = plat_tick_count();
    while (inq.srb.SRB_Status == SS_PENDING && plat_tick_count() - start < 6000) plat_sleep(1);
    EXPECT_EQ(inq.srb.SRB_Status, SS_COMP);
    EXPECT_EQ(inq.data[0], 0x06);
    EXPECT_FALSE(called);

    // With SRB_POSTING the routine is called once the request has ended.
    static const void* posted = nullptr;
    struct Record {
        static void ASPI_CALL routine(void* srb) { posted = srb; }
    };
    Exec post(0, 2, kTestUnitReady, 0, SRB_POSTING, reinterpret_cast<void*>(&Record::routine));
    ASSERT_EQ(post.send(), static_cast<uint32_t>(SS_PENDING));
    // 5 ms covers the default latency of 1 ms, so the routine has run when the sleep returns. It
    // receives the address of the record itself.
    plat_sleep(5);
    EXPECT_EQ(posted, &post.srb);
    EXPECT_EQ(post.srb.SRB_Status, SS_COMP);
}

TEST_F(Bus, BadRequestsAreRefusedAtOnce) {
    ASSERT_TRUE(load_default().ok);
    EXPECT_EQ(SendASPI32Command(nullptr), static_cast<uint32_t>(SS_INVALID_SRB));

    SRB_Header unknown{};
    unknown.SRB_Cmd = 0x42;
    EXPECT_EQ(SendASPI32Command(&unknown), static_cast<uint32_t>(SS_INVALID_CMD));
    EXPECT_EQ(unknown.SRB_Status, SS_INVALID_CMD);

    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so the table can hold the
        // change that makes a request invalid next to the status it must give.
        void (*spoil)(Exec&);
        uint8_t status;
    };
    // The values sit just past the limits: adapter 1 when 0 is the sole one, target 8 after 0 to
    // 7, and CDB lengths 0 and 17 around the accepted 1 to 16. Posting and event notification
    // exclude each other because both use the SRB_PostProc field.
    const Case cases[] = {
        {"adapter 1 of 1", [](Exec& e) { e.srb.SRB_HaId = 1; }, SS_INVALID_HA},
        {"target 8", [](Exec& e) { e.srb.SRB_Target = 8; }, SS_INVALID_SRB},
        {"CDB length 0", [](Exec& e) { e.srb.SRB_CDBLen = 0; }, SS_INVALID_SRB},
        {"CDB length 17", [](Exec& e) { e.srb.SRB_CDBLen = 17; }, SS_INVALID_SRB},
        {"no buffer", [](Exec& e) { e.srb.SRB_BufPointer = nullptr; }, SS_INVALID_SRB},
        {"no event", [](Exec& e) { e.srb.SRB_PostProc = nullptr; }, SS_INVALID_SRB},
        {"posting and event", [](Exec& e) { e.srb.SRB_Flags |= SRB_POSTING; }, SS_INVALID_SRB},
        {"buffer too big", [](Exec& e) { e.srb.SRB_BufLen = 0x7FFFFFFF; }, SS_BUFFER_TO_BIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec inq(0, 2, kInquiry, 96, SRB_EVENT_NOTIFY, event_);
        // The request is valid until this call, so the refusal can be traced to the one field that
        // was changed.
        c.spoil(inq);
        EXPECT_EQ(inq.send(), c.status);
        EXPECT_EQ(inq.srb.SRB_Status, c.status);
        EXPECT_EQ(inq.data[0], 0);
    }
    // A refusal must come before a completion is scheduled. A timer left behind could later write
    // into a record that has gone out of scope.
    EXPECT_EQ(plat_ctl_pending_timers(), 0u) << "nothing was started";
}

TEST_F(Bus, APendingRecordIsNotTakenTwice) {
    ASSERT_TRUE(load_default().ok);
    Exec inq(0, 2, kInquiry, 96, SRB_EVENT_NOTIFY, event_);
    ASSERT_EQ(inq.send(), static_cast<uint32_t>(SS_PENDING));
    // The second send is turned away without disturbing the first: one request stays pending and
    // it still ends with SS_COMP.
    EXPECT_EQ(inq.send(), static_cast<uint32_t>(SS_ASPI_IS_BUSY));
    EXPECT_EQ(control("pending").text, "1");
    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(inq.srb.SRB_Status, SS_COMP);
    // Once ended, the record can be used again.
    plat_event_reset(event_);
    ASSERT_EQ(inq.send(), static_cast<uint32_t>(SS_PENDING));
    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
}

TEST_F(Bus, ResetGivesFreshDevices) {
    ASSERT_TRUE(load_default().ok);
    // The fault has no count and matches any command, so without the reset the command below would
    // fail with check condition.
    ASSERT_TRUE(control("dev 0 2 fault any check 05/20/00").ok);
    ASSERT_TRUE(control("reset").ok);
    Exec tur(0, 2, kTestUnitReady, 0, SRB_EVENT_NOTIFY, event_);
    tur.send();
    ASSERT_EQ(plat_event_wait(event_, 100), PLAT_WAIT_SIGNALED);
    EXPECT_EQ(tur.srb.SRB_Status, SS_COMP);
}

}  // namespace
}  // namespace aspitest
