// The scanner selection between processes: lmscan processes that run at once
// on twin scanners (one model at one SCSI ID on two adapters) share
// lmdrv32.ini, the driver's record of the scanner to open. Each must scan the
// scanner it was told, never the one another process picked meanwhile, and
// the default that --set-default remembers must be the scanner it named.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lmscan_run.h"
#include "readback.h"
#include "test_env.h"
#include "twin_sheets.h"

namespace lmscantest {
namespace {

using lmtest::TwinSheets;
using lmtest::TwinTally;

#if defined(_WIN32)
constexpr int kRounds = 2;  // a process under Wine starts in a good part of a second
#else
constexpr int kRounds = 6;
#endif

class LmscanTwins : public LmscanTest {
protected:
    void SetUp() override {
        LmscanTest::SetUp();
        sheets_.emplace(dir_);
    }

    // Both twins on the simulated bus of every process, each with its sheet.
    std::vector<std::string> Bus() const {
        std::vector<std::string> bus;
        for (int a = 0; a < 2; ++a) {
            const std::string model =
                std::to_string(a) + ":" + std::to_string(TwinSheets::kTarget) + ":m3600f";
            bus.insert(bus.end(), {"--sim-model", model, "--sim-control", sheets_->Control(a)});
        }
        return bus;
    }

    // A colour page of the whole sheet from `folder`/page.pnm by lmscan with
    // `args`; false with lmscan's error or the reader's.
    bool Scan(const std::string& folder, std::vector<std::string> args, lmtest::Picture* page,
              std::string* error) {
        const std::vector<std::string> area = {"--mode",       "color",
                                               "--resolution", "300",
                                               "-x",           Mm(TwinSheets::kSide),
                                               "-y",           Mm(TwinSheets::kSide),
                                               "-o",           "page.pnm"};
        std::vector<std::string> all = Bus();
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), area.begin(), area.end());
        const Result r = LmscanIn(folder, all);
        if (r.status != 0) {
            *error = "exit status " + std::to_string(r.status) + ": " + r.err;
            return false;
        }
        return lmtest::ReadPnm(lmtest::join(folder, "page.pnm"), page, error);
    }

    // `loops` lmscan loops at once, loop i on adapter i % 2, each round
    // `-d lumedra:A:2` and what `extra` gives for the round; every page must
    // be its own twin's sheet.
    void ExpectOwnSheets(int loops, int rounds,
                         std::vector<std::string> (*extra)(int loop, int round)) {
        TwinTally tally[2];
        std::vector<int> done(static_cast<size_t>(loops), 0);
        lmtest::RunTwinLoops(
            *sheets_, loops, rounds,
            [&](int a, int loop, lmtest::Picture* page, std::string* error) {
                std::vector<std::string> args = {"-d", TwinSheets::Device(a)};
                const auto more = extra(loop, done[static_cast<size_t>(loop)]++);
                args.insert(args.end(), more.begin(), more.end());
                return Scan(Work("loop" + std::to_string(loop)), args, page, error);
            },
            tally);
        for (int a = 0; a < 2; ++a) {
            SCOPED_TRACE("adapter " + std::to_string(a) + ": " + std::to_string(tally[a].rounds) +
                         " rounds of " + std::to_string(loops) + " processes at once");
            EXPECT_EQ(tally[a].rounds, rounds * ((loops + 1 - a) / 2));
            EXPECT_EQ(tally[a].failed, 0) << tally[a].first_failure;
            EXPECT_EQ(tally[a].wrong, 0) << tally[a].first_wrong;
        }
    }

    std::optional<TwinSheets> sheets_;
};

std::vector<std::string> Plain(int, int) { return {}; }
std::vector<std::string> SetDefault(int, int) { return {"--set-default"}; }
// Every other round remembers its scanner as the default, so that writers of
// lmdrv32.ini and processes that only open meet.
std::vector<std::string> Mixed(int loop, int round) {
    return (loop + round) % 2 ? std::vector<std::string>{"--set-default"}
                              : std::vector<std::string>{};
}

// Two loops, one per twin, as users ran them: `-d`, and `-d --set-default`,
// which writes the default (message 800 on tag 1538) while the other opens.
TEST_F(LmscanTwins, TwoLoopsEachScanTheirOwnTwin) {
    struct Case {
        const char* name;
        std::vector<std::string> (*extra)(int, int);
    };
    for (const Case& c : {Case{"-d", Plain}, Case{"-d --set-default", SetDefault}}) {
        SCOPED_TRACE(c.name);
        ExpectOwnSheets(2, lmtest::SelectRounds(kRounds), c.extra);
    }
}

// Four processes at once, two on each twin, half the rounds remembering the
// default; LM_SELECT_ROUNDS rounds a loop for a long run.
TEST_F(LmscanTwins, FourLoopsUnderLoadEachScanTheirOwnTwin) {
    ExpectOwnSheets(4, lmtest::SelectRounds(kRounds), Mixed);
}

// `--set-default` on the second twin, then lmscan without -d scans that twin:
// its own sheet, not only the mark in the listing; and back and forth.
TEST_F(LmscanTwins, SetDefaultPicksTheTwinThatPlainLmscanScans) {
    for (int a : {1, 0, 1}) {
        SCOPED_TRACE("default " + TwinSheets::Device(a));
        std::vector<std::string> set = Bus();
        set.insert(set.end(), {"-d", TwinSheets::Device(a), "--set-default", "--abilities"});
        const Result r = LmscanIn(Work("set"), set);
        ASSERT_EQ(r.status, 0) << r.err;
        lmtest::Picture page;
        std::string error;
        ASSERT_TRUE(Scan(Work("plain"), {}, &page, &error)) << error;
        EXPECT_EQ(sheets_->Difference(a, page), "");
    }
}

}  // namespace
}  // namespace lmscantest
