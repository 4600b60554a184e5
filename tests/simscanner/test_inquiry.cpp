// INQUIRY data of each scanner model and of the plain devices, and how the
// allocation length and the host's buffer limit the transfer.
#include <cctype>
#include <string>

#include "sim_fixture.h"

namespace simtest {
namespace {

// Copies raw bytes, so space padding and NUL bytes stay in the string and count in comparisons.
// There is no bounds check: offset plus length must lie within r.data, which is why callers read
// fields well inside the reply buffer.
std::string text_at(const Result& r, size_t offset, size_t length) {
    return std::string(r.data.begin() + offset, r.data.begin() + offset + length);
}

// High byte first: 0x0D followed by 0xB4 gives 0x0DB4, or 3508. Both bytes are promoted to int
// before the shift, so the high byte is not cut off.
unsigned be16_at(const Result& r, size_t offset) {
    return r.data[offset] << 8 | r.data[offset + 1];
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "scanner:m3600"
// becomes "scanner_m3600". Names must also be unique within a suite: two descriptions that differ
// only in punctuation would collide here.
std::string test_name(const char* description) {
    std::string name;
    // The cast matters because std::isalnum is undefined for negative char values.
    for (const char* p = description; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// What the library's rules read from the standard and basic bytes of each
// model. Old models (no extended block) have bytes 48-95 zero, and bytes
// 40-47 zero unless byte 39 bit 5 is set.
struct BasicCase {
    const char* description;
    const char* product;  // 16 characters
    // Four characters, compared with bytes 32-35.
    const char* revision;
    // b39 steers the checks: bit 5 (0x20) announces the resolutions in bytes 40-47, and bits 2 and
    // 0 together (0x05) announce the extended block. 0xA5 has both, 0xA0 only the resolutions,
    // 0x85 only the extended block.
    uint8_t b36, b37, b38, b39;
    uint16_t grey_x, grey_y, colour_x, colour_y;  // bytes 40-47
};

// Two rows pin the parsing of the description as well: the capital M in "scanner:M3600" is
// accepted, and a bare "scanner" gives the same model as "scanner:m3600f". A new row needs a
// product name padded to 16 characters, and zero resolutions unless b39 has bit 5.
constexpr BasicCase kBasic[] = {
    // Class 7 below level 150: byte 39 bit 7 clear, yet no switchable light.
    {"scanner:c700", "Quillon C700    ", "1.20", 0x20, 3, 6, 0x00, 0, 0, 0, 0},
    // Class 7 at level 300 or more: byte 39 bit 7 set; calibration status.
    {"scanner:c710", "Quillon C710    ", "3.10", 0x20, 6, 12, 0x90, 0, 0, 0, 0},
    // Class 9 at level 160: colour sheet feeder without flatbed.
    {"scanner:c900d", "Quillon C900D   ", "1.60", 0xA8, 6, 12, 0x50, 0, 0, 0, 0},
    // Class 10 with the resolution block.
    {"scanner:m1100f", "Quillon M1100F  ", "1.05", 0xA0, 6, 12, 0xA0, 1200, 1200, 600, 1200},
    {"scanner:p180", "Quillon P180    ", "1.00", 0x10, 3, 6, 0x40, 0, 0, 0, 0},
    {"scanner:m1200", "Quillon M1200   ", "1.20", 0xA0, 3, 6, 0x80, 0, 0, 0, 0},
    {"scanner:m2300", "Quillon M2300   ", "1.20", 0x10, 3, 6, 0x80, 0, 0, 0, 0},
    {"scanner:m2400f", "Quillon M2400F  ", "2.10", 0xA0, 6, 12, 0xA5, 1200, 1200, 600, 1200},
    {"scanner:M3600", "Quillon M3600   ", "3.05", 0xA0, 12, 24, 0x65, 2400, 2400, 1200, 2400},
    {"scanner:m3600f", "Quillon M3600F  ", "1.10", 0xA0, 6, 24, 0x65, 2400, 2400, 1200, 2400},
    {"scanner", "Quillon M3600F  ", "1.10", 0xA0, 6, 24, 0x65, 2400, 2400, 1200, 2400},
    // Extended block without the resolution block.
    {"scanner:m3300", "Quillon M3300   ", "2.00", 0x20, 12, 24, 0x85, 0, 0, 0, 0},
    {"scanner:m2200d", "Quillon M2200D  ", "1.30", 0xA8, 6, 6, 0xA5, 600, 600, 600, 600},
};

class BasicInquiry : public ::testing::TestWithParam<BasicCase> {};

// Runs once for each row of kBasic. The two ASSERT checks on status and length come first, so a
// failed or short reply ends the test before its bytes are compared.
TEST_P(BasicInquiry, CarriesTheIdentityAndBasicBytes) {
    const BasicCase& m = GetParam();
    auto dev = make_device(m.description);
    ASSERT_TRUE(dev);
    Result r = inquiry(*dev);
    ASSERT_EQ(r.out.status, 0);
    ASSERT_EQ(r.out.transferred, 96u);
    EXPECT_EQ(r.data[0], 0x06) << "qualifier 0, type 6";
    EXPECT_EQ(r.data[2], 0x02);
    EXPECT_EQ(r.data[3], 0x02);
    // The additional length counts the bytes after byte 4, so a reply of 96 bytes reports 96 - 5 =
    // 91.
    EXPECT_EQ(r.data[4], 91) << "additional length";
    EXPECT_EQ(text_at(r, 8, 8), "LUMEDRA ");
    EXPECT_EQ(text_at(r, 16, 16), m.product);
    EXPECT_EQ(text_at(r, 32, 4), m.revision);
    EXPECT_EQ(r.data[36], m.b36);
    EXPECT_EQ(r.data[37], m.b37);
    EXPECT_EQ(r.data[38], m.b38);
    EXPECT_EQ(r.data[39], m.b39);
    EXPECT_EQ(be16_at(r, 40), m.grey_x);
    EXPECT_EQ(be16_at(r, 42), m.grey_y);
    EXPECT_EQ(be16_at(r, 44), m.colour_x);
    EXPECT_EQ(be16_at(r, 46), m.colour_y);
    // Both operands come from the row, so this guards the table against a contradictory entry; the
    // comparisons above tie the same values to the device.
    EXPECT_EQ((m.b39 & 0x20) != 0, m.grey_x != 0) << "bytes 40-47 only with bit 5";
    // The inquiry helper's buffer is longer than the reply and holds 0xEE where the device wrote
    // nothing, so an overrun of even one byte shows here.
    EXPECT_EQ(r.data[96], 0xEE) << "nothing past 96 bytes";
    // Rows with both extended bits are left to ExtendedInquiry. For 0xA0 the mask gives 0 and
    // bytes 48-95 must be zero; for 0xA5 it gives 0x05 and the loop is skipped.
    if ((m.b39 & 0x05) != 0x05) {
        for (size_t i = 48; i < 96; ++i) EXPECT_EQ(r.data[i], 0) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, BasicInquiry, ::testing::ValuesIn(kBasic),
                         [](const auto& info) { return test_name(info.param.description); });

// The extended block of the current models.
struct ExtendedCase {
    const char* description;
    // In order: bytes 50, 51, 52 and 53, then the scan methods in byte 62, and in bytes 63 and 64
    // the number of halftone and error diffusion codes that follow from byte 65.
    uint8_t b50, b51, b52, line_distance, methods, halftones, diffusions;
    uint16_t flatbed_w, flatbed_l, feeder_w, feeder_l, optical;  // bytes 81-90
    uint8_t asic;
};

// A zero width stands for a source the model lacks: scanner:m3300 has no feeder and scanner:m2200d
// no flatbed. The methods byte of a row has to say the same, because the test compares the two
// through basic byte 36.
constexpr ExtendedCase kExtended[] = {
    {"scanner:m2400f", 0x11, 0x00, 0x08, 0, 0xA0, 5, 1, 2550, 3510, 2550, 4200, 600, 2},
    {"scanner:m3600", 0xFF, 0x08, 0x92, 8, 0xA0, 5, 2, 2550, 4200, 2550, 0xFFFF, 1200, 2},
    {"scanner:m3600f", 0xFD, 0x8A, 0x92, 16, 0xA0, 5, 2, 2550, 3510, 2550, 4200, 600, 3},
    // Line alignment bit with distance 0; own tone hardware.
    {"scanner:m3300", 0x22, 0x70, 0x64, 0, 0x80, 4, 1, 2550, 4200, 0, 0, 1200, 1},
    // Feeder only; a line distance without the alignment bit.
    {"scanner:m2200d", 0x5E, 0x00, 0x02, 8, 0x40, 3, 1, 0, 0, 2550, 5100, 600, 2},
};

class ExtendedInquiry : public ::testing::TestWithParam<ExtendedCase> {};

// Works in two passes: first the reply against the row, then the row against the basic bytes of
// the same reply. The second pass catches a model whose extended block is as listed but
// contradicts what bytes 36 and 37 say.
TEST_P(ExtendedInquiry, CarriesAnExtendedBlockThatAgreesWithTheBasicBytes) {
    const ExtendedCase& m = GetParam();
    auto dev = make_device(m.description);
    ASSERT_TRUE(dev);
    Result r = inquiry(*dev);
    ASSERT_EQ(r.out.transferred, 96u);
    EXPECT_EQ(r.data[39] & 0x05, 0x05);
    EXPECT_EQ(r.data[50], m.b50);
    EXPECT_EQ(r.data[51], m.b51);
    EXPECT_EQ(r.data[52], m.b52);
    EXPECT_EQ(r.data[53], m.line_distance);
    EXPECT_EQ(r.data[62], m.methods);
    EXPECT_EQ(r.data[63], m.halftones);
    EXPECT_EQ(r.data[64], m.diffusions);
    EXPECT_EQ(be16_at(r, 81), m.flatbed_w);
    EXPECT_EQ(be16_at(r, 83), m.flatbed_l);
    EXPECT_EQ(be16_at(r, 85), m.feeder_w);
    EXPECT_EQ(be16_at(r, 87), m.feeder_l);
    EXPECT_EQ(be16_at(r, 89), m.optical);
    EXPECT_EQ(r.data[91], m.asic);

    const uint8_t basic = r.data[36];
    // Byte 37 holds the optical resolution in hundreds: 12 goes with 1200, 6 with 600.
    EXPECT_EQ(m.optical, r.data[37] * 100u);
    // The basic bit is inverted: 0x08 set means no flatbed. For scanner:m2200d, byte 36 is 0xA8
    // and the methods are 0x40, so both sides are false.
    EXPECT_EQ((m.methods & 0x80) != 0, (basic & 0x08) == 0) << "flatbed";
    // Either of two method bits counts as a feeder: 0xA0 has 0x20 and 0x40 has the other, while
    // the 0x80 of scanner:m3300 has neither.
    EXPECT_EQ((m.methods & 0x60) != 0, (basic & 0x80) != 0) << "feeder";
    EXPECT_EQ(m.feeder_w != 0, (basic & 0x80) != 0) << "feeder width";
    EXPECT_EQ(m.flatbed_w != 0, (basic & 0x08) == 0) << "flatbed width";
    // The codes share the eight bytes 65-72, so the two counts together may not exceed 8. With 5
    // and 1 the codes fill 65-70, and the next line expects 71 and 72 to be zero.
    EXPECT_LE(m.halftones + m.diffusions, 8);
    for (size_t i = 65 + m.halftones + m.diffusions; i < 73; ++i) EXPECT_EQ(r.data[i], 0);
    for (size_t i = 54; i < 60; ++i) EXPECT_NE(r.data[i], 0) << "pixel bound " << i;
    EXPECT_NE(r.data[60] & 0x40, 0) << "colour models have three channels";
    // Byte 61 is left out of this list because it may be filled: scanner:m3600f sends 0x98 there.
    for (size_t i : {48, 49, 73, 74, 75, 76, 77, 78, 79, 80, 92, 93, 94, 95}) {
        EXPECT_EQ(r.data[i], 0) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ExtendedInquiry, ::testing::ValuesIn(kExtended),
                         [](const auto& info) { return test_name(info.param.description); });

// Pins the bytes that the table test checks only loosely. The counts of this model are 5 and 2, so
// seven of the eight code bytes are used and the last stays zero.
TEST(ModelInquiryDetail, FlagshipCarriesBoundsChannelsAndHalftoneIndex) {
    auto dev = make_device("scanner:m3600f");
    Result r = inquiry(*dev);
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin() + 54, r.data.begin() + 62),
              (std::vector<uint8_t>{4, 2, 16, 8, 8, 8, 0xC0, 0x98}));
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin() + 65, r.data.begin() + 73),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 8, 9, 0}));
}

// The batch option replaces byte 50 bits 2 and 1 and nothing else; models
// without the extended block refuse it.
TEST(ModelInquiryDetail, BatchOptionSetsOnlyTheBatchBits) {
    struct Case {
        const char* description;
        uint8_t byte50;
    };
    // Bit 2 (0x04) stands for tone and bit 1 (0x02) for window. From 0xFD, window gives 0xFB and
    // none gives 0xF9; from 0x11, both gives 0x17. The first entry has no option and pins the
    // default.
    for (const Case& c :
         {Case{"scanner:m3600f", 0xFD}, Case{"scanner:m3600f,batch=window", 0xFB},
          Case{"scanner:m3600f,batch=none", 0xF9}, Case{"scanner:m2400f,batch=both", 0x17},
          Case{"scanner:m3600,batch=tone", 0xFD}}) {
        auto dev = make_device(c.description);
        // Cuts the option off to get the plain model. Without a comma, find returns npos and
        // substr keeps the whole description.
        const std::string model =
            std::string(c.description).substr(0, std::string(c.description).find(','));
        const Result base = inquiry(*make_device(model));
        const Result r = inquiry(*dev);
        ASSERT_GE(r.data.size(), 96u) << c.description;
        EXPECT_EQ(r.data[50], c.byte50) << c.description;
        for (size_t i = 0; i < 96; ++i) {
            if (i != 50) {
                EXPECT_EQ(r.data[i], base.data[i]) << c.description << " byte " << i;
            }
        }
    }
    // One refusal of each kind: a model without the extended block, an empty value and an unknown
    // word. The error string is new in each round, so its text must come from this call.
    for (const char* bad :
         {"scanner:c700,batch=both", "scanner:m3600f,batch=", "scanner,batch=all"}) {
        std::string error;
        EXPECT_EQ(simscsi::create_device(bad, {}, error), nullptr) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// The flatbed option replaces bytes 81-84 (the reported flatbed size) and
// nothing else; models without a flatbed in the extended block refuse it.
TEST(ModelInquiryDetail, FlatbedOptionSetsOnlyTheReportedSize) {
    const Result base = inquiry(*make_device("scanner:m3300"));
    // 3508 is 0x0DB4 and 4960 is 0x1360, stored high byte first. Both differ from the model's own
    // 2550 by 4200, so an ignored option would show.
    const Result r = inquiry(*make_device("scanner:m3300,flatbed=3508x4960"));
    ASSERT_GE(r.data.size(), 96u);
    EXPECT_EQ(std::vector<uint8_t>(r.data.begin() + 81, r.data.begin() + 85),
              (std::vector<uint8_t>{0x0D, 0xB4, 0x13, 0x60}));
    for (size_t i = 0; i < 96; ++i) {
        if (i < 81 || i > 84) {
            EXPECT_EQ(r.data[i], base.data[i]) << "byte " << i;
        }
    }
    // In order: an extended block without flatbed, no extended block, a missing length, a width of
    // zero (the text "0x100" reads as 0 by 100, not as hexadecimal), a width above the 65535 that
    // two bytes can hold, and no number at all.
    for (const char* bad : {"scanner:m2200d,flatbed=3508x4960", "scanner:c700,flatbed=3508x4960",
                            "scanner:m3300,flatbed=3508", "scanner:m3300,flatbed=0x100",
                            "scanner:m3300,flatbed=70000x100", "scanner:m3300,flatbed=x"}) {
        std::string error;
        EXPECT_EQ(simscsi::create_device(bad, {}, error), nullptr) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// The hostile variants: INQUIRY data no real model sends.
TEST(HostileInquiry, ShortAnswersOnlyTheStandardBytes) {
    auto dev = make_device("scanner:bad-short");
    Result r = inquiry(*dev);
    EXPECT_EQ(r.out.status, 0);
    EXPECT_EQ(r.out.transferred, 36u);
    EXPECT_EQ(r.data[4], 31) << "additional length";
    EXPECT_EQ(text_at(r, 16, 16), "Quillon C700    ");
    // The fill byte is intact right after the 36 bytes sent, so the device did not write basic
    // bytes that it left out of its count.
    EXPECT_EQ(r.data[36], 0xEE);
}

TEST(HostileInquiry, BlankAndNulIdentification) {
    // std::pair turns both literals into const char*, so the two entries have one type although
    // the strings differ in length.
    for (auto [description, fill] :
         {std::pair{"scanner:bad-blank", ' '}, std::pair{"scanner:bad-nul", '\0'}}) {
        SCOPED_TRACE(description);
        auto dev = make_device(description);
        Result r = inquiry(*dev);
        EXPECT_EQ(r.out.transferred, 96u);
        EXPECT_EQ(r.data[0], 0x06);
        // Bytes 8-35 hold 8 + 16 + 4 characters. The comparison goes by length, so 28 NUL bytes do
        // not pass as an empty string.
        EXPECT_EQ(text_at(r, 8, 28), std::string(28, fill)) << "vendor, product, revision";
        EXPECT_EQ(r.data[36], 0x20) << "basic bytes still there";
        EXPECT_EQ(r.data[39] & 0x05, 0);
    }
}

// The reply has the usual length and announces an extended block, but its values contradict each
// other. The two counts of 255 would place codes up to byte 65 + 510 - 1 = 574 of a 96-byte reply,
// so a reader has to limit them itself.
TEST(HostileInquiry, ExtendedBlockOfNonsense) {
    auto dev = make_device("scanner:bad-ext");
    Result r = inquiry(*dev);
    EXPECT_EQ(r.out.transferred, 96u);
    EXPECT_EQ(r.data[39] & 0x05, 0x05);
    EXPECT_EQ(r.data[37], 0);
    EXPECT_EQ(be16_at(r, 89), 0u) << "optical resolution 0";
    EXPECT_EQ(r.data[63], 255) << "halftone count";
    EXPECT_EQ(r.data[64], 255) << "error diffusion count";
    EXPECT_EQ(be16_at(r, 85), 0u) << "feeder width";
    EXPECT_EQ(be16_at(r, 87), 0xFFFFu) << "feeder length";
    EXPECT_EQ(r.data[53], 1) << "line distance code";
    EXPECT_EQ(r.data[50] & 0x20, 0x20) << "line alignment";
    for (size_t i = 54; i < 60; ++i) EXPECT_EQ(r.data[i], 0) << "pixel bound " << i;
    EXPECT_EQ(r.data[91], 0xFF);
}

struct AllocationCase {
    // A single byte, as in byte 4 of the INQUIRY command, so a host can ask for at most 255 bytes.
    uint8_t allocation;
    size_t buffer;
    uint32_t expected;
};

// The expected count is the minimum of 96, the allocation length and the buffer size: 0xFF with
// 512 gives 96, 36 with 512 gives 36, and 0x60 with 20 gives 20. A shortened transfer, even of
// zero bytes, still ends with good status.
TEST(InquiryAllocation, TransfersTheSmallestOfRequestDataAndBuffer) {
    constexpr AllocationCase kCases[] = {
        {0x60, 512, 96}, {0xFF, 512, 96}, {36, 512, 36}, {1, 512, 1},
        {0x60, 20, 20},  {0x60, 0, 0},    {0, 512, 0},
    };
    auto dev = make_device("scanner");
    for (const AllocationCase& c : kCases) {
        SCOPED_TRACE("allocation " + std::to_string(c.allocation) + " buffer " +
                     std::to_string(c.buffer));
        Result r = inquiry(*dev, c.allocation, c.buffer);
        EXPECT_EQ(r.out.status, 0);
        EXPECT_EQ(r.out.host_status, 0);
        EXPECT_EQ(r.out.transferred, c.expected);
        // With nothing transferred, byte 0 either does not exist (buffer 0) or still holds the
        // fill (allocation 0).
        if (c.expected > 0) {
            EXPECT_EQ(r.data[0], 0x06);
        }
        // Only a buffer longer than the transfer has a byte to look at. With buffer 20 and 20
        // bytes sent, the index would be one past the end.
        if (c.buffer > c.expected) {
            EXPECT_EQ(r.data[c.expected], 0xEE) << "written past transfer";
        }
    }
}

TEST(InquiryAllocation, DirectionLeftToTheCommandStillReturnsData) {
    auto dev = make_device("scanner");
    // The buffer starts as zeros here, so the 0x06 checked below must have come from the device.
    Result r = run(*dev, {0x12, 0, 0, 0, 0x60, 0}, DataDir::None, std::vector<uint8_t>(512));
    EXPECT_EQ(r.out.status, 0);
    EXPECT_EQ(r.out.transferred, 96u);
    EXPECT_EQ(r.data[0], 0x06);
}

struct PlainCase {
    const char* description;
    uint8_t type;
};

// Comparing all of byte 0 with the type also requires qualifier 0; 31 is the largest value of the
// five-bit type field. "device:6" shares its type with the scanners, so only the vendor and
// product text tells them apart.
TEST(PlainDeviceInquiry, ReportsItsTypeAndAPlainIdentity) {
    constexpr PlainCase kCases[] = {
        {"disk", 0}, {"device:3", 3}, {"device:6", 6}, {"device:31", 31}};
    for (const PlainCase& c : kCases) {
        SCOPED_TRACE(c.description);
        auto dev = make_device(c.description);
        ASSERT_TRUE(dev);
        Result r = inquiry(*dev);
        EXPECT_EQ(r.out.status, 0);
        EXPECT_EQ(r.out.transferred, 36u);
        EXPECT_EQ(r.data[0], c.type);
        EXPECT_EQ(r.data[4], 31);
        EXPECT_NE(text_at(r, 8, 8), "LUMEDRA ");
        // rfind with position 0 tests only the start of the string, so a result of 0 would mean
        // that the product begins with "Quillon".
        EXPECT_NE(text_at(r, 16, 16).rfind("Quillon", 0), 0u);
    }
}

}  // namespace
}  // namespace simtest
