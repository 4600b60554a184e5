// ./scan, the README's first command, with the build tools stood in for: the
// dependency installer and cmake are scripts of the test's own (cmake notes
// what it was asked), the build tree holds this build's lmscan over a private
// Windows directory, so the page is a real one and nothing is built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "private_windows.h"
#include "sane_programs.h"
#include "test_env.h"

namespace {

namespace fs = std::filesystem;

void WriteScript(const fs::path& path, const std::string& body) {
    lmtest::write_file(path.string(), "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// The test's PATH, which finds bash, sed and date for the script.
std::string SystemPath() {
    const char* path = std::getenv("PATH");
    return path && *path ? path : "/usr/bin:/bin";
}

struct ScanCase {
    const char* name;
    const char* cache;  // the build tree's CMakeCache.txt
    bool build_fails;
    const char* targets;  // what cmake --build was asked for
    int status;
};

TEST(ScanScript, BuildsWhatTheReadmeNeedsAndLeavesNoLog) {
    const ScanCase cases[] = {
        {"SANE's headers found: the backend too", "SANE_INCLUDE_DIR:PATH=/usr/include\n", false,
         "--target lmscan sane-lumedra", 0},
        {"without SANE's headers: lmscan alone",
         "SANE_INCLUDE_DIR:PATH=SANE_INCLUDE_DIR-NOTFOUND\n", false, "--target lmscan\n", 0},
        {"a failed build: the log is shown and goes", "SANE_INCLUDE_DIR:PATH=/usr/include\n", true,
         "--target lmscan sane-lumedra", 1},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = lmtest::make_temp_dir(lmtest::run_tag("scn", "scan"));
        const fs::path build = root / "build", stubs = root / "stubs", tmp = root / "tmp",
                       work = root / "work";
        lmtest::copy_file(lmtest::join(lmtest::source_dir(), "scan"), (root / "scan").string());
        fs::permissions(root / "scan", fs::perms::owner_all, fs::perm_options::add);
        WriteScript(root / "scripts" / "install-deps", "exit 0\n");
        const std::string calls = (root / "cmake-calls").string();
        WriteScript(stubs / "cmake",
                    "echo \"$*\" >> '" + calls + "'\necho 'the build says this'\n" +
                        (c.build_fails ? "case $1 in --build) exit 1;; esac\n" : "") + "exit 0\n");
        lmtest::write_file((build / "CMakeCache.txt").string(), c.cache);
        lmtest::link_file(lmtest::join(lmtest::join(lmtest::build_dir(), "bin"), "lmscan"),
                          (build / "bin" / "lmscan").string());
        lmtest::link_layout((build / "windows").string());
        fs::create_directories(tmp);
        fs::create_directories(work);

        const sanetest::Result r =
            sanetest::Execute({"/bin/bash", (root / "scan").string()}, work.string(),
                              {{"TMPDIR", tmp.string()},
                               {"LM_SCAN_BUILD_DIR", build.string()},
                               {"PATH", stubs.string() + ":" + SystemPath()}});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(lmtest::read_file(calls).find(c.targets), std::string::npos)
            << lmtest::read_file(calls);
        EXPECT_TRUE(Names(tmp).empty()) << "left in TMPDIR: " << Names(tmp).front();
        const std::vector<std::string> pages = Names(work);
        if (c.status == 0) {
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_TRUE(pages[0].starts_with("scan-") && pages[0].ends_with(".png")) << pages[0];
        } else {
            EXPECT_TRUE(pages.empty());
            EXPECT_NE(r.err.find("the build says this"), std::string::npos) << r.err;
        }
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(root, ec);
    }
}

}  // namespace
