// A Windows directory of a test's own: the build's layout linked into a
// private folder, so that what the programs write there (settings, the bus's
// device state) stays the test's and the layout stays as the build made it.
#pragma once

#include <string>
#include <string_view>

namespace lmtest {

// A folder name for one test of this run: "<prefix>-<test name>-<run>", the
// name cut to 16 characters (the driver's paths below it must stay short)
// with anything but letters and digits made '_', and <run> a stamp of this
// run's start. Under Wine process ids repeat between runs, and a folder of an
// earlier run may hold a link to a module loaded now (which Windows will not
// delete), so the stamp keeps runs apart; make_temp_dir keeps the tests of
// one run apart.
std::string run_tag(std::string_view prefix, std::string_view test_name);

// `to` as a hard link to `from` (the same file: a module already loaded from
// `from` is the module loaded from `to`), a copy where no link can be made.
// Whatever was at `to` goes first; missing folders are made.
void link_file(const std::string& from, const std::string& to);

// True for a file of the layout (path relative to it) that link_layout
// leaves behind: the settings and state programs write (every .ini but the
// two the build places, LMMODELS.INI and PIXDRV.INI; anything with ".state"
// in its path; a profile's lock, selection-lock and temporary files) and
// the programs themselves (lmscan*), compared without case.
bool left_behind(std::string_view relative);

// Every other file of the build's layout (<build>/windows) linked into the
// folder `windows`, at the same place below it.
void link_layout(const std::string& windows);

}  // namespace lmtest
