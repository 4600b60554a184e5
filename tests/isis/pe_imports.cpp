/*
 * Lists the imports of a PE32 file held in memory, one record for each imported entry. PeImports
 * finds the headers, the section table and the import directory, then walks the DLL descriptors
 * and their entry tables, turning relative addresses into file positions on the way. Its reads go
 * through Reader, and a failed one makes the whole result nullopt instead of a partial list.
 * PeImportsFrom filters a finished list by DLL name.
 */
#include "pe_imports.h"

#include <cctype>

namespace isistest {

namespace {

// Little-endian reads that leave the output untouched when they fail. It holds only a view, so the
// file's bytes must outlive it.
class Reader {
public:
    explicit Reader(std::string_view file) : file_(file) {}
    bool u16(size_t at, uint32_t* out) const {
        // Testing at first keeps the subtraction from wrapping.
        if (at > file_.size() || file_.size() - at < 2) return false;
        *out = static_cast<uint8_t>(file_[at]) |
               static_cast<uint32_t>(static_cast<uint8_t>(file_[at + 1])) << 8;
        return true;
    }
    bool u32(size_t at, uint32_t* out) const {
        uint32_t lo = 0, hi = 0;
        if (!u16(at, &lo) || at > SIZE_MAX - 2 || !u16(at + 2, &hi)) return false;
        *out = lo | hi << 16;
        return true;
    }
    // A NUL-terminated string inside the file.
    bool text(size_t at, std::string* out) const {
        if (at >= file_.size()) return false;
        const size_t end = file_.find('\0', at);
        if (end == std::string_view::npos) return false;
        *out = std::string(file_.substr(at, end - at));
        return true;
    }

private:
    std::string_view file_;
};

}  // namespace

std::optional<std::vector<PeImport>> PeImports(std::string_view file) {
    const Reader r(file);
    uint32_t pe = 0, signature = 0, sections = 0, optionalSize = 0, magic = 0;
    if (!r.u32(0x3C, &pe) || !r.u32(pe, &signature) || signature != 0x00004550u ||
        !r.u16(size_t{pe} + 6, &sections) || !r.u16(size_t{pe} + 20, &optionalSize)) {
        return std::nullopt;
    }
    const size_t optional = size_t{pe} + 24;
    uint32_t importRva = 0;
    // PE32 has 96 bytes before the 8-byte data directories. The import directory is the second, so
    // its address is at 96 + 8 = 104 and the header must have 112 bytes.
    if (!r.u16(optional, &magic) || magic != 0x10Bu || optionalSize < 112 ||
        !r.u32(optional + 104, &importRva)) {
        return std::nullopt;
    }
    const size_t sectionTable = optional + optionalSize;
    // Maps a relative address to a file position through the section that holds it: with va 0x2000
    // and raw 0x800, 0x2010 gives 0x810. The position may lie past the file's end, which the next
    // read finds.
    auto offset = [&](uint32_t rva, size_t* out) {
        for (uint32_t s = 0; s < sections; ++s) {
            const size_t h = sectionTable + 40 * size_t{s};
            uint32_t va = 0, virtualSize = 0, rawSize = 0, raw = 0;
            if (!r.u32(h + 8, &virtualSize) || !r.u32(h + 12, &va) || !r.u32(h + 16, &rawSize) ||
                !r.u32(h + 20, &raw)) {
                return false;
            }
            const uint32_t size = virtualSize > rawSize ? virtualSize : rawSize;
            if (rva >= va && rva - va < size) {
                *out = size_t{raw} + (rva - va);
                return true;
            }
        }
        return false;
    };
    std::vector<PeImport> out;
    // No import directory is a valid empty list, not a failure.
    if (importRva == 0) return out;
    size_t dir = 0;
    if (!offset(importRva, &dir)) return std::nullopt;
    for (size_t d = dir;; d += 20) {
        uint32_t lookup = 0, nameRva = 0, thunkRva = 0;
        if (!r.u32(d, &lookup) || !r.u32(d + 12, &nameRva) || !r.u32(d + 16, &thunkRva)) {
            return std::nullopt;
        }
        if (lookup == 0 && nameRva == 0 && thunkRva == 0) break;
        size_t nameAt = 0, thunks = 0;
        std::string dll;
        // Without a lookup table the thunk table serves, which holds the same entries in the file.
        if (!offset(nameRva, &nameAt) || !r.text(nameAt, &dll) ||
            !offset(lookup ? lookup : thunkRva, &thunks)) {
            return std::nullopt;
        }
        for (size_t t = thunks;; t += 4) {
            uint32_t entry = 0;
            if (!r.u32(t, &entry)) return std::nullopt;
            if (entry == 0) break;
            PeImport imp;
            imp.dll = dll;
            // 0x80000005 is ordinal 5; without the top bit the entry is the address of a 2-byte
            // hint followed by the name.
            if (entry & 0x80000000u) {
                imp.byOrdinal = true;
                imp.ordinal = static_cast<uint16_t>(entry & 0xFFFFu);
            } else {
                size_t hint = 0;
                if (!offset(entry, &hint) || !r.text(hint + 2, &imp.name)) return std::nullopt;
            }
            out.push_back(imp);
            // Descriptors may share one table, so the total is capped.
            if (out.size() > 100000) return std::nullopt;
        }
    }
    return out;
}

std::vector<PeImport> PeImportsFrom(const std::vector<PeImport>& all, std::string_view dll) {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            // tolower needs a value in the unsigned char range, and char may be signed.
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    };
    std::vector<PeImport> out;
    for (const PeImport& imp : all) {
        if (same(imp.dll, dll)) out.push_back(imp);
    }
    return out;
}

}  // namespace isistest
