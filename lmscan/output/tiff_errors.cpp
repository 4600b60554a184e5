/*
 * Collects libtiff's error text in one string per thread: each new error replaces the last, and
 * StartTiffErrors empties it, so it has to run before the calls whose failure is to be explained.
 */
#include "tiff_errors.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace lmscan::detail {

namespace {

thread_local std::string t_tiff_error;

void TiffError(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    t_tiff_error = module ? std::string(module) + ": " + buf : buf;
}

void TiffWarning(const char*, const char*, va_list) {}

}  // namespace

void StartTiffErrors() {
    TIFFSetErrorHandler(TiffError);
    TIFFSetWarningHandler(TiffWarning);
    t_tiff_error.clear();
}

std::string LastTiffError(const char* fallback) {
    return t_tiff_error.empty() ? fallback : t_tiff_error;
}

}  // namespace lmscan::detail
