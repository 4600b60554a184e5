#include "scanlib_env.h"

#include <cstdio>
#include <sstream>

#include "lmplat/platform.h"
#include "test_env.h"

namespace scantest {

namespace {

SimControlProc SimEntry() {
    // The initialiser runs once per process, so a failed load stays null and is not retried. The
    // module is never unloaded because the returned pointer leads into its code.
    static SimControlProc entry = [] {
        plat_module module = plat_load_library(StandInPath().c_str());  // kept for the process
        return module ? reinterpret_cast<SimControlProc>(plat_get_proc(module, "SimControl"))
                      : nullptr;
    }();
    return entry;
}

}  // namespace

std::string SystemDir() { return lmtest::join(lmtest::layout_dir(), "system32"); }
std::string StandInPath() { return lmtest::join(SystemDir(), "wnaspi32.dll"); }

std::string FixturePath(const std::string& name) {
    return lmtest::join(lmtest::join(lmtest::join(lmtest::build_dir(), "fixtures"), name),
                        "wnaspi32.dll");
}

bool TrySim(const std::string& line, std::string& reply) {
    SimControlProc entry = SimEntry();
    if (!entry) {
        reply = "the ASPI stand-in is not available";
        return false;
    }
    // 65536 zeroed bytes: the reply reads as empty if the entry writes nothing.
    std::vector<char> buf(1 << 16);
    const int ok = entry(line.c_str(), buf.data(), static_cast<uint32_t>(buf.size()));
    reply = buf.data();
    return ok == 1;
}

std::string Sim(const std::string& line) {
    std::string reply;
    // EXPECT doesn't stop the caller, which goes on with the refusal text as its reply.
    EXPECT_TRUE(TrySim(line, reply)) << line << ": " << reply;
    return reply;
}

void LoadBus(const std::string& ini) {
    const std::string dir = lmtest::make_temp_dir("bus");
    const std::string path = lmtest::join(dir, "bus.ini");
    lmtest::write_file(path, ini);
    Sim("load " + path);
}

std::vector<std::string> DeviceLog(int adapter, int target) {
    const std::string text =
        Sim("dev " + std::to_string(adapter) + " " + std::to_string(target) + " log");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

void ClearDeviceLog(int adapter, int target) {
    Sim("dev " + std::to_string(adapter) + " " + std::to_string(target) + " log clear");
}

LoggedCommand ParseLogLine(const std::string& line) {
    LoggedCommand c;
    std::istringstream in(line);
    in >> c.cdb;
    for (std::string word; in >> word;) {
        const auto eq = word.find('=');
        // For "1200 dir=in len=36" the first word is the cdb, then dir is "in" and len is 36.
        // Words without "=" and unknown keys are skipped; a len that isn't a decimal number makes
        // stoul throw.
        if (eq == std::string::npos) continue;
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "dir") c.dir = value;
        if (key == "len") c.len = static_cast<uint32_t>(std::stoul(value));
        if (key == "data") c.data = value;
    }
    return c;
}

std::vector<LoggedCommand> DeviceCommands(int adapter, int target) {
    std::vector<LoggedCommand> out;
    for (const std::string& line : DeviceLog(adapter, target)) out.push_back(ParseLogLine(line));
    return out;
}

std::string Hex(const uint8_t* data, size_t size) {
    std::string text;
    // Two digits and the terminator; 0x0a gives "0a".
    char buf[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        text += buf;
    }
    return text;
}

void CopyStandIn(const std::string& to) {
    lmtest::copy_file(StandInPath(), to);
    EXPECT_NE(plat_load_library(to.c_str()), nullptr) << to;  // kept for the process
}

TempWindows MakeTempWindows(const std::string& tag, const std::string& systemFolder) {
    TempWindows w;
    w.windows = lmtest::make_temp_dir(tag);
    w.system = lmtest::join(w.windows, systemFolder);
    lmtest::make_dirs(w.system);
    return w;
}

}  // namespace scantest
