// Messages on stderr for SANE_DEBUG_LUMEDRA=<level>, as SANE's backends do.
#pragma once

namespace lumedra_sane {

void Debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace lumedra_sane
