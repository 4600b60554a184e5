// bench_readscan: whole pages through ReadScan from the simulated scanner, one
// benchmark per processing path, each against memcpy of the same bytes in the
// same run, with the simulated scanner's own share of the time.
//
// Set-up as in the library's white-box tests: the static library core linked
// in, the ASPI stand-in of the build's Windows directory (loaded by the
// library, reached through SimControl), bus latency 0 ("latency 0"). The
// platform runs on its virtual clock by default: a completion then runs on
// the reading thread when the library waits for it, so the figures are the
// work of the library, the stand-in and the simulated scanner, not the
// scheduler's hand-off between two threads per command (--lm_real_clock
// measures with that hand-off).
//
// Timed: the ReadScan calls of a page (pieces of whole lines below 65535
// bytes, as the ISIS driver asks), into a page-sized buffer. Not timed:
// StartScan (calibration, tone tables, SCAN) and StopScan.
//
// Simulator share: the commands of one page, as the device log of the
// stand-in shows them, are replayed into a private device of the same model
// (simscsi::create_device, then submit per command); the time its image
// READs take inside the device, over the time ReadScan took for a page.
//
// Counters: MB_per_s (10^6 bytes per second delivered), x_memcpy (that rate
// over the rate of memcpy of the page size, "memcpy/<path>" measured just
// before in the same process), sim_pct (the simulator's share, percent).
// --lm_summary prints one line per path after the run (the median of
// repetitions): "<path>: <MB/s> MB/s, <ratio> x memcpy, simulator <share>%".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "aspi/simcontrol.h"
#include "core/command_set.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "scan/scan_state.h"
#include "simscanner/sim_device.h"

namespace {

namespace lm = lmaspi;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- the stand-in ----------------------------------------------------------------------

SimControlProc g_sim = nullptr;
std::string g_windows;  // the build's Windows directory

bool Sim(const std::string& line, std::string* reply = nullptr) {
    static std::vector<char> buf(8 << 20);  // a page's command log with its data
    const int ok = g_sim(line.c_str(), buf.data(), static_cast<uint32_t>(buf.size()));
    if (reply) *reply = buf.data();
    if (!ok) std::fprintf(stderr, "SimControl \"%s\": %s\n", line.c_str(), buf.data());
    return ok == 1;
}

bool LoadBus(const std::string& model) {
    const std::string dir = std::string(LM_BENCH_DIR) + "/tmp";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/bench-bus.ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "[bus]\nadapters=1\n[adapter0]\ntarget2=scanner:%s\n", model.c_str());
    std::fclose(f);
    return Sim("load " + path) && Sim("latency 0");
}

// ---- the paths ----------------------------------------------------------------------------

enum class Source : uint8_t { Flatbed = 0, Feeder = 1 };

struct Path {
    const char* name;
    const char* model;
    uint8_t scanMode, bitsPerPixel, colorFilter;
    Source source;
    uint16_t pixels, lines;  // over 8.5 x 11 inches (Width x Length below)
    uint16_t width;          // 1/300 inch
    bool matrix;             // SetColorMatrix flag 2
    // What the library must do on this path (checked before measuring).
    bool hostTones, lineDrop, alignment;
};

constexpr uint16_t kLetterLength = 3300;  // 11 inches at 300 dpi

// Letter size at 300 dpi on every path (the chart is a letter-size page).
const Path kPaths[] = {
    // Grey 8-bit on a model that takes tone tables: blocks go out as read.
    {"plain", "m3600f", 2, 8, 0, Source::Flatbed, 2550, 3300, 2550, false, false, false, false},
    // Colour at 200 dpi down on a model with colour steps of 150 dpi and no
    // alignment: 3300 lines scanned at 300 dpi, 2200 delivered.
    {"line_drop", "m2200d", 4, 24, 0, Source::Feeder, 2550, 2200, 2550, false, false, true, false},
    // Colour on the model whose channels lag 8 lines at 300 dpi.
    {"colour_alignment", "m3600f", 4, 24, 0, Source::Flatbed, 2550, 3300, 2550, false, false, false,
     true},
    // Grey on a model without tone tables: ReadScan maps every byte.
    {"host_tones", "m3300", 2, 8, 0, Source::Flatbed, 2550, 3300, 2550, false, true, false, false},
    // Colour with a software colour matrix on a model without alignment.
    {"colour_matrix", "c710", 4, 24, 0, Source::Flatbed, 2550, 3300, 2550, true, false, false,
     false},
    // Four-channel line art: bit planes to 4-bit pixels (AsicType 3: also the
    // first-pixel repair); 2544 pixels, a whole number of 8-pixel groups.
    {"four_channel_bitplanes", "m3600f", 0, 4, 4, Source::Flatbed, 2544, 3300, 2544, false, false,
     false, false},
};

uint32_t LineBytesOf(const Path& p) { return uint32_t{p.pixels} * p.bitsPerPixel / 8; }
size_t PageBytes(const Path& p) { return size_t{LineBytesOf(p)} * p.lines; }

SCANPARAMETER ParametersOf(const Path& p) {
    SCANPARAMETER s{};
    lm::ResetScanner(&s);
    s.Width = p.width;
    s.Length = kLetterLength;
    s.PixelNum = p.pixels;
    s.LineNum = p.lines;
    s.ScanMode = p.scanMode;
    s.ScanMethod = static_cast<uint8_t>(p.source);
    s.BitsPerPixel = p.bitsPerPixel;
    s.ColorFilter = p.colorFilter;
    return s;
}

// ---- the library ---------------------------------------------------------------------------

bool FeedSheets() { return Sim("dev 0 2 feeder chart 1000"); }

// A fresh bus with the path's model, the library initialised and the page's
// parameters set; the error, or empty.
std::string PreparePath(const Path& p) {
    lm::ResetModuleStateForTest();
    if (!LoadBus(p.model)) return "the bus cannot be loaded";
    if (lm::InitializeDriver() != 1) return "InitializeDriver failed";
    if (lm::InitializeScanner() != 1) return "InitializeScanner failed";
    SCANNERABILITY ability{};
    SCANNERABILITYEX abilityEx{};
    if (lm::GetScannerAbility(&ability) != 1 || lm::GetScannerAbilityEx(&abilityEx) != 1) {
        return "the ability queries failed";
    }
    if (p.source == Source::Feeder && !FeedSheets()) return "no sheets for the feeder";
    if (p.matrix) {
        // Rows sum to 1.0: a mild correction, as a colour matrix file gives.
        COLORMATRIX m{2, 10800, -500, -300, -400, 10700, -300, -200, -600, 10800};
        lm::SetColorMatrix(&m);
    }
    SCANPARAMETER s = ParametersOf(p);
    if (lm::SetScanParameter(&s) != 1) return "SetScanParameter failed";
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    for (uint8_t t = 0; t < 4; ++t) lm::SetGammaTable(table, t, 256);
    const bool hostTones = (lm::FeatureFlags & lm::kFeatureToneDownload) == 0;
    if (hostTones != p.hostTones || (lm::LineDropActive != 0) != p.lineDrop ||
        lm::LineAlignmentActive() != p.alignment) {
        return "the library does not take the path this benchmark is for";
    }
    return {};
}

// One page through ReadScan; the seconds the ReadScan calls took, or < 0.
double ReadPage(const Path& p, Bytes& page) {
    const uint32_t lineBytes = LineBytesOf(p);
    const uint32_t piece = 65534 / lineBytes * lineBytes;
    if (lm::StartScan() != 1) return -1;
    const auto start = Clock::now();
    for (size_t done = 0; done < page.size();) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(piece, page.size() - done));
        uint8_t status = 1;
        if (lm::ReadScan(&status, page.data() + done, n) != 1 || status != 0) {
            lm::StopScan();
            return -1;
        }
        done += n;
    }
    const double seconds = Seconds(Clock::now() - start);
    lm::StopScan();
    return seconds;
}

// ---- the simulated scanner alone -----------------------------------------------------

struct Logged {
    Bytes cdb;
    simscsi::DataDir dir = simscsi::DataDir::None;
    uint32_t len = 0;
    Bytes data;
};

Bytes FromHex(const std::string& hex) {
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

std::vector<Logged> ParseLog(const std::string& text) {
    std::vector<Logged> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string cdb;
        if (!(words >> cdb)) continue;
        Logged c;
        c.cdb = FromHex(cdb);
        for (std::string w; words >> w;) {
            const auto eq = w.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
            if (key == "dir") {
                c.dir = value == "in"    ? simscsi::DataDir::In
                        : value == "out" ? simscsi::DataDir::Out
                                         : simscsi::DataDir::None;
            }
            if (key == "len") c.len = static_cast<uint32_t>(std::stoul(value));
            if (key == "data") c.data = FromHex(value);
        }
        out.push_back(std::move(c));
    }
    return out;
}

bool IsImageRead(const Bytes& cdb) { return cdb.size() == 10 && cdb[0] == 0x28 && cdb[2] == 0; }

// The commands one page sends, from the parameters on: the stand-in's log.
std::vector<Logged> RecordPage(const Path& p, Bytes& page) {
    Sim("dev 0 2 log clear");
    SCANPARAMETER s = ParametersOf(p);
    if (lm::SetScanParameter(&s) != 1) return {};
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    for (uint8_t t = 0; t < 4; ++t) lm::SetGammaTable(table, t, 256);
    if (ReadPage(p, page) < 0) return {};
    std::string log;
    if (!Sim("dev 0 2 log", &log)) return {};
    return ParseLog(log);
}

// Seconds inside a fresh device of the model for the image READs of a
// recorded page, replayed with every command before them; < 0 on failure.
// The page is replayed twice and the second pass counts: the first pays
// what a device does once per document (the chart, its luminance rows), as
// the warm-up page does in the stack.
double DeviceSeconds(const Path& p, const std::vector<Logged>& commands) {
    std::string error;
    auto device = simscsi::create_device(std::string("scanner:") + p.model, {}, error);
    if (!device) return -1;
    std::string reply;
    if (p.source == Source::Feeder && !device->control({"feeder", "chart", "2"}, reply)) {
        return -1;
    }
    double seconds = 0;
    uint32_t reads = 0;
    Bytes buffer;
    for (int pass = 0; pass < 2; ++pass) {
        seconds = 0;
        reads = 0;
        for (const Logged& c : commands) {
            buffer = c.data;
            buffer.resize(c.len);
            simscsi::CommandRequest request{c.cdb, c.dir, buffer};
            const bool image = IsImageRead(c.cdb);
            const auto start = Clock::now();
            const simscsi::Outcome outcome = device->submit(request);
            if (image) {
                seconds += Seconds(Clock::now() - start);
                ++reads;
                if (outcome.status != 0) return -1;
            }
        }
    }
    return reads != 0 ? seconds : -1;
}

// ---- results -------------------------------------------------------------------------------

struct Figures {
    double mbPerSecond = 0, xMemcpy = 0, simPercent = 0;
    int64_t iterations = 0;  // the library runs a benchmark with growing counts; the last counts
};
std::map<std::string, double> g_memcpyRate;             // bytes per second, by path
std::map<std::string, std::vector<Figures>> g_figures;  // per run, by path
std::vector<std::string> g_order;

double MeasureMemcpy(size_t bytes) {
    Bytes from(bytes, 0x5A), to(bytes, 0);
    double best = 1e30;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        best = std::min(best, Seconds(Clock::now() - start));
    }
    return static_cast<double>(bytes) / best;
}

void BM_Memcpy(benchmark::State& state, const Path* p) {
    const size_t bytes = PageBytes(*p);
    Bytes from(bytes, 0x5A), to(bytes, 0);
    std::memcpy(to.data(), from.data(), bytes);  // both touched before timing
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        const double s = Seconds(Clock::now() - start);
        seconds += s;
        state.SetIterationTime(s);
    }
    benchmark::DoNotOptimize(to.data());
    const double rate =
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / seconds;
    g_memcpyRate[p->name] = rate;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * static_cast<int64_t>(state.iterations()));
    state.counters["MB_per_s"] = rate / 1e6;
}

void BM_ReadScan(benchmark::State& state, const Path* p) {
    const std::string error = PreparePath(*p);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    Bytes page(PageBytes(*p), 0);
    if (ReadPage(*p, page) < 0) {  // warm up: buffers, page, calibration
        state.SkipWithError("the first page failed");
        return;
    }
    double seconds = 0;
    uint32_t sheets = 1;
    for (auto _ : state) {
        if (p->source == Source::Feeder && ++sheets >= 1000) {
            FeedSheets();
            sheets = 0;
        }
        const double s = ReadPage(*p, page);
        if (s < 0) {
            state.SkipWithError("ReadScan failed");
            return;
        }
        seconds += s;
        state.SetIterationTime(s);
    }
    const auto pages = static_cast<double>(state.iterations());
    const double rate = static_cast<double>(page.size()) * pages / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(page.size()) *
                            static_cast<int64_t>(state.iterations()));

    // The simulated scanner alone, for one recorded page.
    if (p->source == Source::Feeder) FeedSheets();
    const std::vector<Logged> commands = RecordPage(*p, page);
    const double device = DeviceSeconds(*p, commands);
    if (device < 0) {
        state.SkipWithError("the page could not be replayed into the simulated scanner");
        return;
    }
    const auto known = g_memcpyRate.find(p->name);
    const double memcpyRate =
        known != g_memcpyRate.end() ? known->second : MeasureMemcpy(page.size());
    Figures f;
    f.mbPerSecond = rate / 1e6;
    f.xMemcpy = rate / memcpyRate;
    f.simPercent = 100.0 * device / (seconds / pages);
    f.iterations = static_cast<int64_t>(state.iterations());
    state.counters["MB_per_s"] = f.mbPerSecond;
    state.counters["x_memcpy"] = f.xMemcpy;
    state.counters["sim_pct"] = f.simPercent;
    if (g_figures.find(p->name) == g_figures.end()) g_order.push_back(p->name);
    g_figures[p->name].push_back(f);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void PrintSummary() {
    for (const std::string& name : g_order) {
        std::vector<double> mb, x, sim;
        int64_t most = 0;
        for (const Figures& f : g_figures[name]) most = std::max(most, f.iterations);
        for (const Figures& f : g_figures[name]) {
            if (f.iterations != most) continue;  // a trial run before the measured ones
            mb.push_back(f.mbPerSecond);
            x.push_back(f.xMemcpy);
            sim.push_back(f.simPercent);
        }
        std::printf("%s: %.0f MB/s, %.2f x memcpy, simulator %.0f%%\n", name.c_str(), Median(mb),
                    Median(x), Median(sim));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool summary = false, realClock = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lm_summary") {
            summary = true;
        } else if (a == "--lm_real_clock") {
            realClock = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    g_windows = LM_WINDOWS_DIR;
    plat_ctl_set_windows_directory(g_windows.c_str());
    plat_ctl_clock_virtual(realClock ? 0 : 1);
    plat_module standIn = plat_load_library((g_windows + "/system32/wnaspi32.dll").c_str());
    g_sim =
        standIn ? reinterpret_cast<SimControlProc>(plat_get_proc(standIn, "SimControl")) : nullptr;
    if (!g_sim) {
        std::fprintf(stderr, "bench_readscan: no ASPI stand-in in %s/system32\n",
                     g_windows.c_str());
        return 1;
    }

    for (const Path& p : kPaths) {
        benchmark::RegisterBenchmark((std::string("memcpy/") + p.name).c_str(), BM_Memcpy, &p)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("readscan/") + p.name).c_str(), BM_ReadScan, &p)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    lm::ResetModuleStateForTest();
    if (summary) PrintSummary();
    return 0;
}
