// The page cycle (1314 page start, 1538 data, 1331 end of page, 1540 next
// sheet) and where its pages go: one file, standard output, numbered files
// of a batch or one multi-page file. A page file is written as NAME.part (or
// the first free NAME.N.part) and renamed when the page is complete, so an
// interrupted or failed page leaves no file that looks complete; the pages
// before it stay. A device or FIFO is written directly (output_target.h).
#pragma once

#include <string>

#include "errors.h"
#include "isis/host.h"
#include "options.h"
#include "simbus.h"

namespace lmscan {

struct OutputPlan {
    Format format = Format::Pnm;
    bool to_stdout = false;
    bool one_file = false;  // every page into `file` (multi-page format)
    std::string file;       // the single file, or the multi-page file
    std::string pattern;    // batch: one file per page
};

// Check the output options and that the (first) file can be created; false
// with the failure before anything is scanned.
bool PlanOutput(const Options& options, OutputPlan* plan, Failure* failure);
// The file name of page `number` from a pattern with %d (or %0Nd).
std::string PageFileName(const std::string& pattern, int number);

// Ink coverage of a page in percent (dark pixels over all pixels).
double InkPercent(const uint8_t* data, uint32_t width, uint32_t height, uint32_t bytes_per_line,
                  uint16_t bits, uint16_t samples);

// Scan the pages; 0 on success, else the exit status with *failure set.
// `bus` takes the simulated bus's control lines after each page.
int ScanPages(isis::Driver& driver, AspiBus& bus, const Options& options, const OutputPlan& plan,
              Failure* failure);

}  // namespace lmscan
