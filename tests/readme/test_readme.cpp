// The READMEs' runnable blocks as users run them after ./scan: in one shell,
// in order, from a private copy of the checkout's layout, each command's exit
// status checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "private_windows.h"
#include "readme_blocks.h"
#include "sane_programs.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;
using readmetest::Command;

// ---- the blocks ------------------------------------------------------------------

struct BlocksCase {
    const char* name;
    const char* markdown;
    std::vector<Command> commands;
};

TEST(ReadmeBlocks, OnlyMarkedBlocksGiveCommands) {
    const BlocksCase cases[] = {
        {"plain and other languages are not run",
         "```\n./scan\n```\n```ini\n[bus]\n```\n```sh\nls\n```\n",
         {}},
        {"marked: each command with its line, blank and comment lines left out",
         "text\n```sh run\nlmscan -L   # list\n\n# a note\nlmscan -o a.png\n```\n",
         {{3, "lmscan -L   # list", 0}, {6, "lmscan -o a.png", 0}}},
        {"a block's status holds for each of its commands, the next block has its own",
         "```sh run status=5\na\nb\n```\n```sh run\nc\n```\n",
         {{2, "a", 5}, {3, "b", 5}, {6, "c", 0}}},
        {"continuation lines make one command",
         "```sh run\nlmscan --mode gray \\\n  -o a.pnm\nnext\n```\n",
         {{2, "lmscan --mode gray  -o a.pnm", 0}, {4, "next", 0}}},
        {"a fence inside an unmarked block closes it",
         "```\n```\n```sh run\nx\n```\n",
         {{4, "x", 0}}},
    };
    for (const BlocksCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Command> got;
        std::string error;
        ASSERT_TRUE(readmetest::RunnableCommands(c.markdown, &got, &error)) << error;
        ASSERT_EQ(got.size(), c.commands.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].line, c.commands[i].line) << i;
            EXPECT_EQ(got[i].text, c.commands[i].text) << i;
            EXPECT_EQ(got[i].status, c.commands[i].status) << i;
        }
    }
}

TEST(ReadmeBlocks, BadBlocksAreNamed) {
    const struct {
        const char* markdown;
        const char* error;
    } cases[] = {
        {"a\n```sh run\nls\n", "line 2: the block is never closed"},
        {"```sh run status=x\nls\n```\n",
         "line 1: unknown word in a runnable block's info "
         "string: status=x"},
        {"```sh run status=256\nls\n```\n", "status=256"},
        {"```sh run once\nls\n```\n", "unknown word in a runnable block's info string: once"},
        {"```sh run\nls \\\n```\n", "line 3: a block ends in a continuation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        std::vector<Command> got;
        std::string error;
        EXPECT_FALSE(readmetest::RunnableCommands(c.markdown, &got, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// ---- the READMEs -----------------------------------------------------------------

// A copy of the checkout as ./scan leaves it, of the test's own: the
// scripts, and build/native with this build's lmscan, SANE backend and SANE
// configuration over a private Windows directory (links to the build's
// layout), so that what the commands write (pages, flash files, lmdrv32.ini)
// stays in it and the build's layout stays as the build made it.
std::string MakeCheckout(const std::string& tag) {
    const std::string root = lmtest::make_temp_dir(tag);
    fs::create_directory_symlink(lmtest::join(lmtest::source_dir(), "scripts"),
                                 lmtest::join(root, "scripts"));
    const fs::path build = lmtest::build_dir(), native = fs::path(root) / "build" / "native";
    lmtest::link_layout((native / "windows").string());
    lmtest::link_file((build / "bin" / "lmscan").string(), (native / "bin" / "lmscan").string());
    const fs::path sane = build / "sane", backend = sane / "libsane-lumedra.so.1";
    if (fs::exists(backend))
        lmtest::link_file(fs::canonical(backend).string(),
                          (native / "sane" / backend.filename()).string());
    if (fs::exists(sane / "etc"))
        for (const auto& e : fs::directory_iterator(sane / "etc"))
            lmtest::copy_file(e.path().string(),
                              (native / "sane" / "etc" / e.path().filename()).string());
    return root;
}

struct Status {
    int line = 0, status = -1;
};

std::vector<Status> ReadStatuses(const std::string& path) {
    std::vector<Status> statuses;
    std::istringstream in(lmtest::read_file(path));
    for (Status s; in >> s.line >> s.status;) statuses.push_back(s);
    return statuses;
}

// The settings a fresh shell on the machine has none of.
constexpr const char* kPrelude =
    "unset LUMEDRA_WINDIR LUMEDRA_CLOCK LUMEDRA_PLATFORM_ID LM_SCAN_BUILD_DIR\n";

TEST(Readme, MarkedBlocksRunAsWritten) {
    // The root README and the folder READMEs with commands meant to be run.
    const char* const readmes[] = {"README.md", "sane/README.md"};
    for (const char* readme : readmes) {
        SCOPED_TRACE(readme);
        std::vector<Command> commands;
        std::string error;
        ASSERT_TRUE(readmetest::RunnableCommands(
            lmtest::read_file(lmtest::join(lmtest::source_dir(), readme)), &commands, &error))
            << error;
        ASSERT_FALSE(commands.empty()) << "no block marked `sh run`";

        const std::string root = MakeCheckout(lmtest::run_tag("rdm", readme));
        const std::string statuses = lmtest::join(root, ".statuses"),
                          script = lmtest::join(root, ".readme.sh");
        lmtest::write_file(script, kPrelude + readmetest::ShellScript(commands, readme, statuses));
        const sanetest::Result r = sanetest::Execute({"/bin/bash", script}, root, {}, 600);
        const std::string output = "\nstandard output:\n" + r.out + "\nstandard error:\n" + r.err;

        const std::vector<Status> got = ReadStatuses(statuses);
        for (size_t i = 0; i < commands.size(); ++i) {
            const Command& c = commands[i];
            const std::string where =
                std::string(readme) + ":" + std::to_string(c.line) + ": " + c.text;
            if (i >= got.size()) {
                ADD_FAILURE() << "not run: " << where << output;
                break;
            }
            ASSERT_EQ(got[i].line, c.line);
            EXPECT_EQ(got[i].status, c.status) << where << output;
        }
        EXPECT_EQ(r.status, 0) << output;
        // What a failed run leaves stays for a look; build/<tree>/tmp holds it.
        if (!::testing::Test::HasFailure()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
}

}  // namespace
