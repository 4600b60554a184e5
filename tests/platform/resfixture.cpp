// The fixture module of the resource tests: its resources come from
// resfixture.rc; the code only lets a test find the module's own handle.
#include "lmplat/platform.h"

#if defined(_WIN32)
#define FIXTURE_API extern "C" __declspec(dllexport)
#else
#define FIXTURE_API extern "C" __attribute__((visibility("default")))
#endif

FIXTURE_API plat_module plresfix_self(void) {
    return plat_module_of(reinterpret_cast<const void*>(&plresfix_self));
}
