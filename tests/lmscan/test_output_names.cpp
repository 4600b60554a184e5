// What lmscan does with the name it writes to: a regular file is replaced
// whole by renaming a complete partial file over it; a device or FIFO is
// written where it is and stays what it was; a link named with -o has its
// target replaced; a file or link in the way of the partial file is never
// written through.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lmscan_run.h"
#include "test_env.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#endif

namespace lmscantest {
namespace {

Rgb Chart(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(x * 5 + y), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x)};
}

// A small grey page of a chart, scanned once to standard output as the
// bytes every named output must hold.
class OutputNames : public LmscanTest {
public:
    void SetUp() override {
        LmscanTest::SetUp();
        WriteDocument(Work("doc.pnm"), 96, 64, Chart);
        const Result r = Lmscan(Scan({}));
        ASSERT_EQ(r.status, 0) << r.err;
        page_ = r.out;
        ASSERT_GT(page_.size(), 1000u);
    }

    std::vector<std::string> Scan(std::vector<std::string> more) const {
        std::vector<std::string> args{"--sim-document",
                                      Work("doc.pnm"),
                                      "--mode",
                                      "gray",
                                      "--resolution",
                                      "300",
                                      "-x",
                                      Mm(96),
                                      "-y",
                                      Mm(64)};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::string page_;
};

// Replaced whole, whatever it held before (here more than the page).
TEST_F(OutputNames, ExistingFileIsReplacedWhole) {
    lmtest::write_file(Work("a.pnm"), std::string(page_.size() * 2, 'x'));
    const Result r = Lmscan(Scan({"-o", "a.pnm"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lmtest::read_file(Work("a.pnm")), page_);
    EXPECT_EQ(Files(), (std::vector<std::string>{"a.pnm", "doc.pnm"}));
}

// A file already called a.pnm.part is someone else's: it stays as it was and
// the page is written under the next free partial name.
TEST_F(OutputNames, PartialFileInTheWayIsKept) {
    lmtest::write_file(Work("a.pnm.part"), "not ours");
    const Result r = Lmscan(Scan({"-o", "a.pnm"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lmtest::read_file(Work("a.pnm")), page_);
    EXPECT_EQ(lmtest::read_file(Work("a.pnm.part")), "not ours");
    EXPECT_FALSE(Exists("a.pnm.1.part"));
}

// The device that is always full, named through a link: the write error is
// the run's result, and the link still names the device.
TEST_F(OutputNames, DeviceWriteErrorIsReported) {
    const FullDeviceLink full(Work("full.pnm"));
    ASSERT_TRUE(full.made());
    const Result r = Lmscan(Scan({"-o", "full.pnm"}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("cannot write full.pnm"), std::string::npos) << r.err;
#if !defined(_WIN32)
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(Work("full.pnm").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
#endif
    EXPECT_FALSE(Exists("full.pnm.part"));
}

#if !defined(_WIN32)
bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

TEST_F(OutputNames, DeviceIsWrittenWhereItIs) {
    const Result r = Lmscan(Scan({"-o", "/dev/null"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(IsCharDevice("/dev/null"));
    EXPECT_FALSE(lmtest::file_exists("/dev/null.part"));
}

TEST_F(OutputNames, DeviceErrorNamedDirectly) {
    const Result r = Lmscan(Scan({"-o", "/dev/full"}));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << r.err;
    EXPECT_TRUE(IsCharDevice("/dev/full"));
    EXPECT_FALSE(lmtest::file_exists("/dev/full.part"));
}

// A reader on the other end of a FIFO gets the page; the FIFO stays.
TEST_F(OutputNames, FifoCarriesThePageToItsReader) {
    const std::string fifo = Work("pipe.pnm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const Result r = Lmscan(Scan({"-o", "pipe.pnm"}));
    // A run that never opened the FIFO must not leave the reader waiting.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, page_);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(Exists("pipe.pnm.part"));
}

// a.pnm.part planted as a link to a file elsewhere: that file is not
// written, the link stays, the page is complete under its name.
TEST_F(OutputNames, LinkInPlaceOfThePartialFileIsNotFollowed) {
    const std::string victim = lmtest::join(dir_, "victim");
    lmtest::write_file(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), Work("a.pnm.part").c_str()), 0);
    ASSERT_EQ(symlink(lmtest::join(dir_, "nothing").c_str(), Work("a.pnm.1.part").c_str()), 0);
    const Result r = Lmscan(Scan({"-o", "a.pnm"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lmtest::read_file(victim), "precious");
    EXPECT_FALSE(lmtest::file_exists(lmtest::join(dir_, "nothing")));
    EXPECT_EQ(lmtest::read_file(Work("a.pnm")), page_);
    EXPECT_FALSE(std::filesystem::is_symlink(Work("a.pnm")));
    EXPECT_TRUE(std::filesystem::is_symlink(Work("a.pnm.part")));
    EXPECT_FALSE(Exists("a.pnm.2.part"));
}

// -o naming a link: the file it leads to (through a chain of links, or not
// there yet) is replaced, the links stay.
TEST_F(OutputNames, LinkNamedWithOutputHasItsTargetReplaced) {
    std::filesystem::create_directory(Work("pages"));
    struct Case {
        const char* what;
        bool target_exists;
    } cases[] = {{"an existing file", true}, {"a file not there yet", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = Work("pages/t" + std::to_string(n) + ".pnm");
        const std::string link = "l" + std::to_string(n) + ".pnm", hop = "h" + link;
        ++n;
        if (c.target_exists) lmtest::write_file(target, "old");
        ASSERT_EQ(symlink(target.c_str(), Work(hop).c_str()), 0);
        ASSERT_EQ(symlink(hop.c_str(), Work(link).c_str()), 0);  // relative to its folder
        const Result r = Lmscan(Scan({"-o", link}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lmtest::read_file(target), page_);
        EXPECT_TRUE(std::filesystem::is_symlink(Work(link)));
        EXPECT_TRUE(std::filesystem::is_symlink(Work(hop)));
        EXPECT_EQ(std::filesystem::read_symlink(Work(link)).string(), hop);
        EXPECT_FALSE(lmtest::file_exists(target + ".part"));
    }
}
#endif

}  // namespace
}  // namespace lmscantest
