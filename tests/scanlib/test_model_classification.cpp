// Model classification: product keys and the table search, the aliases of
// lmdrv.ini, firmware levels, and the per-class rules of every class.
#include <gtest/gtest.h>

#include <string>

#include "device/model_classification.h"
#include "discovery_fixture.h"
#include "lmplat/control.h"
#include "test_env.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;

// A 16-byte product identification: text, then `pad` up to 16 characters.
std::array<uint8_t, 16> Product(std::string_view text, char pad = ' ') {
    // The product id has a fixed width and no terminator: "Quillon C700" fills 12 bytes and `pad`
    // the other 4.
    std::array<uint8_t, 16> p;
    p.fill(static_cast<uint8_t>(pad));
    // Text beyond 16 characters is dropped without notice, so a case meant to test a longer name
    // can't be built with this helper.
    std::copy_n(text.begin(), std::min<size_t>(text.size(), 16), p.begin());
    return p;
}

// Wraps the raw bytes for the call under test. The result also depends on lmdrv.ini and
// LMMODELS.INI in the current Windows directory, which is why the tests that use it run in the
// fixture.
int16_t Classify(const std::array<uint8_t, 16>& product) {
    return lm::ClassifyModel(lm::ProductId(product));
}

class ClassifyModelTest : public DiscoveryTest {
protected:
    // Puts the lines under a [SCSI] heading that is already open. A case for another section
    // therefore begins its text with its own heading, which leaves [SCSI] empty.
    void Aliases(const std::string& lines) const {
        WriteWindowsFile("lmdrv.ini", "[SCSI]\n" + lines);
    }
};

TEST_F(ClassifyModelTest, KeysAndTheTableSearch) {
    struct Case {
        std::array<uint8_t, 16> product;
        int16_t modelClass;
    };
    // Texts with an inner NUL are given as a string_view with a length, because a plain literal
    // would end at the first NUL. In the 15-byte case the last pad blank is stripped, but the NUL
    // and "ZZ" stay in the key, so it no longer equals "Quillon C700".
    const Case cases[] = {
        {Product("Quillon C700"), 7},
        {Product("Quillon C700", '\0'), 7},                              // NUL padding
        {Product(std::string_view("Quillon C700 \0 \0", 16), '\0'), 7},  // mixed padding
        {Product("Quillon M3300F"), 22},
        {Product("Quillon M3600F"), 0},  // not in the table
        {Product("Quillon M3600"), 22},  // row 29
        {Product("quillon c700"), 0},    // case-sensitive
        {Product("QUILLON C700"), 0},
        {Product(" Quillon C700"), 0},  // leading blanks count
        {Product("Quillon C70"), 0},    // whole strings only
        {Product("Quillon C7000"), 0},
        {Product(std::string_view("Quillon C700\0ZZ", 15)), 0},  // an inner NUL counts
        {Product(""), 0},                                        // all blanks: empty key
        {Product("", '\0'), 0},
        {Product("Quillon C720"), 7},
        {Product("Quillon M1360"), 12},  // second string of a later row
    };
    for (const Case& c : cases) {
        // The length is passed because the bytes have no terminator and some of them are NUL.
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(c.product.data()), 16));
        EXPECT_EQ(Classify(c.product), c.modelClass);
    }
    // Every string of the table gives the class of the first row that holds it.
    const lm::ModelTable& table = lm::kBuiltInModelTable;
    // Walks the table itself, so a new row is covered without a new case above.
    for (size_t r = 0; r < table.rowCount; ++r) {
        for (size_t i = 0; i < table.rows[r].count; ++i) {
            const std::string_view s = table.rows[r].strings[i].view();
            // The search stops at the first match. A name repeated in a later row with another
            // class would therefore fail here when the loop reaches that later row.
            EXPECT_EQ(Classify(Product(s)), s == "Quillon C700" ? 7 : table.rows[r].modelClass)
                << s;
        }
    }
}

TEST_F(ClassifyModelTest, ProductKeyDropsTrailingBlanksAndNuls) {
    EXPECT_EQ(lm::ProductKey(Product("Quillon C700")), "Quillon C700");
    EXPECT_EQ(lm::ProductKey(Product("Quillon C700", '\0')), "Quillon C700");
    // All 16 bytes are text, so there is nothing to strip and the key must end by the width of the
    // field, not by a NUL or blank.
    EXPECT_EQ(lm::ProductKey(Product("ABCDEFGHIJKLMNOP")), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(lm::ProductKey(Product("")), "");
}

// Shows that the alias is looked up by the product key and then replaces it before the table
// search. "Quillon C700" with the alias "Quillon P180" gives 18 although its own name has a row of
// class 7. Once an alias is set there is no way back to the product's own name: an unknown alias
// gives 0, not 7.
TEST_F(ClassifyModelTest, AliasesOfLmdrvIni) {
    struct Case {
        const char* name;
        const char* aliases;
        const char* product;
        int16_t modelClass;
    };
    const Case cases[] = {
        {"alias_of_a_product_not_in_the_table", "Quillon M3600F=Quillon M3600\n", "Quillon M3600F",
         22},
        {"alias_of_a_product_in_the_table", "Quillon C700=Quillon P180\n", "Quillon C700", 18},
        {"empty_alias_is_ignored", "Quillon C700=\n", "Quillon C700", 7},
        {"alias_to_an_unknown_model", "Quillon C700=Quillon Z999\n", "Quillon C700", 0},
        {"alias_value_is_case_sensitive", "Quillon M3600F=quillon m3600\n", "Quillon M3600F", 0},
        {"alias_of_another_product", "Quillon M3300=Quillon P180\n", "Quillon C700", 7},
        {"alias_in_another_section", "[OTHER]\nQuillon C700=Quillon P180\n", "Quillon C700", 7},
        {"alias_of_31_characters", "Quillon C700=Quillon M3600 and then some more\n",
         "Quillon C700", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the file to hold its own lines alone; an alias left over from the case
        // before would change the result.
        Aliases(c.aliases);
        EXPECT_EQ(Classify(Product(c.product)), c.modelClass);
    }
}

// An alias longer than 16 characters is taken whole and matches nothing, also
// when its first 16 characters name a row.
TEST_F(ClassifyModelTest, AliasLongerThanSixteenMatchesNothing) {
    // This file takes the place of the built-in table, so the class 21 expected below can only
    // come from its single row, whose name is exactly 16 characters long.
    lmtest::write_file(
        lmtest::join(lmtest::join(lmtest::join(windows_.windows, "ZIVADOR"), "SCANDRV"),
                     "LMMODELS.INI"),
        "[Family]\nPrefix=Quillon\nCode=QN\n[Models]\nRows=1\nRow1=21:Quillon M3600XYZ\n");
    Aliases("Quillon M3600F=Quillon M3600XYZ\n");
    EXPECT_EQ(Classify(Product("Quillon M3600F")), 21);
    // One character more than the row's name. If the alias were cut to 16 characters it would
    // become "Quillon M3600XYZ" and give 21, so the 0 proves that it is compared whole.
    Aliases("Quillon M3600F=Quillon M3600XYZW\n");
    EXPECT_EQ(Classify(Product("Quillon M3600F")), 0);
}

// The Windows directory is read into 128 characters: with 127 the alias is
// read, with 128 it is not (and the key stays as it is).
TEST_F(ClassifyModelTest, WindowsDirectoryOfAtMost127Characters) {
    const std::string base = lmtest::make_temp_dir("alias");
    // 127 characters and the terminator just fill a buffer of 128. Both directories hold the same
    // alias file, so the length alone decides between 18, the class of the alias, and 7, the class
    // of the product's own name.
    for (const auto& [length, modelClass] : {std::pair<size_t, int16_t>{127, 18}, {128, 7}}) {
        SCOPED_TRACE(length);
        std::string dir = base + lmtest::separator();
        // Must come before the padding: the sizes are unsigned, and a base path that is too long
        // would make the subtraction below wrap to a huge count.
        ASSERT_LT(dir.size(), length);
        dir += std::string(length - dir.size(), 'w');
        lmtest::write_file(lmtest::join(dir, "lmdrv.ini"), "[SCSI]\nQuillon C700=Quillon P180\n");
        plat_ctl_set_windows_directory(dir.c_str());
        char probe[256];
        // Makes sure the platform reports the full path before the class is judged. The probe is
        // larger than both lengths, so it can't cut the path itself.
        ASSERT_EQ(plat_windows_directory(probe, sizeof probe), length);
        EXPECT_EQ(Classify(Product("Quillon C700")), modelClass);
    }
}

// With a point as second character the level is 100 times the first character, 10 times the third
// and 1 times the fourth, each less '0'. Nothing checks for digits, so other characters give odd
// but fixed values: " . ." is -1600 - 160 - 2 = -1762. Without the point the level is 0.
TEST(ParseFirmwareLevel, RevisionStrings) {
    const std::pair<std::string_view, int16_t> cases[] = {
        {"1.00", 100},
        {"2.15", 215},
        {"3.05", 305},
        {"0.99", 99},
        {"1.6A", 177},  // the letter by its code: 100 + 60 + 17
        {"A.00", 1700},
        {"1,00", 0},  // no point
        {"100 ", 0},
        {"    ", 0},
        {std::string_view("\0\0\0\0", 4), 0},
        {std::string_view("\0.\0\0", 4), -5328},
        {"\xff.\xff\xff", -5439},  // characters are signed
        {" . .", -1762},
    };
    for (const auto& [text, level] : cases) {
        SCOPED_TRACE(std::string(text));
        std::array<uint8_t, 4> revision{};
        // Copies four characters whatever the length of the text, so each text in the table must
        // have at least four.
        std::copy_n(text.begin(), 4, revision.begin());
        EXPECT_EQ(lm::ParseFirmwareLevel(lm::RevisionId(revision)), level);
    }
}

// ---- per-class rules ---------------------------------------------------------

// The values of each class as the class table gives them (levels aside).
struct ClassCase {
    int16_t modelClass;
    uint8_t imageTypesOfGreyBasic;         // ModelImageType with basic ability 0x10
    uint8_t scanMethodsOfFeederOnFlatbed;  // ModelScanMethod with basic ability 0x80
    lm::ScanSize flatbed, feeder;
    lm::HalftoneCounts halftones;
    // Can't be derived from the halftone counts: classes 0 and 4 both have {7, 0}, yet use 'C' and
    // 'B'.
    char indexTable;  // 'A', 'B', 'C'
    bool lacksTone;
};

// One row for each class from 0 to 22. The test loops over these rows and not over the classes, so
// a new class stays untested until it gets a row.
const ClassCase kClassCases[] = {
    {0, 0xC0, 0xA0, {2550, 4200}, {2550, 4200}, {7, 0}, 'C', false},
    {1, 0xC0, 0xA0, {2550, 4200}, {2550, 4200}, {7, 0}, 'C', false},
    {2, 0xC0, 0xA0, {2550, 4200}, {2550, 4200}, {7, 0}, 'C', false},
    {3, 0xC0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 0}, 'B', false},
    {4, 0xC0, 0xE0, {2550, 4200}, {2550, 4200}, {7, 0}, 'B', false},
    {5, 0xC0, 0xA0, {2550, 4200}, {2550, 4200}, {7, 0}, 'C', false},
    {6, 0xC0, 0xA0, {2550, 3450}, {2550, 4200}, {7, 0}, 'C', false},
    {7, 0xE0, 0xA0, {2550, 4200}, {2550, 4200}, {5, 1}, 'A', true},
    {8, 0xE0, 0xA0, {3510, 4960}, {2550, 4200}, {5, 1}, 'A', true},
    {9, 0xE0, 0xE0, {2550, 4200}, {2550, 4200}, {5, 1}, 'A', true},
    {10, 0xE0, 0xA0, {2550, 3510}, {2550, 5100}, {5, 1}, 'A', false},
    {11, 0xE0, 0xA0, {2550, 3510}, {2550, 5100}, {5, 1}, 'A', false},
    {12, 0xE0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 1}, 'A', true},
    {13, 0xE0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 1}, 'A', false},
    {14, 0xC0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 1}, 'A', true},
    {15, 0xE0, 0xE0, {2550, 4200}, {2550, 4200}, {5, 1}, 'A', true},
    {16, 0xC0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 1}, 'A', true},
    {17, 0xE0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 1}, 'A', false},
    {18, 0xC0, 0x10, {2550, 4200}, {2550, 5100}, {7, 0}, 'B', false},
    {19, 0xC0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 1}, 'A', true},
    {20, 0xC0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 1}, 'A', true},
    {21, 0xC0, 0xA0, {2550, 4200}, {2550, 4200}, {5, 1}, 'A', true},
    {22, 0xC0, 0xA0, {2550, 3510}, {2550, 4200}, {5, 1}, 'A', true},
};

TEST(ClassRules, EveryClass) {
    const lm::HalftoneIndexTable a{3, 4, 5, 6, 0, 0, 0, 0};
    const lm::HalftoneIndexTable b{1, 0, 3, 4, 1, 0, 3, 0};
    const lm::HalftoneIndexTable c{0, 1, 2, 3, 4, 5, 6, 0};
    for (const ClassCase& k : kClassCases) {
        SCOPED_TRACE("class " + std::to_string(k.modelClass));
        EXPECT_EQ(lm::ModelImageType(k.modelClass, 0x10), k.imageTypesOfGreyBasic);
        EXPECT_EQ(lm::ModelScanMethod(k.modelClass, 0x80), k.scanMethodsOfFeederOnFlatbed);
        EXPECT_EQ(lm::ModelFlatbedSize(k.modelClass), k.flatbed);
        EXPECT_EQ(lm::ModelADFSize(k.modelClass), k.feeder);
        EXPECT_EQ(lm::ModelHalftones(k.modelClass), k.halftones);
        // A letter other than 'A' or 'B' selects table c, so a mistyped letter shows up only as a
        // mismatch with c.
        EXPECT_EQ(lm::ModelHalftoneIndex(k.modelClass), k.indexTable == 'A'   ? a
                                                        : k.indexTable == 'B' ? b
                                                                              : c);
        EXPECT_EQ(lm::ModelLacksToneHardware(k.modelClass), k.lacksTone);
    }
}

// The level-dependent rules at the levels around their limits.
TEST(ClassRules, LevelDependentRules) {
    const lm::PixelBounds coarse{32, 4, 4, 32, 32}, fine{8, 1, 4, 8, 8}, mixed{8, 1, 4, 32, 8};
    // `keep` has its flag off and stands for classes and levels without an override; the other
    // three replace the resolutions.
    const lm::ResolutionOverride keep{false, 0, 0, 0}, all300{true, 300, 300, 300},
        all240{true, 240, 240, 240}, low{true, 300, 300, 600};
    struct Case {
        int16_t modelClass, level;
        lm::PixelBounds bounds;
        lm::ResolutionOverride resolutions;
        bool lightCycle;
    };
    // Limits are tested in pairs one level apart, so a limit moved by one, or `<` in place of
    // `<=`, fails. Class 9 has two separate limits: its resolutions change between 160 and 161,
    // its pixel bounds between 170 and 171. The last two rows lie outside 0 to 22 and must act
    // like class 0.
    const Case cases[] = {
        {0, 0, coarse, keep, false},      {1, 999, coarse, keep, true},
        {2, -5, coarse, keep, true},      {5, 100, coarse, keep, true},
        {7, 299, coarse, keep, true},     {7, 300, coarse, keep, false},
        {9, 160, coarse, low, false},     {9, 161, coarse, keep, false},
        {9, 170, coarse, keep, false},    {9, 171, mixed, keep, false},
        {10, 102, coarse, all300, false}, {10, 103, fine, all300, false},
        {11, 0, coarse, all300, false},   {11, 103, fine, all300, false},
        {12, 99, coarse, keep, false},    {12, 100, fine, keep, false},
        {13, 100, fine, keep, false},     {17, 99, coarse, keep, false},
        {14, 100, mixed, keep, true},     {14, 101, mixed, keep, false},
        {16, 0, mixed, keep, false},      {18, 500, coarse, all240, false},
        {19, 0, mixed, keep, false},      {20, 0, mixed, keep, false},
        {21, 0, mixed, keep, false},      {22, 999, mixed, keep, false},
        {23, 0, coarse, keep, false},     {-1, 0, coarse, keep, false},  // outside: class 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.modelClass) + " level " + std::to_string(c.level));
        EXPECT_EQ(lm::ModelPixelBounds(c.modelClass, c.level), c.bounds);
        EXPECT_EQ(lm::ModelResolutions(c.modelClass, c.level), c.resolutions);
        EXPECT_EQ(lm::ModelNeedsLightCycle(c.modelClass, c.level), c.lightCycle);
    }
}

TEST(ClassRules, ImageTypesAndScanMethodsOfTheBasicByte) {
    // Class 0 shows the plain reading of the byte. Bits 4 to 6 form a number, not flags: 1 gives
    // 0xC0, 2 and 5 give 0xE0, but 3 and 7 fall back to 0x80. Bits 0x80 and 0x08 together choose
    // the scan methods. The other classes depart from this: basic 0x08 gives methods 0x00 for
    // class 0 but 0x40 for class 9, and class 18 answers 0x88 with 0x10.
    const std::tuple<int16_t, uint8_t, uint8_t, uint8_t> cases[] = {
        // class, basic ability, image types, scan methods
        {0, 0x00, 0x80, 0x80},  {0, 0x10, 0xC0, 0x80},  {0, 0x20, 0xE0, 0x80},
        {0, 0x50, 0xE0, 0x80},  {0, 0x30, 0x80, 0x80},  {0, 0x70, 0x80, 0x80},
        {0, 0x80, 0x80, 0xA0},  {0, 0x88, 0x80, 0x40},  {0, 0x08, 0x80, 0x00},
        {13, 0x00, 0xE0, 0xA0}, {17, 0x08, 0xE0, 0xA0}, {9, 0x08, 0xA0, 0x40},
        {18, 0x88, 0x80, 0x10}, {3, 0x08, 0xC0, 0xA0},  {15, 0x88, 0xA0, 0x40},
    };
    for (const auto& [modelClass, basic, types, methods] : cases) {
        SCOPED_TRACE("class " + std::to_string(modelClass) + " basic " + std::to_string(basic));
        EXPECT_EQ(lm::ModelImageType(modelClass, basic), types);
        EXPECT_EQ(lm::ModelScanMethod(modelClass, basic), methods);
    }
}

}  // namespace
