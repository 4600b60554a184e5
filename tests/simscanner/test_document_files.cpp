// Document files are outside data: only a regular file is read, and only up
// to the size limit, so that a device, a pipe or a huge file named as a
// document is refused at once instead of read without end.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "document_file.h"
#include "scan_fixture.h"
#include "sim_fixture.h"
#include "test_env.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace simtest {
namespace {

// The reply to "document flatbed <path>", given on a thread of its own so
// that a reader stuck on a pipe or a device fails the test instead of
// hanging it. The time-out is only the guard: a refusal comes at once.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, accepted = false;
    std::string reply;
};

bool refused(const std::string& path, std::string& reply) {
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, path] {
        auto dev = make_device("scanner:m3600f");
        std::string text;
        const bool accepted = try_ctl(*dev, "document flatbed " + path, text);
        const bool unchanged = state_value(*dev, "flatbed") == "chart";
        std::lock_guard lock(outcome->mutex);
        outcome->accepted = accepted || !unchanged;
        outcome->reply = text;
        outcome->finished = true;
        outcome->done.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    if (!outcome->done.wait_for(lock, std::chrono::minutes(2), [&] { return outcome->finished; })) {
        reply = "no reply: the document is still being read";
        return false;
    }
    reply = outcome->reply;
    return !outcome->accepted;
}

TEST(DocumentFiles, OnlyRegularFilesAreRead) {
    std::string reply;
    const std::string folder = lmtest::make_temp_dir("folder-document");
    EXPECT_TRUE(refused(folder, reply)) << reply;
    EXPECT_NE(reply.find(folder), std::string::npos) << reply;
#if !defined(_WIN32)
    EXPECT_NE(reply.find("not a regular file"), std::string::npos) << reply;
    const std::string fifo = temp_file("document.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/urandom"), fifo}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(refused(path, reply)) << reply;
        EXPECT_NE(reply.find(path + ": not a regular file"), std::string::npos) << reply;
    }
    // A link to a regular file is the file: users may name links.
    const Image img = make_image(3, 2, false);
    write_pnm(temp_file("linked.ppm"), img, '6');
    std::filesystem::create_symlink(temp_file("linked.ppm"), temp_file("link.ppm"));
    auto dev = make_device("scanner:m3600f");
    EXPECT_TRUE(try_ctl(*dev, "document flatbed " + temp_file("link.ppm"), reply)) << reply;
#endif
}

TEST(DocumentFiles, AFileOverTheLimitIsRefusedUnread) {
    // Sparse: no disk is used for the bytes that are never read.
    const std::string path = temp_file("huge.ppm");
    lmtest::write_file(path, "P6\n1 1\n255\n");
    std::filesystem::resize_file(path, simscsi::kMaxDocumentFileBytes + 1);
    std::string reply;
    EXPECT_TRUE(refused(path, reply)) << reply;
    EXPECT_NE(reply.find("larger than the document limit of 1024 MiB"), std::string::npos) << reply;
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace simtest
