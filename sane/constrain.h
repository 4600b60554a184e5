// A value a frontend sets, brought within its option's constraint as SANE
// frontends expect of a backend: a number clamped to its range and rounded to
// the range's nearest step, the nearest word of a word list, a string matched
// to its list regardless of case and rewritten to the list's spelling. Arrays
// are constrained element by element. Only what no constraint can mend is
// refused: a boolean other than SANE_FALSE or SANE_TRUE (the only truth
// values a SANE_Bool has), a string not in its list, a type without a value.
#pragma once

#include <sane/sane.h>

namespace lumedra_sane {

// The value in place; *changed tells whether it differs from what was given
// (the frontend's SANE_INFO_INEXACT). GOOD or INVAL (value unchanged).
SANE_Status ConstrainValue(const SANE_Option_Descriptor& d, void* value, bool* changed);

// One word within a range or a word list (a descriptor's constraint, or
// none): the constrained word.
SANE_Word ConstrainWord(const SANE_Option_Descriptor& d, SANE_Word word);

}  // namespace lumedra_sane
