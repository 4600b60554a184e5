// The built library as applications see it: the export table (names and
// ordinals), the underscore forms, and exports called before InitializeDriver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lmaspi32.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "scanlib_env.h"
#include "test_env.h"

namespace {

using namespace scantest;

// One exported function. The tests build the underscore form as "_" plus the name; the ordinal
// values matter only to the PE check, while the other checks just ask whether underscoreOrdinal is
// 0.
struct ExportRow {
    const char* name;
    int ordinal;
    int underscoreOrdinal;  // 0: no underscore form
};

// The library's export table.
const ExportRow kExports[] = {
    {"StartScan", 21, 1},
    {"ReadScan", 22, 2},
    {"StopScan", 23, 3},
    {"GetADFStatus", 24, 4},
    {"GetScannerAbility", 25, 5},
    {"ResetScanner", 26, 6},
    {"InitializeScanner", 27, 7},
    {"SetScanParameter", 28, 8},
    {"DoCalibration", 29, 9},
    {"DoPaperFeed", 30, 10},
    {"SetGammaTable", 31, 11},
    {"ChooseScanner", 32, 12},
    {"InitializeDriver", 33, 13},
    {"TerminateDriver", 34, 14},
    {"GetEOPStatus", 35, 40},
    {"SlowDownScanSpeed", 36, 41},
    {"SpeedUpScanSpeed", 37, 42},
    {"SetSpeedMode", 38, 43},
    {"GetScannerStatus", 39, 44},
    {"SetPrintPortMode", 45, 48},
    {"LampOn", 46, 49},
    {"LampOff", 47, 50},
    {"GetScannerAbilityEx", 51, 54},
    {"FlatbedTransLightSwitch", 52, 55},
    {"GetEOPStatusEx", 53, 56},
    {"ResetPushButton", 57, 71},
    {"ReadPushButton", 59, 72},
    {"InitialButton", 61, 73},
    {"CheckPushButton", 63, 74},
    {"SetPowerSaveTime", 65, 75},
    {"SetColorMatrix", 67, 76},
    {"GetScannerStatusEx", 69, 70},
    {"ReadFlashRAMInfo", 77, 0},
    {"ReadFlashRAMData", 78, 0},
    {"WriteFlashRAMData", 79, 0},
};

// The file has the same name on every platform, also where it is an ELF object. Loading it and
// reading its bytes for the export checks both go through this path, so they look at the same
// file.
std::string LibraryPath() {
    return lmtest::join(lmtest::join(lmtest::join(lmtest::layout_dir(), "ZIVADOR"), "SCANDRV"),
                        "LMASPI32.DLL");
}

// The library is loaded once for the whole process, as an application would.
plat_module Library() {
    // The static is set on the first call and kept for the process: a failed load is not tried
    // again, and the library's state carries over from one test to the next.
    static plat_module module = plat_load_library(LibraryPath().c_str());
    return module;
}

// The cast is unchecked, so Proc must be the type that belongs to the name. A name that is not
// exported gives null, which the caller has to test before calling.
template <typename Proc>
Proc Bind(const std::string& name) {
    return reinterpret_cast<Proc>(plat_get_proc(Library(), name.c_str()));
}

TEST(ExportTable, EveryNameIsBound) {
    ASSERT_NE(Library(), nullptr) << LibraryPath();
    for (const ExportRow& row : kExports) {
        EXPECT_NE(plat_get_proc(Library(), row.name), nullptr) << row.name;
        const std::string underscore = std::string("_") + row.name;
        // Both directions are checked: a row with 0 must not have an underscore form at all, as
        // with the three flash functions.
        if (row.underscoreOrdinal) {
            EXPECT_NE(plat_get_proc(Library(), underscore.c_str()), nullptr) << underscore;
        } else {
            EXPECT_EQ(plat_get_proc(Library(), underscore.c_str()), nullptr) << underscore;
        }
    }
    // Names of the library's inside are not exported.
    for (const char* inside : {"ExecuteCommand", "AllocateBuffers", "LoadAspi", "DllEntryPoint"}) {
        EXPECT_EQ(plat_get_proc(Library(), inside), nullptr) << inside;
    }
}

#if defined(_WIN32)
// The export directory of a PE file: ordinal -> names (empty for an ordinal
// with an address but no name) for every ordinal with a non-zero address.
std::map<int, std::vector<std::string>> PeExports(const std::string& file) {
    std::map<int, std::vector<std::string>> out;
    // Goes through uint8_t because a plain char may be signed and a byte such as 0x90 would
    // otherwise spread its sign into the upper bits. at() throws on an offset beyond the file, so
    // a damaged file fails the test instead of being read out of bounds.
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(file.at(at)) |
                                     static_cast<uint8_t>(file.at(at + 1)) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The DOS header holds the offset of the PE signature at 0x3C. The 4-byte signature and the
    // 20-byte COFF header follow, which puts the section count at +6, the optional header's size
    // at +20 and the optional header itself at +24.
    const uint32_t pe = u32(0x3C);
    EXPECT_EQ(file.substr(pe, 4), std::string("PE\0\0", 4));
    const uint32_t sections = u16(pe + 6);
    const uint32_t optionalSize = u16(pe + 20);
    const size_t optional = pe + 24;
    // The 96 used next holds only for PE32; in PE32+ the data directories begin at 112. These are
    // EXPECT checks because the ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(u16(optional), 0x10Bu);  // PE32
    const uint32_t exportRva = u32(optional + 96);
    const size_t sectionTable = optional + optionalSize;
    // Turns an address in the loaded image into a file offset by finding its section. With a
    // section at 0x1000 stored at file offset 0x400, address 0x1234 becomes 0x234 + 0x400 = 0x634.
    auto offset = [&](uint32_t rva) -> size_t {
        for (uint32_t s = 0; s < sections; ++s) {
            const size_t h = sectionTable + 40 * s;
            // Takes the larger of the virtual and the stored size, since either can be the
            // greater: stored data is rounded up to the file alignment, and memory may extend past
            // what is stored.
            const uint32_t va = u32(h + 12), size = std::max(u32(h + 8), u32(h + 16));
            if (rva >= va && rva < va + size) return rva - va + u32(h + 20);
        }
        ADD_FAILURE() << "RVA outside every section: " << rva;
        return 0;
    };
    const size_t dir = offset(exportRva);
    // The directory gives the ordinal base, the number of addresses and the number of names,
    // followed by the addresses of three tables. The two counts may differ, because an export can
    // have an ordinal without a name.
    const uint32_t base = u32(dir + 16), functions = u32(dir + 20), names = u32(dir + 24);
    const size_t addresses = offset(u32(dir + 28)), namePointers = offset(u32(dir + 32)),
                 ordinals = offset(u32(dir + 36));
    for (uint32_t i = 0; i < functions; ++i) {
        // Indexing the map is enough to create an empty entry, so an ordinal exported without a
        // name still appears and makes the comparison with the table fail.
        if (u32(addresses + 4 * i) != 0) out[static_cast<int>(base + i)];
    }
    for (uint32_t i = 0; i < names; ++i) {
        // The ordinal table stores 16-bit indexes into the address table, not ordinals, so the
        // base must be added: with base 1, index 20 is ordinal 21.
        const int ordinal = static_cast<int>(base + u16(ordinals + 2 * i));
        out[ordinal].push_back(file.c_str() + offset(u32(namePointers + 4 * i)));
    }
    return out;
}

TEST(ExportTable, PeExportsExactlyTheTable) {
    const std::string file = lmtest::read_file(LibraryPath());
    ASSERT_FALSE(file.empty());
    std::map<int, std::vector<std::string>> expected;
    for (const ExportRow& row : kExports) {
        expected[row.ordinal].push_back(row.name);
        if (row.underscoreOrdinal) {
            expected[row.underscoreOrdinal].push_back(std::string("_") + row.name);
        }
    }
    const auto actual = PeExports(file);
    EXPECT_EQ(actual, expected);
    // These are the gaps between 1 and 79 in the table. The comparison above already excludes
    // them; the loop makes a failure name the ordinal.
    for (int unused : {15, 16, 17, 18, 19, 20, 58, 60, 62, 64, 66, 68}) {
        EXPECT_EQ(actual.count(unused), 0u) << unused;
    }
}
#else
// The names an ELF shared object exports: the defined global, weak and unique
// symbols of its dynamic symbol table (.dynsym), read from the file itself.
std::vector<std::string> ElfExports(const std::string& file) {
    std::vector<std::string> out;
    // Builds the value from the highest byte down, so the bytes 34 12 give 0x1234. The same reader
    // serves the 2-, 4- and 8-byte fields of both ELF classes.
    const auto at = [&](size_t offset, size_t bytes) {
        uint64_t value = 0;  // little-endian, as on every target we build
        for (size_t i = bytes; i-- > 0;)
            value = value << 8 | static_cast<uint8_t>(file.at(offset + i));
        return value;
    };
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // ELF would be read as part of it.
    if (file.compare(0, 4,
                     "\x7f"
                     "ELF") != 0) {
        ADD_FAILURE() << "not an ELF file";
        return out;
    }
    const bool wide = file.at(4) == 2;  // ELFCLASS64
    const size_t word = wide ? 8 : 4;
    // The section table's offset, entry size and entry count sit at different places in the 64-bit
    // and 32-bit headers; only the offset changes its width as well.
    const uint64_t sections = at(wide ? 0x28 : 0x20, word);
    const uint64_t entrySize = at(wide ? 0x3A : 0x2E, 2);
    const uint64_t count = at(wide ? 0x3C : 0x30, 2);
    struct Section {
        uint32_t type, link;
        uint64_t offset, size, entrySize;
    };
    // Reads one section header. The type is at +4 in both classes, while the later fields move
    // because addresses and sizes are 8 bytes wide in one and 4 in the other.
    const auto section = [&](uint64_t i) {
        const size_t h = sections + i * entrySize;
        return wide ? Section{static_cast<uint32_t>(at(h + 4, 4)),
                              static_cast<uint32_t>(at(h + 40, 4)), at(h + 24, 8), at(h + 32, 8),
                              at(h + 56, 8)}
                    : Section{static_cast<uint32_t>(at(h + 4, 4)),
                              static_cast<uint32_t>(at(h + 24, 4)), at(h + 16, 4), at(h + 20, 4),
                              at(h + 36, 4)};
    };
    constexpr uint32_t kDynSym = 11;
    for (uint64_t i = 0; i < count; ++i) {
        const Section symbols = section(i);
        // Only the dynamic table counts; the ordinary symbol table may also list internal names.
        // An entry size of 0 would make the division below divide by zero.
        if (symbols.type != kDynSym || symbols.entrySize == 0) continue;
        // The link field of a symbol table is the index of the string section that holds its
        // names.
        const Section strings = section(symbols.link);
        // Starts at 1 because entry 0 of an ELF symbol table is a reserved, undefined symbol.
        for (uint64_t s = 1; s < symbols.size / symbols.entrySize; ++s) {
            const size_t e = symbols.offset + s * symbols.entrySize;
            const uint64_t name = at(e, 4);
            const uint8_t info = static_cast<uint8_t>(file.at(e + (wide ? 4 : 12)));
            const uint64_t index = at(e + (wide ? 6 : 14), 2);
            // The binding is the upper half of the info byte: 0x12 is binding 1 with type 2, a
            // global function.
            const int binding = info >> 4;  // 1 global, 2 weak, 10 unique
            // Section index 0 marks a symbol the library imports, so it is not one of its exports.
            if (index == 0 || (binding != 1 && binding != 2 && binding != 10)) continue;
            out.push_back(file.c_str() + strings.offset + name);
        }
    }
    return out;
}

TEST(ExportTable, ElfExportsExactlyTheTable) {
    const std::string file = lmtest::read_file(LibraryPath());
    ASSERT_FALSE(file.empty());
    std::vector<std::string> expected;
    for (const ExportRow& row : kExports) {
        expected.push_back(row.name);
        if (row.underscoreOrdinal) expected.push_back(std::string("_") + row.name);
    }
    // Beside them the resource table the platform finds the dialog in.
    expected.push_back("lmplat_resources");
    std::vector<std::string> actual = ElfExports(file);
    // set_difference needs both ranges sorted. Two differences are taken instead of one comparison
    // so that a failure prints just the names that are too many or too few.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    std::vector<std::string> extra, missing;
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::back_inserter(missing));
    EXPECT_EQ(extra, std::vector<std::string>{});
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(actual.size(), expected.size());  // no name twice
}
#endif

// Scratch memory for every pointer argument: large enough for any record.
alignas(8) uint8_t g_scratch[8][8192];

TEST(ExportTable, ExportsBeforeInitializeDriverFail) {
    ASSERT_NE(Library(), nullptr);
    // Exports that must work before InitializeDriver has succeeded.
    const std::vector<std::string> unguarded = {
        "InitializeDriver",   "TerminateDriver",  "GetScannerStatus",
        "GetScannerStatusEx", "ReadFlashRAMInfo", "CheckPushButton",
        "InitialButton",      "DoPaperFeed",      "SetPrintPortMode"};
    auto guarded = [&](const std::string& name) {
        return std::find(unguarded.begin(), unguarded.end(), name) == unguarded.end();
    };
    // Calls with several pointer arguments use different buffers, so one output cannot overwrite
    // another.
    auto s = [](int i) { return g_scratch[i]; };
// Calls one export under both names with the same arguments. A form that does not exist binds to
// null and is skipped; EveryNameIsBound is what catches a missing one. Guarded exports must return
// 0, while for the others only the call itself is exercised.
#define CALL(name, ...)                                            \
    {                                                              \
        for (const char* prefix : {"", "_"}) {                     \
            const std::string bound = std::string(prefix) + #name; \
            auto proc = Bind<LMASPI32_##name##_PROC>(bound);       \
            if (!proc) continue;                                   \
            const int32_t result = proc(__VA_ARGS__);              \
            if (guarded(#name)) {                                  \
                EXPECT_EQ(result, 0) << bound;                     \
            }                                                      \
        }                                                          \
    }
    // InitializeDriver and ReadFlashRAMInfo are left out of the calls: the first initialises the
    // library and so does the second by itself, which would lift the guard for every call after
    // it.
    CALL(StartScan);
    CALL(ReadScan, s(0), s(1), 16);
    CALL(StopScan);
    CALL(GetADFStatus, s(0));
    CALL(GetScannerAbility, reinterpret_cast<SCANNERABILITY*>(s(0)));
    CALL(ResetScanner, reinterpret_cast<SCANPARAMETER*>(s(0)));
    CALL(InitializeScanner);
    CALL(SetScanParameter, reinterpret_cast<SCANPARAMETER*>(s(0)));
    CALL(DoCalibration, 1, 1, 0);
    CALL(DoPaperFeed);
    CALL(SetGammaTable, s(0), 1, 256);
    CALL(ChooseScanner, nullptr);
    CALL(GetEOPStatus);
    CALL(SlowDownScanSpeed);
    CALL(SpeedUpScanSpeed);
    CALL(SetSpeedMode, 1);
    CALL(GetScannerStatus, s(0), s(1), s(2), s(3));
    CALL(SetPrintPortMode, 1);
    CALL(LampOn);
    CALL(LampOff);
    CALL(GetScannerAbilityEx, reinterpret_cast<SCANNERABILITYEX*>(s(0)));
    CALL(FlatbedTransLightSwitch, 1);
    CALL(GetEOPStatusEx, s(0));
    CALL(ResetPushButton);
    CALL(ReadPushButton, s(0));
    CALL(SetPowerSaveTime, 10);
    CALL(SetColorMatrix, reinterpret_cast<COLORMATRIX*>(s(0)));
    CALL(ReadFlashRAMData, s(0), 64, 0);
    CALL(WriteFlashRAMData, s(0), 64, 0);
    CALL(GetScannerStatusEx, s(0), s(1), s(2), reinterpret_cast<int32_t*>(s(3)));
#undef CALL
    // TerminateDriver before InitializeDriver: 1 in both forms.
    EXPECT_EQ(Bind<LMASPI32_TerminateDriver_PROC>("TerminateDriver")(), 1);
    EXPECT_EQ(Bind<LMASPI32_TerminateDriver_PROC>("_TerminateDriver")(), 1);
}

TEST(ExportTable, BothFormsBehaveAlike) {
    ASSERT_NE(Library(), nullptr);
    auto plain = Bind<LMASPI32_InitializeDriver_PROC>("InitializeDriver");
    auto underscore = Bind<LMASPI32_InitializeDriver_PROC>("_InitializeDriver");
    ASSERT_TRUE(plain && underscore);
    // No ASPI in this Windows directory: both fail alike.
    const TempWindows empty = MakeTempWindows("noaspi", "system32");
    // The directory and the platform id must be set before the calls, since they decide whether
    // InitializeDriver finds an ASPI library.
    plat_ctl_set_windows_directory(empty.windows.c_str());
    plat_ctl_set_platform_id(1);
    EXPECT_EQ(plain(), 0);
    EXPECT_EQ(underscore(), 0);
    // With the stand-in both succeed; the guarded exports now reach their
    // operations alike.
    plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
    plat_ctl_set_platform_id(0);
    // The underscore form goes first this time, so each form is once the one that follows the
    // other. The second call comes after a success and must still return 1.
    EXPECT_EQ(underscore(), 1);
    EXPECT_EQ(plain(), 1);
    auto lampPlain = Bind<LMASPI32_LampOn_PROC>("LampOn");
    auto lampUnderscore = Bind<LMASPI32_LampOn_PROC>("_LampOn");
    // The two results are compared with each other and not with a fixed value, so the check holds
    // whether or not the lamp command succeeds.
    EXPECT_EQ(lampPlain(), lampUnderscore());
    // The second call finds the driver already terminated and still returns 1. The other tests
    // share this library, so the driver must not be left initialised here.
    EXPECT_EQ(Bind<LMASPI32_TerminateDriver_PROC>("_TerminateDriver")(), 1);
    EXPECT_EQ(Bind<LMASPI32_TerminateDriver_PROC>("TerminateDriver")(), 1);
}

}  // namespace
