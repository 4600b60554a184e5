// SANE's own programs (Debian's scanimage and saned) run as users run them:
// each in a child process with a SANE configuration folder of the test's own,
// its output in files, never longer than a time-out (killed then, and the
// test fails instead of hanging).
#pragma once

#include <gtest/gtest.h>

#include "readback.h"

#include <string>
#include <utility>
#include <vector>

namespace sanetest {

struct Result {
    int status = -1;  // exit status; -1 when killed or not started
    bool timed_out = false;
    std::string out, err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// The program's path, or "" when it is not installed (PATH, then /usr/sbin
// and /sbin, where Debian puts saned).
std::string FindProgram(const std::string& name);

// Runs `argv` in `dir` with the environment of the test plus `env`; the
// standard input is /dev/null.
Result Execute(const std::vector<std::string>& argv, const std::string& dir, const Env& env,
               int timeout_s = 120);

// A SANE configuration of a test's own in a fresh folder: `etc` (dll.conf
// naming lumedra, lumedra.conf with a private Windows directory `windows`
// linked from the build's layout, the simulated bus `bus_ini`, and the lines
// `conf_lines` added, such as control lines), and `work` for the programs'
// files.
struct SaneSandbox {
    std::string dir, etc, work, windows;
};
SaneSandbox MakeSaneSandbox(const std::string& prefix, const std::string& bus_ini,
                            const std::string& conf_lines = "");

// The environment under which SANE's loader finds the backend of this build
// with the configuration in `etc`.
Env SaneEnv(const std::string& etc);

// A program left running (saned): started in a process group of its own so
// that it and whatever it forks end together; Stop() ends the group and
// collects the program.
class Background {
public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { Stop(); }

    bool Start(const std::vector<std::string>& argv, const std::string& dir, const Env& env);
    bool Running();
    // SIGTERM, then SIGKILL when the program has not ended within a few
    // seconds; returns its standard error.
    std::string Stop();

private:
    int pid_ = -1;
    std::string err_path_;
};

// Gives this process (and the programs it starts from now on) a network of
// its own whose loopback is up, so that saned can take SANE's port 6566,
// the only one Debian's net backend connects to, whatever the machine runs
// there. False with the reason when the system allows no such network; the
// loopback of the machine is used then.
bool PrivateNetwork(std::string* why);

// The image of a file scanimage wrote (PNM with its comment line, TIFF or
// PNG, by the file's first bytes): 8 bits a sample, 1 or 3 channels, line art
// as 0 and 255. False with a reason.
bool ReadImage(const std::string& path, lmtest::Picture* image, std::string* error);

// True when nothing listens on 127.0.0.1:port (a bind succeeds).
bool PortFree(int port);
// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForListener(int port, Background& program, int timeout_s = 30);

}  // namespace sanetest
