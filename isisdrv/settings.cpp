// The remembered setup values (section "KSDV" of the framework's settings):
// the default paper size (tag 1537) and the default SCSI device (tag 1538).
//
// A value is remembered only once the default handling accepted it as the
// tag's value: a refused name must not become the next process's default
// while the tag reports another. When the settings cannot be written the
// host gets the framework's error with the handle's word, and the tag goes
// back to the value this module last remembered for it (when it remembered
// one), so the tag and the settings still agree.
#include <cstring>

#include "lumedra.h"

namespace {

struct KeptValue {
    int32_t keyId;
    char text[kTempSize];
};
// The value last remembered through this module, per key.
KeptValue KeptValues[] = {{IDS_DEFAULT_PAPER, ""}, {IDS_DEFAULT_DEVICE, ""}};

char* KeptFor(int32_t keyId) {
    for (KeptValue& kept : KeptValues) {
        if (kept.keyId == keyId) return kept.text;
    }
    return nullptr;
}

PixLParam Address(const void* p) { return reinterpret_cast<PixLParam>(p); }

}  // namespace

int32_t StoreSetting(void* hDriver, int32_t lParam1, const char* value, int32_t keyId) {
    const int32_t result =
        PixZoneDefaultMessage(hDriver, PIX_MSG_SET_STRING, lParam1, Address(value));
    if (result < 0) return result;
    char section[kTempSize], key[kTempSize];
    LoadDrvString(hDriver, IDS_SECTION, section, sizeof section);
    LoadDrvString(hDriver, keyId, key, sizeof key);
    const int32_t stored = PixEnvPut(0, section, key, value);
    char* kept = KeptFor(keyId);
    if (stored < 0) {
        if (kept && kept[0] != '\0') {
            PixDrvDefault2(hDriver, PIX_MSG_SET_STRING, lParam1, Address(kept));
        }
        return ErrorStatus(hDriver, stored);
    }
    if (kept) {
        std::strncpy(kept, value, kTempSize - 1);
        kept[kTempSize - 1] = '\0';
    }
    return result;
}
