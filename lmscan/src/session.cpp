#include "session.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "exit_status.h"
#include "lmclient/scanner_library.h"
#include "lmclient/scanner_selection.h"
#include "lmplat/platform.h"
#include "lumedra/isis_errors.h"
#include "system.h"
#include "tags.h"

namespace lmscan {

int OpenBus(AspiBus& bus, const Options& options, bool simulated, Failure* failure) {
    std::string error;
    if (!bus.Load(&error)) {
        *failure = {error, kExitNoDevice};
        return failure->exit_status;
    }
    if (!simulated) return kExitOk;
    // The order matters: LoadScanners writes and loads a configuration, so it runs only once
    // Simulated has accepted the bus.
    if (!bus.Simulated(&error) || !bus.LoadScanners(options, &error)) {
        *failure = {error, kExitUsage};
        return failure->exit_status;
    }
    return kExitOk;
}

int ListDevices(isis::Driver& driver, AspiBus& bus, std::vector<Device>* devices,
                std::string* remembered, Failure* failure, std::optional<Position> only) {
    const int32_t listed = driver.ListSetup();
    if (listed < 0 && PixStatusError(listed) != LM_ERR_NO_ASPI) {
        *failure = DescribeStatus(listed, Stage::Open, &driver);
        return failure->exit_status;
    }
    std::vector<std::string> listing;
    if (driver.Declared(PIX_TAG_DEFAULT_DEVICE))
        listing = driver.ChoicesOf(PIX_TAG_DEFAULT_DEVICE).texts;
    *devices = FindScanners(bus, listing, only);
    *remembered = !only && driver.Declared(PIX_TAG_DEFAULT_DEVICE)
                      ? driver.GetSetup(PIX_TAG_DEFAULT_DEVICE)
                      : "";
    return kExitOk;
}

namespace {

// The driver declares no PhotometricInterpretation but reads it at page
// start (1 inverts grey); the host declares it so that it can be set.
void DeclarePhotometric(isis::Driver& driver) {
    if (driver.Declared(PIX_TAG_PHOTOMETRIC)) return;
    PIXDRVHANDLE* handle = driver.Handle();
    if (!handle || !handle->Own.lpCode) return;
    // The last argument packs two values: the type in the bits from 16 up, the tag number below.
    handle->Own.lpCode(handle->Own.hData, PIX_MSG_DECLARE, 0,
                       (PixLParam(PIX_TIFF_SHORT) << 16) | PIX_TAG_PHOTOMETRIC);
}

}  // namespace

void SetUpPlatform(const Options& options) {
    std::vector<std::pair<const char*, std::string>> settings;
#if defined(_WIN32)
    if (EnvironmentValue("LUMEDRA_WINDIR").empty()) {
        const std::string windows = ParentFolder(ProgramFolder());
        if (!windows.empty() && FileExists(JoinPath(windows, "ISIS\\LUMEDRA.dll")))
            settings.emplace_back("LUMEDRA_WINDIR", windows);
    }
#endif
    if (options.sim_virtual_clock) settings.emplace_back("LUMEDRA_CLOCK", "virtual");
    // The platform reads its settings from the environment once, at its first
    // use, which the tick count is. The variables are put back right after,
    // so that the commands lmscan runs (buttons --on) do not inherit them.
    std::vector<std::string> earlier;
    for (const auto& [name, value] : settings) {
        earlier.push_back(EnvironmentValue(name));
        SetEnvironmentValue(name, value);
    }
    plat_tick_count();
    for (size_t i = 0; i < settings.size(); ++i) SetEnvironmentValue(settings[i].first, earlier[i]);
}

namespace {

// The SCSI ID of the scanner the library opened, asked of the library the
// driver loaded (loading it again here binds the same module).
std::string OpenedScannerId() {
    lmclient::ScannerLibrary library;
    std::string error;
    if (!library.Load(&error, lmclient::Exports::Paired)) return {};
    SCANNERABILITYEX ability{};
    if (!library.GetScannerAbilityEx(&ability)) return {};
    return std::string(ability.PortAddress,
                       strnlen(ability.PortAddress, sizeof ability.PortAddress));
}

// The driver opened on `device` under the selection lock (1312 runs the
// library's InitializeScanner, which reads lmdrv32.ini): kExitOk, or the
// exit status with *failure.
int OpenOn(isis::Driver& driver, AspiBus& bus, const Device& device, bool keep, Opened* opened,
           Failure* failure) {
    int32_t status = 0;
    const lmclient::OpenSteps steps{[&] {
                                        status = driver.Open();
                                        *opened = status == 0 ? Opened::Yes : Opened::No;
                                        return status == 0;
                                    },
                                    OpenedScannerId};
    switch (lmclient::SelectAndOpen(bus, device.adapter, device.target, keep, steps)) {
        case lmclient::Selected::Yes:
            return kExitOk;
        case lmclient::Selected::NotOpened:
            *failure = DescribeStatus(status, Stage::Open, &driver);
            return failure->exit_status;
        case lmclient::Selected::OtherScanner:
            *failure = {"the scanner access library opened another scanner than " + device.Name() +
                            " (none answers there now): nothing is scanned",
                        kExitNoDevice};
            return failure->exit_status;
        case lmclient::Selected::NoLock:
            break;
    }
    *failure = {"the scanner selection cannot be locked (" + lmclient::SelectionFile() +
                    ".select): nothing is scanned",
                kExitNoDevice};
    return failure->exit_status;
}

}  // namespace

int OpenDevice(isis::Driver& driver, AspiBus& bus, const Device& device, const Options& o,
               Opened* opened, Failure* failure) {
    *opened = Opened::No;
    if (const int status = OpenOn(driver, bus, device, o.set_default, opened, failure);
        status != kExitOk)
        return status;
    DeclarePhotometric(driver);
    if (!ApplySettings(driver, o, failure)) return failure->exit_status;
    return kExitOk;
}

int ScanOnce(isis::Driver& driver, AspiBus& bus, const Options& o, const Device& device,
             const OutputPlan& plan, Opened* opened, Failure* failure) {
    int status = OpenDevice(driver, bus, device, o, opened, failure);
    if (status == kExitOk) status = ScanPages(driver, bus, o, plan, failure);
    if (*opened == Opened::Yes) driver.Close();
    return status;
}

}  // namespace lmscan
