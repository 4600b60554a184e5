// lmscan: scan pages through the LUMEDRA ISIS driver.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "choose.h"
#include "commands.h"
#include "device_format.h"
#include "devices.h"
#include "errors.h"
#include "exit_status.h"
#include "isis/host.h"
#include "lmplat/platform.h"
#include "options.h"
#include "page_loop.h"
#include "scan_test.h"
#include "session.h"
#include "simbus.h"
#include "system.h"
#include "tags.h"

namespace lmscan {
namespace {

// The return value is the failure's own exit status, so a caller can print the message and end the
// run in one return statement.
int Report(const Failure& failure) {
    std::fprintf(stderr, "lmscan: %s\n", failure.message.c_str());
    return failure.exit_status;
}

int Report(const std::string& message, int status) { return Report(Failure{message, status}); }

// -V: the program's version, and the driver's name and version (string 128
// of its resources).
int ShowVersion() {
    std::printf("lmscan 1.0, an ISIS host of the LUMEDRA driver\n");
    std::string error;
    std::unique_ptr<isis::Driver> driver = isis::Driver::Load("LUMEDRA", &error);
    if (!driver) return Report("the LUMEDRA driver cannot be loaded: " + error, kExitNoDevice);
    char name[128] = {};
    // A driver without an instance handle or without string 128 only loses this line; the status
    // stays 0 because the driver did load.
    if (driver->Instance() &&
        plat_load_string(static_cast<plat_module>(driver->Instance()), 128, name, sizeof name) > 0)
        std::printf("LUMEDRA: %s (%s)\n", name, driver->Path().c_str());
    return kExitOk;
}

// The answers that need the driver's device list but no opened scanner:
// the selection dialog's choice (kept in o.device for the rest of the run),
// -L and --default-paper. A status when the run ends here.
std::optional<int> AnswerFromTheList(isis::Driver& driver, const std::vector<Device>& devices,
                                     const std::string& remembered, Options& o) {
    Failure failure;
    if (o.choose_scanner) {
        // The choice lands in o.device before the branches below and before the ChooseDevice call
        // in Run, so both then treat it like a device given with -d.
        if (!RunSelectionDialog(&o.device, &failure)) return Report(failure);
        if (o.verbose) std::fprintf(stderr, "lmscan: chosen: %s\n", o.device.c_str());
    }
    if (o.list_format) {
        // With no devices the explanation goes to stderr, so a script reading stdout gets nothing
        // but the formatted list.
        if (devices.empty()) std::fputs(ListText(devices, remembered).c_str(), stderr);
        std::fputs(FormattedList(devices, *o.list_format).c_str(), stdout);
        return kExitOk;
    }
    if (o.list) {
        std::string text = ListText(devices, remembered);
        if (o.choose_scanner) text = MarkChosen(text, devices, FindDevice(devices, o.device));
        std::fputs(text.c_str(), stdout);
        return kExitOk;
    }
    // Setting the paper turns on the show branch below, so the run prints what the driver reports
    // after the change and ends there.
    if (o.default_paper_set) {
        if (!SetDefaultPaper(driver, *o.default_paper_set, &failure)) return Report(failure);
        o.default_paper_show = true;
    }
    if (o.default_paper_show) {
        std::printf("%s\n", DefaultPaper(driver).c_str());
        return kExitOk;
    }
    // An empty optional lets Run go on to choose a device, with o.device possibly filled in by the
    // dialog.
    return std::nullopt;
}

// --set-default: the device given with -d becomes the driver's remembered
// default; only a device of the driver's own list can be remembered.
int RememberDevice(isis::Driver& driver, const Device& device, const Options& o) {
    // Without this check the device that ChooseDevice picked by default would be stored. A choice
    // made in the dialog also passes, since it fills o.device.
    if (o.device.empty()) return Report("--set-default needs -d DEVICE", kExitUsage);
    if (!device.listed)
        return Report(device.Name() +
                          " is not in the driver's device list and cannot be "
                          "remembered",
                      kExitUsage);
    // 800 writes lmdrv32.ini: not between another process's selection and
    // its open.
    const lmclient::SelectionLock lock;
    if (!lock.held())
        return Report(
            "the scanner selection cannot be locked (" + lmclient::SelectionFile() + ".select)",
            kExitNoDevice);
    // The lock object lives until the function returns, so it is still held during this write. The
    // driver gets the display text, not the Name() shown in messages.
    const isis::Status s = driver.SetText(PIX_TAG_DEFAULT_DEVICE, device.display);
    if (!s.ok()) return Report(DescribeStatus(s.raw, Stage::Setting, &driver));
    return kExitOk;
}

// --help -d, -A and --abilities: what the opened scanner offers (the usage
// came before). -n: the settings applied to the opened scanner, nothing
// more.
int DescribeDevice(isis::Driver& driver, AspiBus& bus, const Device& device, const Options& o,
                   Opened* opened, Failure* failure) {
    const int status = OpenDevice(driver, bus, device, o, opened, failure);
    // With -n alone none of the three flags is set: nothing is printed and the status of
    // OpenDevice is the whole answer.
    if (status == kExitOk && (o.help || o.abilities || o.all_options)) {
        std::printf("%sOptions specific to device `%s' (%s):\n", o.help ? "\n" : "",
                    device.Name().c_str(), device.Description().c_str());
        if (o.abilities) std::fputs(AbilitiesText(driver).c_str(), stdout);
        if (o.help) std::fputs(ScannerOptionsText(driver).c_str(), stdout);
        if (o.all_options) std::fputs(AllTagsText(driver).c_str(), stdout);
    }
    // Closing depends on *opened and not on status, so a scanner that did open is closed on
    // failure too. *opened keeps its value, which Run still needs for the simulator log.
    if (*opened == Opened::Yes) driver.Close();
    return status;
}

int Run(int argc, char** argv) {
    Options o;
    std::string error;
    if (!ParseOptions(argc, argv, &o, &error)) return Report(error, kExitUsage);
    if (o.help) {
        std::fputs(UsageText().c_str(), stdout);
        // The usage is flushed before the driver and scanner are touched, so it comes out ahead of
        // any error printed to stderr later.
        std::fflush(stdout);
        if (o.device.empty()) return kExitOk;
    }
    InstallInterruptHandler();
    SetUpPlatform(o);
    if (o.version) return ShowVersion();

    OutputPlan plan;
    Failure failure;
    // True only when pages will be written, so that an unusable output ends the run before the bus
    // is opened. The dialog and --set-default are not listed because a scan can follow them.
    const bool scans = !o.help && !o.list && !o.list_format && !o.all_options && !o.abilities &&
                       !o.default_paper_show && !o.default_paper_set && !o.dont_scan &&
                       !o.test_scan;
    if (scans && !PlanOutput(o, &plan, &failure)) return Report(failure);

    AspiBus bus;
    if (OpenBus(bus, o, o.UsesSimulator(), &failure) != kExitOk) return Report(failure);

    // Declared after bus, the driver is destroyed before it when Run returns.
    std::unique_ptr<isis::Driver> driver = isis::Driver::Load("LUMEDRA", &error);
    if (!driver) return Report("the LUMEDRA driver cannot be loaded: " + error, kExitNoDevice);

    // A device named by its position needs no listing of the others.
    const std::optional<Position> only =
        o.list || o.choose_scanner ? std::nullopt : NamedPosition(o.device);
    std::vector<Device> devices;
    std::string remembered;
    if (ListDevices(*driver, bus, &devices, &remembered, &failure, only) != kExitOk)
        return Report(failure);
    // The test is whether a status is present, not its value: an answered -L holds kExitOk, which
    // is 0, and still ends the run.
    if (const auto answered = AnswerFromTheList(*driver, devices, remembered, o)) return *answered;

    Failure chosen;
    const Device* device = ChooseDevice(devices, o.device, remembered, &chosen);
    if (!device) return Report(chosen.message, chosen.exit_status);
    // Success does not end the run; it goes on to the scan or whatever else was asked for.
    if (o.set_default) {
        if (const int status = RememberDevice(*driver, *device, o); status != kExitOk)
            return status;
    }
    // The simulator is prepared for one adapter and target, so this has to wait for the choice of
    // device and come before the open.
    if (o.UsesSimulator() && !bus.Prepare(o, device->adapter, device->target, &error))
        return Report(error, kExitUsage);

    Opened opened = Opened::No;
    int status = kExitOk;
    if (o.help || o.all_options || o.abilities || o.dont_scan) {
        status = DescribeDevice(*driver, bus, *device, o, &opened, &failure);
    } else if (o.test_scan) {
        status = TestScanOnce(*driver, bus, o, *device, &opened, &failure);
    } else {
        status = ScanOnce(*driver, bus, o, *device, plan, &opened, &failure);
    }
    // The failure is printed before the log is written, and a log that cannot be written is
    // reported without changing the returned status.
    if (status != kExitOk) Report(failure);
    if (opened == Opened::No) return status;
    if (!o.sim_log.empty() && !bus.WriteLog(o.sim_log, device->adapter, device->target, &error))
        Report(error, kExitUsage);
    return status;
}

}  // namespace
}  // namespace lmscan

int main(int argc, char** argv) {
    // Only the first argument can name a subcommand. Dropping one argument puts the command word
    // in the program name's place: "lmscan flash info" has argc 3, and RunFlash gets 2 with
    // "flash" as argv[0] and "info" as argv[1].
    if (argc > 1) {
        const std::string command = argv[1];
        if (command == "buttons") return lmscan::RunButtons(argc - 1, argv + 1);
        if (command == "flash") return lmscan::RunFlash(argc - 1, argv + 1);
    }
    return lmscan::Run(argc, argv);
}
