#include "tone_tables.h"

namespace simscsi {

ToneTables::ToneTables(uint8_t asic, bool sixteen_bit) : asic_(asic), sixteen_bit_(sixteen_bit) {
    for (ToneMap& m : maps_) {
        for (size_t v = 0; v < 256; ++v) m[v] = static_cast<uint8_t>(v);
    }
}

Reply ToneTables::send(const Transfer& t) {
    if (t.qualifier > 2) return Reply::check(sense::kInvalidField);
    if (auto bad = check_send_length(t, kToneTableLength)) return Reply::check(*bad);
    ToneMap& m = maps_[t.qualifier];
    const bool asic3 = asic_ == 3;
    bool identity = true;
    for (size_t v = 0; v < 256; ++v) {
        uint8_t out;
        if (sixteen_bit_) {
            const size_t word = (asic3 ? 8 : 4) * v;
            out = t.data[2 * word + 1];
        } else {
            out = t.data[(asic3 ? 16 : 8) * v];
        }
        m[v] = out;
        identity = identity && out == v;
    }
    identity_[t.qualifier] = identity;
    downloaded_[t.qualifier] = true;
    return Reply::good();
}

void ToneTables::describe(std::string& text) const {
    text += "tone_form=";
    text += sixteen_bit_ ? "16" : "8";
    text += "\ntone_tables=";
    for (size_t i = 0; i < 3; ++i) {
        if (i) text += ',';
        text += !downloaded_[i] ? "power-up" : identity_[i] ? "identity" : "custom";
    }
    text += '\n';
}

}  // namespace simscsi
