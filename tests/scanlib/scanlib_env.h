// What the scanner library tests share: the ASPI stand-in of the build (the
// library loads it from <layout>\system32\wnaspi32.dll; the tests reach its
// SimControl through the same file), the failure fixtures, temporary Windows
// directories.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "aspi/simcontrol.h"

namespace scantest {

std::string SystemDir();                           // <layout>\system32
std::string StandInPath();                         // <layout>\system32\wnaspi32.dll
std::string FixturePath(const std::string& name);  // <build>/fixtures/<name>/wnaspi32.dll

// One SimControl line of the stand-in; the reply, or a test failure when the
// line is refused.
std::string Sim(const std::string& line);
bool TrySim(const std::string& line, std::string& reply);
// The stand-in's bus from an INI text (written to a temporary file and loaded).
void LoadBus(const std::string& ini);
// The command log of the device at adapter a, target t: one line per command.
std::vector<std::string> DeviceLog(int adapter, int target);
void ClearDeviceLog(int adapter, int target);

// One log line taken apart: "<cdb hex> dir=<d> len=<n> ... [data=<hex>]".
struct LoggedCommand {
    std::string cdb;   // hex
    std::string dir;   // in, out, none
    uint32_t len = 0;  // the host's buffer length
    std::string data;  // hex of the data sent, empty when none
};
LoggedCommand ParseLogLine(const std::string& line);
std::vector<LoggedCommand> DeviceCommands(int adapter, int target);

std::string Hex(const uint8_t* data, size_t size);

// Copy the build's stand-in to `to` and keep that copy loaded for the rest of
// the process: the stand-in's service lives as long as its module, and a copy
// that the library loads and unloads again would take it along.
void CopyStandIn(const std::string& to);

// A Windows directory of its own: <tmp>/<tag>-.../ with the given system
// folder name ("system32" or "system").
struct TempWindows {
    std::string windows;
    std::string system;
};
TempWindows MakeTempWindows(const std::string& tag, const std::string& systemFolder);

}  // namespace scantest
