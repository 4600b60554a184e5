/*
 * Turns a failed ISIS status into a message and an exit status. DescribeStatus picks by error code
 * and, for some codes, by the stage of the run. Where the code alone says too little,
 * LibraryStatus asks the scanner access library for its own last status and RefusalReason words
 * it. SettingsRefused uses the same two to tell refused settings from other failures.
 */
#include "errors.h"

#include "exit_status.h"
#include "lmclient/scanner_library.h"
#include "lmplat/platform.h"
#include "lumedra/isis_errors.h"

namespace lmscan {

namespace {

// Gives an empty string for no driver, a driver without an instance, or a string that cannot be
// loaded, so callers need just one test.
std::string DriverString(isis::Driver* driver, uint32_t id) {
    if (!driver || !driver->Instance()) return {};
    char buf[256] = {};
    const int n =
        plat_load_string(static_cast<plat_module>(driver->Instance()), id, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The library's path under the Windows directory, in the driver's strings.
constexpr uint32_t kLibraryPathString = 4750;

// The scanner access library's status of its last failed call, asked of the
// library the driver loaded; 0 when there is none or no driver.
int32_t LibraryStatus(isis::Driver* driver) {
    // The driver's string is appended to the Windows directory as it stands, so it has to bring
    // its own leading separator.
    const std::string name = DriverString(driver, kLibraryPathString);
    char windows[260] = {};
    const uint32_t length = plat_windows_directory(windows, sizeof windows);
    // A length of the buffer size or more means the directory did not fit, and the path would be
    // cut short.
    if (name.empty() || length == 0 || length >= sizeof windows) return 0;
    // Loaded already by the driver: this is the same module, with its status.
    const plat_module library = plat_load_library((std::string(windows, length) + name).c_str());
    if (!library) return 0;
    // Read before the library is released below, while the function's address is sure to be valid.
    const int32_t code = lmclient::LastStatusOf(reinterpret_cast<LMASPI32_GetScannerStatusEx_PROC>(
        plat_get_proc(library, "GetScannerStatusEx")));
    // Balances the load above; the driver's own reference keeps the module in place.
    plat_free_library(library);
    return code;
}

// What the scanner said when it refused a command (the library's codes from
// its sense data); empty when it said nothing, as a scanner that no longer
// answers does (a command that failed without sense data).
std::string RefusalReason(int32_t code) {
    // The texts are phrases to follow a colon in Unanswered. An empty result also decides there
    // that the scanner counts as lost, so a code added here changes the exit status as well as the
    // wording.
    switch (code) {
        case ERR_NOT_READY:
            return "it is not ready";
        case ERR_FEEDER_JAM:
            return "paper jam in the feeder";
        case ERR_FEEDER_COVER_OPEN:
            return "the feeder cover is open";
        case ERR_VENDOR_80_03:
        case ERR_VENDOR_80_04:
        case ERR_VENDOR_80_05:
        case ERR_VENDOR_80_06:
            // The digit is worked out from the distance to the first code, which needs the four
            // codes to be consecutive: ERR_VENDOR_80_05 is 2 past the first, and 2 + 3 gives
            // 80/05.
            return "a fault of the feeder (sense 80/0" +
                   std::to_string(code - ERR_VENDOR_80_03 + 3) + ")";
        case ERR_TARGET_FAILURE:
            return "an internal failure";
        case ERR_LAMP_FAILURE:
            return "a lamp failure";
        case ERR_POSITIONING:
            return "a positioning error of the scan head";
        case ERR_INVALID_COMMAND:
        case ERR_INVALID_CDB_FIELD:
            return "a request it does not take";
        case ERR_PARAMETER_NOT_SUPPORTED:
            return "a setting it does not support";
        case ERR_INVALID_PARAMETER:
            return "a value it does not take";
        case ERR_INVALID_WINDOWS:
            return "a combination it does not take";
        case ERR_MESSAGE:
            return "a message error on the SCSI bus";
        default:
            return {};
    }
}

// Each phrase starts with a blank so it can be joined straight onto a sentence; Open adds nothing.
const char* During(Stage stage) {
    switch (stage) {
        case Stage::Read:
            return " during the page";
        case Stage::PageStart:
            return " at the page start";
        case Stage::NextPage:
            return " when asked for the next sheet";
        case Stage::Setting:
            return " when given a setting";
        case Stage::Open:
            break;
    }
    return "";
}

// A scanner that the driver no longer reaches after it was opened: one
// that refused a command says why; one that stopped answering is checked
// for power and cable.
Failure Unanswered(Stage stage, isis::Driver* driver, const std::string& number) {
    // A reason gives, for example, "the scanner refused a command at the page start: it is not
    // ready" and kExitFailure. Without one, the failure is kExitDeviceLost.
    const std::string reason = RefusalReason(LibraryStatus(driver));
    if (!reason.empty())
        return {
            std::string("the scanner refused a command") + During(stage) + ": " + reason + number,
            kExitFailure};
    return {std::string("the scanner stopped answering") + During(stage) +
                ": check power and cable" + number,
            kExitDeviceLost};
}

}  // namespace

// True only for the codes listed, with the reason in *what. On false *what is left untouched, and
// a missing driver or library ends there too, since LibraryStatus then gives 0.
bool SettingsRefused(isis::Driver* driver, std::string* what) {
    const int32_t code = LibraryStatus(driver);
    // The library's codes of an illegal request (from the sense data), and
    // its own for settings that were refused.
    switch (code) {
        case ERR_INVALID_COMMAND:
        case ERR_INVALID_CDB_FIELD:
        case ERR_PARAMETER_NOT_SUPPORTED:
        case ERR_INVALID_PARAMETER:
        case ERR_INVALID_WINDOWS:
            *what = RefusalReason(code);
            return true;
        // RefusalReason has no text for this code, so the wording is supplied here.
        case ERR_PARAMETERS_REFUSED:
            *what = "the settings of the page";
            return true;
        default:
            return false;
    }
}

// flatbed_available affects only the empty feeder's advice, and stage and driver matter only to
// some of the codes. The driver may be null: the lookups that use it then yield an empty text or a
// status of 0.
Failure DescribeStatus(int32_t status, Stage stage, isis::Driver* driver, bool flatbed_available) {
    const int32_t error = PixStatusError(status);
    // Shows the error part taken out of the status, not the whole status value.
    const std::string number = " (ISIS error " + std::to_string(error) + ")";
    switch (error) {
        case LM_ERR_LIBRARY:
            return {
                "the scanner access library cannot be loaded (ZIVADOR\\SCANDRV\\LMASPI32.DLL "
                "in the Windows directory): reinstall the driver" +
                    number,
                kExitNoDevice};
        case LM_ERR_DRIVER_INIT: {
            // The driver's own text is preferred; the fixed one stands in when there is no driver
            // or no such string.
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
            // An empty feeder has its own exit status, apart from the jam, open cover and feeder
            // fault below, so a script can tell running out of paper from a blocked path.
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
        // Both codes are reported as a busy scanner, with the advice to wait and an ordinary
        // failure status.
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
            // The same code means different things by stage. At Open no scanner has been reached
            // yet, so the advice is about finding one; later the scanner had answered before, and
            // Unanswered separates a refusal from a lost device.
            if (stage == Stage::Open)
                return {
                    "the scanner does not answer or is not supported: check power, cable and "
                    "SCSI ID (lmscan -L)" +
                        number,
                    kExitNoDevice};
            return Unanswered(stage, driver, number);
        // This and the next code are put down to the request, not the device, hence the usage exit
        // status.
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
        // Codes without a case of their own leave the switch for the framework's text below.
        default:
            break;
    }
    // Takes the full status, not the extracted error. The number is not appended to this text; it
    // appears only in the substitute used when the framework has no text.
    std::string text = isis::ErrorText(status);
    if (text.empty()) text = "ISIS error " + std::to_string(error);
    return {text, kExitFailure};
}

}  // namespace lmscan
