// Reading a document file: outside data named by whoever drives the
// simulated scanner, so it is read only if it is a regular file, and only
// up to a size limit (a device or a pipe would give bytes without end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simscsi {

// The largest document file read: 1 GiB. The largest page the models scan
// is A3 (3510 x 4960 in 1/300 inch); uncompressed 24-bit RGB at 1200 dpi
// that is 835 MB, and every uncompressed image within the readers' pixel
// limit (60 million pixels, up to four samples of 32 bits: 960 MB) fits too.
// A page at 2400 dpi is scanned from a document at a lower resolution: the
// scanner samples a document at its own resolution.
inline constexpr uint64_t kMaxDocumentFileBytes = uint64_t{1} << 30;

// The bytes of the file at path (backslashes taken as separators natively).
// False with the reason in error: cannot be opened, not a regular file,
// larger than kMaxDocumentFileBytes, a read error, or no memory.
bool read_document_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace simscsi
