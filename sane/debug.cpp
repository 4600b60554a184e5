/*
 * Prints one formatted line to stderr when its level is within the wanted one.
 */
#include "debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace lumedra_sane {

void Debug(int level, const char* format, ...) {
    // Read once, at the first call; unset or non-numeric text gives 0.
    static const int wanted = [] {
        const char* env = std::getenv("SANE_DEBUG_LUMEDRA");
        return env ? std::atoi(env) : 0;
    }();
    if (level > wanted) return;
    std::fprintf(stderr, "[lumedra] ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace lumedra_sane
