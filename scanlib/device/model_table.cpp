/*
 * Produces the model table that classification searches, from rows compiled in here or from a
 * profile file. LoadModelTable tries the file first: ParseModelTable pulls each value through a
 * ProfileSource callback, checks it and copies it into the caller's ModelTable. A failure at any
 * point makes LoadModelTable overwrite the partial result with kBuiltInModelTable. That table is
 * built at compile time from kRows, after RowsFit has checked the rows in a static_assert.
 */
#include "device/model_table.h"

#include <array>
#include <charconv>

#include "core/paths.h"
#include "lmplat/platform.h"

namespace lmaspi {

namespace {

struct RowSpec {
    int16_t modelClass;
    std::array<std::string_view, kMaxRowStrings> strings;
};

inline constexpr std::string_view kFamilyPrefix = "Quillon";
inline constexpr std::string_view kFamilyCode = "QN";

// The supported scanners. "Quillon C700" stands in two rows, both of class 7;
// the first row that holds a string decides.
inline constexpr std::array<RowSpec, 30> kRows{{
    {1, {"Quillon S100"}},
    {2, {"Quillon S200", "Quillon S200P"}},
    {3, {"Quillon S300F"}},
    {4, {"Quillon D400", "Quillon D410"}},
    {5, {"Quillon S500"}},
    {6, {"Quillon S600F", "Quillon S610F"}},
    {7, {"Quillon C700", "Quillon C710", "Quillon C720"}},
    {8, {"Quillon C800A3"}},
    {9, {"Quillon C900D"}},
    {10, {"Quillon M1100", "Quillon M1100F"}},
    {11, {"Quillon M1200", "Quillon M1200F"}},
    {12, {"Quillon M1300"}},
    {13, {"Quillon M1400", "Quillon M1400F"}},
    {14, {"Quillon M2100"}},
    {15, {"Quillon M2200D"}},
    {16, {"Quillon M2300"}},
    {17, {"Quillon M2400", "Quillon M2400F"}},
    {18, {"Quillon P180"}},
    {19, {"Quillon M3100"}},
    {21, {"Quillon M3200"}},
    {22, {"Quillon M3300", "Quillon M3300F"}},
    {7, {"Quillon C730"}},
    {10, {"Quillon M1150"}},
    {12, {"Quillon M1350", "Quillon M1360"}},
    {14, {"Quillon M2150"}},
    {16, {"Quillon M2350"}},
    {19, {"Quillon M3150"}},
    {21, {"Quillon M3250"}},
    {22, {"Quillon M3600"}},
    {7, {"Quillon C700"}},
}};

// Counts up to the first empty entry, since unused places in a RowSpec are empty views; the S200
// row gives 2.
constexpr size_t StringsIn(const RowSpec& row) {
    size_t n = 0;
    while (n < row.strings.size() && !row.strings[n].empty()) ++n;
    return n;
}

// Runs at compile time, so a bad edit to kRows stops the build instead of yielding strings that
// MakeModelString would cut.
constexpr bool RowsFit() {
    size_t total = 0;
    std::array<bool, kMaxModelClass + 1> used{};
    for (const RowSpec& row : kRows) {
        const size_t n = StringsIn(row);
        if (n == 0 || row.modelClass < 1 || row.modelClass > kMaxModelClass) return false;
        for (size_t i = 0; i < n; ++i) {
            const std::string_view s = row.strings[i];
            if (s.size() > kMaxModelString || !s.starts_with(kFamilyPrefix)) return false;
        }
        // A string after a gap would be dropped by BuildTable, which copies just the leading
        // StringsIn entries.
        for (size_t i = n; i < row.strings.size(); ++i) {
            if (!row.strings[i].empty()) return false;
        }
        used[static_cast<size_t>(row.modelClass)] = true;
        total += n;
    }
    // Classes 1 to 22 must each own a row, except 20, which must own none; a file row may still
    // name class 20.
    for (int16_t c = 1; c <= kMaxModelClass; ++c) {
        if (used[static_cast<size_t>(c)] != (c != 20)) return false;
    }
    // 41 is the number of strings in kRows, repeats included, and has to change whenever a string
    // is added or removed.
    return total == 41 && kFamilyPrefix.size() <= kMaxFamilyPrefix && kFamilyCode.size() == 2;
}
static_assert(RowsFit(), "the model rows break the table's limits");

constexpr ModelTable BuildTable() {
    ModelTable t;
    t.familyPrefix = MakeModelString(kFamilyPrefix);
    t.familyCode = {kFamilyCode[0], kFamilyCode[1]};
    t.rowCount = static_cast<uint16_t>(kRows.size());
    for (size_t r = 0; r < kRows.size(); ++r) {
        ModelRow& row = t.rows[r];
        row.modelClass = kRows[r].modelClass;
        row.count = static_cast<uint8_t>(StringsIn(kRows[r]));
        for (size_t i = 0; i < row.count; ++i) {
            row.strings[i] = MakeModelString(kRows[r].strings[i]);
        }
    }
    return t;
}

// Values of the file are read through this buffer; a value that fills it is
// taken as cut and so as malformed.
inline constexpr uint32_t kValueChars = 256;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A model string as the file may give it.
bool ValidModelString(std::string_view s) {
    // The empty test comes first because back() is undefined on an empty view.
    return !s.empty() && s.size() <= kMaxModelString && s.back() != ' ';
}

// Read one value; false when it is empty or may have been cut.
bool ReadValue(ProfileSource source, const char* section, const char* key,
               std::array<char, kValueChars>& buf, std::string_view& value) {
    buf.fill('\0');
    const uint32_t n = source.read(source.context, section, key, buf.data(), kValueChars);
    // At most 255 characters fit beside the NUL, so a count of 255 may mean a cut value; the
    // longest accepted is 254.
    if (n == 0 || n >= kValueChars - 1) return false;
    // The view points into buf, so the next ReadValue on the same buffer invalidates it; callers
    // copy what they keep first.
    value = std::string_view(buf.data(), n);
    return true;
}

uint32_t ReadFromFile(void* context, const char* section, const char* key, char* buf,
                      uint32_t size) {
    return plat_profile_get_string(section, key, "", buf, size, static_cast<const char*>(context));
}

}  // namespace

// The extern declaration in the header gives this constexpr object external linkage; without it,
// other sources could not link to it.
constexpr ModelTable kBuiltInModelTable = BuildTable();

bool ParseDecimal(std::string_view text, uint32_t& out) {
    // Five digits reach 99999 at most, so the sum below cannot overflow. Signs and blanks fail the
    // digit test, while leading zeros pass: "007" gives 7.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    out = value;
    return true;
}

bool ParseModelRow(std::string_view value, ModelRow& out) {
    out = {};
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    uint32_t modelClass = 0;
    // The range test precedes the narrowing to int16_t, which could not hold a value such as
    // 99999.
    if (!ParseDecimal(value.substr(0, colon), modelClass) ||
        modelClass > static_cast<uint32_t>(kMaxModelClass)) {
        return false;
    }
    out.modelClass = static_cast<int16_t>(modelClass);
    std::string_view rest = value.substr(colon + 1);
    // For "2:Quillon S200|Quillon S200P" the first pass stores "Quillon S200" and drops it with
    // its bar; the second finds no bar, stores the rest and returns with count 2. A trailing bar
    // leaves an empty string, which is refused, as is a ninth string before it can be written past
    // the array.
    while (true) {
        const size_t bar = rest.find('|');
        const std::string_view s = rest.substr(0, bar);
        if (!ValidModelString(s) || out.count == kMaxRowStrings) return false;
        out.strings[out.count++] = MakeModelString(s);
        if (bar == std::string_view::npos) return true;
        rest.remove_prefix(bar + 1);
    }
}

bool ParseModelTable(ProfileSource source, ModelTable& out) {
    out = {};
    if (!source.read) return false;
    std::array<char, kValueChars> buf{};
    std::string_view value;

    if (!ReadValue(source, "Family", "Prefix", buf, value) || value.size() > kMaxFamilyPrefix) {
        return false;
    }
    out.familyPrefix = MakeModelString(value);
    if (!ReadValue(source, "Family", "Code", buf, value) || value.size() != 2) return false;
    out.familyCode = {value[0], value[1]};

    uint32_t rows = 0;
    // The upper limit also keeps out.rows[r] in bounds in the loop below.
    if (!ReadValue(source, "Models", "Rows", buf, value) || !ParseDecimal(value, rows) ||
        rows == 0 || rows > kMaxModelRows) {
        return false;
    }
    out.rowCount = static_cast<uint16_t>(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        char key[16] = "Row";
        // Keys count from 1, so r = 0 reads "Row1". The longest, "Row64", leaves ample room, and
        // to_chars writes no NUL, hence the explicit one.
        const auto end = std::to_chars(key + 3, key + sizeof key - 1, r + 1).ptr;
        *end = '\0';
        if (!ReadValue(source, "Models", key, buf, value) || !ParseModelRow(value, out.rows[r])) {
            return false;
        }
    }
    return true;
}

void LoadModelTable(ModelTable& out) {
    std::array<char, kPathChars> path{};
    if (WindowsDirectoryPath(kModelTableFile, path) &&
        ParseModelTable({ReadFromFile, path.data()}, out)) {
        return;
    }
    // Replaces the whole table, including any rows parsed before the failure.
    out = kBuiltInModelTable;
}

}  // namespace lmaspi
