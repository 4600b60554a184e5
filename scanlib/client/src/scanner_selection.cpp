#include "lmclient/scanner_selection.h"

#include <cstring>
#include <initializer_list>

namespace lmclient {

namespace {

constexpr const char* kSection = "SCSI";
constexpr const char* kAdapterKey = "SelectAdapter";
constexpr const char* kIdKey = "SelectID";
constexpr uint32_t kInquiryTimeoutMs = 6000;

std::string WindowsPath(const char* name) {
    char buf[1024];
    const uint32_t n = plat_windows_directory(buf, sizeof buf);
    return (n > 0 && n < sizeof buf ? std::string(buf, n) : std::string(".")) + name;
}

// One key of the entry; false when the file lacks it.
bool ReadKey(const std::string& file, const char* key, std::string* value) {
    char buf[64];
    plat_profile_get_string(kSection, key, "\x01", buf, sizeof buf, file.c_str());
    if (std::strcmp(buf, "\x01") == 0) return false;
    *value = buf;
    return true;
}

void WriteKey(const std::string& file, const char* key, const char* value) {
    plat_profile_write_string(kSection, key, value, file.c_str());
}

}  // namespace

std::string SelectionFile() { return WindowsPath(kSelectionFileName); }

SelectionLock::SelectionLock()
    : lock_(plat_lock_acquire(WindowsPath(kSelectionLockName).c_str())) {}

SelectionLock::~SelectionLock() { plat_lock_release(lock_); }

// SelectID first, as the driver writes it.
ScopedSelection::ScopedSelection(int adapter, int target)
    : file_(SelectionFile()),
      earlier_id_{kIdKey, false, {}},
      earlier_adapter_{kAdapterKey, false, {}} {
    if (!held()) return;
    for (Key* key : {&earlier_id_, &earlier_adapter_})
        key->present = ReadKey(file_, key->name, &key->value);
    WriteKey(file_, kIdKey, std::to_string(target).c_str());
    WriteKey(file_, kAdapterKey, std::to_string(adapter).c_str());
}

ScopedSelection::~ScopedSelection() {
    if (!held() || keep_) return;
    for (const Key* key : {&earlier_id_, &earlier_adapter_})
        WriteKey(file_, key->name, key->present ? key->value.c_str() : nullptr);
}

Selected SelectAndOpen(AspiClient& aspi, int adapter, int target, bool keep,
                       const OpenSteps& steps) {
    ScopedSelection selection(adapter, target);
    if (!selection.held()) return Selected::NoLock;
    if (keep) selection.Keep();
    if (!steps.open()) return Selected::NotOpened;
    uint8_t inquiry[96] = {};
    const bool same = steps.opened_id() == std::to_string(target) &&
                      aspi.InquireScanner(adapter, target, inquiry, kInquiryTimeoutMs);
    return same ? Selected::Yes : Selected::OtherScanner;
}

}  // namespace lmclient
