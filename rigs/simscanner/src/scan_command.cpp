// SCAN (0x1B) and OBJECT POSITION (0x31).
//
//   SCAN             1B 00 00 00 01 00, one data-out byte (the window list:
//                    0x00 or 0x01). Starts a page with the stored window:
//                    flatbed or transparency unit with their document, or
//                    the next sheet of the feeder. No window: 05/2C/00.
//   OBJECT POSITION  31 FC 00 00 00 00 00 00 00 00, no data; FC 4, 5 or 8
//                    (others 05/24/00). Recorded (state object_position);
//                    it moves nothing the image depends on.
#include "cdb_check.h"
#include "scan_unit.h"

namespace simscsi {

Reply ScanUnit::scan(const Command& command) {
    if (auto bad = check_zero_bytes(command.cdb, {1, 2, 3})) return Reply::check(*bad);
    if (command.cdb[4] != 1) return Reply::check(sense::kInvalidField);
    if (auto bad = check_direction(command, Phase::Out)) return Reply::check(*bad);
    if (command.data_out.empty()) return Reply::check(sense::kListLength);
    if (command.data_out[0] > 1) return Reply::check(sense::kInvalidParameter);
    if (!window_) return Reply::check(sense::kSequenceError);

    DocumentPtr doc;
    switch (window_->source) {
        case Source::Flatbed:
            if (!flatbed_ && flatbed_name_ == "chart") flatbed_ = test_chart_document();
            doc = flatbed_;
            break;
        case Source::Tpu:
            if (!tpu_ && tpu_name_ == "chart") tpu_ = test_chart_document();
            doc = tpu_;
            break;
        case Source::Feeder:
            if (auto bad = feeder_.take_sheet(doc)) return Reply::check(*bad);
            break;
    }
    ShadingFactors factors;
    shading_.page_factors(*window_, factors);
    page_ = std::make_unique<Page>(
        PageInputs{*window_, std::move(doc), traits_, factors, tones_ ? &*tones_ : nullptr});
    end_of_page_ = false;
    ++pages_;
    Reply reply = Reply::good();
    reply.data_out_taken = 1;
    return reply;
}

Reply ScanUnit::object_position(const Command& command) {
    if (auto bad = check_zero_bytes(command.cdb, {2, 3, 4, 5, 6, 7, 8})) return Reply::check(*bad);
    if (auto bad = check_direction(command, Phase::None)) return Reply::check(*bad);
    const uint8_t code = command.cdb[1];
    if (code != 4 && code != 5 && code != 8) return Reply::check(sense::kInvalidField);
    object_position_ = code;
    return Reply::good();
}

}  // namespace simscsi
