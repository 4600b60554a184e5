// The library's exported functions. Both forms of an export (plain and
// underscore) run the same body: through the entry guard to its operation.
//
// Entry guard: the library has one request record, one command buffer, one
// completion event and one set of scan state per process, so one call runs
// at a time. Every export enters through one flag. A call that finds it taken
// (another thread is inside the library) returns 0 at once and touches no
// shared state, not even the error record, which belongs to the call in
// progress; instead its thread keeps a busy mark of its own, which the status
// exports of that thread report as ERR_BUSY until its next call gets in. The
// status exports take the flag as well (they read the error record) and,
// when it is taken, report ERR_BUSY with their usual results.
//
// ChooseScanner holds the flag for as long as its modal dialog runs, and the
// dialog's message loop runs the host's own code on that thread (timers,
// window procedures). Those calls come from the thread that holds the flag,
// inside the call in progress, and go through; other threads still meet the
// guard.
#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/library_exports.h"
#include "lmaspi32.h"

namespace {

// Exports that run before InitializeDriver has succeeded. Every other export
// returns 0 until then, touching neither the missing buffers nor ASPI.
constexpr std::array<std::string_view, 9> kRunWithoutDriver{
    "InitializeDriver", "TerminateDriver",
    // They report the error record, also the failure of InitializeDriver itself.
    "GetScannerStatus", "GetScannerStatusEx",
    // They run InitializeDriver and InitializeScanner themselves when needed.
    "ReadFlashRAMInfo", "CheckPushButton", "InitialButton",
    // They send nothing and succeed whatever state the library is in.
    "DoPaperFeed", "SetPrintPortMode"};

constexpr bool NeedsDriver(std::string_view name) {
    return std::find(kRunWithoutDriver.begin(), kRunWithoutDriver.end(), name) ==
           kRunWithoutDriver.end();
}

// The status exports deliver their code through their fourth argument and
// keep their results (GetScannerStatus 0, GetScannerStatusEx 1) when busy.
enum class Kind { Operation, Status, StatusEx };
constexpr Kind KindOf(std::string_view name) {
    if (name == "GetScannerStatus") return Kind::Status;
    if (name == "GetScannerStatusEx") return Kind::StatusEx;
    return Kind::Operation;
}

// Exports that run the thread's message loop while they hold the flag.
constexpr bool RunsModalLoop(std::string_view name) { return name == "ChooseScanner"; }

// Set while a call is inside the library (on any thread of the process).
std::atomic_flag CallInProgress;
// The last call of this thread (other than a status export) was refused
// because another call was in progress.
thread_local bool RefusedAsBusy = false;
// How many modal loops of this thread run inside the call that holds the flag.
thread_local int ModalLoops = 0;

// Holds the flag for the length of one call; false when another call has it.
// A call made from inside this thread's modal loop runs within the call that
// holds the flag and leaves the flag to it.
class Entry {
public:
    explicit Entry(bool modal)
        : owner_(!CallInProgress.test_and_set(std::memory_order_acquire)),
          entered_(owner_ || ModalLoops > 0),
          modal_(modal && entered_) {
        if (modal_) ++ModalLoops;
    }
    ~Entry() {
        if (modal_) --ModalLoops;
        if (owner_) CallInProgress.clear(std::memory_order_release);
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    explicit operator bool() const { return entered_; }

private:
    bool owner_;
    bool entered_;
    bool modal_;
};

template <Kind K, bool NeedsDriverState, bool Modal, typename Operation, typename Arguments>
int32_t Enter(Operation operation, [[maybe_unused]] Arguments arguments) {
    const Entry entry(Modal);
    if constexpr (K == Kind::Operation) {
        if (!entry) {
            RefusedAsBusy = true;
            return 0;
        }
        RefusedAsBusy = false;
        if (NeedsDriverState && !lmaspi::DriverReady()) return 0;
        return operation();
    } else {
        if (!entry || RefusedAsBusy) {
            auto* code = std::get<3>(arguments);
            if (code) *code = static_cast<std::remove_pointer_t<decltype(code)>>(ERR_BUSY);
            return K == Kind::StatusEx ? 1 : 0;
        }
        return operation();
    }
}

}  // namespace

#define LMASPI32_BODY(ret, name, args)                                               \
    {                                                                                \
        return Enter<KindOf(#name), NeedsDriver(#name), RunsModalLoop(#name)>(       \
            [&]() -> ret { return lmaspi::name args; }, std::forward_as_tuple args); \
    }
#define LMASPI32_DEFINE_PLAIN(ret, name, params, args) \
    extern "C" LMASPI32_API ret WINAPI name params LMASPI32_BODY(ret, name, args)
#define LMASPI32_DEFINE_PAIRED(ret, name, params, args) \
    LMASPI32_DEFINE_PLAIN(ret, name, params, args)      \
    extern "C" LMASPI32_API ret WINAPI _##name params LMASPI32_BODY(ret, name, args)

LMASPI32_EXPORTS_PAIRED(LMASPI32_DEFINE_PAIRED)
LMASPI32_EXPORTS_PLAIN(LMASPI32_DEFINE_PLAIN)
