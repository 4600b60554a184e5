// Lamp, power saving and push buttons through the simulated bus: which
// commands each export sends for which scanner, and the button polling over
// several scanners.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/library_exports.h"
#include "core/state.h"
#include "services_fixture.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;
using Strings = std::vector<std::string>;

constexpr const char* kInquiry = "120000006000";

// "<cdb>" or "<cdb>:<data>" of every command the device at target t received.
Strings Sent(int t) {
    Strings out;
    for (const LoggedCommand& c : DeviceCommands(0, t)) {
        out.push_back(c.data.empty() ? c.cdb : c.cdb + ":" + c.data);
    }
    return out;
}

// ---- lamp and power saving ----------------------------------------------------

struct LampCase {
    const char* what;
    const char* model;
    bool abilities;
    int32_t (*call)();
    Strings sent;
    const char* lamp;  // the device's lamp state afterwards, or "" when it has none
};

int32_t PowerSave300() { return lm::SetPowerSaveTime(300); }

const LampCase kLampCases[] = {
    {"on", "m3600f", true, lm::LampOn, {kInquiry, "2a00a000000000000100:01"}, "on"},
    {"off", "m3600f", true, lm::LampOff, {kInquiry, "2a00a000000000000100:00"}, "off"},
    // Before the abilities ScannerCapability is 0: no lamp command.
    {"on before the abilities", "m3600f", false, lm::LampOn, {kInquiry}, "off"},
    {"on without lamp control", "m2200d", true, lm::LampOn, {kInquiry}, ""},
    {"off without lamp control", "m3300", true, lm::LampOff, {kInquiry}, ""},
    {"old scanner", "c700", true, lm::LampOn, {kInquiry}, ""},
    // No INQUIRY before the power-save time; 300 goes out as 01 2C.
    {"power save 300", "m3600f", true, PowerSave300, {"2a00a200000000000200:012c"}, ""},
    {"power save without the ability", "m3300", true, PowerSave300, {}, ""},
    {"power save before the abilities", "m3600f", false, PowerSave300, {}, ""},
};

class LampTest : public ServiceTest {};

TEST_F(LampTest, CommandsByAbility) {
    for (const LampCase& c : kLampCases) {
        SCOPED_TRACE(c.what);
        lm::ResetModuleStateForTest();
        Bus(std::string("target2=scanner:") + c.model + "\n");
        Ready(c.abilities);
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(Sent(2), c.sent);
        if (*c.lamp) {
            EXPECT_EQ(State(2, "lamp"), c.lamp);
        }
    }
}

TEST_F(LampTest, PowerSaveTimeReachesTheScanner) {
    Bus("target2=scanner:m3600f\n");
    Ready(true);
    EXPECT_EQ(lm::SetPowerSaveTime(300), 1);
    EXPECT_EQ(State(2, "powersave"), "300");
    EXPECT_EQ(lm::SetPowerSaveTime(0), 1);
    EXPECT_EQ(State(2, "powersave"), "0");
}

TEST_F(LampTest, FailuresGiveZero) {
    Bus("target2=scanner:m3600f\n");
    Ready(true);
    // A failed INQUIRY stops both lamp exports before the lamp command.
    Sim("dev 0 2 fault 12 check 04/44/00 count=2");
    EXPECT_EQ(lm::LampOn(), 0);
    EXPECT_EQ(lm::LampOff(), 0);
    EXPECT_EQ(Opcodes(2), (Strings{"12", "12"}));
    // The lamp takes up to 60 s to switch on, 3 s to switch off.
    Sim("dev 0 2 fault 2a late 10000 count=2");
    EXPECT_EQ(lm::LampOn(), 1);
    EXPECT_EQ(lm::LampOff(), 0);
    // A refused command leaves its sense data.
    Sim("dev 0 2 fault clear");
    Sim("dev 0 2 fault 2a check 05/26/00");
    EXPECT_EQ(lm::SetPowerSaveTime(5), 0);
    EXPECT_EQ(lm::ErrorRecord.SenseASC, 0x26);
    EXPECT_EQ(lm::LampOn(), 0);
}

// ---- push buttons: reset and read -------------------------------------------------

class ButtonTest : public ServiceTest {};

TEST_F(ButtonTest, ResetClearsThePressOnScannersWithButtons) {
    Bus("target2=scanner:m3600f\ntarget4=scanner:m3300\n");
    Ready(true);
    lm::SelectedID = 2;
    Sim("dev 0 2 press 3");
    EXPECT_EQ(lm::ResetPushButton(), 1);
    EXPECT_EQ(Sent(2), (Strings{kInquiry, "2a00a100000000000100:01"}));
    EXPECT_EQ(State(2, "button"), "0");

    lm::SelectedID = 4;  // no buttons: only the INQUIRY
    EXPECT_EQ(lm::ResetPushButton(), 1);
    EXPECT_EQ(Sent(4), (Strings{kInquiry}));

    // No scanner answering is no failure here; a refused reset is.
    lm::SelectedID = 2;
    ClearDeviceLog(0, 2);
    Sim("dev 0 2 fault 12 gone count=1");
    EXPECT_EQ(lm::ResetPushButton(), 1);
    Sim("dev 0 2 fault 2a check 05/26/00 count=1");
    EXPECT_EQ(lm::ResetPushButton(), 0);
    EXPECT_EQ(Opcodes(2), (Strings{"12", "12", "2a"}));
}

TEST_F(ButtonTest, ReadHandsOverTheButtonState) {
    Bus("target2=scanner:m3600f\ntarget4=scanner:m3300\n");
    Ready(true);
    std::array<uint8_t, 16> data;

    lm::SelectedID = 2;
    Sim("dev 0 2 press 2");
    data.fill(0xEE);
    EXPECT_EQ(lm::ReadPushButton(data.data()), 1);
    EXPECT_EQ(Hex(data.data(), data.size()), "80020102040000000000000000000000");
    EXPECT_EQ(Sent(2), (Strings{kInquiry, "2800a1000a0d00001000"}));

    // Without buttons: byte 0 becomes 0, the rest stays.
    lm::SelectedID = 4;
    data.fill(0xEE);
    EXPECT_EQ(lm::ReadPushButton(data.data()), 1);
    EXPECT_EQ(Hex(data.data(), 4), "00eeeeee");

    // A failed INQUIRY: 0, byte 0 cleared first. A failed read is ignored.
    lm::SelectedID = 2;
    data.fill(0xEE);
    Sim("dev 0 2 fault 12 check 02/04/01 count=1");
    EXPECT_EQ(lm::ReadPushButton(data.data()), 0);
    EXPECT_EQ(Hex(data.data(), 2), "00ee");
    Sim("dev 0 2 fault 28 check 04/44/00 count=1");
    EXPECT_EQ(lm::ReadPushButton(data.data()), 1);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(lm::ReadPushButton(nullptr), 0);
}

// ---- push buttons: polling ------------------------------------------------------

TEST_F(ButtonTest, PressesFlipTheOwnerAndTheSelection) {
    Bus("target2=scanner:m3600f\ntarget4=scanner:m3600f\n");
    uint16_t code = 0xBEEF;

    // The library initialises itself; discovery selects the last scanner found.
    Sim("dev 0 4 press 1");
    EXPECT_EQ(lm::CheckPushButton(&code), 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(lm::ScannerReady, 1);
    EXPECT_EQ(lm::SelectedID, 4);
    // The selected scanner answers through ReadPushButton's 16-byte read.
    const Strings sent4 = Sent(4);
    ASSERT_GE(sent4.size(), 3u);
    EXPECT_EQ(Strings(sent4.end() - 3, sent4.end()),
              (Strings{kInquiry, kInquiry, "2800a1000a0d00001000"}));

    ASSERT_EQ(lm::ResetPushButton(), 1);
    ClearDeviceLog(0, 2);
    ClearDeviceLog(0, 4);
    Sim("dev 0 2 press 4");
    EXPECT_EQ(lm::CheckPushButton(&code), 1);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(lm::SelectedID, 2);
    EXPECT_EQ(lm::ButtonOwner, 2);
    EXPECT_EQ(Sent(2), (Strings{kInquiry, "2800a1000a0d00000600"})) << "polled with 6 bytes";
    EXPECT_EQ(Opcodes(4), (Strings{"12", "12", "28"})) << "no discovery again";

    ASSERT_EQ(lm::ResetPushButton(), 1);  // the press on target 2
    Sim("dev 0 4 press 2");
    EXPECT_EQ(lm::CheckPushButton(&code), 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(lm::SelectedID, 4);

    ASSERT_EQ(lm::ResetPushButton(), 1);
    EXPECT_EQ(lm::CheckPushButton(&code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lm::SelectedID, 4);
    EXPECT_EQ(lm::ButtonOwner, 1);
}

TEST_F(ButtonTest, CheckWithoutButtonsOrDuringAScan) {
    Bus("target2=scanner:m3300\n");
    uint16_t code = 0xBEEF;

    // During a scan: code 0 at once, not even the initialisation.
    lm::ScanInProgress = 1;
    EXPECT_EQ(lm::CheckPushButton(&code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(lm::ScannerReady, 0);
    EXPECT_TRUE(Sent(2).empty());
    lm::ScanInProgress = 0;

    code = 0xBEEF;
    EXPECT_EQ(lm::CheckPushButton(&code), 1);
    EXPECT_EQ(code, 0);
    ClearDeviceLog(0, 2);
    EXPECT_EQ(lm::CheckPushButton(&code), 1);
    EXPECT_TRUE(Sent(2).empty()) << "no command after the initialisation";
    EXPECT_EQ(lm::CheckPushButton(nullptr), 0);
}

TEST_F(ButtonTest, PollStopsAtAFailedInquiry) {
    Bus("target2=scanner:m3600f\ntarget4=scanner:m2200d\n");
    uint16_t code = 0xBEEF;
    ASSERT_EQ(lm::CheckPushButton(&code), 1);
    Sim("dev 0 2 fault 12 check 04/44/00 count=1");
    Sim("dev 0 4 press 1");
    lm::SelectedID = 3;  // no scanner selected: only the poll runs
    code = 0xBEEF;
    EXPECT_EQ(lm::CheckPushButton(&code), 0);
    EXPECT_EQ(code, 0xBEEF);
    EXPECT_EQ(lm::CheckPushButton(&code), 1);
    EXPECT_EQ(code, 2) << "a press on another scanner than the selected one";
    EXPECT_EQ(lm::SelectedID, 4);
}

// ---- InitialButton ----------------------------------------------------------------

TEST_F(ButtonTest, InitialButtonReportsReadinessAndButtons) {
    struct Case {
        const char* model;
        uint32_t status;
        uint16_t buttons;
    };
    const Case cases[] = {{"m3600f", 3, 4}, {"m2200d", 3, 4}, {"m3300", 1, 0xBEEF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        lm::ResetModuleStateForTest();
        Bus(std::string("target2=scanner:") + c.model + "\n");
        BUTTONINFO info{0xDEADBEEF, 0x5555, 0xBEEF};
        lm::ErrorRecord.ErrorCode = 99;
        EXPECT_EQ(lm::InitialButton(&info), 1);
        EXPECT_EQ(info.Status, c.status);
        EXPECT_EQ(info.Reserved, 0x5555);
        EXPECT_EQ(info.Buttons, c.buttons);
        EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
        EXPECT_EQ(lm::ScannerReady, 1);
    }
}

TEST_F(ButtonTest, InitialButtonDuringAScanOrWithoutScanner) {
    Bus("target3=disk\n");
    BUTTONINFO info{0xDEADBEEF, 0x5555, 0xBEEF};
    lm::ScanInProgress = 1;
    EXPECT_EQ(lm::InitialButton(&info), 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_SCANNING);
    EXPECT_EQ(info.Status, 0xDEADBEEFu);
    int32_t status = 0;
    lm::GetScannerStatusEx(nullptr, nullptr, nullptr, &status);
    EXPECT_EQ(status, 162);
    lm::ScanInProgress = 0;

    // No scanner: the initialisation fails and its reason stays.
    EXPECT_EQ(lm::InitialButton(&info), 0);
    EXPECT_EQ(info.Status, 0u);
    EXPECT_EQ(info.Buttons, 0xBEEF);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_NO_SCANNER);
    EXPECT_EQ(lm::ScannerReady, 0);
    uint16_t code = 0xBEEF;
    EXPECT_EQ(lm::CheckPushButton(&code), 0);
    EXPECT_EQ(code, 0xBEEF);
    EXPECT_EQ(lm::InitialButton(nullptr), 0);
}

}  // namespace
