// The ASPI library of this process (<system>\wnaspi32.dll, the one the
// scanner access library loads too) and, when it is the stand-in, its
// simulated bus: lmscan's --sim-* options configure it through SimControl
// before the driver opens.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lmclient/aspi_client.h"
#include "options.h"

namespace lmscan {

// The kit's ASPI client (loading, Control, the polled requests) with the
// simulated bus's set-up from lmscan's options.
class AspiBus : public lmclient::AspiClient {
public:
    AspiBus() = default;
    AspiBus(const AspiBus&) = delete;
    AspiBus& operator=(const AspiBus&) = delete;
    ~AspiBus();

    // False (with the reason) on a real bus: another ASPI library, or the
    // stand-in with transport=sg.
    bool Simulated(std::string* reason);

    // --sim-model: a bus of those scanners (written to a private folder, or
    // to the --sim-state folder, which also keeps the scanners' state).
    bool LoadScanners(const Options& options, std::string* error);
    // --sim-latency, --sim-document, --sim-feeder*, --sim-control for the
    // scanner at adapter a, target t.
    bool Prepare(const Options& options, int adapter, int target, std::string* error);
    // --sim-after-page lines for page `page` (1 = the first page scanned).
    bool AfterPage(const Options& options, int page, std::string* error);
    // --sim-log: the scanner's command log into a file.
    bool WriteLog(const std::string& path, int adapter, int target, std::string* error);

private:
    std::string scratch_;
};

}  // namespace lmscan
