// bench_chart: the simulated scanner drawing its built-in test chart (a new
// 25 MB document each time) against writing a freshly allocated buffer of the
// same size, in the same run: the chart's cost as a multiple of the memory
// traffic it cannot avoid. The first draw is the one a process pays (its
// pages are new); the later ones reuse freed memory, their median of
// LM_BENCH_RUNS draws (default 9) is the drawing alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "document.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Millis(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main() {
    const char* runs_text = std::getenv("LM_BENCH_RUNS");
    const int runs = std::max(1, runs_text ? std::atoi(runs_text) : 9);
    std::vector<double> chart, fill;
    unsigned sink = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        const simscsi::DocumentPtr doc = simscsi::render_test_chart();
        const auto t1 = Clock::now();
        const size_t bytes = size_t{doc->width() + 1} * 3 * (doc->height() + 1);
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
        std::memset(buffer.get(), 255, bytes);
        const auto t2 = Clock::now();
        sink += doc->row(1000)[300] + buffer[bytes / 2];
        chart.push_back(Millis(t0, t1));
        fill.push_back(Millis(t1, t2));
    }
    std::printf("first: chart %.2f ms, buffer written %.2f ms, ratio %.2f\n", chart[0], fill[0],
                chart[0] / fill[0]);
    const double c = Median(chart), f = Median(fill);
    std::printf("median: chart %.2f ms, buffer written %.2f ms, ratio %.2f (%d runs, %u)\n", c, f,
                c / f, runs, sink % 2);
    return 0;
}
