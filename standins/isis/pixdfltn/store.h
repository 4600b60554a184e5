// The tag store of one driver handle: declared tags with their values,
// dependent tags, choice blocks, and the evaluation of the choice chain
// against the current values. Every operation returns 0 or a framework error
// number (PixFrameworkError); the caller makes a status of it. The store also
// keeps the driver errors found in what the driver declared (checks.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "isis/pixstore.h"

namespace pixdfltn {

// A value or an entry: text for ASCII, num/denom for the numeric types
// (denom 1 for SHORT and LONG, always positive once stored).
struct Value {
    bool set = false;
    int32_t num = 0;
    int32_t denom = 1;
    std::string text;
};

struct Tag {
    uint16_t tag = 0;
    uint16_t type = 0;
    Value value;
};

struct Block {
    uint16_t number = 0;
    uint16_t kind = 0;  // PixChoiceKind
    uint16_t type = 0;  // TIFF type of the entries
    uint16_t tag = 0;
    int32_t continuation = 0;
    int32_t target = 0;               // a condition's target block (0: none yet)
    int run = 0;                      // the declaration the block belongs to
    std::vector<Value> entries;       // a list's entries, a condition's value
    Value min, max, step, preferred;  // a range
};

// The outcome of evaluating a tag's choices.
struct Evaluated {
    const Block* block = nullptr;  // null: no block applies, every value of the type
};

// How a forced change reaches the driver: message 800, 801 or 802 for the
// tag with its value; returns the status the driver gave.
using ForcedSend = std::function<int32_t(uint16_t message, uint16_t tag, const Value& value)>;

class Store {
public:
    // Store messages (the driver's messages to the host that need no driver).
    int32_t Message(uint16_t message, int32_t lParam1, PixLParam lParam2);

    int32_t Declare(uint16_t tag, uint16_t type);
    // Sets: message 800, 801 or 802 with its value.
    int32_t Set(uint16_t message, uint16_t tag, const Value& value);

    // A set as the default handling makes it: stored as Set does, then the
    // tag's declared dependents whose values their choices no longer allow
    // are forced to their first allowed value through `send` (the driver,
    // whose set of the dependent comes back here and follows its own
    // dependents). A stored value the change leaves outside its choices
    // otherwise is a driver error; it is reported, not repaired.
    int32_t SetAndFollow(uint16_t message, int32_t lParam1, PixLParam lParam2,
                         const ForcedSend& send);
    // The check after a successful open: every stored value against its
    // choices and the chain's blocks (ChainFaults); each fault a driver error.
    void CheckDeclarations();
    // Faults of the chain as declared: conditions without a target,
    // continuations or targets that point backwards or to the block itself,
    // blocks that no outcome of the conditions reaches.
    std::vector<std::string> ChainFaults() const;
    // The driver errors found so far, in order.
    const std::vector<std::string>& DriverErrors() const { return errors_; }
    // The tags whose stored value the current choices do not allow.
    std::set<uint16_t> OutsideChoices() const;
    // The first allowed value of a tag whose stored value its choices no
    // longer allow (a list's first entry; a range's preferred value when in
    // the range, else its minimum), in the tag's type; none when the value is
    // allowed or nothing is.
    std::optional<Value> Forced(uint16_t tag) const;
    // The tag's current choices as text ("one of: 1, 3", "60/1..600/1 step 5/1").
    std::string DescribeChoices(uint16_t tag) const;

    const std::vector<Tag>& Tags() const { return tags_; }
    const Tag* Find(uint16_t tag) const;
    Evaluated ChoicesOf(uint16_t tag) const;
    bool Allows(uint16_t tag, const Value& value) const;
    std::vector<uint16_t> Dependents(uint16_t tag) const;
    // Text of a value of the given TIFF type: decimal, "num/denom" or the text.
    static std::string Text(const Value& value, uint16_t type);
    // Choice count and the index-th choice of a tag's current choices.
    int32_t Count(uint16_t tag) const;
    std::optional<Value> Choice(uint16_t tag, int32_t index) const;

private:
    Tag* FindMutable(uint16_t tag);
    // Which block applies to each tag now.
    std::map<uint16_t, const Block*> Walk() const;
    bool AllowedBy(const Block* block, const Value& value) const;
    std::optional<Value> FirstAllowed(const Block& block) const;
    bool AllowsStored(const Tag& tag, const Block* block) const;
    void Report(std::string text);

    // The store messages, one function each (Message dispatches).
    int32_t Get(uint16_t message, int32_t lParam1, PixLParam lParam2) const;   // 784, 785
    int32_t SetMessage(uint16_t message, int32_t lParam1, PixLParam lParam2);  // 800-802
    int32_t DependentCount(int32_t lParam1);                                   // 864
    int32_t DependentTag(int32_t lParam1, PixLParam lParam2);                  // 865
    int32_t OpenBlock(int32_t lParam1, PixLParam lParam2);
    int32_t BindBlock(int32_t lParam1, PixLParam lParam2);
    int32_t Entry(uint16_t message, int32_t lParam1, PixLParam lParam2);
    int32_t Condition(int32_t lParam1, PixLParam lParam2);
    int32_t ChoiceCount(int32_t lParam1, PixLParam lParam2) const;  // 1040
    int32_t ChoiceText(int32_t lParam1, PixLParam lParam2) const;   // 1043

    std::vector<Tag> tags_;
    std::map<uint16_t, std::vector<uint16_t>> dependents_;
    std::map<uint16_t, Block> blocks_;
    std::optional<Block> pending_;
    int run_ = 0;
    int lastBound_ = 0;
    std::vector<std::string> errors_;
};

// Numeric comparison of two values of numeric types: <0, 0, >0.
int CompareNumbers(const Value& a, const Value& b);

}  // namespace pixdfltn
