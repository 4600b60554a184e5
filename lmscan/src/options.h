// The command lines of lmscan (scanimage's conventions) taken apart: the
// scan's and those of its subcommands `buttons` and `flash`, through one
// table of options that says which command takes which.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image_writer.h"

namespace lmscan {

enum class Command { Scan, Buttons, Flash };

constexpr int kAnyButton = 0;  // --on any=..., --scan-on any
constexpr int kDefaultIntervalMs = 200;

// lmscan buttons --on N=COMMAND.
struct ButtonAction {
    int button = kAnyButton;
    std::string command;
};

struct Options {
    bool help = false;
    bool list = false;
    bool all_options = false;
    bool abilities = false;
    bool version = false;
    bool set_default = false;                // store -d as the remembered default device
    std::optional<std::string> list_format;  // -f: one line per scanner of these escapes
    bool choose_scanner = false;             // the device from the library's selection dialog
    std::string device;                      // -d

    // Scan settings; unset ones keep the driver's defaults.
    std::optional<std::string> mode;
    std::optional<int> resolution;
    std::optional<std::string> source;
    std::optional<std::string> paper;
    std::optional<double> left, top, width, height;  // millimetres
    std::optional<int> brightness, contrast, halftone;
    bool invert = false;
    bool dont_scan = false;  // -n: the settings applied, nothing scanned
    bool test_scan = false;  // -T: one page read through and checked, no file

    // The remembered paper size (setup tag 1537): show, or set to a name.
    bool default_paper_show = false;
    std::optional<std::string> default_paper_set;

    // Output.
    std::string output;  // empty: standard output
    std::optional<Format> format;
    bool batch = false;
    std::string batch_pattern;  // empty: out%d.<ext>
    int batch_start = 1;
    std::optional<int> batch_count;
    int batch_increment = 1;    // added to the page number after each page (not 0)
    bool batch_prompt = false;  // wait for a line on standard input before each page
    int jpeg_quality = kDefaultJpegQuality;
    std::optional<double> skip_blank;  // percent of ink below which a page is dropped
    bool progress = false;
    bool verbose = false;  // -v: path, pixel size, mode and resolution of each file

    // The simulated scanner (the ASPI stand-in in this process).
    std::vector<std::string> sim_scanners;  // "[A:T:]MODEL[,options]"
    std::optional<std::string> sim_document;
    std::vector<std::string> sim_feeder;  // documents, first fed first
    std::optional<int> sim_feeder_chart;
    std::optional<int> sim_latency;
    std::vector<std::string> sim_controls;                    // SimControl lines before the scan
    std::vector<std::pair<int, std::string>> sim_after_page;  // lines after page N
    std::string sim_log;                                      // command log written here at exit
    bool sim_virtual_clock = false;                           // waits and time-outs pass at once
    std::string sim_state;  // the bus configuration and the scanners' state kept here

    // lmscan buttons: the watch and what a press does.
    int interval_ms = kDefaultIntervalMs;
    std::vector<ButtonAction> on_press;  // --on, in the order given
    std::vector<int> scan_on;            // buttons that scan a page
    std::optional<int> press_count;      // --count
    std::optional<int> timeout_ms;
    std::vector<std::pair<uint32_t, std::string>> sim_at;  // control lines by time, in order

    // lmscan flash ACTION [FILE].
    std::string flash_action, flash_file;
    std::optional<int> flash_region;
    bool flash_force = false;

    bool UsesSimulator() const {
        return !sim_scanners.empty() || sim_document || !sim_feeder.empty() || sim_feeder_chart ||
               sim_latency || !sim_controls.empty() || !sim_after_page.empty() ||
               !sim_log.empty() || sim_virtual_clock || !sim_state.empty();
    }
};

// Parse the command line of `command` (argv[0] is the program's or the
// subcommand's name); false with one line in *error.
bool ParseCommandLine(Command command, int argc, char** argv, Options* options, std::string* error);
// The scan's command line.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The usage text without a device (options, formats, exit statuses).
std::string UsageText();

// Numbers as users write them: whole and decimal numbers only.
bool ParseInt(const std::string& text, int* value);
bool ParseNumber(const std::string& text, double* value);

}  // namespace lmscan
