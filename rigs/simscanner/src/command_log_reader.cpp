#include "simscanner/command_log_reader.h"

#include <algorithm>
#include <charconv>

namespace simscsi {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool from_hex(std::string_view hex, std::vector<uint8_t>* out) {
    if (hex.size() % 2 != 0) return false;
    out->assign(hex.size() / 2, 0);
    for (size_t i = 0; i < out->size(); ++i) {
        const int high = hex_digit(hex[2 * i]), low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        (*out)[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

DataDir dir_of(std::string_view name) {
    if (name == "in") return DataDir::In;
    if (name == "out") return DataDir::Out;
    return DataDir::None;
}

// The next blank-separated word of `rest`, taken off its front.
std::string_view next_word(std::string_view* rest) {
    const size_t start = rest->find_first_not_of(" \t\r");
    if (start == std::string_view::npos) {
        *rest = {};
        return {};
    }
    const size_t end = std::min(rest->find_first_of(" \t\r", start), rest->size());
    const std::string_view word = rest->substr(start, end - start);
    rest->remove_prefix(end);
    return word;
}

}  // namespace

bool parse_log_line(std::string_view line, LoggedCommand* out) {
    LoggedCommand c;
    const std::string_view cdb = next_word(&line);
    if (cdb.empty() || (cdb != "-" && !from_hex(cdb, &c.cdb))) return false;
    for (std::string_view word = next_word(&line); !word.empty(); word = next_word(&line)) {
        const size_t eq = word.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "dir") c.dir = dir_of(value);
        if (key == "len") std::from_chars(value.data(), value.data() + value.size(), c.len);
        if (key == "data" && !from_hex(value, &c.data)) return false;
    }
    *out = std::move(c);
    return true;
}

std::vector<LoggedCommand> parse_log(std::string_view text) {
    std::vector<LoggedCommand> out;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        LoggedCommand c;
        if (parse_log_line(text.substr(0, end), &c)) out.push_back(std::move(c));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

}  // namespace simscsi
