#include "system.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace lmscan {

namespace {

std::atomic<bool> interrupted{false};

#if defined(_WIN32)
BOOL WINAPI ConsoleHandler(DWORD kind) {
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) {
        interrupted = true;
        return TRUE;
    }
    return FALSE;
}
#else
void OnSignal(int) { interrupted = true; }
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
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file-size limit makes writes fail (the writers report it) instead
    // of ending the process.
    signal(SIGXFSZ, SIG_IGN);
#endif
}

bool Interrupted() { return interrupted; }

bool StderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

void BinaryStdout() {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool CanCreateFile(const std::string& path, std::string* reason) {
    fs::path p(path);
    fs::path folder = p.parent_path();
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
    // Try it: permissions alone do not tell (read-only mounts, ACLs).
    const fs::path probe = folder / (".lmscan-probe-" + p.filename().string());
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out) {
            *reason = "cannot write in folder " + folder.string();
            return false;
        }
    }
    fs::remove(probe, ec);
    return true;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* reason) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        *reason = "cannot rename " + from + " to " + to + ": " + ec.message();
        return false;
    }
    return true;
}

void RemoveFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string ProgramFolder() {
#if defined(_WIN32)
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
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
        if (fs::create_directory(dir, ec)) return dir.string();
    }
    return {};
}

void RemoveTree(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string EnvironmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace lmscan
