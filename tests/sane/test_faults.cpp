// Faults of the scanner and the library's status codes as SANE statuses.
#include <map>

#include "lmplat/control.h"
#include "sane_fixture.h"
#include "status.h"

namespace sanetest {
namespace {

using Faults = SaneTest;

// Every status code the scanner access library reports, with the SANE
// status it must become.
TEST(StatusTable, EveryLibraryCodeHasItsStatus) {
    const std::map<int32_t, SANE_Status> want = {
        {0, SANE_STATUS_IO_ERROR},      {101, SANE_STATUS_DEVICE_BUSY}, {103, SANE_STATUS_JAMMED},
        {104, SANE_STATUS_COVER_OPEN},  {105, SANE_STATUS_IO_ERROR},    {106, SANE_STATUS_IO_ERROR},
        {107, SANE_STATUS_IO_ERROR},    {108, SANE_STATUS_IO_ERROR},    {109, SANE_STATUS_IO_ERROR},
        {112, SANE_STATUS_IO_ERROR},    {114, SANE_STATUS_IO_ERROR},    {116, SANE_STATUS_INVAL},
        {117, SANE_STATUS_INVAL},       {118, SANE_STATUS_INVAL},       {119, SANE_STATUS_INVAL},
        {120, SANE_STATUS_INVAL},       {121, SANE_STATUS_IO_ERROR},    {123, SANE_STATUS_IO_ERROR},
        {127, SANE_STATUS_NO_MEM},      {128, SANE_STATUS_IO_ERROR},    {129, SANE_STATUS_IO_ERROR},
        {130, SANE_STATUS_IO_ERROR},    {162, SANE_STATUS_DEVICE_BUSY}, {163, SANE_STATUS_INVAL},
        {165, SANE_STATUS_DEVICE_BUSY},
    };
    std::map<int32_t, SANE_Status> table;
    for (const lumedra_sane::StatusRow& row : lumedra_sane::StatusTable()) {
        EXPECT_TRUE(table.emplace(row.code, row.status).second) << row.code << " twice";
        EXPECT_EQ(lumedra_sane::StatusOf(row.code), row.status) << row.code;
    }
    EXPECT_EQ(table, want);
    for (int32_t unknown : {-1, 1, 102, 164, 200})
        EXPECT_EQ(lumedra_sane::StatusOf(unknown), SANE_STATUS_IO_ERROR) << unknown;
}

// The scanner's refusals of a page start, from its sense data through the
// library to the frontend; the next start works again.
TEST_F(Faults, RefusedStartsGiveTheirStatus) {
    Init();
    SANE_Handle h = Open("0:2");
    SetArea(h, 0, 0, 150, 150);
    const struct {
        const char* sense;
        SANE_Status status;
    } cases[] = {
        {"02/04/01", SANE_STATUS_DEVICE_BUSY},  // not ready (101)
        {"03/80/01", SANE_STATUS_JAMMED},       // 103
        {"02/80/02", SANE_STATUS_COVER_OPEN},   // 104
        {"04/44/00", SANE_STATUS_IO_ERROR},     // internal target failure (109)
        {"02/60/00", SANE_STATUS_IO_ERROR},     // lamp failure (112)
        {"05/24/00", SANE_STATUS_INVAL},        // 117
        {"05/2c/02", SANE_STATUS_INVAL},        // 120
        {"0b/47/00", SANE_STATUS_IO_ERROR},     // 123
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sense);
        Control(std::string("dev 0 2 fault 0x1b check ") + c.sense + " count=1");
        EXPECT_EQ(Backend().start(h), c.status);
        SANE_Byte byte = 0;
        SANE_Int len = 5;
        EXPECT_NE(Backend().read(h, &byte, 1, &len), SANE_STATUS_GOOD);
        EXPECT_EQ(len, 0);
        ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
        Backend().cancel(h);
    }
}

// The feeder's states: empty, jammed, cover open; the sensors say so, and
// a feeder put right scans again.
TEST_F(Faults, FeederEmptyJammedOrOpen) {
    Init();
    SANE_Handle h = Open("0:2");
    ASSERT_EQ(SetString(h, "source", "ADF"), SANE_STATUS_GOOD);
    SetArea(h, 0, 0, 150, 150);
    const struct {
        const char* control;  // after one sheet is loaded; empty: the feeder emptied
        SANE_Status status;
        SANE_Bool cover_open;
    } cases[] = {
        {"feeder clear", SANE_STATUS_NO_DOCS, SANE_FALSE},
        {"feeder jam on", SANE_STATUS_JAMMED, SANE_FALSE},
        {"feeder cover open", SANE_STATUS_COVER_OPEN, SANE_TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        Control("dev 0 2 feeder clear");
        Control("dev 0 2 feeder chart 1");
        Control(std::string("dev 0 2 ") + c.control);
        EXPECT_EQ(GetWord(h, "cover-open"), c.cover_open);
        EXPECT_EQ(Backend().start(h), c.status);
        SANE_Byte byte = 0;
        SANE_Int len = 5;
        EXPECT_NE(Backend().read(h, &byte, 1, &len), SANE_STATUS_GOOD);
        EXPECT_EQ(len, 0);
        Control("dev 0 2 feeder clear");
        Control("dev 0 2 feeder chart 1");
        EXPECT_EQ(GetWord(h, "cover-open"), SANE_FALSE);
        ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
        EXPECT_FALSE(ReadFrame(h, Whole()).empty());
        Backend().cancel(h);
    }
}

// A scanner that goes away in the middle of a frame: IO_ERROR with nothing
// delivered, at once on the virtual clock, and the frontend can go on; once
// it is back the next frame is whole.
TEST_F(Faults, AScannerGoneMidFrameIsAnIoErrorAndNoHang) {
    plat_ctl_clock_virtual(1);
    Init();
    SANE_Handle h = Open("0:2");
    ASSERT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_GOOD);
    SetArea(h, 0, 0, 600, 900);
    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    std::vector<SANE_Byte> buf(4096);
    SANE_Int len = 0;
    ASSERT_EQ(Backend().read(h, buf.data(), 4096, &len), SANE_STATUS_GOOD);
    Control("dev 0 2 fault any gone");
    SANE_Status status = SANE_STATUS_GOOD;
    for (int i = 0; i < 10000 && status == SANE_STATUS_GOOD; ++i)
        status = Backend().read(h, buf.data(), 4096, &len);
    EXPECT_EQ(status, SANE_STATUS_IO_ERROR);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(Backend().read(h, buf.data(), 4096, &len), SANE_STATUS_IO_ERROR);
    Backend().cancel(h);
    EXPECT_EQ(Backend().start(h), SANE_STATUS_IO_ERROR);  // still away: the ready wait gives up
    Control("dev 0 2 fault clear");
    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    const SANE_Parameters p = Parameters(h);
    EXPECT_EQ(ReadFrame(h, Whole()).size(), static_cast<size_t>(p.bytes_per_line) * p.lines);
}

}  // namespace
}  // namespace sanetest
