// INQUIRY data of each scanner model and of the plain devices, and how the
// allocation length and the host's buffer limit the transfer.
#include <cctype>
#include <string>

#include "sim_fixture.h"

namespace simtest {
namespace {

std::string text_at(const Result& r, size_t offset, size_t length) {
    return std::string(r.data.begin() + offset, r.data.begin() + offset + length);
}

unsigned be16_at(const Result& r, size_t offset) {
    return r.data[offset] << 8 | r.data[offset + 1];
}

struct ModelCase {
    const char* spec;
    const char* product;  // 16 characters
    const char* revision;
    uint8_t basic;    // byte 36
    uint8_t optical;  // byte 37
    uint8_t max;      // byte 38
    uint8_t ability39;
    bool extended;
    bool buttons;
};

constexpr ModelCase kModels[] = {
    {"scanner:m1200", "Quillon M1200   ", "1.20", 0x10, 3, 6, 0x80, false, false},
    {"scanner:m2400f", "Quillon M2400F  ", "2.10", 0xA0, 6, 12, 0xA5, true, false},
    {"scanner:M3600", "Quillon M3600   ", "3.05", 0xA0, 12, 24, 0x65, true, true},
    {"scanner", "Quillon M3600   ", "3.05", 0xA0, 12, 24, 0x65, true, true},
};

class ModelInquiry : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelInquiry, IdentifiesTheModelAndItsAbilities) {
    const ModelCase& m = GetParam();
    auto dev = make_device(m.spec);
    ASSERT_TRUE(dev);
    Result r = inquiry(*dev);
    ASSERT_EQ(r.out.status, 0);
    ASSERT_EQ(r.out.transferred, 96u);
    EXPECT_EQ(r.data[0], 0x06) << "qualifier 0, type 6";
    EXPECT_EQ(r.data[2], 0x02);
    EXPECT_EQ(r.data[3], 0x02);
    EXPECT_EQ(r.data[4], 91) << "additional length";
    EXPECT_EQ(text_at(r, 8, 8), "LUMEDRA ");
    EXPECT_EQ(text_at(r, 16, 16), m.product);
    EXPECT_EQ(text_at(r, 32, 4), m.revision);
    EXPECT_EQ(r.data[36], m.basic);
    EXPECT_EQ(r.data[37], m.optical);
    EXPECT_EQ(r.data[38], m.max);
    EXPECT_EQ(r.data[39], m.ability39);
    EXPECT_EQ((r.data[39] & 0x05) == 0x05, m.extended);
    EXPECT_EQ((r.data[50] & 0x40) != 0, m.buttons);
    EXPECT_EQ(r.data[96], 0xEE) << "nothing past 96 bytes";

    if (m.extended) {
        // The extended block agrees with the basic bytes.
        EXPECT_EQ(be16_at(r, 89), m.optical * 100u);
        const uint8_t methods = r.data[62];
        EXPECT_EQ((methods & 0x80) != 0, (m.basic & 0x08) == 0) << "flatbed";
        EXPECT_EQ((methods & 0x60) != 0, (m.basic & 0x80) != 0) << "feeder";
        EXPECT_EQ(be16_at(r, 85) != 0, (m.basic & 0x80) != 0) << "feeder width";
        EXPECT_NE(be16_at(r, 81), 0u);
        EXPECT_LE(r.data[63] + r.data[64], 8);
        EXPECT_NE(r.data[60] & 0x40, 0) << "colour models have three channels";
    } else {
        for (size_t i = 40; i < 96; ++i) EXPECT_EQ(r.data[i], 0) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ModelInquiry, ::testing::ValuesIn(kModels), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.spec))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(ModelInquiryDetail, TopModelCarriesResolutionsAndEndlessFeeder) {
    auto dev = make_device("scanner:m3600");
    Result r = inquiry(*dev);
    EXPECT_EQ(be16_at(r, 40), 2400u);  // grey x
    EXPECT_EQ(be16_at(r, 42), 2400u);  // grey y
    EXPECT_EQ(be16_at(r, 44), 1200u);  // colour x
    EXPECT_EQ(be16_at(r, 46), 2400u);  // colour y
    EXPECT_EQ(be16_at(r, 87), 0xFFFFu) << "feeder without length limit";
    EXPECT_EQ(r.data[50] & 0x80, 0x80) << "lamp control";
    EXPECT_EQ(r.data[52] & 0x02, 0x02) << "power saving";
    EXPECT_EQ(r.data[62], 0xA0);
}

struct AllocationCase {
    uint8_t allocation;
    size_t buffer;
    uint32_t expected;
};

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
        if (c.expected > 0) {
            EXPECT_EQ(r.data[0], 0x06);
        }
        if (c.buffer > c.expected) {
            EXPECT_EQ(r.data[c.expected], 0xEE) << "written past transfer";
        }
    }
}

TEST(InquiryAllocation, DirectionLeftToTheCommandStillReturnsData) {
    auto dev = make_device("scanner");
    Result r = run(*dev, {0x12, 0, 0, 0, 0x60, 0}, DataDir::None, std::vector<uint8_t>(512));
    EXPECT_EQ(r.out.status, 0);
    EXPECT_EQ(r.out.transferred, 96u);
    EXPECT_EQ(r.data[0], 0x06);
}

struct PlainCase {
    const char* spec;
    uint8_t type;
};

TEST(PlainDeviceInquiry, ReportsItsTypeAndAPlainIdentity) {
    constexpr PlainCase kCases[] = {
        {"disk", 0}, {"device:3", 3}, {"device:6", 6}, {"device:31", 31}};
    for (const PlainCase& c : kCases) {
        SCOPED_TRACE(c.spec);
        auto dev = make_device(c.spec);
        ASSERT_TRUE(dev);
        Result r = inquiry(*dev);
        EXPECT_EQ(r.out.status, 0);
        EXPECT_EQ(r.out.transferred, 36u);
        EXPECT_EQ(r.data[0], c.type);
        EXPECT_EQ(r.data[4], 31);
        EXPECT_NE(text_at(r, 8, 8), "LUMEDRA ");
        EXPECT_NE(text_at(r, 16, 16).rfind("Quillon", 0), 0u);
    }
}

}  // namespace
}  // namespace simtest
