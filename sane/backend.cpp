// The SANE entry points, exported as sane_lumedra_* (the names SANE's dll
// loader binds) and again under the plain sane_* names (for a program linked
// to the backend directly); lumedra.map exports nothing else.
//
// Decisions:
// - One scanner access library serves the process, and it talks to one
//   scanner at a time: several scanners may be open together, and the
//   library is switched to a handle's scanner (Select) when the handle needs
//   it; while one handle's frame is open, another handle's start is
//   DEVICE_BUSY. A second open of a scanner that is open already is
//   DEVICE_BUSY.
// - Option values cannot change while a frame is open (DEVICE_BUSY).
// - sane_cancel may come from a signal handler during sane_read: it then
//   only marks the handle, and the read ends the page and returns CANCELLED.
// - sane_read before any start is INVAL; after a cancel, CANCELLED; after the
//   end of the frame, EOF until the next start or cancel.
// - I/O is blocking only: sane_set_io_mode(TRUE) and sane_get_select_fd are
//   UNSUPPORTED.
#include <sane/sane.h>

#include <atomic>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config.h"
#include "debug.h"
#include "devices.h"
#include "library.h"
#include "lmplat/platform.h"
#include "options.h"
#include "scan.h"
#include "status.h"

namespace lumedra_sane {

namespace {

constexpr SANE_Int kBuild = 1;

// One open scanner. Its address is the SANE_Handle given to the program and is also captured by
// the sensor callback, so the object must not move while it is open.
struct Handle {
    Device device;
    Options options;
    Scan scan;
    // Atomic because cancel writes it without holding g_lock.
    std::atomic<bool> cancel_requested{false};
};

// Not recursive: the helpers below expect the caller to hold it and must not lock it again.
std::mutex g_lock;
bool g_initialized = false;
// The next three form a chain: g_device_list points into g_sane_devices, whose strings belong to
// g_devices. Changing g_devices alone leaves the other two dangling, so PublishDevices has to
// follow.
std::vector<Device> g_devices;
std::vector<SANE_Device> g_sane_devices;
// Starts with the terminator, so the list is valid even before the first discovery.
std::vector<const SANE_Device*> g_device_list{nullptr};
std::list<std::unique_ptr<Handle>> g_handles;
Handle* g_scanning = nullptr;  // the handle whose frame is open

// Compares addresses without dereferencing h, so null or an already closed handle is simply not
// found.
bool Known(Handle* h) {
    for (const auto& p : g_handles)
        if (p.get() == h) return true;
    return false;
}

// The library talks to the handle's scanner.
SANE_Status Bind(Handle* h) {
    // Tested first, so a handle whose scanner is already selected needs no switch, even during its
    // own frame.
    if (IsSelected(h->device.adapter, h->device.target)) return SANE_STATUS_GOOD;
    if (g_scanning && g_scanning != h) return SANE_STATUS_DEVICE_BUSY;
    Device device;
    // Select's device data goes to a local and is dropped; h->device stays as it was at open.
    if (!Select(h->device.adapter, h->device.target, &device)) return SANE_STATUS_IO_ERROR;
    return SANE_STATUS_GOOD;
}

SANE_Status ReadSensor(Handle* h, int option, SANE_Bool* value) {
    *value = SANE_FALSE;
    const SANE_Status bound = Bind(h);
    if (bound != SANE_STATUS_GOOD) return bound;
    Library& lib = Lib();
    if (option == kOptPageLoaded || option == kOptCoverOpen) {
        uint8_t loaded = 0;
        const bool answered = lib.GetADFStatus(&loaded) == 1;
        if (option == kOptPageLoaded)
            *value = answered && loaded != 0 ? SANE_TRUE : SANE_FALSE;
        else
            *value =
                !answered && lib.LastStatus() == ERR_FEEDER_COVER_OPEN ? SANE_TRUE : SANE_FALSE;
        return SANE_STATUS_GOOD;
    }
    const int button = option - kOptButton1 + 1;
    uint8_t data[16] = {};
    if (lib.ReadPushButton(data) == 1 && (data[0] & 0x80) && data[1] == button) {
        *value = SANE_TRUE;
        lib.ResetPushButton();  // a press is reported once
    }
    return SANE_STATUS_GOOD;
}

void PublishDevices() {
    g_sane_devices.clear();
    for (const Device& d : g_devices)
        g_sane_devices.push_back(
            {d.name.c_str(), d.vendor.c_str(), d.model.c_str(), d.type.c_str()});
    g_device_list.clear();
    // A separate loop, run once g_sane_devices is full: growing that vector could move its
    // elements and break pointers taken earlier.
    for (const SANE_Device& d : g_sane_devices) g_device_list.push_back(&d);
    g_device_list.push_back(nullptr);
}

// The Windows directory of lumedra.conf goes to the platform as its setting
// LUMEDRA_WINDIR, which the platform reads once, at its first use (the query
// here); the frontend's environment is then put back as it was.
void GiveWindowsDirectory(const std::string& windows) {
    const char* had = std::getenv("LUMEDRA_WINDIR");
    const std::string earlier = had ? had : "";
    setenv("LUMEDRA_WINDIR", windows.c_str(), 1);
    plat_windows_directory(nullptr, 0);
    if (had) {
        setenv("LUMEDRA_WINDIR", earlier.c_str(), 1);
    } else {
        unsetenv("LUMEDRA_WINDIR");
    }
}

// Used by cancel, close, exit and a read that finds the mark. It clears the mark too, so one
// cancel is not answered again by the next read.
void EndScan(Handle* h) {
    h->scan.Cancel();
    h->cancel_requested = false;
    if (g_scanning == h) g_scanning = nullptr;
}

}  // namespace

}  // namespace lumedra_sane

using namespace lumedra_sane;

// C linkage keeps the names unmangled, which the alias strings at the end of the file depend on.
#define LUMEDRA_EXPORT extern "C" __attribute__((visibility("default")))

LUMEDRA_EXPORT SANE_Status sane_lumedra_init(SANE_Int* version_code, SANE_Auth_Callback) {
    std::lock_guard lock(g_lock);
    if (version_code) *version_code = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, kBuild);
    const Config config = ReadConfig();
    if (config.file.empty())
        Debug(1, "no lumedra.conf in %s: defaults", ConfigSearchPath().c_str());
    else
        Debug(2, "configuration %s", config.file.c_str());
    // A file that says something the backend cannot do is refused whole:
    // any substitute (another folder, the default bus) would scan from
    // somewhere the user did not name.
    if (!config.error.empty()) {
        Debug(1, "%s: %s; the backend is not started", config.file.c_str(), config.error.c_str());
        return SANE_STATUS_INVAL;
    }
    if (!config.windows.empty()) GiveWindowsDirectory(config.windows);
    Library& lib = Lib();
    std::string error;
    if (!lib.Load(&error)) {
        Debug(1, "%s", error.c_str());
        return SANE_STATUS_IO_ERROR;
    }
    if (!config.bus.empty()) {
        std::string reply;
        if (!lib.Control("load " + config.bus, &reply))
            Debug(1, "bus configuration %s: %s", config.bus.c_str(), reply.c_str());
    }
    for (const std::string& line : config.controls) {
        std::string reply;
        if (!lib.Control(line, &reply)) Debug(1, "control %s: %s", line.c_str(), reply.c_str());
    }
    lib.driver_ready = lib.InitializeDriver() == 1;
    if (!lib.driver_ready) Debug(1, "InitializeDriver failed (status %d)", lib.LastStatus());
    ForgetSelection();
    g_initialized = true;
    return SANE_STATUS_GOOD;
}

LUMEDRA_EXPORT void sane_lumedra_exit(void) {
    std::lock_guard lock(g_lock);
    // Frames end while their handles and the driver still exist; only then are the handles
    // destroyed and the driver terminated.
    for (auto& h : g_handles) EndScan(h.get());
    g_handles.clear();
    g_scanning = nullptr;
    g_devices.clear();
    // With g_devices empty this drops the pointers to the freed strings and leaves a list of just
    // the terminator.
    PublishDevices();
    Library& lib = Lib();
    if (lib.driver_ready) lib.TerminateDriver();
    lib.driver_ready = false;
    ForgetSelection();
    g_initialized = false;
}

LUMEDRA_EXPORT SANE_Status sane_lumedra_get_devices(const SANE_Device*** device_list, SANE_Bool) {
    std::lock_guard lock(g_lock);
    if (!device_list) return SANE_STATUS_INVAL;
    if (!g_initialized) return SANE_STATUS_INVAL;
    // While a frame is open, the caller gets the list of the last discovery instead.
    if (!g_scanning) {  // discovery moves the library from scanner to scanner
        // Replaces the strings behind the previous list, so pointers a program kept from an
        // earlier call end here.
        g_devices = Discover();
        PublishDevices();
    }
    *device_list = g_device_list.data();
    return SANE_STATUS_GOOD;
}

LUMEDRA_EXPORT SANE_Status sane_lumedra_open(SANE_String_Const name, SANE_Handle* handle) {
    std::lock_guard lock(g_lock);
    if (!handle) return SANE_STATUS_INVAL;
    *handle = nullptr;
    if (!g_initialized) return SANE_STATUS_INVAL;
    int adapter = -1, target = -1;
    const std::string wanted = name ? name : "";
    // A null or empty name means the first known device; discovery runs only if none is known yet
    // and no frame is open.
    if (wanted.empty()) {
        if (g_devices.empty() && !g_scanning) {
            g_devices = Discover();
            PublishDevices();
        }
        if (g_devices.empty()) return SANE_STATUS_INVAL;
        adapter = g_devices.front().adapter;
        target = g_devices.front().target;
    } else if (!ParseName(wanted, &adapter, &target)) {
        Debug(1, "no such device: %s", wanted.c_str());
        return SANE_STATUS_INVAL;
    }
    // Checked before Select, so a second open of the same scanner is refused without touching the
    // library.
    for (const auto& h : g_handles)
        if (h->device.adapter == adapter && h->device.target == target)
            return SANE_STATUS_DEVICE_BUSY;
    // Select would take the library away from the scanner whose frame is open.
    if (g_scanning) return SANE_STATUS_DEVICE_BUSY;
    auto h = std::make_unique<Handle>();
    if (!Select(adapter, target, &h->device)) {
        Debug(1, "no scanner at %d:%d", adapter, target);
        return SANE_STATUS_INVAL;
    }
    Handle* raw = h.get();
    // The callback keeps the raw pointer. Moving the unique_ptr into g_handles passes on ownership
    // but leaves the Handle at the same address.
    h->options.Init(h->device,
                    [raw](int option, SANE_Bool* value) { return ReadSensor(raw, option, value); });
    g_handles.push_back(std::move(h));
    *handle = raw;
    return SANE_STATUS_GOOD;
}

LUMEDRA_EXPORT void sane_lumedra_close(SANE_Handle handle) {
    std::lock_guard lock(g_lock);
    auto* h = static_cast<Handle*>(handle);
    if (!Known(h)) return;
    // Must come before the removal, or g_scanning could keep pointing at a destroyed handle.
    EndScan(h);
    g_handles.remove_if([h](const std::unique_ptr<Handle>& p) { return p.get() == h; });
}

LUMEDRA_EXPORT const SANE_Option_Descriptor* sane_lumedra_get_option_descriptor(SANE_Handle handle,
                                                                                SANE_Int option) {
    std::lock_guard lock(g_lock);
    auto* h = static_cast<Handle*>(handle);
    if (!Known(h)) return nullptr;
    return h->options.Descriptor(option);
}

LUMEDRA_EXPORT SANE_Status sane_lumedra_control_option(SANE_Handle handle, SANE_Int option,
                                                       SANE_Action action, void* value,
                                                       SANE_Int* info) {
    std::lock_guard lock(g_lock);
    if (info) *info = 0;
    auto* h = static_cast<Handle*>(handle);
    if (!Known(h)) return SANE_STATUS_INVAL;
    // Only this handle's own frame blocks changes; reading values remains possible during it.
    if (action != SANE_ACTION_GET_VALUE && h->scan.Open()) return SANE_STATUS_DEVICE_BUSY;
    return h->options.Control(option, action, value, info);
}

LUMEDRA_EXPORT SANE_Status sane_lumedra_get_parameters(SANE_Handle handle,
                                                       SANE_Parameters* params) {
    std::lock_guard lock(g_lock);
    auto* h = static_cast<Handle*>(handle);
    // With a frame open the parameters are those it was started with; otherwise they are worked
    // out from the current option values.
    if (!Known(h) || !params) return SANE_STATUS_INVAL;
    *params = h->scan.Open() ? h->scan.frame().parameters
                             : MakeFrame(h->options.Values(), h->options.Caps()).parameters;
    return SANE_STATUS_GOOD;
}

LUMEDRA_EXPORT SANE_Status sane_lumedra_start(SANE_Handle handle) {
    std::lock_guard lock(g_lock);
    auto* h = static_cast<Handle*>(handle);
    if (!Known(h)) return SANE_STATUS_INVAL;
    if (g_scanning && g_scanning != h) return SANE_STATUS_DEVICE_BUSY;
    // Drops a mark that no read has picked up, which would otherwise cancel the new page at its
    // first read.
    h->cancel_requested = false;
    SANE_Status status = Bind(h);
    if (status == SANE_STATUS_GOOD)
        status = h->scan.Start(MakeFrame(h->options.Values(), h->options.Caps()));
    // Follows whether a frame is really open, not the status, so a start that opens none leaves
    // the library free for other handles.
    g_scanning = h->scan.Open() ? h : nullptr;
    Debug(3, "start: status %d", static_cast<int>(status));
    return status;
}

LUMEDRA_EXPORT SANE_Status sane_lumedra_read(SANE_Handle handle, SANE_Byte* data,
                                             SANE_Int max_length, SANE_Int* length) {
    std::lock_guard lock(g_lock);
    if (length) *length = 0;
    auto* h = static_cast<Handle*>(handle);
    if (!Known(h) || !length) return SANE_STATUS_INVAL;
    // Looked at on entry: a mark set while scan.Read is running is answered by the next call.
    if (h->cancel_requested) {
        EndScan(h);
        return SANE_STATUS_CANCELLED;
    }
    const SANE_Status status = h->scan.Read(data, max_length, length);
    // Overrides any count stored by scan.Read, so a status other than GOOD comes with length 0.
    if (status != SANE_STATUS_GOOD) *length = 0;
    return status;
}

LUMEDRA_EXPORT void sane_lumedra_cancel(SANE_Handle handle) {
    auto* h = static_cast<Handle*>(handle);
    // Only tried, since waiting could never end in a signal handler that interrupted the holder of
    // the lock.
    std::unique_lock lock(g_lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A read is running (perhaps under this very signal handler): it
        // ends the page when it sees the mark.
        if (h) h->cancel_requested = true;
        return;
    }
    if (Known(h)) EndScan(h);
}

LUMEDRA_EXPORT SANE_Status sane_lumedra_set_io_mode(SANE_Handle handle, SANE_Bool non_blocking) {
    std::lock_guard lock(g_lock);
    auto* h = static_cast<Handle*>(handle);
    if (!Known(h) || !h->scan.Open()) return SANE_STATUS_INVAL;
    // Asking for blocking mode succeeds, as that is how reads work anyway.
    return non_blocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

LUMEDRA_EXPORT SANE_Status sane_lumedra_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    std::lock_guard lock(g_lock);
    auto* h = static_cast<Handle*>(handle);
    if (!Known(h) || !h->scan.Open() || !fd) return SANE_STATUS_INVAL;
    return SANE_STATUS_UNSUPPORTED;
}

// Needs neither the lock nor init: the results are string literals that the caller must not free.
LUMEDRA_EXPORT SANE_String_Const sane_lumedra_strstatus(SANE_Status status) {
    switch (status) {
        case SANE_STATUS_GOOD:
            return "Success";
        case SANE_STATUS_UNSUPPORTED:
            return "Operation not supported";
        case SANE_STATUS_CANCELLED:
            return "Operation was cancelled";
        case SANE_STATUS_DEVICE_BUSY:
            return "Device busy";
        case SANE_STATUS_INVAL:
            return "Invalid argument";
        case SANE_STATUS_EOF:
            return "End of file reached";
        case SANE_STATUS_JAMMED:
            return "Document feeder jammed";
        case SANE_STATUS_NO_DOCS:
            return "Document feeder out of documents";
        case SANE_STATUS_COVER_OPEN:
            return "Scanner cover is open";
        case SANE_STATUS_IO_ERROR:
            return "Error during device I/O";
        case SANE_STATUS_NO_MEM:
            return "Out of memory";
        case SANE_STATUS_ACCESS_DENIED:
            return "Access to resource has been denied";
        default:
            return "Unknown SANE status code";
    }
}

// The plain names, for programs linked to the backend itself.
#define LUMEDRA_ALIAS(name, ret, params) \
    LUMEDRA_EXPORT ret sane_##name params __attribute__((alias("sane_lumedra_" #name)));
// Each line makes a second symbol for the same function, so sane_init and sane_lumedra_init share
// code and state. An alias target must be defined in the same translation unit, and a new entry
// point needs its own line here.
LUMEDRA_ALIAS(init, SANE_Status, (SANE_Int*, SANE_Auth_Callback))
LUMEDRA_ALIAS(exit, void, (void))
LUMEDRA_ALIAS(get_devices, SANE_Status, (const SANE_Device***, SANE_Bool))
LUMEDRA_ALIAS(open, SANE_Status, (SANE_String_Const, SANE_Handle*))
LUMEDRA_ALIAS(close, void, (SANE_Handle))
LUMEDRA_ALIAS(get_option_descriptor, const SANE_Option_Descriptor*, (SANE_Handle, SANE_Int))
LUMEDRA_ALIAS(control_option, SANE_Status, (SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*))
LUMEDRA_ALIAS(get_parameters, SANE_Status, (SANE_Handle, SANE_Parameters*))
LUMEDRA_ALIAS(start, SANE_Status, (SANE_Handle))
LUMEDRA_ALIAS(read, SANE_Status, (SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*))
LUMEDRA_ALIAS(cancel, void, (SANE_Handle))
LUMEDRA_ALIAS(set_io_mode, SANE_Status, (SANE_Handle, SANE_Bool))
LUMEDRA_ALIAS(get_select_fd, SANE_Status, (SANE_Handle, SANE_Int*))
LUMEDRA_ALIAS(strstatus, SANE_String_Const, (SANE_Status))
