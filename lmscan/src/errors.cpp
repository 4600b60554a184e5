#include "errors.h"

#include "exit_status.h"
#include "lmplat/platform.h"

namespace lmscan {

namespace {

std::string DriverString(isis::Driver* driver, uint32_t id) {
    if (!driver || !driver->Instance()) return {};
    char buf[256] = {};
    const int n =
        plat_load_string(static_cast<plat_module>(driver->Instance()), id, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

Failure DescribeStatus(int32_t status, Stage stage, isis::Driver* driver, bool flatbed_available) {
    const int32_t error = PixStatusError(status);
    const std::string number = " (ISIS error " + std::to_string(error) + ")";
    switch (error) {
        case -4428:
            return {
                "the scanner access library cannot be loaded (ZIVADOR\\SCANDRV\\LMASPI32.DLL "
                "in the Windows directory): reinstall the driver" +
                    number,
                kExitNoDevice};
        case -4900: {
            std::string text = DriverString(driver, 4900);
            if (text.empty()) text = "the scanner access library cannot start (no ASPI?)";
            return {text + number, kExitNoDevice};
        }
        case -4431:
            return {
                "the scanner's abilities cannot be read: check the scanner and try again" + number,
                kExitNoDevice};
        case -4553:
            return {
                "no scanner found: check power, cable and SCSI ID (lmscan -L lists the "
                "scanners)" +
                    number,
                kExitNoDevice};
        case -4560:
            return {
                "the ASPI library (wnaspi32.dll) cannot be loaded: check the installation" + number,
                kExitNoDevice};
        case -4401:
            return {std::string("feeder empty: load paper") +
                        (flatbed_available ? " or use --source flatbed" : "") + number,
                    kExitNoPaper};
        case -4426:
            return {"paper jam in the feeder: clear the paper path and scan again" + number,
                    kExitPaperPath};
        case -4429:
            return {"the feeder cover is open: close it and scan again" + number, kExitPaperPath};
        case -4430:
            return {"the feeder reports a fault: check the feeder and scan again" + number,
                    kExitPaperPath};
        case -4501:
        case -4901:
            return {
                "the scanner is busy and refused the scan settings: wait and try again" + number,
                kExitFailure};
        case -4500:
            return {"out of memory" + number, kExitFailure};
        case -4522:
            return {"the page has no image data left" + number, kExitFailure};
        case -4410:
        case -4400:
        case -4432:
            return {"the scanner reports a failure: switch it off and on and try again" + number,
                    kExitFailure};
        case -4405:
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
