// lmscan flash as users run it: the information block, whole-flash and region
// transfers that outlive the run with --sim-state, the piece the scanner
// takes at a time, progress, the compare, and every error with its exit
// status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lmscan_run.h"
#include "test_env.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace lmscantest {
namespace {

// Runs the real lmscan program against simulated scanners and judges it from outside: exit status,
// text on stdout and stderr, the files left in the work folder and the log of SCSI commands.
// Images come from a seeded generator, so a test can write one, read it back in a later run and
// compare it byte for byte. Runs inside one test share state only through the work folder: the
// files they name there and, where --sim-state is passed, the flash contents. The write must
// therefore come before the reads that depend on it, and it is checked with ASSERT so that a
// failed write ends the test.
constexpr size_t kKiB = 1024;

// Bytes that differ from piece to piece and from region to region.
std::string Pattern(size_t length, unsigned seed) {
    // The same seed and length give the same bytes, so a test can call this again for the original
    // of an image it has changed.
    std::string data(length, '\0');
    // The steps below are a 32-bit xorshift, which stays at 0 forever once its state is 0; the + 1
    // keeps even seed 0 from starting there. The arithmetic is unsigned, so the product wraps
    // rather than overflows.
    uint32_t h = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        // Keeps only the low 8 bits of the 32-bit state.
        data[i] = static_cast<char>(h);
    }
    return data;
}

// `a` is taken by value and extended as a copy, so lists used many times, such as m3300 in the
// error table, stay unchanged. The words of `b` follow those of `a`, which keeps "flash" and its
// action in front.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The search resumes one character after the last match, not after its end, so overlapping matches
// are counted too. Callers pass hex strings long enough to identify one kind of command.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Tests that compare Files() with an exact list pass --sim-model alone instead of using Kept(), so
// that the work folder holds no flash state beside the files they expect.
class LmscanFlash : public LmscanTest {
public:
    // The simulated scanner of `model` with its flash kept in the work folder.
    std::vector<std::string> Kept(const std::string& model = "m3600f") {
        // The folder name does not depend on the model, so the runs of one test have to name the
        // same model to see each other's flash.
        return {"--sim-model", model, "--sim-state", Work("state")};
    }
};

// `lines` are searched for separately, in any order; text of the output that is not listed is not
// checked.
struct InfoCase {
    const char* model;
    std::vector<std::string> lines;
};

TEST_F(LmscanFlash, InfoNamesEveryValue) {
    // The three models differ in flash size at the same region size, so the region count has to
    // follow: 4 x 131072 = 524288, 2 x 131072 = 262144 and 1 x 131072.
    const InfoCase cases[] = {
        {"m3600f",
         {"Flash memory of lumedra:0:2 (LUMEDRA Quillon M3600F 1.10):",
          "  information length  40 bytes\n", "  flash size          524288 bytes (512 KiB)\n",
          "  erase block size    4096 bytes (4 KiB)\n", "  regions             4\n",
          "  region size         131072 bytes (128 KiB)\n",
          "  largest piece       32768 bytes (32 KiB)\n",
          "  pieces written      0 since power-up\n", "  pieces read         0 since power-up\n",
          "  product revision    1.10\n", "  ASIC type           3\n",
          // -v: the block as sent, values most significant byte first.
          "    00: 00 28 00 08 00 00 00 00 10 00 00 00 00 04 00 02\n",
          "    20: 00 00 31 2e 31 30 03 00\n"}},
        {"m3300",
         {"  flash size          262144 bytes (256 KiB)\n", "  regions             2\n",
          "  region size         131072 bytes (128 KiB)\n", "  product revision    2.00\n",
          "  ASIC type           1\n"}},
        {"m2200d",
         {"  flash size          131072 bytes (128 KiB)\n", "  regions             1\n",
          "  ASIC type           2\n"}},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.model);
        const Result r = Lmscan({"flash", "info", "-v", "--sim-model", c.model});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string out = r.out;
        // The expected lines end in a bare \n; with the carriage returns removed they also match
        // where the program's output has \r\n.
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
}

// A write is verified, kept in the state folder and read back by the next
// run; each piece is one command of 32768 bytes, the regions in turn.
TEST_F(LmscanFlash, WrittenFlashIsReadBackInTheNextRun) {
    // 512 KiB fills the whole m3600f: 4 regions of 128 KiB, each 4 pieces of 32768 bytes, so 16
    // pieces in all.
    const std::string image = Pattern(512 * kKiB, 1);
    lmtest::write_file(Work("image.bin"), image);
    // This run's log holds both the SENDs of the write and the READs of the verification that
    // follows it; the next run logs to a file of its own, so the counts below do not mix.
    const Result w =
        Lmscan(Join({"flash", "write", "image.bin", "--sim-log", Work("write.log")}, Kept()));
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(w.out.find("524288 bytes of flash (regions 0-3) written from and verified"),
              std::string::npos)
        << w.out;

    const Result r =
        Lmscan(Join({"flash", "read", "back.bin", "--sim-log", Work("read.log")}, Kept()));
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both half-megabyte strings on a
    // mismatch.
    EXPECT_TRUE(lmtest::read_file(Work("back.bin")) == image);
    EXPECT_FALSE(Exists("back.bin.part"));

    const std::string write_log = lmtest::read_file(Work("write.log")),
                      read_log = lmtest::read_file(Work("read.log"));
    // `region` is the digit as a character, so it goes straight into the hex text. Region 1 gives
    // 2a 00 86 00 00 01 00 80 00 00, where the length 00 80 00 is 32768; four of these make up the
    // 131072 bytes of the region.
    for (char region : std::string("0123")) {
        SCOPED_TRACE(region);
        // SEND(10) 2a 00 86 00 00 <select> 00 80 00 00; READ(10) 28 00 6b <select> 0a 0d 00 80 00
        // 00
        EXPECT_EQ(Count(write_log, std::string("2a00860000") + '0' + region + "00800000"), 4u);
        EXPECT_EQ(Count(write_log, std::string("28006b0") + region + "0a0d00800000"), 4u)
            << "the read back";
        EXPECT_EQ(Count(read_log, std::string("28006b0") + region + "0a0d00800000"), 4u);
    }
    // With 4 full pieces found for each of the 4 regions, a total of 16 leaves no room for a read
    // of another length or region.
    EXPECT_EQ(Count(read_log, "28006b"), 16u) << "no other piece";
    // The read back starts region 0 over: the information read comes between
    // the last piece written and the first piece read.
    const size_t last_write = write_log.rfind("2a0086"), first_read = write_log.find("28006b");
    ASSERT_LT(last_write, first_read);
    // The leading newline ties the match to the start of a log line, so the same digits in the
    // middle of a line do not count.
    EXPECT_NE(write_log.substr(last_write, first_read - last_write).find("\n28006a"),
              std::string::npos);

    // Without the state folder the scanner's flash is erased at power-up.
    const Result fresh = Lmscan({"flash", "read", "fresh.bin", "--sim-model", "m3600f"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    // Erased flash reads as 0xFF bytes, which is also what the region tests expect wherever
    // nothing was written.
    EXPECT_TRUE(lmtest::read_file(Work("fresh.bin")) == std::string(512 * kKiB, '\xFF'));
}

TEST_F(LmscanFlash, OneRegionIsWrittenAndReadAlone) {
    // One region's worth of data for a model with two, so the other region shows whether the write
    // strayed.
    const std::string region = Pattern(128 * kKiB, 2);
    lmtest::write_file(Work("r1.bin"), region);
    const Result w = Lmscan(Join({"flash", "write", "r1.bin", "--region", "1"}, Kept("m3300")));
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(w.out.find("131072 bytes of flash (region 1)"), std::string::npos) << w.out;

    struct ReadCase {
        std::vector<std::string> args;
        std::string expected;
    };
    // After the write to region 1, region 0 must still be erased, and the whole flash must be
    // region 0 followed by region 1. Each read replaces the out.bin of the one before.
    const ReadCase reads[] = {{{"--region", "1"}, region},
                              {{"--region", "0"}, std::string(128 * kKiB, '\xFF')},
                              {{}, std::string(128 * kKiB, '\xFF') + region}};
    for (const ReadCase& c : reads) {
        // The whole-flash case has no arguments, so args[1], the region number, may be used only
        // when the list is not empty.
        SCOPED_TRACE(c.args.empty() ? "whole" : c.args[1]);
        const Result r = Lmscan(Join(Join({"flash", "read", "out.bin"}, c.args), Kept("m3300")));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(lmtest::read_file(Work("out.bin")) == c.expected);
    }
    // Uses the --region=1 spelling, where the write above passed the number as a separate word.
    const Result v = Lmscan(Join({"flash", "verify", "r1.bin", "--region=1"}, Kept("m3300")));
    EXPECT_EQ(v.status, 0) << v.err;
}

// --force writes a shorter file from the region's beginning and leaves the
// rest of the region as it was.
TEST_F(LmscanFlash, ForceWritesAShorterFileFromTheBeginning) {
    // 40000 is not a multiple of the 32768-byte piece: one full piece is followed by 7232 bytes,
    // so the write ends inside a piece. The different seeds make old and new data distinguishable.
    const std::string full = Pattern(128 * kKiB, 3), part = Pattern(40000, 4);
    lmtest::write_file(Work("full.bin"), full);
    lmtest::write_file(Work("part.bin"), part);
    ASSERT_EQ(Lmscan(Join({"flash", "write", "full.bin"}, Kept("m2200d"))).status, 0);
    const Result w = Lmscan(Join({"flash", "write", "part.bin", "--force"}, Kept("m2200d")));
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(w.out.find("40000 bytes of flash (region 0) written"), std::string::npos) << w.out;
    ASSERT_EQ(Lmscan(Join({"flash", "read", "out.bin"}, Kept("m2200d"))).status, 0);
    // The first 40000 bytes are the new ones; the remaining 131072 - 40000 = 91072 must still be
    // those of the earlier full write.
    EXPECT_TRUE(lmtest::read_file(Work("out.bin")) == part + full.substr(part.size()));
}

TEST_F(LmscanFlash, VerifyNamesTheFirstDifference) {
    std::string image = Pattern(512 * kKiB, 5);
    lmtest::write_file(Work("image.bin"), image);
    ASSERT_EQ(Lmscan(Join({"flash", "write", "image.bin"}, Kept())).status, 0);
    // Offset 200000 lies in region 1, at 200000 - 131072 = 68928. The fixed value gives the
    // message a known file byte.
    image[200000] = static_cast<char>(0x5A);
    // Flipping a bit guarantees a difference here. The whole-flash verify must not name this one,
    // since offset 200000 comes first; it is the difference the region 2 verify finds.
    image[300000] ^= 1;
    lmtest::write_file(Work("other.bin"), image);
    const Result r = Lmscan(Join({"flash", "verify", "other.bin"}, Kept()));
    EXPECT_EQ(r.status, 1);
    char flash_byte[8];
    // image no longer has the original byte at this offset, so the pattern is made again. The cast
    // to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise print as
    // ffffff80 and the like.
    std::snprintf(flash_byte, sizeof flash_byte, "0x%02x",
                  static_cast<uint8_t>(Pattern(512 * kKiB, 5)[200000]));
    EXPECT_NE(r.err.find("the flash differs from other.bin at offset 200000 (region 1, offset "
                         "68928): other.bin has 0x5a, the flash " +
                         std::string(flash_byte)),
              std::string::npos)
        << r.err;

    // Region 2 spans offsets 262144 to 393215, so this file contains only the second change, at
    // 300000 - 262144 = 37856. With --region the message counts from the start of the region.
    lmtest::write_file(Work("r2.bin"), image.substr(256 * kKiB, 128 * kKiB));
    const Result region = Lmscan(Join({"flash", "verify", "r2.bin", "--region", "2"}, Kept()));
    EXPECT_EQ(region.status, 1);
    EXPECT_NE(region.err.find("differs from r2.bin at offset 37856 of region 2"), std::string::npos)
        << region.err;
}

// A read that fails in its second piece names the offset and leaves no file,
// nor does it touch a file of that name from before.
TEST_F(LmscanFlash, FailedReadLeavesNoFile) {
    // READ(10)s: the information block, the first piece, then the failing one.
    const std::string fault = "dev 0 2 fault 0x28 check 04/44/00 after=2";
    // For the whole flash the message gives the flash offset and the offset in the region, which
    // are equal in region 0. With --region 3 it gives only the offset in the region, 32768, not 3
    // x 131072 + 32768 = 425984.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "reading the flash failed at offset 32768 (region 0, offset 32768): "},
        {{"--region", "3"}, "reading the flash failed at offset 32768 of region 3: "}};
    lmtest::write_file(Work("old.bin"), "before");
    for (const auto& [args, line] : cases) {
        SCOPED_TRACE(line);
        // new.bin must not come into being, and old.bin must keep its earlier contents although
        // the read names it as its output.
        for (const char* name : {"new.bin", "old.bin"}) {
            const Result r = Lmscan(Join(
                {"flash", "read", name, "--sim-model", "m3600f", "--sim-control", fault}, args));
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(line + "the scanner reported an error (status 109)"),
                      std::string::npos)
                << r.err;
        }
        // An exact list, so a leftover .part file would fail the test as well.
        EXPECT_EQ(Files(), std::vector<std::string>{"old.bin"});
        EXPECT_EQ(lmtest::read_file(Work("old.bin")), "before");
    }
}

// What is in the way of the partial file is left alone (a file of that name
// on every system, a link to a file elsewhere where the test can make one);
// a device named as FILE is written where it is, and its error is the run's.
TEST_F(LmscanFlash, ReadIntoAFileNeverWritesThroughWhatIsInTheWay) {
    lmtest::write_file(Work("dump.bin.part"), "someone else's");
#if !defined(_WIN32)
    // The victim is reached only through the link: opening dump.bin.1.part for writing in the
    // ordinary way would follow it and overwrite this file.
    const std::string victim = lmtest::join(dir_, "victim");
    lmtest::write_file(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), Work("dump.bin.1.part").c_str()), 0);
#endif
    const Result r = Lmscan(Join({"flash", "read", "dump.bin", "--region", "1"}, Kept("m3300")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lmtest::read_file(Work("dump.bin.part")), "someone else's");
#if !defined(_WIN32)
    EXPECT_EQ(lmtest::read_file(victim), "precious");
#endif
    // Nothing stands in the way of again.bin, so it serves as the reference for what dump.bin must
    // contain.
    const Result again =
        Lmscan(Join({"flash", "read", "again.bin", "--region", "1"}, Kept("m3300")));
    ASSERT_EQ(again.status, 0) << again.err;
    // Without this, two empty files would pass the comparison below.
    EXPECT_FALSE(lmtest::read_file(Work("dump.bin")).empty());
    EXPECT_EQ(lmtest::read_file(Work("dump.bin")), lmtest::read_file(Work("again.bin")));

    const FullDeviceLink full(Work("full.bin"));
    // If the link were not there, full.bin would be an ordinary new file and the run would have no
    // write error to report.
    ASSERT_TRUE(full.made());
    const Result failed =
        Lmscan(Join({"flash", "read", "full.bin", "--region", "1"}, Kept("m3300")));
    EXPECT_EQ(failed.status, 4) << failed.err;
    EXPECT_NE(failed.err.find("cannot write full.bin"), std::string::npos) << failed.err;
    // The device is written directly, so no partial file may appear beside it.
    EXPECT_FALSE(Exists("full.bin.part"));
}

// Interrupted between pieces: the read ends there and leaves no file.
TEST_F(LmscanFlash, InterruptedReadLeavesNoFile) {
    // The latency slows the simulated scanner, so that the read is still running when the
    // interrupt arrives.
    Start({"flash", "read", "out.bin", "--sim-model", "m3600f", "--sim-latency", "50"},
          /*interruptible=*/true);
    // Waits until the first piece is in the partial file, so the interrupt falls in the middle of
    // the transfer and there is something to clean up. The wait is bounded at 2000 x 10 ms, about
    // 20 s, so a stuck program cannot hang the loop.
    for (int i = 0; i < 2000 && lmtest::read_file(Work("out.bin.part")).size() < 32768; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Interrupt();
    const Result r = Wait();
    // 130 is 128 + 2, the usual status for a program ended by SIGINT.
    EXPECT_EQ(r.status, 130) << r.err;
    // The offset itself is left out, since it depends on when the interrupt arrives.
    EXPECT_NE(r.err.find("lmscan flash: reading interrupted at offset "), std::string::npos)
        << r.err;
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// `line` is a part of the expected message without the "lmscan flash: " prefix, which the loop
// checks for all cases; `name` only labels a failure.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string line;
};

TEST_F(LmscanFlash, ErrorsHaveAClearLineAndStatus) {
    lmtest::make_dirs(Work("folder"));
    lmtest::write_file(Work("small.bin"), Pattern(1000, 6));
    // One byte more than the single region of the m2200d, the smallest file that cannot fit even
    // with --force.
    lmtest::write_file(Work("large.bin"), Pattern(128 * kKiB + 1, 7));
#if defined(_WIN32)
    const std::string unwritable = "Z:\\proc\\flash.bin";
#else
    // /proc exists but takes no new files, even from root, so the case does not depend on the user
    // running the tests.
    const std::string unwritable = "/proc/flash.bin";
#endif
    const std::vector<std::string> m3300 = {"--sim-model", "m3300"},
                                   m2200d = {"--sim-model", "m2200d"};
    // The statuses fall into groups: 2 for wrong arguments or an unsuitable input file, 3 for a
    // scanner that is missing, unknown or without flash, 4 for an output that cannot be written.
    // The cases without --sim-model must be refused for their words alone.
    const ErrorCase cases[] = {
        {"missing input", Join({"flash", "write", "none.bin"}, m3300), 2,
         "cannot read none.bin: no such file"},
        {"input is a folder", Join({"flash", "verify", "folder"}, m3300), 2,
         "cannot read folder: it is a folder"},
        {"size mismatch", Join({"flash", "write", "small.bin"}, m3300), 2,
         "small.bin is 1000 bytes, the flash holds 262144 bytes (--force takes a shorter file"},
        {"size mismatch of a region", Join({"flash", "write", "small.bin", "--region", "1"}, m3300),
         2, "small.bin is 1000 bytes, region 1 holds 131072 bytes"},
        {"longer even with --force", Join({"flash", "write", "large.bin", "--force"}, m2200d), 2,
         "large.bin is 131073 bytes, the flash holds 131072 bytes: it does not fit"},
        {"no such region", Join({"flash", "read", "out.bin", "--region", "2"}, m3300), 2,
         "--region: the flash of lumedra:0:2 has regions 0 to 1"},
        {"no such output folder", Join({"flash", "read", Work("none/out.bin")}, m3300), 4,
         "cannot write " + Work("none/out.bin") + ": no such folder"},
        {"unwritable output folder", Join({"flash", "read", unwritable}, m3300), 4,
         "cannot write " + unwritable + ": cannot write in folder"},
        {"no flash",
         {"flash", "info", "--sim-model", "m2400f"},
         3,
         "lumedra:0:2 (LUMEDRA Quillon M2400F 2.10) has no flash memory"},
        {"older model",
         {"flash", "read", "out.bin", "--sim-model", "c710"},
         3,
         "has no flash memory"},
        {"no scanner", Join({"flash", "info", "--sim-control", "dev 0 2 fault any gone"}, m3300), 3,
         "no scanner found"},
        {"unknown device", Join({"flash", "info", "-d", "lumedra:0:5"}, m3300), 3,
         "unknown device 'lumedra:0:5'"},
        {"scan option", Join({"flash", "info", "--mode", "gray"}, m3300), 2,
         "option '--mode' does not apply to flash"},
        {"no file", {"flash", "read"}, 2, "read needs a FILE"},
        {"no action", {"flash"}, 2, "which action?"},
        {"unknown action",
         {"flash", "erase"},
         2,
         "unknown action 'erase' (info, read, write or verify)"},
        {"a word too many", {"flash", "read", "a.bin", "b.bin"}, 2, "unexpected argument 'b.bin'"},
        {"unknown option",
         {"flash", "info", "--frobnicate=1"},
         2,
         "option '--frobnicate' does not apply to flash (lmscan flash --help)"},
        {"scan's short option",
         {"flash", "info", "-Lx"},
         2,
         "option '-Lx' does not apply to flash (lmscan flash --help)"},
        {"buttons' option",
         {"flash", "info", "--interval", "5"},
         2,
         "option '--interval' does not apply to flash"},
        {"missing value",
         {"flash", "read", "out.bin", "--region"},
         2,
         "option '--region' needs a value"},
        {"missing device", {"flash", "info", "-d"}, 2, "option '-d' needs a value"},
        {"bad region",
         {"flash", "read", "out.bin", "--region", "256"},
         2,
         "--region: not a region number (0 to 255): '256'"},
        {"flag with a value",
         {"flash", "write", "small.bin", "--force=yes"},
         2,
         "option '--force' takes no value"},
        {"region of info",
         {"flash", "info", "--region", "0"},
         2,
         "--region does not apply to info"},
        {"force of read",
         {"flash", "read", "out.bin", "--force"},
         2,
         "--force applies to write and verify only"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Lmscan(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // rfind with position 0 tests only the start of the text. Together with the count of
        // newlines below, it requires the error to be one line, with no usage text or second
        // message after it.
        EXPECT_EQ(r.err.rfind("lmscan flash: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Only the files made at the top may remain: none of the refused reads may leave an out.bin or
    // a partial file.
    EXPECT_EQ(Files(), (std::vector<std::string>{"folder", "large.bin", "small.bin"}));
}

// -p shows every piece of the write and of its read back, one line each
// when stderr is not a terminal; without -p nothing.
TEST_F(LmscanFlash, ProgressPerPiece) {
    lmtest::write_file(Work("image.bin"), Pattern(128 * kKiB, 8));
    // No state folder is needed, since the write and its read back happen in the same run.
    const Result shown = Lmscan({"flash", "write", "image.bin", "-p", "--sim-model", "m2200d"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::string expected;
    for (const char* what : {"writing", "verifying"})
        for (int piece = 0; piece <= 4; ++piece) {
            char line[80];
            std::snprintf(line, sizeof line, "%s: %d of 131072 bytes (%3d%%)\n", what,
                          piece * 32768, piece * 25);
            expected += line;
        }
    std::string err = shown.err;
    err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
    // The whole of stderr is compared, so extra or repeated lines fail too.
    EXPECT_EQ(err, expected);

    const Result quiet = Lmscan({"flash", "read", "out.bin", "--sim-model", "m2200d"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

#if !defined(_WIN32)
// On a terminal the progress is shown without -p, rewritten in place.
TEST_F(LmscanFlash, ProgressOnATerminal) {
    // Only stderr has to be a terminal for the progress to appear; -p is deliberately absent from
    // the arguments.
    const Result shown =
        LmscanWithTerminalStderr({"flash", "read", Work("out.bin"), "--sim-model", "m3300"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // Each update starts with \r and has no newline, so the next one follows directly. 32768 of
    // 262144 is 12.5 %, shown rounded down as 12.
    EXPECT_NE(shown.err.find("\rreading: 32768 of 262144 bytes ( 12%)\rreading: 65536 of"),
              std::string::npos)
        << shown.err;
    // Only the last update ends the line; the terminal turns its \n into \r\n.
    EXPECT_NE(shown.err.find("\rreading: 262144 of 262144 bytes (100%)\r\n"), std::string::npos)
        << shown.err;
}
#endif

}  // namespace
}  // namespace lmscantest
