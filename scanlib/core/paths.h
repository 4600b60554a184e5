// Paths of the library's files: the Windows or system directory (at most
// kDirectoryChars characters, terminator included, as the library's path
// buffers hold) followed by a file name that begins with a backslash.
#pragma once

#include <cstdint>
#include <span>

namespace lmaspi {

inline constexpr uint32_t kDirectoryChars = 150;
// A directory of kDirectoryChars followed by a file name of up to 31 characters.
inline constexpr uint32_t kPathChars = kDirectoryChars + 32;

using DirectoryQuery = uint32_t (*)(char* buf, uint32_t size);

// Pure helper: write directory (from query, bounded by kDirectoryChars) + name
// into out. False, with out[0] = 0, when the directory cannot be had, does not
// fit, or the whole path does not fit into out.
bool BuildPath(DirectoryQuery query, const char* name, std::span<char> out);

// The system directory + name (ASPI libraries) and the Windows directory +
// name (profile files). A false result means "the file is missing".
bool SystemDirectoryPath(const char* name, std::span<char, kPathChars> out);
bool WindowsDirectoryPath(const char* name, std::span<char, kPathChars> out);

}  // namespace lmaspi
