// The ASPI library of this process (<system>\wnaspi32.dll, the one the
// scanner access library loads too) and, when it is the stand-in, its
// simulated bus: lmscan's --sim-* options configure it through SimControl
// before the driver opens.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "aspi/simcontrol.h"
#include "aspi/wnaspi32.h"
#include "options.h"

namespace lmscan {

class AspiBus {
public:
    ~AspiBus();
    // Load the ASPI library of the system folder and keep it for the process.
    bool Load(std::string* error);
    GetASPI32SupportInfoProc support = nullptr;
    SendASPI32CommandProc send = nullptr;

    // One request, polled to its end on the platform clock; false when it
    // fails or does not end within timeout_ms (then it is withdrawn).
    bool Execute(SRB_ExecSCSICmd& srb, uint32_t timeout_ms);
    // INQUIRY (96 bytes into data) of adapter a, target t: true when a
    // scanner (peripheral type 6, qualifier 0) answered.
    bool InquireScanner(int adapter, int target, uint8_t (&data)[96], uint32_t timeout_ms);

    // The stand-in's control entry: false (with the reason) on a real bus
    // (another ASPI library, or transport=sg).
    bool Simulated(std::string* reason);
    bool Control(const std::string& line, std::string* reply);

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

    std::string path;  // of the ASPI library

private:
    void* module_ = nullptr;
    SimControlProc control_ = nullptr;
    std::string scratch_;
};

}  // namespace lmscan
