// Where a test finds the build and a private place for its files. The paths
// are native ones (Z:\... under Wine), built with the platform's separator.
#pragma once

#include <string>
#include <string_view>

namespace lmtest {

char separator();  // '\\' on Windows, '/' elsewhere
std::string join(std::string_view a, std::string_view b);
std::string build_dir();   // LM_BUILD_DIR, set by CTest
std::string source_dir();  // LM_SOURCE_DIR, set by CTest
std::string layout_dir();  // <build>/windows, the ready Windows directory
// A new, empty directory for one test under <build>/tmp.
std::string make_temp_dir(std::string_view tag);
// A directory of this process for scratch files, made at the first call:
// under <build>/tmp when LM_BUILD_DIR is set (tests, scripts/fuzz), else in
// the system's temporary folder (a fuzz executable started by hand).
const std::string& scratch_dir();

void write_file(const std::string& path, std::string_view content);
std::string read_file(const std::string& path);  // empty when missing
bool file_exists(const std::string& path);
void copy_file(const std::string& from, const std::string& to);  // overwrites, makes folders
void make_dirs(const std::string& path);

}  // namespace lmtest
