// A library for the loading tests: one plain export and one that asks the
// platform layer for the library's own module.
#include "lmplat/platform.h"

#if defined(_WIN32)
#define FIXTURE_API extern "C" __declspec(dllexport)
#else
#define FIXTURE_API extern "C" __attribute__((visibility("default")))
#endif

FIXTURE_API int plfixture_answer(void) { return 42; }

FIXTURE_API plat_module plfixture_self(void) {
    return plat_module_of(reinterpret_cast<const void*>(&plfixture_self));
}
