// bench_lmscan: whole pages through lmscan (the program, started as users
// start it: host framework, driver module, scanner access library, ASPI
// stand-in, simulated scanner, PNM file) against the simulated scanner alone
// producing the same bytes, in the same run; and the time from the program's
// start to its first image byte.
//
// Letter pages (the driver's default area) from models without colour line
// lag, so that their image READs carry exactly the bytes of the file: m3300
// (no tone download: the library maps the tones on the host) colour at 300
// dpi (2552 x 3296 pixels, 25.2 MB) and line art at 600 dpi (5104 x 6600,
// 4.2 MB); m2200d (tone download, feeder) colour at 300 dpi from one sheet of
// the chart.
//
// lmscan: the wall time of the process (start to exit), with --sim-latency 0
// and its command log (--sim-log). The simulator alone: every command of that
// log replayed into a fresh device of the model (simscsi::create_device,
// submit), twice (the second pass counts: the first pays what a device does
// once per document), timing every command; its image READs must give the
// page's bytes, or the benchmark fails. Each figure is the median of
// LM_BENCH_RUNS runs (default 5).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simscanner/command_log_reader.h"
#include "simscanner/sim_device.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Page {
    const char* name;
    const char* model;
    bool feeder;  // one sheet of the chart in the feeder
    std::vector<std::string> args;
};

struct Run {
    double seconds = 0;                                    // start to exit
    double page_start = 0, first_byte = 0, last_byte = 0;  // since the start
    std::string log, pixels;  // the command log, the file's pixel bytes
    size_t line_bytes = 0;    // of the file's lines
};

// One lmscan process; false when it fails.
bool RunLmscan(const std::string& lmscan, const std::string& dir, const Page& p, Run* run) {
    const std::string out = dir + "/page.pnm", log = dir + "/log.txt", err = dir + "/err.txt";
    std::vector<std::string> words = {lmscan, "--sim-model", p.model, "--sim-latency", "0", "-o",
                                      out,    "--sim-log",   log};
    if (p.feeder) {
        words.push_back("--sim-feeder-chart");
        words.push_back("1");
    }
    words.insert(words.end(), p.args.begin(), p.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"LMSCAN_TRACE_TIME=1"};
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawn(&pid, lmscan.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    const std::string errors = ReadFile(err);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "lmscan failed: %s", errors.c_str());
        return false;
    }
    run->seconds = std::chrono::duration<double>(end - start).count();
    const double origin = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    auto when = [&](const char* what) {
        const auto at = errors.find(std::string(what) + " at ");
        if (at == std::string::npos) return -1.0;
        return (std::atof(errors.c_str() + at + std::strlen(what) + 4) - origin) / 1e9;
    };
    run->page_start = when("page start");
    run->first_byte = when("first image byte");
    run->last_byte = when("last image byte");
    run->log = ReadFile(log);
    const std::string file = ReadFile(out);
    // PNM header: magic, width, height, and for P5/P6 the maximum value.
    size_t pos = 0;
    int fields = file.compare(0, 2, "P4") == 0 ? 3 : 4;
    while (fields > 0 && pos < file.size()) {
        while (pos < file.size() && std::isspace(static_cast<unsigned char>(file[pos]))) ++pos;
        while (pos < file.size() && !std::isspace(static_cast<unsigned char>(file[pos]))) ++pos;
        --fields;
    }
    run->pixels = file.substr(pos + 1);
    const long width = std::atol(file.c_str() + file.find_first_of(" \n\t\r", 2));
    run->line_bytes = file.compare(0, 2, "P4") == 0   ? (width + 7) / 8
                      : file.compare(0, 2, "P6") == 0 ? width * 3
                                                      : width;
    return true;
}

// Seconds inside a fresh device: every command of the log, and the image
// READs alone; the image bytes it read into *image. The first pass (which
// also renders the document once) is reported apart. False on failure.
struct SimTimes {
    double all = 0, reads = 0, first_pass = 0;
};

bool Simulator(const Page& p, const std::vector<simscsi::LoggedCommand>& commands,
               std::string* image, SimTimes* t) {
    std::string error;
    auto device = simscsi::create_device(std::string("scanner:") + p.model, {}, error);
    if (!device) return false;
    std::string reply;
    if (p.feeder && !device->control({"feeder", "chart", "2"}, reply)) return false;
    Bytes buffer;
    for (int pass = 0; pass < 2; ++pass) {
        t->all = t->reads = 0;
        image->clear();
        for (const simscsi::LoggedCommand& c : commands) {
            buffer = c.data;
            buffer.resize(c.len);
            simscsi::CommandRequest request{c.cdb, c.dir, buffer};
            const auto start = Clock::now();
            const simscsi::Outcome outcome = device->submit(request);
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            t->all += s;
            if (c.cdb.size() == 10 && c.cdb[0] == 0x28 && c.cdb[2] == 0) {
                if (outcome.status != 0) return false;
                t->reads += s;
                image->append(reinterpret_cast<const char*>(buffer.data()), outcome.transferred);
            }
        }
        if (pass == 0) t->first_pass = t->all;
    }
    return true;
}

// Seconds to write `image` into a fresh file in `dir` in pieces of the size
// lmscan reads (whole lines up to the driver's 65534-byte transfer buffer),
// open to close: the share of lmscan's transfer that is the operating
// system taking the file, which no part of the stack can spare. -1 on failure.
double WriteAlone(const std::string& dir, const std::string& image, size_t line_bytes) {
    const size_t piece = line_bytes <= 65534 ? 65534 / line_bytes * line_bytes : 65534;
    const std::string path = dir + "/alone.pnm";
    const auto start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return -1;
    bool ok = true;
    for (size_t at = 0; at < image.size() && ok; at += piece)
        ok = std::fwrite(image.data() + at, 1, std::min(piece, image.size() - at), file) > 0;
    ok = std::fclose(file) == 0 && ok;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::remove(path.c_str());
    return ok ? seconds : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string lmscan = LM_LMSCAN_PATH;
    if (argc > 1) lmscan = argv[1];
    const int runs = std::getenv("LM_BENCH_RUNS") ? std::atoi(std::getenv("LM_BENCH_RUNS")) : 5;
    char dir_template[] = "/tmp/bench-lmscan-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    const Page pages[] = {
        {"m3300 colour 300 dpi (host tone mapping)",
         "m3300",
         false,
         {"--mode", "color", "--resolution", "300"}},
        {"m3300 line art 600 dpi", "m3300", false, {"--mode", "lineart", "--resolution", "600"}},
        {"m2200d colour 300 dpi (feeder, tone download)",
         "m2200d",
         true,
         {"--mode", "color", "--resolution", "300"}},
    };
    int status = 0;
    double rendering = -1;  // the simulator's first pass of the process renders the chart
    for (const Page& p : pages) {
        std::vector<double> whole, to_first, start_to_first, transfer, sim_all, sim_reads,
            sim_first, written;
        size_t bytes = 0;
        for (int i = 0; i < runs; ++i) {
            Run run;
            if (!RunLmscan(lmscan, dir, p, &run)) return 1;
            std::string image;
            SimTimes t;
            if (!Simulator(p, simscsi::parse_log(run.log), &image, &t)) {
                std::fprintf(stderr, "%s: the replay into the simulator failed\n", p.name);
                return 1;
            }
            if (image != run.pixels) {
                std::fprintf(stderr,
                             "%s: the simulator's bytes (%zu) differ from lmscan's file (%zu)\n",
                             p.name, image.size(), run.pixels.size());
                return 1;
            }
            bytes = image.size();
            const double write_alone = WriteAlone(dir, image, run.line_bytes);
            if (write_alone < 0) {
                std::fprintf(stderr, "%s: cannot write the page's bytes into %s\n", p.name, dir);
                return 1;
            }
            written.push_back(write_alone);
            whole.push_back(run.seconds);
            to_first.push_back(run.first_byte);
            start_to_first.push_back(run.first_byte - run.page_start);
            transfer.push_back(run.last_byte - run.first_byte);
            sim_all.push_back(t.all);
            sim_reads.push_back(t.reads);
            sim_first.push_back(t.first_pass);
            if (rendering < 0) rendering = t.first_pass - t.all;
        }
        const double w = Median(whole), sa = Median(sim_all), tr = Median(transfer),
                     sr = Median(sim_reads), f = Median(to_first), wr = Median(written);
        std::printf("%s, %.1f MB:\n", p.name, bytes / 1e6);
        std::printf(
            "  lmscan, start to exit     %.3f s; the simulator alone, every command %.4f s "
            "(first pass with the document's rendering %.3f s)\n",
            w, sa, Median(sim_first));
        std::printf(
            "  image transfer            %.3f s (%.0f MB/s); the simulator's image READs %.4f s "
            "(%.0f MB/s): the stack adds %.0f%% (goal < 50%%: %s)\n",
            tr, bytes / 1e6 / tr, sr, bytes / 1e6 / sr, (tr / sr - 1) * 100,
            tr / sr - 1 < 0.5 ? "met" : "not met");
        std::printf(
            "  the same bytes to a file  %.4f s alone, in lmscan's pieces: over the simulator's "
            "READs and that write the stack adds %.0f%%\n",
            wr, (tr / (sr + wr) - 1) * 100);
        std::printf(
            "  first image byte          %.3f s after the start (goal < 0.2 s: %s), "
            "%.3f s after the page start; without the simulator's rendering of its chart "
            "(%.3f s, once per process) %.3f s\n",
            f, f < 0.2 ? "met" : "not met", Median(start_to_first), rendering, f - rendering);
    }
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0) status = 1;
    return status;
}
