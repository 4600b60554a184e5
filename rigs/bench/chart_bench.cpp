// bench_chart: the simulated scanner's built-in test chart as scans use it,
// against writing a freshly allocated buffer of the chart's 25 MB, in the
// same run: the chart's cost as a multiple of the memory traffic a stored
// copy of it could not avoid. Per round, a new chart:
// - every row read (what a colour page of the whole chart needs),
// - then the luminance of every row (what a grey page adds),
// and, on another new chart, the pixels and the luminance of the rows of a
// one-inch band (a small window). The first round is the one a process
// pays (its pages are new); the later ones reuse freed memory, their median
// of LM_BENCH_RUNS rounds (default 9) is the work alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "document.h"
#include "simscanner/test_chart.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Millis(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Round {
    double rows, luminance, band, fill;
};

// The chart made and rows [from, to) read (a byte of each, so that the
// reads are not left out), then their luminance.
unsigned ReadRows(int64_t from, int64_t to, double& rows_ms, double& luminance_ms) {
    unsigned sink = 0;
    const auto t0 = Clock::now();
    const simscsi::DocumentPtr doc = simscsi::render_test_chart();
    for (int64_t y = from; y < to; ++y) sink += doc->row(y)[300];
    const auto t1 = Clock::now();
    for (int64_t y = from; y < to; ++y) {
        const uint8_t* lum = doc->luminance_row(y);
        sink += lum ? lum[300] : 0;
    }
    const auto t2 = Clock::now();
    rows_ms = Millis(t0, t1);
    luminance_ms = Millis(t1, t2);
    return sink;
}

}  // namespace

int main() {
    const char* runs_text = std::getenv("LM_BENCH_RUNS");
    const int runs = std::max(1, runs_text ? std::atoi(runs_text) : 9);
    std::vector<Round> rounds;
    unsigned sink = 0;
    size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        Round r{};
        const int64_t height = simscsi::kChartHeight;
        bytes = size_t{simscsi::kChartWidth + 1} * 3 * (height + 1);
        // Kept to the end of the round, so that the charts do not take over
        // its pages: in the first round all have new pages.
        const auto t0 = Clock::now();
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
        std::memset(buffer.get(), 255, bytes);
        r.fill = Millis(t0, Clock::now());
        sink += buffer[bytes / 2];
        sink += ReadRows(0, height, r.rows, r.luminance);
        double band_rows = 0, band_luminance = 0;
        sink += ReadRows(2750, 3050, band_rows, band_luminance);
        r.band = band_rows + band_luminance;
        rounds.push_back(r);
    }
    auto print = [&](const char* what, const Round& r) {
        std::printf(
            "%s: every row %.2f ms, their luminance %.2f ms, a one-inch band with its luminance "
            "%.2f ms, buffer written %.2f ms; every row / buffer %.2f\n",
            what, r.rows, r.luminance, r.band, r.fill, r.rows / r.fill);
    };
    print("first", rounds[0]);
    auto median = [&](double Round::*field) {
        std::vector<double> v;
        for (const Round& r : rounds) v.push_back(r.*field);
        return Median(v);
    };
    const Round m{median(&Round::rows), median(&Round::luminance), median(&Round::band),
                  median(&Round::fill)};
    print("median", m);
    std::printf("(%d rounds, %zu bytes, %u)\n", runs, bytes, sink % 2);
    return 0;
}
