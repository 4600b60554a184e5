// Flash memory through the simulated bus: the information block, reading and
// writing in pieces of 32768 bytes, failures in the middle of a transfer, and
// contents that outlive the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/library_exports.h"
#include "core/state.h"
#include "services_fixture.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;

constexpr uint32_t kFlashBytes = 69632;  // two full pieces and one of 4096

std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + seed);
    return data;
}

class FlashTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Bus("target2=scanner:m3600f\n");
    }
    // CDB and transfer length of each command at target 2.
    static std::vector<std::string> Pieces() {
        std::vector<std::string> out;
        for (const LoggedCommand& c : DeviceCommands(0, 2)) {
            out.push_back(c.cdb + " " + std::to_string(c.len));
        }
        return out;
    }
};

TEST_F(FlashTest, InformationInHostOrder) {
    FLASHRAMINFO info;
    std::memset(&info, 0xEE, sizeof info);
    // The library initialises itself first.
    EXPECT_EQ(lm::ReadFlashRAMInfo(&info), 1);
    EXPECT_EQ(lm::ScannerReady, 1);
    EXPECT_EQ(info.Header[0], 0);
    EXPECT_EQ(info.Header[1], 40);
    const uint32_t values[8] = {info.Value[0], info.Value[1], info.Value[2], info.Value[3],
                                info.Value[4], info.Value[5], info.Value[6], info.Value[7]};
    const uint32_t expected[8] = {512 * 1024, 4096, 4, 128 * 1024, 32768, 0, 0, 0};
    EXPECT_EQ(std::vector<uint32_t>(values, values + 8),
              std::vector<uint32_t>(expected, expected + 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Trailer), 4), "1.10");
    EXPECT_EQ(info.Trailer[4], 3);
    EXPECT_EQ(Pieces().back(), "28006a000a0d00002800 40");
}

TEST_F(FlashTest, InformationFailures) {
    FLASHRAMINFO info;
    EXPECT_EQ(lm::ReadFlashRAMInfo(nullptr), 0);
    ASSERT_EQ(lm::ReadFlashRAMInfo(&info), 1);
    // A failed read leaves the block as received, unconverted.
    Sim("dev 0 2 fault 28 short 10 count=1");
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(lm::ReadFlashRAMInfo(&info), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    EXPECT_EQ(Hex(bytes, 12), "00280008000000001000eeee") << "as the scanner sent it";
}

TEST_F(FlashTest, WrittenInPiecesReadBackAfterANewDevice) {
    std::vector<uint8_t> data = Pattern(kFlashBytes, 1);
    EXPECT_EQ(lm::InitializeDriver(), 1);
    EXPECT_EQ(lm::InitializeScanner(), 1);
    const int before = std::stoi(State(2, "commands"));
    EXPECT_EQ(lm::WriteFlashRAMData(data.data(), kFlashBytes, 1), 1);
    EXPECT_EQ(std::stoi(State(2, "commands")) - before, 3) << "no INQUIRY first";
    // Three pieces. (The log line of a data-out command carries its data, too
    // long for the log reply here; the CDB of a write is checked below.)
    EXPECT_EQ(State(2, "flash_writes"), "3");

    Sim("reset");  // fresh devices; the flash lives in the bus's state folder
    ClearDeviceLog(0, 2);
    std::vector<uint8_t> back(kFlashBytes, 0);
    EXPECT_EQ(lm::ReadFlashRAMData(back.data(), kFlashBytes, 1), 1);
    EXPECT_EQ(Pieces(),
              (std::vector<std::string>{"28006b010a0d00800000 32768", "28006b010a0d00800000 32768",
                                        "28006b010a0d00100000 4096"}));
    EXPECT_TRUE(back == data);

    // Another region was not touched: erased flash reads 0xFF.
    std::vector<uint8_t> other(16, 0);
    EXPECT_EQ(lm::ReadFlashRAMData(other.data(), 16, 2), 1);
    EXPECT_EQ(other, std::vector<uint8_t>(16, 0xFF));
}

TEST_F(FlashTest, FailedMiddlePieceKeepsTheFirst) {
    std::vector<uint8_t> data = Pattern(kFlashBytes, 9);
    EXPECT_EQ(lm::InitializeDriver(), 1);
    EXPECT_EQ(lm::InitializeScanner(), 1);
    ASSERT_EQ(lm::WriteFlashRAMData(data.data(), kFlashBytes, 0), 1);

    ClearDeviceLog(0, 2);
    Sim("dev 0 2 fault 28 check 03/11/00 after=1");
    std::vector<uint8_t> back(kFlashBytes, 0xAB);
    EXPECT_EQ(lm::ReadFlashRAMData(back.data(), kFlashBytes, 0), 0);
    EXPECT_EQ(Pieces().size(), 2u) << "the transfer stops at the failed piece";
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32768, back.begin()));
    EXPECT_EQ(back[32768], 0xAB);
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 3);
    EXPECT_EQ(lm::ErrorRecord.SenseASC, 0x11);
    Sim("dev 0 2 fault clear");

    // Writing: the first piece of the new contents reaches the flash, the rest
    // keeps the old contents. (A new device starts each direction at offset 0.)
    Sim("reset");
    std::vector<uint8_t> next = Pattern(kFlashBytes, 77);
    Sim("dev 0 2 fault 2a check 03/0c/00 after=1");
    EXPECT_EQ(lm::WriteFlashRAMData(next.data(), kFlashBytes, 0), 0);
    Sim("reset");
    ASSERT_EQ(lm::ReadFlashRAMData(back.data(), kFlashBytes, 0), 1);
    EXPECT_TRUE(std::equal(next.begin(), next.begin() + 32768, back.begin()));
    EXPECT_TRUE(std::equal(data.begin() + 32768, data.end(), back.begin() + 32768));
}

TEST_F(FlashTest, SelectValueAndEdgeLengths) {
    EXPECT_EQ(lm::InitializeDriver(), 1);
    EXPECT_EQ(lm::InitializeScanner(), 1);
    ClearDeviceLog(0, 2);
    // Length 0 sends nothing and succeeds.
    uint8_t byte = 0x5A;
    EXPECT_EQ(lm::ReadFlashRAMData(&byte, 0, 1), 1);
    EXPECT_EQ(lm::WriteFlashRAMData(&byte, 0, 1), 1);
    EXPECT_EQ(lm::ReadFlashRAMData(nullptr, 0, 1), 1);
    EXPECT_TRUE(Pieces().empty());
    EXPECT_EQ(lm::ReadFlashRAMData(nullptr, 16, 1), 0);
    EXPECT_EQ(lm::WriteFlashRAMData(nullptr, 16, 1), 0);
    EXPECT_TRUE(Pieces().empty());

    // Select 0x12 goes out as 00 12; the scanner has no such region.
    std::vector<uint8_t> data(16, 0x42);
    EXPECT_EQ(lm::WriteFlashRAMData(data.data(), 16, 0x12), 0);
    EXPECT_EQ(Pieces(), (std::vector<std::string>{"2a008600001200001000 16"}));
    EXPECT_EQ(lm::ErrorRecord.SenseASC, 0x24);
}

}  // namespace
