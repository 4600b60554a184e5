// Fuzz target of the tag store: a driver's messages as it might send them.
// The input is a sequence of 11-byte records: message (2 bytes, one of the
// store messages by index), lParam1 (4), lParam2 (4), flag (1: lParam2 is
// the address of a scratch value - a PixRatUnion and a string - filled from
// the lParam2 bytes). After every message the store is queried for every
// tag: choices, counts, choice texts. Checked: nothing crashes or loops,
// every result is 0 or a framework error, a successful set leaves the tag
// with a value, 1043 never writes past PIX_TEXT_SIZE, and forced changes of
// dependents (handed back as the host would) end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr uint16_t kMessages[] = {
    PIX_MSG_DECLARE,      PIX_MSG_GET_LONG,       PIX_MSG_GET_RATIONAL, PIX_MSG_SET_STRING,
    PIX_MSG_SET_LONG,     PIX_MSG_SET_RATIONAL,   PIX_MSG_DEP_COUNT,    PIX_MSG_DEP_TAG,
    PIX_MSG_CHOICE_OPEN,  PIX_MSG_CHOICE_BIND,    PIX_MSG_CHOICE_COUNT, PIX_MSG_CHOICE_TEXT,
    PIX_MSG_ENTRY_NUMBER, PIX_MSG_ENTRY_RATIONAL, PIX_MSG_ENTRY_STRING, PIX_MSG_CHOICE_CONDITION};

// A forced change as the host hands it back: a set that follows its own
// dependents, at most eight deep.
int32_t Forced(pixdfltn::Store& store, int depth, uint16_t message, uint16_t tag,
               const pixdfltn::Value& v) {
    if (depth >= 8) return PixStatus(PIX_ERR_NESTING, 1);
    char text[PIX_VALUE_SIZE];
    std::memcpy(text, v.text.c_str(), std::min(v.text.size() + 1, sizeof text));
    text[sizeof text - 1] = '\0';
    PIXRATUNION r{v.num, v.denom};
    const PixLParam l2 = message == PIX_MSG_SET_STRING     ? reinterpret_cast<PixLParam>(text)
                         : message == PIX_MSG_SET_RATIONAL ? reinterpret_cast<PixLParam>(&r)
                                                           : PixLParam{v.num};
    const int32_t result = store.SetAndFollow(
        message, tag, l2, [&store, depth](uint16_t m, uint16_t t, const pixdfltn::Value& value) {
            return Forced(store, depth + 1, m, t, value);
        });
    return result < 0 ? PixStatus(result, 1) : result;
}

uint32_t Read32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

extern "C" int lm_fuzz_store(const uint8_t* data, size_t size) {
    pixdfltn::Store store;
    // Small tag and block numbers make chains likely: fold them into 1..15.
    for (size_t at = 0; at + 11 <= size && at < 11 * 400; at += 11) {
        const uint16_t message = kMessages[data[at] % (sizeof kMessages / sizeof kMessages[0])];
        uint32_t l1 = Read32(data + at + 2);
        uint32_t l2 = Read32(data + at + 6);
        if (data[at + 1] & 1) l1 &= 0x000F000Fu;
        if (data[at + 1] & 2) l2 &= 0x000F000Fu;
        const bool pointer = data[at + 10] & 1;
        PIXRATUNION rational{static_cast<int32_t>(l2 & 0xFFFF), static_cast<int32_t>(l2 >> 16)};
        char text[PIX_VALUE_SIZE + 16];
        std::memset(text, 'a' + (l2 & 7), sizeof text);
        text[(l2 >> 3) % sizeof text] = '\0';
        text[sizeof text - 1] = '\0';
        int32_t longValue = 0;
        char out[PIX_TEXT_SIZE + 8];
        std::memset(out, '#', sizeof out);
        PixLParam lParam2 = static_cast<int32_t>(l2);
        if (pointer) {
            switch (message) {
                case PIX_MSG_GET_LONG:
                case PIX_MSG_CHOICE_COUNT:
                    lParam2 = reinterpret_cast<PixLParam>(&longValue);
                    break;
                case PIX_MSG_CHOICE_TEXT:
                    lParam2 = reinterpret_cast<PixLParam>(out);
                    break;
                case PIX_MSG_SET_STRING:
                case PIX_MSG_ENTRY_STRING:
                    lParam2 = reinterpret_cast<PixLParam>(text);
                    break;
                case PIX_MSG_GET_RATIONAL:
                case PIX_MSG_SET_RATIONAL:
                case PIX_MSG_ENTRY_RATIONAL:
                    lParam2 = reinterpret_cast<PixLParam>(&rational);
                    break;
                default:
                    break;
            }
        } else if (message == PIX_MSG_GET_LONG || message == PIX_MSG_GET_RATIONAL ||
                   message == PIX_MSG_CHOICE_COUNT || message == PIX_MSG_CHOICE_TEXT ||
                   message == PIX_MSG_SET_STRING || message == PIX_MSG_SET_RATIONAL ||
                   message == PIX_MSG_ENTRY_STRING || message == PIX_MSG_ENTRY_RATIONAL) {
            lParam2 = 0;  // an address that is not one stays null
        }
        const bool set = message == PIX_MSG_SET_LONG || message == PIX_MSG_SET_STRING ||
                         message == PIX_MSG_SET_RATIONAL;
        const int32_t r =
            set ? store.SetAndFollow(message, static_cast<int32_t>(l1), lParam2,
                                     [&store](uint16_t m, uint16_t t, const pixdfltn::Value& v) {
                                         return Forced(store, 1, m, t, v);
                                     })
                : store.Message(message, static_cast<int32_t>(l1), lParam2);
        Check(r == 0 || (r <= PIX_ERR_UNKNOWN_TAG && r >= PIX_ERR_NESTING));
        Check(out[PIX_TEXT_SIZE] == '#');
        if (r == 0 && set) {
            const pixdfltn::Tag* t = store.Find(static_cast<uint16_t>(l1));
            Check(t && t->value.set);
        }
        for (const pixdfltn::Tag& t : store.Tags()) {
            (void)store.ChoicesOf(t.tag);
            const int32_t count = store.Count(t.tag);
            for (int32_t i = 0; i < count && i < 4; ++i) (void)store.Choice(t.tag, i);
        }
    }
    store.CheckDeclarations();
    Check(store.DriverErrors().size() <= 256);
    return 0;
}
