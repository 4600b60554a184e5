// Tone tables: the expanded forms, SetGammaTable, and which tables the
// tone-table step sends with which qualifier, through the simulated scanner.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/buffers.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "scan/gamma.h"
#include "scan/scan_state.h"
#include "scan_fixture.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;

using HostTable = std::array<uint8_t, 256>;
using DeviceTable = std::array<uint8_t, 4096>;

// Identity curve: entry i holds i, and with 256 entries the cast never truncates. Expected
// expansion results can therefore be worked out from the index alone.
HostTable Ramp() {
    HostTable h;
    for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(i);
    return h;
}

// Joins two bytes, low byte first, so bytes 0x40 0x00 give 0x0040. With 4096 bytes in the table, i
// may run from 0 to 2047.
uint32_t Word(const DeviceTable& t, size_t i) { return t[2 * i] | t[2 * i + 1] << 8; }

// ---- expanded forms -----------------------------------------------------------

TEST(ToneExpansion, EightBitForms) {
    DeviceTable out;
    // AsicType 3: 16 entries per host entry; a ramp stays i, the last 16 are 255.
    lm::ExpandTone8(Ramp(), out, true);
    // Neighbouring ramp entries differ by 1, so the interpolated fractions are cut off within the
    // 16 bytes of an entry: bytes 4064 to 4079 are 254, bytes 4080 to 4095 are 255.
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(out[i], i / 16) << i;

    // Other types: 8 per entry, then 2048 copies of entry 2047.
    HostTable h{};
    // One isolated peak makes the interpolation visible in both directions: up from 0 to 16 in
    // eight steps of 2, then back down to 0 over the next eight bytes.
    h[1] = 16;
    h.back() = 200;
    lm::ExpandTone8(h, out, false);
    EXPECT_EQ(Hex(out.data(), 9), "00020406080a0c0e10");
    EXPECT_EQ(out[15], 2);  // from 16 down to 0: 16 x (8 - 7) / 8
    // Entry 255 starts at byte 255 x 8 = 2040 and has no successor to interpolate towards, so its
    // last byte is still the full 200.
    EXPECT_EQ(out[2047], 200);
    for (size_t i = 2048; i < 4096; ++i) ASSERT_EQ(out[i], 200) << i;

    // The matrix form is the 16-step form whatever the type.
    DeviceTable matrix, asic3;
    lm::ExpandToneMatrix(h, matrix);
    lm::ExpandTone8(h, asic3, true);
    EXPECT_EQ(matrix, asic3);
}

TEST(ToneExpansion, SixteenBitForms) {
    DeviceTable out;
    // Other types: 10-bit values shifted by 6, words 1020 to 2047 hold 0xFF00.
    lm::ExpandTone16(Ramp(), out, false);
    EXPECT_EQ(Word(out, 0), 0u);
    // Four words per host entry and four 10-bit units per host step, so the ramp climbs by one per
    // word. Word 4 is host entry 1, which is 1 x 4 = 4 before the shift.
    EXPECT_EQ(Word(out, 1), 1u << 6);
    EXPECT_EQ(Word(out, 4), 4u << 6);
    // Host entry 255 begins at word 255 x 4 = 1020 with the value 1020, and 1020 << 6 is 0xFF00.
    // The remaining words repeat it, so the table never reaches 0xFFFF.
    for (size_t i = 1020; i < 2048; ++i) ASSERT_EQ(Word(out, i), 0xFF00u) << i;
    EXPECT_EQ(out[2], 0x40);  // low byte first
    EXPECT_EQ(out[3], 0x00);

    // AsicType 3: 2048 12-bit values shifted by 4, 8 per entry.
    lm::ExpandTone16(Ramp(), out, true);
    // Entry e starts at word 8e with the 12-bit value 16e, which makes 2 per word. Word 8 is entry
    // 1: 16 << 4 = 256. Entry 255 gives 4080 << 4 = 0xFF00 from word 2040 on.
    for (size_t i = 0; i < 2040; ++i) ASSERT_EQ(Word(out, i), (2 * i) << 4) << i;
    for (size_t i = 2040; i < 2048; ++i) ASSERT_EQ(Word(out, i), 0xFF00u) << i;
}

// ---- SetGammaTable ------------------------------------------------------------

class GammaTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        Fresh();
    }
    // Distinct stored tables, nothing pending, a plain scanner, an empty log.
    static void Fresh() {
        // Kept apart from SetUp so that tests looping over cases can return to the same start
        // between them. The four curves differ, so a send from the wrong table shows up in the
        // data.
        for (uint32_t t = 0; t < 4; ++t) Store(t, Pattern(t));
        lm::GammaPending = 0;
        lm::CalibrationFlags = 0;
        Describe({});
        ClearLog();
    }
    // A different curve per table.
    static HostTable Pattern(uint32_t t) {
        HostTable h;
        // The cast wraps modulo 256: Pattern(3) at 100 is 100 x 4 + 120 = 520, stored as 8. The
        // curves of tables 1 to 3 therefore also fall, while Pattern(0) is the plain ramp.
        for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(i * (t + 1) + 40 * t);
        return h;
    }
    static void Store(uint32_t t, const HostTable& h) {
        // Writes the library's table directly and not through SetGammaTable, so GammaPending stays
        // as the test left it.
        std::memcpy(lm::HostGammaTable(t).data(), h.data(), h.size());
    }
    static HostTable Host(uint32_t t) {
        HostTable h;
        std::memcpy(h.data(), lm::HostGammaTable(t).data(), h.size());
        return h;
    }
    static DeviceTable Device(uint32_t t) {
        DeviceTable d;
        std::memcpy(d.data(), lm::DeviceGammaTable(t).data(), d.size());
        return d;
    }
    // Builds the expected bytes with the library's own expansion, so the step tests check which
    // table and form is sent, while the ToneExpansion tests check the bytes. It reads AsicType at
    // the time of the call, which must still be the value the step ran with.
    static std::string Expanded(const HostTable& h, bool wide) {
        DeviceTable d;
        if (wide) {
            lm::ExpandTone16(h, d, lm::AsicType == 3);
        } else {
            lm::ExpandTone8(h, d, lm::AsicType == 3);
        }
        return Hex(d.data(), d.size());
    }
    // The tone tables that reached the scanner: qualifier and data.
    struct ToneSend {
        uint16_t qualifier;
        std::string data;
        bool good;
    };
    static std::vector<ToneSend> ToneSends() {
        std::vector<ToneSend> out;
        for (const std::string& line : DeviceLog(kScanAdapter, kScanTarget)) {
            const LoggedCommand c = ParseLogLine(line);
            // Keeps only Send commands (2a) with 81 in CDB byte 2; other traffic in the log is
            // skipped.
            if (c.cdb.substr(0, 6) != "2a0081") continue;
            EXPECT_EQ(c.cdb.substr(12), "00100000") << "length 4096, control 0";
            // CDB bytes 4 and 5, hex digits 8 to 11, hold the qualifier with the high byte first:
            // "0002" becomes 2. A send counts as good only when its log line carries status 00.
            out.push_back({static_cast<uint16_t>(std::stoul(c.cdb.substr(8, 4), nullptr, 16)),
                           c.data, line.find("status=00") != std::string::npos});
        }
        return out;
    }
    static void Scan(uint8_t mode, uint8_t filter, uint32_t options = 0) {
        lm::CurrentScanMode = mode;
        lm::CurrentColorFilter = filter;
        lm::ScanOptions = options;
    }
};

TEST_F(GammaTest, SetGammaTableStoresAndMarksPending) {
    const HostTable curve = Pattern(7);
    // Number 0 fills tables 0 and 2, and 7 lands in table 3 just as 3 does. The lengths 0, 1, 256
    // and 1000 all store the full 256 entries.
    const struct {
        uint8_t number;
        uint16_t length;
        std::vector<uint32_t> written;
    } cases[] = {{7, 0, {3}}, {3, 1000, {3}}, {0, 1, {0, 2}}, {1, 256, {1}}, {2, 0, {2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Fresh();
        // An arbitrary earlier code that must survive: a successful store leaves the error record
        // alone.
        lm::ErrorRecord.ErrorCode = 55;
        HostTable copy = curve;
        EXPECT_EQ(lm::SetGammaTable(copy.data(), c.number, c.length), 1);
        for (uint32_t t = 0; t < 4; ++t) {
            const bool written =
                std::find(c.written.begin(), c.written.end(), t) != c.written.end();
            EXPECT_EQ(Host(t), written ? curve : Pattern(t)) << "table " << t;
        }
        EXPECT_EQ(lm::GammaPending, 0u);  // the scanner takes no tone tables
        EXPECT_EQ(lm::ErrorRecord.ErrorCode, 55);
    }
    // With tone download present the same call also marks the table as pending. A null table gives
    // 0.
    lm::FeatureFlags = lm::kFeatureToneDownload;
    HostTable copy = curve;
    EXPECT_EQ(lm::SetGammaTable(copy.data(), 1, 0), 1);
    EXPECT_EQ(lm::GammaPending, 1u);
    EXPECT_EQ(lm::SetGammaTable(nullptr, 1, 256), 0);
}

// ---- the tone-table step ------------------------------------------------------

struct StepCase {
    const char* name;
    uint8_t mode, filter;
    uint32_t options;
    // Optional state changes for a case; an empty function is skipped.
    std::function<void()> setup;
    // Expected sends: host table (as it stands after the step) and qualifier.
    std::vector<std::pair<uint32_t, uint16_t>> sends;
};

TEST_F(GammaTest, StepSendsTheTablesOfTheMode) {
    // Where one table is sent, the channel selects it: channel 1, 2 or 3 sends that table with
    // qualifier 0, 1 or 2, and no filter sends table 0 with qualifier 1. The other cases send
    // tables 1 to 3 with qualifiers 0 to 2.
    const StepCase cases[] = {
        {"line art, no filter: table 0 inverted, qualifier 1", 0, 0, 0, {}, {{0, 1}}},
        {"halftone, channel 3", 1, 3, 0, {}, {{3, 2}}},
        {"line art not inverted: three tables",
         0,
         0,
         lm::kScanOptionLineArtNotInverted,
         {},
         {{1, 0}, {2, 1}, {3, 2}}},
        {"grey, channel 2", 2, 2, 0, {}, {{2, 1}}},
        {"grey, no filter", 2, 0, 0, {}, {{0, 1}}},
        {"grey mode 3, channel 1", 3, 1, 0, {}, {{1, 0}}},
        {"grey, no filter, capability bit 4: three tables",
         2,
         0,
         0,
         [] { lm::ScannerCapability = lm::kCapabilityBit4; },
         {{1, 0}, {2, 1}, {3, 2}}},
        {"grey, three-channel calibration",
         3,
         1,
         0,
         [] { lm::CalibrationFlags = lm::kCalibrationThreeChannels; },
         {{1, 0}, {2, 1}, {3, 2}}},
        {"colour", 4, 0, 0, {}, {{1, 0}, {2, 1}, {3, 2}}},
        {"colour, 16-bit words", 4, 0, lm::kScanOptionWideTones, {}, {{1, 0}, {2, 1}, {3, 2}}},
        {"colour on AsicType 3", 4, 0, 0, [] { lm::AsicType = 3; }, {{1, 0}, {2, 1}, {3, 2}}},
        {"grey, four channels", 2, 4, 0, {}, {{1, 0}, {2, 1}, {3, 2}}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Describe({.featureFlags = lm::kFeatureToneDownload});
        Scan(c.mode, c.filter, c.options);
        // Has to come after Fresh, which clears CalibrationFlags and would undo the setup of the
        // three-channel case.
        if (c.setup) c.setup();
        lm::GammaPending = 1;
        const int32_t result = lm::RunToneTableStep();
        const auto sends = ToneSends();
        ASSERT_EQ(sends.size(), c.sends.size());
        bool allGood = true;
        for (size_t i = 0; i < sends.size(); ++i) {
            EXPECT_EQ(sends[i].qualifier, c.sends[i].second) << i;
            const bool wide = (c.options & lm::kScanOptionWideTones) != 0;
            // Host is read after the step because line art rewrites the stored table before
            // sending it.
            EXPECT_EQ(sends[i].data, Expanded(Host(c.sends[i].first), wide)) << i;
            EXPECT_EQ(Hex(lm::DeviceGammaTable(c.sends[i].first).data(), 4096), sends[i].data);
            allGood = allGood && sends[i].good;
        }
        // The result is compared with the scanner's own answers: it must be 1 only if each table
        // was accepted. The pending mark is cleared in both cases.
        EXPECT_EQ(result, allGood ? 1 : 0);
        EXPECT_EQ(lm::GammaPending, 0u);
    }
}

TEST_F(GammaTest, LineArtInvertsTheStoredTable) {
    Describe({.featureFlags = lm::kFeatureToneDownload});
    Scan(0, 0);
    const HostTable stored = Pattern(0);
    lm::GammaPending = 1;
    lm::RunToneTableStep();
    HostTable inverted;
    // The inverted curve is written back over the stored one, so entry 100, stored as 100, becomes
    // 155. Each further line art download flips it again.
    for (size_t i = 0; i < 256; ++i) inverted[i] = static_cast<uint8_t>(255 - stored[i]);
    EXPECT_EQ(Host(0), inverted);
    // A second download of the same stored table sends it inverted back.
    ClearLog();
    HostTable other = Pattern(5);
    // This fills table 1, which line art does not send here. Its purpose is to set GammaPending
    // again, so the step runs a second time on table 0.
    lm::SetGammaTable(other.data(), 1, 256);
    lm::RunToneTableStep();
    const auto sends = ToneSends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].data, Expanded(stored, false));
    EXPECT_EQ(Host(0), stored);
}

TEST_F(GammaTest, GreyChannelTwoSendsTheGreyCurveOnce) {
    Describe({.featureFlags = lm::kFeatureToneDownload});
    Scan(2, 2);
    HostTable curve = Pattern(9);
    // Number 0 also writes table 2, the one grey with channel 2 sends, which is why the curve
    // arrives with qualifier 1.
    lm::SetGammaTable(curve.data(), 0, 0);
    lm::RunToneTableStep();
    const auto sends = ToneSends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].qualifier, 1);
    EXPECT_EQ(sends[0].data, Expanded(curve, false));
    // Sent once: without a new table the next step sends nothing.
    ClearLog();
    EXPECT_EQ(lm::RunToneTableStep(), 1);
    EXPECT_TRUE(ToneSends().empty());
}

TEST_F(GammaTest, FourChannelsReplaceTheTablesByIdentity) {
    Describe({.featureFlags = lm::kFeatureToneDownload});
    Scan(4, 4);
    lm::GammaPending = 1;
    lm::RunToneTableStep();
    // A colour filter of 4 overwrites all four stored tables with the ramp, so curves set earlier
    // are lost, although only three tables are sent.
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(Host(t), Ramp()) << t;
    const auto sends = ToneSends();
    ASSERT_EQ(sends.size(), 3u);
    for (const auto& s : sends) EXPECT_EQ(s.data, Expanded(Ramp(), false));
}

TEST_F(GammaTest, ColourMatrixOnRebuildsTheMatrixFormsAndSendsNothing) {
    Describe({.featureFlags = lm::kFeatureToneDownload});
    lm::ActiveColorMatrix.Flag = 1;
    // 16-bit words are requested, yet the device tables must hold the 8-bit matrix form: an active
    // matrix takes precedence over the option.
    Scan(4, 0, lm::kScanOptionWideTones);
    lm::GammaPending = 1;
    EXPECT_EQ(lm::RunToneTableStep(), 1);
    EXPECT_EQ(Opcodes(), "");
    for (uint32_t t = 1; t <= 3; ++t) {
        DeviceTable matrix;
        lm::ExpandToneMatrix(Host(t), matrix);
        EXPECT_EQ(Device(t), matrix) << t;
    }
}

TEST_F(GammaTest, OneFailedTableFailsTheStepButAllAreSent) {
    Describe({.featureFlags = lm::kFeatureToneDownload});
    Scan(4, 0);
    // Only one Send is refused. The other two tables still go out, the step returns 0, and the
    // cleared pending mark means the next step does not repeat the refused table by itself.
    Fault("2a check 05/24/00 count=1");
    lm::GammaPending = 1;
    EXPECT_EQ(lm::RunToneTableStep(), 0);
    EXPECT_EQ(ToneSends().size(), 3u);
    EXPECT_EQ(lm::GammaPending, 0u);
}

TEST_F(GammaTest, NothingToDoWithoutToneDownloadOrPending) {
    Scan(4, 0);
    HostTable curve = Pattern(3);
    lm::SetGammaTable(curve.data(), 1, 256);  // stored, not pending
    EXPECT_EQ(Host(1), curve);
    EXPECT_EQ(lm::RunToneTableStep(), 1);
    lm::GammaPending = 1;  // pending, but the scanner takes no tables
    EXPECT_EQ(lm::RunToneTableStep(), 1);
    Describe({.featureFlags = lm::kFeatureToneDownload});
    lm::GammaPending = 0;
    EXPECT_EQ(lm::RunToneTableStep(), 1);
    // Each of the three idle steps counts as success and sends no command of any kind.
    EXPECT_EQ(Opcodes(), "");
}

TEST_F(GammaTest, DescribedScannerTakesTheGreyCurveInItsOwnForm) {
    UseScanner("m3600f");  // tone download, AsicType 3
    ASSERT_TRUE(lm::FeatureFlags & lm::kFeatureToneDownload);
    ASSERT_EQ(lm::AsicType, 3);
    Sim("latency 2000");  // a refused window costs few attempts
    SCANPARAMETEREX r{};
    r.Width = r.PixelNum = 2550;
    r.Length = r.LineNum = 3300;
    r.ScanMode = 2;
    r.BitsPerPixel = 8;
    r.ColorFilter = 2;
    // Mode and filter come in through the exported call here, not through the globals that Scan
    // sets. The log is cleared afterwards so that only the step's commands are examined.
    lm::SetScanParameter(reinterpret_cast<SCANPARAMETER*>(&r));
    HostTable curve = Pattern(9);
    EXPECT_EQ(lm::SetGammaTable(curve.data(), 0, 256), 1);
    EXPECT_EQ(lm::GammaPending, 1u);
    ClearLog();
    lm::RunToneTableStep();
    const auto sends = ToneSends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].qualifier, 1);
    DeviceTable expected;
    // AsicType 3 takes the form with 16 bytes per entry, hence the fixed true.
    lm::ExpandTone8(curve, expected, true);
    EXPECT_EQ(sends[0].data, Hex(expected.data(), expected.size()));
}

}  // namespace
