// Numbers in the scanner's imaging controls: decimal, or hexadecimal with
// a 0x prefix; nothing else, and nothing above the given maximum.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace simscsi {

inline bool parse_control_number(std::string_view word, uint32_t max, uint32_t& value) {
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    if (word.empty()) return false;
    uint64_t v = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, v, base);
    if (ec != std::errc() || ptr != end || v > max) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace simscsi
