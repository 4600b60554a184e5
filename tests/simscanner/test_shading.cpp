// Shading calibration and tone tables: the calibration information agrees
// with the window, the sample rows with the response, and gains computed
// from them the way the host does are applied to the image: flat gives
// exactly unity, ripple corrected gives flat white, wrong gains show.
// Tone tables in both forms change the data, identity tables do not.
#include <algorithm>

#include "scan_fixture.h"

namespace simtest {
namespace {

// Decoded reply to a read of data type 0x60. status and flags keep their zeros when the 4-byte
// form is read, because that form ends after the line count.
struct Info {
    uint32_t pixels = 0;
    uint8_t bytes = 0, lines = 0, status = 0, flags = 0;
};

// Reads the calibration information and unpacks it. The pixel count is high byte first, so 0x04
// 0xB0 gives 1200. A failed read is reported by EXPECT and the decoding still goes on, so the
// caller must not take the returned numbers as proof of success.
Info read_info(simscsi::SimDevice& dev, uint32_t length = 16) {
    Result r = read_type(dev, 0x60, length);
    EXPECT_EQ(r.out.status, 0) << r.sense();
    Info i;
    i.pixels = static_cast<uint32_t>(r.data[0] << 8 | r.data[1]);
    i.bytes = r.data[2];
    i.lines = r.data[3];
    if (length == 16) {
        i.status = r.data[4];
        i.flags = r.data[5];
    }
    return i;
}

// The host's gain for a white level (independent of the scanner's code).
uint16_t host_gain(bool asic3, uint32_t v) {
    // Below t the quotient no longer fits 16 bits after the multiplication: with asic3 false, v =
    // 2047 would give 16 * 4096 = 65536, which wraps to 0. The clip to 0xFFF0 prevents that and
    // also keeps v = 0 away from the division. At v = 1024 with asic3 the formula itself gives 16
    // * 4095 = 0xFFF0, so the two branches meet there.
    const uint32_t t = asic3 ? 1024 : 2048;
    if (v < t) return 0xFFF0;
    // The division comes first and truncates, so the low four bits of a gain are zero. Folding the
    // 16 into the dividend would change results and break the exact unity values expected below.
    return static_cast<uint16_t>(asic3 ? 16 * (4095 * 1024 / v) : 16 * (2047 * 4096 / v));
}

// A calibration as the host performs it: rows read one input line at a
// time, trimmed mean per sample position, gains sent in plane order (or
// pixel order). Returns the gains as sent.
std::vector<uint16_t> calibrate(simscsi::SimDevice& dev, int channels, bool asic3,
                                uint8_t gains_type, bool pixel_order = false,
                                bool wrong_order = false) {
    // The gains type tells which form of the information the model speaks: 0x82 goes with 16
    // bytes, 0x81 with 4. A window must already be set as wanted, since the pixel count follows
    // it.
    const Info info = read_info(dev, gains_type == 0x82 ? 16 : 4);
    const uint32_t p = info.pixels, b = info.bytes, r = info.lines;
    const uint32_t c = static_cast<uint32_t>(channels);
    // Bytes in one input line with the samples of its channels interleaved. The line count r
    // counts each channel's row separately, so 12 rows are 12 input lines for one channel but 4
    // for three.
    const uint32_t line = p * b * c;
    Bytes input;
    // Reads until P x B x R bytes have arrived; min() shortens the last request so that it does
    // not run past the end of the rows.
    while (input.size() < size_t{p} * b * r) {
        const auto n =
            static_cast<uint32_t>(std::min<size_t>(line, size_t{p} * b * r - input.size()));
        Result rr = read_type(dev, channels == 3 ? 0x62 : 0x61, n);
        EXPECT_EQ(rr.out.status, 0) << rr.sense();
        // EXPECT does not leave the function, so this return does. Without it a refused read that
        // adds no bytes would keep the loop running for ever. The caller sees an empty vector.
        if (rr.out.status != 0) return {};
        input.insert(input.end(), rr.data.begin(), rr.data.end());
    }
    // Samples averaged per position: 12 / 1 = 12 or 12 / 3 = 4. The information must report at
    // least one row per channel, because n is part of the divisor below.
    const uint32_t n = r / c;
    std::vector<uint16_t> gains(size_t{p} * c);
    for (uint32_t i = 0; i < p * c; ++i) {
        std::vector<uint32_t> samples;
        for (uint32_t k = 0; k < n; ++k) {
            // i counts samples across the interleaved line and k steps down the lines, so the same
            // sensor position and channel is collected n times.
            const size_t at = size_t{i} * b + size_t{k} * line;
            // Brings both sample sizes to a 12-bit scale: two bytes are read low byte first, one
            // byte is multiplied by 16, so white 255 becomes 4080. Values above 0xFFF count as 0,
            // which sorts them to the end that the trimming drops first.
            uint32_t s = b == 2 ? uint32_t(input[at] | input[at + 1] << 8) : input[at] * 16u;
            samples.push_back(s > 0xFFF ? 0 : s);
        }
        std::sort(samples.begin(), samples.end());
        uint64_t sum = 0;
        // Skips the darkest third after the ascending sort: n = 12 drops 4 and averages 8, n = 4
        // drops 1 and averages 3. The divisor must use the same n / 3, or the mean would be off.
        for (size_t k = n / 3; k < n; ++k) sum += samples[k];
        const auto mean = static_cast<uint32_t>(sum / (n - n / 3));
        // With three channels, planes are used when both flags are equal, so wrong_order flips
        // whichever order pixel_order asks for. One channel has a single order and ignores both
        // flags.
        const bool planes = c == 3 && (pixel_order == wrong_order);
        // Converts an interleaved index to a plane index: with p = 200, sample 4 is channel 1 of
        // pixel 1 and lands at 1 * 200 + 1 = 201.
        gains[planes ? (i % 3) * p + i / 3 : i] = host_gain(asic3, mean);
    }
    // Gains travel low byte first, unlike the pixel count in the information. The qualifier is
    // 0x12 for three channels and 0x11 for one, and has to agree with the amount of data sent.
    Bytes out;
    for (uint16_t g : gains) {
        out.push_back(static_cast<uint8_t>(g));
        out.push_back(static_cast<uint8_t>(g >> 8));
    }
    Result s = send_type(dev, gains_type, out, channels == 3 ? 0x12 : 0x11);
    EXPECT_EQ(s.out.status, 0) << s.sense();
    return gains;
}

// The pixel count must follow the window's width at the optical resolution and not the 600 pixels
// it asks for. Width is in 1/1200 inch, so 2400 units at optical 600 are 2400 * 600 / 1200 = 1200
// pixels, and at optical 1200 they are 2400.
TEST(CalibrationInfo, DescribesTheWindowAtTheOpticalResolution) {
    const struct {
        const char* model;
        uint32_t info_length;
        Info want;  // for a window 2 inches wide at left 0.5 inch
    } kCases[] = {
        {"m3600f", 16, {1200, 2, 12, 2, 0}},  // optical 600
        {"m3600", 16, {2400, 2, 12, 1, 0}},   // optical 1200
        {"m2400f", 16, {1200, 2, 12, 1, 0}}, {"m2200d", 16, {1200, 1, 12, 1, 0}},
        {"c710", 4, {1200, 1, 12, 0, 0}},    {"c900d", 4, {1200, 1, 12, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.model);
        auto dev = make_device(std::string("scanner:") + c.model);
        WindowSpec w;
        w.left = 600;
        w.width = 2400;
        w.pixels = 600;
        // The models with 4-byte information get the 51-byte descriptor here, the others the
        // 63-byte one. Method 3 selects the feeder for the two models set up that way, method 1
        // the flatbed.
        w.descriptor = c.info_length == 4 ? 51 : 63;
        w.method = std::string(c.model) == "m2200d" || std::string(c.model) == "c900d" ? 3 : 1;
        ASSERT_EQ(set_window(*dev, w).out.status, 0);
        const Info i = read_info(*dev, c.info_length);
        EXPECT_EQ(i.pixels, c.want.pixels);
        EXPECT_EQ(i.bytes, c.want.bytes);
        EXPECT_EQ(i.lines, c.want.lines);
        EXPECT_EQ(i.status, c.want.status);
        // The short form has no status byte, so these models are asked through data type 0x68,
        // which returns it as a single byte.
        if (c.info_length == 4) {
            EXPECT_EQ(read_type(*dev, 0x68, 1).data[0], std::string(c.model) == "c710" ? 1 : 2);
        }
    }
    // Without a window: the whole glass.
    auto dev = make_device("scanner:m3600f");
    // The glass is 8.5 inches wide: 8.5 * 600 = 5100 pixels. Other tests below size their gains
    // from this default.
    EXPECT_EQ(read_info(*dev).pixels, 5100u);
}

// Each buffer is as long as its CDB says, so the sense 05/24/00 is about the type, qualifier or
// requested length in the CDB and not about a mismatch with the data. The last check is the
// counterpart: type and qualifier are right, the gains are one pixel short, and the sense changes
// to 05/1a/00.
TEST(CalibrationInfo, DataTypesBelongToTheirForm) {
    const struct {
        const char* model;
        Bytes cdb;
        DataDir dir;
        Bytes data;
    } kRefused[] = {
        {"m3600f", read10_cdb(0x68, 1), DataDir::In, Bytes(1)},
        {"m3300", read10_cdb(0x60, 16), DataDir::In, Bytes(16)},
        {"m3300", read10_cdb(0x62, 6), DataDir::In, Bytes(6)},
        {"c710", send10_cdb(0x82, 2, 0x11), DataDir::Out, Bytes(2)},
        {"m3600f", send10_cdb(0x81, 2 * 5100, 0x11), DataDir::Out, Bytes(2 * 5100)},
        {"m3600f", read10_cdb(0x60, 8), DataDir::In, Bytes(8)},
        {"m3600f", send10_cdb(0x82, 2 * 5100, 0x13), DataDir::Out, Bytes(2 * 5100)},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.model);
        auto dev = make_device(std::string("scanner:") + c.model);
        EXPECT_EQ(run(*dev, c.cdb, c.dir, c.data).sense(), "05/24/00");
    }
    auto dev = make_device("scanner:m3600f");
    EXPECT_EQ(send_type(*dev, 0x82, Bytes(2 * 5100 - 2), 0x11).sense(), "05/1a/00");
}

// One model's calibration dialect. unity is what host_gain gives for that model's white: 4095 with
// asic3 gives 16 * 1024 = 0x4000, 4094 gives 16 * 2048 = 0x8000, and 4080 gives 16 * 2055 =
// 0x8070, the quotient 2055.03 being truncated.
struct ShadingCase {
    const char* model;
    uint8_t send_type;
    bool asic3;
    uint16_t unity;
    uint16_t descriptor;
};

// The order matters: PixelOrderGainsWithFlagsBit4 picks entry 1 by index and needs a model that
// takes 0x82 gains with asic3 false.
const ShadingCase kShadingCases[] = {
    {"m3600f", 0x82, true, 0x4000, 63},   // 2-byte samples, white 4095
    {"m2400f", 0x82, false, 0x8000, 63},  // 2-byte samples, white 4094
    {"m2200d", 0x82, false, 0x8070, 63},  // 1-byte samples, white 4080
    {"c710", 0x81, false, 0x8070, 58},
};

// Window for scanning blank paper, in colour for composition 5 and otherwise grey. The left edge
// is not zero, so gains that were applied from the edge of the glass instead of the edge of the
// window would show. m3600f gets more lines in colour because its colour rows lag one another.
WindowSpec white_window(const ShadingCase& c, uint8_t composition) {
    WindowSpec w;
    w.composition = composition;
    w.channel = composition == 5 ? 4 : 2;
    w.pixels = 200;
    w.lines = composition == 5 && std::string(c.model) == "m3600f" ? 20 : 4;
    w.left = 96;
    w.descriptor = c.descriptor;
    w.method = std::string(c.model) == "m2200d" ? 3 : 1;
    return w;
}

// A device with nothing but white in front of the sensor, so that a deviation from 255 comes from
// shading. options is appended to the device name and therefore has to start with a comma.
std::unique_ptr<simscsi::SimDevice> blank_device(const ShadingCase& c, const char* options = "") {
    auto dev = make_device(std::string("scanner:") + c.model + options);
    if (std::string(c.model) == "m2200d") {
        // The lambda runs once per process and later calls reuse the path, so the white sheet is
        // written a single time however many devices are made.
        static const std::string white = [] {
            Image img = make_image(8, 8, true);
            std::fill(img.rgb.begin(), img.rgb.end(), 255);
            const std::string path = temp_file("white.pgm");
            write_pnm(path, img, '5');
            return path;
        }();
        // Scanning uses up sheets. Eight are enough for the four pages that the colour part of the
        // ripple test scans from one device.
        std::string sheets;
        for (int i = 0; i < 8; ++i) sheets += " " + white;
        ctl(*dev, "feeder load" + sheets);
    } else {
        ctl(*dev, "document flatbed none");
    }
    return dev;
}

// An empty page also counts as white, because all_of is true for an empty range. A true result
// therefore means something only when the scan delivered data.
bool all_white(const Bytes& page) {
    return std::all_of(page.begin(), page.end(), [](uint8_t v) { return v == 255; });
}

// Without the ripple option the calibration rows are uniform, so each gain must equal the model's
// unity exactly, and a scan through those gains must return the document byte for byte.
TEST(Shading, FlatCalibrationGivesExactlyUnityAndUnchangedData) {
    const std::string doc_path = temp_file("shading.ppm");
    const Image doc = make_image(200, 20, false);
    write_pnm(doc_path, doc, '6');
    for (const ShadingCase& c : kShadingCases) {
        SCOPED_TRACE(c.model);
        auto dev = make_device(std::string("scanner:") + c.model);
        if (std::string(c.model) == "m2200d") {
            // One sheet is enough: calibrate sends no SCAN, so the sheet is still in the feeder
            // for the single scan at the end.
            ctl(*dev, "feeder load " + doc_path);
        } else {
            ctl(*dev, "document flatbed " + doc_path);
        }
        // One channel first, then three: the state checked after the loop names the last gains
        // sent, and the colour scan that follows needs those.
        for (int channels : {1, 3}) {
            WindowSpec w = white_window(c, channels == 3 ? 5 : 2);
            w.left = 0;
            w.lines = 20;
            ASSERT_EQ(set_window(*dev, w).out.status, 0);
            const auto gains = calibrate(*dev, channels, c.asic3, c.send_type);
            ASSERT_FALSE(gains.empty());
            EXPECT_TRUE(
                std::all_of(gains.begin(), gains.end(), [&](uint16_t g) { return g == c.unity; }));
        }
        EXPECT_EQ(state_value(*dev, "gains"), "colour");
        if (std::string(c.model) == "m3600f") continue;  // lagging colour: realigned elsewhere
        WindowSpec w = white_window(c, 5);
        // The left edge goes back to 0 and the lines match the 20 of the document, so the page can
        // be compared with doc.rgb without any offset.
        w.left = 0;
        w.lines = 20;
        ASSERT_EQ(set_window(*dev, w).out.status, 0);
        ASSERT_EQ(scan(*dev).out.status, 0);
        EXPECT_EQ(read_page(*dev, 200 * 3 * 20, 65536), doc.rgb);
    }
}

// Shows first that ripple is visible, then that gains remove it, and then that wrong gains do not.
// Without the first step a simulator that ignored ripple would pass the correction check.
TEST(Shading, RippleShowsUntilCorrectGainsMakeWhiteFlat) {
    for (const ShadingCase& c : kShadingCases) {
        for (int channels : {1, 3}) {
            SCOPED_TRACE(testing::Message() << c.model << " channels " << channels);
            auto dev = blank_device(c, ",ripple");
            const WindowSpec w = white_window(c, channels == 3 ? 5 : 2);
            EXPECT_FALSE(all_white(scan_page(*dev, w))) << "uncalibrated ripple shows";
            // The window is set again before calibrating because the pixel count, and with it the
            // number of gains, belongs to the current window. The scan afterwards uses the same w,
            // so gains and pixels line up.
            ASSERT_EQ(set_window(*dev, w).out.status, 0);
            calibrate(*dev, channels, c.asic3, c.send_type);
            EXPECT_TRUE(all_white(scan_page(*dev, w))) << "corrected";
            if (channels == 3) {
                ASSERT_EQ(set_window(*dev, w).out.status, 0);
                // The same measurement in pixel order where planes are expected: the gains reach
                // the wrong positions, so the ripple stays visible.
                calibrate(*dev, 3, c.asic3, c.send_type, false, /*wrong_order=*/true);
                EXPECT_FALSE(all_white(scan_page(*dev, w))) << "gains in the wrong order";
                // One-channel gains do not correct three channels.
                ASSERT_EQ(set_window(*dev, w).out.status, 0);
                calibrate(*dev, 1, c.asic3, c.send_type);
                EXPECT_FALSE(all_white(scan_page(*dev, w)));
            }
        }
    }
}

// With flags bit 4 set the scanner takes colour gains pixel by pixel. calibrate does not look at
// the flags itself, so the test passes the order by hand and checks both: pixel order must correct
// the page, plane order must not.
TEST(Shading, PixelOrderGainsWithFlagsBit4) {
    const ShadingCase& c = kShadingCases[1];
    auto dev = blank_device(c, ",ripple");
    ctl(*dev, "calibration flags 0x10");
    const WindowSpec w = white_window(c, 5);
    ASSERT_EQ(set_window(*dev, w).out.status, 0);
    EXPECT_EQ(read_info(*dev).flags, 0x10);
    calibrate(*dev, 3, false, 0x82, /*pixel_order=*/true);
    EXPECT_TRUE(all_white(scan_page(*dev, w)));
    ASSERT_EQ(set_window(*dev, w).out.status, 0);
    calibrate(*dev, 3, false, 0x82, /*pixel_order=*/false);
    EXPECT_FALSE(all_white(scan_page(*dev, w)));
}

// Overrides let the scanner report extreme or useless information, for exercising a host. 65535
// and 255 are the largest values that the 16-bit and 8-bit fields can hold.
TEST(Shading, HostileInformationOnRequest) {
    auto dev = make_device("scanner:m3600f");
    ctl(*dev, "calibration pixels 65535");
    ctl(*dev, "calibration lines 255");
    ctl(*dev, "calibration status 7");
    Info i = read_info(*dev);
    EXPECT_EQ(i.pixels, 65535u);
    EXPECT_EQ(i.lines, 255);
    EXPECT_EQ(i.status, 7);
    // The rows are as long as the information says: P x B x R bytes.
    ctl(*dev, "calibration pixels 100");
    // Asks for 10 bytes more than the 100 * 2 * 255 = 51000 that exist. The transfer stops at
    // 51000 and the host status reports the difference.
    Result r = read_type(*dev, 0x61, 100 * 2 * 255 + 10);
    EXPECT_EQ(r.out.transferred, 100u * 2 * 255);
    EXPECT_EQ(r.out.host_status, 0x12);
    // The rows have been read to their end, so a further read is out of sequence. With zero lines,
    // below, the very first read ends the same way.
    EXPECT_EQ(read_type(*dev, 0x61, 2).sense(), "05/2c/00");
    ctl(*dev, "calibration lines 0");
    EXPECT_EQ(read_info(*dev).lines, 0);
    EXPECT_EQ(read_type(*dev, 0x61, 2).sense(), "05/2c/00");
    ctl(*dev, "calibration default");
    i = read_info(*dev);
    EXPECT_EQ(i.pixels, 5100u);
    EXPECT_EQ(i.lines, 12);
    EXPECT_EQ(i.status, 2);
    std::string reply;
    // The first two values are one above what the fields hold; the others lack an argument, have a
    // bad one or use an unknown word. Each must fail and give a reason in the reply.
    for (const char* bad :
         {"calibration pixels 65536", "calibration lines 256", "calibration status",
          "calibration flags x", "calibration nonsense 1", "shading wavy"}) {
        EXPECT_FALSE(try_ctl(*dev, bad, reply)) << bad;
        EXPECT_FALSE(reply.empty());
    }
    auto no_cal = make_device("scanner:m3300");
    EXPECT_FALSE(try_ctl(*no_cal, "calibration lines 3", reply));
    EXPECT_NE(reply.find("no shading calibration"), std::string::npos);
}

// The host's expansion of a 256-entry table into the 4096-byte forms.
Bytes expand(const std::array<uint8_t, 256>& h, bool asic3, bool sixteen) {
    Bytes out(4096, 0);
    // s is the number of table entries per host entry. With asic3, 256 * 16 bytes or 256 * 8 words
    // fill the 4096 bytes; without it, 256 * 8 bytes or 256 * 4 words fill half.
    const int s = sixteen ? (asic3 ? 8 : 4) : (asic3 ? 16 : 8);
    // The 16-bit forms interpolate at a finer scale, 12 bits with asic3 and 10 without, and
    // shift_out then moves the value to the top of the word: 8 + 4 + 4 and 8 + 2 + 6 both make 16.
    const int shift_in = sixteen ? (asic3 ? 4 : 2) : 0;
    const int shift_out = sixteen ? (asic3 ? 4 : 6) : 0;
    const int entries = 256 * s;
    for (int i = 0; i < 256; ++i) {
        const int a = h[static_cast<size_t>(i)] << shift_in;
        // The last entry has no neighbour; the clamp makes it its own, so the curve ends flat
        // instead of reading past the array.
        const int b = h[static_cast<size_t>(std::min(i + 1, 255))] << shift_in;
        for (int k = 0; k < s; ++k) {
            // Linear step from a to b, truncated. In the 10-bit form, host values 100 and 101
            // become 400 and 404, and k = 1 gives (400 * 3 + 404) / 4 = 401.
            const int v = (a * (s - k) + b * k) / s;
            const int e = s * i + k;
            if (sixteen) {
                const int word = v << shift_out;
                out[2 * static_cast<size_t>(e)] = static_cast<uint8_t>(word);
                out[2 * static_cast<size_t>(e) + 1] = static_cast<uint8_t>(word >> 8);
            } else {
                out[static_cast<size_t>(e)] = static_cast<uint8_t>(v);
            }
        }
    }
    // Fills the unused half of the shorter forms with the last entry, byte by byte so that words
    // stay whole. With asic3 the table is already full and the loop does not run.
    const int unit = sixteen ? 2 : 1;
    for (int e = entries; e < 4096 / unit; ++e) {
        for (int u = 0; u < unit; ++u) {
            out[static_cast<size_t>(e * unit + u)] =
                out[static_cast<size_t>((entries - 1) * unit + u)];
        }
    }
    return out;
}

// Test curves: 0 is the identity, 1 inverts, any other kind halves.
std::array<uint8_t, 256> curve(int kind) {
    std::array<uint8_t, 256> h{};
    for (int v = 0; v < 256; ++v) {
        h[static_cast<size_t>(v)] = static_cast<uint8_t>(kind == 0   ? v
                                                         : kind == 1 ? 255 - v
                                                                     : v / 2);
    }
    return h;
}

TEST(ToneTables, ModelsThatTakeThemApplyBothForms) {
    const std::string doc_path = temp_file("tone.pgm");
    const Image doc = make_image(64, 4, true);
    write_pnm(doc_path, doc, '5');
    const struct {
        const char* model;
        bool asic3;
        uint16_t descriptor;
    } kModels[] = {{"m3600f", true, 63}, {"m3600", false, 63}, {"c700", false, 51}};
    for (const auto& m : kModels) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(testing::Message() << m.model << (sixteen ? " 16-bit" : " 8-bit"));
            auto dev = make_device(std::string("scanner:") + m.model + (sixteen ? ",tone16" : ""));
            ctl(*dev, "document flatbed " + doc_path);
            WindowSpec w;
            w.composition = 2;
            w.channel = 0;  // luminance: the table of channel 2 (qualifier 1)
            w.pixels = 64;
            w.lines = 4;
            w.descriptor = m.descriptor;
            // The identity comes last, so it must also replace the tables sent before it and give
            // the document back unchanged.
            for (int kind : {1, 2, 0}) {
                ASSERT_EQ(
                    send_type(*dev, 0x81, expand(curve(kind), m.asic3, sixteen), 1).out.status, 0);
                const Bytes page = scan_page(*dev, w);
                ASSERT_EQ(page.size(), 256u);
                // Compares the second line of the page: 64 grey bytes per line, so it starts at
                // byte 64.
                for (uint32_t i = 0; i < 64; ++i) {
                    EXPECT_EQ(page[64 + i], curve(kind)[doc.at(i, 1)[0]]) << "kind " << kind;
                }
            }
        }
    }
}

TEST(ToneTables, ColourChannelsAndTheLineArtConvention) {
    const std::string doc_path = temp_file("tone.ppm");
    const Image doc = make_image(32, 3, false);
    write_pnm(doc_path, doc, '6');
    auto dev = make_device("scanner:m3600");
    ctl(*dev, "document flatbed " + doc_path);
    // Each channel gets a different curve (red inverted, green halved, blue unchanged), so a table
    // applied to the wrong channel shows.
    for (uint16_t q = 0; q < 3; ++q) {
        ASSERT_EQ(send_type(*dev, 0x81,
                            expand(curve(q == 0   ? 1
                                         : q == 1 ? 2
                                                  : 0),
                                   false, false),
                            q)
                      .out.status,
                  0);
    }
    WindowSpec w;
    w.pixels = 32;
    w.lines = 3;
    w.y_res = 300;
    w.lines = 3 + 2 + 1;  // m3600 lags by 2 lines at 300 dpi
    const Bytes raw = scan_page(*dev, w);
    ASSERT_EQ(raw.size(), 32u * 3 * 6);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(raw[1 * 96 + 3 * i], 255 - doc.at(i, 0)[0]);
        EXPECT_EQ(raw[2 * 96 + 3 * i + 1], doc.at(i, 0)[1] / 2);
        EXPECT_EQ(raw[3 * 96 + 3 * i + 2], doc.at(i, 0)[2]);
    }
    // The third table was downloaded too, but its contents are the identity and the state reports
    // it as such.
    EXPECT_EQ(state_value(*dev, "tone_tables"), "custom,custom,identity");

    // Line art: a downloaded table is read inverted, as the host inverts it,
    // unless byte 57 bit 6 says it was sent plain.
    WindowSpec la;
    la.composition = 0;
    la.bits = 1;
    la.channel = 2;  // qualifier 1
    la.pixels = 32;
    la.lines = 3;
    // Only byte 57 differs between the scans, so a change in the page comes from that byte or from
    // the table sent before it.
    auto line_art = [&](uint8_t byte57) {
        la.byte57 = byte57;
        return scan_page(*dev, la);
    };
    ASSERT_EQ(send_type(*dev, 0x81, expand(curve(0), false, false), 1).out.status, 0);
    const Bytes plain = line_art(0x40);
    ASSERT_EQ(send_type(*dev, 0x81, expand(curve(1), false, false), 1).out.status, 0);
    EXPECT_EQ(line_art(0), plain) << "inverted identity, inverted back";
    Bytes inverted = plain;
    // Whole bytes can be complemented because 32 pixels fill 4 bytes with no padding bits. The
    // inverted table flips each pixel across the threshold: 127 becomes 128 and 128 becomes 127.
    for (uint8_t& b : inverted) b = static_cast<uint8_t>(~b);
    EXPECT_EQ(line_art(0x40), inverted);
    for (uint32_t i = 0; i < 32; ++i) {
        // The second line starts at byte 4 and the leftmost pixel is the high bit: pixel 10 is bit
        // 5 of byte 5. A set bit is black, meaning a green sample below 128.
        EXPECT_EQ(bool(plain[4 + i / 8] >> (7 - i % 8) & 1), doc.at(i, 1)[1] < 128);
    }
}

// m2400f refuses even a table of the right length. On m3600f a wrong length gives 05/1a/00 and a
// qualifier outside 0 to 2 gives 05/24/00, including 0x11, which belongs to gains.
TEST(ToneTables, RefusedWhereTheModelHasItsOwnToneHardwareOrTheTableIsBad) {
    auto own = make_device("scanner:m2400f");
    EXPECT_EQ(send_type(*own, 0x81, Bytes(4096), 1).sense(), "05/24/00");
    std::string reply;
    EXPECT_FALSE(try_ctl(*own, "tone form 16", reply));
    auto dev = make_device("scanner:m3600f");
    EXPECT_EQ(send_type(*dev, 0x81, Bytes(4095), 1).sense(), "05/1a/00");
    EXPECT_EQ(send_type(*dev, 0x81, Bytes(4096), 3).sense(), "05/24/00");
    EXPECT_EQ(send_type(*dev, 0x81, Bytes(4096), 0x11).sense(), "05/24/00");
    EXPECT_FALSE(try_ctl(*dev, "tone form 12", reply));
    EXPECT_EQ(ctl(*dev, "tone form 16"), "ok");
    EXPECT_EQ(state_value(*dev, "tone_form"), "16");
}

}  // namespace
}  // namespace simtest
