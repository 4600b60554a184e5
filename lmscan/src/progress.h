// -p: progress of the page on a terminal (stderr): page number in a batch,
// bytes and percent. Quiet when stderr is not a terminal or without -p.
#pragma once

#include <cstdint>

namespace lmscan {

class Progress {
public:
    explicit Progress(bool wanted);
    void Start(int page, bool batch, uint64_t total);
    void Update(uint64_t done);
    void Finish();

private:
    bool on_ = false;
    bool batch_ = false;
    int page_ = 0;
    uint64_t total_ = 0;
    int shown_ = -1;
};

}  // namespace lmscan
