// simscsi-tcmu: a simulated device of the simulated-scanner library served as
// a LUN of the kernel's SCSI target, through a target_core_user backstore.
// The program finds the backstore's UIO device, maps its command ring, and
// answers each command the kernel queues with the device's status, sense and
// data, until SIGTERM or SIGINT.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "simscanner/sim_device.h"
#include "tcmu_ring.h"
#include "uio_system.h"

namespace {

constexpr const char* kUsage =
    "usage: simscsi-tcmu [options]\n"
    "Serves a simulated device as the LUN of a target_core_user backstore.\n"
    "  --backstore NAME   the backstore's configfs folder (default: the first\n"
    "                     whose dev_config begins with \"simscanner\")\n"
    "  --device VALUE     the device (scanner, scanner:<model>, disk, device:<n>);\n"
    "                     default: from dev_config \"simscanner/<value>\", else scanner\n"
    "  --control LINE     a control for the device before serving (repeatable),\n"
    "                     e.g. \"feeder chart 3\"\n"
    "  --state-dir DIR    where the device keeps its flash\n"
    "  --log FILE         write the device's command log there when stopping\n"
    "  --ready FILE       create FILE once the ring is mapped\n"
    "  --wait-ms N        wait up to N ms for the UIO device (default 10000)\n"
    "  --uio-class DIR    the UIO class folder (default /sys/class/uio)\n"
    "  --dev DIR          the folder of the device nodes (default /dev)\n"
    "Exit status: 0 stopped by a signal, 1 error, 2 bad usage.\n";

struct Options {
    std::string backstore, device, state_dir, log, ready;
    std::vector<std::string> controls;
    int wait_ms = 10000;
    std::string uio_class = "/sys/class/uio", dev = "/dev";
};

int fail(const std::string& what) {
    std::cerr << "simscsi-tcmu: " << what << "\n";
    return 1;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string number;
        if (a == "--backstore") {
            if (!value(o.backstore)) return false;
        } else if (a == "--device") {
            if (!value(o.device)) return false;
        } else if (a == "--control") {
            std::string line;
            if (!value(line)) return false;
            o.controls.push_back(line);
        } else if (a == "--state-dir") {
            if (!value(o.state_dir)) return false;
        } else if (a == "--log") {
            if (!value(o.log)) return false;
        } else if (a == "--ready") {
            if (!value(o.ready)) return false;
        } else if (a == "--uio-class") {
            if (!value(o.uio_class)) return false;
        } else if (a == "--dev") {
            if (!value(o.dev)) return false;
        } else if (a == "--wait-ms") {
            if (!value(number)) return false;
            char* end = nullptr;
            const long n = std::strtol(number.c_str(), &end, 10);
            if (end == number.c_str() || *end != '\0' || n < 0 || n > 600000) return false;
            o.wait_ms = static_cast<int>(n);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace simtarget;
    Options o;
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << kUsage;
        return 0;
    }
    if (!parse(argc, argv, o)) {
        std::cerr << kUsage;
        return 2;
    }
    catch_stop_signals();

    // The backstore's UIO device appears when the backstore is enabled.
    UioCandidate chosen;
    bool found = false;
    for (int waited = 0;; waited += 50) {
        for (const UioCandidate& c : list_tcmu_devices(o.uio_class, o.dev)) {
            const bool ours = o.backstore.empty() ? !device_from_config(c.name.config).empty()
                                                  : c.name.device == o.backstore;
            if (ours) {
                chosen = c;
                found = true;
                break;
            }
        }
        if (found || waited >= o.wait_ms || stop_requested()) break;
        pause_ms(50);
    }
    if (!found)
        return fail("no target_core_user device " +
                    (o.backstore.empty() ? std::string("with a simscanner configuration")
                                         : "named " + o.backstore) +
                    " under " + o.uio_class);

    std::string description = o.device;
    if (description.empty()) description = device_from_config(chosen.name.config);
    if (description.empty()) description = "scanner";
    std::string error;
    simscsi::DeviceContext context;
    context.state_dir = o.state_dir;
    auto device = simscsi::create_device(description, context, error);
    if (!device) return fail("device " + description + ": " + error);
    for (const std::string& line : o.controls) {
        std::string reply;
        if (!device->control(words_of(line), reply))
            return fail("control \"" + line + "\": " + reply);
    }

    UioDevice uio;
    if (!uio.open(chosen.node, chosen.map_size, error)) return fail(error);
    std::cout << "simscsi-tcmu: " << description << " on " << chosen.node << " (tcm-user/"
              << chosen.name.hba << "/" << chosen.name.device << "/" << chosen.name.config << ", "
              << chosen.map_size << " bytes)" << std::endl;
    if (!o.ready.empty()) std::ofstream(o.ready) << chosen.node << "\n";

    RingServer server(*device);
    int status = 0;
    while (!stop_requested()) {
        const RingPass pass = server.serve(uio.region());
        if (pass.broken) {
            status = fail("ring: " + pass.problem);
            break;
        }
        if ((pass.commands != 0 || pass.skipped != 0) && !uio.kick(error)) {
            status = fail(error);
            break;
        }
        if (uio.wait(500, error) < 0) {
            status = fail(error);
            break;
        }
    }
    if (!o.log.empty()) {
        std::string log;
        device->control({"log"}, log);
        std::ofstream(o.log) << log << (log.empty() ? "" : "\n");
    }
    return status;
}
