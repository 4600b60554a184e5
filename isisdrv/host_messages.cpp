// Messages the driver sends to the host through the handle's message routine
// (Own.lpCode with Own.hData), and the status words it returns. Each helper
// is one message; results are the host's, unchanged.
#include <cstring>

#include "lumedra.h"

namespace {

PIXDRVHANDLE* Handle(void* hDriver) { return static_cast<PIXDRVHANDLE*>(hDriver); }

// Two 16-bit halves into one lParam1 (the high half may be a negative number).
int32_t Words(int32_t high, int32_t low) {
    // The casts to unsigned keep the shift defined for a negative high half, and the mask stops a
    // negative low half from spilling its sign bits into the high one. Words(-4750, 288) gives
    // 0xED720120.
    return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) |
                                (static_cast<uint32_t>(low) & 0xFFFFu));
}

// Only the address travels, so what it points to must stay alive until the host's routine returns.
PixLParam Address(const void* p) { return reinterpret_cast<PixLParam>(p); }

}  // namespace

int32_t SendHost(void* hDriver, uint16_t message, int32_t lParam1, PixLParam lParam2) {
    PIXDRVHANDLE* handle = Handle(hDriver);
    // A null hData is not checked and goes to the routine as it is.
    if (!handle || !handle->Own.lpCode) return PIX_ERR_BAD_ARGUMENT;
    return handle->Own.lpCode(handle->Own.hData, message, lParam1, lParam2);
}

int32_t LoadDrvString(void* hDriver, int32_t id, char* buf, uint32_t size) {
    if (!buf || size == 0) return 0;
    // Emptied before the call, so a host that reports success without writing anything still
    // yields length 0.
    buf[0] = '\0';
    // The size travels in the low word: a larger buffer is announced as 65535.
    const uint32_t announced = size > 0xFFFFu ? 0xFFFFu : size;
    const int32_t result = SendHost(hDriver, PIX_MSG_LOAD_STRING,
                                    Words(-id, static_cast<int32_t>(announced)), Address(buf));
    // Callers see a failure as an empty string of length 0; the host's error number is dropped
    // here.
    if (result < 0) {
        buf[0] = '\0';
        return 0;
    }
    // The end follows the announced size, not the real one: a 70000-byte buffer is terminated at
    // index 65534. The length is then measured rather than taken from the result, so a text that
    // fills the buffer returns announced - 1, which LoadDrvDll treats as possibly cut.
    buf[announced - 1] = '\0';
    return static_cast<int32_t>(std::strlen(buf));
}

int32_t DeclareTag(void* hDriver, uint16_t tag, uint16_t tiffType) {
    return SendHost(hDriver, PIX_MSG_DECLARE, 0, Words(tiffType, tag));
}

int32_t OpenBlock(void* hDriver, int32_t kind, int32_t count, uint16_t tiffType) {
    // Count and type share lParam2, so a count above 65535 would lose its upper bits.
    return SendHost(hDriver, PIX_MSG_CHOICE_OPEN, Words(kind, 0), Words(count, tiffType));
}

int32_t BindBlock(void* hDriver, uint16_t tag, int32_t block, int32_t next) {
    // The block takes the low half here as in the entry messages, while next travels unpacked.
    return SendHost(hDriver, PIX_MSG_CHOICE_BIND, Words(tag, block), next);
}

int32_t EntryNumber(void* hDriver, int32_t block, int32_t index, int32_t value) {
    return SendHost(hDriver, PIX_MSG_ENTRY_NUMBER, Words(index, block), value);
}

int32_t EntryRational(void* hDriver, int32_t block, int32_t index, int32_t num, int32_t denom) {
    // The pair lives in this stack frame, so its address is valid only during the call.
    PIXRATUNION value{num, denom};
    return SendHost(hDriver, PIX_MSG_ENTRY_RATIONAL, Words(index, block), Address(&value));
}

int32_t EntryString(void* hDriver, int32_t block, int32_t index, const char* text) {
    return SendHost(hDriver, PIX_MSG_ENTRY_STRING, Words(index, block), Address(text));
}

int32_t ConditionTarget(void* hDriver, int32_t conditionBlock, int32_t targetBlock) {
    return SendHost(hDriver, PIX_MSG_CHOICE_CONDITION, conditionBlock, targetBlock);
}

int32_t SetLong(void* hDriver, uint16_t tag, int32_t value) {
    return SendHost(hDriver, PIX_MSG_SET_LONG, tag, value);
}

int32_t SetRational(void* hDriver, uint16_t tag, int32_t num, int32_t denom) {
    PIXRATUNION value{num, denom};
    return SendHost(hDriver, PIX_MSG_SET_RATIONAL, tag, Address(&value));
}

int32_t SetString(void* hDriver, uint16_t tag, const char* text) {
    return SendHost(hDriver, PIX_MSG_SET_STRING, tag, Address(text));
}

int32_t GetLong(void* hDriver, uint16_t tag, int32_t* value) {
    // Checked here because SendHost passes lParam2 on without looking at it.
    if (!value) return PIX_ERR_BAD_ARGUMENT;
    return SendHost(hDriver, PIX_MSG_GET_LONG, tag, Address(value));
}

int32_t GetRational(void* hDriver, uint16_t tag, PIXRATUNION* value) {
    if (!value) return PIX_ERR_BAD_ARGUMENT;
    return SendHost(hDriver, PIX_MSG_GET_RATIONAL, tag, Address(value));
}

uint16_t HandleId(void* hDriver) {
    PIXDRVHANDLE* handle = Handle(hDriver);
    return handle ? handle->Id : 0;
}

// HandleId accepts a null handle, so a status can be built even then, with word 0.
int32_t ErrorStatus(void* hDriver, int32_t error) { return PixStatus(error, HandleId(hDriver)); }
