// The SCSI device listing of the setup page: the driver loads ASPI itself,
// sends INQUIRY to every target and keeps the adapter and target of each
// scanner of a supported model (message 259); the chosen default device is
// remembered in the driver's settings and written into lmdrv32.ini, where the
// scanner access library looks for it (800); 786 reports it back.
//
// Decisions of this module:
// - ASPI that cannot be bound (an entry point missing) or whose path does not
//   fit the 144-byte buffer counts as "cannot be loaded" (-4560).
// - Every INQUIRY asks ASPI to signal an event when it ends
//   (SRB_EVENT_NOTIFY) and the driver sleeps on that event until then, or
//   until more than 6000 ms have passed: no polling. The INQUIRYs of one
//   adapter (259), and those of the listed devices (786, 800), each have a
//   record, buffer and event of their own and all go out before the first
//   wait, so their latencies overlap.
// - 259 fills the device entries with the texts its own search found; it
//   does not ask each device a second time.
// - A timed-out INQUIRY is withdrawn with SC_ABORT_SRB before its record is
//   used again. When the abort cannot withdraw it, ASPI still owns the record
//   and its buffer: nothing is sent with them, and the position that record
//   serves counts as absent, until the request has ended.
// - The display string (lumedra/device_text.h, which lmscan shares) is
//   "SCSI ID#<target> - " and INQUIRY bytes 8 to 35 as the device sent them
//   for adapter 0, and "SCSI <adapter> ID#<target> - " and the same bytes on
//   the other adapters: two scanners of one model at one target on two
//   adapters would otherwise look alike, and choosing the second would
//   select the first. A NUL among those bytes becomes a blank (it would end
//   the text early); other bytes are kept.
// - 786 finding no listed device that begins with the remembered value
//   answers an empty value: no remembered device answers. It never names
//   another device (choice 0), so it sends no 1043 then.
// - 800 stores the value (and writes lmdrv32.ini) only once the default
//   handling accepted it; a failed store is reported with the framework's
//   error (settings.cpp, as for the default paper size).
// - 259 without ASPI reports -4560 as every driver error is reported, with
//   the handle's identification word.
// - A failed write of lmdrv32.ini (or a path that does not fit 144 bytes)
//   makes 800 return PIX_ERR_SETTINGS_WRITE with the handle's word once the
//   default handling has succeeded; SelectAdapter is not written after a
//   failed SelectID.
#include "scanscsi.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "lumedra.h"
#include "lumedra/device_text.h"

plat_module hASPI = nullptr;
uint8_t DeviceNum = 0;
ScsiDeviceEntry SCSIDevice[kMaxDevices] = {};
ProbeRecord ProbeRecords[kProbeRecords] = {};

namespace {

GetASPI32SupportInfoProc lpfnGetASPI32SupportInfo = nullptr;
SendASPI32CommandProc lpfnSendASPI32Command = nullptr;
// The display strings of the listed devices, as the listing found them.
char ListedText[kMaxDevices][kTempSize] = {};

constexpr uint32_t kPlatformNT = 2;
constexpr uint32_t kModelNameSize = 32;
constexpr uint16_t kDefaultDeviceTag = PIX_TAG_DEFAULT_DEVICE;
constexpr int kLastTarget = 6;

// ASPI writes SRB_Status from its own thread when the request ends.
uint8_t StatusOf(SRB_ExecSCSICmd& srb) {
    return std::atomic_ref<uint8_t>(srb.SRB_Status).load(std::memory_order_acquire);
}

void SendAbort(SRB_ExecSCSICmd& srb) {
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = srb.SRB_HaId;
    abort.SRB_ToAbort = &srb;
    lpfnSendASPI32Command(&abort);
}

// True when the record may be filled: no earlier request owns it any more.
bool RecordFree(ProbeRecord& record) {
    if (!record.busy) return true;
    if (StatusOf(record.srb) == SS_PENDING && lpfnSendASPI32Command) SendAbort(record.srb);
    if (StatusOf(record.srb) == SS_PENDING) return false;
    record.busy = false;
    return true;
}

// Send INQUIRY (50 bytes) to one target with a record of its own; ASPI
// signals the record's event when it ends. False when nothing was sent.
bool SendInquiry(ProbeRecord& record, uint8_t adapter_id, uint8_t target_id) {
    if (!lpfnSendASPI32Command || !RecordFree(record)) return false;
    if (!record.event) record.event = plat_event_create(1, 0);
    if (!record.event) return false;
    plat_event_reset(record.event);
    std::memset(&record.srb, 0, sizeof record.srb);
    std::memset(record.buffer, 0, sizeof record.buffer);
    SRB_ExecSCSICmd& srb = record.srb;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = adapter_id;
    srb.SRB_Flags = SRB_EVENT_NOTIFY;
    srb.SRB_Target = target_id;
    srb.SRB_Lun = 0;
    srb.SRB_BufPointer = record.buffer;
    srb.SRB_BufLen = kInquiryBufferSize;
    srb.SRB_SenseLen = 22;
    srb.SRB_CDBLen = 6;
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x32, 0x00};
    std::memcpy(srb.CDBByte, cdb, sizeof cdb);
    srb.SRB_PostProc = record.event;
    lpfnSendASPI32Command(&srb);
    return true;
}

// Wait for a sent INQUIRY until more than kInquiryTimeoutMs have passed
// since `sent`: true when a scanner (type 6) answered. One that did not end
// is withdrawn before its record is used again; when the abort cannot
// withdraw it, the record stays ASPI's (busy).
bool AwaitScanner(ProbeRecord& record, uint32_t sent) {
    if (StatusOf(record.srb) == SS_PENDING) {
        const uint32_t allowed = kInquiryTimeoutMs + 1;
        const uint32_t waited = plat_tick_count() - sent;
        plat_event_wait(record.event, waited >= allowed ? 0 : allowed - waited);
    }
    if (StatusOf(record.srb) == SS_PENDING) {
        SendAbort(record.srb);
        if (StatusOf(record.srb) == SS_PENDING) record.busy = true;
        return false;
    }
    return StatusOf(record.srb) == SS_COMP && record.buffer[0] == 6;
}

// The product identification (bytes 16 to 31) begins with one of the
// supported model names (strings 4850 onwards).
bool SupportedModel(void* lpDriver, const uint8_t* inquiry) {
    char name[kModelNameSize];
    for (int32_t id = IDS_PRODUCT_FIRST; id <= IDS_PRODUCT_LAST; ++id) {
        const int32_t len = LoadDrvString(lpDriver, id, name, kModelNameSize);
        if (len <= 0) break;
        const size_t n = std::min(std::strlen(name), static_cast<size_t>(kModelNameSize - 1));
        if (n == 0) break;
        if (std::memcmp(inquiry + 16, name, n) == 0) return true;
    }
    return false;
}

// INQUIRY of `count` positions (positionOf(k) for k = 0, 1, ...), all sent
// before the first wait, each with a record of its own: answers[k] holds the
// display string of a supported scanner there, else is empty.
template <typename PositionOf>
void ProbeAll(void* lpDriver, int count, PositionOf positionOf, char (*answers)[kTempSize]) {
    bool sent[kProbeRecords] = {};
    count = std::min(count, kProbeRecords);
    const uint32_t start = plat_tick_count();
    for (int k = 0; k < count; ++k) {
        const ScsiDeviceEntry at = positionOf(k);
        sent[k] = SendInquiry(ProbeRecords[k], at.adapter_id, at.target_id);
    }
    for (int k = 0; k < count; ++k) {
        answers[k][0] = '\0';
        if (!sent[k] || !AwaitScanner(ProbeRecords[k], start)) continue;
        if (!SupportedModel(lpDriver, ProbeRecords[k].buffer)) continue;
        const ScsiDeviceEntry at = positionOf(k);
        BuildDisplayString(at.adapter_id, at.target_id, ProbeRecords[k].buffer, answers[k]);
    }
}

// <windows>\<name> into buf (kFileSize bytes); false when it does not fit.
bool WindowsPath(char* buf, const char* name) {
    const uint32_t n = plat_windows_directory(buf, static_cast<uint32_t>(kFileSize));
    if (n == 0 || n >= kFileSize) return false;
    if (n + std::strlen(name) + 1 > kFileSize) return false;
    std::strcat(buf, name);
    return true;
}

// The remembered default device's section and key.
void SettingNames(void* hDriver, char* section, char* key) {
    LoadDrvString(hDriver, IDS_SECTION, section, kTempSize);
    LoadDrvString(hDriver, IDS_DEFAULT_DEVICE, key, kTempSize);
}

// Every one of the listed devices asked again, all INQUIRYs out before the
// first wait: answers[k] holds device k's display string, or is empty when
// it no longer answers as a supported scanner.
void ProbeListed(void* lpDriver, char (*answers)[kTempSize]) {
    const ScsiDeviceEntry* devices = SCSIDevice;
    const int count = std::min<int>(DeviceNum, kProbeRecords);
    ProbeAll(
        lpDriver, count, [devices](int k) { return devices[k]; }, answers);
}

}  // namespace

void BuildDisplayString(uint8_t adapter_id, uint8_t target_id, const uint8_t* inquiry, char* out) {
    lumedra::FormatDeviceText(out, adapter_id, target_id, inquiry);
}

int32_t OpenASPI(void*, uint8_t* NumAdapters) {
    char path[kFileSize];
    const uint32_t n = plat_windows_directory(path, static_cast<uint32_t>(kFileSize));
    uint32_t platformId = 0;
    if (!plat_get_version(&platformId)) platformId = 0;
    const char* name =
        platformId == kPlatformNT ? "\\system32\\wnaspi32.dll" : "\\system\\wnaspi32.dll";
    if (n == 0 || n >= kFileSize || n + std::strlen(name) + 1 > kFileSize) return LM_ERR_NO_ASPI;
    std::strcat(path, name);
    hASPI = plat_load_library(path);
    if (!hASPI) return LM_ERR_NO_ASPI;
    lpfnGetASPI32SupportInfo =
        reinterpret_cast<GetASPI32SupportInfoProc>(plat_get_proc(hASPI, "GetASPI32SupportInfo"));
    lpfnSendASPI32Command =
        reinterpret_cast<SendASPI32CommandProc>(plat_get_proc(hASPI, "SendASPI32Command"));
    if (!lpfnGetASPI32SupportInfo || !lpfnSendASPI32Command) {
        CloseASPI();
        return LM_ERR_NO_ASPI;
    }
    const uint32_t info = lpfnGetASPI32SupportInfo();
    if (NumAdapters) *NumAdapters = static_cast<uint8_t>(info & 0xFFu);
    return 0;
}

void CloseASPI() {
    // A request that still owns its record keeps its library loaded and its
    // event open (ASPI may still signal it).
    bool held = false;
    for (ProbeRecord& record : ProbeRecords) {
        if (record.busy && !RecordFree(record)) {
            held = true;
        } else if (record.event) {
            plat_event_close(record.event);
            record.event = nullptr;
        }
    }
    if (hASPI && !held) {
        plat_free_library(hASPI);
        lpfnGetASPI32SupportInfo = nullptr;
        lpfnSendASPI32Command = nullptr;
    }
    hASPI = nullptr;
}

int CheckDeviceName(void* lpDriver, uint8_t target_id, uint8_t adapter_id, char* DisplayString) {
    char answer[1][kTempSize];
    ProbeAll(
        lpDriver, 1,
        [=](int) {
            return ScsiDeviceEntry{adapter_id, target_id};
        },
        answer);
    if (answer[0][0] == '\0') return 0;
    if (DisplayString) std::memcpy(DisplayString, answer[0], std::strlen(answer[0]) + 1);
    return 1;
}

int32_t ListScsiDevices(void* hDriver) {
    char text[kTempSize];
    // Block 1: the two labels (tag 1536), block 2: the paper sizes (tag 1537).
    DeclareTag(hDriver, PIX_TAG_SETUP_LABELS, PIX_TIFF_ASCII);
    OpenBlock(hDriver, PIX_CHOICE_LIST, 2, PIX_TIFF_ASCII);
    BindBlock(hDriver, PIX_TAG_SETUP_LABELS, 1, 2);
    LoadDrvString(hDriver, IDS_DEFAULT_PAPER, text, kTempSize);
    EntryString(hDriver, 1, 0, text);
    LoadDrvString(hDriver, IDS_DEFAULT_DEVICE, text, kTempSize);
    EntryString(hDriver, 1, 1, text);

    DeclareTag(hDriver, PIX_TAG_DEFAULT_PAPER, PIX_TIFF_ASCII);
    OpenBlock(hDriver, PIX_CHOICE_LIST, kSetupPaperNames, PIX_TIFF_ASCII);
    BindBlock(hDriver, PIX_TAG_DEFAULT_PAPER, 2, 3);
    for (int i = 0; i < kSetupPaperNames; ++i) {
        LoadDrvString(hDriver, IDS_PAPER_FIRST + i, text, kTempSize);
        EntryString(hDriver, 2, i, text);
    }

    // The buses: every adapter, targets 0 to 6, the INQUIRYs of one adapter
    // out together. The entries are the texts this search found.
    DeviceNum = 0;
    uint8_t adapters = 0;
    const int32_t status = OpenASPI(hDriver, &adapters);
    for (int a = 0; status == 0 && a < adapters && DeviceNum < kMaxDevices; ++a) {
        char found[kLastTarget + 1][kTempSize];
        const auto position = [a](int t) {
            return ScsiDeviceEntry{static_cast<uint8_t>(a), static_cast<uint8_t>(t)};
        };
        ProbeAll(hDriver, kLastTarget + 1, position, found);
        for (int t = 0; t <= kLastTarget && DeviceNum < kMaxDevices; ++t) {
            if (found[t][0] == '\0') continue;
            SCSIDevice[DeviceNum] = position(t);
            std::memcpy(ListedText[DeviceNum], found[t], sizeof found[t]);
            ++DeviceNum;
        }
    }

    // Block 3: the devices (tag 1538), one empty entry when there is none.
    DeclareTag(hDriver, kDefaultDeviceTag, PIX_TIFF_ASCII);
    OpenBlock(hDriver, PIX_CHOICE_LIST, std::max<int32_t>(DeviceNum, 1), PIX_TIFF_ASCII);
    BindBlock(hDriver, kDefaultDeviceTag, 3, 4);
    if (DeviceNum == 0) EntryString(hDriver, 3, 0, "");
    for (int k = 0; k < DeviceNum; ++k) EntryString(hDriver, 3, k, ListedText[k]);
    if (status == 0) CloseASPI();
    return status == 0 ? 0 : ErrorStatus(hDriver, status);
}

int32_t OnGetDefaultDevice(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    char section[kTempSize], key[kTempSize], remembered[kTempSize];
    SettingNames(hDriver, section, key);
    remembered[0] = '\0';
    PixEnvGet(0, section, key, remembered, static_cast<int32_t>(kTempSize));
    remembered[kTempSize - 1] = '\0';

    int32_t k = 0;
    bool found = false;
    uint8_t adapters = 0;
    if (OpenASPI(hDriver, &adapters) == 0) {
        char answers[kMaxDevices][kTempSize];
        ProbeListed(hDriver, answers);
        const size_t n = std::strlen(remembered);
        for (int i = 0; i < DeviceNum && !found; ++i) {
            if (answers[i][0] != '\0' && std::strncmp(answers[i], remembered, n) == 0) {
                k = i;
                found = true;
            }
        }
        CloseASPI();
    }
    char* value = reinterpret_cast<char*>(lParam2);
    if (!found) {
        if (value) value[0] = '\0';  // no remembered device answers
    } else {
        SendHost(hDriver, PIX_MSG_CHOICE_TEXT, k * 65536 + kDefaultDeviceTag, lParam2);
    }
    return PixZoneDefaultMessage(hDriver, PIX_MSG_GET_SETUP, lParam1, lParam2);
}

int32_t OnSetDefaultDevice(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    const char* value = reinterpret_cast<const char*>(lParam2);
    if (!value) return PixZoneDefaultMessage(hDriver, PIX_MSG_SET_STRING, lParam1, lParam2);
    const int32_t result = StoreSetting(hDriver, lParam1, value, IDS_DEFAULT_DEVICE);
    if (result < 0) return result;

    int found = -1;
    uint8_t adapters = 0;
    if (OpenASPI(hDriver, &adapters) == 0) {
        char answers[kMaxDevices][kTempSize];
        ProbeListed(hDriver, answers);
        for (int i = 0; i < DeviceNum && found < 0; ++i) {
            if (answers[i][0] != '\0' &&
                std::strncmp(value, answers[i], std::strlen(answers[i])) == 0) {
                found = i;
            }
        }
        CloseASPI();
    }
    if (found < 0) return result;
    char number[16];
    bool written = WindowsPath(szFile, "\\lmdrv32.ini");
    if (written) {
        plat_format_decimal(number, sizeof number, SCSIDevice[found].target_id);
        written = plat_profile_write_string("SCSI", "SelectID", number, szFile) == 1;
    }
    if (written) {
        plat_format_decimal(number, sizeof number, SCSIDevice[found].adapter_id);
        written = plat_profile_write_string("SCSI", "SelectAdapter", number, szFile) == 1;
    }
    return written ? result : ErrorStatus(hDriver, PIX_ERR_SETTINGS_WRITE);
}
