// Values a frontend sets are brought within their options' constraints, as
// SANE frontends expect (scanimage, the backend tester): clamped to a range
// and rounded to its step, the nearest word of a list, a string's case
// mended, with SANE_INFO_INEXACT; only a boolean other than FALSE/TRUE and a
// string outside its list are INVAL. And the depth stays active in colour.
#include <cstring>
#include <vector>

#include "constrain.h"
#include "sane_fixture.h"

namespace sanetest {
namespace {

using lumedra_sane::ConstrainValue;

SANE_Option_Descriptor Word(SANE_Value_Type type, SANE_Int count = 1) {
    SANE_Option_Descriptor d{};
    d.name = "test";
    d.type = type;
    d.size = count * static_cast<SANE_Int>(sizeof(SANE_Word));
    d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    return d;
}

const SANE_Range kStepped = {3, 40, 5};  // 3, 8, ..., 38
const SANE_Range kFixed = {SANE_FIX(-2.5), SANE_FIX(215.9), 0};
const SANE_Word kWords[] = {3, 75, 150, 300};  // the count, then the words

struct WordCase {
    const char* what;
    SANE_Value_Type type;
    int constraint;  // 0 none, 1 stepped range, 2 fixed range, 3 word list
    SANE_Word given, taken;
    SANE_Status status;
};

TEST(ConstrainValue, WordsAreClampedRoundedToTheStepOrTheNearestOfTheList) {
    const WordCase cases[] = {
        {"on a step", SANE_TYPE_INT, 1, 13, 13, SANE_STATUS_GOOD},
        {"below the nearest step", SANE_TYPE_INT, 1, 15, 13, SANE_STATUS_GOOD},
        {"short of half way", SANE_TYPE_INT, 1, 10, 8, SANE_STATUS_GOOD},  // 8 + 2.5 is 10.5
        {"above the nearest step", SANE_TYPE_INT, 1, 11, 13, SANE_STATUS_GOOD},
        {"under the minimum", SANE_TYPE_INT, 1, -1000, 3, SANE_STATUS_GOOD},
        {"over the maximum", SANE_TYPE_INT, 1, 1000, 38, SANE_STATUS_GOOD},
        {"the maximum off the steps", SANE_TYPE_INT, 1, 40, 38, SANE_STATUS_GOOD},
        {"fixed inside", SANE_TYPE_FIXED, 2, SANE_FIX(10.1), SANE_FIX(10.1), SANE_STATUS_GOOD},
        {"fixed beyond", SANE_TYPE_FIXED, 2, SANE_FIX(300.0), SANE_FIX(215.9), SANE_STATUS_GOOD},
        {"fixed under", SANE_TYPE_FIXED, 2, SANE_FIX(-3.0), SANE_FIX(-2.5), SANE_STATUS_GOOD},
        {"a listed word", SANE_TYPE_INT, 3, 150, 150, SANE_STATUS_GOOD},
        {"nearest word", SANE_TYPE_INT, 3, 200, 150, SANE_STATUS_GOOD},
        {"the first of two as near", SANE_TYPE_INT, 3, 225, 150, SANE_STATUS_GOOD},
        {"beyond the list", SANE_TYPE_INT, 3, 1200, 300, SANE_STATUS_GOOD},
        {"under the list", SANE_TYPE_INT, 3, -5, 75, SANE_STATUS_GOOD},
        {"unconstrained", SANE_TYPE_INT, 0, -77, -77, SANE_STATUS_GOOD},
        {"false", SANE_TYPE_BOOL, 0, SANE_FALSE, SANE_FALSE, SANE_STATUS_GOOD},
        {"true", SANE_TYPE_BOOL, 0, SANE_TRUE, SANE_TRUE, SANE_STATUS_GOOD},
        {"a bool of 2", SANE_TYPE_BOOL, 0, 2, 2, SANE_STATUS_INVAL},
        {"a bool of -1", SANE_TYPE_BOOL, 0, -1, -1, SANE_STATUS_INVAL},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.what);
        SANE_Option_Descriptor d = Word(c.type);
        if (c.constraint == 1 || c.constraint == 2) {
            d.constraint_type = SANE_CONSTRAINT_RANGE;
            d.constraint.range = c.constraint == 1 ? &kStepped : &kFixed;
        } else if (c.constraint == 3) {
            d.constraint_type = SANE_CONSTRAINT_WORD_LIST;
            d.constraint.word_list = kWords;
        }
        SANE_Word v = c.given;
        bool changed = true;
        EXPECT_EQ(ConstrainValue(d, &v, &changed), c.status);
        EXPECT_EQ(v, c.taken);
        EXPECT_EQ(changed, c.given != c.taken);
    }
}

// An array (a gamma table) is constrained element by element; one bad
// boolean refuses the whole array.
TEST(ConstrainValue, ArraysElementByElement) {
    SANE_Option_Descriptor d = Word(SANE_TYPE_INT, 4);
    d.constraint_type = SANE_CONSTRAINT_RANGE;
    d.constraint.range = &kStepped;
    SANE_Word table[4] = {3, 9, 100, -4};
    bool changed = false;
    ASSERT_EQ(ConstrainValue(d, table, &changed), SANE_STATUS_GOOD);
    EXPECT_TRUE(changed);
    EXPECT_EQ(std::vector<SANE_Word>(table, table + 4), (std::vector<SANE_Word>{3, 8, 38, 3}));
    SANE_Word exact[4] = {3, 8, 13, 38};
    ASSERT_EQ(ConstrainValue(d, exact, &changed), SANE_STATUS_GOOD);
    EXPECT_FALSE(changed);

    SANE_Option_Descriptor flags = Word(SANE_TYPE_BOOL, 3);
    SANE_Word bools[3] = {SANE_TRUE, 7, SANE_FALSE};
    EXPECT_EQ(ConstrainValue(flags, bools, &changed), SANE_STATUS_INVAL);
}

TEST(ConstrainValue, StringsMatchTheirListRegardlessOfCase) {
    const SANE_String_Const list[] = {"Lineart", "Gray", "Color", nullptr};
    SANE_Option_Descriptor d = Word(SANE_TYPE_STRING);
    d.size = 8;
    d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    d.constraint.string_list = list;
    struct Case {
        const char *given, *taken;
        SANE_Status status;
    };
    const Case cases[] = {{"Gray", "Gray", SANE_STATUS_GOOD},
                          {"cOLOR", "Color", SANE_STATUS_GOOD},
                          {"Grey", "Grey", SANE_STATUS_INVAL},
                          {"", "", SANE_STATUS_INVAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        char buf[8] = {};
        std::strcpy(buf, c.given);
        bool changed = true;
        EXPECT_EQ(ConstrainValue(d, buf, &changed), c.status);
        EXPECT_STREQ(buf, c.taken);
        EXPECT_EQ(changed, std::strcmp(c.given, c.taken) != 0);
    }
}

using Constrain = SaneTest;

// Every constrained option of the m3600f through sane_control_option: the
// value taken, read back and written into the caller's buffer, INEXACT
// beside the option's reload flags.
TEST_F(Constrain, TheBackendTakesTheNearestValueItHas) {
    Init();
    SANE_Handle h = Open("0:2");
    ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);
    const SANE_Word x_max =
        Backend().get_option_descriptor(h, Find(h, "br-x"))->constraint.range->max;
    struct Case {
        const char* option;
        SANE_Word given, taken;
        SANE_Int info;  // besides INEXACT
    };
    const Case cases[] = {
        {"resolution", 601, 600, SANE_INFO_RELOAD_PARAMS},
        {"resolution", 59, 60, SANE_INFO_RELOAD_PARAMS},
        {"resolution", -300, 60, SANE_INFO_RELOAD_PARAMS},
        {"depth", 6, 4, SANE_INFO_RELOAD_PARAMS},  // as near to 4 as to 8: the first
        {"depth", 1, 4, SANE_INFO_RELOAD_PARAMS},
        {"depth", 16, 8, SANE_INFO_RELOAD_PARAMS},
        {"brightness", 128, 127, 0},
        {"contrast", -128, -127, 0},
        {"tl-x", SANE_FIX(216.0), x_max, SANE_INFO_RELOAD_PARAMS},
        {"br-x", SANE_FIX(300.0), x_max, SANE_INFO_RELOAD_PARAMS},
        {"br-y", SANE_FIX(-1.0), 0, SANE_INFO_RELOAD_PARAMS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.given));
        SANE_Word v = c.given;
        SANE_Int info = -1;
        ASSERT_EQ(Backend().control_option(h, Find(h, c.option), SANE_ACTION_SET_VALUE, &v, &info),
                  SANE_STATUS_GOOD);
        EXPECT_EQ(info, c.info | SANE_INFO_INEXACT);
        EXPECT_EQ(v, c.taken);
        EXPECT_EQ(GetWord(h, c.option), c.taken);
        // The value taken, set again, is exact.
        EXPECT_EQ(SetWord(h, c.option, c.taken, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(info, c.info);
    }
    char mode[16] = "gRAY";
    SANE_Int info = 0;
    ASSERT_EQ(Backend().control_option(h, Find(h, "mode"), SANE_ACTION_SET_VALUE, mode, &info),
              SANE_STATUS_GOOD);
    EXPECT_STREQ(mode, "Gray");
    EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT);
}

// Colour keeps the depth active (frontends report an inactive depth in
// colour as the backend's fault): 8, its only value; grey's depth is
// constrained again when colour is left.
TEST_F(Constrain, DepthIsActiveInColourWithItsOneValue) {
    Init();
    SANE_Handle h = Open("0:2");
    ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, "depth", 4), SANE_STATUS_GOOD);
    ASSERT_EQ(SetString(h, "mode", "Color"), SANE_STATUS_GOOD);
    const SANE_Option_Descriptor* d = Backend().get_option_descriptor(h, Find(h, "depth"));
    EXPECT_TRUE(SANE_OPTION_IS_ACTIVE(d->cap));
    EXPECT_TRUE(SANE_OPTION_IS_SETTABLE(d->cap));
    ASSERT_EQ(d->constraint_type, SANE_CONSTRAINT_WORD_LIST);
    EXPECT_EQ(std::vector<SANE_Word>(d->constraint.word_list, d->constraint.word_list + 2),
              (std::vector<SANE_Word>{1, 8}));
    EXPECT_EQ(GetWord(h, "depth"), 8);
    SANE_Int info = 0;
    EXPECT_EQ(SetWord(h, "depth", 4, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(info, SANE_INFO_INEXACT | SANE_INFO_RELOAD_PARAMS);
    EXPECT_EQ(GetWord(h, "depth"), 8);
    const SANE_Parameters p = Parameters(h);
    EXPECT_EQ(p.format, SANE_FRAME_RGB);
    EXPECT_EQ(p.depth, 8);
    ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);
    EXPECT_EQ(GetWord(h, "depth"), 8);
    EXPECT_EQ(Parameters(h).format, SANE_FRAME_GRAY);
    ASSERT_EQ(SetString(h, "mode", "Lineart"), SANE_STATUS_GOOD);
    EXPECT_FALSE(SANE_OPTION_IS_ACTIVE(Backend().get_option_descriptor(h, Find(h, "depth"))->cap));
}

}  // namespace
}  // namespace sanetest
