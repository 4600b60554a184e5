// lmscan --choose-scanner as a person at a terminal runs it: the real program
// on a pseudo-terminal of the test's own (its controlling terminal), keys in,
// the screen out. The screen is what the program wrote after its last
// ESC[H ESC[2J, with the escape sequences taken out. Three simulated scanners
// share adapter 0, at SCSI IDs 2 (the one lmscan takes by default), 4 and 5
// (the one the library's discovery takes).
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "lmscan_run.h"
#include "test_env.h"

extern char** environ;

namespace lmscantest {
namespace {

// The bus, and a small grey page so that the tests stay quick.
const std::vector<std::string> kBus = {"--sim-model",     "0:2:m3600f", "--sim-model", "0:4:m3300",
                                       "--sim-model",     "0:5:m3600",  "--mode",      "gray",
                                       "--resolution=75", "-x40",       "-y20"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Output without its escape sequences (CSI ... final byte, ESC and one byte).
std::string Plain(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\x1b') {
            if (raw[i] != '\r') text += raw[i];
            continue;
        }
        if (i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
        } else {
            ++i;
        }
    }
    return text;
}

class ChooseScanner : public LmscanTest {
protected:
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (master_ >= 0) close(master_);
        LmscanTest::TearDown();
    }

    // The program with `terminal` (a pseudo-terminal of 80 x 24 as its
    // controlling terminal and standard streams) or without any terminal (a
    // session of its own, output to a file).
    void Launch(const std::vector<std::string>& args, bool terminal) {
        std::vector<std::string> words = Join({LmscanPath()}, args);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("LUMEDRA_WINDIR=", 0) != 0 && v.rfind("TERM=", 0) != 0)
                env_text.push_back(v);
        }
        env_text.push_back("LUMEDRA_WINDIR=" + Windows());
        env_text.push_back("TERM=xterm");
        std::vector<char*> argv, envp;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = lmtest::join(dir_, "output.txt");
        const std::string work = Work("");
        if (terminal) {
            struct winsize size {};
            size.ws_row = 24;
            size.ws_col = 80;
            pid_ = forkpty(&master_, nullptr, nullptr, &size);
        } else {
            pid_ = fork();
        }
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (!terminal) {
                setsid();
                const int null = open("/dev/null", O_RDONLY);
                const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(null, 0);
                dup2(file, 1);
                dup2(file, 2);
            }
            if (chdir(work.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }

    // Reads what the program writes until `done` holds for the screen, the
    // program ends, or 30 s pass (a failing program, never a time-out the
    // program waits for).
    template <typename Done>
    bool ReadUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done(Screen())) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return done(Screen());  // the program has ended
            raw_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    bool WaitFor(const std::string& text) {
        return ReadUntil([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    void Keys(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The screen: the output after the last clear.
    std::string Screen() const {
        const size_t clear = raw_.rfind("\x1b[H\x1b[2J");
        return Plain(clear == std::string::npos ? raw_ : raw_.substr(clear));
    }

    // The end of the run: its exit status; what it wrote is in raw_ (on a
    // terminal) or in the output file.
    int Finish() {
        if (master_ >= 0) ReadUntil([](const std::string&) { return false; });
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (master_ < 0) raw_ = lmtest::read_file(lmtest::join(dir_, "output.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string Selection() const {
        return lmtest::read_file(lmtest::join(Windows(), "lmdrv32.ini"));
    }

    int pid_ = -1;
    int master_ = -1;
    std::string raw_;
};

// The dialog shows adapter 0's positions with the library's choice on; 4 and
// Enter choose the M3300, which scans the page; the library keeps the choice,
// and with --set-default lmscan too.
TEST_F(ChooseScanner, ChosenScannerScansThePage) {
    Launch(Join(kBus, {"--choose-scanner", "--set-default", "-v", "-o", "page.pnm", "--sim-log",
                       "log.txt"}),
           true);
    ASSERT_TRUE(WaitFor("(*) ID 5: ")) << Plain(raw_);
    const std::string dialog = Screen();
    EXPECT_NE(dialog.find("Choose Scanner"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("SCSI CARD : LMSIM BUS 0"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("ID 4: LUMEDRA   Quillon M3300"), std::string::npos) << dialog;
    Keys("4");
    ASSERT_TRUE(WaitFor("(*) ID 4: ")) << Screen();
    EXPECT_EQ(Screen().find("(*) ID 5: "), std::string::npos) << Screen();
    Keys("\r");
    EXPECT_EQ(Finish(), 0) << Plain(raw_);
    const std::string after = Screen();
    EXPECT_NE(after.find("lmscan: chosen: lumedra:0:4"), std::string::npos) << after;
    EXPECT_TRUE(Exists("page.pnm")) << after;
    // --sim-log holds the commands of the device the run used: the scan's.
    EXPECT_NE(lmtest::read_file(Work("log.txt")).find("\n1b"), std::string::npos);
    const std::string ini = Selection();
    EXPECT_NE(ini.find("SelectAdapter=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SelectID=4"), std::string::npos) << ini;
    const Result list = Lmscan(Join(kBus, {"-L"}));
    EXPECT_NE(list.out.find("SCSI ID 4 [default]"), std::string::npos) << list.out;
}

// Closing the dialog (q) chooses nothing: no scan, a non-zero status, and the
// library's earlier choice stays as it was.
TEST_F(ChooseScanner, ClosedDialogScansNothing) {
    const std::string before = "[SCSI]\nSelectAdapter=0\nSelectID=2\n";
    lmtest::write_file(lmtest::join(Windows(), "lmdrv32.ini"), before);
    Launch(Join(kBus, {"--choose-scanner", "-o", "page.pnm"}), true);
    ASSERT_TRUE(WaitFor("Choose Scanner")) << Plain(raw_);
    Keys("5q");
    EXPECT_EQ(Finish(), 1) << Plain(raw_);
    EXPECT_NE(Screen().find("lmscan: no scanner chosen: the selection dialog was closed"),
              std::string::npos)
        << Screen();
    EXPECT_FALSE(Exists("page.pnm"));
    EXPECT_FALSE(Exists("page.pnm.part"));
    const std::string ini = Selection();
    EXPECT_NE(ini.find("SelectAdapter=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SelectID=2"), std::string::npos) << ini;
}

// With -L the list follows the dialog, the chosen scanner marked.
TEST_F(ChooseScanner, ListMarksTheChoice) {
    Launch(Join(kBus, {"--choose-scanner", "-L"}), true);
    ASSERT_TRUE(WaitFor("(*) ID 5: ")) << Plain(raw_);
    Keys("4\r");
    EXPECT_EQ(Finish(), 0) << Plain(raw_);
    const std::string list = Screen();
    EXPECT_NE(list.find("SCSI ID 4 [chosen]"), std::string::npos) << list;
    EXPECT_EQ(list.find("SCSI ID 5 [chosen]"), std::string::npos) << list;
}

// Without a terminal the dialog cannot be shown: a clear error, nothing
// scanned, the selection untouched. -d with the option is refused.
TEST_F(ChooseScanner, WithoutATerminalOrWithADevice) {
    Launch(Join(kBus, {"--choose-scanner", "-o", "page.pnm"}), false);
    EXPECT_EQ(Finish(), 2) << raw_;
    EXPECT_NE(raw_.find("lmscan: the selection dialog needs a terminal; use -d DEVICE"),
              std::string::npos)
        << raw_;
    EXPECT_FALSE(Exists("page.pnm"));
    EXPECT_EQ(Selection().find("SelectID"), std::string::npos) << Selection();

    const Result r = Lmscan(Join(kBus, {"--choose-scanner", "-d", "lumedra:0:4"}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--choose-scanner and -d DEVICE exclude each other"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace lmscantest

#endif
