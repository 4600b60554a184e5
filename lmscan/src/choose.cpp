/*
 * Runs the library's selection dialog, turns its outcome into a device name, and marks a device in
 * a printed list. The chosen position is read from two keys of lmdrv32.ini, which are saved,
 * deleted, and looked for again after the dialog. Unless a usable position turns up, the saved
 * values go back before the failure is reported. The library stays initialised until the keys have
 * been read.
 */
#include "choose.h"

#include <cstring>

#include "exit_status.h"
#include "lmplat/platform.h"
#include "options.h"
#include "scanlib.h"

namespace lmscan {

namespace {

constexpr const char* kSection = "SCSI";
constexpr const char* kAdapterKey = "SelectAdapter";
constexpr const char* kIdKey = "SelectID";

std::string SelectionFile() {
    char buf[512];
    const uint32_t n = plat_windows_directory(buf, sizeof buf);
    // A zero length or one that does not fit the buffer counts as failure, and the path becomes
    // .\lmdrv32.ini.
    return (n > 0 && n < sizeof buf ? std::string(buf, n) : std::string(".")) + "\\lmdrv32.ini";
}

// One key of the selection; false when the file lacks it.
bool ReadKey(const std::string& file, const char* key, std::string* value) {
    char buf[64];
    // The default \x01 comes back when the key is absent, which keeps a missing key apart from an
    // empty value.
    plat_profile_get_string(kSection, key, "\x01", buf, sizeof buf, file.c_str());
    if (std::strcmp(buf, "\x01") == 0) return false;
    *value = buf;
    return true;
}

// The selection's keys as they were before the dialog. They are taken out
// while it runs, so that keys found afterwards are the ones its OK wrote (the
// library answers 1 for OK and for a closed dialog alike).
class SavedSelection {
public:
    SavedSelection() : file_(SelectionFile()) {
        had_adapter_ = ReadKey(file_, kAdapterKey, &adapter_);
        had_id_ = ReadKey(file_, kIdKey, &id_);
    }
    void Remove() const {
        plat_profile_write_string(kSection, kAdapterKey, nullptr, file_.c_str());
        plat_profile_write_string(kSection, kIdKey, nullptr, file_.c_str());
    }
    void Restore() const {
        // A null value deletes the key, so one that was absent before is absent again, not empty.
        plat_profile_write_string(kSection, kAdapterKey, had_adapter_ ? adapter_.c_str() : nullptr,
                                  file_.c_str());
        plat_profile_write_string(kSection, kIdKey, had_id_ ? id_.c_str() : nullptr, file_.c_str());
    }
    // What the dialog wrote: true with both numbers.
    bool Written(int* adapter, int* id) const {
        std::string a, i;
        // Both keys must be present and parse; the outputs count only when this returns true.
        return ReadKey(file_, kAdapterKey, &a) && ReadKey(file_, kIdKey, &i) &&
               ParseInt(a, adapter) && ParseInt(i, id);
    }

private:
    std::string file_;
    std::string adapter_, id_;
    bool had_adapter_ = false, had_id_ = false;
};

bool Fail(Failure* failure, const std::string& message, int status) {
    *failure = Failure{message, status};
    return false;
}

}  // namespace

bool RunSelectionDialog(std::string* device, Failure* failure) {
    ScannerLibrary library;
    std::string error;
    if (!library.Load(&error)) return Fail(failure, error, kExitNoDevice);
    if (!library.InitializeDriver())
        return Fail(failure, "the scanner access library cannot start: " + library.LastErrorText(),
                    kExitNoDevice);
    if (!library.InitializeScanner()) {
        // Taken before TerminateDriver, so that the shutdown cannot change the text.
        const std::string reason = library.LastErrorText();
        library.TerminateDriver();
        return Fail(failure, reason, kExitNoDevice);
    }

    const SavedSelection saved;
    saved.Remove();
    const int32_t shown = library.ChooseScanner(nullptr);
    int adapter = -1, id = -1;
    const bool written = saved.Written(&adapter, &id);
    library.TerminateDriver();
    // A negative id is undone like a closed dialog: if the file held ID 3 before, it holds 3
    // again.
    if (!shown || !written || id < 0) saved.Restore();
    if (!shown) {
#if defined(_WIN32)
        return Fail(failure, "the selection dialog cannot be shown; use -d DEVICE", kExitUsage);
#else
        return Fail(failure, "the selection dialog needs a terminal; use -d DEVICE", kExitUsage);
#endif
    }
    if (!written)
        return Fail(failure, "no scanner chosen: the selection dialog was closed", kExitFailure);
    if (id < 0)
        return Fail(failure, "no scanner chosen: no position was on when OK was pressed",
                    kExitFailure);
    *device = "lumedra:" + std::to_string(adapter) + ":" + std::to_string(id);
    return true;
}

std::string MarkChosen(const std::string& list, const std::vector<Device>& devices,
                       const Device* chosen) {
    if (!chosen || devices.empty()) return list;
    // ListText: one line per device, in their order.
    std::string marked;
    size_t start = 0;
    // Line i belongs to device i. With the second of two devices chosen, "a\nb\n" becomes "a\nb
    // [chosen]\n"; start is then 4, the size, and the loop ends.
    for (size_t i = 0; start < list.size(); ++i) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        marked += list.substr(start, end - start);
        // Compares addresses, so chosen must point into this very vector; an equal copy is not
        // marked.
        if (i < devices.size() && &devices[i] == chosen) marked += " [chosen]";
        if (end < list.size()) marked += "\n";
        start = end + 1;
    }
    return marked;
}

}  // namespace lmscan
