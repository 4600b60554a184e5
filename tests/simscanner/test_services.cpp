// The scanner's device services over READ(10) and SEND(10): lamp, power
// saving, colour matrix download and push buttons; the shared CDB checks of
// the two commands; every refusal leaves the device state as it was.
#include "sim_fixture.h"

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

// One command that must be refused, with the model it goes to. For a data-in row only the size of
// data matters, as the room the host offers; for a data-out row its bytes are the parameters sent.
struct RefusalCase {
    const char* what;
    const char* description;
    Bytes cdb;
    DataDir dir;
    Bytes data;  // the host's buffer
    // Sense key, additional code and qualifier in hex. Key 05 is an illegal request; 24 blames a
    // field of the CDB, 1a the length of the parameter list and 26 a value inside that list.
    const char* sense;
};

// The vector is built at the first call and lives until the program ends, so the returned
// reference stays valid for the caller's loop.
const std::vector<RefusalCase>& refusal_cases() {
    // A wrong length is reported differently by direction: two lamp bytes in a SEND give 1a, while
    // 8 button bytes in a READ give 24, because a READ has no parameter list and the length is
    // just a CDB field. READ needs 0A 0D in bytes 4 and 5, in that order, where SEND has its
    // qualifier. The rows with a spelled-out CDB mostly change one such field; 0x20 in byte 1
    // addresses LUN 1.
    static const std::vector<RefusalCase> kCases = {
        // A model without the service does not know its data type.
        {"lamp, old model", "scanner:c700", send10_cdb(0xA0, 1), DataDir::Out, {1}, "05/24/00"},
        {"lamp, no lamp control",
         "scanner:m2400f",
         send10_cdb(0xA0, 1),
         DataDir::Out,
         {1},
         "05/24/00"},
        {"power save, none",
         "scanner:m3300",
         send10_cdb(0xA2, 2),
         DataDir::Out,
         {0, 5},
         "05/24/00"},
        {"colour matrix, none", "scanner:m2200d", send10_cdb(0x83, 18), DataDir::Out, Bytes(18),
         "05/24/00"},
        {"button state, none", "scanner:m3300", read10_cdb(0xA1, 16), DataDir::In, Bytes(16),
         "05/24/00"},
        {"button reset, none",
         "scanner:m2400f",
         send10_cdb(0xA1, 1),
         DataDir::Out,
         {1},
         "05/24/00"},
        {"flash info, old model", "scanner:c710", read10_cdb(0x6A, 40), DataDir::In, Bytes(40),
         "05/24/00"},
        {"flash data, none", "scanner:m2400f", read10_cdb(0x6B, 16), DataDir::In, Bytes(16),
         "05/24/00"},
        {"flash write, none", "scanner:m1200", send10_cdb(0x86, 4), DataDir::Out, Bytes(4),
         "05/24/00"},
        {"unknown read type", "scanner", read10_cdb(0x55, 4), DataDir::In, Bytes(4), "05/24/00"},
        {"unknown send type", "scanner", send10_cdb(0x55, 4), DataDir::Out, Bytes(4), "05/24/00"},
        // Wrong lengths.
        {"lamp, 2 bytes", "scanner", send10_cdb(0xA0, 2), DataDir::Out, {1, 0}, "05/1a/00"},
        {"lamp, 0 bytes", "scanner", send10_cdb(0xA0, 0), DataDir::Out, {}, "05/1a/00"},
        {"power save, 1 byte", "scanner", send10_cdb(0xA2, 1), DataDir::Out, {5}, "05/1a/00"},
        {"colour matrix, 17 bytes", "scanner", send10_cdb(0x83, 17), DataDir::Out, Bytes(17),
         "05/1a/00"},
        {"button state, 8 bytes", "scanner", read10_cdb(0xA1, 8), DataDir::In, Bytes(8),
         "05/24/00"},
        {"button reset, 2 bytes", "scanner", send10_cdb(0xA1, 2), DataDir::Out, {1, 1}, "05/1a/00"},
        {"flash info, 39 bytes", "scanner", read10_cdb(0x6A, 39), DataDir::In, Bytes(39),
         "05/24/00"},
        // Bad parameter values, qualifiers and byte 3.
        {"lamp value 2", "scanner", send10_cdb(0xA0, 1), DataDir::Out, {2}, "05/26/00"},
        {"button reset value 0", "scanner", send10_cdb(0xA1, 1), DataDir::Out, {0}, "05/26/00"},
        {"lamp qualifier", "scanner", send10_cdb(0xA0, 1, 1), DataDir::Out, {1}, "05/24/00"},
        {"power save qualifier",
         "scanner",
         send10_cdb(0xA2, 2, 0x0100),
         DataDir::Out,
         {0, 1},
         "05/24/00"},
        {"button state byte 3", "scanner", read10_cdb(0xA1, 16, 1), DataDir::In, Bytes(16),
         "05/24/00"},
        // The fields READ(10) and SEND(10) share.
        {"read without 0A 0D",
         "scanner",
         {0x28, 0, 0xA1, 0, 0, 0, 0, 0, 16, 0},
         DataDir::In,
         Bytes(16),
         "05/24/00"},
        {"read with 0D 0A",
         "scanner",
         {0x28, 0, 0xA1, 0, 0x0D, 0x0A, 0, 0, 16, 0},
         DataDir::In,
         Bytes(16),
         "05/24/00"},
        {"read byte 1",
         "scanner",
         {0x28, 0x01, 0xA1, 0, 0x0A, 0x0D, 0, 0, 16, 0},
         DataDir::In,
         Bytes(16),
         "05/24/00"},
        {"read data-out", "scanner", read10_cdb(0xA1, 16), DataDir::Out, Bytes(16), "05/24/00"},
        {"send byte 3",
         "scanner",
         {0x2A, 0, 0xA0, 1, 0, 0, 0, 0, 1, 0},
         DataDir::Out,
         {1},
         "05/24/00"},
        {"send byte 1",
         "scanner",
         {0x2A, 0x02, 0xA0, 0, 0, 0, 0, 0, 1, 0},
         DataDir::Out,
         {1},
         "05/24/00"},
        {"send data-in", "scanner", send10_cdb(0xA0, 1), DataDir::In, {1}, "05/24/00"},
        {"send longer than the host's buffer",
         "scanner",
         send10_cdb(0xA2, 2),
         DataDir::Out,
         {1},
         "05/1a/00"},
        {"send LUN",
         "scanner",
         {0x2A, 0x20, 0xA0, 0, 0, 0, 0, 0, 1, 0},
         DataDir::Out,
         {1},
         "05/24/00"},
    };
    return kCases;
}

TEST(ServiceRefusals, CheckConditionWithoutChangingTheDevice) {
    for (const RefusalCase& c : refusal_cases()) {
        SCOPED_TRACE(c.what);
        // A new device for each row, so that a state changed by one case cannot hide or cause a
        // failure in the next.
        auto dev = make_device(c.description);
        ASSERT_TRUE(dev);
        // The snapshot is taken after creation and before the command, so the comparison at the
        // end covers this command alone.
        const std::string before = device_state(*dev);
        Result r = run(*dev, c.cdb, c.dir, c.data);
        // Status 2 is CHECK CONDITION. The count must also be 0 for a refused SEND, even when the
        // fault lies in the data and not in the CDB, as with lamp value 2.
        EXPECT_EQ(r.out.status, 2);
        EXPECT_EQ(r.sense(), c.sense);
        EXPECT_EQ(r.out.transferred, 0u);
        EXPECT_EQ(device_state(*dev), before);
    }
}

TEST(Lamp, SwitchesOnAndOff) {
    auto dev = make_device("scanner:m3600f");
    EXPECT_EQ(state_value(*dev, "lamp"), "off") << "off at power-up";
    Result on = send_type(*dev, 0xA0, {1});
    EXPECT_EQ(on.out.status, 0);
    // For data-out the count is the number of parameter bytes the device took.
    EXPECT_EQ(on.out.transferred, 1u);
    EXPECT_EQ(state_value(*dev, "lamp"), "on");
    // Direction left to the command, as ASPI allows.
    EXPECT_EQ(run(*dev, send10_cdb(0xA0, 1), DataDir::None, {0}).out.status, 0);
    // The good status alone would not show that the byte was read. The change from on to off does,
    // since the command itself gave no direction.
    EXPECT_EQ(state_value(*dev, "lamp"), "off");
}

// 0x01 0x2C is 1 * 256 + 44 = 300; read in the wrong order it would be 11265. The last step shows
// that the largest 16-bit value is taken as it is, without a limit.
TEST(PowerSave, StoresTheBigEndianTime) {
    auto dev = make_device("scanner:m2200d");
    EXPECT_EQ(state_value(*dev, "powersave"), "15");
    EXPECT_EQ(send_type(*dev, 0xA2, {0x01, 0x2C}).out.status, 0);
    EXPECT_EQ(state_value(*dev, "powersave"), "300");
    EXPECT_EQ(send_type(*dev, 0xA2, {0xFF, 0xFF}).out.status, 0);
    EXPECT_EQ(state_value(*dev, "powersave"), "65535");
}

TEST(ColourMatrix, StoresTheDownloadedBlock) {
    auto dev = make_device("scanner:m3600f");
    // The state prints the 18 bytes as 36 hex digits. In groups of four, 0004 stands in places 1,
    // 5 and 9, the diagonal of a 3 by 3 matrix.
    EXPECT_EQ(state_value(*dev, "colormatrix"), "000400000000000000040000000000000004")
        << "identity at power-up";
    Bytes block(18);
    // Each byte is different, 0x10 up to 0x21, so a swapped, shifted or dropped byte would change
    // the printed block.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x10 + i);
    Result r = send_type(*dev, 0x83, block);
    EXPECT_EQ(r.out.status, 0);
    EXPECT_EQ(r.out.transferred, 18u);
    EXPECT_EQ(state_value(*dev, "colormatrix"), "101112131415161718191a1b1c1d1e1f2021");
}

// Each key is looked up in the text of the state command. The two lists of a row together name the
// same five keys, so a service that appears on the wrong model fails as surely as one that is
// missing.
TEST(ServiceState, ReportsOnlyTheServicesOfTheModel) {
    struct Case {
        const char* description;
        std::vector<const char*> keys;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"scanner:m3600f", {"lamp", "button", "powersave", "colormatrix", "flash_size"}, {}},
        {"scanner:m2200d", {"button", "powersave", "flash_size"}, {"lamp", "colormatrix"}},
        {"scanner:m3300", {"flash_size"}, {"lamp", "button", "powersave", "colormatrix"}},
        {"scanner:c700", {}, {"lamp", "button", "powersave", "colormatrix", "flash_size"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        auto dev = make_device(c.description);
        // The leading newline lets the first line match the same pattern as the others. With the
        // newline before and the equals sign after the key, "button" cannot match
        // "button_presses".
        const std::string state = "\n" + ctl(*dev, "state");
        for (const char* key : c.keys) {
            EXPECT_NE(state.find("\n" + std::string(key) + "="), std::string::npos) << key;
        }
        for (const char* key : c.absent) {
            EXPECT_EQ(state.find("\n" + std::string(key) + "="), std::string::npos) << key;
        }
    }
}

// ---- push buttons -----------------------------------------------------------

Bytes button_state(simscsi::SimDevice& dev, uint32_t length = 16) {
    Result r = read_type(dev, 0xA1, length);
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns Bytes.
    EXPECT_EQ(r.out.status, 0) << r.sense();
    EXPECT_EQ(r.out.transferred, length);
    return r.data;
}

Bytes expected_state(uint8_t latched, uint8_t button, uint8_t presses, uint8_t mask) {
    // Bytes 5-15 stay zero, so comparing the whole vector also checks that the device leaves them
    // clear. Byte 4 is 4 even with nothing latched, and equals the highest button that the press
    // command accepts.
    Bytes d(16, 0);
    d[0] = latched;
    d[1] = button;
    d[2] = presses;
    d[3] = mask;
    d[4] = 4;
    return d;
}

// Alternates control commands, which act as the user at the device, with READ and SEND from the
// host. Only the reset sent by the host clears the latch; reading as often as it likes does not.
TEST(PushButtons, PressLatchesUntilTheHostResets) {
    auto dev = make_device("scanner:m3600f");
    EXPECT_EQ(button_state(*dev), expected_state(0, 0, 0, 0));

    EXPECT_EQ(ctl(*dev, "press 2"), "ok");
    // The mask has bit n - 1 for button n, so button 2 gives 0x02.
    EXPECT_EQ(button_state(*dev), expected_state(0x80, 2, 1, 0x02));
    EXPECT_EQ(button_state(*dev), expected_state(0x80, 2, 1, 0x02)) << "reading keeps the latch";
    ctl(*dev, "press 4");
    // The mask collects while the button byte holds only the last press: 0x02 with 0x08 for button
    // 4 gives 0x0A, and the count goes to 2.
    EXPECT_EQ(button_state(*dev), expected_state(0x80, 4, 2, 0x0A));
    const Bytes full = expected_state(0x80, 4, 2, 0x0A);
    // The short form is the first six bytes of the long one, so both carry the latch, button,
    // count and mask.
    EXPECT_EQ(button_state(*dev, 6), Bytes(full.begin(), full.begin() + 6)) << "6-byte form";
    EXPECT_EQ(state_value(*dev, "button"), "4");
    EXPECT_EQ(state_value(*dev, "button_presses"), "2");

    Result reset = send_type(*dev, 0xA1, {1});
    EXPECT_EQ(reset.out.status, 0);
    EXPECT_EQ(reset.out.transferred, 1u);
    // The reset clears button, count and mask along with the latch, so the state equals that of a
    // new device.
    EXPECT_EQ(button_state(*dev), expected_state(0, 0, 0, 0));
    EXPECT_EQ(state_value(*dev, "button"), "0");
    ctl(*dev, "press 1");
    EXPECT_EQ(button_state(*dev, 6)[0], 0x80) << "latches again after a reset";
}

TEST(PushButtons, PressCountSaturatesInTheStateBytes) {
    auto dev = make_device("scanner:m2200d");
    // 300 does not fit the count byte. It has to stop at 255, where a wrapped count would read 300
    // - 256 = 44, while the control state keeps the full number.
    for (int i = 0; i < 300; ++i) ctl(*dev, "press 3");
    EXPECT_EQ(button_state(*dev)[2], 255);
    EXPECT_EQ(state_value(*dev, "button_presses"), "300");
}

TEST(PushButtons, MalformedPressesAndModelsWithoutButtonsAreRefused) {
    auto dev = make_device("scanner:m3600f");
    // Covers a missing number, both sides of the range 1 to 4, a number whose first digit alone
    // would be valid, text, a surplus argument and a negative number.
    for (const char* line :
         {"press", "press 0", "press 5", "press 12", "press x", "press 1 2", "press -1"}) {
        std::string reply;
        EXPECT_FALSE(try_ctl(*dev, line, reply)) << line;
        EXPECT_NE(reply.find("press"), std::string::npos) << line << ": " << reply;
    }
    // Read once after all the lines, on the same device, so a single press that was refused in
    // words but still latched would show.
    EXPECT_EQ(button_state(*dev)[0], 0) << "nothing latched";

    // Two scanners without buttons and a device that is no scanner at all. The reply only has to
    // be non-empty, so its wording may differ between device kinds.
    for (const char* description : {"scanner:m3300", "scanner:c700", "disk"}) {
        auto other = make_device(description);
        std::string reply;
        EXPECT_FALSE(try_ctl(*other, "press 1", reply)) << description;
        EXPECT_FALSE(reply.empty()) << description;
    }
}

}  // namespace
}  // namespace simtest
