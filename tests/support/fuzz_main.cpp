// libFuzzer's entry point for a standalone fuzz executable. Every fuzz target
// defines its own entry, lm_fuzz_<name>, which its component's test binary
// calls in a smoke test (one binary holds several targets, so none of them can
// be called LLVMFuzzerTestOneInput there). lm_fuzz(<name>) compiles this file
// into fuzz_<name> with LM_FUZZ_ENTRY=lm_fuzz_<name>.
#include <cstddef>
#include <cstdint>

#ifndef LM_FUZZ_ENTRY
#error "LM_FUZZ_ENTRY names the fuzz target's entry"
#endif

extern "C" int LM_FUZZ_ENTRY(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return LM_FUZZ_ENTRY(data, size);
}
