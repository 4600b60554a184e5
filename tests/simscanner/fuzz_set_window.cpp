// Fuzz target of the scanner's commands that carry data out, SET WINDOW
// above all: any CDB, with data of any length and content, to a scanner of
// any model, one command after another. The input is a model byte, then
// records:
//   header   bits 0-1 CDB length (6, 10, 12, 16), bits 2-3 direction (none,
//            in, out, out with the CDB's length field set to the data's)
//   CDB      that many bytes
//   length   16 bits, low byte first: the host's buffer
//   data     for data-out, that many bytes (zeros past the input's end)
// The data-out of a SET WINDOW (0x24) is taken relative to a valid window
// (the input's bytes are XORed onto it), so that mutations stay near windows
// the scanner accepts and reach the checks behind the first ones; any
// content can still be formed. Every answer keeps to its buffer and is a
// SCSI status the device gives, with fixed-format sense after CHECK
// CONDITION.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simscanner/sim_device.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr const char* kModels[] = {
    "scanner",           "scanner:c700",    "scanner:c710",    "scanner:c900d",
    "scanner:m1100f",    "scanner:p180",    "scanner:m1200",   "scanner:m3600",
    "scanner:m3300",     "scanner:m2200d",  "scanner:m2400f",  "scanner:bad-short",
    "scanner:bad-blank", "scanner:bad-nul", "scanner:bad-ext", "scanner,ripple,tone16",
};

// SET WINDOW data of a 51-byte descriptor every model reads: grey, 8 bits,
// 300 dpi, 16 pixels by 8 lines on the flatbed.
constexpr std::array<uint8_t, 59> kWindow = [] {
    std::array<uint8_t, 59> d{};
    d[7] = 51;
    uint8_t* w = d.data() + 8;
    w[2] = 0x01, w[3] = 0x2C;  // x 300 dpi
    w[4] = 0x01, w[5] = 0x2C;  // y 300 dpi
    w[17] = 64;                // width 64/1200 inch
    w[21] = 32;                // length 32/1200 inch
    w[22] = w[23] = w[24] = 128;
    w[25] = 2;  // grey
    w[26] = 8;
    w[42] = 1 << 6;  // flatbed, luminance, speed 0
    w[43] = 255;
    w[46] = 16;  // bytes per line
    w[48] = 8;   // lines
    return d;
}();

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int lm_fuzz_set_window(const uint8_t* data, size_t size) {
    Input in(data, size);
    std::string error;
    auto device = simscsi::create_device(kModels[in.u8() % std::size(kModels)], {}, error);
    Check(device != nullptr);
    for (int step = 0; step < 64 && !in.done(); ++step) {
        const uint8_t header = in.u8();
        constexpr size_t kCdbLengths[] = {6, 10, 12, 16};
        std::vector<uint8_t> cdb(kCdbLengths[header & 3]);
        for (uint8_t& b : cdb) b = in.u8();
        const int dir = (header >> 2) & 3;
        const size_t length = in.u8() | size_t{in.u8()} << 8;
        std::vector<uint8_t> buffer(length, 0xEE);
        if (dir >= 2) {
            for (size_t i = 0; i < length; ++i) {
                const uint8_t base = cdb[0] == 0x24 && i < kWindow.size() ? kWindow[i] : 0;
                buffer[i] = base ^ in.u8();
            }
        }
        if (dir == 3) {  // the transfer length field of the CDB's group
            if (cdb.size() == 6) {
                cdb[4] = static_cast<uint8_t>(length);
            } else {
                cdb[6] = static_cast<uint8_t>(length >> 16);
                cdb[7] = static_cast<uint8_t>(length >> 8);
                cdb[8] = static_cast<uint8_t>(length);
            }
        }
        const simscsi::DataDir dataDir = dir == 0   ? simscsi::DataDir::None
                                         : dir == 1 ? simscsi::DataDir::In
                                                    : simscsi::DataDir::Out;
        const simscsi::Outcome out = device->submit({cdb, dataDir, buffer});
        Check(out.transferred <= buffer.size());
        Check(out.status == 0 || out.status == 2 || out.status == 8);
        if (out.status == 2) {
            Check(out.sense.size() == 18 && out.sense[0] == 0x70);
        } else {
            Check(out.sense.empty());
        }
        Check(out.delivery == simscsi::Delivery::Normal);
    }
    return 0;
}
