#include "errors.h"

#include "exit_status.h"
#include "lmclient/scanner_library.h"
#include "lmplat/platform.h"
#include "lumedra/isis_errors.h"

namespace lmscan {

namespace {

std::string DriverString(isis::Driver* driver, uint32_t id) {
    if (!driver || !driver->Instance()) return {};
    char buf[256] = {};
    const int n =
        plat_load_string(static_cast<plat_module>(driver->Instance()), id, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The library's path under the Windows directory, in the driver's strings.
constexpr uint32_t kLibraryPathString = 4750;

}  // namespace

bool SettingsRefused(isis::Driver* driver, std::string* what) {
    const std::string name = DriverString(driver, kLibraryPathString);
    char windows[260] = {};
    const uint32_t length = plat_windows_directory(windows, sizeof windows);
    if (name.empty() || length == 0 || length >= sizeof windows) return false;
    // Loaded already by the driver: this is the same module, with its status.
    const plat_module library = plat_load_library((std::string(windows, length) + name).c_str());
    if (!library) return false;
    const int32_t code = lmclient::LastStatusOf(reinterpret_cast<LMASPI32_GetScannerStatusEx_PROC>(
        plat_get_proc(library, "GetScannerStatusEx")));
    plat_free_library(library);
    // The library's codes of an illegal request (from the sense data), and
    // its own for settings that were refused.
    switch (code) {
        case ERR_INVALID_COMMAND:
        case ERR_INVALID_CDB_FIELD:
            *what = "a request it does not take";
            return true;
        case ERR_PARAMETER_NOT_SUPPORTED:
            *what = "a setting it does not support";
            return true;
        case ERR_INVALID_PARAMETER:
            *what = "a value it does not take";
            return true;
        case ERR_INVALID_WINDOWS:
            *what = "a combination it does not take";
            return true;
        case ERR_PARAMETERS_REFUSED:
            *what = "the settings of the page";
            return true;
        default:
            return false;
    }
}

Failure DescribeStatus(int32_t status, Stage stage, isis::Driver* driver, bool flatbed_available) {
    const int32_t error = PixStatusError(status);
    const std::string number = " (ISIS error " + std::to_string(error) + ")";
    switch (error) {
        case LM_ERR_LIBRARY:
            return {
                "the scanner access library cannot be loaded (ZIVADOR\\SCANDRV\\LMASPI32.DLL "
                "in the Windows directory): reinstall the driver" +
                    number,
                kExitNoDevice};
        case LM_ERR_DRIVER_INIT: {
            std::string text = DriverString(driver, 4900);
            if (text.empty()) text = "the scanner access library cannot start (no ASPI?)";
            return {text + number, kExitNoDevice};
        }
        case LM_ERR_ABILITY:
            return {
                "the scanner's abilities cannot be read: check the scanner and try again" + number,
                kExitNoDevice};
        case LM_ERR_SCANNER_NOT_FOUND:
            return {
                "no scanner found: check power, cable and SCSI ID (lmscan -L lists the "
                "scanners)" +
                    number,
                kExitNoDevice};
        case LM_ERR_NO_ASPI:
            return {
                "the ASPI library (wnaspi32.dll) cannot be loaded: check the installation" + number,
                kExitNoDevice};
        case LM_ERR_NO_PAPER:
            return {std::string("feeder empty: load paper") +
                        (flatbed_available ? " or use --source flatbed" : "") + number,
                    kExitNoPaper};
        case LM_ERR_FEEDER_STATUS:
            return {"paper jam in the feeder: clear the paper path and scan again" + number,
                    kExitPaperPath};
        case LM_ERR_FEEDER_COVER:
            return {"the feeder cover is open: close it and scan again" + number, kExitPaperPath};
        case LM_ERR_FEEDER_FAULT:
            return {"the feeder reports a fault: check the feeder and scan again" + number,
                    kExitPaperPath};
        case LM_ERR_PARAMETERS:
        case LM_ERR_WAIT_RETRY:
            return {
                "the scanner is busy and refused the scan settings: wait and try again" + number,
                kExitFailure};
        case LM_ERR_NO_MEMORY:
            return {"out of memory" + number, kExitFailure};
        case LM_ERR_NO_DATA:
            return {"the page has no image data left" + number, kExitFailure};
        case LM_ERR_STATUS_131:
        case LM_ERR_STATUS_132:
        case LM_ERR_STATUS_1_3:
            return {"the scanner reports a failure: switch it off and on and try again" + number,
                    kExitFailure};
        case LM_ERR_NO_SCANNER:
            if (stage == Stage::Open)
                return {
                    "the scanner does not answer or is not supported: check power, cable and "
                    "SCSI ID (lmscan -L)" +
                        number,
                    kExitNoDevice};
            if (stage == Stage::Read)
                return {
                    "the scanner stopped answering during the page: check power and cable" + number,
                    kExitDeviceLost};
            return {"the scanner failed: check power and cable and try again" + number,
                    kExitDeviceLost};
        case PIX_ERR_UNKNOWN_TAG:
            return {"the driver does not offer this setting" + number, kExitUsage};
        case PIX_ERR_NOT_ALLOWED:
            return {"the scanner does not offer this value" + number, kExitUsage};
        case PIX_ERR_WRONG_TYPE:
        case PIX_ERR_BAD_ARGUMENT:
        case PIX_ERR_NOT_SUPPORTED:
        case PIX_ERR_NESTING:
            return {"the ISIS framework refused a request" + number, kExitFailure};
        case PIX_ERR_SETTINGS_WRITE:
            return {
                "the ISIS settings file (PIXENV.INI in the Windows directory) cannot be "
                "written" +
                    number,
                kExitFailure};
        default:
            break;
    }
    std::string text = isis::ErrorText(status);
    if (text.empty()) text = "ISIS error " + std::to_string(error);
    return {text, kExitFailure};
}

}  // namespace lmscan
