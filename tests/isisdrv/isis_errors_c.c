/* lumedra/isis_errors.h compiled as C, as a C host includes it: every
 * number with its name, for the C++ test to compare. */
#include "isis_errors_c.h"

#include "lumedra/isis_errors.h"

#define LM_NAMED(e) \
    { #e, e }

const struct LumedraErrorName lumedra_c_errors[] = {
    LM_NAMED(LM_ERR_LIBRARY),    LM_NAMED(LM_ERR_DRIVER_INIT),   LM_NAMED(LM_ERR_NO_SCANNER),
    LM_NAMED(LM_ERR_ABILITY),    LM_NAMED(LM_ERR_NO_PAPER),      LM_NAMED(LM_ERR_PARAMETERS),
    LM_NAMED(LM_ERR_NO_DATA),    LM_NAMED(LM_ERR_FEEDER_STATUS), LM_NAMED(LM_ERR_WAIT_RETRY),
    LM_NAMED(LM_ERR_STATUS_1_3), LM_NAMED(LM_ERR_FEEDER_COVER),  LM_NAMED(LM_ERR_FEEDER_FAULT),
    LM_NAMED(LM_ERR_NO_ASPI),    LM_NAMED(LM_ERR_NO_MEMORY),     LM_NAMED(LM_ERR_SCANNER_NOT_FOUND),
    LM_NAMED(LM_ERR_STATUS_131), LM_NAMED(LM_ERR_STATUS_132),
};
const int lumedra_c_error_count = (int)(sizeof lumedra_c_errors / sizeof lumedra_c_errors[0]);
