// The colour matrix: the download word encoder and row check, the download
// through the simulated bus, loading from cm3.ini and SetColorMatrix.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/library_exports.h"
#include "core/state.h"
#include "device/color_matrix.h"
#include "library_fixture.h"
#include "lmplat/control.h"
#include "scanlib_env.h"
#include "services_fixture.h"
#include "test_env.h"

extern "C" int lm_fuzz_color_matrix(const uint8_t* data, size_t size);

namespace {

using namespace scantest;
namespace lm = lmaspi;

using Coefficients = lm::MatrixCoefficients;
constexpr Coefficients kIdentity{10000, 0, 0, 0, 10000, 0, 0, 0, 10000};

// ---- the word encoder ---------------------------------------------------------

struct EncodeCase {
    int16_t c, d;
    std::optional<uint16_t> word;
};

constexpr EncodeCase kEncodeCases[] = {
    {10000, 10000, 0x0400},  // 1.0
    {-5000, 10000, 0x1200},  // sign and 1/2
    {7500, 10000, 0x0300},   // 1/2 + 1/4
    {0, 10000, 0x0000},
    {-1, 10000, 0x1000},  // the sign stays on a fraction that truncates to 0
    {-10000, 10000, 0x1400},
    {1, 3, 0x0155},  // truncated, not rounded
    {3, 1, 0x0C00},  // the largest integer part
    {-3, 1, 0x1C00},
    {32767, 10000, 0x0D1B},
    {-32768, 10000, 0x1D1B},
    {32767, 8192, 0x0FFF},  // just below 4
    {1, -2, 0x1200},        // a negative divisor gives the sign too
    // The quotient is single precision: 16394/8193 is just below 2 + 1/1024
    // and rounds up to it, so the last fraction bit is set.
    {16394, 8193, 0x0801},
    // Magnitudes of 4 or more do not fit the word; a divisor of 0 has no quotient.
    {4, 1, std::nullopt},
    {-4, 1, std::nullopt},
    {32767, 8191, std::nullopt},
    {10000, 0, std::nullopt},
};

TEST(ColorMatrixEncoder, WordOfEachQuotient) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(std::to_string(c.c) + "/" + std::to_string(c.d));
        EXPECT_EQ(lm::EncodeMatrixCoefficient(c.c, c.d), c.word);
    }
}

struct RowCase {
    const char* what;
    int16_t d;
    Coefficients c;
    bool pass;
};

const RowCase kRowCases[] = {
    {"identity", 10000, kIdentity, true},
    {"sums just below 2d", 10000, {19999, 0, 0, 0, 10000, 0, 0, 0, 10000}, true},
    {"sum of mixed signs", 10000, {12000, -1000, -1000, 0, 10000, 0, 0, 0, 10000}, true},
    {"first row below d", 10000, {9999, 0, 0, 0, 10000, 0, 0, 0, 10000}, false},
    {"last row at 2d", 10000, {10000, 0, 0, 0, 10000, 0, 0, 10000, 10000}, false},
    {"negative divisor", -10000, {-10000, 0, 0, 0, -10000, 0, 0, 0, -10000}, true},
    {"negative divisor, positive sums", -10000, kIdentity, false},
    // A divisor of 0 fails the check rather than dividing by it.
    {"divisor 0", 0, kIdentity, false},
    {"divisor 0, zero matrix", 0, {}, false},
};

TEST(ColorMatrixEncoder, RowCheck) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lm::MatrixRowsPass(c.d, c.c), c.pass);
    }
}

TEST(ColorMatrixEncoder, BlockIsNineWordsLowByteFirst) {
    const auto block =
        lm::EncodeColorMatrix(10000, Coefficients{12500, -2500, 0, -5000, 7500, 7500, 0, 0, 10000});
    ASSERT_TRUE(block);
    EXPECT_EQ(Hex(block->data(), block->size()), "000500110000001200030003000000000004");
    // Rows that pass, one coefficient that cannot be encoded: no block.
    EXPECT_FALSE(lm::EncodeColorMatrix(1, Coefficients{4, -3, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_FALSE(lm::EncodeColorMatrix(0, kIdentity));
}

// ---- the download through the bus --------------------------------------------

class ColorMatrixDownloadTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        lm::SelectedAdapter = 0;
        lm::SelectedID = 2;  // the default bus: a scanner at target 2
        ClearDeviceLog(0, 2);
    }
};

TEST_F(ColorMatrixDownloadTest, SendsTheBlockOnlyWhenTheScannerTakesIt) {
    struct Case {
        const char* what;
        uint32_t capability;
        int16_t d;
        Coefficients c;
        int32_t result;
        const char* sent;  // data of the one SEND, or "" for none
    };
    const Case cases[] = {
        {"identity", lm::kCapabilityMatrixDownload, 10000, kIdentity, 1,
         "000400000000000000040000000000000004"},
        {"without the ability", 0, 10000, kIdentity, 1, ""},
        {"row below d",
         lm::kCapabilityMatrixDownload,
         10000,
         {9999, 0, 0, 0, 10000, 0, 0, 0, 10000},
         0,
         ""},
        {"divisor 0", lm::kCapabilityMatrixDownload, 0, kIdentity, 0, ""},
        {"magnitude 4", lm::kCapabilityMatrixDownload, 1, {4, -3, 0, 0, 1, 0, 0, 0, 1}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearDeviceLog(0, 2);
        lm::ScannerCapability = c.capability;
        EXPECT_EQ(lm::DownloadColorMatrix(c.d, c.c.data()), c.result);
        const auto sent = DeviceCommands(0, 2);
        if (!*c.sent) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdb, "2a008300000000001200");
        EXPECT_EQ(sent[0].data, c.sent);
    }
    EXPECT_EQ(lm::DownloadColorMatrix(10000, nullptr), 0);
}

TEST_F(ColorMatrixDownloadTest, RefusedCommandGivesZeroWithItsSense) {
    lm::ScannerCapability = lm::kCapabilityMatrixDownload;
    Sim("dev 0 2 fault 2a check 05/26/02");
    EXPECT_EQ(lm::DownloadColorMatrix(10000, kIdentity.data()), 0);
    EXPECT_EQ(lm::ErrorRecord.SenseASC, 0x26);
    EXPECT_EQ(lm::ErrorRecord.SenseASCQ, 0x02);
}

// ---- loading from cm3.ini ---------------------------------------------------

std::array<int32_t, 9> Active() {
    const COLORMATRIX& m = lm::ActiveColorMatrix;
    return {m.m11, m.m12, m.m13, m.m21, m.m22, m.m23, m.m31, m.m32, m.m33};
}
constexpr std::array<int32_t, 9> kIdentity32{10000, 0, 0, 0, 10000, 0, 0, 0, 10000};
constexpr std::array<int32_t, 9> kEarlier{1, 2, 3, 4, 5, 6, 7, 8, 9};

class ColorMatrixLoadTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Fresh();
    }
    // A new Windows directory without files, and what an earlier load left.
    void Fresh() {
        win_ = MakeTempWindows("cm3", "system32");
        plat_ctl_set_windows_directory(win_.windows.c_str());
        lm::ActiveColorMatrix = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        lm::LoadedColorMatrix = kEarlier;
    }
    void Write(const std::string& name, const std::string& text) {
        lmtest::write_file(lmtest::join(win_.windows, name), text);
    }
    std::string PathOf(const std::string& name) const { return lmtest::join(win_.windows, name); }
    TempWindows win_;
};

TEST_F(ColorMatrixLoadTest, SectionsKeysAndDefaults) {
    struct Case {
        const char* what;
        std::string cm3;  // "" : no cm3.ini
        uint16_t flag;
        std::array<int32_t, 9> loaded;  // kEarlier when Flag is 0
    };
    const std::string model = "[Quillon M3600F]\n";
    const Case cases[] = {
        {"no cm3.ini", "", 0, kEarlier},
        // Without the model section the defaults name this file and "Color Matrix1".
        {"no model section",
         "[Other]\n1.10=Color Matrix2\n[Color Matrix1]\nFlag=1\nm11=9\n",
         1,
         {9, 0, 0, 0, 10000, 0, 0, 0, 10000}},
        {"default section, Flag 1, no coefficients", model + "[Color Matrix1]\nFlag=1\n", 1,
         kIdentity32},
        {"Flag 256 counts as 0", model + "[Color Matrix1]\nFlag=256\nm11=5\n", 0, kEarlier},
        {"Flag 258 counts as 2", model + "[Color Matrix1]\nFlag=258\n", 2, kIdentity32},
        {"section by revision",
         model +
             "1.10=Tuned\n1.00=Old\n[Tuned]\nFlag=1\nm11=11000\nm12=-500\nm13=-500\n"
             "m21=-800\nm22=10900\nm23=-100\nm31=0\nm32=-1200\nm33=11200\n[Old]\nFlag=1\nm11=1\n",
         1,
         {11000, -500, -500, -800, 10900, -100, 0, -1200, 11200}},
        {"revision names a missing section", model + "1.10=Nowhere\n[Color Matrix1]\nFlag=1\n", 0,
         kEarlier},
        // Values that are not numbers read as the profile functions parse them: 0.
        {"coefficients that are not numbers",
         model + "[Color Matrix1]\nFlag=1\nm11=abc\nm22=12x\nm33=\n",
         1,
         {0, 0, 0, 0, 12, 0, 0, 0, 10000}},
        {"Flag not a number", model + "[Color Matrix1]\nFlag=on\n", 0, kEarlier},
        {"Path names a missing file",
         model + "Path=" + PathOf("gone.ini") + "\n[Color Matrix1]\nFlag=1\nm11=3\n", 0, kEarlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        if (!c.cm3.empty()) Write("cm3.ini", c.cm3);
        lm::LoadColorMatrix("Quillon M3600F", "1.10");
        EXPECT_EQ(lm::ActiveColorMatrix.Flag, c.flag);
        EXPECT_EQ(lm::LoadedColorMatrix, c.loaded);
        EXPECT_EQ(Active(), c.flag ? c.loaded : kEarlier);
    }
}

TEST_F(ColorMatrixLoadTest, PathNamesTheMatrixFile) {
    Write("cm3.ini", "[Quillon M3300]\nPath=" + PathOf("matrices.ini") +
                         "\n2.00=Color Matrix1\n[Color Matrix1]\nFlag=1\nm11=1\n");
    // The revision key and the matrix section are read from the named file only.
    Write("matrices.ini", "[Quillon M3300]\n2.00=Set B\n[Set B]\nFlag=2\nm11=9000\nm22=9500\n");
    lm::LoadColorMatrix("Quillon M3300", "2.00");
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 2);
    EXPECT_EQ(lm::LoadedColorMatrix, (std::array<int32_t, 9>{9000, 0, 0, 0, 9500, 0, 0, 0, 10000}));
}

TEST_F(ColorMatrixLoadTest, RevisionIsFourCharactersAndNullNamesGiveDefaults) {
    Write("cm3.ini", "[Quillon M3600F]\n1.10=Tuned\n[Tuned]\nFlag=1\nm11=12345\n");
    lm::LoadColorMatrix("Quillon M3600F", "1.10XYZ");
    EXPECT_EQ(lm::LoadedColorMatrix[0], 12345);
    lm::LoadColorMatrix(nullptr, nullptr);  // no section of that name: the defaults
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 0);
    EXPECT_EQ(lm::LoadedColorMatrix[0], 12345);
}

TEST_F(ColorMatrixLoadTest, WindowsDirectoryTooLongCountsAsNoFile) {
    // A real directory with a cm3.ini that switches the matrix on, but a name
    // longer than the library's directory buffer.
    const std::string longDir = lmtest::join(win_.windows, std::string(160, 'w'));
    lmtest::make_dirs(longDir);
    lmtest::write_file(lmtest::join(longDir, "cm3.ini"), "[Color Matrix1]\nFlag=1\n");
    plat_ctl_set_windows_directory(longDir.c_str());
    lm::LoadColorMatrix("Quillon M3600F", "1.10");
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 0);
    EXPECT_EQ(lm::LoadedColorMatrix, kEarlier);
}

// ---- loading and downloading with the abilities ---------------------------------

class ColorMatrixAbilityTest : public ServiceTest {};

TEST_F(ColorMatrixAbilityTest, AbilitiesLoadTheMatrixAndEnableTheDownload) {
    Bus("target2=scanner:m3600f\ntarget4=scanner:m3300\n");
    ASSERT_EQ(lm::InitializeDriver(), 1);
    ASSERT_EQ(lm::InitializeScanner(), 1);
    const TempWindows win = MakeTempWindows("cm3-ability", "system32");
    lmtest::write_file(lmtest::join(win.windows, "cm3.ini"),
                       "[Quillon M3600F]\n1.10=Tuned\n[Tuned]\nFlag=1\nm11=11000\nm12=-1000\n"
                       "[Quillon M3300]\n2.00=Off\n[Off]\nFlag=0\n");
    plat_ctl_set_windows_directory(win.windows.c_str());  // ASPI is loaded already

    // The scanner that asks for a colour matrix gets it loaded.
    lm::SelectedID = 2;
    SCANNERABILITYEX ability{};
    lm::GetScannerAbilityEx(&ability);
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 1);
    const std::array<int32_t, 9> tuned{11000, -1000, 0, 0, 10000, 0, 0, 0, 10000};
    EXPECT_EQ(lm::LoadedColorMatrix, tuned);
    EXPECT_EQ(Active(), tuned);

    // The scanner takes the download block.
    const Coefficients c{12500, -2500, 0, -5000, 7500, 7500, 0, 0, 10000};
    EXPECT_EQ(lm::DownloadColorMatrix(10000, c.data()), 1);
    EXPECT_EQ(State(2, "colormatrix"), "000500110000001200030003000000000004");

    // One that does not ask leaves the matrix as it was, and takes no download.
    lm::SelectedID = 4;
    lm::GetScannerAbilityEx(&ability);
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 1);
    EXPECT_EQ(lm::LoadedColorMatrix, tuned);
    ClearDeviceLog(0, 4);
    EXPECT_EQ(lm::DownloadColorMatrix(10000, c.data()), 1);
    EXPECT_TRUE(DeviceCommands(0, 4).empty());
}

// ---- SetColorMatrix -----------------------------------------------------------

class SetColorMatrixTest : public LibraryTest {};

TEST_F(SetColorMatrixTest, FlagChoosesTheCoefficients) {
    COLORMATRIX request{2, 11, 12, 13, 21, 22, 23, 31, 32, 33};
    const std::array<int32_t, 9> fromRecord{11, 12, 13, 21, 22, 23, 31, 32, 33};
    const std::array<int32_t, 9> none{};

    request.Flag = 1;  // nothing loaded yet: all coefficients 0
    lm::ActiveColorMatrix = {0, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(lm::SetColorMatrix(&request), 1);
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 1);
    EXPECT_EQ(Active(), none);

    request.Flag = 2;
    EXPECT_EQ(lm::SetColorMatrix(&request), 1);
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 2);
    EXPECT_EQ(Active(), fromRecord);

    request.Flag = 0;  // off; the coefficients stay
    EXPECT_EQ(lm::SetColorMatrix(&request), 1);
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 0);
    EXPECT_EQ(Active(), fromRecord);

    lm::LoadedColorMatrix = kIdentity32;
    request.Flag = 1;
    EXPECT_EQ(lm::SetColorMatrix(&request), 1);
    EXPECT_EQ(Active(), kIdentity32);

    for (uint16_t flag : {3, 0x101, 0xFFFF}) {  // unknown: nothing changes
        request.Flag = flag;
        EXPECT_EQ(lm::SetColorMatrix(&request), 1);
        EXPECT_EQ(lm::ActiveColorMatrix.Flag, 1);
        EXPECT_EQ(Active(), kIdentity32);
    }
    EXPECT_EQ(lm::SetColorMatrix(nullptr), 1);
    EXPECT_EQ(lm::ActiveColorMatrix.Flag, 1);
}

// The loading's fuzz target over hostile cm3.ini files (first line: model,
// tab, revision), in a library fixture that puts the Windows directory back.
TEST_F(SetColorMatrixTest, FuzzTargetSmoke) {
    const std::string inputs[] = {
        "",
        "\n[Color Matrix1]\nFlag=1\nm11=99999999999\nm22=-0x80000000\n",
        "Quillon M3600F\t1.10\n[Quillon M3600F]\n1.10=Color Matrix1\n[Color Matrix1]\n"
        "Flag=0x1ff\nm11=-1\nm33=0b11\n",
        "Quillon M3600F\n[Quillon M3600F]\nPath=\n\n",
        std::string(300, 'M') + "\t" + std::string(300, 'R') + "\n[" + std::string(300, 'M') +
            "]\n" + std::string(300, 'R') + "=" + std::string(600, 'S') + "\n",
        "M\tR\n[M]\nPath=" + std::string(400, '\\') + "\nR=X\n[X]\nFlag=2\n",
        "M\t\n[M]\nPath=nowhere\\at\\all.ini\n",
        std::string("\t\0\n[\0]\nFlag=1\n", 15),
        "M\n[M]\nPath=/dev/zero\n",
    };
    for (const std::string& in : inputs) {
        EXPECT_EQ(lm_fuzz_color_matrix(reinterpret_cast<const uint8_t*>(in.data()), in.size()), 0);
    }
}

}  // namespace
