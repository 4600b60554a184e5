/*
 * Simulates an uneven sensor and the calibration that corrects it. The host reads the calibration
 * information, then the white rows in as many pieces as it likes, and sends back gains;
 * page_factors later combines the sensor response with those gains for each pixel of a page.
 * Response, white level and unity gain share one 12-bit scale, so a flat sensor without gains
 * leaves image data unchanged. The row position is kept between reads and starts again on a new
 * data type, an information read or a calibration control.
 */
#include "shading.h"

#include "control_numbers.h"

namespace simscsi {
namespace {

// In 12-bit level units, so a 1-byte sample drops by 8: 4080 reads as 255, and 3952 as 247.
constexpr uint16_t kDust = 128;
constexpr uint8_t kFlagPixelOrder = 0x10;

}  // namespace

// The lower limits keep the result within 16 bits. On type 3, v = 1024 gives 16 x 4095 = 0xFFF0,
// the largest value; on the others v = 2047 would give 16 x 4096 = 65536 and wrap to 0. Levels out
// of range get 0xFFF0. Dividing before multiplying by 16 leaves the low four bits 0.
uint16_t gain_for_level(uint8_t asic, uint32_t v) {
    if (asic == 3) {
        if (v < 1024 || v > 4095) return 0xFFF0;
        return static_cast<uint16_t>(16 * (4095u * 1024u / v));
    }
    if (v < 2048 || v > 4095) return 0xFFF0;
    return static_cast<uint16_t>(16 * (2047u * 4096u / v));
}

Shading::Shading(const ScannerModel& model, const ScanTraits& traits, bool ripple)
    : traits_(traits), defaults_(model.calibration), ripple_(ripple) {
    // The order matters: the white level depends on the sample size, and the unity gain on the
    // white level.
    bytes_ = defaults_.bytes_per_sample == 2 ? 2 : 1;
    white_ = bytes_ == 2 ? (traits.asic == 3 ? 4095 : 4094) : 4080;
    unity_ = gain_for_level(traits.asic, white_);
    status_ = defaults_.status;
    lines_ = defaults_.lines;
}

uint16_t Shading::response(int64_t a, int c) const {
    if (!ripple_) return white_;
    // The second modulo keeps t in 0..63 for a negative a as well. Pixel 40 of channel 1 gives t =
    // 61 and k = 2, so it reads 32 below white.
    const int64_t t = ((a + 21 * c) % 64 + 64) % 64;
    const int64_t k = t < 32 ? t : 63 - t;
    return static_cast<uint16_t>(white_ - 16 * k);
}

int Shading::mono_channel(const Window& w) {
    if (w.channel_code >= channel_code::kChannel1 && w.channel_code <= channel_code::kChannel3) {
        return w.channel_code - 1;
    }
    return 1;
}

// Window lengths count 1200 to the inch, glass widths 300: at optical 400 a window width of 10200
// and a glass width of 2550 both give 3400 pixels. The products are 64-bit so that they can't
// overflow before the division.
Shading::Geometry Shading::geometry(const Window* w) const {
    Geometry g;
    if (w) {
        g.first = static_cast<int64_t>(w->left) * traits_.optical / 1200;
        g.pixels = static_cast<uint32_t>(static_cast<uint64_t>(w->width) * traits_.optical / 1200);
    } else {
        const uint32_t glass = traits_.flatbed_width > traits_.feeder_width ? traits_.flatbed_width
                                                                            : traits_.feeder_width;
        g.pixels = static_cast<uint32_t>(static_cast<uint64_t>(glass) * traits_.optical / 300);
    }
    if (g.pixels == 0) g.pixels = 1;
    // read_info reports the count in two bytes.
    if (g.pixels > 65535) g.pixels = 65535;
    return g;
}

// The override changes only the count; the first sensor pixel still comes from the window.
uint32_t Shading::reported_pixels(const Window* w) const {
    return pixels_override_ ? *pixels_override_ : geometry(w).pixels;
}

Reply Shading::read_status(const Transfer& t) const {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_read_length(t, {1})) return Reply::check(*bad);
    return Reply::good_with({status_});
}

Reply Shading::read_info(const Transfer& t, const Window* w) {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_read_length(t, {4, 16})) return Reply::check(*bad);
    const uint32_t p = reported_pixels(w);
    std::vector<uint8_t> data(t.length, 0);
    data[0] = static_cast<uint8_t>(p >> 8);
    data[1] = static_cast<uint8_t>(p);
    data[2] = bytes_;
    data[3] = lines_;
    if (t.length == 16) {
        // The short form ends after the line count; only the 16-byte form carries status and
        // flags.
        data[4] = status_;
        data[5] = traits_.calibration == CalibrationForm::Info ? flags_ : 0;
    }
    restart_rows();
    return Reply::good_with(std::move(data));
}

Reply Shading::read_rows(const Transfer& t, const Window* w) {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    // Switching between mono and colour rows starts the new type at its first byte, even if this
    // read asks for nothing.
    if (row_type_ != t.type) {
        row_type_ = t.type;
        row_pos_ = 0;
    }
    const uint64_t total = uint64_t{reported_pixels(w)} * bytes_ * lines_;
    if (t.length == 0) return Reply::good();
    // Also covers a pixel or line count set to 0: total is then 0, and write_rows, which divides
    // by the line length, isn't reached.
    if (row_pos_ >= total) return Reply::check(sense::kSequenceError);
    // With 3400 pixels, 2 bytes and 12 lines total is 81600: a first read of 65536 is full, a
    // second gets the last 16064 bytes with host_status set, and a third is a sequence error.
    const uint64_t n = std::min<uint64_t>(t.length, total - row_pos_);
    std::vector<uint8_t> data(static_cast<size_t>(n));
    write_rows(w, t.type, row_pos_, data);
    row_pos_ += n;
    Reply reply = Reply::good_with(std::move(data));
    if (n < t.length) reply.host_status = 0x12;
    return reply;
}

// The bytes from offset `from` of the rows of `type`. Sample q of the rows is
// line q / L (L = P samples, or 3 P pixel-interleaved ones), pixel px and
// channel c (3 channels: the position in the line / 3 and mod 3; one: the
// mono channel); its value is the response of sensor pixel first + px in
// channel c, 128 lower on the dust row (px + c) mod n of the first n lines.
// The position is carried from one sample to the next instead of being
// divided out again for each: a calibration reads a few hundred thousand
// samples per page.
void Shading::write_rows(const Window* w, uint8_t type, uint64_t from,
                         std::span<uint8_t> out) const {
    const uint32_t channels = type == kTypeCalibrationColour ? 3 : 1;
    const uint64_t line_length = uint64_t{reported_pixels(w)} * channels;
    const int64_t first = geometry(w).first;
    const int mono = w ? mono_channel(*w) : 1;
    const uint64_t rows = lines_ / channels;  // dust: rows per position
    uint64_t q = from / bytes_;
    uint64_t line = q / line_length;
    uint64_t pos = q % line_length;
    uint64_t px = pos / channels;
    int c = channels == 3 ? static_cast<int>(pos % 3) : mono;
    uint64_t dust_row = rows >= 3 ? (px + static_cast<uint64_t>(c)) % rows : 0;
    size_t i = 0;
    // A read may end between the two bytes of a sample; the next one then starts with the high
    // byte.
    uint32_t byte = static_cast<uint32_t>(from % bytes_);  // of the current sample
    while (i < out.size()) {
        uint16_t v = response(first + static_cast<int64_t>(px), c);
        if (rows >= 3 && line < rows && line == dust_row) v -= kDust;
        if (bytes_ == 1) {
            out[i++] = static_cast<uint8_t>(v >> 4);
        } else {
            for (; byte < 2 && i < out.size(); ++byte) {
                out[i++] = static_cast<uint8_t>(byte == 0 ? v & 0xFF : v >> 8);
            }
            byte = 0;
        }
        // The next sample.
        if (++pos == line_length) {
            pos = px = 0;
            ++line;
            c = channels == 3 ? 0 : mono;
            dust_row = rows >= 3 ? static_cast<uint64_t>(c) % rows : 0;
            continue;
        }
        if (channels == 3 && c < 2) {
            ++c;
            if (rows >= 3 && ++dust_row == rows) dust_row = 0;
        } else {
            // The next pixel: (px + 1) + 0 from px + 2, or px + 1 + mono from px + mono.
            if (channels == 3) {
                c = 0;
                // With n = 4, channel 2 of pixel 2 has dust row 0, and channel 0 of pixel 3 has
                // row 3, hence the step back with wrap.
                if (rows >= 3) dust_row = dust_row == 0 ? rows - 1 : dust_row - 1;
            } else if (rows >= 3 && ++dust_row == rows) {
                dust_row = 0;
            }
            ++px;
        }
    }
}

Reply Shading::send_gains(const Transfer& t, const Window* w) {
    if (t.qualifier != kGainsMono && t.qualifier != kGainsColour) {
        return Reply::check(sense::kInvalidField);
    }
    const uint32_t channels = t.qualifier == kGainsColour ? 3 : 1;
    const uint32_t p = reported_pixels(w);
    // All checks come before the old gains are cleared, so a rejected transfer leaves them in
    // force. The largest length, 2 x 65535 x 3, fits in 32 bits.
    if (auto bad = check_send_length(t, 2 * p * channels)) return Reply::check(*bad);
    const bool pixel_order =
        traits_.calibration == CalibrationForm::Info && (flags_ & kFlagPixelOrder) != 0;
    auto word = [&](size_t k) {
        return static_cast<uint16_t>(t.data[2 * k] | t.data[2 * k + 1] << 8);
    };
    for (auto& plane : gain_values_) plane.clear();
    for (uint32_t c = 0; c < channels; ++c) {
        std::vector<uint16_t>& plane = gain_values_[c];
        plane.resize(p);
        for (uint32_t px = 0; px < p; ++px) {
            // Word of channel 1, pixel 2 with p = 100: index 7 in pixel order, 102 in plane order.
            plane[px] = channels == 1 ? word(px)
                        : pixel_order ? word(size_t{px} * 3 + c)
                                      : word(size_t{c} * p + px);
        }
    }
    gains_ = channels == 1 ? Gains::Mono : Gains::Colour;
    // Gains are tied to sensor pixels, not window pixels, so a page with another left edge still
    // finds the right ones.
    gains_first_ = geometry(w).first;
    gains_pixels_ = p;
    return Reply::good();
}

// On ASIC type 3 with 2-byte samples, a pixel 496 below white (3599) has the factor 57598 without
// gains. The table gain for that level, 18640, raises it to 65529, just short of 0x10000 because
// the table rounds down.
void Shading::page_factors(const Window& w, ShadingFactors& out) const {
    out.unity = true;
    for (auto& f : out.channel) f.clear();
    // Returns with the channel vectors empty, so a caller must test unity before indexing them.
    if (!ripple_ && gains_ == Gains::None) return;
    const bool colour = w.channels >= 3;
    const int mono = mono_channel(w);
    const uint64_t den = uint64_t{white_} * unity_;
    const int planes = colour ? 3 : 1;
    for (int c = 0; c < planes; ++c) out.channel[static_cast<size_t>(c)].resize(w.pixels);
    for (uint32_t i = 0; i < w.pixels; ++i) {
        const int64_t a =
            traits_.optical ? sample_index(w.left, i, w.x_res, traits_.optical) : int64_t{i};
        const int64_t idx = a - gains_first_;
        // Pixels outside the span the gains were sent for fall back to the unity gain.
        const bool have = gains_ != Gains::None && idx >= 0 && idx < int64_t{gains_pixels_};
        for (int c = 0; c < planes; ++c) {
            const int channel = colour ? c : mono;
            uint32_t g = unity_;
            if (have) {
                // Mono gains serve all channels of a colour page; with colour gains a mono page
                // uses the plane of its own channel.
                g = gains_ == Gains::Mono
                        ? gain_values_[0][static_cast<size_t>(idx)]
                        : gain_values_[static_cast<size_t>(channel)][static_cast<size_t>(idx)];
            }
            // Adding half of den rounds to nearest; 64 bits are needed for the shifted product.
            const uint64_t num = (uint64_t{response(a, channel)} * g) << 16;
            const auto f = static_cast<uint32_t>((num + den / 2) / den);
            out.channel[static_cast<size_t>(c)][i] = f;
            out.unity = out.unity && f == 0x10000;
        }
    }
}

// False means the words belong to someone else. True means they were handled, with ok and reply
// giving the outcome.
bool Shading::control(const std::vector<std::string>& words, std::string& reply, bool& ok) {
    if (words.empty()) return false;
    if (words[0] == "shading") {
        ok = words.size() == 2 && (words[1] == "flat" || words[1] == "ripple");
        if (!ok) {
            reply = "usage: shading flat|ripple";
            return true;
        }
        ripple_ = words[1] == "ripple";
        reply = "ok";
        return true;
    }
    if (words[0] != "calibration") return false;
    ok = false;
    if (!calibrates()) {
        reply = "this model has no shading calibration";
        return true;
    }
    const std::string usage =
        "usage: calibration status|lines <0-255> | pixels <0-65535>|window | flags <0-255> | "
        "default";
    // Restores the reported calibration values only; ripple and the gains already sent stay.
    if (words.size() == 2 && words[1] == "default") {
        status_ = defaults_.status;
        lines_ = defaults_.lines;
        flags_ = 0;
        pixels_override_.reset();
        restart_rows();
        reply = "ok";
        ok = true;
        return true;
    }
    if (words.size() != 3) {
        reply = usage;
        return true;
    }
    const std::string& what = words[1];
    uint32_t value = 0;
    if (what == "pixels") {
        if (words[2] == "window") {
            pixels_override_.reset();
        } else if (parse_control_number(words[2], 65535, value)) {
            pixels_override_ = value;
        } else {
            reply = usage;
            return true;
        }
    } else if ((what == "status" || what == "lines" || what == "flags") &&
               parse_control_number(words[2], 255, value)) {
        const auto byte = static_cast<uint8_t>(value);
        (what == "status" ? status_ : what == "lines" ? lines_ : flags_) = byte;
    } else {
        reply = usage;
        return true;
    }
    // The stored position was counted against the old row size, so the rows start over.
    restart_rows();
    reply = "ok";
    ok = true;
    return true;
}

void Shading::describe(std::string& text) const {
    text += ripple_ ? "shading=ripple\n" : "shading=flat\n";
    text += "gains=";
    text += gains_ == Gains::None ? "unity" : gains_ == Gains::Mono ? "mono" : "colour";
    text += '\n';
    if (!calibrates()) return;
    text += "calibration_pixels=" +
            (pixels_override_ ? std::to_string(*pixels_override_) : std::string("window")) + '\n';
    text += "calibration_bytes=" + std::to_string(bytes_) + '\n';
    text += "calibration_lines=" + std::to_string(lines_) + '\n';
    text += "calibration_status=" + std::to_string(status_) + '\n';
    text += "calibration_flags=" + std::to_string(flags_) + '\n';
}

}  // namespace simscsi
