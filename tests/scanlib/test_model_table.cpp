// The model table: the built-in table, the shipped LMMODELS.INI that must
// reproduce it, an edited file that replaces it and malformed files that
// never do (with the fuzz target's smoke run over hostile inputs).
#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "device/model_classification.h"
#include "device/model_table.h"
#include "discovery_fixture.h"
#include "lmplat/platform.h"
#include "test_env.h"

// Declared here so that the test can call the fuzz target as a plain function, without a fuzzing
// engine.
extern "C" int lm_fuzz_model_table(const uint8_t* data, size_t size);

namespace {

using namespace scantest;
namespace lm = lmaspi;

const lm::ModelTable& BuiltIn() { return lm::kBuiltInModelTable; }

// Reader callback for the parser; `context` carries the path of the file. The default is empty, so
// a missing key reads like a key without a value.
uint32_t ReadFile(void* context, const char* section, const char* key, char* buf, uint32_t size) {
    return plat_profile_get_string(section, key, "", buf, size, static_cast<const char*>(context));
}

bool ParseFile(const std::string& path, lm::ModelTable& table) {
    // The cast only fits the path into the untyped context; ReadFile turns it back into a const
    // pointer and never writes through it.
    return lm::ParseModelTable({ReadFile, const_cast<char*>(path.c_str())}, table);
}

TEST(BuiltInModelTable, HoldsTheFamilyRows) {
    const lm::ModelTable& t = BuiltIn();
    EXPECT_EQ(t.familyPrefix.view(), "Quillon");
    // The code is compared by its two characters, so the check needs no terminator.
    EXPECT_EQ(std::string(t.familyCode.data(), 2), "QN");
    ASSERT_EQ(t.rowCount, 30);
    size_t strings = 0;
    for (size_t r = 0; r < t.rowCount; ++r) strings += t.rows[r].count;
    EXPECT_EQ(strings, 41u);
    // "Quillon C700" stands in rows 7 and 30, both class 7.
    EXPECT_EQ(t.rows[6].strings[0].view(), "Quillon C700");
    EXPECT_EQ(t.rows[29].strings[0].view(), "Quillon C700");
    EXPECT_EQ(t.rows[29].modelClass, 7);
    EXPECT_EQ(t.rows[19].modelClass, 21);  // no row gives class 20
    // 0 is the answer for a name without a row, but a row may also carry class 0, so the value
    // alone does not tell the two apart.
    EXPECT_EQ(lm::LookUpModel(t, "Quillon M3600F"), 0);
}

// Ties three copies together: the built-in table, the source file and the file placed in the
// layout. A change to one of them must be made in the others too.
TEST(ShippedModelTable, ParsesToTheBuiltInTable) {
    const std::string source = lmtest::join(
        lmtest::join(lmtest::join(lmtest::source_dir(), "scanlib"), "device"), "lmmodels.ini");
    lm::ModelTable parsed;
    // Calls the parser directly. LoadModelTable would fall back to the built-in table on a bad
    // file, and the comparison below would then pass without the file having been read.
    ASSERT_TRUE(ParseFile(source, parsed)) << source;
    EXPECT_TRUE(parsed == BuiltIn());
    // The build places it beside the library.
    const std::string placed = lmtest::join(
        lmtest::join(lmtest::join(lmtest::layout_dir(), "ZIVADOR"), "SCANDRV"), "LMMODELS.INI");
    EXPECT_EQ(lmtest::read_file(placed), lmtest::read_file(source));
}

class ModelTableFile : public DiscoveryTest {
protected:
    // Writes the file where LoadModelTable looks for it, below the Windows directory of the
    // fixture; the folders are made first.
    void WriteTable(const std::string& text) const {
        lmtest::make_dirs(lmtest::join(WindowsFile("ZIVADOR"), "SCANDRV"));
        lmtest::write_file(
            lmtest::join(lmtest::join(WindowsFile("ZIVADOR"), "SCANDRV"), "LMMODELS.INI"), text);
    }
    static lm::ModelTable Loaded() {
        lm::ModelTable t;
        lm::LoadModelTable(t);
        return t;
    }
};

TEST_F(ModelTableFile, MissingFileGivesTheBuiltInTable) { EXPECT_TRUE(Loaded() == BuiltIn()); }

TEST_F(ModelTableFile, ValidFileReplacesTheBuiltInTable) {
    // Row1 holds three names, the last with the full 16 characters. Row3 lies beyond Rows=2 and
    // must be left out, not counted as an error.
    WriteTable(
        "[Family]\nPrefix=Zenith\nCode=ZX\n[Models]\nRows=2\n"
        "Row1=4:Zenith One|Zenith  Two|ABCDEFGHIJKLMNOP\nRow2=0:Quillon C700\nRow3=9:ignored\n");
    const lm::ModelTable t = Loaded();
    EXPECT_EQ(t.familyPrefix.view(), "Zenith");
    EXPECT_EQ(std::string(t.familyCode.data(), 2), "ZX");
    ASSERT_EQ(t.rowCount, 2);
    EXPECT_EQ(t.rows[0].count, 3);
    EXPECT_EQ(lm::LookUpModel(t, "Zenith  Two"), 4);  // inner blanks count
    EXPECT_EQ(lm::LookUpModel(t, "ABCDEFGHIJKLMNOP"), 4);
    // The built-in table gives 7 for this name, so the 0 comes from Row2 and shows that the tables
    // are not merged.
    EXPECT_EQ(lm::LookUpModel(t, "Quillon C700"), 0);  // nothing of the built-in table stays
    EXPECT_EQ(lm::LookUpModel(t, "Quillon M3300"), 0);
}

// Files of which something is wrong: each leaves the built-in table in use.
const char* const kHeader = "[Family]\nPrefix=Quillon\nCode=QN\n[Models]\n";
// Used by both tests below, so a new entry is covered twice. Most entries break one rule:
// 4294967303 is 2^32 + 7 and would pass as class 7 if it wrapped to 32 bits, and "row_missing" has
// a gap at Row3 that Row4 must not fill. The binary text needs its length because it begins with a
// NUL.
const std::pair<const char*, std::string> kMalformed[] = {
    {"class_23", std::string(kHeader) + "Rows=1\nRow1=23:Quillon X\n"},
    {"class_negative", std::string(kHeader) + "Rows=1\nRow1=-1:Quillon X\n"},
    {"class_not_a_number", std::string(kHeader) + "Rows=1\nRow1=7a:Quillon X\n"},
    {"class_missing", std::string(kHeader) + "Rows=1\nRow1=:Quillon X\n"},
    {"class_huge", std::string(kHeader) + "Rows=1\nRow1=4294967303:Quillon X\n"},
    {"no_colon", std::string(kHeader) + "Rows=1\nRow1=7 Quillon X\n"},
    {"string_of_17", std::string(kHeader) + "Rows=1\nRow1=7:ABCDEFGHIJKLMNOPQ\n"},
    {"no_string", std::string(kHeader) + "Rows=1\nRow1=7:\n"},
    {"empty_string", std::string(kHeader) + "Rows=1\nRow1=7:A||B\n"},
    {"trailing_separator", std::string(kHeader) + "Rows=1\nRow1=7:A|B|\n"},
    {"string_ending_in_blank", std::string(kHeader) + "Rows=1\nRow1=7:Quillon X |B\n"},
    {"nine_strings", std::string(kHeader) + "Rows=1\nRow1=7:A|B|C|D|E|F|G|H|I\n"},
    {"rows_0", std::string(kHeader) + "Rows=0\n"},
    {"rows_65", std::string(kHeader) + "Rows=65\n"},
    {"rows_negative", std::string(kHeader) + "Rows=-1\nRow1=7:A\n"},
    {"rows_text", std::string(kHeader) + "Rows=thirty\nRow1=7:A\n"},
    {"rows_missing", std::string(kHeader) + "Row1=7:A\n"},
    {"row_missing", std::string(kHeader) + "Rows=3\nRow1=7:A\nRow2=7:B\nRow4=7:D\n"},
    {"row_cut_by_the_buffer",
     std::string(kHeader) + "Rows=1\nRow1=7:A" + std::string(300, 'x') + "\n"},
    {"prefix_missing", "[Family]\nCode=QN\n[Models]\nRows=1\nRow1=7:A\n"},
    {"prefix_of_12", "[Family]\nPrefix=QuillonXXXXX\nCode=QN\n[Models]\nRows=1\nRow1=7:A\n"},
    {"code_of_1", "[Family]\nPrefix=Quillon\nCode=Q\n[Models]\nRows=1\nRow1=7:A\n"},
    {"code_of_3", "[Family]\nPrefix=Quillon\nCode=QNX\n[Models]\nRows=1\nRow1=7:A\n"},
    {"no_family", "[Models]\nRows=1\nRow1=7:A\n"},
    {"empty", ""},
    {"binary", std::string("\0\xff[\x01]=\n\x80\x81Rows=\xfe", 16)},
};

TEST_F(ModelTableFile, MalformedFileGivesTheBuiltInTable) {
    for (const auto& [name, text] : kMalformed) {
        SCOPED_TRACE(name);
        WriteTable(text);
        // Compares whole tables, so rows read before the error must not remain: "row_missing" has
        // two good rows before the gap.
        EXPECT_TRUE(Loaded() == BuiltIn());
    }
}

// The parser in front of the fuzzer's in-memory reader: the malformed files,
// their pieces and some noise.
TEST(ModelTableFuzzTarget, SmokeRunOverHostileInputs) {
    std::vector<std::string> inputs;
    for (const auto& [name, text] : kMalformed) {
        inputs.push_back(text);
        // Adds the beginnings of 1, 8, 15 and more characters, so that files end in the middle of
        // a heading, key or value. An empty text adds none.
        for (size_t cut = 1; cut < text.size(); cut += 7) inputs.push_back(text.substr(0, cut));
    }
    const std::string shipped = lmtest::read_file(lmtest::join(
        lmtest::join(lmtest::join(lmtest::source_dir(), "scanlib"), "device"), "lmmodels.ini"));
    ASSERT_FALSE(shipped.empty());
    inputs.push_back(shipped);
    // A table filled far up: 64 rows of eight names, the last name 16 characters long. The
    // malformed files go one beyond each of these numbers.
    inputs.push_back(std::string(kHeader) + "Rows=64\n" + [] {
        std::string rows;
        for (int r = 1; r <= 64; ++r) {
            rows += "Row" + std::to_string(r) + "=22:A|B|C|D|E|F|G|" + std::string(16, 'Z') + "\n";
        }
        return rows;
    }());
    // A fixed seed makes the same noise on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (int n = 0; n < 200; ++n) {
        std::string noise = std::string(kHeader) + "Rows=2\n";
        for (int i = 0; i < 80; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Takes bits from 16 upwards, because the lowest bits of such a generator repeat in
            // short cycles.
            noise += "Row1=:|0123456789\n\x00\xff "[seed >> 16 & 15];
        }
        inputs.push_back(noise);
    }
    for (const std::string& input : inputs) {
        // The size is passed along, so NULs inside an input do not end it. The 0 shows only that
        // the target came back; what it made of the input is not checked here.
        EXPECT_EQ(lm_fuzz_model_table(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                  0);
    }
}

}  // namespace
