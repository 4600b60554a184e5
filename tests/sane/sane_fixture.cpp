/*
 * Loads the backend and the simulated bus's control function, and gives tests short helpers over
 * both. SetUp makes a folder for the test; TryInit, which Init wraps, writes the two configuration
 * files there, points SANE_CONFIG_DIR at it and calls the backend's init, so bus and configuration
 * changes must come before it. Handles from Open are kept for TearDown, which closes them before
 * the backend's exit. The function table and the Windows directory are static, shared by the tests
 * of one process. Expected computes from a document the bytes to hold against what ReadFrame
 * collects.
 */
#include "sane_fixture.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "private_windows.h"
#include "test_env.h"

namespace sanetest {

namespace fs = std::filesystem;

const char* const kDefaultBus =
    "[bus]\nlatency=1\nadapters=1\n[adapter0]\n"
    "target2=scanner:m3600f\ntarget3=scanner:m2300\ntarget4=scanner:m2200d\ntarget5=disk\n";

namespace {

using SimControlFn = int (*)(const char*, char*, uint32_t);

}  // namespace

const std::string& PrivateWindows() {
    // Made on the first call and kept for the process: later tests get the same folder, so what
    // one writes to lmdrv32.ini is there for the next.
    static const std::string dir = [] {
        const std::string windows =
            lmtest::join(lmtest::make_temp_dir(lmtest::run_tag("sane", "backend")), "windows");
        lmtest::link_layout(windows);
        return windows;
    }();
    return dir;
}

namespace {

const std::string& Windows() { return PrivateWindows(); }

// The stand-in the backend loads: the same module, by the same path.
SimControlFn SimControl() {
    // Looked up once. A failed load is remembered as null as well, and Control then fails the test
    // at every use.
    static const SimControlFn fn = [] {
        const std::string path = Windows() + "/system32/wnaspi32.dll";
        plat_module module = plat_load_library(path.c_str());
        return module ? reinterpret_cast<SimControlFn>(plat_get_proc(module, "SimControl"))
                      : nullptr;
    }();
    return fn;
}

// The cast takes its type from the Api field, and nothing checks it against the real function, so
// the field's signature must match. A missing name is a failure that does not stop the binding:
// the field stays null.
template <typename F>
void Bind(void* module, const char* name, F* fn) {
    *fn = reinterpret_cast<F>(dlsym(module, name));
    if (!*fn) ADD_FAILURE() << "the backend lacks " << name;
}

}  // namespace

// When dlopen fails, the zeroed table is kept for the process; SetUp stops each test on its null
// init before a null pointer is called. The module is not closed here, so the pointers stay valid.
const Api& Backend() {
    static const Api api = [] {
        Api a{};
        const std::string path = lmtest::build_dir() + "/sane/libsane-lumedra.so.1";
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
            return a;
        }
        Bind(module, "sane_lumedra_init", &a.init);
        Bind(module, "sane_lumedra_exit", &a.exit);
        Bind(module, "sane_lumedra_get_devices", &a.get_devices);
        Bind(module, "sane_lumedra_open", &a.open);
        Bind(module, "sane_lumedra_close", &a.close);
        Bind(module, "sane_lumedra_get_option_descriptor", &a.get_option_descriptor);
        Bind(module, "sane_lumedra_control_option", &a.control_option);
        Bind(module, "sane_lumedra_get_parameters", &a.get_parameters);
        Bind(module, "sane_lumedra_start", &a.start);
        Bind(module, "sane_lumedra_read", &a.read);
        Bind(module, "sane_lumedra_cancel", &a.cancel);
        Bind(module, "sane_lumedra_set_io_mode", &a.set_io_mode);
        Bind(module, "sane_lumedra_get_select_fd", &a.get_select_fd);
        return a;
    }();
    return api;
}

Chunks Whole() {
    return [] { return SANE_Int{1 << 20}; };
}

Chunks ByteByByte() {
    return [] { return SANE_Int{1}; };
}

Chunks Random(uint32_t seed) {
    // The lambda holds the engine by shared pointer, so copies of the std::function go on with one
    // sequence instead of each repeating it. The range starts at 1 because ReadFrame expects bytes
    // from each good read.
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine] {
        return static_cast<SANE_Int>(std::uniform_int_distribution<int>(1, 9000)(*engine));
    };
}

void SaneTest::SetUp() {
    ASSERT_NE(Backend().init, nullptr);
    dir_ = lmtest::make_temp_dir("sane");
    bus_ = kDefaultBus;
}

// The assertion returns from Init alone; the calling test runs on after a failure.
void SaneTest::Init() { ASSERT_EQ(TryInit(), SANE_STATUS_GOOD); }

// Files and environment are in place before init is called. bus_line and then conf_ are appended
// under the [lumedra] heading, so both may hold several lines of that section.
SANE_Status SaneTest::TryInit(const std::string& bus_line) {
    lmtest::write_file(dir_ + "/bus.ini", bus_);
    lmtest::write_file(dir_ + "/lumedra.conf", "[lumedra]\nwindows=" + Windows() +
                                                   "\ntransport=sim\n" + bus_line + "\n" + conf_);
    setenv("SANE_CONFIG_DIR", dir_.c_str(), 1);
    SANE_Int version = 0;
    const SANE_Status status = Backend().init(&version, nullptr);
    // Checked whatever the status: the version must be filled in even when init refuses the
    // configuration.
    EXPECT_EQ(SANE_VERSION_MAJOR(version), 1);
    initialized_ = status == SANE_STATUS_GOOD;
    return status;
}

void SaneTest::TearDown() {
    if (initialized_) {
        for (SANE_Handle h : handles_) Backend().close(h);
        Backend().exit();
    }
    plat_ctl_clock_virtual(0);
    std::error_code ec;
    // With the error code overload, a folder that cannot be removed neither throws nor fails the
    // test.
    fs::remove_all(dir_, ec);
}

std::string SaneTest::Control(const std::string& line) {
    SimControlFn fn = SimControl();
    if (!fn) {
        ADD_FAILURE() << "no SimControl";
        return {};
    }
    std::string reply(1 << 16, '\0');
    const int ok = fn(line.c_str(), reply.data(), static_cast<uint32_t>(reply.size()));
    // The reply is a C string in a 65536 byte buffer; without the cut, the returned string would
    // keep the zeros behind it.
    reply.resize(reply.find('\0'));
    EXPECT_EQ(ok, 1) << line << ": " << reply;
    return reply;
}

SANE_Handle SaneTest::Open(const std::string& name) {
    SANE_Handle h = nullptr;
    EXPECT_EQ(Backend().open(name.c_str(), &h), SANE_STATUS_GOOD) << name;
    if (h) handles_.push_back(h);
    return h;
}

int SaneTest::Find(SANE_Handle h, const std::string& name) {
    // Starts at 1 because option 0 holds the option count, and ends at the first null descriptor.
    // Groups are passed over, since they have names too but no value to get or set.
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = Backend().get_option_descriptor(h, i);
        if (!d) return -1;
        if (d->name && name == d->name && d->type != SANE_TYPE_GROUP) return i;
    }
}

SANE_Status SaneTest::SetWord(SANE_Handle h, const std::string& name, SANE_Word value,
                              SANE_Int* info) {
    const int option = Find(h, name);
    EXPECT_GE(option, 0) << name;
    // The backend writes a mended value into the local copy, so callers see it through info or
    // GetWord, not in their argument.
    return Backend().control_option(h, option, SANE_ACTION_SET_VALUE, &value, info);
}

SANE_Status SaneTest::SetString(SANE_Handle h, const std::string& name, const std::string& value,
                                SANE_Int* info) {
    const int option = Find(h, name);
    EXPECT_GE(option, 0) << name;
    // The backend may mend the string's case in place, which needs a writable buffer; the length
    // stays the same.
    std::string buf = value;
    return Backend().control_option(h, option, SANE_ACTION_SET_VALUE, buf.data(), info);
}

SANE_Word SaneTest::GetWord(SANE_Handle h, const std::string& name) {
    // An unlikely value, so that a read which stores nothing does not pass for 0 or FALSE.
    SANE_Word value = -12345;
    EXPECT_EQ(Backend().control_option(h, Find(h, name), SANE_ACTION_GET_VALUE, &value, nullptr),
              SANE_STATUS_GOOD)
        << name;
    return value;
}

std::string SaneTest::GetString(SANE_Handle h, const std::string& name) {
    const int option = Find(h, name);
    const SANE_Option_Descriptor* d = Backend().get_option_descriptor(h, option);
    // The descriptor's size is the room a value may need. The option must exist, as the descriptor
    // is used unchecked.
    std::string buf(static_cast<size_t>(d->size), '\0');
    EXPECT_EQ(Backend().control_option(h, option, SANE_ACTION_GET_VALUE, buf.data(), nullptr),
              SANE_STATUS_GOOD);
    return buf.c_str();
}

SANE_Parameters SaneTest::Parameters(SANE_Handle h) {
    SANE_Parameters p{};
    EXPECT_EQ(Backend().get_parameters(h, &p), SANE_STATUS_GOOD);
    return p;
}

void SaneTest::SetArea(SANE_Handle h, int left, int top, int right, int bottom) {
    // 300 units are one inch: 150 gives 12.7 mm, then turned into SANE's 16.16 fixed point.
    auto mm = [](int v) { return SANE_FIX(v * 25.4 / 300.0); };
    ASSERT_EQ(SetWord(h, "br-x", mm(right)), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, "br-y", mm(bottom)), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, "tl-x", mm(left)), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, "tl-y", mm(top)), SANE_STATUS_GOOD);
}

std::vector<uint8_t> SaneTest::ReadFrame(SANE_Handle h, const Chunks& chunks) {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> buf;
    for (;;) {
        const SANE_Int want = chunks();
        buf.assign(static_cast<size_t>(want), 0);
        // Starts at -1, so a backend that leaves the length unset at the end of the frame fails
        // the check for 0.
        SANE_Int got = -1;
        const SANE_Status status = Backend().read(h, buf.data(), want, &got);
        if (status == SANE_STATUS_EOF) {
            EXPECT_EQ(got, 0);
            return frame;
        }
        if (status != SANE_STATUS_GOOD) {
            ADD_FAILURE() << "sane_read: " << StatusName(status);
            return frame;
        }
        EXPECT_GT(got, 0);
        EXPECT_LE(got, want);
        frame.insert(frame.end(), buf.begin(), buf.begin() + got);
    }
}

std::string SaneTest::Place(const testdoc::Document& document, const std::string& name) {
    const std::string path = dir_ + "/" + name;
    lmtest::write_file(path, testdoc::Pnm(document));
    return path;
}

std::vector<uint8_t> Expected(const testdoc::Document& doc, Kind kind, int res, int left, int top,
                              int pixels, int lines, int colour_step, int threshold, int channel) {
    std::vector<uint8_t> out;
    int y_res = res;
    int64_t scanned = lines;
    if (kind == Kind::Color && colour_step > 0) {
        y_res = ((res - 1) / colour_step + 1) * colour_step;
        scanned = std::max<int64_t>((int64_t{lines} * 300 + res - 1) / res * y_res / 300, lines);
    }
    for (int j = 0; j < lines; ++j) {
        // Times 4 turns 1/300 inch into 1/1200 inch.
        const int64_t y = testdoc::Sample(int64_t{top} * 4, j * scanned / lines, y_res);
        uint8_t bits = 0;
        for (int i = 0; i < pixels; ++i) {
            const testdoc::Rgb p = doc.at(testdoc::Sample(int64_t{left} * 4, i, res), y);
            const uint8_t lum = channel == kRed     ? p.r
                                : channel == kGreen ? p.g
                                : channel == kBlue  ? p.b
                                                    : testdoc::Luminance(p);
            switch (kind) {
                case Kind::Color:
                    out.insert(out.end(), {p.r, p.g, p.b});
                    break;
                case Kind::Gray8:
                    out.push_back(lum);
                    break;
                case Kind::Gray4:
                    // One byte per pixel, the 16 levels spread over 0 to 255: 200 becomes 12, then
                    // 204.
                    out.push_back(static_cast<uint8_t>((lum >> 4) * 17));
                    break;
                case Kind::Lineart:
                    // The leftmost pixel ends in the highest bit, and 1 means darker than the
                    // threshold; a pixel equal to it gives 0. A byte is put out after 8 pixels, so
                    // a width of 20 gives 2 bytes per line.
                    bits = static_cast<uint8_t>(bits << 1 | (lum < threshold ? 1 : 0));
                    if (i % 8 == 7) {
                        out.push_back(bits);
                        bits = 0;
                    }
                    break;
            }
        }
    }
    return out;
}

const char* StatusName(SANE_Status status) {
    // Indexed by the status value, so the order must follow SANE_Status: 4 is INVAL, 5 is EOF.
    static const char* const names[] = {"GOOD",       "UNSUPPORTED", "CANCELLED", "DEVICE_BUSY",
                                        "INVAL",      "EOF",         "JAMMED",    "NO_DOCS",
                                        "COVER_OPEN", "IO_ERROR",    "NO_MEM",    "ACCESS_DENIED"};
    const int i = static_cast<int>(status);
    return i >= 0 && i < 12 ? names[i] : "?";
}

}  // namespace sanetest
