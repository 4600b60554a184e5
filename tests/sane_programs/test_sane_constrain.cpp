// scanimage with values beyond an option's range: the backend takes the
// nearest it has, as SANE frontends expect, instead of refusing the option.
// Its own small fixture (a configuration folder, a Windows directory and a
// bus of the test's own), as the other scanimage tests have.
#include <gtest/gtest.h>

#include <filesystem>

#include "private_windows.h"
#include "sane_programs.h"
#include "simscanner/test_chart.h"
#include "test_env.h"

namespace sanetest {
namespace {

namespace fs = std::filesystem;

class ScanimageConstrained : public ::testing::Test {
protected:
    void SetUp() override {
        scanimage_ = FindProgram("scanimage");
        if (scanimage_.empty())
            GTEST_SKIP() << "scanimage is not installed (Debian's sane-utils): skipped";
        const SaneSandbox box =
            MakeSaneSandbox("sanecon", "[bus]\nadapters=1\n[adapter0]\ntarget2=scanner:m3600f\n");
        dir_ = box.dir;
        etc_ = box.etc;
        work_ = box.work;
    }

    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    Result Scanimage(std::vector<std::string> args) {
        args.insert(args.begin(), scanimage_);
        return Execute(args, work_, SaneEnv(etc_));
    }

    std::string scanimage_, dir_, etc_, work_;
};

// -x 300 is beyond the glass's 215.9 mm: the page is the glass's whole
// width (2550/300 inch, cut to whole colour pixel groups of 4: 2548 pixels),
// the chart pixel for pixel, and scanimage reports no failed option.
TEST_F(ScanimageConstrained, AnAreaBeyondTheGlassScansItsWholeWidth) {
    const Result r = Scanimage({"-d", "lumedra:0:2", "--mode", "Color", "--resolution", "300", "-x",
                                "300", "-y", "10.16", "--format=pnm", "-o", "page.pnm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("failed"), std::string::npos) << r.err;
    lmtest::Picture image;
    std::string error;
    ASSERT_TRUE(ReadImage(lmtest::join(work_, "page.pnm"), &image, &error)) << error;
    ASSERT_EQ(image.channels, 3);
    EXPECT_EQ(image.width, 2548u);
    EXPECT_EQ(image.height, 120u);
    uint32_t differences = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const simscsi::ChartPixel d = simscsi::test_chart_pixel(x, y);
            const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 3];
            differences += p[0] != d.r || p[1] != d.g || p[2] != d.b;
        }
    EXPECT_EQ(differences, 0u);
}

}  // namespace
}  // namespace sanetest
