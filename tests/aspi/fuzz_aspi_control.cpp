// Fuzz target of the SimControl command parser. The input is text; every
// line (and the whole input as one line) is parsed. A command that parses
// keeps the parser's limits: the latency at most kMaxLatencyMs, a device
// address on the bus, device words that are non-empty and free of blanks, a
// load path without surrounding blanks. A refusal gives a reason of bounded
// length (words from the input are shown cut short).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bus_config.h"
#include "control.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr std::string_view kBlanks = " \t\r\n";

bool Word(const std::string& w) {
    return !w.empty() && w.find_first_of(kBlanks) == std::string::npos;
}

void ParseOne(std::string_view line) {
    for (const std::string& w : aspi::split_words(line)) Check(Word(w));
    std::string error;
    const auto command = aspi::parse_control(line, error);
    if (!command) {
        Check(!error.empty() && error.size() < 400);
        return;
    }
    using Kind = aspi::ControlCommand::Kind;
    switch (command->kind) {
        case Kind::Load:
            Check(command->path.empty() ||
                  (kBlanks.find(command->path.front()) == std::string_view::npos &&
                   kBlanks.find(command->path.back()) == std::string_view::npos));
            break;
        case Kind::Latency:
            Check(!command->latency || *command->latency <= aspi::kMaxLatencyMs);
            break;
        case Kind::Device:
            Check(command->adapter >= 0 && command->adapter < aspi::kMaxAdapters);
            Check(command->target >= 0 && command->target < aspi::kTargets);
            Check(!command->words.empty());
            for (const std::string& w : command->words) Check(Word(w));
            break;
        case Kind::Reset:
        case Kind::Adapters:
        case Kind::Pending:
        case Kind::Config:
            break;
        default:
            __builtin_trap();
    }
}

}  // namespace

extern "C" int lm_fuzz_aspi_control(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseOne(text);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        ParseOne(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return 0;
}
