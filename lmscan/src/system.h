// What lmscan needs of the operating system beyond the platform layer: the
// interrupt signal, terminals, files and folders, its own location.
#pragma once

#include <string>

namespace lmscan {

// SIGINT (and Ctrl+C / Ctrl+Break on Windows) sets a flag instead of ending
// the process, so that the page in progress can be ended cleanly.
void InstallInterruptHandler();
bool Interrupted();

bool StderrIsTerminal();
// Standard output in binary mode (PNM to a pipe on Windows).
void BinaryStdout();

// Whether a file can be created in the folder of `path`; false with the
// reason ("no such folder", "not writable").
bool CanCreateFile(const std::string& path, std::string* reason);
bool RenameFile(const std::string& from, const std::string& to, std::string* reason);
void RemoveFile(const std::string& path);
bool FileExists(const std::string& path);

// The folder of the running program, empty when unknown.
std::string ProgramFolder();
std::string ParentFolder(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);
// A new private folder for this run's scratch files, removed by RemoveTree.
std::string MakeScratchFolder();
void RemoveTree(const std::string& path);
std::string EnvironmentValue(const char* name);

}  // namespace lmscan
