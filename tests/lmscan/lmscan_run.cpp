/*
 * Starts the built lmscan as a child process and gathers its exit status, standard output and
 * standard error, with Win32 calls in one half and POSIX calls in the other behind the same
 * members. SetUp() makes the folders, Spawn() starts a child whose streams go to files, and
 * Collect() waits for its end before it reads those files back. Start(), Interrupt() and Wait()
 * share one child through child_, while LmscanIn() keeps its child local so that several threads
 * can use it at once. input_ and output_ must be set before a start, because Spawn() looks at them
 * only then.
 */
#include "lmscan_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "private_windows.h"
#include "test_env.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program; Spawn() copies the list to build the child's
// environment.
extern char** environ;
#endif

namespace lmscantest {

namespace fs = std::filesystem;

namespace {

// Call this only while a test runs, as SetUp() does: outside of one, current_test_info() is null.
std::string TestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

}  // namespace

std::string LmscanPath() {
#if defined(_WIN32)
    return lmtest::join(lmtest::join(lmtest::layout_dir(), "system32"), "lmscan.exe");
#else
    return lmtest::join(lmtest::join(lmtest::build_dir(), "bin"), "lmscan");
#endif
}

void LmscanTest::SetUp() {
    // Everything a test writes lies below dir_, so TearDown() has one tree to remove.
    dir_ = lmtest::make_temp_dir(lmtest::run_tag("lms", TestName()));
    windows_ = lmtest::join(dir_, "windows");
    work_ = lmtest::join(dir_, "work");
    lmtest::make_dirs(work_);
    lmtest::link_layout(windows_);
}

void LmscanTest::TearDown() {
    // With an error code remove_all() reports a failure instead of throwing out of TearDown(). It
    // removes a symbolic link itself and leaves the link's target alone.
    std::error_code ec;
    fs::remove_all(dir_, ec);  // what cannot go now is left for the build's tmp folder
}

std::string LmscanTest::Work(const std::string& name) const { return lmtest::join(work_, name); }

bool LmscanTest::Exists(const std::string& name) const { return lmtest::file_exists(Work(name)); }

std::vector<std::string> LmscanTest::Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_))
        names.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order; sorting lets a test compare the whole
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

#if defined(_WIN32)

namespace {

// Quotes an argument only when it needs it: say "hi" becomes "say \"hi\"", while -o stays as it
// is. An empty argument is quoted as well, since it would otherwise vanish from the command line.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    for (char c : arg) {
        if (c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

HANDLE OutputFile(const std::string& path, DWORD disposition = CREATE_ALWAYS) {
    // TRUE makes the handle inheritable; without it the child could not use the file as a standard
    // stream.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Shared for writing and deleting too: a program that another thread of
    // the test starts meanwhile inherits this handle, and must not keep the
    // next run from making the file anew.
    return CreateFileA(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A console of the test's own, which the programs it starts share, so that
// console control events can be sent to them; the test keeps its standard
// handles.
void OwnConsole() {
    // The initializer of a static local runs once in the process, so later interruptible starts
    // keep the same console.
    static const bool done = [] {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
                     err = GetStdHandle(STD_ERROR_HANDLE);
        // A process can have only one console, and AllocConsole() fails while the old one is still
        // attached.
        FreeConsole();
        const bool ok = AllocConsole() != 0;
        // AllocConsole() can point the standard handles at the new console, so the saved ones are
        // put back and the test's own output goes where it went before.
        SetStdHandle(STD_INPUT_HANDLE, in);
        SetStdHandle(STD_OUTPUT_HANDLE, out);
        SetStdHandle(STD_ERROR_HANDLE, err);
        return ok;
    }();
    (void)done;
}

// Runs a Unix program (Wine starts an ELF file as a Unix process); true
// when it ran.
bool RunUnix(const std::string& line) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back('\0');
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    // The wait ends after 30 seconds at the latest, and the exit status is not looked at: true
    // says only that the process was created.
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace

// Wine's own export: the Unix name of a Windows path.
std::string UnixPath(const std::string& path) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    // The step through a plain function pointer avoids a compiler warning about casting between
    // unlike function types. On Windows itself the export is missing, which gives an empty path
    // here and a FullDeviceLink that is not made.
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return {};
    // Each byte becomes one wide character, which suits ASCII paths.
    const std::wstring wide(path.begin(), path.end());
    char* name = unix_name(wide.c_str());
    if (!name) return {};
    const std::string result = name;
    // Wine allocates the name on the process heap and leaves freeing it to the caller, so it is
    // copied first.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

FullDeviceLink::FullDeviceLink(const std::string& path) : path_(UnixPath(path)) {
    made_ = !path_.empty() && RunUnix("/bin/ln -s /dev/full " + Quote(path_));
    // Wine may report the Unix program ended before its link is there.
    for (int i = 0; made_ && i < 3000; ++i) {
        // OPEN_EXISTING creates nothing, so a successful open proves that the link can be seen
        // from the Windows side. With 10 ms between tries, 3000 tries give it about 30 seconds.
        const HANDLE h =
            CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return;
        }
        Sleep(10);
    }
    made_ = false;
}

FullDeviceLink::~FullDeviceLink() {
    // This runs even when made_ is false, because a link may have turned up after the wait was
    // over; rm -f accepts a missing file.
    if (!path_.empty()) RunUnix("/bin/rm -f " + Quote(path_));
}

Child LmscanTest::Spawn(const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& files, bool interruptible) {
    if (interruptible) OwnConsole();
    std::string line = Quote(LmscanPath());
    for (const auto& a : args) line += " " + Quote(a);
    // The child gets a copy of the test's own environment, so the variable is set here before the
    // start. Threads in LmscanIn() all set the same value.
    SetEnvironmentVariableA("LUMEDRA_WINDIR", windows_.c_str());
    // A device given as the output is opened where it is, not made anew.
    HANDLE out = output_.empty() ? OutputFile(lmtest::join(files, "stdout.txt"))
                                 : OutputFile(output_, OPEN_EXISTING);
    HANDLE err = OutputFile(lmtest::join(files, "stderr.txt"));
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE in = input_.empty()
                    ? INVALID_HANDLE_VALUE
                    : CreateFileA(input_.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES applies to all three handles, so without input_ the test's own standard
    // input has to be named.
    si.hStdInput = in != INVALID_HANDLE_VALUE ? in : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::vector<char> cmd(line.begin(), line.end());
    cmd.push_back('\0');
    // Handle inheritance must be on for the three streams to reach the child. A new process group
    // lets Interrupt() address this child without hitting the test, which shares the console.
    const BOOL ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                                   interruptible ? CREATE_NEW_PROCESS_GROUP : 0, nullptr,
                                   cwd.c_str(), &si, &pi);
    // The child has its own copies by now, and after a failed start nobody needs these.
    CloseHandle(out);
    CloseHandle(err);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    Child child;
    child.files = files;
    child.own_output = output_.empty();
    if (!ok) return child;
    CloseHandle(pi.hThread);
    child.process = pi.hProcess;
    // The id of a new process group is the process id of its first process, so this names a group
    // only for a child started interruptible.
    child.group = pi.dwProcessId;
    return child;
}

void LmscanTest::Interrupt() {
    // Ctrl+C reaches a process group only under Wine, Ctrl+Break only on
    // Windows.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child_.group)) {
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, child_.group))
            << "cannot send a console control event: " << GetLastError();
    }
}

Result LmscanTest::Collect(Child& child) {
    Result r;
    if (!child.started()) {
        r.err = "cannot start " + LmscanPath();
        return r;
    }
    WaitForSingleObject(child.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.process, &code);
    CloseHandle(child.process);
    // Null marks the child as collected; a second Collect() would report that it cannot start
    // rather than use a closed handle.
    child.process = nullptr;
    // Codes above the int range come out negative: an access violation, 0xC0000005, gives
    // -1073741819.
    r.status = static_cast<int>(code);
    if (child.own_output) r.out = lmtest::read_file(lmtest::join(child.files, "stdout.txt"));
    r.err = lmtest::read_file(lmtest::join(child.files, "stderr.txt"));
    return r;
}

#else

FullDeviceLink::FullDeviceLink(const std::string& path) : path_(path) {
    // symlink() fails when the path already exists, and made() then says false.
    made_ = symlink("/dev/full", path.c_str()) == 0;
}

// unlink() takes away the link and leaves the device it points to.
FullDeviceLink::~FullDeviceLink() { unlink(path_.c_str()); }

Child LmscanTest::Spawn(const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& files, bool) {
    const std::string program = LmscanPath();
    std::vector<std::string> env_text;
    // An inherited LUMEDRA_WINDIR is left out so that the child finds just one entry, the test's.
    // The list is built for each child, so threads do not change the environment they share.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("LUMEDRA_WINDIR=", 0) != 0) env_text.push_back(*e);
    env_text.push_back("LUMEDRA_WINDIR=" + windows_);
    std::vector<char*> envp, argv;
    // These pointers lead into the strings of env_text and words, so neither vector may change
    // until posix_spawn() has returned.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = output_.empty() ? lmtest::join(files, "stdout.txt") : output_,
                      err = lmtest::join(files, "stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out the actions in the order they were added. The files are opened before
    // the change of folder, so a relative input_ or output_ is taken from the test's current
    // folder.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!input_.empty()) posix_spawn_file_actions_addopen(&actions, 0, input_.c_str(), O_RDONLY, 0);
        // The working folder: a shell-free chdir through the program's own path
        // is not available before glibc 2.29's addchdir; use it when present.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
#endif
    Child child;
    child.files = files;
    child.own_output = output_.empty();
    const int rc =
        posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // After a failed posix_spawn() the pid has no defined value; -1 makes started() false.
    if (rc != 0) child.pid = -1;
    return child;
}

void LmscanTest::Interrupt() {
    // The check matters: kill() with pid -1 would signal every process the test is allowed to
    // signal.
    if (child_.pid > 0) kill(child_.pid, SIGINT);
}

Result LmscanTest::LmscanWithTerminalStderr(const std::vector<std::string>& args) {
    Result r;
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. The other side
    // can be opened only after grantpt() and unlockpt().
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (master >= 0) close(master);
        return r;
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ADD_FAILURE() << "cannot open " << ptsname(master);
        close(master);
        return r;
    }
    std::string program = LmscanPath(), env = "LUMEDRA_WINDIR=" + windows_;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // Here the child's environment holds LUMEDRA_WINDIR and nothing else, unlike in Spawn().
    std::vector<char*> argv, envp{env.data(), nullptr};
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = lmtest::join(dir_, "stdout.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
#endif
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The test must give up its copy first: while it holds one, the read loop below would not see
    // the end when the child exits.
    close(slave);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program;
        close(master);
        return r;
    }
    // Until the program's end closes the terminal (EIO on Linux).
    char buf[4096];
    // Reading comes before waitpid(), because a child that fills the terminal's buffer blocks
    // until someone reads. By default the terminal turns each newline into a carriage return and a
    // newline, and err keeps both.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        r.err.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = lmtest::read_file(out);
    return r;
}

Result LmscanTest::Collect(Child& child) {
    Result r;
    if (!child.started()) {
        r.err = "cannot start " + LmscanPath();
        return r;
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    // The system may reuse the number once the child is reaped, so a late Interrupt() must not
    // find it here.
    child.pid = -1;
    // An exit with 3 gives 3; an end by SIGINT, signal 2, gives 130, as a shell reports it.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (child.own_output) r.out = lmtest::read_file(lmtest::join(child.files, "stdout.txt"));
    r.err = lmtest::read_file(lmtest::join(child.files, "stderr.txt"));
    return r;
}

#endif

void LmscanTest::Start(const std::vector<std::string>& args, bool interruptible) {
    // child_ holds a single child, so Wait() has to collect it before the next Start().
    child_ = Spawn(args, work_, dir_, interruptible);
    EXPECT_TRUE(child_.started()) << "cannot start " << LmscanPath();
}

Result LmscanTest::Wait() { return Collect(child_); }

Result LmscanTest::Lmscan(const std::vector<std::string>& args) {
    Start(args);
    return Wait();
}

Result LmscanTest::LmscanIn(const std::string& folder, const std::vector<std::string>& args) {
    lmtest::make_dirs(folder);
    // The folder serves as working folder and as the place of stdout.txt and stderr.txt, so runs
    // at the same time need different folders.
    Child child = Spawn(args, folder, folder, false);
    return Collect(child);
}

void WriteDocument(const std::string& path, uint32_t width, uint32_t height,
                   Rgb (*rgb)(uint32_t x, uint32_t y)) {
    // Exactly one newline may follow 255, since the next byte is already the first pixel's red.
    // Pixels follow row by row from the top, three bytes each.
    std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Rgb p = rgb(x, y);
            data += static_cast<char>(p.r);
            data += static_cast<char>(p.g);
            data += static_cast<char>(p.b);
        }
    lmtest::write_file(path, data);
}

std::string Mm(uint32_t pixels, uint32_t dpi) {
    char buf[32];
    // An inch is 25.4 mm, so 2480 pixels at 300 dpi give "209.9733". Four decimals keep the
    // rounding error below a thousandth of a pixel at that resolution.
    std::snprintf(buf, sizeof buf, "%.4f", pixels * 25.4 / dpi);
    return buf;
}

}  // namespace lmscantest
