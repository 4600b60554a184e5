/*
 * Keeps one status line on stderr up to date, repainting it only when the whole percent changes;
 * Start must come first, since it sets the total that Update divides by.
 */
#include "progress.h"

#include <cstdio>

#include "system.h"

namespace lmscan {

Progress::Progress(bool wanted) : on_(wanted && StderrIsTerminal()) {}

void Progress::Start(int page, bool batch, uint64_t total) {
    page_ = page;
    batch_ = batch;
    total_ = total;
    // -1 matches no percent, so the Update(0) below prints even for a new page.
    shown_ = -1;
    Update(0);
}

void Progress::Update(uint64_t done) {
    if (!on_) return;
    // A total of 0 counts as 100 percent, which avoids a division by zero.
    const int percent = total_ ? static_cast<int>(done * 100 / total_) : 100;
    if (percent == shown_) return;
    shown_ = percent;
    if (batch_)
        std::fprintf(stderr, "\rpage %d: ", page_);
    else
        std::fprintf(stderr, "\r");
    std::fprintf(stderr, "%llu of %llu bytes (%3d%%)", static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_), percent);
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!on_ || shown_ < 0) return;
    std::fprintf(stderr, "\n");
    shown_ = -1;
}

}  // namespace lmscan
