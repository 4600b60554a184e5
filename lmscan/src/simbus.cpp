/*
 * Sets up the simulated SCSI bus and steers it with lines of text passed to Control, whose reply
 * becomes the error text when a line is refused. OpenBus calls Simulated first, so that a real bus
 * is turned away before LoadScanners writes a configuration and loads it. Prepare then places
 * documents and sheets for one scanner, AfterPage sends the lines due after a page, and WriteLog
 * saves a scanner's log. The methods return false with *error set at the first failure.
 */
#include "simbus.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "lmplat/platform.h"
#include "system.h"

namespace lmscan {

namespace {

// A path for the stand-in's controls: absolute, without blanks.
bool ControlPath(const std::string& path, std::string* out, std::string* error) {
    // These two words pass through unchanged, even when a file of that name exists.
    if (path == "chart" || path == "none") {
        *out = path;
        return true;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        *error = "no such document: " + path;
        return false;
    }
    *out = std::filesystem::absolute(path, ec).string();
    // Tested on the absolute path, since the current folder can bring in a blank: a.pnm in "/my
    // scans" is refused. Control lines are split at blanks, so such a path would fall apart.
    if (out->find_first_of(" \t") != std::string::npos) {
        *error = "document paths cannot hold blanks: " + *out;
        return false;
    }
    return true;
}

// The simulated scanners by adapter and target: "scanner:MODEL".
using Targets = std::map<int, std::map<int, std::string>>;

// --sim-model [ADAPTER:ID:]MODEL, each at 0:2 unless placed.
bool ModelsOnTheBus(const Options& options, Targets* bus, std::string* error) {
    // "1:4:M" places model M at adapter 1, ID 4; plain "M" goes to 0:2. A later entry for the same
    // place replaces the earlier one, so two unplaced models leave one scanner.
    for (const std::string& entry : options.sim_scanners) {
        int adapter = 0, target = 2;
        std::string model = entry;
        const auto first = entry.find(':');
        if (first != std::string::npos) {
            const auto second = entry.find(':', first + 1);
            if (second == std::string::npos || !ParseInt(entry.substr(0, first), &adapter) ||
                !ParseInt(entry.substr(first + 1, second - first - 1), &target) || adapter < 0 ||
                adapter > 3 || target < 0 || target > 6) {
                *error =
                    "--sim-model: expected [ADAPTER:ID:]MODEL with adapter 0-3 and ID 0-6, got '" +
                    entry + "'";
                return false;
            }
            model = entry.substr(second + 1);
        }
        // The model is written into the configuration as it stands, so it has to stay one word.
        if (model.empty() || model.find_first_of(" \t;") != std::string::npos) {
            *error = "--sim-model: not a model: '" + entry + "'";
            return false;
        }
        (*bus)[adapter][target] = "scanner:" + model;
    }
    return true;
}

// The configuration's folder also holds the scanners' state (their flash
// memory, in wnaspi32.state): a private one that goes at exit, or the one
// --sim-state names, kept for the next run.
bool ConfigurationFolder(const Options& options, std::string* folder, std::string* scratch,
                         std::string* error) {
    // *scratch is set only in this branch. With --sim-state it stays empty, which keeps the
    // destructor from removing the folder meant for the next run.
    if (options.sim_state.empty()) {
        *scratch = MakeScratchFolder();
        *folder = *scratch;
        if (folder->empty()) {
            *error = "cannot make a scratch folder for the simulated bus";
            return false;
        }
        return true;
    }
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(options.sim_state, ec);
    if (!ec) std::filesystem::create_directories(dir, ec);
    // The error-code overloads are used so that a bad path ends in a message and not in an
    // exception.
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        *error = "--sim-state: cannot make the folder " + options.sim_state;
        return false;
    }
    *folder = dir.string();
    return true;
}

// The stand-in's bus configuration: its default bus when no model is given.
bool WriteConfiguration(Targets& bus, const std::string& file, std::string* error) {
    std::ostringstream ini;
    ini << "[bus]\ntransport=sim\n";
    if (!bus.empty()) {
        ini << "adapters=" << (bus.rbegin()->first + 1) << "\n";
        // Adapters are numbered without gaps: scanners at 0:2 and 2:5 give adapters=3 and an empty
        // [adapter1] section. bus[a] adds the missing entry, which is why the map is not const;
        // the highest key does not change.
        for (int a = 0; a <= bus.rbegin()->first; ++a) {
            ini << "[adapter" << a << "]\n";
            for (const auto& [t, value] : bus[a]) ini << "target" << t << "=" << value << "\n";
        }
    }
    std::ofstream out(file);
    out << ini.str();
    // Closed before the test, because buffered text may fail to reach the disk only at this point.
    out.close();
    if (!out) {
        *error = "cannot write the bus configuration " + file;
        return false;
    }
    return true;
}

}  // namespace

AspiBus::~AspiBus() { RemoveTree(scratch_); }

bool AspiBus::Simulated(std::string* reason) {
    if (!HasControl()) {
        *reason = Path() + " is a real ASPI library; the --sim-* options need the simulated bus";
        return false;
    }
    std::string config;
    Control("config", &config);
    std::istringstream in(config);
    std::string file;
    for (std::string line; std::getline(in, line);) {
        // The file name is remembered as it passes, so the message below can name it when its line
        // comes before the transport line.
        if (line.rfind("file ", 0) == 0) file = line.substr(5);
        if (line == "transport sg") {
            *reason = "the bus is a real SCSI bus (transport=sg in " + file +
                      "); the --sim-* options apply to the simulated bus only";
            return false;
        }
    }
    return true;
}

bool AspiBus::LoadScanners(const Options& options, std::string* error) {
    // Without a model or a state folder nothing is loaded, and the bus keeps the configuration it
    // came up with.
    if (options.sim_scanners.empty() && options.sim_state.empty()) return true;
    Targets bus;
    // The models are checked before any folder is made, so a mistyped one leaves nothing behind.
    if (!ModelsOnTheBus(options, &bus, error)) return false;
    std::string folder;
    if (!ConfigurationFolder(options, &folder, &scratch_, error)) return false;
    const std::string file = JoinPath(folder, "wnaspi32.ini");
    if (!WriteConfiguration(bus, file, error)) return false;
    std::string reply;
    if (!Control("load " + file, &reply)) {
        // One line per bad value; the first says enough ("unknown model ...").
        std::istringstream lines(reply);
        std::string line, last;
        while (std::getline(lines, line))
            if (!line.empty()) last = line;
        *error = "--sim-model: " + last;
        return false;
    }
    return true;
}

// Sends the options in a fixed order: latency, flatbed document, feeder, and last the free
// --sim-control lines, which therefore act on the finished setup. Lines sent before a failure are
// not taken back.
bool AspiBus::Prepare(const Options& options, int adapter, int target, std::string* error) {
    std::string reply;
    const std::string dev = "dev " + std::to_string(adapter) + " " + std::to_string(target) + " ";
    auto run = [&](const std::string& line, const char* option) {
        if (Control(line, &reply)) return true;
        *error = std::string(option) + ": " + reply;
        return false;
    };
    // Tests whether the option was given, not its value, so a latency of 0 is sent too.
    if (options.sim_latency &&
        !run("latency " + std::to_string(*options.sim_latency), "--sim-latency"))
        return false;
    if (options.sim_document) {
        std::string path;
        if (!ControlPath(*options.sim_document, &path, error)) {
            *error = "--sim-document: " + *error;
            return false;
        }
        if (!run(dev + "document flatbed " + path, "--sim-document")) return false;
    }
    // The feeder is emptied first, so that it holds just the sheets named here. --sim-feeder-chart
    // with 0 stops at this and leaves it empty.
    if (!options.sim_feeder.empty() || options.sim_feeder_chart) {
        if (!run(dev + "feeder clear", "--sim-feeder")) return false;
    }
    std::string pending;
    // Files that follow one another are gathered into one load line. The sheets a, b, chart, c
    // become "load a b", "chart 1", "load c"; flushing before each chart keeps them in the order
    // given.
    auto flush = [&]() {
        if (pending.empty()) return true;
        const bool ok = run(dev + "feeder load" + pending, "--sim-feeder");
        pending.clear();
        return ok;
    };
    for (const std::string& sheet : options.sim_feeder) {
        if (sheet == "chart") {
            if (!flush() || !run(dev + "feeder chart 1", "--sim-feeder")) return false;
            continue;
        }
        std::string path;
        if (!ControlPath(sheet, &path, error)) {
            *error = "--sim-feeder: " + *error;
            return false;
        }
        pending += " " + path;
    }
    // Sends the files after the last chart, ahead of the extra chart sheets below.
    if (!flush()) return false;
    if (options.sim_feeder_chart && *options.sim_feeder_chart > 0 &&
        !run(dev + "feeder chart " + std::to_string(*options.sim_feeder_chart),
             "--sim-feeder-chart"))
        return false;
    for (const std::string& line : options.sim_controls)
        if (!run(line, "--sim-control")) return false;
    return true;
}

// Several lines for the same page run in the order given, up to the first that is refused; a page
// without any succeeds.
bool AspiBus::AfterPage(const Options& options, int page, std::string* error) {
    for (const auto& [n, line] : options.sim_after_page) {
        if (n != page) continue;
        std::string reply;
        if (!Control(line, &reply)) {
            *error = "--sim-after-page: " + reply;
            return false;
        }
    }
    return true;
}

bool AspiBus::WriteLog(const std::string& file, int adapter, int target, std::string* error) {
    std::string reply;
    if (!Control("dev " + std::to_string(adapter) + " " + std::to_string(target) + " log",
                 &reply)) {
        *error = "--sim-log: " + reply;
        return false;
    }
    // Binary mode keeps the line ends of the reply as they came, on Windows too.
    std::ofstream out(file, std::ios::binary);
    out << reply << "\n";
    if (!out) {
        *error = "--sim-log: cannot write " + file;
        return false;
    }
    return true;
}

}  // namespace lmscan
