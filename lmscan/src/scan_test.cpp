/*
 * Runs one page through an opened driver and counts what comes against height times bytes per
 * line. TestScanOnce opens and closes the driver, TestPageCycle starts and ends the page, and
 * ReadThrough makes the requests through a TestPage, which holds the running byte count. Each
 * check prints its label first and ends that line with PASS or FAIL, so the reads and the messages
 * on standard error must keep their order. Failures travel up as an exit status with *failure
 * filled in.
 */
#include "scan_test.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "exit_status.h"
#include "lumedra/isis_errors.h"
#include "system.h"
#include "tags.h"

namespace lmscan {

namespace {

constexpr uint32_t kMaxRead = 65534;  // the driver's transfer buffer
// One byte has a check of its own, so the steps begin above it.
constexpr uint32_t kFirstStep = 2;

// The page being read: how much it holds and how much has come.
class TestPage {
public:
    TestPage(isis::Driver& driver, const Geometry& g, Failure* failure)
        : driver_(driver),
          g_(g),
          total_(uint64_t(g.height) * g.bytes_per_line),
          failure_(failure) {}

    // One read of `want` bytes (fewer at the end of the page); false with
    // *failure when the driver failed or answered other than asked.
    bool Read(uint32_t want, const char* what) {
        // Callers ask only while the page is incomplete: a request cut to 0 bytes would get 0 back
        // and be reported as an early end.
        want = static_cast<uint32_t>(std::min<uint64_t>(want, total_ - done_));
        buffer_.assign(size_t(want) + 1, 0);
        const int32_t got = driver_.Read(buffer_.data(), static_cast<uint16_t>(want));
        ++reads_;
        if (got < 0) return Failed(DescribeStatus(got, Stage::Read, &driver_));
        if (got == 0) return Fault(what, "the page ended after " + Progress());
        // Refused before it is counted, so done_ never passes total_ and the subtraction above
        // cannot wrap.
        if (static_cast<uint32_t>(got) > want)
            return Fault(what, std::to_string(got) + " bytes came for " + std::to_string(want));
        // A shorter answer than asked is accepted; only the bytes that came are counted.
        done_ += static_cast<uint32_t>(got);
        return true;
    }

    // After the page's last byte the driver must report the end: no data,
    // or no more of the page.
    bool EndReported() {
        uint8_t extra[16];
        const int32_t got = driver_.Read(extra, sizeof extra);
        if (got == 0 || (got < 0 && PixStatusError(got) == LM_ERR_NO_DATA)) return true;
        if (got < 0) return Failed(DescribeStatus(got, Stage::Read, &driver_));
        return Fault("the end of the page",
                     std::to_string(got) + " bytes more than the page holds");
    }

    bool complete() const { return done_ >= total_; }
    uint64_t total() const { return total_; }
    int reads() const { return reads_; }
    std::string Progress() const {
        return std::to_string(done_) + " of " + std::to_string(total_) + " bytes";
    }

private:
    // The line of the check in progress ends; the failure is reported
    // after it.
    bool Failed(Failure f) {
        std::fprintf(stderr, "FAIL\n");
        *failure_ = std::move(f);
        return false;
    }
    // For answers that are no driver error but do not fit the page; driver errors go to Failed
    // with the text of DescribeStatus.
    bool Fault(const char* what, const std::string& found) {
        return Failed({std::string("test scan failed: ") + what + ": " + found, kExitFailure});
    }

    isis::Driver& driver_;
    Geometry g_;
    uint64_t total_;
    uint64_t done_ = 0;
    int reads_ = 0;
    std::vector<uint8_t> buffer_;
    Failure* failure_;
};

void Describe(const Geometry& g, uint64_t total) {
    std::fprintf(stderr,
                 "lmscan: test page: %u x %u pixels, %s, %u bit%s x %u, %u dpi, %u bytes per "
                 "line, %llu bytes\n",
                 g.width, g.height, g.mode.c_str(), unsigned{g.bits}, g.bits == 1 ? "" : "s",
                 unsigned{g.samples}, g.dpi_x, g.bytes_per_line,
                 static_cast<unsigned long long>(total));
}

// The three kinds of request, then the end of the page.
int ReadThrough(isis::Driver& driver, const Geometry& g, Failure* failure) {
    TestPage page(driver, g, failure);
    Describe(g, page.total());
    // Must come before the first read, which would otherwise ask for 0 bytes.
    if (page.total() == 0) {
        *failure = {"the scan area is empty", kExitUsage};
        return failure->exit_status;
    }
    // A line longer than the largest request is tested with its first 65534 bytes.
    const uint32_t line = std::min(g.bytes_per_line, kMaxRead);
    std::fprintf(stderr, "lmscan: reading one line, %u bytes... ", line);
    if (!page.Read(line, "one line")) return failure->exit_status;
    std::fprintf(stderr, "PASS\nlmscan: reading one byte... ");
    if (!page.complete() && !page.Read(1, "one byte")) return failure->exit_status;
    std::fprintf(stderr, "PASS\nlmscan: stepped reads of %u to %u bytes... ", kFirstStep, kMaxRead);
    // Each step is half as large again plus one: 2, 4, 7, 11, 17, 26 and so on up to kMaxRead,
    // which then repeats until the page is complete. The product stays far within 32 bits.
    for (uint32_t step = kFirstStep; !page.complete();
         step = std::min(kMaxRead, step * 3 / 2 + 1)) {
        // Looked at between reads only, so a read under way finishes first.
        if (Interrupted()) {
            std::fprintf(stderr, "\n");
            *failure = {"interrupted: the test page was ended", kExitInterrupted};
            return failure->exit_status;
        }
        if (!page.Read(step, "stepped reads")) return failure->exit_status;
    }
    std::fprintf(stderr, "PASS\nlmscan: the end of the page after %s... ", page.Progress().c_str());
    if (!page.EndReported()) return failure->exit_status;
    std::fprintf(stderr, "PASS\nlmscan: test scan passed: %u lines in %d reads\n", g.height,
                 page.reads());
    return kExitOk;
}

int TestPageCycle(isis::Driver& driver, Failure* failure) {
    const isis::Status started = driver.StartPage();
    if (!started.ok()) {
        // The page is ended after a failed start too; the status to report is already held in
        // started.
        driver.EndPage();
        *failure = DescribeStatus(started.raw, Stage::PageStart, &driver,
                                  SourceOffered(driver, "flatbed"));
        return failure->exit_status;
    }
    const int status = ReadThrough(driver, CurrentGeometry(driver), failure);
    driver.EndPage();
    return status;
}

}  // namespace

int TestScanOnce(isis::Driver& driver, AspiBus& bus, const Options& o, const Device& device,
                 Opened* opened, Failure* failure) {
    int status = OpenDevice(driver, bus, device, o, opened, failure);
    if (status == kExitOk) status = TestPageCycle(driver, failure);
    // Decided by *opened and not by status, since OpenDevice can fail on a setting with the driver
    // already open.
    if (*opened == Opened::Yes) driver.Close();
    return status;
}

}  // namespace lmscan
