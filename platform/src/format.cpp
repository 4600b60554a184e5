// Decimal formatting ("%d"), bounded by the buffer size.
#include <charconv>
#include <cstring>

#include "lmplat/platform.h"

extern "C" int plat_format_decimal(char* buf, uint32_t size, int32_t value) {
    if (!buf || size == 0) return 0;
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room.
    char tmp[16];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
    auto n = static_cast<uint32_t>(r.ptr - tmp);
    // Keeps one byte for the terminator: 12345 with size 4 is cut to 123 and returns 3.
    if (n > size - 1) n = size - 1;
    std::memcpy(buf, tmp, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}
