/*
 * Runs external programs for the tests and checks what they leave behind. Execute() and Background
 * both go through Spawn(), which builds the child's environment and sends its output to files;
 * Execute() then waits for the end, while Background keeps the pid until Stop(). MakeSaneSandbox()
 * lays out the folders whose configuration SaneEnv() points a child at, and ReadImage() turns a
 * scanned file into pixels. For a server, call PrivateNetwork() before any thread or child is
 * started, then Background::Start(), then WaitForListener(), which also gives up when the server
 * ends.
 */
#include "sane_programs.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "private_windows.h"
#include "test_env.h"

extern char** environ;

namespace sanetest {

namespace {

using Clock = std::chrono::steady_clock;

// The test's environment without SANE settings of the user's own (a default
// device, more net hosts, debug levels), plus `env`. In a sanitizer build
// the programs load a backend built with the sanitizers, whose runtimes must
// come first (LM_SANE_PRELOAD, set by the build); what SANE's programs leak
// is not the backend's.
std::vector<std::string> Environment(Env env) {
    if (const char* preload = std::getenv("LM_SANE_PRELOAD"); preload && *preload) {
        env.emplace_back("LD_PRELOAD", preload);
        env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("SANE_", 0) == 0) continue;
        bool replaced = false;
        for (const auto& [name, value] : env)
            if (entry.rfind(name + "=", 0) == 0) replaced = true;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into `strings`, which must outlive them and stay unchanged until the spawn is
// done. The closing null is how posix_spawn finds the end of both lists.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts `argv` with its standard output and error in files; the pid, or -1.
int Spawn(const std::vector<std::string>& argv, const std::string& dir, const Env& env,
          const std::string& out_path, const std::string& err_path, bool own_group) {
    std::vector<std::string> args = argv, vars = Environment(env);
    std::vector<char*> argp = Pointers(args), envp = Pointers(vars);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so the folder changes after the output files
    // are open, and relative output paths still refer to the caller's folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_group) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose number is the child's own pid; Background::Stop() relies
        // on this when it signals -pid_.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for `pid` until `deadline`; its exit status, -1 for a signal, -2
// when it still runs.
int WaitUntil(int pid, Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        int status = 0;
        // The child is asked before the clock, so one that ended just at the deadline still gives
        // its status. A result of -2 leaves the child uncollected, and the caller must kill it and
        // wait for it.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0) return -1;
        if (Clock::now() >= deadline) return -2;
        std::this_thread::sleep_for(pause);
        // The pauses run 2, 4, 8, 16 and 32 ms and then stay at 32, so short programs are noticed
        // quickly and long ones cost little polling.
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

bool WriteFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    // One write carries the whole text, since the kernel accepts a user or group map only as a
    // single write.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";
    size_t start = 0;
    // The last folder has no colon after it: find() gives npos, min() turns that into the size,
    // and start then passes the size and ends the loop. With PATH=/usr/bin the string has 24
    // characters, and after /sbin start is 25. Empty entries are skipped, including the one an
    // unset PATH leaves in front.
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string path = dir + "/" + name;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        start = end + 1;
    }
    return {};
}

Result Execute(const std::vector<std::string>& argv, const std::string& dir, const Env& env,
               int timeout_s) {
    Result r;
    // The names are fixed within `dir`, so calls running at the same time need a folder each.
    // Files also spare the child from blocking on a full pipe while nobody reads.
    const std::string out = lmtest::join(dir, ".stdout"), err = lmtest::join(dir, ".stderr");
    const int pid = Spawn(argv, dir, env, out, err, false);
    if (pid < 0) {
        r.err = "cannot start " + argv[0];
        return r;
    }
    r.status = WaitUntil(pid, Clock::now() + std::chrono::seconds(timeout_s));
    if (r.status == -2) {
        kill(pid, SIGKILL);
        // Collects the killed child so that no zombie stays; the -2 of WaitUntil() becomes -1 with
        // timed_out set.
        waitpid(pid, nullptr, 0);
        r.status = -1;
        r.timed_out = true;
    }
    r.out = lmtest::read_file(out);
    r.err = lmtest::read_file(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

bool Background::Start(const std::vector<std::string>& argv, const std::string& dir,
                       const Env& env) {
    // The number in the name is the test process's pid, as the child's is not known yet. Stop a
    // running program before starting another, because both fields are overwritten here.
    err_path_ = lmtest::join(dir, ".stderr-" + std::to_string(getpid()));
    pid_ = Spawn(argv, dir, env, "/dev/null", err_path_, true);
    return pid_ > 0;
}

bool Background::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // Seeing the end also collects the program, so its pid is forgotten at once and may not be
    // signalled or waited for again. Stop() then just returns the standard error.
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

// Can be called repeatedly: both fields are reset, so the destructor after an explicit Stop() does
// nothing and returns an empty text.
std::string Background::Stop() {
    if (pid_ > 0) {
        kill(-pid_, SIGTERM);
        if (WaitUntil(pid_, Clock::now() + std::chrono::seconds(5)) == -2) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        kill(-pid_, SIGKILL);  // what the program forked and left behind
        pid_ = -1;
    }
    if (err_path_.empty()) return {};
    std::string err = lmtest::read_file(err_path_);
    unlink(err_path_.c_str());
    err_path_.clear();
    return err;
}

bool PrivateNetwork(std::string* why) {
    static std::string reason;
    // Runs once per process, as the namespace change cannot simply be repeated; later calls return
    // the same result and reason.
    static const bool done = [] {
        if (unshare(CLONE_NEWNET) != 0) {
            // Without the right to make a network, a user namespace of the
            // process's own may give it (this process has no threads yet).
            const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
            if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
                reason = std::string("no network namespace: ") + std::strerror(errno);
                return false;
            }
            // The kernel lets an unprivileged process write gid_map only after setgroups is
            // denied, so this comes first. A map line such as "0 1000 1" makes outside user 1000
            // the inside user 0, for one id.
            WriteFile("/proc/self/setgroups", "deny");
            WriteFile("/proc/self/uid_map", "0 " + uid + " 1");
            WriteFile("/proc/self/gid_map", "0 " + gid + " 1");
        }
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        // A new network namespace starts with its loopback down. The flags are read first so that
        // setting IFF_UP keeps the others.
        bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        if (!up) reason = std::string("loopback not up: ") + std::strerror(errno);
        if (s >= 0) close(s);
        return up;
    }();
    *why = reason;
    return done;
}

bool ReadImage(const std::string& path, lmtest::Picture* image, std::string* error) {
    const std::string data = lmtest::read_file(path);
    if (data.rfind("\x89PNG", 0) == 0 || data.rfind("II*", 0) == 0 || data.rfind("MM", 0) == 0) {
        const bool png = data[0] != 'I' && data[0] != 'M';
        std::vector<lmtest::Picture> pages;
        if (!lmtest::ReadPictures(png ? lmscan::Format::Png : lmscan::Format::Tiff, path, 0, 0,
                                  &pages, error))
            return false;
        if (pages.size() != 1) {
            *error = std::to_string(pages.size()) + " pages in " + path;
            return false;
        }
        *image = pages[0];
        return true;
    }
    // PNM: magic, width, height, maximum (not for P4), each after blanks or
    // comment lines, then one blank and the samples.
    size_t pos = 2;
    // Reads the next decimal number at `pos` and leaves `pos` on the character after it. A comment
    // without a line end moves `pos` to npos, which the check below turns into a failure.
    auto number = [&](uint32_t* v) {
        for (;;) {
            while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
            if (pos >= data.size() || data[pos] != '#') break;
            pos = data.find('\n', pos);
        }
        if (pos >= data.size() || !std::isdigit(static_cast<unsigned char>(data[pos])))
            return false;
        *v = static_cast<uint32_t>(std::strtoul(data.c_str() + pos, nullptr, 10));
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos]))) ++pos;
        return true;
    };
    const char kind = data.size() > 2 && data[0] == 'P' ? data[1] : 0;
    uint32_t maxval = 1;
    // The conditions are evaluated left to right, which reads the header fields in file order. P4
    // has no maximum, so maxval keeps its 1. On failure `image` may already have a new width or
    // height.
    if (kind < '4' || kind > '6' || !number(&image->width) || !number(&image->height) ||
        (kind != '4' && !number(&maxval)) || maxval != (kind == '4' ? 1u : 255u)) {
        *error = "not an 8-bit binary PNM file: " + path;
        return false;
    }
    // Skips exactly one blank: a sample may itself have the value of a blank, such as 10 or 32,
    // and must not be skipped.
    ++pos;
    image->channels = kind == '6' ? 3 : 1;
    // P4 rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
    const size_t row =
        kind == '4' ? (image->width + 7) / 8 : size_t{image->width} * image->channels;
    if (data.size() - pos != row * image->height) {
        *error = "PNM samples of " + std::to_string(data.size() - pos) + " bytes, expected " +
                 std::to_string(row * image->height);
        return false;
    }
    const auto* src = reinterpret_cast<const uint8_t*>(data.data()) + pos;
    // The leftmost pixel is the highest bit, and a set bit is black. For x = 9 the test is bit
    // 0x40 of the row's second byte.
    if (kind == '4') {
        image->pixels.resize(size_t{image->width} * image->height);
        for (uint32_t y = 0; y < image->height; ++y)
            for (uint32_t x = 0; x < image->width; ++x)
                image->pixels[size_t{y} * image->width + x] =
                    src[y * row + x / 8] & (0x80 >> (x % 8)) ? 0 : 255;
    } else {
        image->pixels.assign(src, src + row * image->height);
    }
    return true;
}

bool PortFree(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    const int one = 1;
    // Lets the bind succeed despite closed connections of an earlier server that still linger; on
    // Linux a listening socket still makes it fail.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in a = Loopback(port);
    const bool free = bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return free;
}

bool WaitForListener(int port, Background& program, int timeout_s) {
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    while (Clock::now() < deadline && program.Running()) {
        // Every try takes a new socket, as one whose connect failed is not reused. The server sees
        // the successful probe as a client that leaves at once.
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = Loopback(port);
        const bool up = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

SaneSandbox MakeSaneSandbox(const std::string& prefix, const std::string& bus_ini,
                            const std::string& conf_lines) {
    // Must be called from within a running test, whose name becomes part of the folder's name.
    // Removing the folder is left to the caller.
    SaneSandbox box;
    box.dir = lmtest::make_temp_dir(
        lmtest::run_tag(prefix, ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    box.etc = lmtest::join(box.dir, "etc");
    box.work = lmtest::join(box.dir, "work");
    box.windows = lmtest::join(box.dir, "windows");
    lmtest::make_dirs(box.etc);
    lmtest::make_dirs(box.work);
    lmtest::link_layout(box.windows);
    lmtest::write_file(lmtest::join(box.etc, "dll.conf"), "lumedra\n");
    const std::string bus = lmtest::join(box.dir, "bus.ini");
    lmtest::write_file(bus, bus_ini);
    // `conf_lines` comes last and so falls into the [lumedra] section; each of its lines needs its
    // own line end.
    lmtest::write_file(
        lmtest::join(box.etc, "lumedra.conf"),
        "[lumedra]\nwindows=" + box.windows + "\ntransport=sim\nbus=" + bus + "\n" + conf_lines);
    return box;
}

// `etc` may equally be a client's folder that names only the net backend.
Env SaneEnv(const std::string& etc) {
    return {{"SANE_CONFIG_DIR", etc},
            {"LD_LIBRARY_PATH", lmtest::join(lmtest::build_dir(), "sane")}};
}

}  // namespace sanetest
