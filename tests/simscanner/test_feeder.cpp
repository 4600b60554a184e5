// The feeder stack, its faults and status byte, the end of a page (READ
// past it, the end-of-page status), SCAN and OBJECT POSITION checks.
#include "scan_fixture.h"

namespace simtest {
namespace {

// Sends command 0x08 with the allocation length in byte 4. The one-byte buffer starts as 0xEE,
// which is neither of the two status values, so a reply that was not written cannot pass for 0x00
// or 0x01.
Result feeder_status(simscsi::SimDevice& dev, uint8_t allocation = 1) {
    return run(dev, {0x08, 0, 0, 0, allocation, 0}, DataDir::In, Bytes(1, 0xEE));
}

// Method 3 makes SCAN take its page from the feeder; the flatbed tests use method 1. The other
// fields keep their WindowSpec defaults.
WindowSpec feeder_window(uint32_t pixels, uint16_t lines) {
    WindowSpec w;
    w.method = 3;
    w.pixels = pixels;
    w.lines = lines;
    return w;
}

TEST(Feeder, SheetsAreFedInOrderUntilTheStackIsEmpty) {
    const Image a = make_image(20, 5, false), b = make_image(20, 5, true);
    const std::string pa = temp_file("sheet-a.ppm"), pb = temp_file("sheet-b.pgm");
    write_pnm(pa, a, '6');
    write_pnm(pb, b, '5');
    auto dev = make_device("scanner:m2400f");
    EXPECT_EQ(feeder_status(*dev).data[0], 0x00);
    // The paths are fed in the order given, and the chart joins the end of the same stack, which
    // makes three sheets.
    ctl(*dev, "feeder load " + pa + " " + pb);
    ctl(*dev, "feeder chart 1");
    EXPECT_EQ(state_value(*dev, "feeder_sheets"), "3");
    const WindowSpec w = feeder_window(20, 5);
    // The status byte says whether a sheet is waiting, not how many: it is 0x01 with three sheets
    // and still 0x01 after the first has been fed.
    EXPECT_EQ(feeder_status(*dev).data[0], 0x01);
    EXPECT_EQ(scan_page(*dev, w), a.rgb);
    EXPECT_EQ(feeder_status(*dev).data[0], 0x01);
    // The second sheet is a grey PGM, yet a colour window returns three bytes per pixel for it as
    // well.
    EXPECT_EQ(scan_page(*dev, w), b.rgb);
    const Bytes chart = scan_page(*dev, w);
    // 20 pixels by 5 lines at 3 bytes each. This has to be an ASSERT because the next check
    // indexes into the data.
    ASSERT_EQ(chart.size(), 300u);
    EXPECT_EQ(chart[0], 0) << "the chart's black frame";
    EXPECT_EQ(feeder_status(*dev).data[0], 0x00);
    EXPECT_EQ(scan(*dev).sense(), "02/3a/00");
    // The refused SCAN on the empty stack must not count as a fed sheet.
    EXPECT_EQ(state_value(*dev, "feeder_fed"), "3");
    // Batch: the stored window serves every sheet without a new SET WINDOW.
    ctl(*dev, "feeder chart 2");
    // Each SCAN takes a sheet even though no image data is read in between, so two SCANs empty the
    // stack.
    EXPECT_EQ(scan(*dev).out.status, 0);
    EXPECT_EQ(scan(*dev).out.status, 0);
    EXPECT_EQ(state_value(*dev, "feeder_sheets"), "0");
}

TEST(Feeder, JamAndOpenCoverStopStatusAndScanAndKeepTheSheet) {
    auto dev = make_device("scanner:m3600f");
    ctl(*dev, "feeder chart 2");
    // Set before the faults, so that a refused SCAN below can only come from the feeder and not
    // from a missing window.
    ASSERT_EQ(set_window(*dev, feeder_window(16, 4)).out.status, 0);
    // The order matters. The jam is still on when the cover opens, so the second row also shows
    // that an open cover is reported ahead of a jam.
    const struct {
        const char* control;
        const char* sense;
    } kFaults[] = {{"feeder jam on", "03/80/01"}, {"feeder cover open", "02/80/02"}};
    for (const auto& f : kFaults) {
        SCOPED_TRACE(f.control);
        ctl(*dev, f.control);
        Result st = feeder_status(*dev);
        EXPECT_EQ(st.sense(), f.sense);
        EXPECT_EQ(st.out.transferred, 0u);
        EXPECT_EQ(scan(*dev).sense(), f.sense);
        EXPECT_EQ(state_value(*dev, "feeder_sheets"), "2");
    }
    ctl(*dev, "feeder jam off");
    EXPECT_EQ(feeder_status(*dev).sense(), "02/80/02") << "the cover is still open";
    ctl(*dev, "feeder cover closed");
    EXPECT_EQ(scan(*dev).out.status, 0);
    EXPECT_EQ(state_value(*dev, "feeder_sheets"), "1");
    ctl(*dev, "feeder jam on");
    // Clearing the feeder removes the remaining sheet and the jam together, so the status command
    // answers again, now with 0x00.
    ctl(*dev, "feeder clear");
    EXPECT_EQ(feeder_status(*dev).data[0], 0x00);
    EXPECT_EQ(state_value(*dev, "feeder_jam"), "off");
}

TEST(Feeder, StatusCommandOnEveryScannerAndItsChecks) {
    // A scanner without a feeder still answers the status command, with "no sheet" rather than an
    // error. Loading it is what gets refused.
    auto no_feeder = make_device("scanner:m3300");
    Result st = feeder_status(*no_feeder);
    EXPECT_EQ(st.out.status, 0);
    EXPECT_EQ(st.data[0], 0x00);
    EXPECT_EQ(st.out.transferred, 1u);
    std::string reply;
    EXPECT_FALSE(try_ctl(*no_feeder, "feeder chart 1", reply));
    EXPECT_NE(reply.find("no document feeder"), std::string::npos);
    auto dev = make_device("scanner:m2200d");
    ctl(*dev, "feeder chart 1");
    // An allocation length of 0 is a valid request that moves nothing, even with a sheet waiting.
    EXPECT_EQ(feeder_status(*dev, 0).out.transferred, 0u);
    EXPECT_EQ(run(*dev, {0x08, 0, 1, 0, 1, 0}, DataDir::In, Bytes(1)).sense(), "05/24/00");
    EXPECT_EQ(run(*dev, {0x08, 0, 0, 0, 1, 0}, DataDir::Out, Bytes(1)).sense(), "05/24/00");
    // 0 and 1001 bracket the accepted chart counts. Each refusal must also explain itself with a
    // non-empty reply.
    for (const char* bad :
         {"feeder", "feeder load", "feeder chart 0", "feeder chart 1001", "feeder chart x",
          "feeder jam", "feeder cover ajar", "feeder clear 1", "feeder load /no/such/file.pnm"}) {
        EXPECT_FALSE(try_ctl(*dev, bad, reply)) << bad;
        EXPECT_FALSE(reply.empty()) << bad;
    }
    EXPECT_EQ(state_value(*dev, "feeder_sheets"), "1") << "a refused load adds nothing";
}

TEST(PageEnd, EndOfPageStatusAndReadsPastTheEnd) {
    auto dev = make_device("scanner:m2400f");
    // Reads the one-byte end-of-page flag, data type 0x40. It does not move the page position, so
    // the test can call it between image reads.
    auto eop = [&] {
        Result r = read_type(*dev, 0x40, 1);
        EXPECT_EQ(r.out.status, 0);
        return r.data[0];
    };
    EXPECT_EQ(eop(), 0);
    WindowSpec w;
    w.pixels = 10;
    w.lines = 3;  // 90 bytes
    ASSERT_EQ(set_window(*dev, w).out.status, 0);
    ASSERT_EQ(scan(*dev).out.status, 0);
    // A READ of length 0 succeeds and leaves the page where it was, with all 90 bytes still to
    // come.
    EXPECT_EQ(read_image(*dev, 0).out.status, 0);
    EXPECT_EQ(read_image(*dev, 50).out.transferred, 50u);
    EXPECT_EQ(eop(), 0);
    // After 50 of 90 bytes, 40 are left. Asking for 100 returns those 40 with good status, and
    // only the host status tells of the shortfall.
    Result rest = read_image(*dev, 100);
    EXPECT_EQ(rest.out.status, 0);
    EXPECT_EQ(rest.out.transferred, 40u);
    EXPECT_EQ(rest.out.host_status, 0x12) << "underrun";
    EXPECT_EQ(eop(), 1);
    // With the page used up, a further READ is an error, not an empty transfer.
    EXPECT_EQ(read_image(*dev, 1).sense(), "05/2c/00");
    // The flag is exactly one byte, so a length of 2 is refused. The next check puts a 1 in the
    // qualifier of an image READ, which is refused too.
    EXPECT_EQ(run(*dev, read10_cdb(0x40, 2), DataDir::In, Bytes(2)).sense(), "05/24/00");
    EXPECT_EQ(run(*dev, read10_cdb(0x00, 4, 1), DataDir::In, Bytes(4)).sense(), "05/24/00");
    // A new SCAN starts the page again.
    ASSERT_EQ(scan(*dev).out.status, 0);
    EXPECT_EQ(eop(), 0);
    // A host buffer shorter than the READ keeps what fits; the page moves on.
    Result cut = run(*dev, read10_cdb(0x00, 60), DataDir::In, Bytes(20));
    EXPECT_EQ(cut.out.transferred, 20u);
    // The page moved on by the 60 bytes requested, not the 20 kept, so exactly 30 of the 90
    // remain. Had it moved by 20, 40 bytes would be left here and the flag would still be 0.
    EXPECT_EQ(read_image(*dev, 30).out.transferred, 30u);
    EXPECT_EQ(eop(), 1);
}

TEST(ScanCommand, ChecksItsFieldsAndNeedsAWindow) {
    auto dev = make_device("scanner:m2400f");
    EXPECT_EQ(scan(*dev).sense(), "05/2c/00");
    ASSERT_EQ(set_window(*dev, WindowSpec{}).out.status, 0);
    // SCAN sends a list of one byte that names the window. Identifiers 0 and 1 are both accepted
    // and 2 is not, and a missing list gets a different sense than a bad command field.
    const struct {
        const char* what;
        Bytes cdb;
        DataDir dir;
        Bytes data;
        const char* sense;
    } kCases[] = {
        {"length 0", {0x1B, 0, 0, 0, 0, 0}, DataDir::Out, {1}, "05/24/00"},
        {"length 2", {0x1B, 0, 0, 0, 2, 0}, DataDir::Out, {1, 1}, "05/24/00"},
        {"byte 2", {0x1B, 0, 1, 0, 1, 0}, DataDir::Out, {1}, "05/24/00"},
        {"data-in", {0x1B, 0, 0, 0, 1, 0}, DataDir::In, {1}, "05/24/00"},
        {"no data", {0x1B, 0, 0, 0, 1, 0}, DataDir::Out, {}, "05/1a/00"},
        {"window 2", {0x1B, 0, 0, 0, 1, 0}, DataDir::Out, {2}, "05/26/00"},
        {"window 0", {0x1B, 0, 0, 0, 1, 0}, DataDir::Out, {0}, "-"},
        {"window 1", {0x1B, 0, 0, 0, 1, 0}, DataDir::None, {1}, "-"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(run(*dev, c.cdb, c.dir, c.data).sense(), c.sense) << c.what;
    }
    // All rows share one device, so this also proves that the six refused commands started no
    // page; the last two rows account for both.
    EXPECT_EQ(state_value(*dev, "pages"), "2");
}

TEST(ObjectPosition, TakesCodesFourFiveAndEight) {
    auto dev = make_device("scanner:m3600f");
    for (uint8_t code : {4, 5, 8}) {
        EXPECT_EQ(run(*dev, {0x31, code, 0, 0, 0, 0, 0, 0, 0, 0}).out.status, 0) << int(code);
        EXPECT_EQ(state_value(*dev, "object_position"), std::to_string(code));
    }
    // These values lie below, between and above the accepted codes, so a plain range check in the
    // device would not pass.
    for (uint8_t code : {0, 1, 3, 6, 9, 0x1F}) {
        EXPECT_EQ(run(*dev, {0x31, code, 0, 0, 0, 0, 0, 0, 0, 0}).sense(), "05/24/00") << int(code);
    }
    EXPECT_EQ(run(*dev, {0x31, 4, 0, 0, 0, 1, 0, 0, 0, 0}).sense(), "05/24/00");
    // 8 is the last code the first loop set, so neither the bad codes nor the non-zero byte 5
    // replaced it.
    EXPECT_EQ(state_value(*dev, "object_position"), "8") << "refusals change nothing";
    // No data phase: any direction, nothing moves.
    Result in = run(*dev, {0x31, 4, 0, 0, 0, 0, 0, 0, 0, 0}, DataDir::In, Bytes(4, 0xEE));
    EXPECT_EQ(in.out.status, 0);
    EXPECT_EQ(in.out.transferred, 0u);
}

}  // namespace
}  // namespace simtest
