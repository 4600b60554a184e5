// Fault injection: the rules a test has set on a device and the choice of the
// rule that applies to the next command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sense.h"

namespace simscsi {

enum class FaultKind : uint8_t {
    Hang,   // never completes; the command is not executed
    Late,   // executes, completes after `value` extra milliseconds
    Check,  // CHECK CONDITION with `sense`; not executed
    Host,   // host adapter status `value`, no data; not executed
    Short,  // executes, delivers at most `value` bytes (host status 0x12 when cut)
    Busy,   // status BUSY; not executed
    Gone,   // selection time-out (host status 0x11); not executed
};

struct FaultRule {
    std::optional<uint8_t> opcode;  // the opcode it matches; empty for any
    FaultKind kind = FaultKind::Check;
    uint32_t value = 0;
    Sense sense{};
    std::optional<uint32_t> count;  // how many commands it hits; empty: no limit
    uint32_t after = 0;             // matching commands it lets pass first
    uint32_t seen = 0;              // matching commands so far
    uint32_t fired = 0;             // commands hit so far
};

// A text form of a rule, as the "faults" control lists it.
std::string describe(const FaultRule& rule);

class FaultPlan {
public:
    void add(const FaultRule& rule) { rules_.push_back(rule); }
    void clear() { rules_.clear(); }
    const std::vector<FaultRule>& rules() const { return rules_; }

    // Called once per command, with its opcode (empty when the CDB is empty).
    // Every rule matching the opcode counts the command; of the rules due,
    // a Gone rule wins, else the one set first. Only the chosen rule spends
    // one of its count; exhausted rules are dropped.
    std::optional<FaultRule> next(std::optional<uint8_t> opcode);

private:
    std::vector<FaultRule> rules_;
};

}  // namespace simscsi
