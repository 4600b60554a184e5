// bench_readscan: whole letter-size pages from the simulated scanner, one
// benchmark per processing path and clock, against memcpy of the same bytes
// from memory that is not in cache, measured in the same run.
//
// Set-up as in the library's white-box tests: the static library core linked
// in, the ASPI stand-in of the build's Windows directory (loaded by the
// library, reached through SimControl), bus latency 0 ("latency 0").
//
// Timed per page, as a client pays for it: SetScanParameter, the tone tables
// (SetGammaTable for tables 0-3), StartScan (calibration when the scanner asks
// for it, tone table download, SCAN), the ReadScan calls (pieces of whole
// lines below 65535 bytes, as the ISIS driver asks, into a page-sized
// buffer) and StopScan; the ReadScan calls alone are timed beside it.
//
// Every page is compared with the first page of its path (whichever clock
// read it first); a page that differs stops the benchmark with an error and
// the program exits with status 1, so that a fast wrong page never counts.
// The first page must not be a single repeated byte value.
//
// Clocks: at bus latency 0 the completion of every command is due at once
// and ends inside its submission on the reading thread, on either clock; what
// differs is the time the library waits by itself (the tick between INQUIRY
// and SET WINDOW of each page), real on the real clock and simulated on the
// virtual one.
//
// Baseline: memcpy of the page's size into a page-sized buffer from one of
// several source buffers taken in turn, together larger than the last-level
// cache (its size found at run time, or 256 MiB in all when it cannot be), so
// that the source comes from memory ("cold"); memcpy from one source again
// and again ("hot") shows the cache's speed beside it.
//
// Simulator share: the commands of one page, as the device log of the
// stand-in shows them, are replayed into a private device of the same model
// (simscsi::create_device, then submit per command); the time its image
// READs take inside the device, over the time the ReadScan calls took.
//
// Counters: MB_per_s (10^6 bytes of image data per second over the whole
// page), readscan_MB_per_s (over the ReadScan calls alone), x_cold and
// readscan_x_cold (those rates over cold memcpy of the page size),
// sim_pct (the simulator's share). --lm_summary prints one line per path and
// clock after the run (the median of the repetitions), the machine, and
// whether each goal was met.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aspi/simcontrol.h"
#include "core/command_set.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "scan/scan_state.h"
#include "simscanner/command_log_reader.h"
#include "simscanner/sim_device.h"

namespace {

namespace lm = lmaspi;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool g_failed = false;  // a page differed from the first of its path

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

// A fresh bus with the path's model on the given clock, the library
// initialised and the matrix set; the error, or empty.
std::string PreparePath(const Path& p, bool realClock) {
    lm::ResetModuleStateForTest();
    plat_ctl_clock_virtual(realClock ? 0 : 1);  // nothing is pending between pages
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
    return {};
}

struct PageTimes {
    double page = -1;      // SetScanParameter through StopScan; < 0: the page failed
    double readScan = -1;  // the ReadScan calls
};

// One page as a client reads it, into page.
PageTimes ReadPage(const Path& p, Bytes& page) {
    static uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    const uint32_t lineBytes = LineBytesOf(p);
    const uint32_t piece = 65534 / lineBytes * lineBytes;
    SCANPARAMETER s = ParametersOf(p);
    PageTimes t;
    const auto start = Clock::now();
    if (lm::SetScanParameter(&s) != 1) return t;
    for (uint8_t c = 0; c < 4; ++c) lm::SetGammaTable(table, c, 256);
    if (lm::StartScan() != 1) return t;
    const auto reading = Clock::now();
    for (size_t done = 0; done < page.size();) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(piece, page.size() - done));
        uint8_t status = 1;
        if (lm::ReadScan(&status, page.data() + done, n) != 1 || status != 0) {
            lm::StopScan();
            return t;
        }
        done += n;
    }
    const auto read = Clock::now();
    if (lm::StopScan() != 1) return t;
    const auto end = Clock::now();
    t.page = Seconds(end - start);
    t.readScan = Seconds(read - reading);
    return t;
}

// The path as the library takes it: checked once after the first page.
std::string CheckPath(const Path& p) {
    const bool hostTones = (lm::FeatureFlags & lm::kFeatureToneDownload) == 0;
    if (hostTones != p.hostTones || (lm::LineDropActive != 0) != p.lineDrop ||
        lm::LineAlignmentActive() != p.alignment) {
        return "the library does not take the path this benchmark is for";
    }
    return {};
}

// The first page of each path; every later page must equal it.
std::map<std::string, Bytes> g_reference;

// Empty, or what is wrong with this page.
std::string CheckPage(const Path& p, const Bytes& page, const char* clock, uint64_t number) {
    auto known = g_reference.find(p.name);
    if (known == g_reference.end()) {
        if (std::all_of(page.begin(), page.end(), [&](uint8_t b) { return b == page[0]; })) {
            return "the first page holds a single byte value";
        }
        g_reference.emplace(p.name, page);
        return {};
    }
    const Bytes& first = known->second;
    if (first == page) return {};
    const auto at = std::mismatch(first.begin(), first.end(), page.begin()).first - first.begin();
    char text[200];
    std::snprintf(text, sizeof text,
                  "page %llu on the %s clock differs from the first page at byte %lld "
                  "(line %lld): %u instead of %u",
                  static_cast<unsigned long long>(number), clock, static_cast<long long>(at),
                  static_cast<long long>(at / LineBytesOf(p)), page[static_cast<size_t>(at)],
                  first[static_cast<size_t>(at)]);
    return text;
}

// ---- the simulated scanner alone -----------------------------------------------------

bool IsImageRead(const Bytes& cdb) { return cdb.size() == 10 && cdb[0] == 0x28 && cdb[2] == 0; }

// The commands one page sends, from the parameters on: the stand-in's log.
std::vector<simscsi::LoggedCommand> RecordPage(const Path& p, Bytes& page) {
    Sim("dev 0 2 log clear");
    if (ReadPage(p, page).page < 0) return {};
    std::string log;
    if (!Sim("dev 0 2 log", &log)) return {};
    return simscsi::parse_log(log);
}

// Seconds inside a fresh device of the model for the image READs of a
// recorded page, replayed with every command before them; < 0 on failure.
// The page is replayed twice and the second pass counts: the first pays
// what a device does once per document (the chart, its luminance rows), as
// the warm-up page does in the stack.
double DeviceSeconds(const Path& p, const std::vector<simscsi::LoggedCommand>& commands) {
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
        for (const simscsi::LoggedCommand& c : commands) {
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

// ---- the baseline ----------------------------------------------------------------------------

// The last-level cache in bytes, or 0 when it cannot be found.
size_t LastLevelCache() {
    long best = 0;
#if defined(_SC_LEVEL3_CACHE_SIZE)
    best = std::max(best, sysconf(_SC_LEVEL3_CACHE_SIZE));
    best = std::max(best, sysconf(_SC_LEVEL2_CACHE_SIZE));
#endif
    if (best > 0) return static_cast<size_t>(best);
    // Linux without the glibc names: the largest cache of CPU 0.
    for (int i = 0; i < 8; ++i) {
        std::ifstream in("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/size");
        long size = 0;
        std::string unit;
        if (!(in >> size)) break;
        in >> unit;
        if (unit.rfind('K', 0) == 0) size *= 1024;
        if (unit.rfind('M', 0) == 0) size *= 1024 * 1024;
        best = std::max(best, size);
    }
    return static_cast<size_t>(std::max(best, 0L));
}

constexpr size_t kFallbackColdBytes = size_t{256} << 20;
// Above this a reported last-level cache is not taken at its word (a VM may
// report the sum of every socket's caches, or more): the cold sources stop
// at twice this, which still leaves any real cache far behind.
constexpr size_t kMaxPlausibleCache = size_t{512} << 20;

// Bytes of cold sources: twice the last-level cache, 256 MiB when it is not
// known, at most twice the plausible maximum.
size_t ColdSourceBytes() {
    const size_t llc = LastLevelCache();
    if (llc == 0) return kFallbackColdBytes;
    return 2 * std::min(llc, kMaxPlausibleCache);
}

// Sources for cold copies of `bytes`, each written once; together
// ColdSourceBytes(), and at least three.
struct ColdSources {
    std::vector<Bytes> buffers;
    size_t next = 0;
    explicit ColdSources(size_t bytes) {
        const size_t total = ColdSourceBytes();
        const size_t count = std::max<size_t>(3, (total + bytes - 1) / bytes + 1);
        buffers.reserve(count);
        for (size_t i = 0; i < count; ++i) buffers.emplace_back(bytes, static_cast<uint8_t>(i));
    }
    const uint8_t* take() {
        const uint8_t* p = buffers[next].data();
        next = (next + 1) % buffers.size();
        return p;
    }
};

std::map<std::string, double> g_coldRate, g_hotRate;  // bytes per second, by path

void BM_Memcpy(benchmark::State& state, const Path* p, bool cold) {
    const size_t bytes = PageBytes(*p);
    // The hot baseline copies one source over and over: it needs no others.
    std::optional<ColdSources> sources;
    if (cold) sources.emplace(bytes);
    Bytes hot(bytes, 0x5A), to(bytes, 0);
    std::memcpy(to.data(), hot.data(), bytes);  // both touched before timing
    double seconds = 0;
    for (auto _ : state) {
        const uint8_t* from = cold ? sources->take() : hot.data();
        const auto start = Clock::now();
        std::memcpy(to.data(), from, bytes);
        benchmark::ClobberMemory();
        const double s = Seconds(Clock::now() - start);
        seconds += s;
        state.SetIterationTime(s);
    }
    benchmark::DoNotOptimize(to.data());
    const double rate =
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) / seconds;
    (cold ? g_coldRate : g_hotRate)[p->name] = rate;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * static_cast<int64_t>(state.iterations()));
    state.counters["MB_per_s"] = rate / 1e6;
}

// ---- results -------------------------------------------------------------------------------

struct Figures {
    double pageMB = 0, readScanMB = 0, xCold = 0, readScanXCold = 0, simPercent = -1;
    int64_t iterations = 0;  // the library runs a benchmark with growing counts; the last counts
};
std::map<std::string, std::vector<Figures>> g_figures;  // per run, by "<path>/<clock>"
std::vector<std::string> g_order;

void BM_Page(benchmark::State& state, const Path* p, bool realClock) {
    const char* clock = realClock ? "real" : "virtual";
    const std::string error = PreparePath(*p, realClock);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    Bytes page(PageBytes(*p), 0);
    uint64_t number = 1;
    // Warm-up page: buffers, the document's rows, the first calibration.
    std::string wrong = ReadPage(*p, page).page < 0 ? "the first page failed" : CheckPath(*p);
    if (wrong.empty()) wrong = CheckPage(*p, page, clock, number);
    if (!wrong.empty()) {
        g_failed = true;
        std::fprintf(stderr, "bench_readscan: %s: %s\n", p->name, wrong.c_str());
        state.SkipWithError(wrong.c_str());
        return;
    }
    double pageSeconds = 0, readSeconds = 0;
    uint32_t sheets = 1;
    for (auto _ : state) {
        if (p->source == Source::Feeder && ++sheets >= 1000) {
            FeedSheets();
            sheets = 0;
        }
        const PageTimes t = ReadPage(*p, page);
        if (t.page < 0) {
            state.SkipWithError("a page failed");
            g_failed = true;
            return;
        }
        wrong = CheckPage(*p, page, clock, ++number);
        if (!wrong.empty()) {
            g_failed = true;
            std::fprintf(stderr, "bench_readscan: %s: %s\n", p->name, wrong.c_str());
            state.SkipWithError(wrong.c_str());
            return;
        }
        pageSeconds += t.page;
        readSeconds += t.readScan;
        state.SetIterationTime(t.page);
    }
    const auto pages = static_cast<double>(state.iterations());
    const auto bytes = static_cast<double>(page.size()) * pages;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));

    Figures f;
    if (!realClock) {
        // The simulated scanner alone, for one recorded page.
        if (p->source == Source::Feeder) FeedSheets();
        const std::vector<simscsi::LoggedCommand> commands = RecordPage(*p, page);
        const double device = DeviceSeconds(*p, commands);
        if (device < 0) {
            state.SkipWithError("the page could not be replayed into the simulated scanner");
            return;
        }
        f.simPercent = 100.0 * device / (readSeconds / pages);
        state.counters["sim_pct"] = f.simPercent;
    }
    const double cold = g_coldRate.count(p->name) ? g_coldRate[p->name] : 0;
    f.pageMB = bytes / pageSeconds / 1e6;
    f.readScanMB = bytes / readSeconds / 1e6;
    f.xCold = cold > 0 ? f.pageMB * 1e6 / cold : 0;
    f.readScanXCold = cold > 0 ? f.readScanMB * 1e6 / cold : 0;
    f.iterations = static_cast<int64_t>(state.iterations());
    state.counters["MB_per_s"] = f.pageMB;
    state.counters["readscan_MB_per_s"] = f.readScanMB;
    state.counters["x_cold"] = f.xCold;
    state.counters["readscan_x_cold"] = f.readScanXCold;
    const std::string key = std::string(p->name) + "/" + clock;
    if (g_figures.find(key) == g_figures.end()) g_order.push_back(key);
    g_figures[key].push_back(f);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median figures of one "<path>/<clock>" over its measured repetitions.
Figures MedianOf(const std::string& key) {
    std::vector<double> page, read, x, rx, sim;
    int64_t most = 0;
    for (const Figures& f : g_figures[key]) most = std::max(most, f.iterations);
    for (const Figures& f : g_figures[key]) {
        if (f.iterations != most) continue;  // a trial run before the measured ones
        page.push_back(f.pageMB);
        read.push_back(f.readScanMB);
        x.push_back(f.xCold);
        rx.push_back(f.readScanXCold);
        sim.push_back(f.simPercent);
    }
    return {Median(page), Median(read), Median(x), Median(rx), Median(sim), most};
}

std::string CpuName() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return "unknown CPU";
}

constexpr double kWholePageGoal = 4 * 320.0;  // MB/s: four times the fastest parallel SCSI bus
constexpr double kPlainGoal = 0.5, kMatrixGoal = 0.25;  // ReadScan over cold memcpy
constexpr double kSimulatorBound = 50;                  // percent of the ReadScan time

void PrintSummary() {
    const Path& plain = kPaths[0];
    std::printf(
        "machine: %s, %u cores, last-level cache %.1f MiB; memcpy of %.1f MB: cold %.0f "
        "MB/s, hot %.0f MB/s\n",
        CpuName().c_str(), std::thread::hardware_concurrency(),
        static_cast<double>(LastLevelCache()) / (1024.0 * 1024.0),
        static_cast<double>(PageBytes(plain)) / 1e6, g_coldRate[plain.name] / 1e6,
        g_hotRate[plain.name] / 1e6);
    if (LastLevelCache() > kMaxPlausibleCache) {
        std::printf(
            "machine: the reported last-level cache is implausible; cold sources capped "
            "at %.0f MiB\n",
            static_cast<double>(ColdSourceBytes()) / (1024.0 * 1024.0));
    }
    for (const std::string& key : g_order) {
        const Figures f = MedianOf(key);
        std::printf("%s: page %.0f MB/s (%.2f x cold memcpy), ReadScan %.0f MB/s (%.2f x)",
                    key.c_str(), f.pageMB, f.xCold, f.readScanMB, f.readScanXCold);
        if (f.simPercent >= 0) std::printf(", simulator %.0f%%", f.simPercent);
        std::printf("\n");
    }
    std::string shortOnes;
    size_t realPaths = 0;
    for (const Path& p : kPaths) {
        const std::string key = std::string(p.name) + "/real";
        if (!g_figures.count(key)) continue;
        ++realPaths;
        if (MedianOf(key).pageMB < kWholePageGoal) shortOnes += std::string(" ") + p.name;
    }
    if (realPaths != 0) {
        std::printf("goal: whole page >= %.0f MB/s on the real clock on every path: %s%s\n",
                    kWholePageGoal,
                    shortOnes.empty() ? "met" : "not met, short:", shortOnes.c_str());
    }
    const auto ratioGoal = [](const char* name, const char* what, double goal) {
        const std::string key = std::string(name) + "/virtual";
        if (!g_figures.count(key)) return;
        const Figures f = MedianOf(key);
        std::printf("goal: %s ReadScan >= %.2f x cold memcpy: %s (%.3f x)\n", what, goal,
                    f.readScanXCold >= goal ? "met" : "not met", f.readScanXCold);
    };
    ratioGoal("plain", "plain", kPlainGoal);
    ratioGoal("colour_matrix", "software colour matrix", kMatrixGoal);
    const std::string planes = "four_channel_bitplanes/virtual";
    if (g_figures.count(planes)) {
        const Figures f = MedianOf(planes);
        std::printf(
            "goal: four-channel bit planes not bound by the simulator (< %.0f%%): %s "
            "(%.0f%%)\n",
            kSimulatorBound, f.simPercent < kSimulatorBound ? "met" : "not met", f.simPercent);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool summary = false, virtualOnly = false, realOnly = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lm_summary") {
            summary = true;
        } else if (a == "--lm_virtual_clock") {
            virtualOnly = true;
        } else if (a == "--lm_real_clock") {
            realOnly = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    g_windows = LM_WINDOWS_DIR;
    plat_ctl_set_windows_directory(g_windows.c_str());
    plat_ctl_clock_virtual(1);
    plat_module standIn = plat_load_library((g_windows + "/system32/wnaspi32.dll").c_str());
    g_sim =
        standIn ? reinterpret_cast<SimControlProc>(plat_get_proc(standIn, "SimControl")) : nullptr;
    if (!g_sim) {
        std::fprintf(stderr, "bench_readscan: no ASPI stand-in in %s/system32\n",
                     g_windows.c_str());
        return 1;
    }

    for (const Path& p : kPaths) {
        const std::string name = p.name;
        benchmark::RegisterBenchmark(("memcpy_cold/" + name).c_str(), BM_Memcpy, &p, true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("memcpy_hot/" + name).c_str(), BM_Memcpy, &p, false)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        if (!realOnly) {
            benchmark::RegisterBenchmark(("page/" + name + "/virtual").c_str(), BM_Page, &p, false)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        if (!virtualOnly) {
            benchmark::RegisterBenchmark(("page/" + name + "/real").c_str(), BM_Page, &p, true)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    lm::ResetModuleStateForTest();
    plat_ctl_clock_virtual(1);
    if (summary) PrintSummary();
    if (g_failed) {
        std::fprintf(stderr,
                     "bench_readscan: FAILED: a page differed from the first of its path\n");
        return 1;
    }
    return 0;
}
