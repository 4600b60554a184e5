// Running lmscan as users run it: the built program in a child process, in a
// working folder and a Windows directory of the test's own (links to the
// build's layout), with its standard output, standard error and exit status.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lmscantest {

struct Result {
    int status = -1;
    std::string out, err;
};

// A started lmscan: its process and the folder of its stdout.txt and
// stderr.txt.
struct Child {
#if defined(_WIN32)
    void* process = nullptr;
    unsigned long group = 0;
#else
    int pid = -1;
#endif
    std::string files;
    bool own_output = true;  // its standard output is files/stdout.txt, read back at the end

    bool started() const {
#if defined(_WIN32)
        return process != nullptr;
#else
        return pid > 0;
#endif
    }
};

class LmscanTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Run lmscan with these arguments in the working folder; waits for it.
    Result Lmscan(const std::vector<std::string>& args);
    // Start it and return at once (Wait() collects it). Interrupt() sends
    // SIGINT, on Windows Ctrl+Break (Ctrl+C where that is not delivered) to
    // the console of a program started `interruptible`.
    void Start(const std::vector<std::string>& args, bool interruptible = false);
    void Interrupt();
    Result Wait();
    // Run lmscan in `folder` (made when missing), its standard output and
    // error in files there; waits for it. Several may run at once, from
    // threads of the test, sharing the test's Windows directory.
    Result LmscanIn(const std::string& folder, const std::vector<std::string>& args);
#if !defined(_WIN32)
    // Run lmscan with its standard error on a pseudo-terminal of the test's
    // own (standard output to a file as Lmscan does); `err` is all that the
    // terminal was shown.
    Result LmscanWithTerminalStderr(const std::vector<std::string>& args);
#endif

    // A path in the working folder.
    std::string Work(const std::string& name) const;
    const std::string& Windows() const { return windows_; }
    bool Exists(const std::string& name) const;
    std::vector<std::string> Files() const;  // names in the working folder

    std::string dir_, windows_, work_;
    Child child_;
    // The file the programs started next read as standard input (a user's
    // key presses); empty: the test's own.
    std::string input_;
    // The file they write as standard output instead of stdout.txt (a
    // device such as the one that is always full); not read back.
    std::string output_;

private:
    // Starts lmscan in `cwd`, its output in files in `files`; a child that
    // did not start has no process (no test failure here: this runs on the
    // threads of LmscanIn, which the test framework may not be safe on).
    Child Spawn(const std::vector<std::string>& args, const std::string& cwd,
                const std::string& files, bool interruptible);
    // Waits for the child; a child that did not start gives status -1 and
    // "cannot start" on its standard error.
    static Result Collect(Child& child);
};

// The program of this build.
std::string LmscanPath();

// Makes `path` a link to the device that is always full (Linux's /dev/full,
// under Wine through its Unix side), so that a file written there fails; the
// link goes when this ends. Wine opens such a link but cannot delete it, so
// only the Unix side can.
class FullDeviceLink {
public:
    explicit FullDeviceLink(const std::string& path);
    ~FullDeviceLink();
    bool made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
};

// A PNM document (P6, 300 dpi to the simulator) of `width` x `height` pixels
// whose pixel (x, y) is rgb(x, y); written to `path`.
struct Rgb {
    uint8_t r, g, b;
};
void WriteDocument(const std::string& path, uint32_t width, uint32_t height,
                   Rgb (*rgb)(uint32_t x, uint32_t y));

// Millimetres of `pixels` at `dpi`, as a command-line value that gives those
// pixels back.
std::string Mm(uint32_t pixels, uint32_t dpi = 300);

}  // namespace lmscantest
