// Document feeder and page status.
#include "core/buffers.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/library_exports.h"
#include "core/state.h"

namespace lmaspi {

namespace {

inline constexpr uint32_t kPageStatusTimeout = 3000;

// One READ of the end-of-page status byte into `status`. The byte has static
// storage: a request that outlives its time-out may still write it.
int32_t ReadPageStatus(uint8_t& status) {
    static uint8_t received;
    received = 0;
    if (!ReadData(&received, 0, 1, READ_PAGE_STATUS, kPageStatusTimeout, SelectedAdapter,
                  static_cast<uint8_t>(SelectedID))) {
        return 0;
    }
    status = received;
    return 1;
}

}  // namespace

int32_t GetADFStatus(uint8_t* status) {
    ErrorRecord.ErrorCode = 0;
    if (!status || CommandBuffer.empty()) return 0;
    const bool wrapped = (FeatureFlags & kFeatureFeederStatus) != 0;
    if (wrapped && !ReserveUnit()) return 0;
    CommandBuffer[0] = 0;
    const int32_t ok = FeederStatus();
    *status = CommandBuffer[0];  // whatever the outcome
    if (wrapped) ReleaseUnit();  // its result is not reported
    return ok;
}

int32_t GetEOPStatus() {
    uint8_t status = 0;
    return ReadPageStatus(status) ? status : 0;
}

int32_t GetEOPStatusEx(uint8_t* status) {
    if (!status) return 0;
    uint8_t received = 0;
    if (!ReadPageStatus(received)) return 0;
    *status = received;
    return 1;
}

// The scanners feed and print by themselves: nothing is sent.
int32_t DoPaperFeed() { return 1; }
int32_t SetPrintPortMode(uint8_t /*mode*/) { return 1; }

}  // namespace lmaspi
