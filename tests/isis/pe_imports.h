// The import directory of a 32-bit PE file (a built DLL), for tests that
// check how a module binds another one: which DLLs, which entries by ordinal
// and which by name. The reader checks every offset against the file and
// gives up on anything it cannot follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isistest {

struct PeImport {
    std::string dll;         // as the import directory spells it
    bool byOrdinal = false;  // imported by ordinal (no name)
    uint16_t ordinal = 0;    // when by ordinal
    std::string name;        // when by name
};

// All imports of the file, or nothing when it is not a PE32 file whose import
// directory can be read.
std::optional<std::vector<PeImport>> PeImports(std::string_view file);

// The imports from one DLL (name compared without regard to case).
std::vector<PeImport> PeImportsFrom(const std::vector<PeImport>& all, std::string_view dll);

}  // namespace isistest
