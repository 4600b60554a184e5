// Shading: the sensor's per-pixel response, the calibration data that
// shows it, and the gains the host sends back.
//
// The sensor has one response per channel and sensor pixel (at the optical
// resolution, counted from the left edge of the glass): the 12-bit level w
// it reads from the white calibration strip. Flat: w = W everywhere, with W
// the scanner's white level (4095 on ASIC type 3 and 4094 on others with
// 2-byte samples; 4080 = 255 x 16 with 1-byte samples). Ripple: w = W - 16 k
// with k = tri((a + 21 c) mod 64), tri(t) = t below 32 else 63 - t, for
// sensor pixel a and channel c (0..2); so up to 496 below W.
//
// Image data first passes the response: a document value v of channel c at
// window pixel i, read by sensor pixel a, becomes v x w(a) / W, then the
// gain g that the host sent for a: v x w x g / (W x G), with G = the gain
// table value of W (0x4000 on ASIC type 3 and 0x8000 on others with 2-byte
// samples, 0x4030 and 0x8070 with 1-byte samples), that is the gain a
// correct calibration of a flat sensor gives. The factor w g / (W G) is
// rounded to 16.16 fixed point; the result is (v f + 0x8000) >> 16, at
// most 255. Flat and uncalibrated (or calibrated correctly): f = 0x10000
// exactly, data unchanged. Mono modes use one response: that of their
// channel (channel codes 001-011), else channel 2's.
//
// Calibration data (data types 0x60, 0x61, 0x62, 0x68) describes the
// current window: PixelCount P = its width at the optical resolution
// (floor(width x optical / 1200), at least 1), first sensor pixel
// floor(left x optical / 1200); without a window the whole glass.
// 0x61 delivers R rows of P samples (the mono response), 0x62 the same
// P x B x R bytes as rows of P pixel-interleaved samples of three channels.
// A sample is w, 1 byte (w / 16) or 2 bytes (low byte first). Dust: with n =
// R / C rows per position of at least 3, row (pixel + channel) mod n of each
// position reads 128 lower, which the host's trimmed mean discards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data_transfer.h"
#include "model_table.h"
#include "scan_traits.h"
#include "window.h"

namespace simscsi {

inline constexpr uint8_t kTypeCalibrationInfo = 0x60;
inline constexpr uint8_t kTypeCalibrationMono = 0x61;
inline constexpr uint8_t kTypeCalibrationColour = 0x62;
inline constexpr uint8_t kTypeCalibrationStatus = 0x68;
inline constexpr uint8_t kTypeGainsStatusForm = 0x81;  // older models (with tone tables)
inline constexpr uint8_t kTypeGainsInfoForm = 0x82;
inline constexpr uint16_t kGainsMono = 0x11;
inline constexpr uint16_t kGainsColour = 0x12;

// Per window pixel factors (16.16) for a page: three channels, or one (mono).
struct ShadingFactors {
    bool unity = true;
    std::array<std::vector<uint32_t>, 3> channel;
};

class Shading {
public:
    Shading(const ScannerModel& model, const ScanTraits& traits, bool ripple);

    bool calibrates() const { return traits_.calibration != CalibrationForm::None; }
    Reply read_status(const Transfer& t) const;
    Reply read_info(const Transfer& t, const Window* window);
    Reply read_rows(const Transfer& t, const Window* window);
    Reply send_gains(const Transfer& t, const Window* window);
    // A new window starts the calibration rows from the beginning.
    void restart_rows() {
        row_type_ = 0;
        row_pos_ = 0;
    }

    void set_ripple(bool on) { ripple_ = on; }
    bool ripple() const { return ripple_; }
    uint16_t white_level() const { return white_; }
    uint16_t unity_gain() const { return unity_; }
    // The 12-bit white level of sensor pixel a, channel c (0..2).
    uint16_t response(int64_t a, int c) const;

    // The factors of a page with this window (flat and uncalibrated: unity).
    void page_factors(const Window& window, ShadingFactors& out) const;

    bool control(const std::vector<std::string>& words, std::string& reply, bool& ok);
    void describe(std::string& text) const;

private:
    struct Geometry {
        int64_t first = 0;  // first sensor pixel
        uint32_t pixels = 1;
    };
    Geometry geometry(const Window* window) const;
    uint32_t reported_pixels(const Window* window) const;
    void write_rows(const Window* window, uint8_t type, uint64_t from,
                    std::span<uint8_t> out) const;
    static int mono_channel(const Window& window);

    const ScanTraits& traits_;
    CalibrationDefaults defaults_;
    bool ripple_;
    uint8_t bytes_ = 1;
    uint16_t white_ = 4080;
    uint16_t unity_ = 0;
    // Reported calibration information (controls may make it hostile).
    uint8_t status_ = 0, lines_ = 0, flags_ = 0;
    std::optional<uint32_t> pixels_override_;
    // Reading position in the rows of data type row_type_.
    uint8_t row_type_ = 0;
    uint64_t row_pos_ = 0;
    // Gains the host sent: none, mono (P words) or three planes.
    enum class Gains : uint8_t { None, Mono, Colour } gains_ = Gains::None;
    int64_t gains_first_ = 0;
    uint32_t gains_pixels_ = 0;
    std::array<std::vector<uint16_t>, 3> gain_values_;
};

// The host's gain table as the scanner knows it: the gain for a white level
// v (12 bits) on an ASIC type.
uint16_t gain_for_level(uint8_t asic, uint32_t v);

}  // namespace simscsi
