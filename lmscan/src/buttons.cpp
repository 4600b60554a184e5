// lmscan buttons: watch the scanners' push buttons and act on each press.
//
// The scanner access library is bound directly (ScannerLibrary). InitialButton
// starts it with the chosen scanner selected; CheckPushButton, polled, looks
// at the selected scanner first and then at every scanner with buttons, and a
// press on another scanner makes that one the selected scanner and switches
// ButtonOwner between 1 and 2. So the watcher knows the pressed scanner from
// the owner code: the same code is the selected scanner again, a new code a
// scanner other than it, the first one in bus order whose press is latched
// (lmscan reads the latches itself; with two scanners with buttons it is
// simply the other one). ReadPushButton then gives the button (byte 1) and
// ResetPushButton clears the latch of the pressed scanner.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "devices.h"
#include "errors.h"
#include "exit_status.h"
#include "isis/host.h"
#include "lmclient/button_probe.h"
#include "lmplat/platform.h"
#include "options.h"
#include "page_loop.h"
#include "scanlib.h"
#include "session.h"
#include "simbus.h"
#include "system.h"

namespace lmscan {

namespace {

constexpr uint32_t kLostIntervalMs = 1000;  // at least this while a scanner is not answering
constexpr uint32_t kSliceMs = 20;           // a signal ends a wait within this

// Some values in this text are set elsewhere: the 1000 ms is kLostIntervalMs and the default
// button-%d.pnm comes from OutputPattern. Change them together.
std::string ButtonsUsage() {
    return R"(Usage: lmscan buttons [OPTION]...
Watch the push buttons of every scanner that has them, print one line per
press on standard output and act on it:

  lumedra:0:2 button 1 (owner 1)
  lumedra:0:2 scanned button-1.png

(the device, the button, and the library's owner code, which alternates
between 1 and 2 when the press comes from another scanner than the last
one). Messages go to standard error. Without --on or --scan-on a press is
only printed.

Watching:
  -d, --device-name DEVICE   the scanner selected first (owner 1), as for a
                             scan; presses on every scanner are seen
      --interval MS          look at the buttons every MS milliseconds
                             (default 200; at least 1000 while a scanner is
                             not answering)
      --count K              end after K presses
      --timeout MS           end after MS milliseconds
  -h, --help                 this text

Actions (in this order: the scan, then the commands in the order given):
      --scan-on N            on a press of button N (1-4, or "any") scan a
                             page from the pressed scanner with the scan
                             settings below (lmscan --help) into -o PATTERN;
                             repeat for more buttons
  -o, --output-file PATTERN  the scans' files, PATTERN with %d for a number
                             counted from --batch-start (default 1), names that
                             exist skipped (default button-%d.pnm)
      --on N=COMMAND         on a press of button N (1-4, or "any") run
                             COMMAND through the shell (/bin/sh -c; cmd /c on
                             Windows) with LMSCAN_DEVICE (lumedra:A:T),
                             LMSCAN_BUTTON, LMSCAN_OWNER and, after a scan,
                             LMSCAN_OUTPUT (the file) in its environment;
                             repeat for more commands. A status other than 0
                             is reported.

Scan settings and output format as for a scan: --mode, --resolution,
--source, --paper, -l, -t, -x, -y, --brightness, --contrast, --halftone,
--invert, --format, --skip-blank, -p, -v.

Simulated scanners: the --sim-* options of lmscan --help, applied to every
simulated scanner with buttons (--sim-control and --sim-latency once), and
      --sim-at MS:LINE       the control line LINE MS milliseconds after the
                             watch began (on the platform's clock, so with
                             --sim-virtual-clock at once), e.g.
                             --sim-at "500:dev 0 2 press 1"; repeat

Examples:
  lmscan buttons --scan-on 1 --mode color --resolution 300 -o 'scan-%d.png'
  lmscan buttons --scan-on any -o 'page-%03d.pdf' --on 'any=lpr "$LMSCAN_OUTPUT"'
  lmscan buttons --on '2=notify-send "button $LMSCAN_BUTTON on $LMSCAN_DEVICE"'

Exit status:
  0    ended by --count, --timeout, or by SIGINT or SIGTERM (Ctrl+C); the scan and the
       commands of a press in hand are finished first
  2    bad command line
  3    no scanner, no scanner with push buttons, or the library cannot start
  4    the first scan's file cannot be written
  130  a second SIGINT or SIGTERM cut a scan short (the page was ended, no
       file is left)
A scan or a command that fails is reported and the watch goes on.
)";
}

// Returns the status it is given, so that a caller can report and return in one statement; where
// the watch goes on, 0 is passed and ignored. Messages use standard error because standard output
// carries the lines for presses and scans.
int Report(const std::string& message, int status) {
    std::fprintf(stderr, "lmscan: %s\n", message.c_str());
    return status;
}

// -o, or button-%d with the format's usual extension.
std::string OutputPattern(const Options& o) {
    if (!o.output.empty()) return o.output;
    const Format format = o.format.value_or(Format::Pnm);
    return std::string("button-%d.") + (format == Format::Tiff   ? "tif"
                                        : format == Format::Png  ? "png"
                                        : format == Format::Jpeg ? "jpg"
                                        : format == Format::Pdf  ? "pdf"
                                                                 : "pnm");
}

// A button that could not be read arrives as 0, and "any" matches that as well.
bool Matches(int wanted, int button) { return wanted == kAnyButton || wanted == button; }

// The polling loop and what it remembers between looks. Run asks the library for a press; Press
// finds the scanner, reads and clears the button, then scans and runs commands. NotAnswering and
// Answering follow scanners that go away and return. devices_, buttons_ and lost_ are parallel,
// with one entry per scanner at the same index. The options, bus, driver and library are held by
// reference and must outlive the watcher.
class Watcher {
public:
    Watcher(const Options& b, AspiBus& bus, isis::Driver& driver, ScannerLibrary& library,
            std::vector<Device> devices, std::vector<bool> buttons, size_t selected)
        : b_(b),
          bus_(bus),
          driver_(driver),
          library_(library),
          devices_(std::move(devices)),
          buttons_(std::move(buttons)),
          selected_(selected),
          next_number_(b.batch_start) {}

    int Run();

private:
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
    // gives 32 ms.
    uint32_t Elapsed() const { return plat_tick_count() - start_; }
    void ApplyDueControls();
    void Wait(uint32_t ms);
    void NotAnswering();
    void Answering();
    void Rediscover();
    size_t PressedScanner(uint16_t code);
    // Handles one press; false when the watch is to end (status in status_).
    bool Press(uint16_t code);
    std::string Scan(const Device& device, int button, bool* ok);

    const Options& b_;
    AspiBus& bus_;
    isis::Driver& driver_;
    ScannerLibrary& library_;
    std::vector<Device> devices_;
    std::vector<bool> buttons_;
    // Index of the scanner the library has selected. It has to follow the library's own switch on
    // each press, or the next unchanged owner code would be put down to the wrong scanner.
    size_t selected_;
    uint16_t owner_ = 1;  // ButtonOwner at the library's load
    uint32_t start_ = 0;
    // Index of the first --sim-at entry not yet sent.
    size_t next_control_ = 0;
    // Scanners already reported as not answering. The initialiser reads devices_, so this member
    // has to stay declared after it.
    std::vector<bool> lost_ = std::vector<bool>(devices_.size(), false);
    bool failing_ = false;  // the check fails and every scanner answers
    // Set when a lost scanner has returned; Run acts on it after handling any press found in the
    // same look.
    bool rediscover_ = false;
    int next_number_;
    int presses_ = 0;
    // What Run returns; it changes only when a scan is cut short by an interrupt.
    int status_ = kExitOk;
};

void Watcher::ApplyDueControls() {
    // Sends everything that has come due, in list order, so a slow pass catches up: at 900 ms,
    // entries for 500 and 800 both go out now. An entry that is not due holds back those behind
    // it.
    while (next_control_ < b_.sim_at.size() && Elapsed() >= b_.sim_at[next_control_].first) {
        std::string reply;
        if (!bus_.Control(b_.sim_at[next_control_].second, &reply))
            Report("--sim-at " + b_.sim_at[next_control_].second + ": " + reply, 0);
        // Moves on after a refused line too, so it is reported once and not retried.
        ++next_control_;
    }
}

// Sleeps in short slices so that a signal is noticed soon: 50 ms becomes slices of 20, 20 and 10.
// The test above the sleep keeps ms - passed from going below zero.
void Watcher::Wait(uint32_t ms) {
    const uint32_t begin = plat_tick_count();
    while (!InterruptPending()) {
        const uint32_t passed = plat_tick_count() - begin;
        if (passed >= ms) return;
        plat_sleep(std::min(kSliceMs, ms - passed));
    }
}

// The check failed: name the scanners that do not answer, each once.
void Watcher::NotAnswering() {
    bool any = false;
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (!buttons_[i]) continue;
        // A scanner already lost is not probed again, but still sets any, because it explains the
        // failed check.
        if (lost_[i] ||
            !lmclient::ProbeScanner(bus_, devices_[i].adapter, devices_[i].target).answers) {
            if (!lost_[i]) Report(devices_[i].Name() + " is not answering; waiting for it", 0);
            lost_[i] = any = true;
        }
    }
    // With every scanner answering, the fault lies elsewhere and the library's own text is given.
    // failing_ keeps this to one message for a run of failures.
    if (!any && !failing_)
        Report("the push buttons cannot be read (" + library_.LastErrorText() + "); trying again",
               0);
    // Cleared when a scanner is away, so that Answering announces that scanner and not a general
    // recovery.
    failing_ = !any;
}

// Called after a check that worked. Such a check does not prove that each lost scanner is back, so
// every one is probed, and those still silent stay lost.
void Watcher::Answering() {
    bool back = false;
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (!lost_[i] ||
            !lmclient::ProbeScanner(bus_, devices_[i].adapter, devices_[i].target).answers)
            continue;
        lost_[i] = false;
        back = true;
        Report(devices_[i].Name() + " is back", 0);
    }
    // Combined with the old value so that a pending request is not dropped.
    rediscover_ = rediscover_ || back;
    if (failing_) Report("the push buttons answer again", 0);
    failing_ = false;
}

// A scan while a scanner was away opened the driver, whose start looks for
// the scanners again and leaves out one that does not answer: once it is
// back (and its press, if that is what the check found, is handled) the
// library looks for them again, the selection kept.
void Watcher::Rediscover() {
    rediscover_ = false;
    // The selected scanner is chosen only around the library's search, then the earlier choice is
    // put back. This keeps selected_ in step with the library.
    Selection selection;
    selection.Choose(devices_[selected_]);
    library_.InitializeScanner();
    selection.Restore();
}

// Turns an owner code into an index and remembers the code, so call it exactly once per press and
// before the latch is cleared.
size_t Watcher::PressedScanner(uint16_t code) {
    // An unchanged code means the selected scanner again, and no latch needs to be read.
    if (code == owner_) return selected_;
    owner_ = code;
    std::vector<size_t> others;
    for (size_t i = 0; i < devices_.size(); ++i)
        if (buttons_[i] && i != selected_) others.push_back(i);
    // Say scanner 0 is selected, 1 and 2 have buttons and the code changes: if only 2 is latched
    // the result is 2, if both are it is 1.
    for (size_t i : others)
        if (lmclient::ButtonLatched(bus_, devices_[i].adapter, devices_[i].target)) return i;
    // No latch was seen. A single other scanner must be the one; with several there is nothing to
    // tell them apart, and the selection stays.
    return others.size() == 1 ? others.front() : selected_;
}

// Returns the file's name and sets *ok, or reports the failure and returns an empty name so that
// the watch can continue.
std::string Watcher::Scan(const Device& device, int button, bool* ok) {
    *ok = false;
    // Works on a copy, so the pattern in b_ is still there for the next press.
    Options o = b_;
    const std::string pattern = OutputPattern(o);
    // The first free number from the last one written: a failed scan leaves
    // no file and its number goes to the next scan.
    std::string file = PageFileName(pattern, next_number_);
    while (NameTaken(file)) file = PageFileName(pattern, ++next_number_);
    o.output = file;
    OutputPlan plan;
    Failure failure;
    Opened opened = Opened::No;
    int status = PlanOutput(o, &plan, &failure) ? kExitOk : failure.exit_status;
    if (status == kExitOk) {
        // Deferral covers only the scan itself, so that a first signal lets the page finish. It is
        // switched off again whatever ScanOnce returns.
        DeferInterrupt(true);
        status = ScanOnce(driver_, bus_, o, device, plan, &opened, &failure);
        DeferInterrupt(false);
    }
    if (status != kExitOk) {
        Report(device.Name() + " button " + std::to_string(button) + ": " + failure.message, 0);
        // Only an interrupted scan changes the watch's exit status, and Press then ends the watch;
        // other failures are just reported.
        if (status == kExitInterrupted) status_ = kExitInterrupted;
        return {};
    }
    // The number is used up only by a successful scan.
    ++next_number_;
    std::printf("%s scanned %s\n", device.Name().c_str(), file.c_str());
    std::fflush(stdout);
    *ok = true;
    return file;
}

// The order is fixed: PressedScanner reads the latches, ReadPushButton the button, and only then
// does ResetPushButton clear the press. Clearing first would lose both answers.
bool Watcher::Press(uint16_t code) {
    selected_ = PressedScanner(code);
    const Device& device = devices_[selected_];
    uint8_t state[16] = {};
    // 0 stands for a button that could not be read; it is printed as "?" but still counts as a
    // press.
    const int button = library_.ReadPushButton(state) ? state[1] : 0;
    library_.ResetPushButton();
    ++presses_;
    std::printf("%s button %s (owner %u)\n", device.Name().c_str(),
                button ? std::to_string(button).c_str() : "?", static_cast<unsigned>(code));
    // Flushed at once, since a program reading this through a pipe would otherwise see the press
    // only when the buffer fills.
    std::fflush(stdout);

    std::string output;
    // One press makes at most one scan, even if both its number and "any" were given.
    if (std::any_of(b_.scan_on.begin(), b_.scan_on.end(),
                    [&](int wanted) { return Matches(wanted, button); })) {
        bool scanned = false;
        output = Scan(device, button, &scanned);
        if (status_ == kExitInterrupted) return false;
    }
    // Commands run after a failed scan as well, with LMSCAN_OUTPUT empty; only an interrupted scan
    // skips them.
    for (const ButtonAction& action : b_.on_press) {
        if (!Matches(action.button, button)) continue;
        std::string error;
        const int status = RunShellCommand(action.command,
                                           {{"LMSCAN_DEVICE", device.Name()},
                                            {"LMSCAN_BUTTON", std::to_string(button)},
                                            {"LMSCAN_OWNER", std::to_string(code)},
                                            {"LMSCAN_OUTPUT", output}},
                                           &error);
        // Below zero there is no exit status from the command, only the text in error; above zero
        // the command ran and its own status is named.
        if (status < 0)
            Report(device.Name() + " button " + std::to_string(button) + ": " + error, 0);
        else if (status != 0)
            Report(device.Name() + " button " + std::to_string(button) +
                       ": the command ended with status " + std::to_string(status),
                   0);
    }
    // With a count of 3 the third press returns false, after its scan and commands are done.
    // Without a count the watch never ends here.
    return !(b_.press_count && presses_ >= *b_.press_count);
}

// Each pass looks at the time limit, sends due control lines, checks for a press, and handles it.
// Signals are looked at between passes and within Wait, so a press in hand is completed first.
int Watcher::Run() {
    start_ = plat_tick_count();
    while (!InterruptPending()) {
        if (b_.timeout_ms && Elapsed() >= static_cast<uint32_t>(*b_.timeout_ms)) {
            Report("stopped after " + std::to_string(*b_.timeout_ms) + " ms (--timeout), " +
                       std::to_string(presses_) + (presses_ == 1 ? " press" : " presses"),
                   0);
            return status_;
        }
        // Comes before the check, so that a simulated press that is due can be found in the same
        // pass.
        ApplyDueControls();
        uint16_t code = 0;
        if (!library_.CheckPushButton(&code)) {
            NotAnswering();
            // The longer of the two waits: an interval of 200 becomes 1000 while the check fails,
            // one of 5000 stays 5000.
            Wait(std::max<uint32_t>(static_cast<uint32_t>(b_.interval_ms), kLostIntervalMs));
            continue;
        }
        // Skips the probing in the normal case, when nothing was reported as failing or lost.
        if (failing_ || std::find(lost_.begin(), lost_.end(), true) != lost_.end()) Answering();
        if (code != 0 && !Press(code)) return status_;
        if (rediscover_) Rediscover();
        // After a press the next look follows without a wait, so presses on several scanners are
        // handled back to back.
        if (code == 0) Wait(static_cast<uint32_t>(b_.interval_ms));
    }
    Report("stopped after " + std::to_string(presses_) + (presses_ == 1 ? " press" : " presses"),
           0);
    return status_;
}

// The documents and feeders for every simulated scanner with buttons, the
// controls and the latency once (with the selected scanner).
int PrepareSimulatedScanners(AspiBus& bus, const Options& o, const std::vector<Device>& devices,
                             const std::vector<bool>& buttons, size_t selected) {
    std::string error;
    if (!bus.Prepare(o, devices[selected].adapter, devices[selected].target, &error))
        return Report(error, kExitUsage);
    // The selected scanner was prepared above with the full options. The copy for the others drops
    // the controls and the latency, which would otherwise be applied again for each scanner.
    Options others = o;
    others.sim_controls.clear();
    others.sim_latency.reset();
    for (size_t i = 0; i < devices.size(); ++i)
        if (i != selected && buttons[i] &&
            !bus.Prepare(others, devices[i].adapter, devices[i].target, &error))
            return Report(error, kExitUsage);
    return kExitOk;
}

// InitialButton with `device` selected, so that it is owner 1.
int StartWatching(ScannerLibrary& library, const Device& device) {
    std::string error;
    if (!library.Load(&error)) return Report(error, kExitNoDevice);
    BUTTONINFO info{};
    Selection selection;
    selection.Choose(device);
    const int32_t ready = library.InitialButton(&info);
    // Restored before the result is tested, so the earlier selection comes back on both paths.
    selection.Restore();
    if (!ready)
        return Report("the push buttons cannot be watched: " + library.LastErrorText(),
                      kExitNoDevice);
    // Only a message: other scanners may have buttons, and RunButtons gives up only when none has.
    if (!(info.Status & 2))
        Report(device.Name() + " (" + device.Description() + ") has no push buttons", 0);
    return kExitOk;
}

// The scanners with buttons, named for the message that the watch begins.
std::string WatchedScanners(const std::vector<Device>& devices, const std::vector<bool>& buttons) {
    // An empty result means that no scanner has buttons; RunButtons uses it as that test.
    std::string watched;
    for (size_t i = 0; i < devices.size(); ++i)
        if (buttons[i])
            watched += (watched.empty() ? "" : ", ") + devices[i].Name() + " (" +
                       devices[i].Description() + ")";
    return watched;
}

// With --scan-on, the first file can be written before anything is watched.
int CheckFirstFile(const Options& o) {
    // Without --scan-on nothing is written, so there is no file to check.
    if (o.scan_on.empty()) return kExitOk;
    Options first = o;
    first.output = PageFileName(OutputPattern(o), o.batch_start);
    OutputPlan plan;
    Failure failure;
    if (!PlanOutput(first, &plan, &failure)) return Report(failure.message, failure.exit_status);
    return kExitOk;
}

}  // namespace

// Sets everything up in the order it depends on: platform, bus, driver, device list, then the
// library, and the watcher last. Each step reports its own failure and returns the exit status for
// it.
int RunButtons(int argc, char** argv) {
    Options o;
    std::string error;
    if (!ParseCommandLine(Command::Buttons, argc, argv, &o, &error))
        return Report(error, kExitUsage);
    // Help is answered before the platform or any scanner is touched, so it works with none
    // attached.
    if (o.help) {
        std::fputs(ButtonsUsage().c_str(), stdout);
        return kExitOk;
    }
    InstallInterruptHandler();
    SetUpPlatform(o);

    AspiBus bus;
    // --sim-at alone also asks for simulated scanners, since its lines are control lines for them.
    const bool simulated = o.UsesSimulator() || !o.sim_at.empty();
    if (Failure opened; OpenBus(bus, o, simulated, &opened) != kExitOk)
        return Report(opened.message, opened.exit_status);

    std::unique_ptr<isis::Driver> driver = isis::Driver::Load("LUMEDRA", &error);
    if (!driver) return Report("the LUMEDRA driver cannot be loaded: " + error, kExitNoDevice);
    std::vector<Device> devices;
    std::string remembered;
    Failure chosen;
    if (ListDevices(*driver, bus, &devices, &remembered, &chosen) != kExitOk)
        return Report(chosen.message, kExitNoDevice);
    const Device* device = ChooseDevice(devices, o.device, remembered, &chosen);
    if (!device) return Report(chosen.message, chosen.exit_status);
    // ChooseDevice returns a pointer into devices, so the difference is its index. The vector must
    // not grow or be moved from while device is in use.
    const size_t selected = static_cast<size_t>(device - devices.data());

    // One entry per device, pushed for those without buttons too, so that the indexes of the two
    // vectors agree.
    std::vector<bool> buttons;
    for (const Device& d : devices)
        buttons.push_back(lmclient::ProbeScanner(bus, d.adapter, d.target).buttons);
    if (simulated) {
        if (const int status = PrepareSimulatedScanners(bus, o, devices, buttons, selected);
            status != kExitOk)
            return status;
    }
    ScannerLibrary library;
    if (const int status = StartWatching(library, *device); status != kExitOk) return status;
    const std::string watched = WatchedScanners(devices, buttons);
    if (watched.empty()) return Report("no scanner with push buttons", kExitNoDevice);
    // A bad output name is found now, before the watch, and not at the first press.
    if (const int status = CheckFirstFile(o); status != kExitOk) return status;

    Report("watching the push buttons of " + watched + " every " + std::to_string(o.interval_ms) +
               " ms",
           0);
    // devices is copied into the watcher and not moved, because device still points into it for
    // the log below.
    Watcher watcher(o, bus, *driver, library, devices, buttons, selected);
    const int status = watcher.Run();
    // A log that cannot be written is reported, but the exit status stays that of the watch.
    if (!o.sim_log.empty() && !bus.WriteLog(o.sim_log, device->adapter, device->target, &error))
        Report(error, 0);
    return status;
}

}  // namespace lmscan
