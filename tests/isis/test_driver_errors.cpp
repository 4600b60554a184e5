// A driver that errs, and the framework that catches it: the fixture driver
// with one fault at a time (its setting "Fault"), forced changes that reach
// the driver, dependents as declared, the chain walked as declared, defaults
// outside the driver's own choices, rational ranges kept whole.
#include <algorithm>
#include <string>
#include <vector>

#include "isis_env.h"

namespace {

using isistest::FrameworkTest;

class DriverErrorTest : public FrameworkTest {
protected:
    // The fixture driver opened with `fault` (fixdrv.cpp lists them).
    std::unique_ptr<isis::Driver> LoadWithFault(const std::string& fault) {
        EXPECT_EQ(PixEnvPut(0, "FIXDRV", "Fault", fault.c_str()), 0);
        return LoadFixture();
    }
    static const char* LastText(isis::Driver& d, uint16_t tag) {
        return Bind<const char* (*)(uint16_t)>(d, "FixtureLastText")(tag);
    }
    static size_t Mentioning(const std::vector<std::string>& errors, const std::string& part) {
        return static_cast<size_t>(std::count_if(errors.begin(), errors.end(), [&](const auto& e) {
            return e.find(part) != std::string::npos;
        }));
    }
};

// A halftone pattern, then 8 bits: the pattern is no longer allowed and the
// framework forces "None" through the driver's PixMain, as a host's 800
// would come; colour forces 8 bits the same way.
TEST_F(DriverErrorTest, ForcedChangesReachTheDriver) {
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->SetText(1280, "Pattern 1").ok());
    ResetCalls(*d);
    ASSERT_TRUE(d->SetNumber(258, 8).ok());
    EXPECT_EQ(Calls(*d, PIX_MSG_SET_STRING, 1280), 1);
    EXPECT_STREQ(LastText(*d, 1280), "None");
    EXPECT_EQ(d->Get(1280)->text, "None");
    EXPECT_EQ(Deepest(*d), 2);  // the host's set and the forced one within it

    ASSERT_TRUE(d->SetNumber(258, 1).ok());
    ResetCalls(*d);
    ASSERT_TRUE(d->SetNumber(277, 3).ok());
    EXPECT_EQ(Calls(*d, PIX_MSG_SET_LONG, 258), 1);
    EXPECT_EQ(Number(*d, 258), 8);
    EXPECT_TRUE(d->DriverErrors().empty()) << d->DriverErrors().front();
}

// The fixture without 277 -> 258: colour leaves 1 bit outside the choices;
// the framework says so and leaves the value as it is.
TEST_F(DriverErrorTest, AValueLeftOutsideByAnUndeclaredDependencyIsReported) {
    auto d = LoadWithFault("undeclared-dependent");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->DriverErrors().empty());
    ResetCalls(*d);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(d->SetNumber(277, 3).ok());
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Calls(*d, PIX_MSG_SET_LONG, 258), 0);
    EXPECT_EQ(Number(*d, 258), 1);
    const std::string expected =
        "tag 258 holds 1, outside its choices (one of: 8), after tag 277 changed, which does not "
        "declare it as a dependent";
    EXPECT_EQ(d->DriverErrors(), std::vector<std::string>{expected});
    EXPECT_NE(stderrText.find("isis: driver error: " + expected + "\n"), std::string::npos)
        << stderrText;
}

// Defaults a driver declares outside its own choices read back as they are,
// and each is a driver error after the open.
TEST_F(DriverErrorTest, DefaultsOutsideTheDriversChoicesAreReportedAfterOpen) {
    auto d = LoadWithFault("bad-defaults");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Number(*d, 277), 7);
    EXPECT_EQ(Number(*d, 258), 2);
    EXPECT_EQ(d->Get(1280)->text, "Pattern 9");
    EXPECT_EQ(Number(*d, 1300), 5);
    EXPECT_EQ(d->DriverErrors(),
              (std::vector<std::string>{
                  "tag 277 holds 7, outside its choices (one of: 1, 3)",
                  "tag 258 holds 2, outside its choices (one of: 1, 4, 8)",
                  "tag 1280 holds \"Pattern 9\", outside its choices (one of: \"None\")",
                  "tag 1300 holds 5, outside its choices (one of: 0, 3, 2)",
              }));
}

// A chain that is not walked as the driver meant it: the tags it leaves
// unreached allow any value, and the blocks at fault are named.
TEST_F(DriverErrorTest, ChainsWalkedOnlyAsDeclaredShowTheirFaults) {
    struct Case {
        const char* fault;
        const char* named;  // one of the errors
        size_t unreached;   // blocks never reached
        const char* bits;   // 258 in grey
        const char* xres;   // 282 in grey
    };
    const Case cases[] = {
        // Block 4 (277) ends the chain: blocks 5 to 23 are never walked.
        {"continuation-0", "block 5 (condition on tag 277) is never reached by the chain", 19,
         "any value", "any value"},
        // The grey depths go back to block 4: the walk ends there in grey,
        // colour goes on through block 6.
        {"continuation-backwards", "block 7 (tag 258) continues at block 4, backwards", 0,
         "one of: 1, 4, 8", "any value"},
    };
    for (const Case& c : cases) {
        auto d = LoadWithFault(c.fault);
        ASSERT_NE(d, nullptr);
        const auto errors = d->DriverErrors();
        EXPECT_EQ(Mentioning(errors, c.named), 1u) << c.fault;
        EXPECT_EQ(Mentioning(errors, "is never reached"), c.unreached) << c.fault;
        EXPECT_EQ(d->ChoicesOf(258).Describe(), c.bits) << c.fault;
        EXPECT_EQ(d->ChoicesOf(282).Describe(), c.xres) << c.fault;
    }
    // The backward chain in colour: block 6 leads on to the resolutions.
    auto d = LoadWithFault("continuation-backwards");
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->SetNumber(277, 3).ok());
    EXPECT_EQ(d->ChoicesOf(282).Describe(), "60..600 step 5");
    EXPECT_EQ(d->ChoicesOf(258).Describe(), "one of: 8");
}

// A resolution range given in halves: 60/2..600/2 step 5/2 is 30..300 in
// steps of 2.5 dpi, for the host and the framework alike.
TEST_F(DriverErrorTest, RationalRangesAreKeptWhole) {
    auto d = LoadWithFault("rational-range");
    ASSERT_NE(d, nullptr);
    const isis::Choices c = d->ChoicesOf(282);
    EXPECT_EQ(c.Describe(), "30..300 step 2.5");
    EXPECT_EQ(c.min, 30);
    EXPECT_EQ(c.max, 300);
    struct Case {
        const char* text;
        int32_t num, denom;
        bool allowed;
    };
    const Case cases[] = {
        {"30", 30, 1, true},      {"45", 45, 1, true},    {"65/2", 65, 2, true},
        {"32.5", 65, 2, true},    {"31", 31, 1, false},   {"300", 300, 1, true},
        {"302.5", 605, 2, false}, {"500", 500, 1, false}, {"600/2", 600, 2, true},
        {"29", 29, 1, false},     {"61/2", 61, 2, false}, {"-60/-2", -60, -2, true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.Allows(k.text), k.allowed) << k.text;
        EXPECT_EQ(c.Allows(isis::Rational{k.num, k.denom}), k.allowed) << k.text;
        const isis::Status s = d->SetRational(282, k.num, k.denom);
        EXPECT_EQ(s.error(), k.allowed ? 0 : PIX_ERR_NOT_ALLOWED) << k.text;
    }
    EXPECT_EQ(d->ChoiceCount(282), 109);
    EXPECT_EQ(d->ChoiceText(282, 1), "65/2");
    EXPECT_TRUE(d->DriverErrors().empty());
}

}  // namespace
