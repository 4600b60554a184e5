// Standard INQUIRY data: the 96 bytes of a scanner model, and the 36 bytes of
// a plain device of any type.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "model_table.h"

namespace simscsi {

inline constexpr size_t kScannerInquiryLength = 96;
inline constexpr size_t kGenericInquiryLength = 36;

// The model's INQUIRY data; only its first model.inquiry_length bytes are
// sent (the rest is 0 for the short hostile variant).
std::array<uint8_t, kScannerInquiryLength> build_scanner_inquiry(const ScannerModel& model);

std::array<uint8_t, kGenericInquiryLength> build_generic_inquiry(uint8_t device_type,
                                                                 std::string_view vendor,
                                                                 std::string_view product,
                                                                 std::string_view revision);

}  // namespace simscsi
