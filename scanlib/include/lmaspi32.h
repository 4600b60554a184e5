/* lmaspi32: the Lumedra scanner access library.
 *
 * A flat function interface over the scanner's SCSI command set. Every export
 * returns a 32-bit integer, 1 for success and 0 for failure unless its
 * description says otherwise; the reason of a failure stays in the library's
 * error record (see GetScannerStatusEx). Every export exists under its plain
 * name and, except the three flash exports, a second time with a leading
 * underscore; both forms behave identically.
 *
 * The library keeps one set of state per process (one request record, one
 * completion event, one scan), so it runs one call at a time. A call made
 * while another is in progress in the process, on another thread, does
 * nothing and returns 0 at once; GetScannerStatusEx on the refused caller's
 * thread then reports ERR_BUSY (until that thread's next call gets in), while
 * the error record of the call in progress stays its own. A status export
 * called while another call is in progress reports ERR_BUSY as well. While
 * ChooseScanner's dialog runs, calls from the dialog's own thread (a timer or
 * a window procedure of the caller's) go through; other threads are refused
 * until it has ended. The guard keeps single calls whole, not a caller's
 * sequence of them: threads that share the scanner still take turns by page
 * (SetScanParameter to StopScan); during another caller's scan
 * SetScanParameter and StartScan are refused.
 *
 * InitializeDriver must have succeeded before any export that talks to the
 * scanner (before it they return 0), InitializeScanner before those that use
 * the selected scanner.
 *
 * One page: SetScanParameter, SetGammaTable as needed, StartScan, ReadScan
 * until the page's bytes are in, StopScan. SetScanParameter during a scan is
 * refused (ERR_SCANNING). After a SetScanParameter that failed, for whatever
 * reason, StartScan refuses to start (ERR_PARAMETERS_REFUSED) until a
 * SetScanParameter succeeds.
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

/* Status codes: what GetScannerStatusEx reports after a failed call, 0 when
 * no reason is known. The library's own reasons (its error record's
 * ErrorCode, 127 and up) win over the codes 101 to 123, which come from the
 * sense data of the last failed command (additional sense code and qualifier,
 * SCSI-2 meanings; else the sense key). Codes between them without a name are
 * never reported. */
enum tagLmaspiErrorCode {
    /* From the sense data. */
    ERR_NOT_READY = 101,         /* sense key 2 (not ready), no other match */
    ERR_FEEDER_JAM = 103,        /* vendor sense 80/01: paper jam in the feeder */
    ERR_FEEDER_COVER_OPEN = 104, /* vendor sense 80/02: the feeder's cover is open */
    ERR_VENDOR_80_03 = 105,      /* vendor sense 80/03 */
    ERR_VENDOR_80_04 = 106,      /* vendor sense 80/04 */
    ERR_VENDOR_80_05 = 107,      /* vendor sense 80/05 */
    ERR_VENDOR_80_06 = 108,      /* vendor sense 80/06 */
    ERR_TARGET_FAILURE = 109,    /* 44/00 internal target failure */
    ERR_LAMP_FAILURE = 112,      /* 60/00 */
    ERR_POSITIONING = 114,       /* 15/01 mechanical positioning error */
    ERR_INVALID_COMMAND = 116,   /* 20/00 invalid operation code, 1A/00 parameter list length */
    ERR_INVALID_CDB_FIELD = 117, /* 24/00 invalid field in the CDB */
    ERR_PARAMETER_NOT_SUPPORTED = 118, /* 26/01 parameter, 25/00 logical unit not supported */
    ERR_INVALID_PARAMETER = 119, /* 26/00, 26/02 invalid field or value in the parameter list */
    ERR_INVALID_WINDOWS = 120,   /* 2C/02 invalid combination of windows */
    ERR_MESSAGE = 121,           /* 43/00, 49/00 message errors */
    ERR_COMMAND_FAILED = 123,    /* any other sense, or none: the command failed */

    /* The library's own reasons. */
    ERR_NO_MEMORY = 127,  /* a fixed buffer could not be allocated */
    ERR_NO_ASPI = 128,    /* the ASPI library is missing or lacks an entry point */
    ERR_NO_SCANNER = 129, /* discovery found no scanner */
    ERR_ASPI_INIT = 130,  /* GetASPI32SupportInfo did not report status 1 */
    ERR_SCANNING = 162,   /* a scan is in progress */
    /* StartScan: the last SetScanParameter failed, so the scanner holds no
     * window of the parameters asked for; set them again first. */
    ERR_PARAMETERS_REFUSED = 163,
    /* Never reported by this library: the ISIS driver module takes it from
     * SetScanParameter as "wait for the scanner and try again". */
    ERR_SCANNER_BUSY_RETRY = 164,
    /* Another call into the library was in progress in this process: the call
     * did nothing. Reported to the refused caller's thread only. */
    ERR_BUSY = 165
};

/* tagScanParameter.ScanMode: the image type of the scan. */
enum tagLmaspiScanMode {
    SCANMODE_LINEART = 0,
    SCANMODE_HALFTONE = 1,
    SCANMODE_GRAY = 2,
    SCANMODE_GRAY_COLOR_CALIBRATED = 3, /* grey, calibrated as for colour */
    SCANMODE_COLOR = 4
};

/* tagScanParameter.ScanMethod: where the page comes from. */
enum tagLmaspiScanMethod {
    SCANMETHOD_FLATBED = 0,
    SCANMETHOD_FEEDER = 1,
    SCANMETHOD_TRANSPARENCY = 2
};

/* The ability records' ScanMethod: bits of the methods the scanner has. */
enum tagLmaspiAbilityMethod {
    ABILITY_METHOD_FLATBED = 0x80,
    ABILITY_METHOD_SHEET_FEEDER = 0x40,      /* a sheet feeder without flatbed */
    ABILITY_METHOD_FEEDER_ON_FLATBED = 0x20, /* a document feeder on the flatbed */
    ABILITY_METHOD_SINGLE = 0x10             /* the single method of model class 18 */
};

/* Records exchanged with the library. Their byte positions are fixed: they
 * cross module boundaries (checked by static assertions in the library). */

#pragma pack(push, 1)

/* The scan request (42 bytes). Lengths in 1/300 inch. */
typedef struct tagScanParameter {
    uint16_t Left, Top, Width, Length;
    uint16_t PixelNum, LineNum;
    uint8_t ScanMode;     /* SCANMODE_* */
    uint8_t ScanMethod;   /* SCANMETHOD_* */
    uint8_t BitsPerPixel; /* 1, 4, 8, 16, 24 or 48 */
    uint8_t ScanSpeed;
    int8_t Contrast;
    int8_t Brightness;
    uint8_t HTPatternNo;
    uint8_t Highlight;
    uint8_t Shadow;
    uint8_t ColorFilter; /* 0 none; 1, 2, 3 one colour channel; 4 four-channel mode */
    uint8_t Invert;
    uint8_t ReadStatus;
    uint16_t ExtScanParam; /* option bits; bit 15: the record is a tagScanParameterEx */
    uint16_t RExposure, GExposure, BExposure;
    uint8_t Reserved[10];
} SCANPARAMETER;

/* The extended scan request (69 bytes): ExtScanParam bit 15 set. */
typedef struct tagScanParameterEx {
    uint16_t Left, Top, Width, Length;
    uint16_t PixelNum, LineNum;
    uint8_t ScanMode, ScanMethod, BitsPerPixel, ScanSpeed;
    int8_t Contrast, Brightness;
    uint8_t HTPatternNo, Highlight, Shadow, ColorFilter, Invert, ReadStatus;
    uint16_t ExtScanParam;
    uint16_t RExposure, GExposure, BExposure;
    uint16_t XResolution, YResolution; /* with ExtScanParam bit 12 */
    uint8_t OptionIndex;               /* with ExtScanParam bit 10 */
    uint8_t WindowExtra[4];            /* with ExtScanParam bit 7 */
    int16_t ColorMatrix[10];           /* divisor, then m11..m33; with ExtScanParam bit 9 */
    uint8_t Unused[8];
} SCANPARAMETEREX;

/* A 3 x 3 colour matrix in 1/10000 (38 bytes). */
typedef struct tagColorMatrix {
    uint16_t Flag; /* 0 off, 1 the loaded matrix, 2 the coefficients below */
    int32_t m11, m12, m13, m21, m22, m23, m31, m32, m33;
} COLORMATRIX;

/* The flash memory description (40 bytes); Value in host order. */
typedef struct tagFlashRAMInfo {
    uint8_t Header[2];
    uint32_t Value[8];
    uint8_t Trailer[6];
} FLASHRAMINFO;

#pragma pack(pop)

/* Ability records: each field aligned to its own size. */
typedef struct tagScannerAbility {
    char Model[8]; /* no terminator */
    char FirmwareVersion[4];
    uint16_t OpticalRes, MaxXRes, MaxYRes;
    uint8_t DataWidth, HasExtendAbility, ImageType, ScanMethod;
    uint16_t FlatbedMaxWidth, FlatbedMaxLength, ADFMaxWidth, ADFMaxLength;
    uint8_t Reserved2, HalftoneNum, HighShadow, Invert;
    uint8_t Reserved3[10];
} SCANNERABILITY;

typedef struct tagScannerAbilityEx {
    char VendorName[12];
    char Model[20];
    char FirmwareVersion[8];
    char PortType[12];
    char PortAddress[8];
    uint8_t HalftoneIndex[8];
    uint32_t ScannerCapability;
    uint32_t DriverFunctionSupport;
    uint32_t ReserveA;
    uint16_t FlatbedMaxWidth, FlatbedMaxLength, ADFMaxWidth, ADFMaxLength;
    uint16_t OpticalRes;
    uint16_t MaxGrayXRes, MaxGrayYRes, MaxColorXRes, MaxColorYRes;
    uint16_t ImageType, ScanMethod, ReserveB;
    uint8_t ChannelsPerPixel, BitsPerChannel, HalftoneNum, ErrorDiffusionNum;
    uint8_t LineartPixelBound, GrayPixelBound, ColorPixelBound, HalftonePixelBound,
        ErrorDiffusionPixelBound;
    uint8_t Reserve[29];
} SCANNERABILITYEX;

/* Filled by InitialButton (8 bytes). */
typedef struct tagButtonInfo {
    uint32_t Status; /* bit 0 ready, bit 1 the selected scanner has push buttons */
    uint16_t Reserved;
    uint16_t Buttons;
} BUTTONINFO;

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
