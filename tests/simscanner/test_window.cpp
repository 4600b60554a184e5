// SET WINDOW as the scanner checks it: each refusal with its sense, the
// stored window unchanged by a refusal, and the descriptor lengths and
// areas each model generation accepts.
#include <functional>

#include "scan_fixture.h"

// The declaration needs C linkage to match the fuzz entry point; without it the C++ name would be
// mangled and the link would fail.
extern "C" int lm_fuzz_set_window(const uint8_t* data, size_t size);

namespace simtest {
namespace {

// One SET WINDOW attempt. edit changes the default WindowSpec before it is turned into bytes; raw
// then changes the finished CDB and data, for errors that the fields cannot express, such as a
// list length that disagrees with the data. The sense is compared as text, and "-" stands for a
// command that ended without one.
struct WindowCase {
    const char* what;
    const char* model;
    std::function<void(WindowSpec&)> edit;
    std::function<void(Bytes& cdb, Bytes& data)> raw;  // applied after the fields
    const char* sense;                                 // "-": accepted
};

// Stands in where a case needs no byte edits. The test calls raw unconditionally, and calling an
// empty std::function would throw.
void no_raw(Bytes&, Bytes&) {}

// The table is built on the first call. Each case should contain a single fault, so that the
// expected sense can be traced to it; where a change would bring a second one, the case adjusts
// the other fields too. Many cases sit in pairs on either side of a limit, such as 17 and 20
// pixels' worth of bytes in a line, so when a limit changes both must be looked at.
const std::vector<WindowCase>& window_cases() {
    using W = WindowSpec;
    static const std::vector<WindowCase> kCases = {
        // Lengths and header.
        {"descriptor 58 on the flagship", "m3600f", [](W& w) { w.descriptor = 58; }, no_raw, "-"},
        {"descriptor 51 on the flagship", "m3600f", [](W& w) { w.descriptor = 51; }, no_raw, "-"},
        {"descriptor 58 on c710", "c710", [](W& w) { w.descriptor = 58; }, no_raw, "-"},
        {"descriptor 63 on c710", "c710", [](W& w) { w.descriptor = 63; }, no_raw, "05/26/00"},
        {"descriptor 58 on c700", "c700", [](W& w) { w.descriptor = 58; }, no_raw, "05/26/00"},
        {"descriptor 51 on c700", "c700", [](W& w) { w.descriptor = 51; }, no_raw, "-"},
        {"descriptor 60", "m3600f", [](W& w) { w.descriptor = 60; }, no_raw, "05/26/00"},
        {"list longer than header + descriptor", "m3600f", [](W&) {},
         [](Bytes& cdb, Bytes& data) {
             // The CDB length is raised along with the data, so the two still agree and the
             // surplus over the descriptor is the one thing left to refuse.
             data.push_back(0);
             cdb[8] = static_cast<uint8_t>(data.size());
         },
         "05/1a/00"},
        {"host buffer shorter than the list", "m3600f", [](W&) {},
         [](Bytes&, Bytes& data) { data.pop_back(); }, "05/1a/00"},
        {"list shorter than a header", "m3600f", [](W&) {}, [](Bytes& cdb, Bytes&) { cdb[8] = 6; },
         "05/1a/00"},
        {"header byte 0", "m3600f", [](W&) {}, [](Bytes&, Bytes& d) { d[0] = 1; }, "05/26/00"},
        {"window id 1", "m3600f", [](W&) {}, [](Bytes&, Bytes& d) { d[8] = 1; }, "05/26/00"},
        {"reserved byte 35", "m3600f", [](W&) {}, [](Bytes&, Bytes& d) { d[8 + 35] = 4; },
         "05/26/00"},
        {"CDB byte 2", "m3600f", [](W&) {}, [](Bytes& cdb, Bytes&) { cdb[2] = 1; }, "05/24/00"},
        // Resolutions and area.
        {"x resolution 0", "m3600f",
         [](W& w) {
             w.x_res = 0;
             w.width = 100;
         },
         no_raw, "05/26/02"},
        {"colour x above 1200", "m3600f", [](W& w) { w.x_res = 1300; }, no_raw, "05/26/02"},
        {"grey x 2400 is fine", "m3600f",
         [](W& w) {
             // The limit for x depends on the composition: colour is refused at 1300, while grey
             // may go to 2400 on the same model.
             w.x_res = 2400;
             w.composition = 2;
             w.channel = 2;
         },
         no_raw, "-"},
        {"y above 2400", "m3600f", [](W& w) { w.y_res = 2500; }, no_raw, "05/26/02"},
        {"grey x above 600 on m2300", "m2300",
         [](W& w) {
             w.x_res = 700;
             w.composition = 2;
             w.channel = 0;
             w.descriptor = 51;
         },
         no_raw, "05/26/02"},
        {"width 0", "m3600f",
         [](W& w) {
             // The line size is kept at 3 bytes, so the zero width is refused for itself and not
             // because the line is empty as well.
             w.width = 0;
             w.pixels = 0;
             w.bytes_per_line = 3;
         },
         no_raw, "05/26/02"},
        {"past the right edge", "m3600f", [](W& w) { w.left = 2550 * 4 - 40; }, no_raw, "05/26/02"},
        {"the letter width 2552 on a 2550 glass", "m3600f",
         [](W& w) {
             // The glass is 2550 * 4 = 10200 units wide, in 1/1200 inch. 10208 is still accepted
             // and 10212, in the next case, is not. Tightening the check to the exact glass would
             // refuse the ordinary letter width.
             w.width = 2552 * 4;
             w.pixels = 2552;
         },
         no_raw, "-"},
        {"past the glass's last pixel group", "m3600f",
         [](W& w) {
             w.width = 2553 * 4;
             w.pixels = 2553;
         },
         no_raw, "05/26/02"},
        {"past the end of the glass", "m3600f",
         [](W& w) {
             // These two cases use grey because a colour window on this model may run past the end
             // by its realignment lines. The glass ends at 3510 * 4 = 14040; a top of 14024 is
             // refused, while 14008, in the next case, just fits.
             w.composition = 2;
             w.channel = 2;
             w.top = 3510 * 4 - 16;
         },
         no_raw, "05/26/02"},
        {"to the end of the glass", "m3600f",
         [](W& w) {
             w.composition = 2;
             w.channel = 2;
             w.top = 3510 * 4 - 32;
         },
         no_raw, "-"},
        {"a lagging window beyond its extra lines", "m3600f",
         [](W& w) { w.top = 3510 * 4 - 32 + 140; }, no_raw, "05/26/02"},
        {"a lagging window runs past the end by its extra lines", "m3600f",
         [](W& w) {
             // At 150 dpi a line is 8 units. The window starts at 14040 - 22 * 8 = 13864 and its
             // 40 lines end at 14184, which is 144 units or 18 lines beyond the glass. Those are
             // the extra lines, so it is accepted.
             w.y_res = 150;
             w.lines = 40;  // 22 lines of page + 18 the realignment needs
             w.top = 3510 * 4 - 22 * 8;
         },
         no_raw, "-"},
        {"feeder sheet centred as the driver does", "m2200d",
         [](W& w) {
             w.method = 3;
             // Centres a sheet of 1200 pixels on the 2550-pixel width: (2550 - 1200) / 2 = 675
             // pixels, or 2700 units from the left.
             w.left = (2550 - 1200) / 2 * 4;
         },
         no_raw, "-"},
        {"endless feeder takes any length", "m3600",
         [](W& w) {
             // 240000 units are 200 inches, far beyond the glass, so this passes only if the glass
             // length is not applied to the feeder.
             w.method = 3;
             w.top = 60000 * 4;
         },
         no_raw, "-"},
        // Composition, depth, channel code.
        {"composition 3", "m3600f", [](W& w) { w.composition = 3; }, no_raw, "05/26/00"},
        {"composition 9", "m3600f", [](W& w) { w.composition = 9; }, no_raw, "05/26/00"},
        {"composition bit 7 is a flag", "m3600f", [](W& w) { w.composition = 0x85; }, no_raw, "-"},
        {"colour on a grey model", "m2300", [](W& w) { w.descriptor = 51; }, no_raw, "05/2c/02"},
        {"grey with 3 bits", "m3600f",
         [](W& w) {
             // Depths are refused in two ways: 3 bits gives 05/2c/02, while 12 bits, in the next
             // case, gives 05/26/00. The channel is set to a valid grey code so that the depth
             // alone is at fault.
             w.composition = 2;
             w.bits = 3;
             w.channel = 2;
             w.pixels = 8;
         },
         no_raw, "05/2c/02"},
        {"grey with 12 bits", "m3600f",
         [](W& w) {
             w.composition = 2;
             w.bits = 12;
             w.channel = 2;
             w.pixels = 8;
         },
         no_raw, "05/26/00"},
        {"colour with 16 bits", "m3600f", [](W& w) { w.bits = 16; }, no_raw, "05/26/00"},
        {"line art with 8 bits", "m3600f",
         [](W& w) {
             // The channel is moved to 2 because the colour code is refused outside colour, as the
             // case on channel code 100 shows; what remains wrong is the depth.
             w.composition = 0;
             w.channel = 2;
         },
         no_raw, "05/2c/02"},
        {"channel code 100 in grey", "m3600f", [](W& w) { w.composition = 2; }, no_raw, "05/2c/02"},
        {"channel code 001 in colour", "m3600f", [](W& w) { w.channel = 1; }, no_raw, "05/2c/02"},
        {"channel code 110 with byte 52 bit 7", "m3600f",
         [](W& w) {
             // Channel code 6 depends on the model: m3600f takes it, and m2400f refuses the same
             // window in the next case.
             w.composition = 2;
             w.channel = 6;
         },
         no_raw, "-"},
        {"channel code 110 without it", "m2400f",
         [](W& w) {
             w.composition = 2;
             w.channel = 6;
         },
         no_raw, "05/2c/02"},
        {"four-channel needs code 101", "m3600f", [](W& w) { w.composition = 8; }, no_raw,
         "05/2c/02"},
        {"four-channel colour", "m3600f",
         [](W& w) {
             // Composition 8 is accepted together with channel code 5; the case before shows the
             // same composition refused with the default code.
             w.composition = 8;
             w.channel = 5;
         },
         no_raw, "-"},
        // Method, speed, byte 49.
        {"method 00", "m3600f", [](W& w) { w.method = 0; }, no_raw, "05/26/00"},
        {"method 10", "m3600f", [](W& w) { w.method = 2; }, no_raw, "05/26/00"},
        {"feeder without one", "m3300", [](W& w) { w.method = 3; }, no_raw, "05/26/02"},
        {"flatbed without one", "m2200d", [](W&) {}, no_raw, "05/26/02"},
        {"transparency unit", "m3600f", [](W& w) { w.byte49 = 0x80; }, no_raw, "-"},
        {"transparency unit without one", "m2400f", [](W& w) { w.byte49 = 0x80; }, no_raw,
         "05/26/02"},
        {"transparency unit of an old class 7 at 120", "c700",
         [](W& w) {
             // The descriptor is shortened to 51 because c700 does not take 58. Otherwise the
             // length would be refused before the transparency bit was looked at.
             w.byte49 = 0x80;
             w.descriptor = 51;
         },
         no_raw, "05/26/02"},
        {"feeder with the transparency bit", "m3600f",
         [](W& w) {
             // The sense differs from that of a model with no transparency unit: here it is the
             // combination of feeder and unit that is refused, 05/2c/02 instead of 05/26/02.
             w.method = 3;
             w.byte49 = 0x80;
         },
         no_raw, "05/2c/02"},
        {"speed 4", "m3600f", [](W& w) { w.speed = 4; }, no_raw, "-"},
        {"speed 5", "m3600f", [](W& w) { w.speed = 5; }, no_raw, "05/26/02"},
        {"byte 49 flags", "m3600f", [](W& w) { w.byte49 = 0x18; }, no_raw, "-"},
        {"byte 49 bit 0", "m3600f", [](W& w) { w.byte49 = 0x01; }, no_raw, "05/26/00"},
        // Line size.
        {"bytes per line 0", "m3600f",
         [](W& w) {
             // The raw edit clears descriptor bytes 45 and 46, behind the 8-byte header, after the
             // data are built. The line size is therefore zero whatever window_data makes of the
             // zeros in the spec.
             w.pixels = 0;
             w.bytes_per_line = 0;
         },
         [](Bytes&, Bytes& d) { d[8 + 45] = d[8 + 46] = 0; }, "05/26/02"},
        {"lines 0", "m3600f",
         [](W& w) {
             // The length stays above zero, so the missing line count is the one empty field.
             w.lines = 0;
             w.length = 40;
         },
         no_raw, "05/26/02"},
        {"colour line of 47 bytes", "m3600f", [](W& w) { w.bytes_per_line = 47; }, no_raw,
         "05/2c/02"},
        {"more pixels than the width", "m3600f", [](W& w) { w.bytes_per_line = 3 * 20; }, no_raw,
         "05/2c/02"},
        {"one pixel more is the host's rounding", "m3600f", [](W& w) { w.bytes_per_line = 3 * 17; },
         no_raw, "-"},
        {"more lines than the length", "m3600f", [](W& w) { w.length = 4 * 4; }, no_raw,
         "05/2c/02"},
        {"halftone pattern 6 of 7", "m3600f",
         [](W& w) {
             // Patterns count from 0, so with seven of them 6 is the last valid number and 7, in
             // the next case, the first refused.
             w.composition = 1;
             w.bits = 1;
             w.channel = 2;
             w.halftone = 6;
         },
         no_raw, "-"},
        {"halftone pattern 7 of 7", "m3600f",
         [](W& w) {
             w.composition = 1;
             w.bits = 1;
             w.channel = 2;
             w.halftone = 7;
         },
         no_raw, "05/26/02"},
        {"pattern bytes unused outside halftone", "m3600f", [](W& w) { w.halftone = 300; }, no_raw,
         "-"},
    };
    return kCases;
}

TEST(SetWindow, ChecksEveryFieldAndKeepsTheStoredWindowOnRefusal) {
    for (const WindowCase& c : window_cases()) {
        SCOPED_TRACE(c.what);
        // A new device for each case: it has no window yet, so a state of "-" after a refusal
        // proves that nothing was stored, and no case depends on the ones before it.
        auto dev = make_device(std::string("scanner:") + c.model);
        WindowSpec w;
        c.edit(w);
        Bytes data = window_data(w);
        // Byte 8 is the low byte of the list length. One byte is enough because the longest list
        // here is 8 + 63 = 71 bytes plus one added by a raw edit.
        Bytes cdb{0x24, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(data.size()), 0};
        // This must come after the CDB is built, since raw may change its length field as well as
        // the data.
        c.raw(cdb, data);
        Result r = run(*dev, cdb, DataDir::Out, data);
        EXPECT_EQ(r.sense(), c.sense);
        if (std::string(c.sense) == "-") {
            EXPECT_EQ(r.out.status, 0);
            EXPECT_NE(state_value(*dev, "window"), "-");
        } else {
            EXPECT_EQ(r.out.status, 2);
            EXPECT_EQ(state_value(*dev, "window"), "-");
        }
    }
}

// Complements the table test, where no window existed before the refusal. Here a window is stored
// and its page is being scanned, and a refused command must disturb neither.
TEST(SetWindow, ARefusedWindowLeavesThePreviousOneAndItsPage) {
    auto dev = make_device("scanner:m3600f");
    WindowSpec good;
    ASSERT_EQ(set_window(*dev, good).out.status, 0);
    ASSERT_EQ(scan(*dev).out.status, 0);
    const std::string before = state_value(*dev, "window");
    WindowSpec bad = good;
    bad.x_res = 5000;
    EXPECT_EQ(set_window(*dev, bad).sense(), "05/26/02");
    EXPECT_EQ(state_value(*dev, "window"), before);
    EXPECT_EQ(read_image(*dev, 48).out.status, 0) << "the page of the stored window goes on";
    // A new window ends the page.
    ASSERT_EQ(set_window(*dev, good).out.status, 0);
    // Even an identical window ends the page, so reading on is out of sequence until a new SCAN.
    EXPECT_EQ(read_image(*dev, 48).sense(), "05/2c/00");
}

// One record of the data-out fuzz target's input: header (bits 0-1 CDB
// length 6/10/12/16, bits 2-3 direction none/in/out/out with the CDB's length
// field set), CDB, buffer length (16-bit, low byte first), data-out bytes.
std::string record(uint8_t header, Bytes cdb, uint16_t length, const Bytes& data = {}) {
    // Nothing is checked against the header: the caller must pass a CDB of the length that bits
    // 0-1 announce. Header 0x0D, for example, is a 10-byte CDB with data out and the length field
    // filled in. The announced length may exceed the data given; 4000 is written as 0xA0 0x0F.
    std::string r(1, static_cast<char>(header));
    r.append(cdb.begin(), cdb.end());
    r += static_cast<char>(length & 0xFF);
    r += static_cast<char>(length >> 8);
    r.append(data.begin(), data.end());
    return r;
}

// Runs the fuzz target on a few fixed inputs within the normal tests, so that a crash or a broken
// record format shows without a fuzzer. An input is one byte choosing the model, followed by
// records.
TEST(SetWindow, FuzzTargetSmoke) {
    // SET WINDOW data are XORed onto the target's own valid window: zeros
    // give that window.
    const std::string window = record(0x0D, {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 59, Bytes(59, 0));
    const std::string scan = record(0x08, {0x1B, 0, 0, 0, 1, 0}, 1, {0x00});
    const std::string read = record(0x05, read10_cdb(0x00, 256), 256);
    // Single bytes are built with std::string(1, ...) because a literal that starts with a zero
    // byte would be taken as an empty C string. The first two inputs hold no record at all, so the
    // target has to cope with an early end.
    std::vector<std::string> inputs = {
        "",
        std::string(1, '\x0f'),
        std::string(1, '\0') + window + scan + read + read,
        // Lengths the scanner must refuse: none, a header only, more data
        // than the list, a list longer than the data.
        std::string(1, '\x03') + record(0x0D, {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0),
        std::string(1, '\x03') + record(0x0D, {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, Bytes(8, 0)),
        std::string(1, '\x07') + record(0x09, {0x24, 0, 0, 0, 0, 0, 0, 0, 59, 0}, 4000),
        std::string(1, '\x07') + record(0x09, {0x24, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, 59),
        // The descriptor's length and fields turned to all ones.
        std::string(1, '\x0e') +
            record(0x0D, {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 71, Bytes(71, 0xFF)) + scan + read,
        // Other data-out commands with data of odd lengths.
        std::string(1, '\x00') +
            record(0x0D, {0x2A, 0, 0x83, 0, 0, 0, 0, 0, 0, 0}, 511, Bytes(511, 0x7F)),
        std::string(1, '\x01') +
            record(0x0F, {0x3B, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, Bytes(3, 1)),
        std::string(1, '\x0b') + record(0x0C, {0x15, 0x10, 0, 0, 0, 0}, 255, Bytes(255, 0)),
    };
    // Runs the same valid sequence with each first byte from 0 to 15, so that a window good for
    // one model also meets the others' checks.
    for (uint8_t model = 0; model < 16; ++model) {
        inputs.push_back(std::string(1, static_cast<char>(model)) + window + scan + read);
    }
    for (const std::string& input : inputs) {
        // The return value says nothing about the scanner's answers; the main result is that the
        // call comes back for each input.
        EXPECT_EQ(lm_fuzz_set_window(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                  0);
    }
}

}  // namespace
}  // namespace simtest
