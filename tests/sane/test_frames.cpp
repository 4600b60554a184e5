// Frames: the bytes sane_read delivers against the simulated document, the
// parameters around sane_start, cancel and the feeder batch.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "sane_fixture.h"

namespace sanetest {
namespace {

using Frames = SaneTest;

// The m3600f's feeder width (1/300 inch): its sheets lie centred in it.
constexpr int kFeederWidth = 2550;

struct ImageCase {
    const char* device;
    const char* mode;
    SANE_Word depth;  // Gray only
    int res;
    int left, top, right, bottom;  // 1/300 inch
    Kind kind;
    int pixels, lines;    // what the frame must have
    int threshold = 128;  // line art
};

// The document on the glass comes back pixel for pixel at every setting,
// whether it is read in one piece, byte by byte or in random pieces.
TEST_F(Frames, TheImageIsTheDocumentHoweverItIsRead) {
    Init();
    const testdoc::Document colour = testdoc::MakeDocument(true, 600, 700, 1);
    const testdoc::Document grey = testdoc::MakeDocument(false, 600, 700, 2);
    Control("dev 0 2 document flatbed " + Place(colour, "colour.pnm"));
    Control("dev 0 3 document flatbed " + Place(grey, "grey.pnm"));
    const ImageCase cases[] = {
        // Colour with the line alignment at 300 and at 150 dpi (rounded up to
        // 150 by the library, lines dropped at 100), width cut to the bound 4.
        {"0:2", "Color", 8, 300, 30, 40, 330, 240, Kind::Color, 300, 200},
        {"0:2", "Color", 8, 150, 0, 0, 302, 300, Kind::Color, 148, 150},
        {"0:2", "Color", 8, 100, 12, 9, 612, 609, Kind::Color, 200, 200},
        {"0:2", "Gray", 8, 200, 3, 0, 453, 150, Kind::Gray8, 300, 100},
        {"0:2", "Gray", 4, 300, 0, 0, 203, 50, Kind::Gray4, 202, 50},
        {"0:3", "Gray", 8, 300, 10, 20, 510, 220, Kind::Gray8, 500, 200},
        {"0:3", "Lineart", 8, 300, 0, 0, 405, 100, Kind::Lineart, 400, 100},
        {"0:3", "Lineart", 8, 150, 0, 0, 405, 100, Kind::Lineart, 200, 50, 60},
        {"0:3", "Lineart", 8, 150, 0, 0, 405, 100, Kind::Lineart, 200, 50, 200},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.mode + " " + std::to_string(c.res));
        SANE_Handle h = Open(c.device);
        ASSERT_EQ(SetString(h, "mode", c.mode), SANE_STATUS_GOOD);
        if (std::strcmp(c.mode, "Gray") == 0) {
            ASSERT_EQ(SetWord(h, "depth", c.depth), SANE_STATUS_GOOD);
        }
        ASSERT_EQ(SetWord(h, "resolution", c.res), SANE_STATUS_GOOD);
        if (c.kind == Kind::Lineart) {
            ASSERT_EQ(SetWord(h, "threshold", c.threshold), SANE_STATUS_GOOD);
        }
        SetArea(h, c.left, c.top, c.right, c.bottom);
        const SANE_Parameters p = Parameters(h);
        EXPECT_EQ(p.pixels_per_line, c.pixels);
        EXPECT_EQ(p.lines, c.lines);
        const std::vector<uint8_t> want =
            Expected(c.kind == Kind::Lineart             ? grey
                     : std::strcmp(c.device, "0:3") == 0 ? grey
                                                         : colour,
                     c.kind, c.res, c.left, c.top, c.pixels, c.lines,
                     std::strcmp(c.device, "0:2") == 0 ? kM3600fColourStep : 0, c.threshold,
                     std::strcmp(c.device, "0:2") == 0 ? kGreen : kLuminance);
        EXPECT_EQ(static_cast<size_t>(p.bytes_per_line) * static_cast<size_t>(p.lines),
                  want.size());
        const bool small = want.size() < 100000;
        std::vector<Chunks> ways = {Whole(), Random(7)};
        if (small) ways.push_back(ByteByByte());
        for (const Chunks& way : ways) {
            ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
            const std::vector<uint8_t> frame = ReadFrame(h, way);
            EXPECT_TRUE(frame == want)
                << "frame of " << frame.size() << " bytes, want " << want.size();
            Backend().cancel(h);
        }
        Backend().close(h);
    }
}

// Grey, line art and halftone on a colour scanner scan one channel of the
// page: green (as the ISIS driver scans it) unless color-filter picks red,
// blue or none (the scanner's luminance). The option is there only for the
// monochrome modes of a colour scanner: a grey scanner has one channel.
TEST_F(Frames, TheColorFilterPicksTheChannelMonochromeModesScan) {
    Init();
    const testdoc::Document colour = testdoc::MakeDocument(true, 300, 300, 41);
    Control("dev 0 2 document flatbed " + Place(colour, "colour.pnm"));
    SANE_Handle h = Open("0:2");
    struct Case {
        const char* filter;  // nullptr: the default
        int channel;
    };
    const Case cases[] = {
        {nullptr, kGreen}, {"Red", kRed}, {"Blue", kBlue}, {"None", kLuminance}, {"Green", kGreen},
    };
    ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter ? c.filter : "default");
        if (c.filter) {
            SANE_Int info = -1;
            ASSERT_EQ(SetString(h, "color-filter", c.filter, &info), SANE_STATUS_GOOD);
            EXPECT_EQ(info, 0);  // the frame's size stays
        } else {
            EXPECT_EQ(GetString(h, "color-filter"), "Green");
        }
        ASSERT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_GOOD);
        SetArea(h, 0, 0, 304, 300);
        ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
        EXPECT_TRUE(ReadFrame(h, Whole()) ==
                    Expected(colour, Kind::Gray8, 150, 0, 0, 152, 150, 0, 128, c.channel));
        Backend().cancel(h);
    }
    // The same request carries the channel in every monochrome mode.
    for (const char* mode : {"Lineart", "Halftone", "Color"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(SetString(h, "mode", mode), SANE_STATUS_GOOD);
        const bool colour_mode = std::string(mode) == "Color";
        EXPECT_EQ(
            SANE_OPTION_IS_ACTIVE(Backend().get_option_descriptor(h, Find(h, "color-filter"))->cap),
            !colour_mode);
        EXPECT_EQ(SetString(h, "color-filter", "Red"),
                  colour_mode ? SANE_STATUS_INVAL : SANE_STATUS_GOOD);
    }
    Backend().close(h);
    SANE_Handle grey = Open("0:3");
    ASSERT_EQ(SetString(grey, "mode", "Gray"), SANE_STATUS_GOOD);
    EXPECT_FALSE(SANE_OPTION_IS_ACTIVE(
        Backend().get_option_descriptor(grey, Find(grey, "color-filter"))->cap));
    Backend().close(grey);
}

// Control lines of lumedra.conf prepare the bus at sane_init, for programs
// that cannot reach it themselves: the glass and the feeder hold the
// documents named there.
TEST_F(Frames, ControlLinesOfTheConfigurationPrepareTheBus) {
    const testdoc::Document glass = testdoc::MakeDocument(true, 300, 300, 31);
    const testdoc::Document sheet = testdoc::MakeDocument(true, kFeederWidth, 300, 32);
    AddConf("control1=dev 0 2 document flatbed " + Place(glass, "glass.pnm") +
            "\ncontrol3=dev 0 2 feeder load " + Place(sheet, "sheet.pnm") + "\n");
    Init();
    SANE_Handle h = Open("0:2");
    EXPECT_EQ(GetWord(h, "page-loaded"), SANE_TRUE);
    ASSERT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_GOOD);
    SetArea(h, 0, 0, 300, 300);
    for (const char* source : {"Flatbed", "ADF"}) {
        SCOPED_TRACE(source);
        ASSERT_EQ(SetString(h, "source", source), SANE_STATUS_GOOD);
        SetArea(h, 0, 0, 300, 300);
        ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
        const bool feeder = std::string(source) == "ADF";
        // 148 pixels at 150 dpi: 296/300 inch, centred on the feeder.
        EXPECT_TRUE(ReadFrame(h, Whole()) == Expected(feeder ? sheet : glass, Kind::Color, 150,
                                                      feeder ? (kFeederWidth - 296) / 2 : 0, 0, 148,
                                                      150, kM3600fColourStep));
        Backend().cancel(h);
    }
}

// Brightness and contrast reach the image: on the m3600f through the tone
// curve the backend gives the library, on the m2300 wherever that scanner
// takes them; a grey document's levels move as the curve says.
TEST_F(Frames, BrightnessAndContrastMoveTheLevels) {
    Init();
    const testdoc::Document grey = testdoc::MakeDocument(false, 300, 300, 51);
    const std::string path = Place(grey, "grey.pnm");
    Control("dev 0 2 document flatbed " + path);
    Control("dev 0 3 document flatbed " + path);
    auto brighter = [](int d) { return [d](int v) { return std::clamp(v + d, 0, 255); }; };
    auto steeper = [](int k) {  // the tone curve of more (k > 0) or less contrast
        return [k](int v) {
            if (k >= 0) return v < k ? 0 : v >= 255 - k ? 255 : (v - k) * 255 / (255 - 2 * k);
            return (2 * k + 255) * v / 255 - k;
        };
    };
    const struct {
        const char* device;
        int brightness, contrast;
        std::function<int(int)> level;
    } cases[] = {
        {"0:2", 50, 0, brighter(50)}, {"0:2", -40, 0, brighter(-40)},
        {"0:2", 0, 60, steeper(60)},  {"0:2", 0, -60, steeper(-60)},
        {"0:3", 50, 0, brighter(50)}, {"0:3", -40, 0, brighter(-40)},
    };
    const std::vector<uint8_t> plain = Expected(grey, Kind::Gray8, 150, 0, 0, 150, 150);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.brightness) + " " +
                     std::to_string(c.contrast));
        SANE_Handle h = Open(c.device);
        ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord(h, "brightness", c.brightness), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord(h, "contrast", c.contrast), SANE_STATUS_GOOD);
        SetArea(h, 0, 0, 300, 300);
        std::vector<uint8_t> want = plain;
        for (uint8_t& v : want) v = static_cast<uint8_t>(c.level(v));
        ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
        EXPECT_TRUE(ReadFrame(h, Whole()) == want);
        Backend().close(h);
    }
}

// Each halftone pattern reaches the scanner: every pattern gives its own
// image of the same grey ramp.
TEST_F(Frames, EveryHalftonePatternIsItsOwn) {
    Init();
    Control("dev 0 2 document flatbed " +
            Place(testdoc::MakeDocument(false, 300, 300, 41), "ramp.pnm"));
    SANE_Handle h = Open("0:2");
    ASSERT_EQ(SetString(h, "mode", "Halftone"), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_GOOD);
    SetArea(h, 0, 0, 300, 300);
    const SANE_Parameters p = Parameters(h);
    EXPECT_EQ(p.depth, 1);
    std::set<std::vector<uint8_t>> images;
    const SANE_Option_Descriptor* d =
        Backend().get_option_descriptor(h, Find(h, "halftone-pattern"));
    int patterns = 0;
    for (; d->constraint.string_list[patterns]; ++patterns) {
        ASSERT_EQ(SetString(h, "halftone-pattern", d->constraint.string_list[patterns]),
                  SANE_STATUS_GOOD);
        ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
        const std::vector<uint8_t> frame = ReadFrame(h, Whole());
        EXPECT_EQ(frame.size(), static_cast<size_t>(p.bytes_per_line) * p.lines);
        images.insert(frame);
        Backend().cancel(h);
    }
    EXPECT_EQ(patterns, 5);  // the m3600f's
    EXPECT_EQ(static_cast<int>(images.size()), patterns);
}

// Two scanners open at once: the library is moved to each handle's scanner
// for its frame, and each frame shows that scanner's own document.
TEST_F(Frames, TwoOpenScannersTakeTurns) {
    Init();
    const testdoc::Document colour = testdoc::MakeDocument(true, 300, 300, 21);
    const testdoc::Document grey = testdoc::MakeDocument(false, 300, 300, 22);
    Control("dev 0 2 document flatbed " + Place(colour, "colour.pnm"));
    Control("dev 0 3 document flatbed " + Place(grey, "grey.pnm"));
    SANE_Handle a = Open("0:2");
    SANE_Handle b = Open("0:3");
    for (SANE_Handle h : {a, b}) {
        ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_GOOD);
        SetArea(h, 0, 0, 300, 300);
    }
    const std::vector<uint8_t> want_a =
        Expected(colour, Kind::Gray8, 150, 0, 0, 150, 150, 0, 128, kGreen);
    const std::vector<uint8_t> want_b = Expected(grey, Kind::Gray8, 150, 0, 0, 150, 150);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Backend().start(a), SANE_STATUS_GOOD);
        EXPECT_EQ(Backend().start(b), SANE_STATUS_DEVICE_BUSY);  // a's frame is open
        EXPECT_TRUE(ReadFrame(a, Random(round)) == want_a);
        Backend().cancel(a);
        ASSERT_EQ(Backend().start(b), SANE_STATUS_GOOD);
        EXPECT_TRUE(ReadFrame(b, Whole()) == want_b);
        Backend().cancel(b);
    }
}

// Before the start the parameters are what the start gives; after it they
// are the frame's until it is over, whatever happens to the options.
TEST_F(Frames, ParametersBeforeAndAfterStart) {
    Init();
    SANE_Handle h = Open("0:2");
    ASSERT_EQ(SetWord(h, "resolution", 75), SANE_STATUS_GOOD);
    SetArea(h, 0, 0, 600, 300);
    const SANE_Parameters estimate = Parameters(h);
    EXPECT_EQ(estimate.format, SANE_FRAME_RGB);
    EXPECT_EQ(estimate.depth, 8);
    EXPECT_EQ(estimate.bytes_per_line, estimate.pixels_per_line * 3);
    EXPECT_TRUE(estimate.last_frame);
    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    const SANE_Parameters exact = Parameters(h);
    EXPECT_EQ(std::memcmp(&exact, &estimate, sizeof exact), 0);
    // Options cannot change under an open frame.
    EXPECT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_DEVICE_BUSY);
    EXPECT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_DEVICE_BUSY);
    const std::vector<uint8_t> frame = ReadFrame(h, Random(3));
    EXPECT_EQ(frame.size(), static_cast<size_t>(exact.bytes_per_line) * exact.lines);
    const SANE_Parameters after = Parameters(h);
    EXPECT_EQ(std::memcmp(&after, &exact, sizeof after), 0);
    Backend().cancel(h);
    ASSERT_EQ(SetString(h, "mode", "Lineart"), SANE_STATUS_GOOD);
    const SANE_Parameters lineart = Parameters(h);
    EXPECT_EQ(lineart.format, SANE_FRAME_GRAY);
    EXPECT_EQ(lineart.depth, 1);
    EXPECT_EQ(lineart.bytes_per_line * 8, lineart.pixels_per_line);
}

// tl beyond br is taken when set and refused at the start.
TEST_F(Frames, AnAreaWithTlBeyondBrIsRefusedAtStart) {
    Init();
    SANE_Handle h = Open("0:2");
    const struct {
        int left, top, right, bottom;
    } areas[] = {{300, 0, 100, 300}, {0, 300, 300, 100}, {100, 100, 100, 300}, {0, 0, 1, 300}};
    for (const auto& a : areas) {
        SCOPED_TRACE(std::to_string(a.left) + "," + std::to_string(a.top) + " " +
                     std::to_string(a.right) + "," + std::to_string(a.bottom));
        SetArea(h, a.left, a.top, a.right, a.bottom);
        EXPECT_EQ(Backend().start(h), SANE_STATUS_INVAL);
        SANE_Byte byte = 0;
        SANE_Int len = 7;
        EXPECT_EQ(Backend().read(h, &byte, 1, &len), SANE_STATUS_INVAL);
        EXPECT_EQ(len, 0);
    }
    SetArea(h, 0, 0, 100, 100);
    EXPECT_EQ(Backend().start(h), SANE_STATUS_GOOD);
}

// sane_read outside a frame; cancel mid-frame and after the end, each
// followed by a whole new frame; the I/O modes.
TEST_F(Frames, ReadOutsideAFrameCancelAndANewFrame) {
    Init();
    const testdoc::Document doc = testdoc::MakeDocument(true, 400, 400, 5);
    Control("dev 0 2 document flatbed " + Place(doc, "doc.pnm"));
    SANE_Handle h = Open("0:2");
    ASSERT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_GOOD);
    SetArea(h, 0, 0, 300, 300);
    const std::vector<uint8_t> want =
        Expected(doc, Kind::Color, 150, 0, 0, 148, 150, kM3600fColourStep);
    SANE_Byte buf[512];
    SANE_Int len = 99;
    EXPECT_EQ(Backend().read(h, buf, sizeof buf, &len), SANE_STATUS_INVAL);
    EXPECT_EQ(len, 0);
    SANE_Int fd = 0;
    EXPECT_EQ(Backend().set_io_mode(h, SANE_FALSE), SANE_STATUS_INVAL);
    EXPECT_EQ(Backend().get_select_fd(h, &fd), SANE_STATUS_INVAL);

    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    EXPECT_EQ(Backend().set_io_mode(h, SANE_FALSE), SANE_STATUS_GOOD);
    EXPECT_EQ(Backend().set_io_mode(h, SANE_TRUE), SANE_STATUS_UNSUPPORTED);
    EXPECT_EQ(Backend().get_select_fd(h, &fd), SANE_STATUS_UNSUPPORTED);
    ASSERT_EQ(Backend().read(h, buf, sizeof buf, &len), SANE_STATUS_GOOD);
    EXPECT_EQ(len, static_cast<SANE_Int>(sizeof buf));
    Backend().cancel(h);  // mid-frame
    len = 99;
    EXPECT_EQ(Backend().read(h, buf, sizeof buf, &len), SANE_STATUS_CANCELLED);
    EXPECT_EQ(len, 0);
    Backend().cancel(h);  // twice does no harm

    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    EXPECT_TRUE(ReadFrame(h, Whole()) == want);
    len = 99;
    EXPECT_EQ(Backend().read(h, buf, sizeof buf, &len), SANE_STATUS_EOF);  // still over
    EXPECT_EQ(len, 0);
    Backend().cancel(h);  // after the end
    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    EXPECT_TRUE(ReadFrame(h, Random(11)) == want);
    // A start right after the end of a frame (a batch) needs no cancel.
    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    EXPECT_TRUE(ReadFrame(h, Whole()) == want);
}

// sane_cancel while another thread is inside sane_read (as a frontend's
// signal handler or its interface thread calls it): the frame ends at the
// latest with the read that follows, which says CANCELLED, and the next frame
// is whole.
TEST_F(Frames, ACancelDuringAReadEndsTheFrame) {
    Init();
    SANE_Handle h = Open("0:2");
    ASSERT_EQ(SetWord(h, "resolution", 150), SANE_STATUS_GOOD);
    SetArea(h, 0, 0, 300, 300);
    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    const SANE_Parameters p = Parameters(h);
    Control("dev 0 2 fault 0x28 late 300 count=1");  // the next image block is slow
    std::atomic<bool> reading{false};
    std::vector<SANE_Status> statuses;
    std::thread reader([&] {
        std::vector<SANE_Byte> buf(4096);
        SANE_Int len = 0;
        reading = true;
        for (int i = 0; i < 3; ++i) {
            statuses.push_back(Backend().read(h, buf.data(), 4096, &len));
            if (statuses.back() != SANE_STATUS_GOOD) {
                EXPECT_EQ(len, 0);
            }
        }
    });
    while (!reading) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Backend().cancel(h);
    reader.join();
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[2], SANE_STATUS_CANCELLED);
    EXPECT_NE(statuses[1], SANE_STATUS_GOOD);
    ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
    EXPECT_EQ(ReadFrame(h, Whole()).size(), static_cast<size_t>(p.bytes_per_line) * p.lines);
}

// One frame per sheet in the feeder's order, then NO_DOCS; the page-loaded
// sensor follows the stack.
TEST_F(Frames, AFeederBatchGivesOneFramePerSheetThenNoDocs) {
    Init();
    SANE_Handle h = Open("0:2");
    std::vector<testdoc::Document> sheets;
    std::string load = "dev 0 2 feeder load";
    for (uint32_t i = 0; i < 3; ++i) {
        sheets.push_back(testdoc::MakeDocument(i != 1, kFeederWidth, 300, 10 + i));
        load += " " + Place(sheets.back(), "sheet" + std::to_string(i) + ".pnm");
    }
    EXPECT_EQ(GetWord(h, "page-loaded"), SANE_FALSE);
    Control(load);
    EXPECT_EQ(GetWord(h, "page-loaded"), SANE_TRUE);
    ASSERT_EQ(SetString(h, "source", "ADF"), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, "resolution", 100), SANE_STATUS_GOOD);
    SetArea(h, 0, 0, 300, 300);
    for (const testdoc::Document& sheet : sheets) {
        ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
        EXPECT_TRUE(ReadFrame(h, Whole()) == Expected(sheet, Kind::Color, 100,
                                                      (kFeederWidth - 300) / 2, 0, 100, 100,
                                                      kM3600fColourStep));
    }
    EXPECT_EQ(Backend().start(h), SANE_STATUS_NO_DOCS);
    EXPECT_EQ(GetWord(h, "page-loaded"), SANE_FALSE);
    Backend().cancel(h);
}

}  // namespace
}  // namespace sanetest
