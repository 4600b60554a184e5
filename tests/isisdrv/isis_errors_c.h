// The driver's public ISIS error numbers as a C host sees them
// (isis_errors_c.c compiles lumedra/isis_errors.h as C).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct LumedraErrorName {
    const char* name;
    int value;
};
extern const struct LumedraErrorName lumedra_c_errors[];
extern const int lumedra_c_error_count;

#ifdef __cplusplus
}
#endif
