/*
 * Gives the scan program its interrupt handling, prompt reading, file and folder helpers and shell
 * commands, with Windows and POSIX code behind one interface. A signal handler only raises a
 * counter, which Interrupted and InterruptPending read against the deferral flag, so the work in
 * progress decides when to stop. InstallInterruptHandler has to run first for that to happen. The
 * file helpers use the error-code forms of std::filesystem and report failures as results, with a
 * reason text where the caller passes a string for it. RunShellCommand starts a child with an
 * adjusted environment and blocks until it ends.
 */
#include "system.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "new_file.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
// POSIX leaves it to the program to declare this variable; RunShellCommand builds the child's
// environment from it.
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace lmscan {

namespace {

// A count and not a flag, because deferral has to tell the first signal from the second. Nothing
// here sets it back to zero, so an interrupt stays in force once it has arrived.
std::atomic<int> signals{0};
std::atomic<bool> deferred{false};

#if defined(_WIN32)
// Windows calls this on a thread of its own, hence the atomic counter. TRUE ends the handling
// there, so the default handler does not end the process; other events, such as closing the
// console, go on to the next handler.
BOOL WINAPI ConsoleHandler(DWORD kind) {
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) {
        ++signals;
        return TRUE;
    }
    return FALSE;
}
#else
void OnSignal(int) { ++signals; }
#endif

}  // namespace

void InstallInterruptHandler() {
#if defined(_WIN32)
    // A process started in a new process group has Ctrl+C turned off until
    // it turns it on again; Ctrl+Break always arrives.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(ConsoleHandler, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // System calls cut short by the signal are resumed where the system allows it, so ordinary
    // reads and writes need no retry. ReadInputLine swaps this handler out for its wait.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file-size limit makes writes fail (the writers report it) instead
    // of ending the process.
    signal(SIGXFSZ, SIG_IGN);
#endif
}

// After one signal while deferred, this is false and InterruptPending is true; after a second,
// both are true. Turning deferral off with one signal already counted makes this true at once.
bool Interrupted() { return signals >= (deferred ? 2 : 1); }
bool InterruptPending() { return signals >= 1; }
void DeferInterrupt(bool on) { deferred = on; }

#if defined(_WIN32)
LineRead ReadInputLine() {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // A console gives the line as typed, Ctrl+Z alone as the end.
    std::string line;
    for (;;) {
        char c = 0;
        DWORD got = 0;
        const BOOL ok = ReadFile(in, &c, 1, &got, nullptr);
        // Looked at before the result of the read, since Ctrl+C can end a console read with no
        // data, which would otherwise pass for the end of the input.
        if (Interrupted()) return LineRead::Interrupted;
        if (!ok || got == 0) return LineRead::End;
        if (c == '\n') break;
        // Console lines end in CR and LF; the CR is dropped so that the comparison with a lone
        // Ctrl+Z below works.
        if (c != '\r') line += c;
    }
    // Ctrl+Z arrives as the character 0x1a. Only a line of exactly that character is the end; with
    // other text around it, it counts as a line.
    return line == "\x1a" ? LineRead::End : LineRead::Line;
}
#else
LineRead ReadInputLine() {
    // Without SA_RESTART for the wait, so that an interrupt ends the read.
    struct sigaction waiting {
    }, earlier{};
    waiting.sa_handler = OnSignal;
    sigemptyset(&waiting.sa_mask);
    sigaction(SIGINT, &waiting, &earlier);
    LineRead result = LineRead::Line;
    for (;;) {
        char c = 0;
        // One byte per call, so nothing after the newline is taken from the input. The characters
        // themselves are dropped, as the caller learns only how the line ended.
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (Interrupted()) {
            result = LineRead::Interrupted;
            break;
        }
        // A first signal while deferred breaks the read but is not yet an interrupt, so the wait
        // goes on.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            result = LineRead::End;
            break;
        }
        if (c == '\n') break;
    }
    // The loop leaves by break and not by return, so that this line puts the restarting SIGINT
    // handler back on each way out.
    sigaction(SIGINT, &earlier, nullptr);
    return result;
}
#endif

bool StderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// Without this, Windows would write each 0x0A byte of image data as CR LF. Other systems make no
// such difference, so nothing is done there.
void BinaryStdout() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool CanCreateFile(const std::string& path, std::string* reason) {
    fs::path p(path);
    fs::path folder = p.parent_path();
    // A bare name such as "scan.pnm" has no parent part and means the current folder.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        *reason = "no such folder: " + folder.string();
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        *reason = "not a folder: " + folder.string();
        return false;
    }
    if (fs::is_directory(p, ec)) {
        *reason = path + " is a folder";
        return false;
    }
    // Try it: permissions alone do not tell (read-only mounts, ACLs). The
    // probe is created new, so a name planted in its place is not written.
    for (int n = 0; n < 100; ++n) {
        const fs::path probe =
            folder / (".lmscan-probe-" + std::to_string(n) + "-" + p.filename().string());
        int error = 0;
        FILE* f = CreateNewFile(probe.string(), &error);
        // A name already taken says nothing about permissions, so the next number is tried.
        // Another error ends the loop, and so do a hundred taken names; both give the "cannot
        // write" reason.
        if (!f && error == EEXIST) continue;
        if (!f) break;
        std::fclose(f);
        fs::remove(probe, ec);
        return true;
    }
    *reason = "cannot write in folder " + folder.string();
    return false;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* reason) {
    std::error_code ec;
    // An existing file at the new name is replaced, so a caller that must keep it has to check
    // beforehand, for example with NameTaken.
    fs::rename(from, to, ec);
    if (ec) {
        *reason = "cannot rename " + from + " to " + to + ": " + ec.message();
        return false;
    }
    return true;
}

// A failure is dropped, and a file that is already gone is no error.
void RemoveFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool NameTaken(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, where FileExists follows it. When the status cannot
    // be read the type is not not_found either, so a doubtful name counts as taken.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::string ProgramFolder() {
#if defined(_WIN32)
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // A path that does not fit fills the buffer and returns its size; the cut-off path is refused
    // and the folder is reported as unknown.
    if (n == 0 || n >= sizeof buf) return {};
    return fs::path(std::string(buf, n)).parent_path().string();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
#endif
}

std::string ParentFolder(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string JoinPath(const std::string& a, const std::string& b) {
    // An absolute b replaces a, following the path operator: "/tmp" and "/home/x" give "/home/x".
    return (fs::path(a) / b).string();
}

std::string MakeScratchFolder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = ".";
#if defined(_WIN32)
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    for (int n = 0; n < 1000; ++n) {
        const fs::path dir = base / ("lmscan-" + std::to_string(id) + "-" + std::to_string(n));
        // create_directory returns true only when it made the folder, so one left by an earlier
        // process with the same id is passed over. After 1000 failed tries the result is empty.
        if (fs::create_directory(dir, ec)) return dir.string();
    }
    return {};
}

void RemoveTree(const std::string& path) {
    // MakeScratchFolder's empty failure result can be passed here without a check.
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string EnvironmentValue(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is not set and one set to nothing both give an empty string.
    return v ? v : "";
}

void SetEnvironmentValue(const char* name, const std::string& value) {
#if defined(_WIN32)
    // _putenv: the C runtime's copy, which getenv reads in every module, too.
    _putenv((std::string(name) + "=" + value).c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

}  // namespace lmscan

namespace lmscan {

#if defined(_WIN32)

int RunShellCommand(const std::string& command,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    std::string* error) {
    // The child inherits this process's environment: set the variables for
    // the start and put the earlier values back after it.
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<bool> had;
    for (const auto& [name, value] : environment) {
        char old[4096];
        const DWORD n = GetEnvironmentVariableA(name.c_str(), old, sizeof old);
        had.push_back(n > 0 && n < sizeof old);
        saved.emplace_back(name, had.back() ? std::string(old, n) : std::string());
        SetEnvironmentVariableA(name.c_str(), value.empty() ? nullptr : value.c_str());
    }
    // /s: the outer quotes go and the command stays as written.
    std::string line = "cmd.exe /d /s /c \"" + command + "\"";
    // CreateProcess takes a writable, zero-terminated command line, so the string is copied into a
    // buffer of its own.
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessA(nullptr, text.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Taken before the environment is put back, because those calls can overwrite the last error.
    const DWORD start_error = GetLastError();
    for (size_t i = 0; i < saved.size(); ++i)
        SetEnvironmentVariableA(saved[i].first.c_str(), had[i] ? saved[i].second.c_str() : nullptr);
    if (!started) {
        *error = "cannot start cmd.exe (error " + std::to_string(start_error) + ")";
        return -1;
    }
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

#else

int RunShellCommand(const std::string& command,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    std::string* error) {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        // The name is compared together with its "=", so a new value for PATH drops "PATH=..." but
        // keeps "PATHEXT=...". Dropping the old entry keeps the name from occurring twice, and
        // removes it when the new value is empty.
        bool replaced = false;
        for (const auto& variable : environment)
            if (entry.compare(0, variable.first.size() + 1, variable.first + "=") == 0)
                replaced = true;
        if (!replaced) entries.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        if (!value.empty()) entries.push_back(name + "=" + value);
    // The pointers refer into the strings of entries, so they are collected once that vector is
    // complete; growing it afterwards could move the strings.
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh", flag = "-c", text = command;
    char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};

    // What this process ignores (SIGXFSZ) the command gets back as usual.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, shell.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) {
        *error = "cannot start /bin/sh: " + std::string(std::strerror(rc));
        return -1;
    }
    int status = 0;
    // A signal that cuts the wait short must not abandon the child, so EINTR waits again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            *error = "lost the command: " + std::string(std::strerror(errno));
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's own convention: a command ended by signal 9 gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

#endif

}  // namespace lmscan
