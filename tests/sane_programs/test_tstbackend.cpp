// SANE's own backend tester, tstbackend (built from Debian's sane-backends
// source package by build-tstbackend), at its highest level on every
// simulated scanner model: the backend must pass with no error. Each model
// sits alone on a bus of its own in a SANE configuration of its own, the
// feeder filled, on the virtual clock. The program exits 77 (CTest's skip)
// when tstbackend cannot be had, with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "model_table.h"
#include "sane_programs.h"
#include "test_env.h"

namespace sanetest {
namespace {

namespace fs = std::filesystem;

std::string g_skip_reason;  // set when tstbackend cannot be had
std::string g_build_error;  // set when it could not be built

// Every test's level (4: options, scans and the longest scan tests), a
// default scan at every open (-s), and the recursion through the options'
// values tstbackend uses by default.
const std::vector<std::string> kHighestLevel = {"-l", "4", "-s", "-r", "5"};

struct Outcome {
    std::string model;
    Result run;
    int warnings = -1, errors = -1;
    std::vector<std::string> messages;  // the warning and error lines
};

// tstbackend's closing line "warnings: W  error: E  checks: C" and the
// lines it printed for each warning and error.
void ReadReport(Outcome* o) {
    static const std::regex summary(R"(warnings: (\d+)\s+error: (\d+)\s+checks: \d+)");
    std::smatch m;
    if (std::regex_search(o->run.out, m, summary)) {
        o->warnings = std::stoi(m[1]);
        o->errors = std::stoi(m[2]);
    }
    size_t start = 0;
    while (start < o->run.out.size()) {
        size_t end = o->run.out.find('\n', start);
        if (end == std::string::npos) end = o->run.out.size();
        const std::string line = o->run.out.substr(start, end - start);
        if (line.starts_with("warning") || line.starts_with("ERROR") || line.starts_with("FATAL") ||
            line.starts_with("tstbackend BUG"))
            o->messages.push_back(line);
        start = end + 1;
    }
}

Outcome RunModel(const std::string& tstbackend, const std::string& model) {
    Outcome o;
    o.model = model;
    // A feeder scan needs a sheet, tstbackend scans many pages: the feeder
    // is filled again at every sane_init (refused on models without one).
    const SaneSandbox box = MakeSaneSandbox(
        "tstbe-" + model, "[bus]\nadapters=1\n[adapter0]\ntarget2=scanner:" + model + "\n",
        "control1=dev 0 2 feeder chart 200\n");
    Env env = SaneEnv(box.etc);
    env.emplace_back("LUMEDRA_CLOCK", "virtual");
    std::vector<std::string> argv = {tstbackend, "-d", "lumedra:0:2"};
    argv.insert(argv.end(), kHighestLevel.begin(), kHighestLevel.end());
    o.run = Execute(argv, box.work, env, 900);
    ReadReport(&o);
    std::error_code ec;
    fs::remove_all(box.dir, ec);
    return o;
}

// The models as the simulated scanner lists them, without the hostile rows
// (INQUIRY nonsense for the library's bad-input tests, no scanner to test).
std::vector<std::string> Models() {
    std::vector<std::string> models;
    for (const simscsi::ScannerModel& m : simscsi::scanner_models())
        if (!m.hostile) models.emplace_back(m.key);
    return models;
}

TEST(Tstbackend, EveryModelPassesTheHighestLevelWithoutErrors) {
    if (!g_skip_reason.empty()) GTEST_SKIP() << g_skip_reason;
    ASSERT_EQ(g_build_error, "");
    const std::string tstbackend = lmtest::join(lmtest::build_dir(), "tstbackend/tstbackend");
    const std::vector<std::string> models = Models();
    ASSERT_FALSE(models.empty());
    // The models run side by side (each in its own configuration).
    std::vector<Outcome> outcomes(models.size());
    std::atomic<size_t> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (size_t i = next++; i < models.size(); i = next++)
                outcomes[i] = RunModel(tstbackend, models[i]);
        });
    for (std::thread& t : pool) t.join();

    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.model);
        EXPECT_FALSE(o.run.timed_out);
        EXPECT_EQ(o.run.status, 0) << o.run.err;
        ASSERT_GE(o.errors, 0) << "no closing line:\n" << o.run.out.substr(0, 4000) << o.run.err;
        std::string listed;
        for (const std::string& line : o.messages) listed += line + "\n";
        EXPECT_EQ(o.errors, 0) << listed;
        // Warnings are reported, not failed: tstbackend warns about choices
        // SANE leaves to the backend.
        std::printf("tstbackend %s: %d warnings, %d errors\n%s", o.model.c_str(), o.warnings,
                    o.errors, listed.c_str());
        RecordProperty("warnings_" + o.model, o.warnings);
    }
}

// Builds (or finds) tstbackend; the reason it cannot be had otherwise.
std::string PrepareTstbackend() {
    const std::string script =
        lmtest::join(lmtest::source_dir(), "tests/sane_programs/build-tstbackend");
    const Result r = Execute({script, lmtest::join(lmtest::build_dir(), "tstbackend")},
                             lmtest::build_dir(), {}, 600);
    if (r.status == 77) return r.out.empty() ? "tstbackend cannot be had" : r.out;
    if (r.status != 0) g_build_error = "build-tstbackend failed:\n" + r.out + r.err;
    return "";
}

}  // namespace
}  // namespace sanetest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    sanetest::g_skip_reason = sanetest::PrepareTstbackend();
    if (!sanetest::g_skip_reason.empty()) std::printf("%s", sanetest::g_skip_reason.c_str());
    const int status = RUN_ALL_TESTS();
    return status == 0 && !sanetest::g_skip_reason.empty() ? 77 : status;
}
