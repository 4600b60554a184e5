/*
 * Keeps two sheets both in memory and as PNM files, and checks scanned pages against the copies in
 * memory. Threads call the caller's scan function at the same time, so it must allow that. Each
 * page is compared outside the lock, and only the counting is serialized.
 */
#include "twin_sheets.h"

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "test_env.h"

namespace lmtest {

TwinSheets::TwinSheets(const std::string& folder) {
    for (int a = 0; a < 2; ++a) {
        // The last argument is 1 for adapter 0 and 2 for adapter 1; a swapped page can be
        // recognized only if the two documents differ.
        sheet_[a] = testdoc::MakeDocument(true, kSide, kSide, static_cast<uint32_t>(a + 1));
        path_[a] = join(folder, "sheet" + std::to_string(a) + ".pnm");
        write_file(path_[a], testdoc::Pnm(sheet_[a]));
    }
}

std::string TwinSheets::Device(int adapter) {
    return "lumedra:" + std::to_string(adapter) + ":" + std::to_string(kTarget);
}

std::string TwinSheets::BusIni() {
    const std::string target = "target" + std::to_string(kTarget) + "=scanner:m3600f\n";
    return "[bus]\nadapters=2\n[adapter0]\n" + target + "[adapter1]\n" + target;
}

std::string TwinSheets::Control(int adapter) const {
    return "dev " + std::to_string(adapter) + " " + std::to_string(kTarget) + " document flatbed " +
           path_[adapter];
}

namespace {

// The first pixel of `page` that is not `sheet`, or "".
std::string FirstDifference(const testdoc::Document& sheet, const Picture& page) {
    // Equal sizes and three channels are settled first, since the loops index both images with the
    // same x and y.
    if (page.width != sheet.width || page.height != sheet.height || page.channels != 3)
        return "a page of " + std::to_string(page.width) + " x " + std::to_string(page.height) +
               " pixels, " + std::to_string(page.channels) + " channels";
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const testdoc::Rgb d = sheet.at(x, y);
            // At width 320, pixel 5,2 starts at byte (2 * 320 + 5) * 3 = 1935.
            const uint8_t* p = &page.pixels[(size_t{y} * page.width + x) * 3];
            if (p[0] != d.r || p[1] != d.g || p[2] != d.b)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
        }
    return "";
}

}  // namespace

std::string TwinSheets::Difference(int adapter, const Picture& page) const {
    const std::string own = FirstDifference(sheet_[adapter], page);
    // `1 - adapter` picks the other twin, so `adapter` must be 0 or 1.
    if (!own.empty() && FirstDifference(sheet_[1 - adapter], page).empty())
        return "the other scanner's sheet";
    return own;
}

int SelectRounds(int fallback) {
    const char* text = std::getenv("LM_SELECT_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    // Unset, non-numeric, zero and negative values all end in `fallback`.
    return rounds > 0 ? rounds : fallback;
}

void RunTwinLoops(const TwinSheets& sheets, int loops, int rounds, const TwinScan& scan,
                  TwinTally tally[2]) {
    std::mutex lock;  // the tallies, which the loops of one twin share
    auto loop = [&](int i) {
        const int a = i % 2;
        for (int r = 0; r < rounds; ++r) {
            Picture page;
            std::string error;
            const bool scanned = scan(a, i, &page, &error);
            const std::string wrong = scanned ? sheets.Difference(a, page) : "";
            const std::lock_guard<std::mutex> hold(lock);
            TwinTally& t = tally[a];
            ++t.rounds;
            // The post-increment counts each failure but stores only the first reason.
            if (!scanned && t.failed++ == 0) t.first_failure = error;
            if (!wrong.empty() && t.wrong++ == 0) t.first_wrong = wrong;
        }
    };
    std::vector<std::thread> others;
    for (int i = 1; i < loops; ++i) others.emplace_back(loop, i);
    // Loop 0 runs on the calling thread, even when `loops` is 0.
    loop(0);
    // The threads use this function's locals by reference, so they must end before it returns.
    for (std::thread& t : others) t.join();
}

}  // namespace lmtest
