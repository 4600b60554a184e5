// READ(10) data type 0 (image data) and 0x40 (end-of-page status).
//
// Image data: the page's lines in order, in pieces of any length (whole
// lines or not). A READ longer than what is left delivers the rest with
// host status 0x12 (underrun); a READ with nothing left (or before SCAN)
// gets 05/2C/00. Length 0 is GOOD and moves nothing. The lines are
// rendered straight into the host's buffer.
// End-of-page status: 1 byte, 1 once the last line of the page was read,
// else 0.
#include <algorithm>

#include "scan_unit.h"

namespace simscsi {

Reply ScanUnit::read_image(const Transfer& t) {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (t.length == 0) return Reply::good();
    if (!page_ || page_->remaining() == 0) return Reply::check(sense::kSequenceError);
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(t.length, page_->remaining()));
    Reply reply;
    if (t.host_in.size() >= n) {
        page_->read(t.host_in.data(), n);
        reply.data_in_placed = n;
    } else {
        // The host's buffer is shorter: the scanner sends the data all the
        // same and the adapter keeps what fits.
        reply.data_in.resize(n);
        page_->read(reply.data_in.data(), n);
    }
    if (n < t.length) reply.host_status = 0x12;
    if (page_->remaining() == 0) end_of_page_ = true;
    return reply;
}

Reply ScanUnit::read_end_of_page(const Transfer& t) const {
    if (auto bad = check_no_qualifier(t)) return Reply::check(*bad);
    if (auto bad = check_read_length(t, {1})) return Reply::check(*bad);
    return Reply::good_with({static_cast<uint8_t>(end_of_page_ ? 1 : 0)});
}

}  // namespace simscsi
