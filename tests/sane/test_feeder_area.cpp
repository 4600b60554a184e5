// The area on the feeder counts from the sheet's left edge, the sheet lying
// centred in the feeder: a window from the edge is centred (where the
// driver, and so lmscan, puts it), a window further in moves with it.
#include "sane_fixture.h"

namespace sanetest {
namespace {

using FeederArea = SaneTest;

// Of the m3600f and the m2200d (1/300 inch).
constexpr int kFeederWidth = 2550;

TEST_F(FeederArea, TheWindowIsMeasuredFromTheCentredSheetsEdge) {
    Init();
    const testdoc::Document sheet = testdoc::MakeDocument(false, kFeederWidth, 200, 41);
    const std::string path = Place(sheet, "sheet.pnm");
    struct Case {
        const char* device;
        int left, right;  // 1/300 inch, whole pixels at 300 dpi
        int from;         // where the window lies in the feeder
    };
    const Case cases[] = {
        {"0:2", 0, 800, (kFeederWidth - 800) / 2},
        {"0:2", 0, 1600, (kFeederWidth - 1600) / 2},
        {"0:2", 160, 960, 160 + (kFeederWidth - 960) / 2},
        {"0:2", 0, kFeederWidth - 6, 3},  // cut to whole pixel groups
        {"0:4", 0, 480, (kFeederWidth - 480) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.left) + ".." +
                     std::to_string(c.right));
        Control(std::string("dev ") + (c.device[2] == '2' ? "0 2" : "0 4") + " feeder load " +
                path);
        SANE_Handle h = Open(c.device);
        ASSERT_EQ(SetString(h, "source", "ADF"), SANE_STATUS_GOOD);
        ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);
        ASSERT_EQ(SetWord(h, "resolution", 300), SANE_STATUS_GOOD);
        SetArea(h, c.left, 0, c.right, 200);
        const SANE_Parameters p = Parameters(h);
        ASSERT_EQ(p.pixels_per_line, c.right - c.left);
        ASSERT_EQ(Backend().start(h), SANE_STATUS_GOOD);
        EXPECT_TRUE(ReadFrame(h, Whole()) ==
                    Expected(sheet, Kind::Gray8, 300, c.from, 0, c.right - c.left, 200));
        Backend().close(h);
    }
}

}  // namespace
}  // namespace sanetest
