// INQUIRY as a client asks it: whether a scanner answers at a position.
#include "lmclient/aspi_client.h"

namespace lmclient {

namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kPeripheralScanner = 6;

// Byte 0: qualifier in bits 7-5 (0: the device is there), type in bits 4-0.
bool IsScanner(uint8_t peripheral) {
    return (peripheral & 0x1F) == kPeripheralScanner && (peripheral >> 5) == 0;
}

constexpr uint8_t kInquiryCdb[6] = {kInquiry, 0, 0, 0, sizeof InquiryAnswer::data, 0};

}  // namespace

bool AspiClient::InquireScanner(int adapter, int target, uint8_t (&data)[96], uint32_t timeout_ms) {
    return Read(adapter, target, kInquiryCdb, sizeof kInquiryCdb, data, sizeof data, timeout_ms) &&
           IsScanner(data[0]);
}

std::vector<InquiryAnswer> AspiClient::InquireScanners(int adapter, int first, int last,
                                                       uint32_t timeout_ms) {
    std::vector<InquiryAnswer> answers;
    if (first > last) return answers;
    answers.resize(static_cast<size_t>(last - first + 1));
    std::vector<ReadRequest> requests(answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        answers[i].target = first + static_cast<int>(i);
        requests[i] = {adapter,         answers[i].target,     kInquiryCdb, sizeof kInquiryCdb,
                       answers[i].data, sizeof answers[i].data};
    }
    ReadAll(requests, timeout_ms);
    std::vector<InquiryAnswer> scanners;
    for (size_t i = 0; i < answers.size(); ++i)
        if (requests[i].ok && IsScanner(answers[i].data[0])) scanners.push_back(answers[i]);
    return scanners;
}

}  // namespace lmclient
