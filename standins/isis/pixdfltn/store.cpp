/*
 * Keeps what a driver declares about its tags and answers the messages that read or change it.
 * Store::Message unpacks nothing itself but hands each message to a handler, which splits the
 * packed words, checks them and returns 0 or a negative error number. A choice block is built in
 * order: opened into pending_, bound to a number and tag in blocks_, then filled with entries and,
 * for a condition, a target. Nothing evaluated is cached: each question about choices walks the
 * chain of blocks again with the tags' current values, so a set can change which block applies to
 * other tags. A set is stored only after its type, number range and choices have been checked.
 */
#include "store.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace pixdfltn {

namespace {

// DependentCount uses the same limit for a list of dependents. The count field in a message has 16
// bits and could otherwise ask for 65535 slots.
constexpr int32_t kMaxEntries = 1024;  // entries of one block

bool ValidType(uint32_t type) {
    return type == PIX_TIFF_ASCII || type == PIX_TIFF_SHORT || type == PIX_TIFF_LONG ||
           type == PIX_TIFF_RATIONAL;
}

// Reads no more than 255 characters of the driver's string, so a stored text with its terminator
// fits into a buffer of PIX_VALUE_SIZE.
std::string CutText(const char* text) {
    const size_t n = strnlen(text, PIX_VALUE_SIZE - 1);
    return std::string(text, n);
}

// A rational with a positive denominator; false for a zero denominator.
bool Normalise(Value& v) {
    // CompareNumbers and OnStep rely on denominators above zero, so the sign is moved to the
    // numerator: 3/-4 is kept as -3/4.
    if (v.denom == 0) return false;
    if (v.denom < 0) {
        // INT32_MIN has no positive counterpart in 32 bits, so negating it would overflow; such a
        // rational is refused.
        if (v.denom == INT32_MIN || v.num == INT32_MIN) return false;
        v.denom = -v.denom;
        v.num = -v.num;
    }
    return true;
}

// (value - min) / step is a whole number, with 64-bit arithmetic; false when
// the numbers do not fit.
bool OnStep(const Value& v, const Value& min, const Value& step) {
    // Without a positive step there is no grid, and the bounds alone decide.
    if (!step.set || step.num <= 0) return true;
    // Example: value 5/4, minimum 1/2, step 1/4. a is 10 and b is 4, so diff is 6; numer is 6 * 4
    // = 24 and denom is 4 * 2 * 1 = 8. 24 divides by 8 without remainder, so the value is the
    // third step above the minimum.
    int64_t a = 0, b = 0, diff = 0, numer = 0, denom = 0;
    // v - min = (v.num * min.denom - min.num * v.denom) / (v.denom * min.denom)
    if (__builtin_mul_overflow(int64_t{v.num}, int64_t{min.denom}, &a) ||
        __builtin_mul_overflow(int64_t{min.num}, int64_t{v.denom}, &b) ||
        __builtin_sub_overflow(a, b, &diff) ||
        __builtin_mul_overflow(diff, int64_t{step.denom}, &numer) ||
        __builtin_mul_overflow(int64_t{v.denom} * min.denom, int64_t{step.num}, &denom)) {
        // A product that overflows counts as off the step, so the value is refused and no wrapped
        // number is compared.
        return false;
    }
    return denom != 0 && numer % denom == 0;
}

}  // namespace

// Compares by cross-multiplying, which avoids rounding: 1/2 and 2/4 both give 4 and are equal.
// Products of two 32-bit numbers fit into 64 bits. The order holds only for positive denominators;
// see Normalise.
int CompareNumbers(const Value& a, const Value& b) {
    const int64_t l = int64_t{a.num} * b.denom;
    const int64_t r = int64_t{b.num} * a.denom;
    return l < r ? -1 : (l > r ? 1 : 0);
}

// A value that was never set gives an empty string, not 0. A rational is written as stored,
// without reducing it: 600/2 stays 600/2.
std::string Store::Text(const Value& value, uint16_t type) {
    if (!value.set) return {};
    if (type == PIX_TIFF_ASCII) return value.text;
    if (type == PIX_TIFF_RATIONAL) {
        return std::to_string(value.num) + "/" + std::to_string(value.denom);
    }
    return std::to_string(value.num);
}

// The result points into tags_, so do not keep it across a call that may declare tags.
const Tag* Store::Find(uint16_t tag) const {
    for (const Tag& t : tags_) {
        if (t.tag == tag) return &t;
    }
    return nullptr;
}

Tag* Store::FindMutable(uint16_t tag) { return const_cast<Tag*>(Find(tag)); }

int32_t Store::Declare(uint16_t tag, uint16_t type) {
    // Tag 0 cannot be declared. An unfilled slot in a list of dependents holds 0, and this is why
    // such a slot never finds a tag to force.
    if (tag == 0 || !ValidType(type)) return PIX_ERR_BAD_ARGUMENT;
    if (Tag* t = FindMutable(tag)) {
        // A second declaration keeps the value unless the type changes.
        if (t->type != type) {
            t->type = type;
            // The old value has the form of the old type, for example text in a tag that is now a
            // number, so the tag goes back to unset.
            t->value = Value{};
        }
        return 0;
    }
    tags_.push_back(Tag{tag, type, Value{}});
    return 0;
}

// Returns a copy: SetAndFollow runs through it while forced changes go to the driver, which may
// declare its dependents anew in the meantime. A tag without a declaration gives an empty list.
std::vector<uint16_t> Store::Dependents(uint16_t tag) const {
    const auto it = dependents_.find(tag);
    return it == dependents_.end() ? std::vector<uint16_t>{} : it->second;
}

// The chain: from the lowest block, a plain block applies to its tag and the
// walk goes on at its continuation; a condition goes on at its target when
// its tag's current value equals the condition's value, else at its
// continuation. The last block reached for a tag is the one that applies.
// The walk follows exactly what the driver declared: a continuation to a
// block that does not exist ends it, and so does one that points backwards
// or at the block itself (a driver error, ChainFaults), so a wrong chain
// leaves tags unreached, and those allow any value.
std::map<uint16_t, const Block*> Store::Walk() const {
    // The pointers lead into blocks_ and hold until BindBlock drops or replaces the block.
    std::map<uint16_t, const Block*> applied;
    if (blocks_.empty()) return applied;
    int32_t at = blocks_.begin()->first;
    for (;;) {
        const auto it = blocks_.find(static_cast<uint16_t>(at));
        // The cast in the lookup keeps only 16 bits, so block 65537 would be found as block 1; the
        // range check on the uncut number prevents that.
        if (at <= 0 || at > 0xFFFF || it == blocks_.end()) break;
        const Block& b = it->second;
        int32_t next = b.continuation;
        if (b.kind == PIX_CHOICE_CONDITION) {
            // The condition is false when its tag is undeclared or unset, its own value was not
            // given, or it has no target. The walk then goes on at the continuation.
            bool equal = false;
            const Tag* t = Find(b.tag);
            if (t && t->value.set && !b.entries.empty() && b.entries[0].set && b.target > 0) {
                const Value& c = b.entries[0];
                if (t->type == PIX_TIFF_ASCII || b.type == PIX_TIFF_ASCII) {
                    // Text equals only text, character by character. A text condition on a numeric
                    // tag is never met.
                    equal = t->type == b.type && t->value.text == c.text;
                } else {
                    // Numeric types compare by value, so a tag holding 300 meets a condition given
                    // as 300/1.
                    equal = CompareNumbers(t->value, c) == 0;
                }
            }
            if (equal) next = b.target;
        } else {
            // A later block replaces an earlier one for the same tag. With blocks 1 and 4 both for
            // tag 256 and both reached, block 4 applies.
            applied[b.tag] = &b;
        }
        // Each step must go to a higher number, so the walk ends even if the driver declared a
        // loop. A continuation of 0 ends the chain here as well.
        if (next <= at) break;
        at = next;
    }
    return applied;
}

// Evaluates the whole chain on each call, so the answer follows the values of this moment. A null
// block means that no reached block applies to the tag.
Evaluated Store::ChoicesOf(uint16_t tag) const {
    const auto applied = Walk();
    const auto it = applied.find(tag);
    return Evaluated{it == applied.end() ? nullptr : it->second};
}

// Compares values only; Allows and AllowsStored first make sure that tag and block are both text
// or both numeric. No block means that any value will do.
bool Store::AllowedBy(const Block* block, const Value& value) const {
    if (!block) return true;
    if (block->kind == PIX_CHOICE_LIST) {
        for (const Value& e : block->entries) {
            // Slots that were sized but never filled match nothing, so a list without given
            // entries allows no value.
            if (!e.set) continue;
            if (block->type == PIX_TIFF_ASCII) {
                if (e.text == value.text) return true;
            } else if (CompareNumbers(e, value) == 0) {
                return true;
            }
        }
        return false;
    }
    if (block->kind == PIX_CHOICE_RANGE) {
        // A bound that was not given leaves its side of the range open.
        if (block->min.set && CompareNumbers(value, block->min) < 0) return false;
        if (block->max.set && CompareNumbers(value, block->max) > 0) return false;
        // Without a minimum the steps count from 0: a step of 5 then allows 10 and -5 but not 12.
        const Value base = block->min.set ? block->min : Value{true, 0, 1, {}};
        return OnStep(value, base, block->step);
    }
    return false;
}

// A block whose entries are text for a numeric tag, or numbers for a text
// tag, allows nothing.
bool Store::Allows(uint16_t tag, const Value& value) const {
    // Serves values not yet stored. The chain is evaluated with the tag's present value, so a
    // condition that tests this same tag sees the old value, not the one being checked.
    const Block* block = ChoicesOf(tag).block;
    const Tag* t = Find(tag);
    if (block && t && (block->type == PIX_TIFF_ASCII) != (t->type == PIX_TIFF_ASCII)) {
        return false;
    }
    return AllowedBy(block, value);
}

// Supplies the value that Forced puts in place of one no longer allowed. Empty means there is no
// candidate, and the dependent is then left as it is.
std::optional<Value> Store::FirstAllowed(const Block& block) const {
    if (block.kind == PIX_CHOICE_LIST) {
        for (const Value& e : block.entries) {
            if (e.set) return e;
        }
        return std::nullopt;
    }
    // The preferred value is checked only now, since the driver may give it before the bounds.
    // With 100 to 300 and a preferred 50, the minimum 100 is taken instead. The maximum is not
    // tried.
    if (block.preferred.set && AllowedBy(&block, block.preferred)) return block.preferred;
    if (block.min.set && AllowedBy(&block, block.min)) return block.min;
    return std::nullopt;
}

// Works on a copy and assigns it last, so every refusal leaves the tag's former value in place.
int32_t Store::Set(uint16_t message, uint16_t tag, const Value& value) {
    Tag* t = FindMutable(tag);
    if (!t) return PIX_ERR_UNKNOWN_TAG;
    // The message must match the declared type exactly: a whole number sent to a RATIONAL tag is
    // refused, not converted.
    const bool fits =
        (message == PIX_MSG_SET_STRING && t->type == PIX_TIFF_ASCII) ||
        (message == PIX_MSG_SET_LONG && (t->type == PIX_TIFF_SHORT || t->type == PIX_TIFF_LONG)) ||
        (message == PIX_MSG_SET_RATIONAL && t->type == PIX_TIFF_RATIONAL);
    if (!fits) return PIX_ERR_WRONG_TYPE;
    Value v = value;
    v.set = true;
    if (t->type == PIX_TIFF_ASCII) {
        // The unused half of the value gets a fixed content, so PIXTAGINFO reports 0 and 1 for the
        // number of a text tag.
        v.num = 0;
        v.denom = 1;
    } else {
        v.text.clear();
        if (!Normalise(v)) return PIX_ERR_NOT_ALLOWED;
        // A SHORT holds 0 to 65535; -1 and 65536 are refused, not wrapped.
        if (t->type == PIX_TIFF_SHORT && (v.num < 0 || v.num > 0xFFFF)) return PIX_ERR_NOT_ALLOWED;
    }
    // This comes after Normalise because the comparisons need a positive denominator.
    if (!Allows(tag, v)) return PIX_ERR_NOT_ALLOWED;
    t->value = v;
    return 0;
}

// For a list this counts slots, including ones not filled. For a range it is the number of values
// from minimum to maximum, or 0 when a bound is missing or the maximum lies below the minimum.
int32_t Store::Count(uint16_t tag) const {
    const Block* b = ChoicesOf(tag).block;
    if (!b) return 0;
    if (b->kind == PIX_CHOICE_LIST) return static_cast<int32_t>(b->entries.size());
    if (!b->min.set || !b->max.set || CompareNumbers(b->max, b->min) < 0) return 0;
    // (max - min) / step + 1, in the common denominator.
    const int64_t span = int64_t{b->max.num} * b->min.denom - int64_t{b->min.num} * b->max.denom;
    const int64_t spanDenom = int64_t{b->max.denom} * b->min.denom;
    if (!b->step.set || b->step.num <= 0) {
        // With whole bounds the values are one apart, so 1 to 5 gives 5. Fractional bounds without
        // a step have no natural next value, and only the minimum counts. The cap keeps a very
        // wide range from overflowing the result.
        return spanDenom == 1 ? static_cast<int32_t>(std::min<int64_t>(span + 1, INT32_MAX)) : 1;
    }
    // span / spanDenom / (step.num / step.denom)
    const double steps =
        static_cast<double>(span) * b->step.denom / (static_cast<double>(spanDenom) * b->step.num);
    // The conversion drops the fraction: 100 to 310 in steps of 50 gives 210 / 50 + 1 = 5.2, so 5
    // values, the last being 300.
    return static_cast<int32_t>(std::min<double>(steps + 1, INT32_MAX));
}

std::optional<Value> Store::Choice(uint16_t tag, int32_t index) const {
    const Block* b = ChoicesOf(tag).block;
    // Count gives 0 for a range with a missing bound, so past this check both minimum and maximum
    // are set.
    if (!b || index < 0 || index >= Count(tag)) return std::nullopt;
    // The entry may be an unfilled slot; its set flag tells the caller.
    if (b->kind == PIX_CHOICE_LIST) return b->entries[static_cast<size_t>(index)];
    // min + index * step, kept in the denominator of min times that of step.
    Value v;
    v.set = true;
    const int64_t stepNum = b->step.set && b->step.num > 0 ? b->step.num : 1;
    const int64_t stepDenom = b->step.set && b->step.num > 0 ? b->step.denom : 1;
    // Example: minimum 1/2, step 1/4, index 3. denom is 2 * 4 = 8, offset is 3 * 1 * 2 = 6, and
    // num is 1 * 4 + 6 = 10, so 10/8 is reduced to 5/4.
    const int64_t denom = int64_t{b->min.denom} * stepDenom;
    int64_t offset = 0, num = 0;
    if (__builtin_mul_overflow(int64_t{index} * stepNum, int64_t{b->min.denom}, &offset) ||
        __builtin_add_overflow(int64_t{b->min.num} * stepDenom, offset, &num) ||
        denom > INT32_MAX || num > INT32_MAX || num < INT32_MIN) {
        // The size is checked before reducing, so a value whose unreduced form exceeds 32 bits is
        // not offered.
        return std::nullopt;
    }
    // In lowest terms: 130/4 is given as 65/2.
    const int64_t common = std::max<int64_t>(std::gcd(num, denom), 1);
    v.num = static_cast<int32_t>(num / common);
    v.denom = static_cast<int32_t>(denom / common);
    return v;
}

// ---- block messages --------------------------------------------------------

int32_t Store::OpenBlock(int32_t lParam1, PixLParam lParam2) {
    // The kind is in the high word of lParam1; lParam2 has the entry type in its low word and the
    // number of entries in its high word.
    const uint32_t kind = static_cast<uint32_t>(lParam1) >> 16;
    const uint32_t type = static_cast<uint32_t>(lParam2) & 0xFFFFu;
    const int32_t count = static_cast<int32_t>((static_cast<uint32_t>(lParam2) >> 16) & 0xFFFFu);
    if ((kind != PIX_CHOICE_CONDITION && kind != PIX_CHOICE_RANGE && kind != PIX_CHOICE_LIST) ||
        !ValidType(type) || count > kMaxEntries ||
        (kind == PIX_CHOICE_RANGE && type == PIX_TIFF_ASCII)) {
        // Drops a block opened earlier, so that a bind after a failed open fails too and does not
        // bind the wrong block.
        pending_.reset();
        return PIX_ERR_BAD_ARGUMENT;
    }
    Block b;
    b.kind = static_cast<uint16_t>(kind);
    b.type = static_cast<uint16_t>(type);
    // The slots start out unset and are filled by Entry after binding. A range needs none, as it
    // has its own fields.
    if (kind == PIX_CHOICE_LIST) b.entries.resize(static_cast<size_t>(count));
    // The single entry is the value the condition compares with; the count in the message is
    // ignored for this kind.
    if (kind == PIX_CHOICE_CONDITION) b.entries.resize(1);
    pending_ = b;
    return 0;
}

// Binding a block number again starts a new declaration: the blocks of the
// declaration that held that number, from that number on, are dropped (a
// driver that opens again rebuilds its scan tags' chain from the same number
// while the setup blocks below it stay). A block bound to a tag that was never
// declared declares it with the block's type.
int32_t Store::BindBlock(int32_t lParam1, PixLParam lParam2) {
    const uint16_t tag = static_cast<uint16_t>(static_cast<uint32_t>(lParam1) >> 16);
    const uint16_t number = static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
    if (!pending_ || tag == 0 || number == 0 || lParam2 < 0 || lParam2 > 0xFFFF) {
        return PIX_ERR_BAD_ARGUMENT;
    }
    // A number not above the last one bound starts a new run. Example: blocks 1, 2, 10 and 11 are
    // run 1; binding 10 again starts run 2 and drops 10 and 11, while 1 and 2 stay. Binding 11
    // next continues run 2.
    if (number <= lastBound_ || run_ == 0) ++run_;
    lastBound_ = number;
    if (const auto old = blocks_.find(number); old != blocks_.end()) {
        const int oldRun = old->second.run;
        // Only blocks of the old block's run are erased; higher numbers bound in another run
        // remain.
        for (auto it = blocks_.lower_bound(number); it != blocks_.end();) {
            it = it->second.run == oldRun ? blocks_.erase(it) : std::next(it);
        }
    }
    Block b = *pending_;
    // An opened block can be bound once, so the next bind needs its own open. A bind refused above
    // leaves it pending.
    pending_.reset();
    b.number = number;
    b.tag = tag;
    // Whether the continuation exists or points forwards is not checked, since later blocks are
    // usually bound after this one; Walk and ChainFaults deal with it.
    b.continuation = static_cast<int32_t>(lParam2);
    b.run = run_;
    if (!Find(tag)) Declare(tag, b.type);
    blocks_[number] = std::move(b);
    return 0;
}

// Fills a block that is already bound: the low word of lParam1 is the block number, the high word
// the entry. The message must fit the block's type, which is checked before lParam2 is used as a
// number or a pointer.
int32_t Store::Entry(uint16_t message, int32_t lParam1, PixLParam lParam2) {
    const uint32_t index = static_cast<uint32_t>(lParam1) >> 16;
    const uint16_t number = static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
    const auto it = blocks_.find(number);
    if (it == blocks_.end()) return PIX_ERR_BAD_ARGUMENT;
    Block& b = it->second;
    Value v;
    v.set = true;
    switch (message) {
        case PIX_MSG_ENTRY_NUMBER:
            if (b.type != PIX_TIFF_SHORT && b.type != PIX_TIFF_LONG) return PIX_ERR_WRONG_TYPE;
            if (lParam2 < INT32_MIN || lParam2 > INT32_MAX) return PIX_ERR_BAD_ARGUMENT;
            v.num = static_cast<int32_t>(lParam2);
            break;
        case PIX_MSG_ENTRY_RATIONAL: {
            if (b.type != PIX_TIFF_RATIONAL) return PIX_ERR_WRONG_TYPE;
            const auto* r = reinterpret_cast<const PIXRATUNION*>(lParam2);
            if (!r) return PIX_ERR_BAD_ARGUMENT;
            v.num = r->Num;
            v.denom = r->Denom;
            if (!Normalise(v)) return PIX_ERR_BAD_ARGUMENT;
            break;
        }
        default: {
            if (b.type != PIX_TIFF_ASCII) return PIX_ERR_WRONG_TYPE;
            const auto* s = reinterpret_cast<const char*>(lParam2);
            if (!s) return PIX_ERR_BAD_ARGUMENT;
            v.text = CutText(s);
            break;
        }
    }
    // In a range the index names a role and not a position, with 0 for the preferred value. The
    // parts may come in any order, as they are not compared with each other here.
    if (b.kind == PIX_CHOICE_RANGE) {
        switch (index) {
            case PIX_RANGE_MIN:
                b.min = v;
                return 0;
            case PIX_RANGE_MAX:
                b.max = v;
                return 0;
            case PIX_RANGE_STEP:
                b.step = v;
                return 0;
            case 0:
                b.preferred = v;
                return 0;
            default:
                return PIX_ERR_BAD_ARGUMENT;
        }
    }
    // Also covers conditions, which have one slot, so that only index 0 is accepted for them.
    if (index >= b.entries.size()) return PIX_ERR_BAD_ARGUMENT;
    b.entries[index] = v;
    return 0;
}

int32_t Store::Condition(int32_t lParam1, PixLParam lParam2) {
    const auto it = lParam1 > 0 && lParam1 <= 0xFFFF ? blocks_.find(static_cast<uint16_t>(lParam1))
                                                     : blocks_.end();
    // The target must be a valid block number but need not be bound yet. Until one is given, Walk
    // treats the condition as not met.
    if (it == blocks_.end() || it->second.kind != PIX_CHOICE_CONDITION || lParam2 <= 0 ||
        lParam2 > 0xFFFF) {
        return PIX_ERR_BAD_ARGUMENT;
    }
    it->second.target = static_cast<int32_t>(lParam2);
    return 0;
}

int32_t Store::Get(uint16_t message, int32_t lParam1, PixLParam lParam2) const {
    const Tag* t =
        lParam1 > 0 && lParam1 <= 0xFFFF ? Find(static_cast<uint16_t>(lParam1)) : nullptr;
    if (!t) return PIX_ERR_UNKNOWN_TAG;
    if (!lParam2) return PIX_ERR_BAD_ARGUMENT;
    if (message == PIX_MSG_GET_LONG) {
        // Types are not converted on reading either. A declared tag without a value succeeds and
        // reads as 0, or as 0/1 for a rational.
        if (t->type != PIX_TIFF_SHORT && t->type != PIX_TIFF_LONG) return PIX_ERR_WRONG_TYPE;
        *reinterpret_cast<int32_t*>(lParam2) = t->value.set ? t->value.num : 0;
    } else {
        if (t->type != PIX_TIFF_RATIONAL) return PIX_ERR_WRONG_TYPE;
        auto* r = reinterpret_cast<PIXRATUNION*>(lParam2);
        r->Num = t->value.set ? t->value.num : 0;
        r->Denom = t->value.set ? t->value.denom : 1;
    }
    return 0;
}

// Turns the message's parameter into a Value; type, sign and choices are left to Set. The pointers
// are read only during the call, and the text is copied.
int32_t Store::SetMessage(uint16_t message, int32_t lParam1, PixLParam lParam2) {
    if (lParam1 <= 0 || lParam1 > 0xFFFF) return PIX_ERR_UNKNOWN_TAG;
    Value v;
    if (message == PIX_MSG_SET_STRING) {
        const auto* s = reinterpret_cast<const char*>(lParam2);
        if (!s) return PIX_ERR_BAD_ARGUMENT;
        v.text = CutText(s);
    } else if (message == PIX_MSG_SET_LONG) {
        // A number beyond 32 bits is refused here, because the cast below would cut it to a
        // different value.
        if (lParam2 < INT32_MIN || lParam2 > INT32_MAX) return PIX_ERR_NOT_ALLOWED;
        v.num = static_cast<int32_t>(lParam2);
    } else {
        const auto* r = reinterpret_cast<const PIXRATUNION*>(lParam2);
        if (!r) return PIX_ERR_BAD_ARGUMENT;
        v.num = r->Num;
        v.denom = r->Denom;
    }
    return Set(message, static_cast<uint16_t>(lParam1), v);
}

int32_t Store::DependentCount(int32_t lParam1) {
    const uint16_t owner = static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
    const uint32_t count = static_cast<uint32_t>(lParam1) >> 16;
    if (owner == 0 || count > kMaxEntries) return PIX_ERR_BAD_ARGUMENT;
    // Replaces the former list by zeros, so each tag has to be sent again with DependentTag; a
    // count of 0 clears it. For lParam1 0x00020100 the owner is 256 and the count 2. The owner
    // need not be declared.
    dependents_[owner].assign(count, 0);
    return 0;
}

int32_t Store::DependentTag(int32_t lParam1, PixLParam lParam2) {
    const uint16_t owner = static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
    const uint32_t index = static_cast<uint32_t>(lParam1) >> 16;
    const auto it = dependents_.find(owner);
    // The count has to come first, because it creates the slots; the list does not grow here.
    if (it == dependents_.end() || index >= it->second.size() || lParam2 <= 0 || lParam2 > 0xFFFF) {
        return PIX_ERR_BAD_ARGUMENT;
    }
    it->second[index] = static_cast<uint16_t>(lParam2);
    return 0;
}

int32_t Store::ChoiceCount(int32_t lParam1, PixLParam lParam2) const {
    const uint16_t tag = static_cast<uint16_t>(lParam1);
    // An undeclared tag is an error, while a declared tag without a block succeeds with a count of
    // 0.
    if (lParam1 <= 0 || lParam1 > 0xFFFF || !Find(tag)) return PIX_ERR_UNKNOWN_TAG;
    if (!lParam2) return PIX_ERR_BAD_ARGUMENT;
    *reinterpret_cast<int32_t*>(lParam2) = Count(tag);
    return 0;
}

int32_t Store::ChoiceText(int32_t lParam1, PixLParam lParam2) const {
    const uint16_t owner = static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
    const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(lParam1) >> 16);
    auto* buffer = reinterpret_cast<char*>(lParam2);
    if (!buffer) return PIX_ERR_BAD_ARGUMENT;
    // Emptied before the lookups, so an unknown tag or index leaves an empty string. The caller's
    // buffer must hold PIX_TEXT_SIZE bytes.
    buffer[0] = '\0';
    const Tag* t = Find(owner);
    if (!t) return PIX_ERR_UNKNOWN_TAG;
    const std::optional<Value> v = Choice(owner, index);
    if (!v) return PIX_ERR_BAD_ARGUMENT;
    const Block* b = ChoicesOf(owner).block;
    // Formatted by the block's type, which can differ from the tag's: a rational block on a LONG
    // tag gives 300/1. An unfilled list slot gives an empty text and still succeeds.
    const std::string text = Text(*v, b ? b->type : t->type);
    const size_t n = std::min(text.size(), static_cast<size_t>(PIX_TEXT_SIZE - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 0;
}

int32_t Store::Message(uint16_t message, int32_t lParam1, PixLParam lParam2) {
    switch (message) {
        case PIX_MSG_DECLARE:
            // The tag is in the low word of lParam2 and its type in the high word; lParam1 is not
            // used.
            return Declare(
                static_cast<uint16_t>(static_cast<uintptr_t>(lParam2) & 0xFFFFu),
                static_cast<uint16_t>((static_cast<uintptr_t>(lParam2) >> 16) & 0xFFFFu));
        case PIX_MSG_GET_LONG:
        case PIX_MSG_GET_RATIONAL:
            return Get(message, lParam1, lParam2);
        case PIX_MSG_SET_STRING:
        case PIX_MSG_SET_LONG:
        case PIX_MSG_SET_RATIONAL:
            return SetMessage(message, lParam1, lParam2);
        case PIX_MSG_DEP_COUNT:
            return DependentCount(lParam1);
        case PIX_MSG_DEP_TAG:
            return DependentTag(lParam1, lParam2);
        case PIX_MSG_CHOICE_OPEN:
            return OpenBlock(lParam1, lParam2);
        case PIX_MSG_CHOICE_BIND:
            return BindBlock(lParam1, lParam2);
        case PIX_MSG_ENTRY_NUMBER:
        case PIX_MSG_ENTRY_RATIONAL:
        case PIX_MSG_ENTRY_STRING:
            return Entry(message, lParam1, lParam2);
        case PIX_MSG_CHOICE_CONDITION:
            return Condition(lParam1, lParam2);
        case PIX_MSG_CHOICE_COUNT:
            return ChoiceCount(lParam1, lParam2);
        case PIX_MSG_CHOICE_TEXT:
            return ChoiceText(lParam1, lParam2);
        default:
            return PIX_ERR_NOT_SUPPORTED;
    }
}

}  // namespace pixdfltn
