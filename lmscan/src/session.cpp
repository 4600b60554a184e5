#include "session.h"

#include <string>
#include <utility>
#include <vector>

#include "exit_status.h"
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
    if (!bus.Simulated(&error) || !bus.LoadScanners(options, &error)) {
        *failure = {error, kExitUsage};
        return failure->exit_status;
    }
    return kExitOk;
}

int ListDevices(isis::Driver& driver, AspiBus& bus, std::vector<Device>* devices,
                std::string* remembered, Failure* failure) {
    const int32_t listed = driver.ListSetup();
    if (listed < 0 && PixStatusError(listed) != LM_ERR_NO_ASPI) {
        *failure = DescribeStatus(listed, Stage::Open, &driver);
        return failure->exit_status;
    }
    std::vector<std::string> listing;
    if (driver.Declared(PIX_TAG_DEFAULT_DEVICE))
        listing = driver.ChoicesOf(PIX_TAG_DEFAULT_DEVICE).texts;
    *devices = FindScanners(bus, listing);
    *remembered =
        driver.Declared(PIX_TAG_DEFAULT_DEVICE) ? driver.GetSetup(PIX_TAG_DEFAULT_DEVICE) : "";
    return kExitOk;
}

namespace {

// The driver declares no PhotometricInterpretation but reads it at page
// start (1 inverts grey); the host declares it so that it can be set.
void DeclarePhotometric(isis::Driver& driver) {
    if (driver.Declared(PIX_TAG_PHOTOMETRIC)) return;
    PIXDRVHANDLE* handle = driver.Handle();
    if (!handle || !handle->Own.lpCode) return;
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

int OpenDevice(isis::Driver& driver, const Device& device, const Options& o, Opened* opened,
               Failure* failure) {
    *opened = Opened::No;
    Selection selection;
    selection.Choose(device);
    const int32_t status = driver.Open();
    if (!o.set_default) selection.Restore();
    if (status != 0) {
        *failure = DescribeStatus(status, Stage::Open, &driver);
        return failure->exit_status;
    }
    *opened = Opened::Yes;
    DeclarePhotometric(driver);
    if (!ApplySettings(driver, o, failure)) return failure->exit_status;
    return kExitOk;
}

int ScanOnce(isis::Driver& driver, AspiBus& bus, const Options& o, const Device& device,
             const OutputPlan& plan, Opened* opened, Failure* failure) {
    int status = OpenDevice(driver, device, o, opened, failure);
    if (status == kExitOk) status = ScanPages(driver, bus, o, plan, failure);
    if (*opened == Opened::Yes) driver.Close();
    return status;
}

}  // namespace lmscan
