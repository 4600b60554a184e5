// lmscan flash: the scanner's flash memory, through the scanner access library
// bound directly (no ISIS driver).
//
// The flash is split into equal regions; the select value of a piece names
// the region. The scanner keeps a position per direction: a piece with the
// select of the previous piece continues where that one ended, another
// select starts its region at 0, and so does the first piece after the
// information read. Every pass over the flash here (read, write, the read
// back that verifies a write) therefore starts with the information read when
// an earlier pass ran, and goes through the regions in order, each from its
// beginning, one ReadFlashRAMData or WriteFlashRAMData call per piece of at
// most 32768 bytes (the largest piece the scanner takes), so that progress
// can be shown piece by piece.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "devices.h"
#include "errors.h"
#include "exit_status.h"
#include "lmplat/platform.h"
#include "new_file.h"
#include "options.h"
#include "output_target.h"
#include "scanlib.h"
#include "session.h"
#include "simbus.h"
#include "system.h"

namespace lmscan {
namespace {

namespace fs = std::filesystem;

// Upper bound on one transfer; Flash falls back to it when the information block reports a piece
// size of zero or a larger one.
constexpr uint32_t kLargestPiece = 32768;

std::string FlashUsageText() {
    return R"(Usage: lmscan flash info [-v] [-d DEVICE]
       lmscan flash read FILE [--region N] [-d DEVICE]
       lmscan flash write FILE [--region N] [--force] [-d DEVICE]
       lmscan flash verify FILE [--region N] [-d DEVICE]
The scanner's flash memory, through the scanner access library.

  info                 the flash information block, each value named; with
                       -v also the block's 40 bytes as the scanner sent them
  read FILE            the whole flash (every region in turn), or region N,
                       into FILE (FILE.part until it is complete)
  write FILE           FILE into the whole flash, or into region N, then read
                       back and compared; FILE must be exactly as long as the
                       flash (the region) unless --force, which writes a
                       shorter FILE from the beginning (a longer one never fits)
  verify FILE          compare the flash (region N) with FILE, as write does
  --region N           region N alone (0 is the first)
  --force              take a FILE shorter than the flash (the region)
  -d, --device-name DEVICE
                       the scanner (lumedra:ADAPTER:ID as lmscan -L shows it);
                       without it the one lmdrv32.ini selects, else the first
  -p, --progress       progress also when stderr is not a terminal (one line
                       per piece); on a terminal it is always shown
  -v, --verbose        with info: the block's bytes as the scanner sent them
  --sim-model, --sim-state, --sim-control, --sim-latency, --sim-log,
  --sim-virtual-clock  the simulated bus, as for scanning (lmscan --help)

Exit status: 0 done, 1 the scanner failed or the flash differs from FILE,
2 bad command line or FILE cannot be read or does not fit, 3 no scanner or
no flash memory, 4 FILE cannot be written, 130 interrupted.
)";
}

// Without -d: the scanner lmdrv32.ini selects, else the first one found.
const Device* SelectedDevice(const std::vector<Device>& devices) {
    // Null only for an empty list; otherwise some scanner is returned, even if the ini file names
    // one that was not found.
    if (devices.empty()) return nullptr;
    char buf[512];
    // A length of zero is a failure and one that reaches the buffer size means the path did not
    // fit; both fall back to the current directory.
    const uint32_t n = plat_windows_directory(buf, sizeof buf);
    const std::string file =
        (n > 0 && n < sizeof buf ? std::string(buf, n) : std::string(".")) + "\\lmdrv32.ini";
    // -1 is the fallback for a missing entry. Adapter and ID must both match the same scanner, so
    // half a selection leads to the first one found.
    const int adapter =
        static_cast<int>(plat_profile_get_int("SCSI", "SelectAdapter", -1, file.c_str()));
    const int target = static_cast<int>(plat_profile_get_int("SCSI", "SelectID", -1, file.c_str()));
    for (const Device& d : devices)
        if (d.adapter == adapter && d.target == target) return &d;
    return &devices.front();
}

// What the eight values of the information block are on these scanners.
enum class Unit { Bytes, Count, Pieces };
// Label and formatting of one value; the position in the table is the index into FLASHRAMINFO's
// Value array.
struct ValueName {
    const char* name;
    Unit unit;
};
// The order is that of the block and must not change: Flash takes its size, region count, region
// size and largest piece from indexes 0, 2, 3 and 4.
constexpr ValueName kValues[8] = {{"flash size", Unit::Bytes},    {"erase block size", Unit::Bytes},
                                  {"regions", Unit::Count},       {"region size", Unit::Bytes},
                                  {"largest piece", Unit::Bytes}, {"pieces written", Unit::Pieces},
                                  {"pieces read", Unit::Pieces},  {"reserved", Unit::Count}};

// KiB is added only when it comes out exact: 65536 gives "65536 bytes (64 KiB)", while 1000 and
// 1500 stay plain bytes.
std::string Bytes(uint64_t n) {
    std::string text = std::to_string(n) + " bytes";
    if (n >= 1024 && n % 1024 == 0) text += " (" + std::to_string(n / 1024) + " KiB)";
    return text;
}

// Builds the whole text from the block alone, without talking to the scanner; the device serves
// only for the heading.
std::string InfoText(const Device& device, const FLASHRAMINFO& info, bool verbose) {
    std::string text = "Flash memory of " + device.Name() + " (" + device.Description() + "):\n";
    auto line = [&](const std::string& name, const std::string& value) {
        std::string padded = "  " + name;
        // Values line up at column 22; a longer name still gets one space before its value.
        padded.resize(std::max<size_t>(padded.size() + 1, 22), ' ');
        text += padded + value + "\n";
    };
    // The length is two bytes, high one first: 0x01 and 0x02 would show as 258. The shift binds
    // tighter than the |, so no parentheses are needed.
    line("information length", std::to_string(info.Header[0] << 8 | info.Header[1]) + " bytes");
    for (int i = 0; i < 8; ++i) {
        const uint32_t v = info.Value[i];
        const Unit unit = kValues[i].unit;
        line(kValues[i].name, unit == Unit::Bytes    ? Bytes(v)
                              : unit == Unit::Pieces ? std::to_string(v) + " since power-up"
                                                     : std::to_string(v));
    }
    std::string revision;
    for (int i = 0; i < 4; ++i) {
        // Going through unsigned char keeps bytes from 0x80 up from turning negative; whatever is
        // not printable ASCII shows as a dot, so the text cannot upset a terminal.
        const auto c = static_cast<unsigned char>(info.Trailer[i]);
        revision += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    line("product revision", revision);
    line("ASIC type", std::to_string(info.Trailer[4]));
    line("reserved byte", std::to_string(info.Trailer[5]));
    if (verbose) {
        // As the scanner sent it: the library turned the values into host order.
        uint8_t raw[40];
        raw[0] = info.Header[0];
        raw[1] = info.Header[1];
        for (int i = 0; i < 8; ++i)
            for (int b = 0; b < 4; ++b)
                raw[2 + 4 * i + b] = static_cast<uint8_t>(info.Value[i] >> (24 - 8 * b));
        std::memcpy(raw + 34, info.Trailer, 6);
        text += "  information block as sent:\n";
        for (int row = 0; row < 40; row += 16) {
            // Exactly large enough for the row label: four spaces, two hex digits, the colon and
            // the terminating zero. A wider offset or deeper indent needs a larger buffer.
            char buf[8];
            std::snprintf(buf, sizeof buf, "    %02x:", row);
            text += buf;
            // The last row is short: 40 bytes make rows of 16, 16 and 8.
            for (int i = row; i < std::min(row + 16, 40); ++i) {
                std::snprintf(buf, sizeof buf, " %02x", raw[i]);
                text += buf;
            }
            text += "\n";
        }
    }
    return text;
}

// Progress of a pass: on a terminal rewritten in place; with -p elsewhere
// one line per piece.
class PassProgress {
public:
    // terminal_ is declared before on_ and so is initialised first; on_ depends on it.
    explicit PassProgress(bool wanted) : terminal_(StderrIsTerminal()), on_(terminal_ || wanted) {}
    void Update(const char* what, uint64_t done, uint64_t total) {
        if (!on_) return;
        // An empty total counts as complete, which avoids dividing by zero. The product is formed
        // in 64 bits, so done * 100 does not overflow for sizes that come from 32-bit values.
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        std::fprintf(stderr, "%s%s: %llu of %llu bytes (%3d%%)%s", terminal_ ? "\r" : "", what,
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                     percent, terminal_ ? "" : "\n");
        std::fflush(stderr);
        shown_ = true;
    }
    void Finish() {
        // The rewritten line has no newline of its own, so one is needed before an error or result
        // is printed. Clearing shown_ makes a second call do nothing.
        if (shown_ && terminal_) std::fputs("\n", stderr);
        shown_ = false;
    }

private:
    bool terminal_, on_;
    bool shown_ = false;
};

// One run's flash: the geometry from the information block and the passes.
class Flash {
public:
    // Takes the geometry as reported, unchecked. Sound has to succeed before Pass or Where is
    // used, because both divide by the region size. The library and the device are held by
    // reference and must outlive this object.
    Flash(ScannerLibrary& lib, const FLASHRAMINFO& info, const Device& device, bool progress)
        : lib_(lib),
          device_(device),
          size_(info.Value[0]),
          regions_(info.Value[2]),
          region_size_(info.Value[3]),
          piece_(info.Value[4] >= 1 && info.Value[4] <= kLargestPiece ? info.Value[4]
                                                                      : kLargestPiece),
          progress_(progress) {}

    // The geometry makes sense: 1 to 256 regions (the select is a byte) of
    // equal size that fill the flash.
    bool Sound(std::string* why) const {
        // The product is formed in 64 bits: 256 regions of 16777216 bytes would wrap to 0 in 32
        // bits and could then match a flash size of 0.
        if (regions_ >= 1 && regions_ <= 256 && region_size_ > 0 &&
            uint64_t{regions_} * region_size_ == size_)
            return true;
        *why = "the flash information of " + device_.Name() +
               " does not add up: " + std::to_string(regions_) + " regions of " +
               std::to_string(region_size_) + " bytes in a flash of " + std::to_string(size_) +
               " bytes";
        return false;
    }
    uint32_t Regions() const { return regions_; }
    // Bytes of the whole flash, or of one region.
    uint64_t Extent(const std::optional<int>& region) const {
        // The region number is not checked here; Run compares it with Regions() before anything is
        // moved.
        return region ? region_size_ : size_;
    }

    // Where file offset `at` lies in the flash.
    std::string Where(uint64_t at, const std::optional<int>& region) const {
        // With a region, file offsets count from that region's beginning. Without one, offset
        // 98304 in regions of 65536 bytes is region 1, offset 32768.
        if (region) return "offset " + std::to_string(at) + " of region " + std::to_string(*region);
        return "offset " + std::to_string(at) + " (region " + std::to_string(at / region_size_) +
               ", offset " + std::to_string(at % region_size_) + ")";
    }

    // Moves `length` bytes between the flash (region `region`, or every
    // region in turn, each from its beginning) and the caller: `piece` is
    // called for each piece with its file offset and bytes; for a read after
    // the piece arrived (false: stop), for a write to fill it before it goes.
    // On failure *failure says what, at which offset.
    using PieceFn = std::function<bool(uint64_t at, uint8_t* bytes, uint32_t n, Failure*)>;
    bool Pass(bool write, const char* what, const std::optional<int>& region, uint64_t length,
              const PieceFn& piece, Failure* failure) {
        // Without this a pass with the same select as the last piece, such as verifying a single
        // region just written, would continue where that piece ended instead of at 0. Run has just
        // done the information read before the first pass, so that one needs none.
        if (moved_ && !StartOver(failure)) return false;
        // Set before the first transfer, so a pass that is interrupted or fails halfway also
        // counts as having moved the position.
        moved_ = true;
        std::vector<uint8_t> buffer(piece_);
        PassProgress progress(progress_);
        progress.Update(what, 0, length);
        uint64_t done = 0;
        while (done < length) {
            // Checked only between pieces, so a transfer under way is completed and the offset
            // reported is the number of bytes moved so far.
            if (Interrupted()) {
                progress.Finish();
                *failure = {std::string(what) + " interrupted at " + Where(done, region),
                            kExitInterrupted};
                return false;
            }
            // For the whole flash, region and offset follow from the file offset: at 98304 in
            // regions of 65536 bytes, the select is 1 and the offset within it 32768.
            const uint64_t in_region = region ? done : done % region_size_;
            const auto select = static_cast<uint8_t>(region ? *region : done / region_size_);
            // Cutting at the region's end keeps a piece from spanning two selects. With 32768-byte
            // pieces and regions of 49152 bytes, each region goes as 32768 and then 16384.
            const auto n = static_cast<uint32_t>(
                std::min<uint64_t>({piece_, length - done, region_size_ - in_region}));
            if (write && !piece(done, buffer.data(), n, failure)) return false;
            const int32_t ok = write ? lib_.WriteFlashRAMData(buffer.data(), n, select)
                                     : lib_.ReadFlashRAMData(buffer.data(), n, select);
            if (!ok) {
                progress.Finish();
                *failure = {std::string(what) + " the flash failed at " + Where(done, region) +
                                ": " + lib_.LastErrorText(),
                            kExitFailure};
                return false;
            }
            // The bytes are handed over only after the call succeeded, and the callback fills
            // *failure itself when it returns false.
            if (!write && !piece(done, buffer.data(), n, failure)) {
                progress.Finish();
                return false;
            }
            done += n;
            progress.Update(what, done, length);
        }
        progress.Finish();
        return true;
    }

private:
    // The information read makes the scanner start both directions over.
    bool StartOver(Failure* failure) {
        // The block's contents are discarded; only the side effect of the read is wanted, and the
        // geometry from the first read stays in force.
        FLASHRAMINFO info{};
        if (lib_.ReadFlashRAMInfo(&info)) return true;
        *failure = {
            "the flash of " + device_.Name() + " cannot be started over: " + lib_.LastErrorText(),
            kExitFailure};
        return false;
    }

    ScannerLibrary& lib_;
    // Points into the device list in Run, which outlives the Flash object.
    const Device& device_;
    // All from the information block; piece_ alone is adjusted, so it lies between 1 and
    // kLargestPiece.
    uint32_t size_, regions_, region_size_, piece_;
    bool progress_;
    bool moved_ = false;
};

// Loads the whole file into memory, so that its length can be compared with the flash and, for a
// write, the same bytes serve for writing and verifying. Every failure here counts as a usage
// error, exit status 2.
bool ReadInput(const std::string& path, std::vector<uint8_t>* bytes, Failure* failure) {
    std::error_code ec;
    // The existence and folder checks come first only to give a more precise message than a failed
    // open would.
    if (!fs::exists(path, ec)) {
        *failure = {"cannot read " + path + ": no such file", kExitUsage};
        return false;
    }
    if (fs::is_directory(path, ec)) {
        *failure = {"cannot read " + path + ": it is a folder", kExitUsage};
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (in) bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        *failure = {"cannot read " + path, kExitUsage};
        return false;
    }
    return true;
}

// FILE's length against the flash's (the region's): equal, or with --force
// shorter and not empty.
bool Fits(const Options& f, uint64_t size, uint64_t extent, Failure* failure) {
    if (size == extent) return true;
    const std::string where = f.flash_region
                                  ? "region " + std::to_string(*f.flash_region) + " holds "
                                  : "the flash holds ";
    const std::string sizes = f.flash_file + " is " + std::to_string(size) + " bytes, " + where +
                              std::to_string(extent) + " bytes";
    if (size > extent) {
        *failure = {sizes + ": it does not fit", kExitUsage};
        return false;
    }
    if (!f.flash_force) {
        *failure = {sizes + " (--force takes a shorter file from the beginning)", kExitUsage};
        return false;
    }
    if (size == 0) {
        *failure = {f.flash_file + " is empty: nothing to " + f.flash_action, kExitUsage};
        return false;
    }
    return true;
}

std::string Regions(const Options& f, uint32_t regions) {
    if (f.flash_region) return "region " + std::to_string(*f.flash_region);
    return regions == 1 ? "region 0" : "regions 0-" + std::to_string(regions - 1);
}

// Reads the flash into FILE by way of a partial file beside it (a device
// or FIFO directly).
int ReadToFile(Flash& flash, const Options& f, const Device& device, Failure* failure) {
    const uint64_t length = flash.Extent(f.flash_region);
    OutputTarget target;
    std::string reason;
    FILE* out = PlanTarget(f.flash_file, &target, &reason) ? OpenOutputFile(target.written, &reason)
                                                           : nullptr;
    if (!out) {
        *failure = {"cannot write " + f.flash_file + ": " + reason, kExitOutput};
        return failure->exit_status;
    }
    int error = 0;
    const bool read = flash.Pass(
        false, "reading", f.flash_region, length,
        [&](uint64_t, uint8_t* bytes, uint32_t n, Failure* fail) {
            errno = 0;
            if (std::fwrite(bytes, 1, n, out) == n) return true;
            error = errno ? errno : EIO;
            *fail = {"cannot write " + f.flash_file + ": " + std::strerror(error), kExitOutput};
            return false;
        },
        failure);
    errno = 0;
    const bool flushed = std::fflush(out) == 0 && !std::ferror(out);
    if (!flushed && error == 0) error = errno ? errno : EIO;
    if (std::fclose(out) != 0 && error == 0) error = errno ? errno : EIO;
    if (read && error != 0)
        *failure = {"cannot write " + f.flash_file + ": " + std::strerror(error), kExitOutput};
    if (!read || error != 0 || !CommitTarget(target, &reason)) {
        DiscardTarget(target);
        if (read && error == 0) *failure = {reason, kExitOutput};
        return failure->exit_status;
    }
    std::printf("%s: %llu bytes of flash (%s) read into %s\n", device.Name().c_str(),
                static_cast<unsigned long long>(length), Regions(f, flash.Regions()).c_str(),
                f.flash_file.c_str());
    return kExitOk;
}

// Reads the flash back and compares it with `data`; the first differing
// byte fails.
bool Compare(Flash& flash, const Options& f, const std::vector<uint8_t>& data, const char* what,
             Failure* failure) {
    return flash.Pass(
        false, what, f.flash_region, data.size(),
        [&](uint64_t at, uint8_t* bytes, uint32_t n, Failure* fail) {
            const auto [mine, theirs] = std::mismatch(bytes, bytes + n, data.begin() + at);
            if (mine == bytes + n) return true;
            const uint64_t off = at + static_cast<uint64_t>(mine - bytes);
            char values[64];
            std::snprintf(values, sizeof values, " has 0x%02x, the flash 0x%02x", *theirs, *mine);
            *fail = {"the flash differs from " + f.flash_file + " at " +
                         flash.Where(off, f.flash_region) + ": " + f.flash_file + values,
                     kExitFailure};
            return false;
        },
        failure);
}

// The file to write or verify from is read, the file to read into can be
// made: both before the scanner is touched.
int CheckFile(const Options& f, std::vector<uint8_t>* data, Failure* failure) {
    if ((f.flash_action == "write" || f.flash_action == "verify") &&
        !ReadInput(f.flash_file, data, failure))
        return failure->exit_status;
    if (f.flash_action == "read") {
        std::string reason;
        OutputTarget target;
        if (!PlanTarget(f.flash_file, &target, &reason)) {
            *failure = {"cannot write " + f.flash_file + ": " + reason, kExitOutput};
            return failure->exit_status;
        }
    }
    return kExitOk;
}

// -d, else the scanner lmdrv32.ini selects, else the first one found.
const Device* FlashScanner(const std::vector<Device>& devices, const Options& o, Failure* failure) {
    if (!o.device.empty()) return ChooseDevice(devices, o.device, {}, failure);
    const Device* device = SelectedDevice(devices);
    if (!device)
        *failure = {"no scanner found: check power, cable and SCSI ID (lmscan -L)", kExitNoDevice};
    return device;
}

// The information block, which also initialises the library (it opens the
// scanner lmdrv32.ini names). A scanner that refuses the command has no
// flash; a library that cannot start finds no scanner at all.
bool ReadInfo(ScannerLibrary& lib, const Device& device, FLASHRAMINFO* info, Failure* failure) {
    Selection selection;
    selection.Choose(device);
    const int32_t got = lib.ReadFlashRAMInfo(info);
    selection.Restore();
    if (got) return true;
    const int32_t code = lib.LastStatus();
    if (code == ERR_INVALID_COMMAND || code == ERR_INVALID_CDB_FIELD) {
        *failure = {device.Name() + " (" + device.Description() + ") has no flash memory",
                    kExitNoDevice};
    } else if (code >= ERR_NO_MEMORY && code <= ERR_ASPI_INIT) {
        *failure = {lib.LastErrorText(), kExitNoDevice};
    } else {
        *failure = {
            "cannot read the flash information of " + device.Name() + ": " + lib.LastErrorText(),
            kExitFailure};
    }
    return false;
}

// The geometry adds up and --region names one of its regions.
int CheckGeometry(const Flash& flash, const Options& f, const Device& device, Failure* failure) {
    std::string why;
    if (!flash.Sound(&why)) {
        *failure = {why, kExitFailure};
        return failure->exit_status;
    }
    if (f.flash_region && static_cast<uint32_t>(*f.flash_region) >= flash.Regions()) {
        *failure = {
            "--region: the flash of " + device.Name() + " has " +
                (flash.Regions() == 1 ? std::string("only region 0")
                                      : "regions 0 to " + std::to_string(flash.Regions() - 1)),
            kExitUsage};
        return failure->exit_status;
    }
    return kExitOk;
}

// write: FILE into the flash, then read back and compared; verify: the
// comparison alone.
int WriteOrVerify(Flash& flash, const Options& f, const std::vector<uint8_t>& data,
                  const Device& device, Failure* failure) {
    if (!Fits(f, data.size(), flash.Extent(f.flash_region), failure)) return failure->exit_status;
    if (f.flash_action == "write") {
        const bool written = flash.Pass(
            true, "writing", f.flash_region, data.size(),
            [&](uint64_t at, uint8_t* bytes, uint32_t n, Failure*) {
                std::memcpy(bytes, data.data() + at, n);
                return true;
            },
            failure);
        if (!written) {
            if (failure->exit_status != kExitInterrupted)
                failure->message += " (the flash holds the new bytes up to there)";
            return failure->exit_status;
        }
    }
    if (!Compare(flash, f, data, "verifying", failure)) return failure->exit_status;
    std::printf("%s: %llu bytes of flash (%s) %s %s\n", device.Name().c_str(),
                static_cast<unsigned long long>(data.size()), Regions(f, flash.Regions()).c_str(),
                f.flash_action == "write" ? "written from and verified against" : "the same as in",
                f.flash_file.c_str());
    return kExitOk;
}

// The action on the chosen scanner, through the library bound for this run.
int RunOnScanner(const Options& f, const Device& device, const std::vector<uint8_t>& data,
                 Failure* failure) {
    ScannerLibrary lib;
    std::string error;
    if (!lib.Load(&error)) {
        *failure = {error, kExitNoDevice};
        return failure->exit_status;
    }
    FLASHRAMINFO info{};
    if (!ReadInfo(lib, device, &info, failure)) return failure->exit_status;
    if (f.flash_action == "info") {
        std::fputs(InfoText(device, info, f.verbose).c_str(), stdout);
        return kExitOk;
    }
    Flash flash(lib, info, device, f.progress);
    if (const int status = CheckGeometry(flash, f, device, failure); status != kExitOk)
        return status;
    if (f.flash_action == "read") return ReadToFile(flash, f, device, failure);
    return WriteOrVerify(flash, f, data, device, failure);
}

int Run(const Options& o, Failure* failure) {
    std::vector<uint8_t> data;
    if (const int status = CheckFile(o, &data, failure); status != kExitOk) return status;

    std::string error;
    AspiBus bus;
    if (OpenBus(bus, o, o.UsesSimulator(), failure) != kExitOk) return failure->exit_status;
    const std::vector<Device> devices = FindScanners(bus, {});
    const Device* device = FlashScanner(devices, o, failure);
    if (!device) return failure->exit_status;
    if (o.UsesSimulator() && !bus.Prepare(o, device->adapter, device->target, &error)) {
        *failure = {error, kExitUsage};
        return failure->exit_status;
    }
    const int status = RunOnScanner(o, *device, data, failure);
    if (!o.sim_log.empty() && !bus.WriteLog(o.sim_log, device->adapter, device->target, &error))
        std::fprintf(stderr, "lmscan flash: %s\n", error.c_str());
    return status;
}

}  // namespace

int RunFlash(int argc, char** argv) {
    Options f;
    std::string error;
    if (!ParseCommandLine(Command::Flash, argc, argv, &f, &error)) {
        std::fprintf(stderr, "lmscan flash: %s\n", error.c_str());
        return kExitUsage;
    }
    if (f.help) {
        std::fputs(FlashUsageText().c_str(), stdout);
        return kExitOk;
    }
    InstallInterruptHandler();
    SetUpPlatform(f);
    Failure failure;
    const int status = Run(f, &failure);
    if (status != kExitOk) std::fprintf(stderr, "lmscan flash: %s\n", failure.message.c_str());
    return status;
}

}  // namespace lmscan
