#include "control_parser.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace simscsi::control {
namespace {

constexpr uint32_t kMaxDelayMs = 24u * 3600u * 1000u;  // a day of virtual time

// A whole word as an unsigned number in the given base, at most max.
bool parse_number(std::string_view word, int base, uint32_t max, uint32_t& value) {
    if (word.empty()) return false;
    uint32_t v = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, v, base);
    if (ec != std::errc() || ptr != end || v > max) return false;
    value = v;
    return true;
}

bool parse_decimal(std::string_view word, uint32_t max, uint32_t& value) {
    return parse_number(word, 10, max, value);
}

// One to two hexadecimal digits, optionally after "0x".
bool parse_hex_byte(std::string_view word, uint8_t& value) {
    if (word.starts_with("0x") || word.starts_with("0X")) word.remove_prefix(2);
    if (word.empty() || word.size() > 2) return false;
    uint32_t v = 0;
    if (!parse_number(word, 16, 0xFF, v)) return false;
    value = static_cast<uint8_t>(v);
    return true;
}

// "kk/aa/qq", each part hexadecimal; the key at most 0x0F.
bool parse_sense(std::string_view word, Sense& sense) {
    const size_t a = word.find('/');
    if (a == std::string_view::npos) return false;
    const size_t b = word.find('/', a + 1);
    if (b == std::string_view::npos) return false;
    uint8_t key = 0, asc = 0, ascq = 0;
    if (!parse_hex_byte(word.substr(0, a), key) || key > 0x0F) return false;
    if (!parse_hex_byte(word.substr(a + 1, b - a - 1), asc)) return false;
    if (!parse_hex_byte(word.substr(b + 1), ascq)) return false;
    sense = {key, asc, ascq};
    return true;
}

bool fail(std::string& error, std::string reason) {
    error = std::move(reason);
    return false;
}

// "fault <opcode|any> <kind> [args] [count=N] [after=K]", words[0] is "fault".
bool parse_fault(const std::vector<std::string>& words, Request& request, std::string& error) {
    static constexpr const char* kUsage =
        "usage: fault <opcode|any> hang|late <ms>|check <kk/aa/qq>|host <hh>|short <bytes>|busy"
        "|notready <n>|gone [count=N] [after=K], or fault clear";
    if (words.size() == 2 && words[1] == "clear") {
        request = ClearFaults{};
        return true;
    }
    if (words.size() < 3) return fail(error, kUsage);

    FaultRule rule;
    if (words[1] != "any") {
        uint8_t opcode = 0;
        if (!parse_hex_byte(words[1], opcode)) {
            return fail(error, "bad opcode '" + words[1] + "': two hex digits or 'any'");
        }
        rule.opcode = opcode;
    }

    const std::string& kind = words[2];
    size_t next = 3;
    // The kind's one argument, if it takes one.
    auto argument = [&](const char* what, std::string& arg) {
        if (next >= words.size()) return fail(error, "fault " + kind + " needs " + what);
        arg = words[next++];
        return true;
    };
    std::string arg;
    bool counted_by_kind = false;
    if (kind == "hang") {
        rule.kind = FaultKind::Hang;
    } else if (kind == "busy") {
        rule.kind = FaultKind::Busy;
    } else if (kind == "gone") {
        rule.kind = FaultKind::Gone;
    } else if (kind == "late") {
        rule.kind = FaultKind::Late;
        if (!argument("a delay in ms", arg)) return false;
        if (!parse_decimal(arg, kMaxDelayMs, rule.value)) {
            return fail(error, "bad delay '" + arg + "': decimal milliseconds up to " +
                                   std::to_string(kMaxDelayMs));
        }
    } else if (kind == "check") {
        rule.kind = FaultKind::Check;
        if (!argument("sense kk/aa/qq", arg)) return false;
        if (!parse_sense(arg, rule.sense)) {
            return fail(error, "bad sense '" + arg + "': kk/aa/qq in hex, key at most 0f");
        }
    } else if (kind == "host") {
        rule.kind = FaultKind::Host;
        if (!argument("a host status", arg)) return false;
        uint8_t host = 0;
        if (!parse_hex_byte(arg, host) || host == 0) {
            return fail(error, "bad host status '" + arg + "': non-zero hex byte, e.g. 0x11");
        }
        rule.value = host;
    } else if (kind == "short") {
        rule.kind = FaultKind::Short;
        if (!argument("a byte count", arg)) return false;
        if (!parse_decimal(arg, UINT32_MAX, rule.value)) {
            return fail(error, "bad byte count '" + arg + "': decimal");
        }
    } else if (kind == "notready") {
        rule.kind = FaultKind::Check;
        rule.sense = sense::kNotReadyBecoming;
        if (!argument("a command count", arg)) return false;
        uint32_t n = 0;
        if (!parse_decimal(arg, UINT32_MAX, n) || n == 0) {
            return fail(error, "bad command count '" + arg + "': decimal, at least 1");
        }
        rule.count = n;
        counted_by_kind = true;
    } else {
        return fail(error, "unknown fault kind '" + kind + "'; " + kUsage);
    }

    bool have_count = false, have_after = false;
    for (; next < words.size(); ++next) {
        const std::string_view word = words[next];
        uint32_t n = 0;
        if (word.starts_with("count=")) {
            if (have_count || counted_by_kind) {
                return fail(error, "count given twice (notready takes its count as argument)");
            }
            if (!parse_decimal(word.substr(6), UINT32_MAX, n) || n == 0) {
                return fail(error, "bad count '" + words[next] + "': decimal, at least 1");
            }
            rule.count = n;
            have_count = true;
        } else if (word.starts_with("after=")) {
            if (have_after) return fail(error, "after given twice");
            if (!parse_decimal(word.substr(6), UINT32_MAX - 1, n)) {
                return fail(error, "bad after '" + words[next] + "': decimal");
            }
            rule.after = n;
            have_after = true;
        } else {
            return fail(error, "unexpected word '" + words[next] + "'; " + kUsage);
        }
    }
    request = AddFault{rule};
    return true;
}

}  // namespace

bool parse(const std::vector<std::string>& words, Request& request, std::string& error) {
    if (words.empty()) return fail(error, "empty control; try fault, faults, clear, log, state");
    const std::string& verb = words[0];
    if (verb == "fault") return parse_fault(words, request, error);

    auto single = [&](Request r) {
        if (words.size() != 1) return fail(error, "'" + verb + "' takes no arguments");
        request = r;
        return true;
    };
    if (verb == "faults") return single(ListFaults{});
    if (verb == "clear") return single(ClearAll{});
    if (verb == "state") return single(ShowState{});
    if (verb == "log") {
        if (words.size() == 1) {
            request = ShowLog{};
            return true;
        }
        if (words.size() == 2 && words[1] == "clear") {
            request = ClearLog{};
            return true;
        }
        return fail(error, "usage: log, or log clear");
    }
    return fail(error, "unknown control '" + verb + "'; try fault, faults, clear, log, state");
}

}  // namespace simscsi::control
