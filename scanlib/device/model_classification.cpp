#include "device/model_classification.h"

#include <algorithm>
#include <cstring>

#include "lmplat/platform.h"

namespace lmaspi {

namespace {

constexpr bool IsPadding(uint8_t c) { return c == ' ' || c == '\0'; }

// "<Windows directory>\lmdrv.ini", the directory read into its 128-character
// buffer; false when the directory cannot be had or does not fit.
bool AliasFilePath(std::array<char, kAliasDirectoryChars + 16>& path) {
    const uint32_t length = plat_windows_directory(path.data(), kAliasDirectoryChars);
    if (length == 0 || length >= kAliasDirectoryChars) return false;
    const size_t nameLength = std::strlen(kModelAliasFile);
    std::memcpy(path.data() + length, kModelAliasFile, nameLength + 1);
    return true;
}

// The alias of key (empty when there is none); alias must hold kAliasChars.
std::string_view ReadAlias(std::string_view key, std::array<char, kAliasChars>& alias) {
    alias.fill('\0');
    // A profile key can be neither empty nor hold a NUL.
    if (key.empty() || key.find('\0') != std::string_view::npos) return {};
    std::array<char, kAliasDirectoryChars + 16> path{};
    if (!AliasFilePath(path)) return {};
    std::array<char, kMaxModelString + 1> name{};
    std::copy(key.begin(), key.end(), name.begin());
    const uint32_t n = plat_profile_get_string(kModelAliasSection, name.data(), "", alias.data(),
                                               kAliasChars, path.data());
    return std::string_view(alias.data(), std::min<uint32_t>(n, kAliasChars - 1));
}

}  // namespace

std::string_view ProductKey(ProductId product) {
    size_t end = product.size();
    while (end > 0 && IsPadding(product[end - 1])) --end;
    return std::string_view(reinterpret_cast<const char*>(product.data()), end);
}

int16_t LookUpModel(const ModelTable& table, std::string_view key) {
    const size_t rows = std::min<size_t>(table.rowCount, table.rows.size());
    for (size_t r = 0; r < rows; ++r) {
        const ModelRow& row = table.rows[r];
        const size_t count = std::min<size_t>(row.count, row.strings.size());
        for (size_t i = 0; i < count; ++i) {
            if (row.strings[i].view() == key) return row.modelClass;
        }
    }
    return 0;
}

int16_t ClassifyModel(ProductId product, const ModelTable& table) {
    std::string_view key = ProductKey(product);
    std::array<char, kAliasChars> aliasBuffer{};
    // The alias is taken whole: one longer than a table string matches nothing.
    const std::string_view alias = ReadAlias(key, aliasBuffer);
    if (!alias.empty()) key = alias;
    return LookUpModel(table, key);
}

int16_t ClassifyModel(ProductId product) {
    ModelTable table;
    LoadModelTable(table);
    return ClassifyModel(product, table);
}

}  // namespace lmaspi
