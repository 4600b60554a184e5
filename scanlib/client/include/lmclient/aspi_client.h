// The ASPI library of this process as a client program reaches it:
// <system>\wnaspi32.dll, the module the scanner access library loads too,
// bound by name and kept for the life of the process. When it is the
// stand-in, its control entry configures the simulated bus.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "aspi/simcontrol.h"
#include "aspi/wnaspi32.h"

namespace lmclient {

// One data-in command for AspiClient::ReadAll: `length` bytes (at most
// 65536) from adapter, target into `data`; `ok` tells how it ended.
struct ReadRequest {
    int adapter = 0;
    int target = 0;
    const uint8_t* cdb = nullptr;
    uint8_t cdb_length = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    bool ok = false;  // ended without error, in time, data copied
};

// What INQUIRY found at one target (AspiClient::InquireScanners).
struct InquiryAnswer {
    int target = 0;
    uint8_t data[96] = {};
};

class AspiClient {
public:
    // Load the ASPI library of the system folder and bind its entry points;
    // false with the reason. Loading again after a success does nothing.
    bool Load(std::string* error);
    bool Loaded() const { return send != nullptr; }
    const std::string& Path() const { return path_; }

    // Bound by Load; null before.
    GetASPI32SupportInfoProc support = nullptr;
    SendASPI32CommandProc send = nullptr;

    // The stand-in's control entry: a line for the simulated bus and its
    // whole reply; false (with the reason) when the library has no such
    // entry or refuses the line.
    bool HasControl() const { return control_ != nullptr; }
    bool Control(const std::string& line, std::string* reply) const;

    // One data-in command of `length` bytes (at most 65536) to adapter a,
    // target t, waited for on its completion event under the platform clock:
    // true when it ended without error, with its data in `data`. A request
    // that does not end within timeout_ms is withdrawn; one the abort could
    // not withdraw stays ASPI's (see RequestsStillPending) and nothing is
    // sent until it has ended. A bad request (no CDB, length 0 or above 16,
    // no buffer, adapter or target out of range) is not sent.
    bool Read(int adapter, int target, const uint8_t* cdb, uint8_t cdb_length, uint8_t* data,
              uint32_t length, uint32_t timeout_ms);

    // Read for several commands at once: all are sent before the first wait,
    // and timeout_ms counts for each from the moment they were sent.
    void ReadAll(std::span<ReadRequest> requests, uint32_t timeout_ms);

    // INQUIRY (96 bytes into data) of adapter a, target t: true when a
    // scanner (peripheral type 6, qualifier 0) answered.
    bool InquireScanner(int adapter, int target, uint8_t (&data)[96], uint32_t timeout_ms);

    // INQUIRY of targets first..last of one adapter, all sent before the
    // first wait: the scanners that answered, in target order.
    std::vector<InquiryAnswer> InquireScanners(int adapter, int first, int last,
                                               uint32_t timeout_ms);

private:
    std::string path_;
    SimControlProc control_ = nullptr;
};

// Timed-out requests of this process that their abort could not withdraw and
// that ASPI still holds (their records stay allocated until they end).
size_t RequestsStillPending();

}  // namespace lmclient
