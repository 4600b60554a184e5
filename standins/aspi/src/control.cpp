/*
 * Parses one line of text into a command without carrying it out. The line is trimmed and split
 * into words, the first word picks the branch, and that branch checks its own arguments. A refused
 * line gives nullopt and a message in error; on success error is left untouched.
 */
#include "control.h"

#include "bus_config.h"

namespace aspi {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kUsage =
    "commands: load [<path>], reset, latency [<ms>], adapters, pending, config, "
    "dev <adapter> <target> <words...>";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Printable form of a word for an error message: bounded, control characters
// shown as '?'.
std::string shown(std::string_view word) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
    // signed and being replaced by '?'.
    std::string out;
    for (char c : word.substr(0, 40)) {
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    }
    if (word.size() > 40) out += "...";
    return out;
}

}  // namespace

// Runs of blanks count as one separator, so no word is ever empty, and blank text gives an empty
// list. The words are copies and do not depend on the text.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        const auto start = text.find_first_not_of(kBlanks, pos);
        if (start == std::string_view::npos) break;
        auto end = text.find_first_of(kBlanks, start);
        if (end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        pos = end;
    }
    return words;
}

std::optional<ControlCommand> parse_control(std::string_view line, std::string& error) {
    // Trimming puts the verb at offset 0, which the load branch relies on when it cuts the verb
    // off by its length.
    line = trim(line);
    const auto words = split_words(line);
    if (words.empty()) {
        error = "empty command; " + std::string(kUsage);
        return std::nullopt;
    }
    const std::string& verb = words[0];
    ControlCommand command;
    auto no_arguments = [&](ControlCommand::Kind kind) -> std::optional<ControlCommand> {
        if (words.size() > 1) {
            error = verb + " takes no arguments";
            return std::nullopt;
        }
        command.kind = kind;
        return command;
    };

    if (verb == "load") {
        command.kind = ControlCommand::Kind::Load;
        // Taken from the line rather than from words, so inner blanks survive: "load my  bus.ini"
        // gives "my  bus.ini". A bare "load" gives an empty path.
        command.path = std::string(trim(line.substr(verb.size())));  // may contain blanks
        return command;
    }
    if (verb == "reset") return no_arguments(ControlCommand::Kind::Reset);
    if (verb == "adapters") return no_arguments(ControlCommand::Kind::Adapters);
    if (verb == "pending") return no_arguments(ControlCommand::Kind::Pending);
    if (verb == "config") return no_arguments(ControlCommand::Kind::Config);
    if (verb == "latency") {
        command.kind = ControlCommand::Kind::Latency;
        // Without a number the latency stays unset, which marks the command as a question.
        if (words.size() == 1) return command;
        // More than one argument takes the same error path as a bad number.
        const auto ms = words.size() == 2 ? parse_decimal(words[1], kMaxLatencyMs) : std::nullopt;
        if (!ms) {
            error = "latency wants one number of milliseconds, 0.." + std::to_string(kMaxLatencyMs);
            return std::nullopt;
        }
        command.latency = ms;
        return command;
    }
    if (verb == "dev") {
        if (words.size() < 4) {
            error = "dev wants: dev <adapter> <target> <words...>";
            return std::nullopt;
        }
        // The limits are the compile-time maxima, adapter 0..3 and target 0..7; whether the
        // configured bus has that adapter is not checked here.
        const auto adapter = parse_decimal(words[1], kMaxAdapters - 1);
        const auto target = parse_decimal(words[2], kTargets - 1);
        if (!adapter || !target) {
            error = "dev: adapter must be 0.." + std::to_string(kMaxAdapters - 1) +
                    " and target 0.." + std::to_string(kTargets - 1) + ", got '" + shown(words[1]) +
                    "' '" + shown(words[2]) + "'";
            return std::nullopt;
        }
        command.kind = ControlCommand::Kind::Device;
        command.adapter = static_cast<int>(*adapter);
        command.target = static_cast<int>(*target);
        // For "dev 0 2 insert page" the device words are "insert" and "page"; the size check above
        // guarantees at least one.
        command.words.assign(words.begin() + 3, words.end());
        return command;
    }
    error = "unknown command '" + shown(verb) + "'; " + std::string(kUsage);
    return std::nullopt;
}

}  // namespace aspi
