// Twin scanners for the tests of the scanner selection between processes:
// two scanners of one model at SCSI ID 2 on adapters 0 and 1, each with a
// sheet of its own on the glass. Every process shares lmdrv32.ini, so a
// process that read the other's selection scans the other sheet; each page
// is checked against its own scanner's sheet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "readback.h"
#include "test_document.h"

namespace lmtest {

class TwinSheets {
public:
    static constexpr int kTarget = 2;
    static constexpr uint32_t kSide = 320;  // pixels of the square sheets at 300 dpi

    // Writes both sheets into `folder`.
    explicit TwinSheets(const std::string& folder);

    // "lumedra:A:2".
    static std::string Device(int adapter);
    // The simulated bus of both twins (m3600f), as wnaspi32.ini writes it.
    static std::string BusIni();
    // The control line that lays the sheet of `adapter` on its glass.
    std::string Control(int adapter) const;
    // "" when `page` (a colour scan of the sheet's kSide x kSide pixels at
    // 300 dpi) is the sheet of `adapter`, else why not: "the other
    // scanner's sheet" or the first pixel that differs.
    std::string Difference(int adapter, const Picture& page) const;

private:
    std::string path_[2];
    testdoc::Document sheet_[2];
};

// Rounds of each loop: `fallback` by default, LM_SELECT_ROUNDS for a long run.
int SelectRounds(int fallback);

// What the loops of one twin did.
struct TwinTally {
    int rounds = 0, failed = 0, wrong = 0;
    std::string first_failure, first_wrong;
};

// Runs `loops` loops at once, loop i on the twin at adapter i % 2, each
// `rounds` rounds of `scan(adapter, loop, page, error)`, which makes one page
// and reads it back (false with the reason when that failed); each page is
// checked against its own twin's sheet. The tallies by adapter.
using TwinScan = std::function<bool(int adapter, int loop, Picture* page, std::string* error)>;
void RunTwinLoops(const TwinSheets& sheets, int loops, int rounds, const TwinScan& scan,
                  TwinTally tally[2]);

}  // namespace lmtest
