// Profile files. The same table runs in both builds: natively it checks our
// implementation, under Wine the system's own, so the two must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lmplat/platform.h"
#include "test_env.h"

// Two tables drive the fixture tests. For each row a file is written through its native path, or
// left missing, and then queried through the backslash path, once with LF and once with CRLF line
// breaks; the expected results are the same for both. A write row makes one change and reads keys
// back afterwards. Further tests cover a missing folder and null arguments, and two compiled only
// outside Windows compare whole file bytes and run the fuzz target.
extern "C" int lm_fuzz_profile(const uint8_t* data, size_t size);

namespace {

// The path as callers of the platform layer spell it: with backslashes.
std::string api_path(std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// Puts a \r before each \n without looking at what precedes it, so the input must use bare \n:
// \r\n would come out as \r\r\n.
std::string with_crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Only rows that fall back to the default expect 77, so it means that the key was missing or its
// value empty. Text without digits is another case: K=abc reads as 0, K= as 77.
constexpr int32_t kDefInt = 77;

struct ReadCase {
    const char* name;
    const char* content;  // null: no file
    const char* section;
    const char* key;
    const char* def;
    // Passed as the buffer size, terminator included, so it must not exceed the 64 bytes of buf in
    // ReadTable.
    uint32_t size;
    const char* expect;   // string result
    // Negative values are expected wrapped: -3 is 4294967293. The buffer size has no bearing here:
    // with one byte, K=9 reads as an empty string but still as the integer 9.
    uint32_t expect_int;  // plat_profile_get_int with kDefInt
};

// The integer is taken from the first 29 characters only: 12345678901234567890123456789 modulo
// 2^32 is 1849262357, while the string keeps all 35 digits. The search stops at the first match
// even if that gives nothing: a first [A] without K hides a later [A] with K=2, and a bare K hides
// the K=5 below it. Quotes come off before the value is cut, so size 4 turns "abcdef" into abc.
const ReadCase kReadCases[] = {
    {"plain", "[SCSI]\nSelectAdapter=1\nSelectID=4\n", "SCSI", "SelectID", "d", 64, "4", 4},
    {"names ignore case", "[scsi]\nselectid=3\n", "SCSI", "SELECTID", "d", 64, "3", 3},
    {"blanks trimmed", "[A]\n  K \t=   v w \t\n", "A", "K", "d", 64, "v w", 0},
    {"lookup names trimmed", "[A]\nK=5\n", " A ", " K ", "d", 64, "5", 5},
    {"double quotes", "[A]\nK=\"  12  \"\n", "A", "K", "d", 64, "  12  ", 12},
    {"single quotes", "[A]\nK='x'\n", "A", "K", "d", 64, "x", 0},
    {"unmatched quotes kept", "[A]\nK=\"x'\n", "A", "K", "d", 64, "\"x'", 0},
    {"lone quote kept", "[A]\nK=\"\n", "A", "K", "d", 64, "\"", 0},
    {"comments ignored", "; K=9\n[A]\n;K=5\nK=6\n", "A", "K", "d", 64, "6", 6},
    {"value with equals sign", "[A]\nK=a=b\n", "A", "K", "d", 64, "a=b", 0},
    {"no final line break", "[A]\nK=15", "A", "K", "d", 64, "15", 15},
    {"header with trailing text", "[A] ; note\nK=1\n", "A", "K", "d", 64, "1", 1},
    {"blanks inside brackets trimmed", "[ A ]\nK=1\n", "A", "K", "d", 64, "1", 1},
    {"header up to the last bracket", "[A]x]\nK=1\n", "A]x", "K", "d", 64, "1", 1},
    {"unclosed header is no section", "[A\nK=1\n[B\nK=2\n", "A", "K", "d", 64, "d", kDefInt},
    {"indented comment", "[A]\n  ; K=1\nK=2\n", "A", "K", "d", 64, "2", 2},
    {"tab after equals sign", "[A]\nK=\t 1\n", "A", "K", "d", 64, "1", 1},
    {"empty quotes", "[A]\nK=\"\"\n", "A", "K", "d", 64, "", kDefInt},
    {"integer read through 29 characters", "[A]\nK=12345678901234567890123456789012345\n", "A", "K",
     "d", 64, "12345678901234567890123456789012345", 1849262357u},
    {"entries before any section", "K=1\n[A]\nK=2\n", "A", "K", "d", 64, "2", 2},
    {"section ends at next header", "[A]\n[B]\nK=1\n", "A", "K", "d", 64, "d", kDefInt},
    {"first key wins", "[A]\nK=1\nK=2\n", "A", "K", "d", 64, "1", 1},
    {"first section wins", "[A]\nX=1\n[B]\n[A]\nK=2\n", "A", "K", "d", 64, "d", kDefInt},
    {"entry without value", "[A]\nK\nK=5\n", "A", "K", "d", 64, "d", kDefInt},
    {"missing section", "[B]\nK=1\n", "A", "K", "dflt", 64, "dflt", kDefInt},
    {"missing key", "[A]\nL=1\n", "A", "K", "dflt", 64, "dflt", kDefInt},
    {"missing file", nullptr, "A", "K", "dflt", 64, "dflt", kDefInt},
    {"empty file", "", "A", "K", "dflt", 64, "dflt", kDefInt},
    {"empty value", "[A]\nK=\n", "A", "K", "dflt", 64, "", kDefInt},
    {"blank value", "[A]\nK=   \n", "A", "K", "dflt", 64, "", kDefInt},
    {"default loses trailing spaces", "[A]\n", "A", "K", "dflt  ", 64, "dflt", kDefInt},
    {"value truncated", "[A]\nK=abcdef\n", "A", "K", "d", 4, "abc", 0},
    {"quoted value truncated", "[A]\nK=\"abcdef\"\n", "A", "K", "d", 4, "abc", 0},
    {"default truncated", nullptr, "A", "K", "abcdef", 3, "ab", kDefInt},
    {"one byte buffer", "[A]\nK=9\n", "A", "K", "d", 1, "", 9},
    {"digits until non-digit", "[A]\nK=12abc\n", "A", "K", "d", 64, "12abc", 12},
    {"no digits", "[A]\nK=abc\n", "A", "K", "d", 64, "abc", 0},
    {"negative", "[A]\nK=-3\n", "A", "K", "d", 64, "-3", static_cast<uint32_t>(-3)},
    {"plus sign", "[A]\nK=+7\n", "A", "K", "d", 64, "+7", 7},
    {"hex prefix", "[A]\nK=0x1F\n", "A", "K", "d", 64, "0x1F", 31},
    {"octal prefix", "[A]\nK=0o17\n", "A", "K", "d", 64, "0o17", 15},
    {"binary prefix", "[A]\nK=0b101\n", "A", "K", "d", 64, "0b101", 5},
    {"upper-case prefix is no prefix", "[A]\nK=0X1F\n", "A", "K", "d", 64, "0X1F", 0},
    {"negative hex", "[A]\nK=-0x10\n", "A", "K", "d", 64, "-0x10", static_cast<uint32_t>(-16)},
};

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = lmtest::make_temp_dir("profile"); }
    // Native path (for the test's own file access) and the platform layer's.
    std::string native(const std::string& name) { return lmtest::join(dir_, name); }
    std::string file(const std::string& name) { return api_path(native(name)); }
    std::string dir_;
};

TEST_F(ProfileTest, ReadTable) {
    int n = 0;
    for (const ReadCase& c : kReadCases) {
        // n grows in this inner loop, so the LF and CRLF variants of a row get separate files,
        // read0.ini and read1.ini for the first row.
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CRLF)" : " (LF)"));
            // A file of its own per case: profile caches key on the name.
            const std::string name = "read" + std::to_string(n++) + ".ini";
            const std::string path = file(name);
            // Null and empty differ: null leaves the file missing, an empty string creates a file
            // of no bytes.
            if (c.content) {
                lmtest::write_file(native(name),
                                   crlf ? with_crlf(c.content) : std::string(c.content));
            }
            char buf[64];
            // No byte is zero beforehand, so the terminator that EXPECT_STREQ stops at has to come
            // from the call, even where the expected text is empty.
            std::fill(std::begin(buf), std::end(buf), '#');
            const uint32_t got =
                plat_profile_get_string(c.section, c.key, c.def, buf, c.size, path.c_str());
            EXPECT_STREQ(buf, c.expect);
            // Counts the characters stored, without the terminator and after cutting: abcdef in a
            // buffer of 4 gives 3, not 6.
            EXPECT_EQ(got, std::string(c.expect).size());
            EXPECT_EQ(plat_profile_get_int(c.section, c.key, kDefInt, path.c_str()), c.expect_int);
        }
    }
}

struct Check {
    const char* section;
    const char* key;
    const char* expect;  // "?" when missing (the default)
};

struct WriteCase {
    const char* name;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* value;  // null: delete the key
    std::vector<Check> after;
};

// A write must land where a read will look. With K=2 in a second [A], the new K=3 goes into the
// first one; changing the second would still read back as ?, since the search ends at the first
// section. Where a section is added, the file ends right after K=1 without a line break, so the
// new header needs a line of its own or K would no longer read as 1.
const WriteCase kWriteCases[] = {
    {"creates the file", nullptr, "SCSI", "SelectID", "4", {{"SCSI", "SelectID", "4"}}},
    {"replaces in place, keeps the rest",
     "; note\n[A]\nK=old\nL=2\n[B]\nK=b\n",
     "A",
     "K",
     "new",
     {{"A", "K", "new"}, {"A", "L", "2"}, {"B", "K", "b"}}},
    {"replace ignores case", "[a]\nkey=1\n", "A", "KEY", "2", {{"a", "key", "2"}}},
    {"adds a key to its section",
     "[A]\nK=1\n\n[B]\nM=2\n",
     "A",
     "N",
     "3",
     {{"A", "N", "3"}, {"A", "K", "1"}, {"B", "M", "2"}, {"B", "N", "?"}}},
    {"adds a section", "[A]\nK=1", "B", "K", "2", {{"A", "K", "1"}, {"B", "K", "2"}}},
    {"value blanks and quotes", "[A]\n", "A", "K", "  \"x y\"  ", {{"A", "K", "x y"}}},
    {"null value deletes the key",
     "[A]\nK=1\nL=2\n",
     "A",
     "K",
     nullptr,
     {{"A", "K", "?"}, {"A", "L", "2"}}},
    {"writes into the first section of that name",
     "[A]\nX=1\n[B]\nK=b\n[A]\nK=2\n",
     "A",
     "K",
     "3",
     {{"A", "K", "3"}, {"A", "X", "1"}, {"B", "K", "b"}}},
    {"entry without value gets one",
     "[A]\nK\nL=1\n",
     "A",
     "K",
     "5",
     {{"A", "K", "5"}, {"A", "L", "1"}}},
    {"decimal written, integer read",
     "[SCSI]\nSelectAdapter=0\n",
     "SCSI",
     "SelectAdapter",
     "3",
     {{"SCSI", "SelectAdapter", "3"}}},
};

TEST_F(ProfileTest, WriteTable) {
    int n = 0;
    for (const WriteCase& c : kWriteCases) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CRLF)" : " (LF)"));
            const std::string name = "write" + std::to_string(n++) + ".ini";
            const std::string path = file(name);
            if (c.before) {
                lmtest::write_file(native(name),
                                   crlf ? with_crlf(c.before) : std::string(c.before));
            }
            EXPECT_EQ(plat_profile_write_string(c.section, c.key, c.value, path.c_str()), 1);
            for (const Check& k : c.after) {
                char buf[64];
                // No row stores ? as a value, so reading it proves the key absent; an empty
                // default could not be told from an empty value.
                plat_profile_get_string(k.section, k.key, "?", buf, sizeof buf, path.c_str());
                EXPECT_STREQ(buf, k.expect) << k.section << "/" << k.key;
            }
        }
    }
}

TEST_F(ProfileTest, WriteNeedsTheFolder) {
    // A write creates a missing file but not a missing folder: it returns 0, and the second check
    // shows that no folder was left behind.
    const std::string path = file("missing\\lmdrv32.ini");
    EXPECT_EQ(plat_profile_write_string("SCSI", "SelectID", "1", path.c_str()), 0);
    EXPECT_FALSE(lmtest::file_exists(lmtest::join(dir_, "missing")));
}

TEST_F(ProfileTest, MissingArgumentsReadAsDefault) {
    const std::string path = file("args.ini");
    lmtest::write_file(native("args.ini"), "[A]\nK=1\n");
    char buf[8];
    // A null section or key takes the default, here dd with a count of 2, and a null default
    // counts as an empty string.
    EXPECT_EQ(plat_profile_get_string(nullptr, "K", "dd", buf, sizeof buf, path.c_str()), 2u);
    EXPECT_STREQ(buf, "dd");
    EXPECT_EQ(plat_profile_get_string("A", nullptr, nullptr, buf, sizeof buf, path.c_str()), 0u);
    EXPECT_STREQ(buf, "");
    // The file holds K=1, so 5 shows that the null path led to the default.
    EXPECT_EQ(plat_profile_get_int("A", "K", 5, nullptr), 5u);
    EXPECT_EQ(plat_profile_get_string("A", "K", "d", nullptr, 8, path.c_str()), 0u);
    // Unlike a null value, which deletes the key, a null section or key makes the write return 0.
    EXPECT_EQ(plat_profile_write_string(nullptr, "K", "1", path.c_str()), 0);
    EXPECT_EQ(plat_profile_write_string("A", nullptr, "1", path.c_str()), 0);
}

#if !defined(_WIN32)
// Our own implementation keeps every line it does not change byte for byte.
TEST_F(ProfileTest, WriteKeepsOtherLinesExactly) {
    const std::string path = file("exact.ini");
    lmtest::write_file(native("exact.ini"),
                       "; note\r\n[A]\r\n  K = old \r\n\r\n[B]\r\n odd line\r\n");
    // Each write builds on the one before, hence ASSERT. Here k matches the indented K line, which
    // is rewritten whole as K=new: the blanks go, and the key keeps the file's spelling, not the
    // caller's.
    ASSERT_EQ(plat_profile_write_string("A", "k", "new", path.c_str()), 1);
    // N has no line yet and goes in after the last entry of [A], ahead of the blank line before
    // [B].
    ASSERT_EQ(plat_profile_write_string("A", "N", "1", path.c_str()), 1);
    ASSERT_EQ(plat_profile_write_string("C", "X", "2", path.c_str()), 1);
    EXPECT_EQ(lmtest::read_file(native("exact.ini")),
              "; note\r\n[A]\r\nK=new\r\nN=1\r\n\r\n[B]\r\n odd line\r\n[C]\r\nX=2\r\n");
}

// The fuzz target over hostile files and queries (file content, then
// "\0\0", then NUL-separated section, key, value triples).
std::string fuzz_input(std::string_view content, std::initializer_list<std::string_view> queries) {
    std::string input(content);
    // The length is given because a string_view made from the bare literal would end at the first
    // NUL and add nothing.
    input += std::string_view("\0\0", 2);
    for (std::string_view q : queries) {
        input += q;
        input += '\0';
    }
    // NULs stand between the strings, not after the last. Without the size check, an input with no
    // queries would lose the second NUL of the separator instead.
    if (queries.size() != 0) input.pop_back();
    return input;
}

TEST(ProfileFuzz, HostileFilesAndQueries) {
    const std::string inputs[] = {
        "",
        std::string("[A]\nK=\0v\0\n", 10),  // NUL bytes in the file, no queries
        fuzz_input("[A]\nK=1\n", {"A", "K", "  \"2\"  ", "a", "k", "\x7f", "A", "K", "3"}),
        fuzz_input("[", {"", "", "", "[", "]", "=", " ", ";", "x"}),
        fuzz_input("]\r\n[\r\n=\r\n;\r[x]\rk=v\r", {"x", "k", "'", "x", "k", "''", "", "k", "v"}),
        fuzz_input(std::string(3000, '['), {"[[", "[[", std::string(2000, 'v')}),
        fuzz_input(std::string(5000, '\n') + "[S]\nK", {"S", "K", "\t\x1a x \v", "S ", " K", "y"}),
        fuzz_input("k=v", {"", "k", "w", "", "new", "1", "S", "k", "\x7f", "", "k", "\x7f"}),
        fuzz_input("[A]\nK=1\nK=2\n", {" A ", "K ", "\x7f", "a", "k", "\x7f", "A", "K", "\x7f"}),
    };
    for (const std::string& input : inputs) {
        // Passing data and size lets NUL bytes inside an input reach the target. The 0 tells
        // nothing about what was parsed; the point is that the call returns.
        EXPECT_EQ(lm_fuzz_profile(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
    }
}
#endif

}  // namespace
