#include "constrain.h"

#include <strings.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lumedra_sane {

namespace {

// Clamped, then the step nearest to it counted from the minimum (halves
// upwards); a step past the maximum falls back to the one below it.
SANE_Word InRange(const SANE_Range& r, SANE_Word word) {
    const int64_t low = r.min, high = std::max(r.min, r.max);
    int64_t v = std::clamp<int64_t>(word, low, high);
    if (r.quant > 0) {
        const int64_t quant = r.quant;
        v = low + (v - low + quant / 2) / quant * quant;
        if (v > high) v -= quant;
    }
    return static_cast<SANE_Word>(v);
}

// The list's word nearest to the value (the first of two as near).
SANE_Word InList(const SANE_Word* list, SANE_Word word) {
    SANE_Word best = word;
    int64_t distance = INT64_MAX;
    for (SANE_Word i = 1; i <= list[0]; ++i) {
        const int64_t d = std::abs(int64_t{list[i]} - word);
        if (d < distance) {
            distance = d;
            best = list[i];
        }
    }
    return best;
}

SANE_Status ConstrainString(const SANE_Option_Descriptor& d, char* s, bool* changed) {
    if (d.constraint_type != SANE_CONSTRAINT_STRING_LIST) return SANE_STATUS_GOOD;
    for (const SANE_String_Const* item = d.constraint.string_list; *item; ++item) {
        if (strcasecmp(s, *item) != 0) continue;
        if (std::strcmp(s, *item) != 0) {
            // Equal but for case: as long as the value, so it fits its buffer.
            std::memcpy(s, *item, std::strlen(*item));
            *changed = true;
        }
        return SANE_STATUS_GOOD;
    }
    return SANE_STATUS_INVAL;
}

}  // namespace

SANE_Word ConstrainWord(const SANE_Option_Descriptor& d, SANE_Word word) {
    if (d.constraint_type == SANE_CONSTRAINT_RANGE && d.constraint.range)
        return InRange(*d.constraint.range, word);
    if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST && d.constraint.word_list)
        return InList(d.constraint.word_list, word);
    return word;
}

SANE_Status ConstrainValue(const SANE_Option_Descriptor& d, void* value, bool* changed) {
    *changed = false;
    if (d.type == SANE_TYPE_STRING) return ConstrainString(d, static_cast<char*>(value), changed);
    if (d.type != SANE_TYPE_BOOL && d.type != SANE_TYPE_INT && d.type != SANE_TYPE_FIXED)
        return SANE_STATUS_INVAL;
    if (d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED) {
        if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST &&
            (!d.constraint.word_list || d.constraint.word_list[0] < 1))
            return SANE_STATUS_INVAL;  // no word to take
    }
    auto* words = static_cast<SANE_Word*>(value);
    const SANE_Int count = std::max<SANE_Int>(d.size / static_cast<SANE_Int>(sizeof(SANE_Word)), 1);
    if (d.type == SANE_TYPE_BOOL) {
        for (SANE_Int i = 0; i < count; ++i)
            if (words[i] != SANE_FALSE && words[i] != SANE_TRUE) return SANE_STATUS_INVAL;
        return SANE_STATUS_GOOD;
    }
    for (SANE_Int i = 0; i < count; ++i) {
        const SANE_Word constrained = ConstrainWord(d, words[i]);
        *changed |= constrained != words[i];
        words[i] = constrained;
    }
    return SANE_STATUS_GOOD;
}

}  // namespace lumedra_sane
