// The built Windows driver module as a host sees its file: one export,
// PixMain, undecorated; PIXDFLTN imported by ordinal only (23, 47, 48).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pe_imports.h"
#include "test_env.h"

namespace {

#if defined(_WIN32)

// Checks the built module by reading its file as bytes, without loading it. ReadExports goes from
// the DOS header to the export directory and translates RVAs through the section table, giving up
// at the first step that fails. The import test leaves parsing to isistest::PeImports, and the
// last test shows that the export reader can also say no.
std::string ModulePath() {
    return lmtest::join(lmtest::join(lmtest::layout_dir(), "ISIS"), "LUMEDRA.dll");
}

// The export directory of a PE32 file: the number of exported functions and
// their names. Nothing when the file cannot be followed.
struct PeExports {
    uint32_t functions = 0;
    std::vector<std::string> names;
};

std::optional<PeExports> ReadExports(const std::string& file) {
    // Little-endian. The uint8_t casts matter where char is signed: a byte of 0xE8 would otherwise
    // sign-extend and set the high bits.
    auto u16 = [&](size_t at) -> std::optional<uint32_t> {
        if (at + 2 > file.size()) return std::nullopt;
        return static_cast<uint32_t>(static_cast<uint8_t>(file[at]) |
                                     static_cast<uint8_t>(file[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) -> std::optional<uint32_t> {
        const auto lo = u16(at), hi = u16(at + 2);
        if (!lo || !hi) return std::nullopt;
        return *lo | *hi << 16;
    };
    const auto peAt = u32(0x3C);
    // The explicit length 4 keeps the two NULs; built from the bare literal, the string would end
    // after "PE" and never equal four bytes.
    if (!peAt || file.compare(*peAt, 4, std::string("PE\0\0", 4)) != 0) return std::nullopt;
    const size_t coff = *peAt + 4;
    const auto sections = u16(coff + 2), optionalSize = u16(coff + 16);
    const size_t optional = coff + 20;
    // 0x10B marks PE32; in PE32+ the data directories start at 112, not 96. An empty u16 also
    // compares unequal, so a truncated header ends here.
    if (!sections || !optionalSize || u16(optional) != 0x10Bu) return std::nullopt;
    const auto exportRva = u32(optional + 96);
    if (!exportRva || *exportRva == 0) return std::nullopt;
    const size_t table = optional + *optionalSize;
    // An RVA as a file offset through the section table.
    auto offset = [&](uint32_t rva) -> std::optional<size_t> {
        for (uint32_t i = 0; i < *sections; ++i) {
            const size_t s = table + 40 * i;
            const auto size = u32(s + 8), va = u32(s + 12), raw = u32(s + 20);
            if (!size || !va || !raw) return std::nullopt;
            // With va 0x2000 and raw 0x600, RVA 0x2010 becomes offset 0x610.
            if (rva >= *va && rva < *va + *size) return *raw + (rva - *va);
        }
        return std::nullopt;
    };
    const auto dir = offset(*exportRva);
    if (!dir) return std::nullopt;
    const auto functions = u32(*dir + 20), nameCount = u32(*dir + 24), names = u32(*dir + 32);
    // The cap keeps a corrupt count from driving the name loop.
    if (!functions || !nameCount || !names || *nameCount > 4096) return std::nullopt;
    PeExports out;
    out.functions = *functions;
    const auto namesAt = offset(*names);
    // No names is a valid table, since functions can be exported by ordinal alone.
    if (*nameCount && !namesAt) return std::nullopt;
    for (uint32_t i = 0; i < *nameCount; ++i) {
        // The array holds RVAs of the names, so each entry needs a second translation.
        const auto nameRva = u32(*namesAt + 4 * i);
        const auto at = nameRva ? offset(*nameRva) : std::nullopt;
        if (!at) return std::nullopt;
        const size_t end = file.find('\0', *at);
        if (end == std::string::npos) return std::nullopt;
        out.names.push_back(file.substr(*at, end - *at));
    }
    return out;
}

TEST(DriverModuleFile, ExportsOnlyPixMainUndecorated) {
    const std::string file = lmtest::read_file(ModulePath());
    ASSERT_FALSE(file.empty()) << ModulePath();
    const auto exports = ReadExports(file);
    ASSERT_TRUE(exports.has_value());
    // This count includes exports without a name, which the name list would not show.
    EXPECT_EQ(exports->functions, 1u);
    EXPECT_EQ(exports->names, std::vector<std::string>{"PixMain"});
}

TEST(DriverModuleFile, ImportsPixdfltnByOrdinalOnly) {
    const std::string file = lmtest::read_file(ModulePath());
    const auto all = isistest::PeImports(file);
    ASSERT_TRUE(all.has_value());
    std::set<int> ordinals;
    for (const isistest::PeImport& imp : isistest::PeImportsFrom(*all, "PIXDFLTN.dll")) {
        EXPECT_TRUE(imp.byOrdinal) << imp.name;
        ordinals.insert(imp.ordinal);
    }
    EXPECT_EQ(ordinals, (std::set<int>{23, 47, 48}));
    // The scanner access library is loaded at run time, never imported.
    EXPECT_TRUE(isistest::PeImportsFrom(*all, "LMASPI32.DLL").empty());
}

TEST(DriverModuleFile, ExportReaderRefusesOtherFiles) {
    EXPECT_FALSE(ReadExports("").has_value());
    // Long enough for the read at 0x3C, which gives 0; the signature check then fails on the zeros
    // there.
    EXPECT_FALSE(ReadExports(std::string(256, '\0')).has_value());
    std::string file = lmtest::read_file(ModulePath());
    ASSERT_GT(file.size(), 0x200u);
    file.resize(0x200);  // headers without the sections' contents
    EXPECT_FALSE(ReadExports(file).has_value());
}

#endif

}  // namespace
