/* lmaspi32: the Lumedra scanner access library.
 *
 * A flat function interface over the scanner's SCSI command set. Every export
 * returns a 32-bit integer, 1 for success and 0 for failure unless its
 * description says otherwise; the reason of a failure stays in the library's
 * error record (see GetScannerStatusEx). Every export exists under its plain
 * name and, except the three flash exports, a second time with a leading
 * underscore; both forms behave identically.
 *
 * The library keeps one set of state per process and takes no lock: call one
 * export at a time. InitializeDriver must have succeeded before any export
 * that talks to the scanner (before it they return 0), InitializeScanner
 * before those that use the selected scanner.
 *
 * Applications normally load the library at run time and bind the exports by
 * name; the LMASPI32_*_PROC typedefs below give the pointer types. */
#ifndef LMASPI32_H
#define LMASPI32_H

#include <stdint.h>

#ifndef WINAPI
#if defined(_WIN32)
#define WINAPI __stdcall
#else
#define WINAPI
#endif
#endif

/* Windows: the exports come from the module definition file, by ordinal.
 * POSIX: the same names with default visibility. */
#if defined(_WIN32)
#define LMASPI32_API
#else
#define LMASPI32_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Library error codes: the ErrorCode of the error record, 0 when no library
 * error is recorded (GetScannerStatusEx reports them). */
enum tagLmaspiErrorCode {
    ERR_NO_MEMORY = 127,  /* a fixed buffer could not be allocated */
    ERR_NO_ASPI = 128,    /* the ASPI library is missing or lacks an entry point */
    ERR_NO_SCANNER = 129, /* discovery found no scanner */
    ERR_ASPI_INIT = 130,  /* GetASPI32SupportInfo did not report status 1 */
    ERR_SCANNING = 162    /* a scan is in progress */
};

/* Records exchanged with the library. Their fields are given by the parts of
 * the library that fill or read them. */
struct tagScanParameter;
typedef struct tagScanParameter SCANPARAMETER;
struct tagScannerAbility;
typedef struct tagScannerAbility SCANNERABILITY;
struct tagScannerAbilityEx;
typedef struct tagScannerAbilityEx SCANNERABILITYEX;
struct tagColorMatrix;
typedef struct tagColorMatrix COLORMATRIX;
struct tagButtonInfo;
typedef struct tagButtonInfo BUTTONINFO;
struct tagFlashRAMInfo;
typedef struct tagFlashRAMInfo FLASHRAMINFO;

/* The parent window of a dialog (HWND on Windows). */
typedef void* LMASPI32_WINDOW;

/* X(return, name, parameter list, argument list) for every export that also has
 * an underscore form, in ordinal order of the plain names. */
#define LMASPI32_EXPORTS_PAIRED(X)                                               \
    X(int32_t, StartScan, (void), ())                                            \
    X(int32_t, ReadScan, (uint8_t * status, uint8_t * buffer, uint32_t count),   \
      (status, buffer, count))                                                   \
    X(int32_t, StopScan, (void), ())                                             \
    X(int32_t, GetADFStatus, (uint8_t * status), (status))                       \
    X(int32_t, GetScannerAbility, (SCANNERABILITY * ability), (ability))         \
    X(int32_t, ResetScanner, (SCANPARAMETER * parameter), (parameter))           \
    X(int32_t, InitializeScanner, (void), ())                                    \
    X(int32_t, SetScanParameter, (SCANPARAMETER * parameter), (parameter))       \
    X(int32_t, DoCalibration, (uint8_t first, uint8_t second, uint8_t third),    \
      (first, second, third))                                                    \
    X(int32_t, DoPaperFeed, (void), ())                                          \
    X(int32_t, SetGammaTable, (uint8_t * table, uint8_t channel, uint16_t size), \
      (table, channel, size))                                                    \
    X(int32_t, ChooseScanner, (LMASPI32_WINDOW parent), (parent))                \
    X(int32_t, InitializeDriver, (void), ())                                     \
    X(int32_t, TerminateDriver, (void), ())                                      \
    X(int32_t, GetEOPStatus, (void), ())                                         \
    X(int32_t, SlowDownScanSpeed, (void), ())                                    \
    X(int32_t, SpeedUpScanSpeed, (void), ())                                     \
    X(int32_t, SetSpeedMode, (uint8_t mode), (mode))                             \
    X(int32_t, GetScannerStatus,                                                 \
      (uint8_t * Addres, uint8_t * PType, uint8_t * SMode, uint8_t * ErrByte),   \
      (Addres, PType, SMode, ErrByte))                                           \
    X(int32_t, SetPrintPortMode, (uint8_t mode), (mode))                         \
    X(int32_t, LampOn, (void), ())                                               \
    X(int32_t, LampOff, (void), ())                                              \
    X(int32_t, GetScannerAbilityEx, (SCANNERABILITYEX * ability), (ability))     \
    X(int32_t, FlatbedTransLightSwitch, (uint8_t on), (on))                      \
    X(int32_t, GetEOPStatusEx, (uint8_t * status), (status))                     \
    X(int32_t, ResetPushButton, (void), ())                                      \
    X(int32_t, ReadPushButton, (uint8_t * data), (data))                         \
    X(int32_t, InitialButton, (BUTTONINFO * info), (info))                       \
    X(int32_t, CheckPushButton, (uint16_t * code), (code))                       \
    X(int32_t, SetPowerSaveTime, (uint16_t time), (time))                        \
    X(int32_t, SetColorMatrix, (COLORMATRIX * matrix), (matrix))                 \
    X(int32_t, GetScannerStatusEx,                                               \
      (uint8_t * Addres, uint8_t * PType, uint8_t * SMode, int32_t * ErrCode),   \
      (Addres, PType, SMode, ErrCode))

/* The flash exports: plain form only. */
#define LMASPI32_EXPORTS_PLAIN(X)                                                    \
    X(int32_t, ReadFlashRAMInfo, (FLASHRAMINFO * info), (info))                      \
    X(int32_t, ReadFlashRAMData, (uint8_t * data, uint32_t length, uint8_t select),  \
      (data, length, select))                                                        \
    X(int32_t, WriteFlashRAMData, (uint8_t * data, uint32_t length, uint8_t select), \
      (data, length, select))

#define LMASPI32_DECLARE_PAIRED(ret, name, params, args) \
    LMASPI32_API ret WINAPI name params;                 \
    LMASPI32_API ret WINAPI _##name params;              \
    typedef ret(WINAPI* LMASPI32_##name##_PROC) params;
#define LMASPI32_DECLARE_PLAIN(ret, name, params, args) \
    LMASPI32_API ret WINAPI name params;                \
    typedef ret(WINAPI* LMASPI32_##name##_PROC) params;

LMASPI32_EXPORTS_PAIRED(LMASPI32_DECLARE_PAIRED)
LMASPI32_EXPORTS_PLAIN(LMASPI32_DECLARE_PLAIN)

#ifdef __cplusplus
}
#endif

#endif
