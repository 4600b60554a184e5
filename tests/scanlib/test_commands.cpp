// SCSI command execution and the command set, through the ASPI stand-in and
// the simulated scanner: CDB bytes as they reach the device, time-outs and
// their withdrawal, sense capture, the INQUIRY and SET WINDOW rules.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/buffers.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/execute.h"
#include "core/lifecycle.h"
#include "core/state.h"
#include "library_fixture.h"
#include "lmplat/control.h"
#include "scanlib_env.h"
#include "test_env.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;

// These address every command of CommandTest and go in decimal into the simulator's "dev 0 2 ..."
// lines. Tests that need another address pass it literally.
constexpr int kAdapter = 0;
constexpr int kScanner = 2;  // the default bus: an extended scanner at target 2

// The scanner at adapter 0, target 2 is the selected one.
class CommandTest : public DriverTest {
protected:
    // The base fixture comes first, and the selection and device kind are then written over what
    // it left. The kind matters to SetWindow: with DK_EXTENDED its descriptor is 63 bytes long,
    // without it 58 or 51.
    void SetUp() override {
        DriverTest::SetUp();
        lm::SelectedAdapter = kAdapter;
        lm::SelectedID = kScanner;
        lm::DeviceKind[kAdapter][kScanner] = lm::DK_SCANNER | lm::DK_EXTENDED;
    }
    // The words start with the operation code in hex, followed by the kind of fault. "00 hang
    // count=1" is sent as "dev 0 2 fault 00 hang count=1" and hits one TEST UNIT READY; the next
    // one is answered normally.
    static void Fault(const std::string& words) {
        Sim("dev " + std::to_string(kAdapter) + " " + std::to_string(kScanner) + " fault " + words);
    }
    static std::vector<LoggedCommand> Sent() { return DeviceCommands(kAdapter, kScanner); }
    // The logged CDB is hex text, so its first two characters are the operation code:
    // "160000000000" gives "16". The order is the order in which the device got the commands.
    static std::vector<std::string> Opcodes() {
        std::vector<std::string> ops;
        for (const auto& c : Sent()) ops.push_back(c.cdb.substr(0, 2));
        return ops;
    }
    // Tests plant values here before a command. Non-zero values let them tell sense fields that
    // were left alone from fields that were cleared.
    static void SetSense(uint8_t key, uint8_t asc, uint8_t ascq) {
        lm::ErrorRecord.SenseKey = key;
        lm::ErrorRecord.SenseASC = asc;
        lm::ErrorRecord.SenseASCQ = ascq;
    }
    static void ExpectSense(uint8_t key, uint8_t asc, uint8_t ascq) {
        EXPECT_EQ(lm::ErrorRecord.SenseKey, key);
        EXPECT_EQ(lm::ErrorRecord.SenseASC, asc);
        EXPECT_EQ(lm::ErrorRecord.SenseASCQ, ascq);
    }
};

// ---- CDBs as they reach the device ------------------------------------------

struct CdbCase {
    // One routine call and the single command the device log must show for it.
    const char* name;
    std::function<int32_t()> run;
    // Hex text, two digits per byte: 12 digits for a 6-byte CDB, 20 for a 10-byte one.
    const char* cdb;
    // Seen from the host: "in" is data from the scanner, "out" data to it.
    const char* dir;
    uint32_t len;
};

// One buffer shared by the tests as source and target of transfers, so its content cannot be
// relied on after a read. It has to hold the longest transfer here, 0x010203 bytes. The three
// bytes of that length differ, so a wrong byte order in a CDB would show.
std::vector<uint8_t> g_data(0x010203, 0x5A);

TEST_F(CommandTest, EveryRoutineSendsItsCdb) {
    // The INQUIRY row has two different lengths: byte 4 of the CDB asks for 0x60 = 96 bytes, while
    // the request itself is submitted with a 512-byte buffer.
    const CdbCase cases[] = {
        {"TestUnitReady", [] { return lm::TestUnitReady(kAdapter, kScanner); }, "000000000000",
         "none", 0},
        {"Inquiry", [] { return lm::Inquiry(kAdapter, kScanner); }, "120000006000", "in", 512},
        {"ReserveUnit", [] { return lm::ReserveUnit(); }, "160000000000", "none", 0},
        {"ReleaseUnit", [] { return lm::ReleaseUnit(); }, "170000000000", "none", 0},
        {"ObjectPosition", [] { return lm::ObjectPosition(8, kAdapter, kScanner); },
         "31080000000000000000", "none", 0},
        {"ReadData button",
         [] { return lm::ReadData(g_data.data(), 0, 16, 0xA1, 3000, kAdapter, kScanner); },
         "2800a1000a0d00001000", "in", 16},
        {"ReadData flash with byte 3",
         [] {
             // Traced through the expected CDB: 28 is the opcode, 6b the data type in byte 2, 05
             // the second argument in byte 3, 0a0d the fixed bytes 4 and 5, and 010203 the length
             // in bytes 6 to 8, high byte first.
             return lm::ReadData(g_data.data(), 0x05, 0x010203, 0x6B, 20000, kAdapter, kScanner);
         },
         "28006b050a0d01020300", "in", 0x010203},
        {"SendData tone table",
         [] { return lm::SendData(g_data.data(), 0x0011, 0x81, 4096, 40000); },
         "2a008100001100100000", "out", 4096},
        {"SendData power save", [] { return lm::SendData(g_data.data(), 0xABCD, 0xA2, 2, 3000); },
         "2a00a200abcd00000200", "out", 2},
    };
    for (const CdbCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDeviceLog(kAdapter, kScanner);
        // The result is ignored; what reached the device is what counts here.
        c.run();
        const auto sent = Sent();
        // Fatal, because the checks below index the first entry.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdb, c.cdb);
        EXPECT_EQ(sent[0].dir, c.dir);
        EXPECT_EQ(sent[0].len, c.len);
    }
}

TEST_F(CommandTest, RecordFieldsOfARequest) {
    // Provides a 10-byte command with data, so that the TEST UNIT READY further down has flags, a
    // length and a pointer to reset.
    lm::ReadData(g_data.data(), 0, 16, 0xA1, 3000, kAdapter, kScanner);
    SRB_ExecSCSICmd srb;  // a copy: the record is packed
    std::memcpy(&srb, &lm::CommandSRB, sizeof srb);
    EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
    EXPECT_EQ(srb.SRB_Flags, SRB_EVENT_NOTIFY | SRB_DIR_IN);
    EXPECT_EQ(srb.SRB_HaId, kAdapter);
    EXPECT_EQ(srb.SRB_Target, kScanner);
    EXPECT_EQ(srb.SRB_Lun, 0);
    EXPECT_EQ(srb.SRB_SenseLen, 22);
    EXPECT_EQ(srb.SRB_CDBLen, 10);
    // The braces make a temporary. EXPECT_EQ takes its arguments by reference, and a reference
    // cannot safely bind to a misaligned member of a packed record.
    EXPECT_EQ(uint32_t{srb.SRB_BufLen}, 16u);
    EXPECT_EQ(static_cast<uint8_t*>(srb.SRB_BufPointer), g_data.data());
    // With SRB_EVENT_NOTIFY set, ASPI takes this field as the event to signal on completion, not
    // as a callback.
    EXPECT_EQ(static_cast<void*>(srb.SRB_PostProc), lm::CompletionEvent);

    // The same record is used again, so nothing of the READ may remain: no direction flag, length
    // 0 and a null buffer pointer.
    ASSERT_EQ(lm::TestUnitReady(kAdapter, kScanner), 1);
    std::memcpy(&srb, &lm::CommandSRB, sizeof srb);
    EXPECT_EQ(srb.SRB_Flags, SRB_EVENT_NOTIFY);
    EXPECT_EQ(srb.SRB_CDBLen, 6);
    EXPECT_EQ(uint32_t{srb.SRB_BufLen}, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(srb.SRB_BufPointer), nullptr);
}

// An extended scanner gets 63 descriptor bytes whatever its capability bits. For other scanners
// capability 2 gives 58 bytes, and without it 51 are sent.
TEST_F(CommandTest, WindowLengthFollowsDeviceKindAndCapability) {
    struct Case {
        uint32_t kind, capability;
        uint16_t n;
    };
    // A recognisable descriptor: byte i holds 0x80 + i, bytes 40 and 41 as stored.
    for (size_t i = 0; i < lm::CommandTemplates.WindowDescriptor.size(); ++i) {
        // Neighbouring bytes differ, so a descriptor copied from the wrong offset cannot match by
        // chance.
        lm::CommandTemplates.WindowDescriptor[i] = static_cast<uint8_t>(0x80 + i);
    }
    lm::CommandTemplates.WindowDescriptor[40] = 0xFF;
    lm::CommandTemplates.WindowDescriptor[41] = 0x09;
    lm::CommandTemplates.WindowDescriptor[62] = 0;
    for (const Case& c : {Case{lm::DK_SCANNER | lm::DK_EXTENDED, 0, 63},
                          Case{lm::DK_SCANNER | lm::DK_EXTENDED, 2, 63},
                          Case{lm::DK_SCANNER, 2, 58}, Case{lm::DK_SCANNER, 0, 51}}) {
        SCOPED_TRACE("descriptor length " + std::to_string(c.n));
        lm::DeviceKind[kAdapter][kScanner] = c.kind;
        lm::ScannerCapability = c.capability;
        ClearDeviceLog(kAdapter, kScanner);
        lm::SetWindow();
        const auto sent = Sent();
        // At least RESERVE UNIT and SET WINDOW. A third entry is allowed, since a refused window
        // is followed by RELEASE UNIT.
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0].cdb, "160000000000");
        // The parameter list is an 8-byte header plus the descriptor. For 63 bytes that is 71, so
        // byte 8 of the CDB is 0x47; 58 gives 0x42 and 51 gives 0x3b.
        const uint32_t wl = c.n + 8u;
        char cdb[32];
        std::snprintf(cdb, sizeof cdb, "2400000000000000%02x00", static_cast<unsigned>(wl));
        EXPECT_EQ(sent[1].cdb, cdb);
        EXPECT_EQ(sent[1].len, wl);
        std::vector<uint8_t> expected(8u + c.n, 0);
        // The header is zero except for its last byte, which carries the descriptor length without
        // the header: 63, not 71.
        expected[7] = static_cast<uint8_t>(c.n);
        std::copy_n(lm::CommandTemplates.WindowDescriptor.begin(), c.n, expected.begin() + 8);
        EXPECT_EQ(sent[1].data, Hex(expected.data(), expected.size()));
    }
}

TEST_F(CommandTest, ReadOfEveryDataTypeCarries0A0D) {
    for (uint8_t type : {0x00, 0x40, 0x60, 0x61, 0x62, 0x68, 0x6A, 0x6B, 0xA1}) {
        ClearDeviceLog(kAdapter, kScanner);
        lm::ReadData(g_data.data(), 0, 1, type, 3000, kAdapter, kScanner);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        // Hex digits 8 to 11 are CDB bytes 4 and 5. The cast makes a failure print the type as a
        // number instead of a character.
        EXPECT_EQ(sent[0].cdb.substr(8, 4), "0a0d") << int(type);
    }
}

// ---- time-outs -------------------------------------------------------------

struct TimeoutCase {
    // A routine, the opcode its fault is set on, and the virtual milliseconds it must wait before
    // giving up. ReadData and SendData take the time-out as an argument; the other routines have a
    // fixed one.
    const char* name;
    const char* opcode;
    std::function<int32_t()> run;
    uint32_t timeout;
};

TEST_F(CommandTest, HungCommandTimesOutAfterItsTimeout) {
    const TimeoutCase cases[] = {
        {"TestUnitReady", "00", [] { return lm::TestUnitReady(kAdapter, kScanner); }, 4000},
        {"ReserveUnit", "16", [] { return lm::ReserveUnit(); }, 3000},
        {"ReleaseUnit", "17", [] { return lm::ReleaseUnit(); }, 10000},
        {"ObjectPosition", "31", [] { return lm::ObjectPosition(4, kAdapter, kScanner); }, 10000},
        {"Inquiry", "12", [] { return lm::Inquiry(kAdapter, kScanner); }, 5000},
        {"ReadData", "28",
         [] { return lm::ReadData(g_data.data(), 0, 1, 0x40, 1234, kAdapter, kScanner); }, 1234},
        {"SendData", "2a", [] { return lm::SendData(g_data.data(), 0, 0xA0, 1, 60000); }, 60000},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The count limits the hang to one command. Without it the TEST UNIT READY at the end of
        // the loop would hang too in the first case, which uses the same opcode.
        Fault(std::string(c.opcode) + " hang count=1");
        SetSense(0x0B, 0x47, 0x00);
        const uint32_t start = plat_tick_count();
        EXPECT_EQ(c.run(), 0);
        const uint32_t elapsed = plat_tick_count() - start;
        // The wait may not be shorter than the time-out and may exceed it by less than 50 ms: for
        // TestUnitReady, 4000 to 4049.
        EXPECT_GE(elapsed, c.timeout);
        EXPECT_LT(elapsed, c.timeout + 50);
        ExpectSense(0x0B, 0x47, 0x00);                     // unchanged by a time-out
        EXPECT_NE(lm::CommandSRB.SRB_Status, SS_PENDING);  // withdrawn
        EXPECT_FALSE(lm::RequestStillOwnedByAspi());
        EXPECT_EQ(Sim("pending"), "0");
        // The next command works and clears the sense fields.
        EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 1);
        ExpectSense(0, 0, 0);
    }
}

// The bus latency is all the time a command takes on the virtual clock: at
// latency 0 the completion comes inside the submission and no time passes,
// and a command that never completes still ends at exactly its time-out.
TEST_F(CommandTest, CommandTimeFollowsTheLatencyAndTheTimeOutExactly) {
    struct Case {
        uint32_t latency;
        bool hang;
        uint32_t elapsed;  // ms of virtual time for TestUnitReady (time-out 4000)
        int32_t result;
    };
    // The hung rows give 4000 at latency 0 and at 5 alike: the latency is not added to the
    // time-out.
    const Case cases[] = {
        {0, false, 0, 1},   {1, false, 1, 1},   {5, false, 5, 1},
        {0, true, 4000, 0}, {5, true, 4000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "latency " << c.latency << (c.hang ? ", hung" : ""));
        Sim("latency " + std::to_string(c.latency));
        if (c.hang) Fault("00 hang count=1");
        const uint32_t start = plat_tick_count();
        EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), c.result);
        EXPECT_EQ(plat_tick_count() - start, c.elapsed);
        EXPECT_FALSE(lm::RequestStillOwnedByAspi());
        EXPECT_EQ(Sim("pending"), "0");
        // A command leaves no timer on the virtual clock, whether it ended by completion or by
        // time-out.
        EXPECT_EQ(plat_ctl_pending_timers(), 0u);
    }
}

TEST_F(CommandTest, LateCompletionNeverLandsInTheWithdrawnRecord) {
    // INQUIRY gives up after 5000 ms, so an answer due at 20000 ms arrives long after the request
    // was withdrawn.
    Fault("12 late 20000 count=1");
    EXPECT_EQ(lm::Inquiry(kAdapter, kScanner), 0);
    EXPECT_EQ(lm::InquiryData, (std::array<uint8_t, lm::kInquiryBytes>{}));
    SRB_ExecSCSICmd before;
    // Both the record and the data buffer are copied, because a late completion could write its
    // status into one and its data into the other.
    std::memcpy(&before, &lm::CommandSRB, sizeof before);
    std::vector<uint8_t> buffer(lm::CommandBuffer.begin(), lm::CommandBuffer.end());
    EXPECT_EQ(buffer[0], 0xFF);  // nothing came back

    plat_ctl_clock_advance(30000);  // past the late completion
    EXPECT_EQ(std::memcmp(&before, &lm::CommandSRB, sizeof before), 0);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), lm::CommandBuffer.begin()));
    EXPECT_EQ(Sim("pending"), "0");

    // The withdrawn request does not block the next one: the same record and buffer now take a
    // real answer, with device type 6 (scanner) in byte 0.
    EXPECT_EQ(lm::Inquiry(kAdapter, kScanner), 1);
    EXPECT_EQ(lm::InquiryData[0], 0x06);
}

TEST_F(CommandTest, TimeOutWithOwnEventClosesIt) {
    // This leaves CompletionEvent null, so the command has to create an event for itself. The
    // time-out path must dispose of that event without storing it in CompletionEvent.
    lm::TerminateDriver();
    Fault("00 hang count=1");
    EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 0);
    EXPECT_EQ(lm::CompletionEvent, nullptr);
    EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 1);
}

// A failure fixture in place of the stand-in: installed as wnaspi32.dll of a
// Windows directory of its own and loaded by InitializeDriver.
class FakeAspiTest : public LibraryTest {
protected:
    // The order matters: the fixture is copied and the Windows directory switched before
    // InitializeDriver, which loads the DLL from there. A test must call this before it uses
    // requests_, opcodes_ or finish_, which are null until then.
    void UseFake(const char* name) {
        const TempWindows win = MakeTempWindows(name, "system32");
        const std::string path = lmtest::join(win.system, "wnaspi32.dll");
        lmtest::copy_file(FixturePath(name), path);
        plat_ctl_set_windows_directory(win.windows.c_str());
        ASSERT_EQ(lm::InitializeDriver(), 1);
        lm::InitCommandTemplates();
        lm::SelectedAdapter = 0;
        lm::SelectedID = 2;
        // The control functions must come from the instance the driver has loaded, because they
        // count and end that instance's requests. This load takes a reference of its own, given
        // back in TearDown.
        module_ = plat_load_library(path.c_str());
        ASSERT_NE(module_, nullptr);
        requests_ = reinterpret_cast<CountProc>(plat_get_proc(module_, "FakeAspiRequests"));
        opcodes_ = reinterpret_cast<OpcodesProc>(plat_get_proc(module_, "FakeAspiOpcodes"));
        finish_ = reinterpret_cast<FinishProc>(plat_get_proc(module_, "FakeAspiFinish"));
        ASSERT_TRUE(requests_ && opcodes_ && finish_);
    }
    // A request still pending is ended first, then the library is taken down while the fixture DLL
    // is still loaded, and only then is the test's own reference released. The null checks cover a
    // UseFake that stopped early.
    void TearDown() override {
        if (finish_) finish_();
        LibraryTest::TearDown();
        if (module_) plat_free_library(module_);
    }
    // Returns one string for all requests, two digits each, so RESERVE UNIT followed by SET WINDOW
    // reads "1624". CommandTest's function of the same name returns a vector instead.
    std::string Opcodes() const {
        uint8_t codes[64];
        return Hex(codes, opcodes_(codes, sizeof codes));
    }
    using CountProc = uint32_t(ASPI_CALL*)(void);
    using OpcodesProc = uint32_t(ASPI_CALL*)(uint8_t*, uint32_t);
    using FinishProc = int(ASPI_CALL*)(void);
    plat_module module_ = nullptr;
    CountProc requests_ = nullptr;
    OpcodesProc opcodes_ = nullptr;
    FinishProc finish_ = nullptr;
};

TEST_F(FakeAspiTest, AcceptedWindowKeepsTheUnitReserved) {
    UseFake("aspi_accept");
    // Planted so that the check for 0 at the end proves that a successful SetWindow clears the
    // sense.
    lm::ErrorRecord.SenseKey = 5;
    EXPECT_EQ(lm::SetWindow(), 1);
    EXPECT_EQ(Opcodes(), "1624");  // no RELEASE UNIT
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 0);
}

// A request that cannot be withdrawn: the stuck fixture keeps every request
// pending and refuses aborts until the test ends the request.
class StuckRequestTest : public FakeAspiTest {
protected:
    void SetUp() override {
        FakeAspiTest::SetUp();
        UseFake("aspi_stuck");
    }
};

TEST_F(StuckRequestTest, RecordStaysUntouchedWhileAspiOwnsIt) {
    lm::ErrorRecord.SenseKey = 6;
    // The command times out and the abort is refused, so ASPI may still write to the record and
    // signal its event. From here on the library has to keep its hands off both.
    EXPECT_EQ(lm::TestUnitReady(0, 2), 0);
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 6);
    EXPECT_TRUE(lm::RequestStillOwnedByAspi());
    // Taken after the stuck request, so that any further submission shows as a difference.
    const uint32_t sent = requests_();

    SRB_ExecSCSICmd before;
    std::memcpy(&before, &lm::CommandSRB, sizeof before);
    // Inquiry marks the buffer with 0xFF before it sends. The 0x33 still being there at the end
    // shows that it gave up before touching the buffer.
    const uint8_t mark = lm::CommandBuffer[0] = 0x33;
    EXPECT_EQ(lm::Inquiry(0, 2), 0);
    EXPECT_EQ(lm::ReadData(g_data.data(), 0, 4, 0x40, 3000, 0, 2), 0);
    EXPECT_EQ(lm::SetWindow(), 0);
    EXPECT_EQ(lm::ReleaseUnit(), 0);
    EXPECT_EQ(requests_(), sent);  // nothing sent
    EXPECT_EQ(std::memcmp(&before, &lm::CommandSRB, sizeof before), 0);
    EXPECT_EQ(lm::CommandBuffer[0], mark);

    // Once the request has ended the record is the library's again.
    ASSERT_EQ(finish_(), 1);
    EXPECT_FALSE(lm::RequestStillOwnedByAspi());
    // This request stays pending when the test ends; the finish_ call in TearDown ends it.
    EXPECT_EQ(lm::TestUnitReady(0, 2), 0);  // sent, and stuck again
    EXPECT_EQ(requests_(), sent + 1);
}

TEST_F(StuckRequestTest, EventOutlivesTerminateDriverWhileOwned) {
    EXPECT_EQ(lm::TestUnitReady(0, 2), 0);
    ASSERT_TRUE(lm::RequestStillOwnedByAspi());
    // The driver forgets its event but may not close the handle, since ASPI still holds it for the
    // pending request.
    EXPECT_EQ(lm::TerminateDriver(), 1);
    EXPECT_EQ(lm::CompletionEvent, nullptr);
    ASSERT_EQ(finish_(), 1);  // signals the event the request was given: still open
    // With no driver event left, this command creates its own and gets stuck as well. That event
    // too has to outlive the call until finish_ signals it.
    EXPECT_EQ(lm::TestUnitReady(0, 2), 0);
    EXPECT_EQ(lm::CompletionEvent, nullptr);
    EXPECT_EQ(finish_(), 1);
}

// ---- outcome rules -----------------------------------------------------------

TEST_F(CommandTest, CheckConditionIsKeptUntilTheNextGoodCommand) {
    // The three numbers are sense key, ASC and ASCQ in hex, the same order as in ExpectSense.
    Fault("00 check 06/29/00 count=1");
    EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 0);
    ExpectSense(6, 0x29, 0);
    // RELEASE UNIT neither clears nor captures.
    EXPECT_EQ(lm::ReleaseUnit(), 1);
    ExpectSense(6, 0x29, 0);
    Fault("17 check 05/24/00 count=1");
    EXPECT_EQ(lm::ReleaseUnit(), 0);
    ExpectSense(6, 0x29, 0);
    EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 1);
    ExpectSense(0, 0, 0);
}

TEST_F(CommandTest, FailuresWithoutCheckConditionKeepTheSense) {
    struct Case {
        const char* fault;
        const char* name;
    };
    // None of these outcomes brings sense data, so the fields must keep the planted 2/04/01 and
    // not be cleared or filled with leftovers.
    for (const Case& c : {Case{"00 busy count=1", "busy"}, Case{"00 host 12 count=1", "host error"},
                          Case{"00 gone count=1", "selection time-out"}}) {
        SCOPED_TRACE(c.name);
        SetSense(2, 0x04, 0x01);
        Fault(c.fault);
        EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 0);
        ExpectSense(2, 0x04, 0x01);
    }
}

TEST_F(CommandTest, AspiErrorWithGoodStatusBytesFails) {
    // Adapter 3 does not exist: ASPI refuses with SS_INVALID_HA, status bytes 0.
    SetSense(2, 0x04, 0x01);
    // Success therefore cannot be judged by the host and target status bytes alone; SRB_Status has
    // to be checked too.
    EXPECT_EQ(lm::TestUnitReady(3, kScanner), 0);
    EXPECT_EQ(lm::CommandSRB.SRB_Status, SS_INVALID_HA);
    ExpectSense(2, 0x04, 0x01);
    // ReleaseUnit has no address arguments and goes to the selected adapter, which is still 0
    // here. It fails only once SelectedAdapter itself is 3.
    EXPECT_EQ(lm::ReleaseUnit(), 1);
    lm::SelectedAdapter = 3;
    EXPECT_EQ(lm::ReleaseUnit(), 0);
    EXPECT_EQ(lm::Inquiry(3, kScanner), 0);
}

TEST_F(CommandTest, BadAddressesSendNothing) {
    EXPECT_EQ(lm::TestUnitReady(kAdapter, 7), 0);
    EXPECT_EQ(lm::ObjectPosition(4, kAdapter, 200), 0);
    lm::SelectedID = -1;  // after a discovery that found nothing
    EXPECT_EQ(lm::ReserveUnit(), 0);
    EXPECT_EQ(lm::SetWindow(), 0);
    EXPECT_EQ(lm::SendData(g_data.data(), 0, 0xA0, 1, 3000), 0);
    // ReadData gets its address as arguments, so the selection of -1 plays no part in these two
    // calls. The first is refused for a null buffer with a non-zero length, the second because
    // 0x1000000 is one more than the 24-bit length field can hold (0xFFFFFF).
    EXPECT_EQ(lm::ReadData(nullptr, 0, 4, 0x40, 3000, kAdapter, kScanner), 0);
    EXPECT_EQ(lm::ReadData(g_data.data(), 0, 0x1000000, 0x00, 3000, kAdapter, kScanner), 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(CommandTest, ReadOfLengthZeroSendsNothing) {
    // A stale error code, planted to show that even a READ that sends nothing resets it. The null
    // buffer is accepted because the length is 0.
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    EXPECT_EQ(lm::ReadData(nullptr, 0, 0, 0x00, 40000, kAdapter, kScanner), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_TRUE(Sent().empty());
    // Any READ clears ErrorCode first, whatever its outcome.
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    lm::ReadData(g_data.data(), 0, 1, 0x40, 3000, kAdapter, kScanner);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_EQ(Sent().size(), 1u);
}

// ---- INQUIRY -----------------------------------------------------------------

TEST_F(CommandTest, InquiryOfAScannerKeepsItsData) {
    EXPECT_EQ(lm::Inquiry(kAdapter, kScanner), 1);
    // The low five bits of byte 0 are the peripheral device type, 6 for a scanner. The product
    // identification starts at byte 16.
    EXPECT_EQ(lm::InquiryData[0], 0x06);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&lm::InquiryData[16]), 8), "Quillon ");
    EXPECT_TRUE(
        std::equal(lm::InquiryData.begin(), lm::InquiryData.end(), lm::CommandBuffer.begin()));
}

TEST_F(CommandTest, InquiryOfOtherDevicesFailsAndLeavesDataZero) {
    LoadBus("[bus]\nadapters=1\n[adapter0]\ntarget2=scanner\ntarget3=disk\n");
    const std::array<uint8_t, lm::kInquiryBytes> zero{};
    // A good INQUIRY first fills InquiryData, so the zeros after the disk's answer prove that the
    // old data was cleared.
    ASSERT_EQ(lm::Inquiry(kAdapter, kScanner), 1);
    EXPECT_EQ(lm::Inquiry(kAdapter, 3), 0);  // a disk: device type 0
    EXPECT_EQ(lm::InquiryData, zero);
    EXPECT_EQ(lm::Inquiry(kAdapter, 4), 0);  // nothing there
    EXPECT_EQ(lm::InquiryData, zero);

    // Cleared so that the 5/24/00 below can only come from the injected fault.
    SetSense(0, 0, 0);
    Fault("12 check 05/24/00 count=1");
    EXPECT_EQ(lm::Inquiry(kAdapter, kScanner), 0);
    ExpectSense(5, 0x24, 0);
    EXPECT_EQ(lm::InquiryData, zero);

    // The mark in byte 0 is not device type 6, so an empty answer is not taken for a scanner even
    // though an earlier INQUIRY used the same buffer.
    Fault("12 short 0 count=1");  // no data comes back: the 0xFF mark stays
    EXPECT_EQ(lm::Inquiry(kAdapter, kScanner), 0);
    EXPECT_EQ(lm::InquiryData, zero);
}

// ---- SET WINDOW --------------------------------------------------------------

TEST_F(CommandTest, SetWindowReservesAndReleasesOnFailure) {
    struct Case {
        const char* name;
        const char* fault;
        int32_t result;
        std::vector<std::string> opcodes;
    };
    // The release depends on how far the sequence got. If RESERVE UNIT fails, nothing is reserved
    // and nothing more is sent; if SET WINDOW fails or hangs, RELEASE UNIT must follow, or the
    // scanner would stay reserved.
    const Case cases[] = {
        {"reserve fails", "16 check 05/24/00 count=1", 0, {"16"}},
        {"reserve times out", "16 hang count=1", 0, {"16"}},
        {"set window fails", "24 check 05/26/00 count=1", 0, {"16", "24", "17"}},
        {"set window times out", "24 hang count=1", 0, {"16", "24", "17"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The opcode lists are compared whole, so each case needs a log without the commands of
        // the case before.
        Sim("dev 0 2 clear");
        Fault(c.fault);
        EXPECT_EQ(lm::SetWindow(), c.result);
        EXPECT_EQ(Opcodes(), c.opcodes);
    }
    // The reason of a refused window survives the RELEASE UNIT after it.
    Sim("dev 0 2 clear");
    Fault("24 check 05/26/02 count=1");
    EXPECT_EQ(lm::SetWindow(), 0);
    ExpectSense(5, 0x26, 2);
}

// ---- events ------------------------------------------------------------------

TEST_F(CommandTest, CommandsAfterTerminateDriverUseTheirOwnEvent) {
    // Each command below has to work with an event it creates itself, and CompletionEvent must
    // still be null after all of them.
    ASSERT_EQ(lm::TerminateDriver(), 1);
    EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 1);
    EXPECT_EQ(lm::Inquiry(kAdapter, kScanner), 1);
    EXPECT_EQ(lm::ReserveUnit(), 1);
    EXPECT_EQ(lm::ReleaseUnit(), 1);
    EXPECT_EQ(lm::CompletionEvent, nullptr);
    // No event to be had: nothing is sent.
    ClearDeviceLog(kAdapter, kScanner);
    // Makes one event creation fail. The command returns 0 without sending anything, and the next
    // one gets its event and succeeds.
    plat_ctl_fail_events(1);
    EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 1);
}

TEST_F(LibraryTest, CommandsBeforeInitializeDriverSendNothing) {
    // This test uses LibraryTest, where no driver has been initialised. The templates are prepared
    // by hand, so unprepared templates cannot be why the commands fail.
    lm::InitCommandTemplates();
    EXPECT_EQ(lm::TestUnitReady(kAdapter, kScanner), 0);
    EXPECT_EQ(lm::Inquiry(kAdapter, kScanner), 0);
    EXPECT_EQ(lm::SetWindow(), 0);
    EXPECT_EQ(lm::SendData(g_data.data(), 0, 0xA0, 1, 3000), 0);
    EXPECT_EQ(lm::ReadData(g_data.data(), 0, 1, 0x40, 3000, kAdapter, kScanner), 0);
    EXPECT_TRUE(DeviceLog(kAdapter, kScanner).empty());
}

}  // namespace
