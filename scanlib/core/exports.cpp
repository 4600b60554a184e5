// The library's exported functions. Each plain form forwards to its operation;
// each underscore form only calls the plain form with the same arguments.
#include <algorithm>
#include <array>
#include <string_view>

#include "core/library_exports.h"
#include "lmaspi32.h"

namespace {

// Exports that run before InitializeDriver has succeeded. Every other export
// returns 0 until then, touching neither the missing buffers nor ASPI.
constexpr std::array<std::string_view, 9> kRunWithoutDriver{
    "InitializeDriver", "TerminateDriver",
    // They report the error record, also the failure of InitializeDriver itself.
    "GetScannerStatus", "GetScannerStatusEx",
    // They run InitializeDriver and InitializeScanner themselves when needed.
    "ReadFlashRAMInfo", "CheckPushButton", "InitialButton",
    // They send nothing and succeed whatever state the library is in.
    "DoPaperFeed", "SetPrintPortMode"};

constexpr bool NeedsDriver(std::string_view name) {
    return std::find(kRunWithoutDriver.begin(), kRunWithoutDriver.end(), name) ==
           kRunWithoutDriver.end();
}

// Exports before InitializeDriver has succeeded return 0 without touching the
// missing buffers or ASPI entry points (except those listed above).
template <bool NeedsDriverState, typename Operation>
int32_t Run(Operation operation) {
    if (NeedsDriverState && !lmaspi::DriverReady()) return 0;
    return operation();
}

}  // namespace

#define LMASPI32_DEFINE_PLAIN(ret, name, params, args)                              \
    extern "C" LMASPI32_API ret WINAPI name params {                                \
        return Run<NeedsDriver(#name)>([&]() -> ret { return lmaspi::name args; }); \
    }
#define LMASPI32_DEFINE_PAIRED(ret, name, params, args) \
    LMASPI32_DEFINE_PLAIN(ret, name, params, args)      \
    extern "C" LMASPI32_API ret WINAPI _##name params { return name args; }

LMASPI32_EXPORTS_PAIRED(LMASPI32_DEFINE_PAIRED)
LMASPI32_EXPORTS_PLAIN(LMASPI32_DEFINE_PLAIN)
