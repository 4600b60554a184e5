// Profiles shared between processes and threads (our own implementation;
// the Windows build uses the system's profile functions): writers in real
// processes lose no key and readers never see a half-written file; a write
// that cannot be completed leaves the old file as it was and returns 0; names
// that are not a regular file of their own are refused.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lmplat/platform.h"
#include "test_env.h"

namespace {

constexpr const char* kStart = "[S]\r\nShared=init\r\n";

class ProfileSharing : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = lmtest::make_temp_dir("profile-sharing");
        out_dir_ = lmtest::make_temp_dir("profile-sharing-out");
        profile_ = lmtest::join(dir_, "PIXENV.INI");
    }
    void TearDown() override { chmod(dir_.c_str(), 0755); }

    // Start the helper with args, its output into out<n>.txt of a folder of
    // its own.
    pid_t Start(std::vector<std::string> args) {
        args.insert(args.begin(), PROFILE_HELPER_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = Output(static_cast<int>(outputs_.size()));
        outputs_.push_back(out);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(err, 0) << "cannot start " << argv[0];
        return err == 0 ? pid : -1;
    }
    std::string Output(int n) const {
        return lmtest::join(out_dir_, "out" + std::to_string(n) + ".txt");
    }

    // The exit status of a started helper (-1: it did not exit normally).
    static int Finish(pid_t pid) {
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    // One helper "write"; its output.
    std::string WriteIn(const std::string& key, const std::string& value,
                        std::vector<std::string> options = {}) {
        std::vector<std::string> args{"write", profile_, "S", key, value};
        args.insert(args.end(), options.begin(), options.end());
        const pid_t pid = Start(args);
        EXPECT_EQ(Finish(pid), 0);
        return lmtest::read_file(outputs_.back());
    }

    // The names in the profile's folder.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        DIR* d = opendir(dir_.c_str());
        if (!d) return names;
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
        return names;
    }

    std::string Value(const std::string& key) const {
        char buf[256];
        plat_profile_get_string("S", key.c_str(), "?", buf, sizeof buf, profile_.c_str());
        return buf;
    }

    // Writers and readers in processes of their own on one profile; every key
    // any writer set must be there at the end.
    void Share(int writers, int readers, int rounds) {
        lmtest::write_file(profile_, kStart);
        const std::string stop = lmtest::join(dir_, "stop");
        const std::string w = std::to_string(writers), r = std::to_string(rounds);
        std::vector<pid_t> reading, writing;
        for (int i = 0; i < readers; ++i)
            reading.push_back(Start({"reader", profile_, stop, w, r}));
        for (int i = 0; i < writers; ++i) {
            writing.push_back(Start({"writer", profile_, std::to_string(i), r}));
        }
        for (size_t i = 0; i < writing.size(); ++i) {
            EXPECT_EQ(Finish(writing[i]), 0)
                << lmtest::read_file(Output(readers + static_cast<int>(i)));
        }
        lmtest::write_file(stop, "");
        std::string figures;
        for (size_t i = 0; i < reading.size(); ++i) {
            EXPECT_EQ(Finish(reading[i]), 0) << "reader " << i;
            figures += " " + lmtest::read_file(Output(static_cast<int>(i)));
        }
        int lost = 0;
        for (int i = 0; i < writers; ++i) {
            for (int k = 0; k < rounds; ++k) {
                const std::string round = std::to_string(i) + "." + std::to_string(k);
                if (Value("W" + std::to_string(i) + "K" + std::to_string(k)) != "v" + round) ++lost;
            }
        }
        EXPECT_EQ(lost, 0);
        std::printf("%d writer processes x %d rounds, %d readers; lost keys: %d; readers:%s",
                    writers, rounds, readers, lost, figures.c_str());
    }

    std::string dir_, out_dir_, profile_;
    std::vector<std::string> outputs_;
};

TEST_F(ProfileSharing, WritersInProcessesKeepEveryKeyReadersSeeWholeFiles) { Share(4, 2, 40); }

// Several hundred rounds; LM_PROFILE_STRESS_ROUNDS sets the number for a long
// run.
TEST_F(ProfileSharing, Stress) {
    const char* env = std::getenv("LM_PROFILE_STRESS_ROUNDS");
    const int rounds = env && std::atoi(env) > 0 ? std::atoi(env) : 300;
    Share(3, 2, rounds);
}

// flock() belongs to the open file description, so threads of one process
// exclude each other too.
TEST_F(ProfileSharing, ThreadsOfOneProcessKeepEveryKey) {
    constexpr int kThreads = 6, kRounds = 30;
    lmtest::write_file(profile_, kStart);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string key = "T" + std::to_string(t) + "K" + std::to_string(r);
                plat_profile_write_string("S", key.c_str(), "1", profile_.c_str());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    int lost = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int r = 0; r < kRounds; ++r) {
            if (Value("T" + std::to_string(t) + "K" + std::to_string(r)) != "1") ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
}

// A write that cannot be completed: 0, the old file byte for byte, no
// temporary file left.
TEST_F(ProfileSharing, FailedWriteKeepsTheOldFile) {
    struct Case {
        const char* name;
        mode_t folder_mode;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"read-only folder", 0555, {"--unprivileged"}},
        {"disk full (file size limit)", 0755, {"--file-size-limit", "64"}},
    };
    const std::string old_content = "[S]\r\nK=old\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lmtest::write_file(profile_, old_content);
        chmod(profile_.c_str(), 0644);
        ASSERT_EQ(plat_profile_write_string("S", "K", "old", profile_.c_str()), 1);  // lock file
        ASSERT_EQ(chmod(dir_.c_str(), c.folder_mode), 0);
        const std::string out = WriteIn("K", std::string(200, 'x'), c.options);
        chmod(dir_.c_str(), 0755);
        EXPECT_EQ(out, "read=old\nresult=0\n");  // it could read the file, not replace it
        EXPECT_EQ(lmtest::read_file(profile_), old_content);
        EXPECT_EQ(Names(), (std::set<std::string>{"PIXENV.INI", "PIXENV.INI.lock"}));
    }
    // The same write with room succeeds.
    EXPECT_EQ(WriteIn("K", std::string(200, 'x')), "read=old\nresult=1\n");
}

// A profile name or lock file that is not a regular file of its own is
// neither written through nor replaced, and a profile name that is none
// reads as missing.
TEST_F(ProfileSharing, NamesThatAreNoRegularFileAreRefused) {
    enum class Make { link, fifo, folder };
    struct Case {
        const char* name;
        bool lock_file;  // false: the profile's own name
        Make make;
    };
    const Case cases[] = {
        {"profile is a symbolic link", false, Make::link},
        {"profile is a FIFO", false, Make::fifo},
        {"profile is a folder", false, Make::folder},
        {"lock file is a symbolic link", true, Make::link},
        {"lock file is a FIFO", true, Make::fifo},
        {"lock file is a folder", true, Make::folder},
    };
    const std::string target = lmtest::join(dir_, "target");
    const std::string target_content = "[S]\r\nK=target\r\n";
    std::set<std::string> names{"target"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = "p" + std::to_string(names.size()) + ".ini";
        names.insert({base, base + ".lock"});
        const std::string profile = lmtest::join(dir_, base);
        const std::string name = c.lock_file ? profile + ".lock" : profile;
        lmtest::write_file(target, target_content);
        if (c.lock_file) lmtest::write_file(profile, target_content);
        switch (c.make) {
            case Make::link:
                ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
                break;
            case Make::fifo:
                ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
                break;
            case Make::folder:
                ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
                break;
        }
        struct stat before;
        ASSERT_EQ(lstat(name.c_str(), &before), 0);
        EXPECT_EQ(plat_profile_write_string("S", "K", "new", profile.c_str()), 0);
        struct stat after;
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(lmtest::read_file(target), target_content);
        if (c.lock_file) {
            EXPECT_EQ(lmtest::read_file(profile), target_content);
        }
        char buf[32];
        plat_profile_get_string("S", "K", "?", buf, sizeof buf, profile.c_str());
        EXPECT_STREQ(buf, c.lock_file ? "target" : "?");
    }
    EXPECT_EQ(Names(), names);  // no temporary file left
}

// A replaced profile keeps its permissions; a new one gets 0644 less the umask.
TEST_F(ProfileSharing, WriteKeepsThePermissions) {
    lmtest::write_file(profile_, kStart);
    ASSERT_EQ(chmod(profile_.c_str(), 0600), 0);
    ASSERT_EQ(plat_profile_write_string("S", "K", "1", profile_.c_str()), 1);
    struct stat st;
    ASSERT_EQ(stat(profile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string fresh = lmtest::join(dir_, "new.ini");
    const mode_t mask = umask(022);
    ASSERT_EQ(plat_profile_write_string("S", "K", "1", fresh.c_str()), 1);
    umask(mask);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u & ~022u);
}

}  // namespace
