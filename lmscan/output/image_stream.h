// A page's pixels as the data of a PDF image stream, compressed losslessly
// while the rows arrive and appended to a spool file, so that a page is
// never held whole: Flate through zlib for grey and colour, CCITT G4 through
// libtiff's fax encoder for line art.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image_writer.h"
#include "spool_file.h"

namespace lmscan::detail {

class ImageStreamEncoder {
public:
    virtual ~ImageStreamEncoder() = default;
    // `count` rows as delivered (PageInfo::bytes_per_line apart).
    virtual bool Rows(const uint8_t* rows, uint32_t count) = 0;
    // The end of the stream appended; false when any of it was lost.
    virtual bool Finish() = 0;
    // Why the last call failed.
    const std::string& reason() const { return reason_; }

protected:
    bool Failed(std::string reason) {
        if (reason_.empty()) reason_ = std::move(reason);
        return false;
    }

private:
    std::string reason_;
};

// Rows packed as PDF samples (8-bit grey, 4-bit grey with the padding
// nibble cleared, R G B), deflated. Null with the reason.
std::unique_ptr<ImageStreamEncoder> NewFlateEncoder(const PageInfo& page, SpoolFile* spool,
                                                    std::string* error);
// 1-bit rows (1 = black) as one CCITT group 4 block (K -1, no EOL, black
// runs from 1 bits: BlackIs1 false reads them as black). Null with the
// reason.
std::unique_ptr<ImageStreamEncoder> NewG4Encoder(const PageInfo& page, SpoolFile* spool,
                                                 std::string* error);

}  // namespace lmscan::detail
