// What the store checks of the driver: stored values against their choices,
// the dependents a change of a tag must bring along (forced through the
// driver), and the chain of choice blocks as declared. What a driver gets
// wrong is kept as a driver error and never repaired: a host that mends a
// driver's mistakes hides them from the driver's own tests.
#include <algorithm>
#include <deque>

#include "store.h"

namespace pixdfltn {

namespace {

// Driver errors kept per session; a driver that errs without end does not
// fill the memory.
constexpr size_t kMaxErrors = 256;

uint16_t SetMessageOf(uint16_t type) {
    if (type == PIX_TIFF_ASCII) return PIX_MSG_SET_STRING;
    return type == PIX_TIFF_RATIONAL ? PIX_MSG_SET_RATIONAL : PIX_MSG_SET_LONG;
}

std::string Quoted(const Value& v, uint16_t type) {
    const std::string text = Store::Text(v, type);
    return type == PIX_TIFF_ASCII ? "\"" + text + "\"" : text;
}

std::string BlockName(const Block& b) {
    return "block " + std::to_string(b.number) +
           (b.kind == PIX_CHOICE_CONDITION ? " (condition on tag " : " (tag ") +
           std::to_string(b.tag) + ")";
}

}  // namespace

void Store::Report(std::string text) {
    if (errors_.size() < kMaxErrors) errors_.push_back(std::move(text));
}

// A stored value against a block: a block of text for a numeric tag, or of
// numbers for a text tag, allows nothing.
bool Store::AllowsStored(const Tag& tag, const Block* block) const {
    if (block && (block->type == PIX_TIFF_ASCII) != (tag.type == PIX_TIFF_ASCII)) return false;
    return AllowedBy(block, tag.value);
}

std::set<uint16_t> Store::OutsideChoices() const {
    std::set<uint16_t> out;
    const auto applied = Walk();
    for (const Tag& t : tags_) {
        if (!t.value.set) continue;
        const auto it = applied.find(t.tag);
        if (it != applied.end() && !AllowsStored(t, it->second)) out.insert(t.tag);
    }
    return out;
}

std::optional<Value> Store::Forced(uint16_t tag) const {
    const Tag* t = Find(tag);
    const Block* block = ChoicesOf(tag).block;
    if (!t || !t->value.set || !block || AllowsStored(*t, block)) return std::nullopt;
    if ((t->type == PIX_TIFF_ASCII) != (block->type == PIX_TIFF_ASCII)) return std::nullopt;
    std::optional<Value> v = FirstAllowed(*block);
    if (v && (t->type == PIX_TIFF_SHORT || t->type == PIX_TIFF_LONG)) {
        v->num = v->num / v->denom;
        v->denom = 1;
    }
    return v;
}

std::string Store::DescribeChoices(uint16_t tag) const {
    const Block* b = ChoicesOf(tag).block;
    if (!b) return "any value";
    if (b->kind == PIX_CHOICE_RANGE) {
        std::string s = Text(b->min, b->type) + ".." + Text(b->max, b->type);
        if (b->step.set) s += " step " + Text(b->step, b->type);
        return s;
    }
    std::string s = "one of: ";
    for (size_t i = 0; i < b->entries.size(); ++i) {
        s += (i ? ", " : "") + Quoted(b->entries[i], b->type);
    }
    return s;
}

// The dependents are those the driver declared for the tag (864, 865); the
// forced set of one goes through the driver and comes back here, where it
// follows that tag's own dependents. Values that were outside their choices
// before the change (a default set before its blocks were declared) are not
// this change's doing.
int32_t Store::SetAndFollow(uint16_t message, int32_t lParam1, PixLParam lParam2,
                            const ForcedSend& send) {
    const std::set<uint16_t> before = OutsideChoices();
    const int32_t result = Message(message, lParam1, lParam2);
    if (result < 0) return result;
    const uint16_t changed = static_cast<uint16_t>(lParam1);
    const std::vector<uint16_t> dependents = Dependents(changed);
    for (uint16_t dependent : dependents) {
        const std::optional<Value> value = dependent == changed ? std::nullopt : Forced(dependent);
        const Tag* t = value ? Find(dependent) : nullptr;
        if (!t) continue;
        const uint16_t type = t->type;
        const int32_t status = send(SetMessageOf(type), dependent, *value);
        if (status < 0) {
            Report("the forced change of tag " + std::to_string(dependent) + " to " +
                   Quoted(*value, type) + " after tag " + std::to_string(changed) +
                   " changed was refused with ISIS error " +
                   std::to_string(PixStatusError(status)));
        }
    }
    for (uint16_t tag : OutsideChoices()) {
        if (before.count(tag)) continue;
        const Tag* t = Find(tag);
        const bool declared =
            std::find(dependents.begin(), dependents.end(), tag) != dependents.end();
        Report("tag " + std::to_string(tag) + " holds " + Quoted(t->value, t->type) +
               ", outside its choices (" + DescribeChoices(tag) + "), after tag " +
               std::to_string(changed) + " changed" +
               (declared ? ", although it is a declared dependent"
                         : ", which does not declare it as a dependent"));
    }
    return result;
}

std::vector<std::string> Store::ChainFaults() const {
    std::vector<std::string> faults;
    if (blocks_.empty()) return faults;
    // What the conditions can reach, every outcome taken.
    std::set<int32_t> reached;
    std::deque<int32_t> pending{blocks_.begin()->first};
    while (!pending.empty()) {
        const int32_t at = pending.front();
        pending.pop_front();
        const auto it = blocks_.find(static_cast<uint16_t>(at));
        if (it == blocks_.end() || !reached.insert(at).second) continue;
        const Block& b = it->second;
        if (b.continuation > at && b.continuation <= 0xFFFF) pending.push_back(b.continuation);
        if (b.kind == PIX_CHOICE_CONDITION && b.target > at) pending.push_back(b.target);
    }
    for (const auto& [number, b] : blocks_) {
        const std::string name = BlockName(b);
        if (b.kind == PIX_CHOICE_CONDITION && b.target == 0) {
            faults.push_back(name + " names no target block");
        }
        if (b.kind == PIX_CHOICE_CONDITION && b.target > 0 && b.target <= number) {
            faults.push_back(name + " has its target at block " + std::to_string(b.target) +
                             (b.target == number ? ", itself" : ", backwards"));
        }
        if (b.continuation > 0 && b.continuation <= number) {
            faults.push_back(name + " continues at block " + std::to_string(b.continuation) +
                             (b.continuation == number ? ", itself" : ", backwards"));
        }
        if (!reached.count(number)) faults.push_back(name + " is never reached by the chain");
    }
    return faults;
}

void Store::CheckDeclarations() {
    const std::set<uint16_t> outside = OutsideChoices();
    for (const Tag& t : tags_) {  // in declaration order
        if (!outside.count(t.tag)) continue;
        Report("tag " + std::to_string(t.tag) + " holds " + Quoted(t.value, t.type) +
               ", outside its choices (" + DescribeChoices(t.tag) + ")");
    }
    for (std::string& fault : ChainFaults()) Report(std::move(fault));
}

}  // namespace pixdfltn
