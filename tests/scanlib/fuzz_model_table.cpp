// Fuzz target of the model table parser. The input is the text of a table
// file, served to ParseModelTable by a small in-memory profile reader that
// follows the profile rules the parser relies on (sections, first matching
// key, names case-insensitive, values blank-trimmed and cut to the buffer).
// A parsed table must keep every limit, and a lookup in it must end well.
//
// Built into test_scanlib_discovery for a smoke run over hostile inputs, and
// into fuzz_model_table by an LM_FUZZ build (scripts/fuzz).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "device/model_classification.h"
#include "device/model_table.h"

namespace {

struct Entry {
    std::string_view section, key, value;
};

constexpr bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::vector<Entry> ParseIni(std::string_view text) {
    std::vector<Entry> entries;
    std::string_view section;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = Trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.find(']') != std::string_view::npos) {
            section = Trim(line.substr(1, line.rfind(']') - 1));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        entries.push_back({section, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
    return entries;
}

uint32_t Read(void* context, const char* section, const char* key, char* buf, uint32_t size) {
    const auto& entries = *static_cast<const std::vector<Entry>*>(context);
    std::string_view value;
    for (const Entry& e : entries) {
        if (SameName(e.section, section) && SameName(e.key, key)) {
            value = e.value;
            break;
        }
    }
    const size_t n = value.size() < size - 1 ? value.size() : size - 1;
    if (n != 0) std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return static_cast<uint32_t>(n);
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int lm_fuzz_model_table(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<Entry> entries = ParseIni(text);
    lmaspi::ModelTable table;
    if (!lmaspi::ParseModelTable({Read, const_cast<std::vector<Entry>*>(&entries)}, table)) {
        return 0;
    }
    Check(table.rowCount >= 1 && table.rowCount <= lmaspi::kMaxModelRows);
    Check(table.familyPrefix.length >= 1 && table.familyPrefix.length <= lmaspi::kMaxFamilyPrefix);
    for (size_t r = 0; r < table.rowCount; ++r) {
        const lmaspi::ModelRow& row = table.rows[r];
        Check(row.modelClass >= 0 && row.modelClass <= lmaspi::kMaxModelClass);
        Check(row.count >= 1 && row.count <= lmaspi::kMaxRowStrings);
        for (size_t i = 0; i < row.count; ++i) {
            Check(row.strings[i].length >= 1 && row.strings[i].length <= lmaspi::kMaxModelString);
        }
    }
    // A product key made of the input's first bytes.
    uint8_t product[16] = {};
    if (size != 0) std::memcpy(product, data, size < sizeof product ? size : sizeof product);
    const int16_t modelClass =
        lmaspi::LookUpModel(table, lmaspi::ProductKey(lmaspi::ProductId(product, 16)));
    Check(modelClass >= 0 && modelClass <= lmaspi::kMaxModelClass);
    return 0;
}
