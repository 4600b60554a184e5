// Fault injection: each kind, its count and start, its opcode filter, which
// faults stop a command before it executes, and how rules combine.
#include <cctype>
#include <string>

#include "sim_fixture.h"

namespace simtest {
namespace {

using simscsi::Delivery;

// TEST UNIT READY has no data phase, so it shows what a fault does to status and sense without a
// transfer. Its opcode 0x00 also falls outside a 0x12 filter.
const std::vector<uint8_t> kTur{0x00, 0, 0, 0, 0, 0};
// RESERVE leaves a mark when it executes, the "reserved" state, so it can tell a command that ran
// from one that was only answered.
const std::vector<uint8_t> kReserve{0x16, 0, 0, 0, 0, 0};

// One fault kind and what an INQUIRY hit by it must report. The scanner's whole reply is 96 bytes,
// so a transferred value of 96 means nothing was cut.
struct KindCase {
    // Also the source of the test's name, so two rows must still differ once their punctuation has
    // become underscores.
    const char* kind;  // the words after "fault 0x12"
    uint8_t status;
    uint8_t host;
    // "-" stands for no sense data. Sense is compared in two-digit form, so "check 6/29/0" must
    // come back as "06/29/00".
    const char* sense;
    uint32_t transferred;
    Delivery delivery;
    uint32_t delay;
};

// The "host 20" row expects 0x20, which shows that the number is read as hexadecimal even without
// a prefix. "short 10" reports host status 0x12 along with its 10 bytes, while "short 200" exceeds
// the 96 available and leaves the command as it was.
constexpr KindCase kKinds[] = {
    {"hang", 0, 0, "-", 0, Delivery::Never, 0},
    {"late 250", 0, 0, "-", 96, Delivery::Late, 250},
    {"check 03/3a/00", 2, 0, "03/3a/00", 0, Delivery::Normal, 0},
    {"check 6/29/0", 2, 0, "06/29/00", 0, Delivery::Normal, 0},
    {"host 0x11", 0, 0x11, "-", 0, Delivery::Normal, 0},
    {"host 20", 0, 0x20, "-", 0, Delivery::Normal, 0},
    {"short 10", 0, 0x12, "-", 10, Delivery::Normal, 0},
    {"short 200", 0, 0, "-", 96, Delivery::Normal, 0},  // nothing to cut
    {"busy", 8, 0, "-", 0, Delivery::Normal, 0},
    {"gone", 0, 0x11, "-", 0, Delivery::Normal, 0},
    {"notready 2", 2, 0, "02/04/01", 0, Delivery::Normal, 0},
};

class FaultKinds : public ::testing::TestWithParam<KindCase> {};

// The fault hits INQUIRY only: the first passes (after=1), the next two are
// hit (count=2), then it is spent. TEST UNIT READY in between is untouched
// and does not count.
TEST_P(FaultKinds, HitsTheCountedMatchingCommandsOnly) {
    const KindCase& k = GetParam();
    auto dev = make_device("scanner");
    // "notready 2" carries its count as its own argument, so this kind gets no count= option; the
    // others need one to stop after two hits.
    const bool counted = std::string(k.kind).starts_with("notready");
    ctl(*dev, std::string("fault 0x12 ") + k.kind + (counted ? "" : " count=2") + " after=1");

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("INQUIRY " + std::to_string(i));
        // This runs before each INQUIRY on purpose. If the rule counted it, the first one would
        // use up after=1 and INQUIRY 0 would be hit instead of passing.
        EXPECT_EQ(run(*dev, kTur).out.status, 0);
        Result r = inquiry(*dev);
        const bool hit = i == 1 || i == 2;
        if (!hit) {
            EXPECT_EQ(r.out.status, 0);
            EXPECT_EQ(r.out.host_status, 0);
            EXPECT_EQ(r.out.transferred, 96u);
            EXPECT_EQ(r.out.delivery, Delivery::Normal);
            continue;
        }
        EXPECT_EQ(r.out.status, k.status);
        EXPECT_EQ(r.out.host_status, k.host);
        EXPECT_EQ(r.sense(), k.sense);
        EXPECT_EQ(r.out.transferred, k.transferred);
        EXPECT_EQ(r.out.delivery, k.delivery);
        EXPECT_EQ(r.out.extra_delay_ms, k.delay);
        // Only the transferred bytes reach the host's buffer.
        if (k.transferred > 0) {
            EXPECT_EQ(r.data[0], 0x06);
        }
        // The first byte after the transferred ones must still hold the 0xEE fill. With 96 bytes
        // transferred this reads index 96, so the buffer has to be longer than the reply.
        EXPECT_EQ(r.data[k.transferred], 0xEE);
    }
    EXPECT_EQ(ctl(*dev, "faults"), "") << "a spent rule is dropped";
}

// GoogleTest accepts only letters, digits and underscores in these names, hence the mapping:
// "check 03/3a/00" becomes "check_03_3a_00".
INSTANTIATE_TEST_SUITE_P(Kinds, FaultKinds, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.kind))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Faults that answer for the device keep the command from executing; late
// and short faults let it run.
TEST(FaultEffects, OnlyLateAndShortLetTheCommandExecute) {
    const struct {
        const char* kind;
        const char* reserved;
    } kCases[] = {{"hang", "0"}, {"check 05/24/00", "0"}, {"host 0x11", "0"}, {"busy", "0"},
                  {"gone", "0"}, {"notready 1", "0"},     {"late 5", "1"},    {"short 0", "1"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        // A new device per case, because both the reservation and an uncounted rule would carry
        // over into the next one.
        auto dev = make_device("scanner");
        ctl(*dev, std::string("fault 0x16 ") + c.kind);
        run(*dev, kReserve);
        EXPECT_EQ(state_value(*dev, "reserved"), c.reserved);
    }
}

TEST(FaultEffects, NotReadyCoversAnyOpcodeForTheNextCommands) {
    auto dev = make_device("scanner");
    // The 3 counts commands of whatever opcode: TEST UNIT READY, INQUIRY and 0x03 use it up, and
    // the fourth command passes.
    ctl(*dev, "fault any notready 3");
    EXPECT_EQ(run(*dev, kTur).sense(), "02/04/01");
    EXPECT_EQ(inquiry(*dev).sense(), "02/04/01");
    EXPECT_EQ(run(*dev, {0x03, 0, 0, 0, 0, 0}).sense(), "02/04/01") << "even unknown opcodes";
    EXPECT_EQ(run(*dev, kTur).out.status, 0);
}

TEST(FaultEffects, GoneLastsUntilClearedAndWinsOverEarlierRules) {
    auto dev = make_device("disk");
    ctl(*dev, "fault any busy");
    // The rule must count commands that the busy rule answers, or its after=2 would never run out.
    // Commands one and two are busy, and from the third on this later rule takes over.
    ctl(*dev, "fault any gone after=2");
    EXPECT_EQ(run(*dev, kTur).out.status, 8);
    EXPECT_EQ(run(*dev, kTur).out.status, 8);
    // Twenty rounds show that the fault has no built-in count that runs out.
    for (int i = 0; i < 20; ++i) {
        Result r = inquiry(*dev);
        EXPECT_EQ(r.out.host_status, 0x11);
        EXPECT_EQ(r.out.status, 0);
        EXPECT_EQ(r.out.transferred, 0u);
        EXPECT_EQ(r.data[0], 0xEE);
    }
    ctl(*dev, "clear");
    // A full 36-byte reply shows that "clear" dropped the busy rule too, not just the gone one.
    EXPECT_EQ(inquiry(*dev).out.transferred, 36u);
}

TEST(FaultEffects, FirstRuleSetWinsAndTheOtherKeepsItsCount) {
    auto dev = make_device("scanner");
    ctl(*dev, "fault 0x12 busy count=1");
    ctl(*dev, "fault any check 0b/47/00 count=1");
    // Both rules match this INQUIRY, but the one set first answers it and the check rule's single
    // hit is not spent. TEST UNIT READY then takes that hit, and the last INQUIRY finds neither
    // rule left.
    EXPECT_EQ(inquiry(*dev).out.status, 8);
    EXPECT_EQ(run(*dev, kTur).sense(), "0b/47/00");
    EXPECT_EQ(inquiry(*dev).out.status, 0);
}

TEST(FaultEffects, ShortCutsOnlyData) {
    auto dev = make_device("scanner");
    ctl(*dev, "fault any short 0");
    Result tur = run(*dev, kTur);
    EXPECT_EQ(tur.out.host_status, 0) << "a command without data is not cut";
    // The rule has no count, so it is still in force here and cuts the first command that does
    // carry data.
    Result inq = inquiry(*dev);
    EXPECT_EQ(inq.out.host_status, 0x12);
    EXPECT_EQ(inq.out.transferred, 0u);
    EXPECT_EQ(inq.data[0], 0xEE);
}

TEST(FaultEffects, FaultsListShowsRulesWithProgress) {
    auto dev = make_device("scanner");
    ctl(*dev, "fault 0x12 late 40 after=3");
    ctl(*dev, "fault any host 0x11 count=5");
    // The late rule is still waiting out its after=3, so the host rule answers although it was set
    // second. Both rules have seen the command, but one has fired.
    inquiry(*dev);
    EXPECT_EQ(lines(ctl(*dev, "faults")), (std::vector<std::string>{
                                              "fault 0x12 late 40 after=3 seen=1 fired=0",
                                              "fault any host 0x11 count=5 seen=1 fired=1",
                                          }));
    ctl(*dev, "fault clear");
    EXPECT_EQ(ctl(*dev, "faults"), "");
    EXPECT_EQ(state_value(*dev, "faults"), "0");
}

}  // namespace
}  // namespace simtest
