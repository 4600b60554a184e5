// Flash memory: the information block, pieces that continue under the same
// select, region limits, and the contents that outlive the device in its
// state directory.
#include "sim_fixture.h"
#include "test_env.h"

namespace simtest {
namespace {

using Bytes = std::vector<uint8_t>;

// 131072 bytes, or four pieces of the largest size, 32768. The loops below rely on that even
// division.
constexpr uint32_t kRegion = 128 * 1024;  // m3600f: 512 KiB in 4 regions

// Reads a big-endian value. The first byte is widened before its shift, because a byte of 0x80 or
// more moved up by 24 would not fit a signed int. There is no bounds check: at + 3 must lie inside
// the data.
uint32_t be32_at(const Bytes& d, size_t at) {
    return static_cast<uint32_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// The i >> 8 term keeps neighbouring 256-byte blocks apart, since i * 7 alone repeats every 256
// bytes. With seed 0x31, byte 0 is 0x31 and byte 256 is 0x32, so data shifted by a whole block
// does not compare equal.
Bytes pattern(size_t length, uint8_t seed) {
    Bytes d(length);
    for (size_t i = 0; i < length; ++i) d[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return d;
}

// Devices made with the same directory, model and target share one flash file; changing the target
// gives another. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value, so a failed creation still returns null.
std::unique_ptr<simscsi::SimDevice> make_flash_device(const std::string& state_dir, int target = 3,
                                                      const char* description = "scanner:m3600f") {
    std::string error;
    auto dev = simscsi::create_device(description, {state_dir, 0, target}, error);
    EXPECT_TRUE(dev) << error;
    return dev;
}

// Reads from wherever the device's read position stands and moves it on by length. The result of a
// call therefore depends on the reads before it.
Bytes read_piece(simscsi::SimDevice& dev, uint8_t select, uint32_t length) {
    Result r = read_type(dev, 0x6B, length, select);
    EXPECT_EQ(r.out.status, 0) << r.sense();
    EXPECT_EQ(r.out.transferred, length);
    return r.data;
}

// Writes at the device's write position and moves it on. That position is kept apart from the one
// read_piece uses.
void write_piece(simscsi::SimDevice& dev, uint8_t select, const Bytes& data) {
    Result r = send_type(dev, 0x86, data, select);
    EXPECT_EQ(r.out.status, 0) << r.sense();
    EXPECT_EQ(r.out.transferred, data.size());
}

TEST(Flash, InformationBlockDescribesTheMemory) {
    auto dev = make_device("scanner:m3600f");
    write_piece(*dev, 0, Bytes(16, 0));
    write_piece(*dev, 0, Bytes(16, 0));
    read_piece(*dev, 1, 8);
    Result r = read_type(*dev, 0x6A, 40);
    ASSERT_EQ(r.out.status, 0);
    ASSERT_EQ(r.out.transferred, 40u);
    EXPECT_EQ(r.data[0], 0);
    EXPECT_EQ(r.data[1], 40);
    // Eight big-endian words follow the two-byte length, at offsets 2 to 33. Among them are the
    // total size, the number of regions, the region size and the largest piece. Four characters
    // and two single bytes then complete the 40 bytes.
    const uint32_t expected[8] = {512 * 1024, 4096, 4, kRegion, 32768, 2, 1, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(be32_at(r.data, 2 + 4 * i), expected[i]) << i;
    EXPECT_EQ(std::string(r.data.begin() + 34, r.data.begin() + 38), "1.10");
    EXPECT_EQ(r.data[38], 3) << "ASIC type";
    EXPECT_EQ(r.data[39], 0);

    auto small = make_device("scanner:m2200d");
    Result s = read_type(*small, 0x6A, 40);
    // Offset 2 is the first of the words and offset 10 the third, so these are the total size and
    // the region count.
    EXPECT_EQ(be32_at(s.data, 2), 128u * 1024);
    EXPECT_EQ(be32_at(s.data, 10), 1u) << "one region";
}

TEST(Flash, PiecesContinueUnderTheSameSelectAndRestartUnderAnother) {
    auto dev = make_device("scanner:m3600f");
    EXPECT_EQ(read_piece(*dev, 2, 64), Bytes(64, 0xFF)) << "erased flash";

    // 36864 bytes, more than one piece may hold, so the data needs two writes and the second must
    // carry on at 32768.
    const Bytes data = pattern(32768 + 4096, 0x31);
    write_piece(*dev, 1, Bytes(data.begin(), data.begin() + 32768));
    write_piece(*dev, 1, Bytes(data.begin() + 32768, data.end()));
    EXPECT_EQ(state_value(*dev, "flash_writes"), "2");

    // The last read used select 2, so this one starts region 1 at 0, although the writes have left
    // their own position at 36864.
    Bytes back = read_piece(*dev, 1, 32768);
    const Bytes rest = read_piece(*dev, 1, 4096);
    back.insert(back.end(), rest.begin(), rest.end());
    EXPECT_EQ(back, data);
    EXPECT_EQ(read_piece(*dev, 1, 16), Bytes(16, 0xFF)) << "continues past the written part";

    // Another select starts its region at 0; coming back starts region 1 at 0.
    EXPECT_EQ(read_piece(*dev, 0, 16), Bytes(16, 0xFF));
    EXPECT_EQ(read_piece(*dev, 1, 100), Bytes(data.begin(), data.begin() + 100));

    // Writing restarts likewise: select 0, then select 1 again overwrites from 0.
    write_piece(*dev, 0, {0xAA});
    write_piece(*dev, 1, {0x55, 0x66});
    // This read is needed for its side effect. The read position in region 1 stands at 100, and
    // reading another select makes the next read start at 0 again.
    read_piece(*dev, 0, 1);
    // Only two bytes were overwritten, so the third is still the old data; a write does not erase
    // the rest of its region.
    EXPECT_EQ(read_piece(*dev, 1, 3), (Bytes{0x55, 0x66, data[2]}));
    EXPECT_EQ(read_piece(*dev, 0, 1), (Bytes{0xAA})) << "regions are separate";
}

// The information read begins a new transfer: reading and writing both start
// their region over, the only way to do so on a one-region flash.
TEST(Flash, InformationReadStartsBothPositionsOver) {
    auto dev = make_device("scanner:m2200d");
    const Bytes data = pattern(32768, 0x5A);
    write_piece(*dev, 0, data);
    EXPECT_EQ(read_piece(*dev, 0, 16), Bytes(data.begin(), data.begin() + 16));
    ASSERT_EQ(read_type(*dev, 0x6A, 40).out.status, 0);
    EXPECT_EQ(read_piece(*dev, 0, 16), Bytes(data.begin(), data.begin() + 16)) << "read over";
    write_piece(*dev, 0, {0x01, 0x02});
    // The write in between did not move the read position, which stands at 16 after the read
    // above.
    EXPECT_EQ(read_piece(*dev, 0, 2), (Bytes{data[16], data[17]})) << "the read goes on";
    ASSERT_EQ(read_type(*dev, 0x6A, 40).out.status, 0);
    // The previous write ended at 2. Without the information read just before, this byte would
    // land there instead of replacing byte 0.
    write_piece(*dev, 0, {0x03});
    ASSERT_EQ(read_type(*dev, 0x6A, 40).out.status, 0);
    EXPECT_EQ(read_piece(*dev, 0, 3), (Bytes{0x03, 0x02, data[2]})) << "written over from 0";

    // A whole region read to its end can be read again.
    ASSERT_EQ(read_type(*dev, 0x6A, 40).out.status, 0);
    // Four pieces of 32768 use up the region, so one more byte is refused until the information
    // read starts the position over.
    for (uint32_t done = 0; done < 128 * 1024; done += 32768) read_piece(*dev, 0, 32768);
    EXPECT_EQ(read_type(*dev, 0x6B, 1, 0).sense(), "05/24/00");
    ASSERT_EQ(read_type(*dev, 0x6A, 40).out.status, 0);
    EXPECT_EQ(read_piece(*dev, 0, 1), Bytes{0x03});
}

TEST(Flash, ReadingAndWritingStopAtTheRegionEnd) {
    auto dev = make_device("scanner:m3600f");
    for (uint32_t done = 0; done < kRegion; done += 32768) read_piece(*dev, 3, 32768);
    Result past = read_type(*dev, 0x6B, 1, 3);
    EXPECT_EQ(past.sense(), "05/24/00") << "past the end";
    EXPECT_EQ(past.out.transferred, 0u);

    // A piece that would cross the end is refused whole; the rest still reads.
    for (uint32_t done = 0; done + 32768 < kRegion; done += 32768) read_piece(*dev, 2, 32768);
    read_piece(*dev, 2, 32768 - 10);
    EXPECT_EQ(read_type(*dev, 0x6B, 11, 2).sense(), "05/24/00");
    EXPECT_EQ(read_piece(*dev, 2, 10), Bytes(10, 0xFF));

    // Four pieces fill region 1. The extra byte must be refused rather than spill into region 2.
    for (uint32_t done = 0; done < kRegion; done += 32768) write_piece(*dev, 1, Bytes(32768, 0));
    EXPECT_EQ(send_type(*dev, 0x86, {1}, 1).sense(), "05/24/00") << "write past the end";
}

struct FlashRefusal {
    const char* what;
    Bytes cdb;
    DataDir dir;
    // Size of the host's buffer. It matches the length in the command, so the refusal cannot be
    // blamed on a short buffer.
    size_t buffer;
    const char* sense;
};

TEST(Flash, RefusesBadPiecesAndKeepsThePosition) {
    // Each value is just outside its limit: 32769 is one byte over the largest piece, and select 4
    // is one past regions 0 to 3. Qualifier 0x0100 has a low byte of 0, so a device that looked at
    // the low byte alone would take it for region 0. An oversized write is reported as a bad list
    // length, an oversized read as a bad command field.
    const FlashRefusal cases[] = {
        {"read over 32768", read10_cdb(0x6B, 32769, 0), DataDir::In, 32769, "05/24/00"},
        {"read select past the last region", read10_cdb(0x6B, 16, 4), DataDir::In, 16, "05/24/00"},
        {"write over 32768", send10_cdb(0x86, 32769, 0), DataDir::Out, 32769, "05/1a/00"},
        {"write select past the last region", send10_cdb(0x86, 16, 4), DataDir::Out, 16,
         "05/24/00"},
        {"write qualifier high byte", send10_cdb(0x86, 16, 0x0100), DataDir::Out, 16, "05/24/00"},
        {"info with byte 3", read10_cdb(0x6A, 40, 1), DataDir::In, 40, "05/24/00"},
    };
    auto dev = make_device("scanner:m3600f");
    const Bytes data = pattern(10, 1);
    write_piece(*dev, 0, data);
    // From here on the read position is 5 and the write position 10. Both must be unchanged after
    // all the refusals.
    read_piece(*dev, 0, 5);
    for (const FlashRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = run(*dev, c.cdb, c.dir, Bytes(c.buffer, 0x42));
        EXPECT_EQ(r.sense(), c.sense);
        EXPECT_EQ(r.out.transferred, 0u);
    }
    EXPECT_EQ(read_piece(*dev, 0, 5), Bytes(data.begin() + 5, data.end()))
        << "the read position survived the refusals";
    write_piece(*dev, 0, {0x99});
    // Reading region 1 sends the next read of region 0 back to its start. The 11 bytes read then
    // end at index 10, where the 0x99 must have landed.
    EXPECT_EQ(read_piece(*dev, 1, 1), Bytes{0xFF});
    EXPECT_EQ(read_piece(*dev, 0, 11).back(), 0x99) << "the write position survived too";
    EXPECT_EQ(state_value(*dev, "flash_writes"), "2");
}

TEST(Flash, LengthZeroTransfersNothingAndKeepsThePosition) {
    auto dev = make_device("scanner:m3600f");
    write_piece(*dev, 0, pattern(4, 9));
    EXPECT_EQ(read_type(*dev, 0x6B, 0, 0).out.status, 0);
    // A write of no bytes succeeds but is not counted, so flash_writes stays at 1 below.
    EXPECT_EQ(send_type(*dev, 0x86, {}, 0).out.status, 0);
    EXPECT_EQ(read_piece(*dev, 0, 4), pattern(4, 9));
    EXPECT_EQ(state_value(*dev, "flash_writes"), "1");
}

TEST(FlashPersistence, ContentsOutliveTheDeviceInItsStateDirectory) {
    const std::string dir = lmtest::join(lmtest::make_temp_dir("flash"), "wnaspi32.state");
    const Bytes data = pattern(32768, 0x77);
    {
        auto dev = make_flash_device(dir);
        write_piece(*dev, 2, data);
        write_piece(*dev, 2, {1, 2, 3});
        // The file name is made of the model, a 0 and the target number, so devices that differ in
        // model or target do not share contents.
        EXPECT_EQ(state_value(*dev, "flash_file"), lmtest::join(dir, "flash-m3600f-0-3.bin"));
    }
    const std::string file = lmtest::join(dir, "flash-m3600f-0-3.bin");
    ASSERT_TRUE(lmtest::file_exists(file)) << "the folder is made on the first write";
    // The file holds the whole memory although only 32771 bytes were written.
    EXPECT_EQ(lmtest::read_file(file).size(), 512u * 1024);

    auto again = make_flash_device(dir);
    // A new device starts reading at 0. The next read carries on at 32768, where the second,
    // three-byte piece was stored.
    EXPECT_EQ(read_piece(*again, 2, 32768), data);
    EXPECT_EQ(read_piece(*again, 2, 4), (Bytes{1, 2, 3, 0xFF}));
    EXPECT_EQ(read_piece(*again, 0, 4), Bytes(4, 0xFF));

    // A write from the second device updates the same file.
    write_piece(*again, 0, {0xC3});
    // The second device still exists at this point, so its write must have reached the file at
    // once and not when the device is destroyed.
    auto third = make_flash_device(dir);
    EXPECT_EQ(read_piece(*third, 0, 1), Bytes{0xC3});
    EXPECT_EQ(read_piece(*third, 2, 1), Bytes{data[0]});

    // Another position on the bus, or no state directory, has its own flash.
    auto neighbour = make_flash_device(dir, 4);
    EXPECT_EQ(read_piece(*neighbour, 2, 4), Bytes(4, 0xFF));
    auto volatile_dev = make_device("scanner:m3600f");
    EXPECT_EQ(read_piece(*volatile_dev, 2, 4), Bytes(4, 0xFF));
    EXPECT_EQ(state_value(*volatile_dev, "flash_file"), "-");
}

TEST(FlashPersistence, ShortFileReadsErasedPastItsEndAndIsRewrittenWhole) {
    const std::string dir = lmtest::make_temp_dir("flash-short");
    const std::string file = lmtest::join(dir, "flash-m2200d-0-3.bin");
    lmtest::write_file(file, "ABC");
    auto dev = make_flash_device(dir, 3, "scanner:m2200d");
    // Bytes that the file does not have read as 0xFF, as erased flash does.
    EXPECT_EQ(read_piece(*dev, 0, 5), (Bytes{'A', 'B', 'C', 0xFF, 0xFF}));
    write_piece(*dev, 0, {'x'});  // a new write position starts at 0
    const std::string stored = lmtest::read_file(file);
    EXPECT_EQ(stored.size(), 128u * 1024);
    // Only the first byte changes. "BC" is kept from the short file, and the erased filler is now
    // really stored.
    EXPECT_EQ(stored.substr(0, 4), "xBC\xFF");
}

TEST(FlashPersistence, UnwritableStateIsAMediumErrorAndChangesNothing) {
    // The state directory is a file: nothing can be made below it.
    const std::string blocker = lmtest::join(lmtest::make_temp_dir("flash-blocked"), "state");
    lmtest::write_file(blocker, "not a folder");
    auto dev = make_flash_device(blocker);
    Result r = send_type(*dev, 0x86, {1, 2}, 0);
    EXPECT_EQ(r.sense(), "03/0c/00");
    EXPECT_EQ(r.out.transferred, 0u);
    // The refused bytes must not stay in the device's memory either, or it would return data that
    // its file does not hold.
    EXPECT_EQ(read_piece(*dev, 0, 2), Bytes(2, 0xFF));
    EXPECT_EQ(state_value(*dev, "flash_writes"), "0");
}

}  // namespace
}  // namespace simtest
