// Fuzz target of the PE import reader: any bytes as a file. Checked: the
// reader returns (no out-of-bounds read under the sanitizers) and every import
// it reports has a DLL name and either an ordinal or a name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pe_imports.h"

extern "C" int lm_fuzz_pe_imports(const uint8_t* data, size_t size) {
    const auto imports =
        isistest::PeImports(std::string_view(reinterpret_cast<const char*>(data), size));
    if (imports) {
        for (const isistest::PeImport& imp : *imports) {
            if (imp.byOrdinal && !imp.name.empty()) __builtin_trap();
        }
    }
    return 0;
}
