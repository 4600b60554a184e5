// What lmscan needs of the operating system beyond the platform layer: the
// interrupt signal, terminals, files and folders, its own location.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lmscan {

// SIGINT and SIGTERM (Ctrl+C / Ctrl+Break on Windows) set a flag instead of
// ending the process, so that the page in progress can be ended cleanly.
void InstallInterruptHandler();
bool Interrupted();
// While deferred, the first signal is only noted (InterruptPending) and a
// second one interrupts: the push button watcher finishes the scan in
// progress on the first.
void DeferInterrupt(bool on);
bool InterruptPending();

// A line of standard input (the user's Enter at a prompt), read without
// buffering ahead so that what follows stays for the next read: a line, the
// end of the input, or an interrupt while waiting.
enum class LineRead { Line, End, Interrupted };
LineRead ReadInputLine();
// The keys that end the input on a terminal.
#if defined(_WIN32)
inline constexpr char kEndOfInputKeys[] = "Ctrl+Z and Enter";
#else
inline constexpr char kEndOfInputKeys[] = "Ctrl+D";
#endif

bool StderrIsTerminal();
// Standard output in binary mode (PNM to a pipe on Windows).
void BinaryStdout();

// Whether a file can be created in the folder of `path`; false with the
// reason ("no such folder", "not writable").
bool CanCreateFile(const std::string& path, std::string* reason);
bool RenameFile(const std::string& from, const std::string& to, std::string* reason);
void RemoveFile(const std::string& path);
bool FileExists(const std::string& path);
// Whether anything has the name, a link (even one to nothing) included.
bool NameTaken(const std::string& path);

// The folder of the running program, empty when unknown.
std::string ProgramFolder();
std::string ParentFolder(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);
// A new private folder for this run's scratch files, removed by RemoveTree.
std::string MakeScratchFolder();
void RemoveTree(const std::string& path);
std::string EnvironmentValue(const char* name);
// Set a variable of the program's own environment (an empty value removes it).
void SetEnvironmentValue(const char* name, const std::string& value);

// Run `command` through the shell (/bin/sh -c; cmd /c on Windows) with the
// program's environment plus `environment` (an empty value removes the
// variable), its standard streams the program's, and wait for it. The
// command's exit status, or -1 with the reason in *error when it could not
// be started; a command ended by a signal gives 128 + the signal's number.
int RunShellCommand(const std::string& command,
                    const std::vector<std::pair<std::string, std::string>>& environment,
                    std::string* error);

}  // namespace lmscan
