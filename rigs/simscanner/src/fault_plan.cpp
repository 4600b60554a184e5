/*
 * Picks which injected fault, if any, hits the next command, and prints rules as text.
 * FaultPlan::next runs the rules through matches and due, charges the winner, then drops those
 * that exhausted reports as spent. The counters live in the rules themselves, so next must run
 * exactly once per command, or the effect of after and count shifts.
 */
#include "fault_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace simscsi {
namespace {

bool matches(const FaultRule& rule, std::optional<uint8_t> opcode) {
    return !rule.opcode || (opcode && *rule.opcode == *opcode);
}

// seen already includes the current command, so after=2 lets two matches pass and hits the third.
// A count of 0 never fires.
bool due(const FaultRule& rule) {
    return rule.seen > rule.after && (!rule.count || rule.fired < *rule.count);
}

bool exhausted(const FaultRule& rule) { return rule.count && rule.fired >= *rule.count; }

}  // namespace

std::string describe(const FaultRule& rule) {
    char buf[160];
    std::string text = "fault ";
    if (rule.opcode) {
        std::snprintf(buf, sizeof buf, "0x%02x", *rule.opcode);
        text += buf;
    } else {
        text += "any";
    }
    switch (rule.kind) {
        case FaultKind::Hang:
            text += " hang";
            break;
        case FaultKind::Late:
            text += " late " + std::to_string(rule.value);
            break;
        case FaultKind::Check:
            std::snprintf(buf, sizeof buf, " check %02x/%02x/%02x", rule.sense.key, rule.sense.asc,
                          rule.sense.ascq);
            text += buf;
            break;
        case FaultKind::Host:
            std::snprintf(buf, sizeof buf, " host 0x%02x", static_cast<unsigned>(rule.value));
            text += buf;
            break;
        case FaultKind::Short:
            text += " short " + std::to_string(rule.value);
            break;
        case FaultKind::Busy:
            text += " busy";
            break;
        case FaultKind::Gone:
            text += " gone";
            break;
    }
    if (rule.count) text += " count=" + std::to_string(*rule.count);
    if (rule.after) text += " after=" + std::to_string(rule.after);
    text += " seen=" + std::to_string(rule.seen) + " fired=" + std::to_string(rule.fired);
    return text;
}

std::optional<FaultRule> FaultPlan::next(std::optional<uint8_t> opcode) {
    FaultRule* chosen = nullptr;
    for (FaultRule& rule : rules_) {
        if (!matches(rule, opcode)) continue;
        // Stops at the maximum: wrapping to 0 would make a due rule wait out its after again.
        if (rule.seen < UINT32_MAX) ++rule.seen;
        if (!due(rule)) continue;
        if (!chosen || (rule.kind == FaultKind::Gone && chosen->kind != FaultKind::Gone)) {
            chosen = &rule;
        }
    }
    if (!chosen) return std::nullopt;
    ++chosen->fired;
    // Copied before the erase, which may remove or move the chosen rule; fired in the copy
    // includes this command.
    FaultRule applied = *chosen;
    std::erase_if(rules_, exhausted);
    return applied;
}

}  // namespace simscsi
