// Command checking (unknown opcodes, bad CDB fields), the reservation state,
// the plain devices and the device factory.
#include "sim_fixture.h"

namespace simtest {
namespace {

// One command to be refused, with the sense expected in the form Result::sense() prints; what
// labels the case in a failure trace.
struct RejectCase {
    const char* what;
    std::vector<uint8_t> cdb;
    DataDir dir;
    const char* sense;
};

// Sense 05/20 is an unknown opcode, 05/24 a bad CDB field, 05/26 a bad value in the parameter data
// and 05/2c a command out of sequence. An unknown opcode with LUN bits set still expects 05/20, so
// the opcode is judged before the fields. The LUN is the top three bits of byte 1: 0x20 is LUN 1
// and 0xE0 is LUN 7. The READ(10) case needs a device that has not scanned yet.
const std::vector<RejectCase>& reject_cases() {
    static const std::vector<RejectCase> kCases = {
        {"REQUEST SENSE not implemented", {0x03, 0, 0, 0, 0x12, 0}, DataDir::In, "05/20/00"},
        {"SCAN of window 0xEE", {0x1B, 0, 0, 0, 1, 0}, DataDir::Out, "05/26/00"},
        {"READ(10) image data before SCAN",
         {0x28, 0, 0, 0, 0x0A, 0x0D, 0, 0, 1, 0},
         DataDir::In,
         "05/2c/00"},
        {"vendor opcode", {0xFF, 0, 0, 0, 0, 0}, DataDir::None, "05/20/00"},
        {"unknown opcode with a LUN", {0x03, 0x20, 0, 0, 0, 0}, DataDir::None, "05/20/00"},
        {"empty CDB", {}, DataDir::None, "05/20/00"},
        {"INQUIRY EVPD", {0x12, 0x01, 0, 0, 0x60, 0}, DataDir::In, "05/24/00"},
        {"INQUIRY CmdDt", {0x12, 0x02, 0, 0, 0x60, 0}, DataDir::In, "05/24/00"},
        {"INQUIRY page code", {0x12, 0, 0x80, 0, 0x60, 0}, DataDir::In, "05/24/00"},
        {"INQUIRY reserved byte 3", {0x12, 0, 0, 1, 0x60, 0}, DataDir::In, "05/24/00"},
        {"INQUIRY LUN 1", {0x12, 0x20, 0, 0, 0x60, 0}, DataDir::In, "05/24/00"},
        {"INQUIRY LUN 7", {0x12, 0xE0, 0, 0, 0x60, 0}, DataDir::In, "05/24/00"},
        {"INQUIRY link bit", {0x12, 0, 0, 0, 0x60, 0x01}, DataDir::In, "05/24/00"},
        {"INQUIRY data-out", {0x12, 0, 0, 0, 0x60, 0}, DataDir::Out, "05/24/00"},
        {"INQUIRY CDB too short", {0x12, 0, 0, 0}, DataDir::In, "05/24/00"},
        {"TEST UNIT READY reserved", {0x00, 0x01, 0, 0, 0, 0}, DataDir::None, "05/24/00"},
        {"TEST UNIT READY byte 4", {0x00, 0, 0, 0, 1, 0}, DataDir::None, "05/24/00"},
        {"TEST UNIT READY LUN", {0x00, 0x40, 0, 0, 0, 0}, DataDir::None, "05/24/00"},
        {"RESERVE third party", {0x16, 0x10, 0, 0, 0, 0}, DataDir::None, "05/24/00"},
        {"RESERVE extent", {0x16, 0x01, 0, 0, 0, 0}, DataDir::None, "05/24/00"},
        {"RESERVE extent length", {0x16, 0, 0, 0, 8, 0}, DataDir::None, "05/24/00"},
        {"RELEASE reservation id", {0x17, 0, 5, 0, 0, 0}, DataDir::None, "05/24/00"},
    };
    return kCases;
}

TEST(CommandChecks, RejectsUnknownOpcodesAndBadFieldsWithoutSideEffects) {
    // One device takes all the cases in turn, so a side effect of any of them is still there for
    // the check after the loop.
    auto dev = make_device("scanner");
    for (const RejectCase& c : reject_cases()) {
        SCOPED_TRACE(c.what);
        // The buffer has 64 bytes whatever the direction, so even the cases without a data phase
        // can show that the host's memory was left alone.
        Result r = run(*dev, c.cdb, c.dir, std::vector<uint8_t>(64, 0xEE));
        EXPECT_EQ(r.out.status, 2);
        EXPECT_EQ(r.out.host_status, 0);
        EXPECT_EQ(r.out.transferred, 0u);
        // ASSERT, because the checks below index into the sense data.
        ASSERT_EQ(r.out.sense.size(), 18u);
        EXPECT_EQ(r.out.sense[0], 0x70);
        // The additional length counts the bytes after byte 7: 8 + 10 gives the 18 checked above.
        EXPECT_EQ(r.out.sense[7], 10);
        EXPECT_EQ(r.sense(), c.sense);
        EXPECT_EQ(r.data[0], 0xEE);
    }
    EXPECT_EQ(state_value(*dev, "reserved"), "0") << "a rejected RESERVE must not reserve";
}

TEST(CommandChecks, GoodCommandsCarryNoSense) {
    auto dev = make_device("scanner");
    // TEST UNIT READY, RESERVE and RELEASE, the commands of this device that succeed with all
    // other bytes zero and no data.
    for (uint8_t op : {0x00, 0x16, 0x17}) {
        Result r = run(*dev, {op, 0, 0, 0, 0, 0});
        EXPECT_EQ(r.out.status, 0) << int(op);
        EXPECT_TRUE(r.out.sense.empty());
        EXPECT_EQ(r.out.delivery, simscsi::Delivery::Normal);
    }
}

// RELEASE without a reservation and a second RESERVE both have to succeed and leave the flag as it
// was.
TEST(Reservation, ReserveSetsReleaseClearsBothRepeatable) {
    auto dev = make_device("scanner");
    const std::vector<uint8_t> reserve{0x16, 0, 0, 0, 0, 0}, release{0x17, 0, 0, 0, 0, 0};
    EXPECT_EQ(state_value(*dev, "reserved"), "0");
    const struct {
        // A reference, so the two vectors above must outlive the table.
        const std::vector<uint8_t>& cdb;
        const char* after;
    } kSteps[] = {{release, "0"}, {reserve, "1"}, {reserve, "1"}, {release, "0"}, {release, "0"}};
    // The steps share one device and build on each other, so their order matters.
    for (const auto& step : kSteps) {
        EXPECT_EQ(run(*dev, step.cdb).out.status, 0);
        EXPECT_EQ(state_value(*dev, "reserved"), step.after);
    }
}

TEST(PlainDevice, AnswersOnlyTestUnitReadyAndInquiry) {
    for (const char* description : {"disk", "device:5"}) {
        SCOPED_TRACE(description);
        auto dev = make_device(description);
        EXPECT_EQ(run(*dev, {0x00, 0, 0, 0, 0, 0}).out.status, 0);
        for (uint8_t op : {0x16, 0x17, 0x08, 0x28}) {
            // The opcode group sets the CDB length: below 0x20 it is 6 bytes, and for 0x28 it is
            // 10. With the right length, the refusal can be put down to the opcode alone.
            std::vector<uint8_t> cdb(op < 0x20 ? 6 : 10, 0);
            cdb[0] = op;
            Result r = run(*dev, cdb);
            EXPECT_EQ(r.sense(), "05/20/00") << int(op);
        }
        EXPECT_EQ(
            run(*dev, {0x12, 1, 0, 0, 0x60, 0}, DataDir::In, std::vector<uint8_t>(96)).sense(),
            "05/24/00");
        // A plain device reports its whole description as the model, number included: "device:5".
        EXPECT_EQ(state_value(*dev, "model"), description);
    }
}

// The kind must be in lower case ("Scanner" is refused), while a model name may be in capitals
// ("M3600F" is taken). Options follow the model after commas, and an empty one is refused, as is
// an unknown one. A device number has to be plain decimal and in range: 5 works elsewhere, while
// 32, -1, 0x3 and a number too long for 64 bits fail.
TEST(DeviceFactory, RefusesUnknownKindsAndModelsWithAReason) {
    for (const char* description :
         {"", "printer", "scanner:", "scanner:m9999", "scanner m1200", "Scanner", "disk:1",
          "device:", "device:32", "device:-1", "device:3x", "scanner,", "scanner:m3600f,wavy",
          "scanner:m3600f,,ripple", "scanner:,ripple", "scanner:nope,ripple", "device:0x3",
          "device:99999999999999999999"}) {
        std::string error;
        EXPECT_EQ(simscsi::create_device(description, {}, error), nullptr) << description;
        EXPECT_FALSE(error.empty()) << description;
    }
    std::string error;
    for (const char* description :
         {"scanner,ripple", "scanner:M3600F,tone16", "scanner:c710,ripple,tone16"}) {
        // Without a model after "scanner" options are still accepted, and several may be given.
        EXPECT_NE(simscsi::create_device(description, {}, error), nullptr)
            << description << ": " << error;
    }
    auto dev = simscsi::create_device("scanner:nope", {}, error);
    // The reply to an unknown model has to name a real one, so the user can correct the
    // description.
    EXPECT_NE(error.find("m2400f"), std::string::npos) << "lists the models: " << error;
}

}  // namespace
}  // namespace simtest
