// The backend as SANE's dll loader sees it: libsane-lumedra.so.1 of this
// build, opened with dlopen and bound by its sane_lumedra_* names, with
// SANE_CONFIG_DIR pointing at a configuration folder of the test's own (a
// lumedra.conf naming a private Windows directory linked from the build's
// layout, and a bus of simulated scanners). The simulated bus is reached
// through the ASPI stand-in's SimControl, as a user's tools reach it.
#pragma once

#include <gtest/gtest.h>
#include <sane/sane.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_document.h"

namespace sanetest {

struct Api {
    SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback);
    void (*exit)();
    SANE_Status (*get_devices)(const SANE_Device***, SANE_Bool);
    SANE_Status (*open)(SANE_String_Const, SANE_Handle*);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor* (*get_option_descriptor)(SANE_Handle, SANE_Int);
    SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*);
    SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters*);
    SANE_Status (*start)(SANE_Handle);
    SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
    void (*cancel)(SANE_Handle);
    SANE_Status (*set_io_mode)(SANE_Handle, SANE_Bool);
    SANE_Status (*get_select_fd)(SANE_Handle, SANE_Int*);
};

// The backend, loaded once for the process.
const Api& Backend();

// The Windows directory of the test process: the build's layout linked into
// a folder of its own, so that lmdrv32.ini is the tests' own.
const std::string& PrivateWindows();

// The default bus: m3600f at 0:2, grey m2300 at 0:3, the sheet feeder
// m2200d at 0:4, a disk at 0:5.
extern const char* const kDefaultBus;

// How a frame is read: the lengths asked for, one call after the other.
using Chunks = std::function<SANE_Int()>;
Chunks Whole();             // 1 MiB at a time
Chunks ByteByByte();        // 1 byte at a time
Chunks Random(uint32_t s);  // 1..9000 bytes, from a seed

class SaneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new bus configuration (before Init); Init reads lumedra.conf.
    void SetBus(const std::string& ini) { bus_ = ini; }
    // More lines for lumedra.conf's [lumedra] section (before Init).
    void AddConf(const std::string& lines) { conf_ += lines; }
    void Init();
    // Init's status, with `bus_line` (one or more lines) in place of the
    // bus line (an error leaves the backend not initialized).
    SANE_Status TryInit(const std::string& bus_line = "bus=bus.ini");

    // A control line for the simulated bus; fails the test when refused.
    std::string Control(const std::string& line);

    SANE_Handle Open(const std::string& name);
    int Find(SANE_Handle h, const std::string& name);  // -1 when missing
    SANE_Status SetWord(SANE_Handle h, const std::string& name, SANE_Word value,
                        SANE_Int* info = nullptr);
    SANE_Status SetString(SANE_Handle h, const std::string& name, const std::string& value,
                          SANE_Int* info = nullptr);
    SANE_Word GetWord(SANE_Handle h, const std::string& name);
    std::string GetString(SANE_Handle h, const std::string& name);
    SANE_Parameters Parameters(SANE_Handle h);
    // tl-x .. br-y in 1/300 inch.
    void SetArea(SANE_Handle h, int left, int top, int right, int bottom);

    // Read the frame to EOF; fails the test on another status.
    std::vector<uint8_t> ReadFrame(SANE_Handle h, const Chunks& chunks);

    // A document written to the test's folder: its path.
    std::string Place(const testdoc::Document& document, const std::string& name);

    std::string dir_;

private:
    std::string bus_, conf_;
    std::vector<SANE_Handle> handles_;
    bool initialized_ = false;
};

// The bytes the simulated scanner shows of a 300 dpi document for an area
// starting at (left, top) in 1/300 inch. `colour_step`: a scanner whose
// colour lines lag scans colour at a multiple of that many dpi down the page
// and drops lines to the resolution asked for (the library's rule: output
// line j is scanned line floor(j x N / lines) of N). The monochrome kinds
// show one channel of a colour document (`channel`: 1 red, 2 green, 3 blue)
// or its luminance (kLuminance: a grey scanner, or no channel chosen).
enum class Kind { Color, Gray8, Gray4, Lineart };
constexpr int kM3600fColourStep = 75;  // optical 600 / (line distance code 16 / 2)
constexpr int kLuminance = 0, kRed = 1, kGreen = 2, kBlue = 3;
std::vector<uint8_t> Expected(const testdoc::Document& doc, Kind kind, int res, int left, int top,
                              int pixels, int lines, int colour_step = 0, int threshold = 128,
                              int channel = kLuminance);

const char* StatusName(SANE_Status status);

}  // namespace sanetest
