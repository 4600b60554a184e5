// The fixture of the scanning tests: the driver initialised, the extended
// scanner of the default bus (adapter 0, target 2) selected, and helpers to
// describe the scanner and to read what reached it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/library_exports.h"
#include "core/state.h"
#include "library_fixture.h"
#include "scanlib_env.h"

namespace scantest {

inline constexpr int kScanAdapter = 0;
inline constexpr int kScanTarget = 2;

// What the ability queries find out about a scanner, as the tests set it.
struct Description {
    uint32_t capability = 0;
    uint32_t featureFlags = 0;
    uint8_t asicType = 1;
    uint8_t lineDistanceCode = 0;
    uint16_t opticalRes = 600;
};

class ScanTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        lmaspi::SelectedAdapter = kScanAdapter;
        lmaspi::SelectedID = kScanTarget;
        lmaspi::DeviceKind[kScanAdapter][kScanTarget] = lmaspi::DK_SCANNER | lmaspi::DK_EXTENDED;
        ClearDeviceLog(kScanAdapter, kScanTarget);
    }
    static void Describe(const Description& d) {
        lmaspi::ScannerCapability = d.capability;
        lmaspi::FeatureFlags = d.featureFlags;
        lmaspi::AsicType = d.asicType;
        lmaspi::LineDistanceCode = d.lineDistanceCode;
        lmaspi::DeviceOpticalRes = d.opticalRes;
    }
    // A bus with the scanner model `model` at the selected position, found
    // by InitializeScanner and described by both ability queries.
    static void UseScanner(const std::string& model) {
        LoadBus("[bus]\nadapters=1\n[adapter0]\ntarget2=scanner:" + model + "\n");
        ASSERT_EQ(lmaspi::InitializeScanner(), 1) << model;
        ASSERT_EQ(lmaspi::SelectedID, kScanTarget);
        SCANNERABILITY ability{};
        SCANNERABILITYEX abilityEx{};
        ASSERT_EQ(lmaspi::GetScannerAbility(&ability), 1);
        ASSERT_EQ(lmaspi::GetScannerAbilityEx(&abilityEx), 1);
        ClearLog();
    }
    static void Fault(const std::string& words) {
        Sim("dev " + std::to_string(kScanAdapter) + " " + std::to_string(kScanTarget) + " fault " +
            words);
    }
    static void ClearLog() { ClearDeviceLog(kScanAdapter, kScanTarget); }
    static std::vector<LoggedCommand> Sent() { return DeviceCommands(kScanAdapter, kScanTarget); }
    // The operation codes sent, as two hex digits each.
    static std::string Opcodes() {
        std::string ops;
        for (const auto& c : Sent()) ops += c.cdb.substr(0, 2);
        return ops;
    }
    // The commands with operation code `op` (two hex digits).
    static std::vector<LoggedCommand> SentWith(const std::string& op) {
        std::vector<LoggedCommand> out;
        for (const auto& c : Sent()) {
            if (c.cdb.substr(0, 2) == op) out.push_back(c);
        }
        return out;
    }
};

}  // namespace scantest
