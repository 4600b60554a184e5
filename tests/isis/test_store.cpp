// The tag store on its own: the chain walk where a driver's blocks are odd
// (gaps, cycles, conditions at the end) and the faults it names, changes
// followed through declared dependents, declarations made again, block
// messages with bad arguments.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "store.h"

namespace {

using pixdfltn::Store;

struct Chain {
    Store s;
    int32_t Send(uint16_t message, int32_t l1, PixLParam l2) { return s.Message(message, l1, l2); }
    void Declare(uint16_t tag, uint16_t type) {
        EXPECT_EQ(Send(PIX_MSG_DECLARE, 0, (int32_t{type} << 16) | tag), 0);
    }
    void List(uint16_t tag, int32_t block, int32_t next, std::initializer_list<int32_t> v) {
        EXPECT_EQ(Send(PIX_MSG_CHOICE_OPEN, PIX_CHOICE_LIST << 16,
                       (static_cast<int32_t>(v.size()) << 16) | PIX_TIFF_SHORT),
                  0);
        EXPECT_EQ(Send(PIX_MSG_CHOICE_BIND, (tag << 16) | block, next), 0);
        int32_t i = 0;
        for (int32_t n : v) EXPECT_EQ(Send(PIX_MSG_ENTRY_NUMBER, (i++ << 16) | block, n), 0);
    }
    void Condition(uint16_t tag, int32_t block, int32_t next, int32_t value, int32_t target) {
        EXPECT_EQ(Send(PIX_MSG_CHOICE_OPEN, PIX_CHOICE_CONDITION << 16, (1 << 16) | PIX_TIFF_SHORT),
                  0);
        EXPECT_EQ(Send(PIX_MSG_CHOICE_BIND, (tag << 16) | block, next), 0);
        EXPECT_EQ(Send(PIX_MSG_ENTRY_NUMBER, block, value), 0);
        EXPECT_EQ(Send(PIX_MSG_CHOICE_CONDITION, block, target), 0);
    }
    int32_t Set(uint16_t tag, int32_t v) { return Send(PIX_MSG_SET_LONG, tag, v); }
    uint16_t BlockOf(uint16_t tag) {
        const auto* b = s.ChoicesOf(tag).block;
        return b ? b->number : 0;
    }
};

TEST(Store, WalksOnlyTheChainAsDeclared) {
    Chain c;
    c.Declare(1, PIX_TIFF_SHORT);
    c.Declare(2, PIX_TIFF_SHORT);
    c.Declare(3, PIX_TIFF_SHORT);
    // A group at the end of one chain: 10 condition 1 = 5 -> 11, else 12.
    c.Condition(1, 10, 12, 5, 11);
    c.List(2, 11, 13, {50});
    c.List(2, 12, 13, {60, 61});
    // A chain declared apart, after a gap, that points back at itself: the
    // walk never gets there, so tag 3 allows any value.
    c.List(3, 20, 20, {7});
    EXPECT_EQ(c.BlockOf(2), 12);
    EXPECT_EQ(c.BlockOf(3), 0);
    EXPECT_EQ(c.Set(3, 12345), 0);
    EXPECT_EQ(c.Set(1, 5), 0);
    EXPECT_EQ(c.BlockOf(2), 11);
    EXPECT_EQ(c.s.Find(2)->value.set, false);  // never stored: nothing outside
    EXPECT_EQ(c.Set(2, 60), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(c.Set(2, 50), 0);
    // A plain set changes nothing else: 2 is now outside its choices and
    // would be forced to the first of the other list.
    EXPECT_EQ(c.Set(1, 4), 0);
    EXPECT_EQ(c.s.Find(2)->value.num, 50);
    EXPECT_EQ(c.s.OutsideChoices(), std::set<uint16_t>{2});
    ASSERT_TRUE(c.s.Forced(2));
    EXPECT_EQ(c.s.Forced(2)->num, 60);
    EXPECT_FALSE(c.s.Forced(1));  // no block of its own: any value
    EXPECT_EQ(c.BlockOf(1), 0);
    EXPECT_EQ(c.s.ChainFaults(),
              (std::vector<std::string>{"block 20 (tag 3) continues at block 20, itself",
                                        "block 20 (tag 3) is never reached by the chain"}));
}

// The chain's faults as a driver may declare them: every block is a list of
// tag 1 or a condition on it (value 1).
TEST(Store, ChainFaultsNameTheBlockAndWhatIsWrong) {
    struct BlockSpec {
        bool condition;
        int32_t number, next, target;  // target 0: none named
    };
    struct Case {
        const char* name;
        std::vector<BlockSpec> blocks;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"a group as declared", {{true, 4, 6, 5}, {false, 5, 7, 0}, {false, 6, 7, 0}}, {}},
        {"continuation 0 ends the chain",
         {{false, 4, 0, 0}, {false, 5, 6, 0}},
         {"block 5 (tag 1) is never reached by the chain"}},
        {"backwards",
         {{false, 4, 5, 0}, {false, 5, 4, 0}, {false, 6, 7, 0}},
         {"block 5 (tag 1) continues at block 4, backwards",
          "block 6 (tag 1) is never reached by the chain"}},
        {"a condition without a target",
         {{true, 4, 5, 0}, {false, 5, 6, 0}},
         {"block 4 (condition on tag 1) names no target block"}},
        {"a target at itself",
         {{true, 4, 5, 4}, {false, 5, 6, 0}},
         {"block 4 (condition on tag 1) has its target at block 4, itself"}},
        {"only a condition reaches the block",
         {{true, 4, 6, 5}, {false, 5, 7, 0}, {false, 6, 8, 0}, {false, 7, 8, 0}},
         {}},
    };
    for (const Case& k : cases) {
        Chain c;
        c.Declare(1, PIX_TIFF_SHORT);
        for (const BlockSpec& b : k.blocks) {
            if (!b.condition) {
                c.List(1, b.number, b.next, {1});
                continue;
            }
            EXPECT_EQ(
                c.Send(PIX_MSG_CHOICE_OPEN, PIX_CHOICE_CONDITION << 16, (1 << 16) | PIX_TIFF_SHORT),
                0);
            EXPECT_EQ(c.Send(PIX_MSG_CHOICE_BIND, (1 << 16) | b.number, b.next), 0);
            EXPECT_EQ(c.Send(PIX_MSG_ENTRY_NUMBER, b.number, 1), 0);
            if (b.target) {
                EXPECT_EQ(c.Send(PIX_MSG_CHOICE_CONDITION, b.number, b.target), 0);
            }
        }
        EXPECT_EQ(c.s.ChainFaults(), k.faults) << k.name;
    }
}

// A change followed through the declared dependents: a dependent outside its
// new choices is forced through the send (the driver), which comes back as a
// set of its own; one that is not declared is reported, not repaired.
TEST(Store, ChangesForceDeclaredDependentsAndReportTheOthers) {
    struct Case {
        const char* name;
        bool declared;
        int32_t refusal;  // what the driver answers the forced set (0 takes it)
        int32_t value2;   // tag 2 afterwards
        size_t errors;
    };
    const Case cases[] = {
        {"declared", true, 0, 50, 0},
        {"not declared", false, 0, 60, 1},
        {"the driver refuses", true, PixStatus(PIX_ERR_NESTING, 1), 60, 2},
    };
    for (const Case& k : cases) {
        Chain c;
        c.Declare(1, PIX_TIFF_SHORT);
        c.Declare(2, PIX_TIFF_SHORT);
        if (k.declared) {
            EXPECT_EQ(c.Send(PIX_MSG_DEP_COUNT, (1 << 16) | 1, 0), 0);
            EXPECT_EQ(c.Send(PIX_MSG_DEP_TAG, (0 << 16) | 1, 2), 0);
        }
        c.Condition(1, 10, 12, 5, 11);
        c.List(2, 11, 13, {50});
        c.List(2, 12, 13, {60, 61});
        EXPECT_EQ(c.Set(2, 60), 0);
        std::vector<std::pair<uint16_t, int32_t>> sent;
        pixdfltn::ForcedSend send = [&](uint16_t message, uint16_t tag,
                                        const pixdfltn::Value& v) -> int32_t {
            EXPECT_EQ(message, PIX_MSG_SET_LONG);
            sent.emplace_back(tag, v.num);
            if (k.refusal) return k.refusal;
            return c.s.SetAndFollow(message, tag, v.num, send);
        };
        EXPECT_EQ(c.s.SetAndFollow(PIX_MSG_SET_LONG, 1, 5, send), 0) << k.name;
        EXPECT_EQ(sent, (k.declared ? std::vector<std::pair<uint16_t, int32_t>>{{2, 50}}
                                    : std::vector<std::pair<uint16_t, int32_t>>{}))
            << k.name;
        EXPECT_EQ(c.s.Find(2)->value.num, k.value2) << k.name;
        ASSERT_EQ(c.s.DriverErrors().size(), k.errors) << k.name;
        if (k.errors) {
            EXPECT_NE(c.s.DriverErrors().back().find("tag 2 holds 60"), std::string::npos)
                << c.s.DriverErrors().back();
        }
        if (!k.declared) {
            EXPECT_NE(c.s.DriverErrors()[0].find("after tag 1 changed, which does not declare"),
                      std::string::npos)
                << c.s.DriverErrors()[0];
        }
        // A refused value is no change: nothing to follow, nothing new.
        EXPECT_EQ(c.s.SetAndFollow(PIX_MSG_SET_LONG, 2, 70, send), PIX_ERR_NOT_ALLOWED);
        EXPECT_EQ(c.s.DriverErrors().size(), k.errors) << k.name;
    }
}

TEST(Store, BindingABlockNumberAgainStartsANewDeclaration) {
    Chain c;
    c.Declare(1, PIX_TIFF_SHORT);
    c.List(100, 1, 2, {1});  // a setup block: declares tag 100
    EXPECT_EQ(c.s.Find(100)->type, PIX_TIFF_SHORT);
    c.List(1, 2, 3, {1, 2});
    c.List(1, 3, 4, {1, 2, 3});
    EXPECT_EQ(c.BlockOf(1), 3);
    EXPECT_EQ(c.Set(1, 3), 0);
    // Again from block 2, one block fewer: 3 is gone, 1 stays.
    c.List(1, 2, 3, {1, 2});
    EXPECT_EQ(c.BlockOf(1), 2);
    EXPECT_EQ(c.BlockOf(100), 1);
    // A second declaration keeps the value; another type drops it.
    c.Declare(1, PIX_TIFF_SHORT);
    EXPECT_TRUE(c.s.Find(1)->value.set);
    c.Declare(1, PIX_TIFF_LONG);
    EXPECT_FALSE(c.s.Find(1)->value.set);
}

TEST(Store, BlockMessagesWithBadArgumentsAreRefused) {
    Chain c;
    c.Declare(1, PIX_TIFF_SHORT);
    struct Case {
        uint16_t message;
        int32_t l1;
        PixLParam l2;
        int32_t result;
    };
    const Case cases[] = {
        {PIX_MSG_DECLARE, 0, (9 << 16) | 5, PIX_ERR_BAD_ARGUMENT},             // type 9
        {PIX_MSG_DECLARE, 0, PIX_TIFF_SHORT << 16, PIX_ERR_BAD_ARGUMENT},      // tag 0
        {PIX_MSG_CHOICE_BIND, (1 << 16) | 5, 6, PIX_ERR_BAD_ARGUMENT},         // nothing opened
        {PIX_MSG_CHOICE_OPEN, 3 << 16, PIX_TIFF_SHORT, PIX_ERR_BAD_ARGUMENT},  // kind 3
        {PIX_MSG_CHOICE_OPEN, PIX_CHOICE_RANGE << 16, PIX_TIFF_ASCII, PIX_ERR_BAD_ARGUMENT},
        {PIX_MSG_CHOICE_OPEN, PIX_CHOICE_LIST << 16, (2000 << 16) | 3, PIX_ERR_BAD_ARGUMENT},
        {PIX_MSG_CHOICE_OPEN, PIX_CHOICE_LIST << 16, (2 << 16) | PIX_TIFF_SHORT, 0},
        {PIX_MSG_CHOICE_BIND, (1 << 16) | 0, 6, PIX_ERR_BAD_ARGUMENT},  // block 0
        {PIX_MSG_CHOICE_OPEN, PIX_CHOICE_LIST << 16, (2 << 16) | PIX_TIFF_SHORT, 0},
        {PIX_MSG_CHOICE_BIND, (1 << 16) | 5, 6, 0},
        {PIX_MSG_ENTRY_NUMBER, (2 << 16) | 5, 1, PIX_ERR_BAD_ARGUMENT},  // index 2 of 2
        {PIX_MSG_ENTRY_NUMBER, (1 << 16) | 9, 1, PIX_ERR_BAD_ARGUMENT},  // no block 9
        {PIX_MSG_ENTRY_STRING, 5, 0, PIX_ERR_WRONG_TYPE},
        {PIX_MSG_ENTRY_RATIONAL, 5, 0, PIX_ERR_WRONG_TYPE},
        {PIX_MSG_CHOICE_CONDITION, 5, 6, PIX_ERR_BAD_ARGUMENT},     // not a condition
        {PIX_MSG_DEP_TAG, (0 << 16) | 1, 2, PIX_ERR_BAD_ARGUMENT},  // no count given
        {PIX_MSG_DEP_COUNT, (1 << 16) | 1, 0, 0},
        {PIX_MSG_DEP_TAG, (1 << 16) | 1, 2, PIX_ERR_BAD_ARGUMENT},  // index 1 of 1
        {PIX_MSG_CHOICE_COUNT, 1, 0, PIX_ERR_BAD_ARGUMENT},
        {PIX_MSG_CHOICE_TEXT, 1, 0, PIX_ERR_BAD_ARGUMENT},
        {PIX_MSG_SET_LONG, 70000, 1, PIX_ERR_UNKNOWN_TAG},
        {999, 0, 0, PIX_ERR_NOT_SUPPORTED},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.Send(k.message, k.l1, k.l2), k.result) << k.message << " " << k.l1;
    }
    // Block 5's entries were never given: nothing is allowed yet.
    EXPECT_EQ(c.Set(1, 0), PIX_ERR_NOT_ALLOWED);
}

TEST(Store, RationalRangesCompareValues) {
    Chain c;
    c.Declare(282, PIX_TIFF_RATIONAL);
    EXPECT_EQ(c.Send(PIX_MSG_CHOICE_OPEN, PIX_CHOICE_RANGE << 16, PIX_TIFF_RATIONAL), 0);
    EXPECT_EQ(c.Send(PIX_MSG_CHOICE_BIND, (282 << 16) | 4, 5), 0);
    const PIXRATUNION min{60, 1}, max{1200, 2}, step{10, 2}, zero{1, 0};
    for (auto [index, r] : {std::pair{PIX_RANGE_MIN, &min}, std::pair{PIX_RANGE_MAX, &max},
                            std::pair{PIX_RANGE_STEP, &step}}) {
        EXPECT_EQ(c.Send(PIX_MSG_ENTRY_RATIONAL, static_cast<int32_t>(index << 16) | 4,
                         reinterpret_cast<PixLParam>(r)),
                  0);
    }
    EXPECT_EQ(c.Send(PIX_MSG_ENTRY_RATIONAL, 4, reinterpret_cast<PixLParam>(&zero)),
              PIX_ERR_BAD_ARGUMENT);
    struct Case {
        int32_t num, denom;
        bool allowed;
    };
    const Case cases[] = {{300, 1, true},        {600, 1, true},        {601, 1, false},
                          {59, 1, false},        {121, 2, false},       {130, 2, true},
                          {65, 1, true},         {62, 1, false},        {-300, -1, true},
                          {INT32_MAX, 1, false}, {INT32_MIN, -1, false}};
    for (const Case& k : cases) {
        const PIXRATUNION r{k.num, k.denom};
        EXPECT_EQ(c.Send(PIX_MSG_SET_RATIONAL, 282, reinterpret_cast<PixLParam>(&r)),
                  k.allowed ? 0 : PIX_ERR_NOT_ALLOWED)
            << k.num << "/" << k.denom;
    }
    EXPECT_EQ(c.s.Count(282), 109);
    EXPECT_FALSE(c.s.Choice(282, 109).has_value());
    // A list of numbers bound to a text tag allows no text.
    c.Declare(1280, PIX_TIFF_ASCII);
    c.List(1280, 5, 6, {0});
    EXPECT_EQ(c.Send(PIX_MSG_SET_STRING, 1280, reinterpret_cast<PixLParam>("")),
              PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Store::Text(*c.s.Choice(282, 1), PIX_TIFF_RATIONAL), "65/1");
}

}  // namespace
