// The runnable command blocks of a README: fenced blocks whose info string is
// `sh run`, optionally with `status=N`, the exit status every command of the
// block is to end with (a block that shows a failure). Other blocks (plain
// text, layouts, commands that need a terminal or hardware) are not run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace readmetest {

struct Command {
    int line = 0;      // the README line the command starts on
    std::string text;  // as written, continuation lines joined
    int status = 0;    // the exit status it is to end with
};

// The commands of every marked block, in order; blank lines and comment
// lines are not commands. False with a reason for a fence that is never
// closed or a marked block's info string that says more than this knows.
bool RunnableCommands(std::string_view markdown, std::vector<Command>* commands,
                      std::string* error);

// A bash script that runs the commands in order in one shell, so that what a
// command sets (an export, an eval) holds for those after it, appends
// "<line> <status>" to `statuses` after each command, and stops at the
// first command whose status is not its own. Before each command it names
// the README line on standard error.
std::string ShellScript(const std::vector<Command>& commands, std::string_view readme,
                        const std::string& statuses);

}  // namespace readmetest
