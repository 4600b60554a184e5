// The model table: ordered rows of product identification strings, each row
// giving the model class its strings belong to, and the family names that
// shorten a model name to 8 characters.
//
// The table is compiled in (kBuiltInModelTable) and shipped beside the
// library as an editable profile file, kModelTableFile in the Windows
// directory:
//
//   [Family]
//   Prefix=Quillon
//   Code=QN
//   [Models]
//   Rows=30
//   Row1=1:Quillon S100
//   Row2=2:Quillon S200|Quillon S200P
//   ...
//
// Prefix: 1 to kMaxFamilyPrefix characters the product strings begin with;
// Code: exactly 2 characters; Rows: 1 to kMaxModelRows in decimal digits;
// Row1 .. Row<Rows>: "<class>:<string>|<string>|...", the class 0 to 22 in
// decimal digits, then 1 to kMaxRowStrings strings of 1 to 16 characters
// separated by '|', taken exactly as written (case and inner blanks count; a
// string must not end in a blank, since a product key never does). A value
// holds no comment. When the file is missing or anything in it is malformed,
// the compiled-in table is used as a whole; a file is never merged with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lmaspi {

inline constexpr size_t kMaxModelString = 16;  // characters of a product identification
inline constexpr size_t kMaxRowStrings = 8;
inline constexpr size_t kMaxModelRows = 64;
inline constexpr size_t kMaxFamilyPrefix = 11;  // so that 5 characters follow it in 16
inline constexpr int16_t kMaxModelClass = 22;

inline constexpr const char* kModelTableFile = "\\ZIVADOR\\SCANDRV\\LMMODELS.INI";

// Up to 16 characters; unused characters are NUL, so that equal strings
// compare equal as records.
struct ModelString {
    std::array<char, kMaxModelString> chars{};
    uint8_t length = 0;

    constexpr std::string_view view() const { return {chars.data(), length}; }
    bool operator==(const ModelString&) const = default;
};

// Longer text is cut (the compiled-in table is checked not to need it).
constexpr ModelString MakeModelString(std::string_view text) {
    ModelString s;
    s.length = static_cast<uint8_t>(text.size() < kMaxModelString ? text.size() : kMaxModelString);
    for (size_t i = 0; i < s.length; ++i) s.chars[i] = text[i];
    return s;
}

struct ModelRow {
    int16_t modelClass = 0;
    uint8_t count = 0;  // strings in use
    std::array<ModelString, kMaxRowStrings> strings{};
    bool operator==(const ModelRow&) const = default;
};

struct ModelTable {
    ModelString familyPrefix;
    std::array<char, 2> familyCode{};
    uint16_t rowCount = 0;
    std::array<ModelRow, kMaxModelRows> rows{};
    bool operator==(const ModelTable&) const = default;
};

// The table built into the library.
extern const ModelTable kBuiltInModelTable;

// Where the table file's values come from: like the platform's profile string
// read with an empty default (the value, trimmed, NUL-terminated and cut to
// size - 1 characters; the characters copied).
using ProfileReadProc = uint32_t (*)(void* context, const char* section, const char* key, char* buf,
                                     uint32_t size);
struct ProfileSource {
    ProfileReadProc read;
    void* context;
};

// Pure helpers: one row value "<class>:<strings>", a decimal number of at
// most 5 digits. False (and out left in an unspecified state) when malformed.
bool ParseModelRow(std::string_view value, ModelRow& out);
bool ParseDecimal(std::string_view text, uint32_t& out);

// The whole table from a source; false when anything is missing or malformed.
bool ParseModelTable(ProfileSource source, ModelTable& out);

// The table in use: the file beside the library when it is present and valid,
// else the compiled-in table. Never fails.
void LoadModelTable(ModelTable& out);

}  // namespace lmaspi
