// How a driver module binds PIXDFLTN on Windows: by ordinal only (23, 47,
// 48), checked in the import directory of the built fixture driver. The
// reader itself refuses files it cannot follow.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "isis_env.h"
#include "pe_imports.h"

extern "C" int lm_fuzz_pe_imports(const uint8_t* data, size_t size);
extern "C" int lm_fuzz_store(const uint8_t* data, size_t size);

namespace {

#if defined(_WIN32)
TEST(PeImports, ADriverImportsPixdfltnByOrdinalOnly) {
    const std::string file = lmtest::read_file(isistest::FixtureDriverPath());
    ASSERT_FALSE(file.empty());
    const auto all = isistest::PeImports(file);
    ASSERT_TRUE(all.has_value());
    std::set<int> ordinals;
    for (const isistest::PeImport& imp : isistest::PeImportsFrom(*all, "PIXDFLTN.dll")) {
        EXPECT_TRUE(imp.byOrdinal) << imp.name;
        ordinals.insert(imp.ordinal);
    }
    EXPECT_EQ(ordinals, (std::set<int>{23, 47, 48}));
    // The system's libraries are bound by name.
    const auto kernel = isistest::PeImportsFrom(*all, "KERNEL32.dll");
    ASSERT_FALSE(kernel.empty());
    EXPECT_FALSE(kernel.front().byOrdinal);
    EXPECT_FALSE(kernel.front().name.empty());
}
#endif

TEST(PeImports, FilesThatAreNotPe32AreRefused) {
    EXPECT_FALSE(isistest::PeImports("").has_value());
    EXPECT_FALSE(isistest::PeImports(std::string(64, '\0')).has_value());
    std::string truncated = "MZ" + std::string(58, '\0') + std::string("\x40\0\0\0", 4) + "PE";
    EXPECT_FALSE(isistest::PeImports(truncated).has_value());
}

// Smoke runs of the fuzz targets over hostile inputs.
TEST(Fuzz, PeImportsAndStoreMessages) {
    const std::string inputs[] = {
        "",
        std::string(300, '\xff'),
        "MZ" + std::string(58, 'A') + std::string("\x40\0\0\0", 4) + "PE\0\0" +
            std::string(400, '\x01'),
        std::string("\x00\x04\x00\x00\x00\x00\x03\x00\x01\x00", 10) + std::string(200, '\x7f'),
        std::string(1000, '\0'),
    };
    for (const std::string& in : inputs) {
        const auto* p = reinterpret_cast<const uint8_t*>(in.data());
        EXPECT_EQ(lm_fuzz_pe_imports(p, in.size()), 0);
        EXPECT_EQ(lm_fuzz_store(p, in.size()), 0);
    }
    // A built module is read as far as it goes.
    const std::string file = lmtest::read_file(isistest::FixtureDriverPath());
    EXPECT_EQ(lm_fuzz_pe_imports(reinterpret_cast<const uint8_t*>(file.data()), file.size()), 0);
}

}  // namespace
