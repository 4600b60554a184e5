/* The ISIS host interface as the framework, the driver kit and every driver
 * module share it: the driver handle, PixRatUnion, the entry signature, the
 * message and tag numbers, the TIFF field types and the status convention.
 *
 * Entry: a driver module exports PixMain (stdcall on Windows, undecorated).
 * The handle's lpCode routines have the same signature and convention.
 *
 * lParam2 carries addresses as well as numbers, so it is as wide as a pointer:
 * exactly int32_t in the 32-bit Windows build, 64 bits natively. lParam1 never
 * carries an address and stays 32-bit everywhere.
 *
 * Status: 0 or a byte count on success; a failure holds the ISIS error number
 * (16-bit two's complement) in the high word and the handle's identification
 * word in the low word. */
#ifndef ISIS_PIX_H
#define ISIS_PIX_H

#include <stddef.h>
#include <stdint.h>

#ifndef WINAPI
#if defined(_WIN32)
#define WINAPI __stdcall
#else
#define WINAPI
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t PixLParam;

typedef int32_t(WINAPI* PixMsgProc)(void* hDriver, uint16_t iMessage, int32_t lParam1,
                                    PixLParam lParam2);

#pragma pack(push, 1)

/* One message routine with its context. Windows (32-bit pointers): lpCode 0,
 * hModule 4, hData 8, hHelp 12 (16 bytes). Natively every field is 8 bytes
 * wide: lpCode 0, hModule 8, hData 16, hHelp 24 (32 bytes). */
typedef struct PixDrvHandleStruc {
    PixMsgProc lpCode; /* called with hData as its first argument */
    void* hModule;
    void* hData;
    void* hHelp;
} PIXDRVHANDLESTRUC;

/* The driver handle the host passes as hDriver. The identification word sits
 * at byte 44 and the chained handle at byte 64 on both targets (the own
 * record is 16 bytes on Windows and 32 natively, both below 44); the native
 * record is 96 bytes long, the Windows one 80. */
typedef struct PixDrvHandle {
    PIXDRVHANDLESTRUC Own; /* 0 */
    uint8_t Reserved1[44 - sizeof(PIXDRVHANDLESTRUC)];
    uint16_t Id; /* 44: identification word */
    uint8_t Reserved2[64 - 46];
    PIXDRVHANDLESTRUC Chained; /* 64: receives image data */
} PIXDRVHANDLE;

typedef struct PixRatUnion {
    int32_t Num;
    int32_t Denom;
} PIXRATUNION;

#pragma pack(pop)

/* The layouts drivers and hosts share, pinned per target. */
#if defined(__cplusplus)
#define PIX_LAYOUT_ASSERT(cond, text) static_assert(cond, text)
#else
#define PIX_LAYOUT_ASSERT(cond, text) _Static_assert(cond, text)
#endif
PIX_LAYOUT_ASSERT(sizeof(PIXRATUNION) == 8, "PixRatUnion is 8 bytes");
PIX_LAYOUT_ASSERT(offsetof(PIXRATUNION, Denom) == 4, "PixRatUnion: Denom at byte 4");
PIX_LAYOUT_ASSERT(offsetof(PIXDRVHANDLE, Id) == 44, "driver handle: Id at byte 44");
PIX_LAYOUT_ASSERT(offsetof(PIXDRVHANDLE, Chained) == 64, "driver handle: chained record at 64");
#if defined(_WIN32) && !defined(_WIN64)
/* Windows, 32-bit pointers. */
PIX_LAYOUT_ASSERT(offsetof(PIXDRVHANDLE, Own) + offsetof(PIXDRVHANDLESTRUC, hData) == 8,
                  "driver handle: own hData at byte 8");
PIX_LAYOUT_ASSERT(offsetof(PIXDRVHANDLE, Chained) + offsetof(PIXDRVHANDLESTRUC, hData) == 72,
                  "driver handle: chained hData at byte 72");
PIX_LAYOUT_ASSERT(sizeof(PIXDRVHANDLESTRUC) == 16, "handle record: 16 bytes");
PIX_LAYOUT_ASSERT(sizeof(PIXDRVHANDLE) == 80, "driver handle: 80 bytes");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
/* Natively, 64-bit pointers. */
PIX_LAYOUT_ASSERT(offsetof(PIXDRVHANDLE, Own) + offsetof(PIXDRVHANDLESTRUC, hData) == 16,
                  "driver handle: own hData at byte 16");
PIX_LAYOUT_ASSERT(offsetof(PIXDRVHANDLE, Chained) + offsetof(PIXDRVHANDLESTRUC, hData) == 80,
                  "driver handle: chained hData at byte 80");
PIX_LAYOUT_ASSERT(sizeof(PIXDRVHANDLESTRUC) == 32, "handle record: 32 bytes");
PIX_LAYOUT_ASSERT(sizeof(PIXDRVHANDLE) == 96, "driver handle: 96 bytes");
#else
#error "the driver handle's layout is pinned for 32-bit Windows and 64-bit native builds only"
#endif
#undef PIX_LAYOUT_ASSERT

/* ---- messages ----------------------------------------------------------- */

/* Host to driver (PixMain). */
enum PixDriverMessage {
    PIX_MSG_LIST_SETUP = 259,   /* setup tags and the SCSI device list */
    PIX_MSG_CHECK_RES = 282,    /* check a resolution (LONG at lParam2) */
    PIX_MSG_INSTANCE = 545,     /* the driver module's instance into lParam2 */
    PIX_MSG_GET_SETUP = 786,    /* setup value of tag lParam1 into the buffer lParam2 */
    PIX_MSG_ZONE_PAPER = 832,   /* lParam1 tag (0: re-apply the remembered paper size) */
    PIX_MSG_ZONE_REFRESH = 837, /* recompute the area ranges, keeping the values */
    PIX_MSG_OPEN = 1312,
    PIX_MSG_START_PAGE = 1314,
    PIX_MSG_CLOSE = 1328,
    PIX_MSG_END_PAGE = 1331,
    PIX_MSG_READ_DATA = 1538, /* lParam1 low word: bytes wanted; lParam2: destination */
    PIX_MSG_NEXT_PAGE = 1540  /* LONG at lParam2: 2 paper ready, 1 none */
};

/* Driver to host (lpCode), and host-set messages that reach the driver too. */
enum PixHostMessage {
    PIX_MSG_LOAD_STRING = 544,      /* string -(high word of lParam1); low word: buffer size */
    PIX_MSG_DECLARE = 768,          /* tag (low word of lParam2), TIFF type (high word) */
    PIX_MSG_GET_LONG = 784,         /* tag lParam1 into the LONG at lParam2 */
    PIX_MSG_GET_RATIONAL = 785,     /* tag lParam1 into the PixRatUnion at lParam2 */
    PIX_MSG_SET_STRING = 800,       /* tag lParam1 to the string at lParam2 */
    PIX_MSG_SET_LONG = 801,         /* tag lParam1 to the value lParam2 */
    PIX_MSG_SET_RATIONAL = 802,     /* tag lParam1 to the PixRatUnion at lParam2 */
    PIX_MSG_DEP_COUNT = 864,        /* lParam1 = count * 65536 + tag */
    PIX_MSG_DEP_TAG = 865,          /* lParam1 = index * 65536 + tag, lParam2 dependent tag */
    PIX_MSG_CHOICE_OPEN = 1024,     /* lParam1 kind * 65536; lParam2 count * 65536 + type */
    PIX_MSG_CHOICE_BIND = 1025,     /* lParam1 tag * 65536 + block; lParam2 continuation */
    PIX_MSG_CHOICE_COUNT = 1040,    /* choices tag lParam1 has now, into the LONG at lParam2 */
    PIX_MSG_CHOICE_TEXT = 1043,     /* lParam1 choice * 65536 + tag; text into lParam2 */
    PIX_MSG_ENTRY_NUMBER = 1056,    /* lParam1 index * 65536 + block; lParam2 the number */
    PIX_MSG_ENTRY_RATIONAL = 1057,  /* ... lParam2 a PixRatUnion's address */
    PIX_MSG_ENTRY_STRING = 1058,    /* ... lParam2 a string's address */
    PIX_MSG_CHOICE_CONDITION = 1059 /* lParam1 condition block, lParam2 target block */
};

/* Kinds of choice blocks (high word of lParam1 of 1024). */
enum PixChoiceKind { PIX_CHOICE_CONDITION = 1, PIX_CHOICE_RANGE = 2, PIX_CHOICE_LIST = 4 };

/* Entry indexes of a range block. */
enum PixRangeIndex { PIX_RANGE_MIN = 0xFFFF, PIX_RANGE_MAX = 0xFFFE, PIX_RANGE_STEP = 0xFFFD };

/* TIFF field types (high word of lParam2 of 768, low word of lParam2 of 1024). */
enum PixTiffType {
    PIX_TIFF_ASCII = 2,
    PIX_TIFF_SHORT = 3,
    PIX_TIFF_LONG = 4,
    PIX_TIFF_RATIONAL = 5
};

/* Texts the framework writes into a caller's buffer without a size (1043,
 * 786) are cut to PIX_TEXT_SIZE - 1 characters and terminated. */
#define PIX_TEXT_SIZE 50

/* ---- tags --------------------------------------------------------------- */

enum PixTag {
    PIX_TAG_IMAGE_WIDTH = 256,
    PIX_TAG_IMAGE_LENGTH = 257,
    PIX_TAG_BITS_PER_SAMPLE = 258,
    PIX_TAG_COMPRESSION = 259,
    PIX_TAG_PHOTOMETRIC = 262,
    PIX_TAG_FILL_ORDER = 266,
    PIX_TAG_SAMPLES_PER_PIXEL = 277,
    PIX_TAG_XRESOLUTION = 282,
    PIX_TAG_YRESOLUTION = 283,
    PIX_TAG_XPOSITION = 286,
    PIX_TAG_YPOSITION = 287,
    PIX_TAG_HALFTONE = 1280,
    PIX_TAG_CONTRAST = 1281,
    PIX_TAG_BRIGHTNESS = 1282,
    PIX_TAG_1283 = 1283,
    PIX_TAG_1284 = 1284,
    PIX_TAG_1285 = 1285,
    PIX_TAG_1287 = 1287,
    PIX_TAG_1288 = 1288,
    PIX_TAG_MODEL_TEXT = 1290,
    PIX_TAG_PAPER_SIZE = 1294,
    PIX_TAG_PAPER_SOURCE = 1300,
    PIX_TAG_SETUP_LABELS = 1536,
    PIX_TAG_DEFAULT_PAPER = 1537,
    PIX_TAG_DEFAULT_DEVICE = 1538
};

/* ---- status ------------------------------------------------------------- */

/* A failure status from an ISIS error number and the identification word. */
static inline int32_t PixStatus(int32_t error, uint16_t id) {
    return (int32_t)(((uint32_t)(uint16_t)(int16_t)error << 16) | id);
}
/* The ISIS error number of a status: negative when it is a failure. */
static inline int32_t PixStatusError(int32_t status) {
    return status < 0 ? (int32_t)(int16_t)((uint32_t)status >> 16) : 0;
}

/* Errors the framework itself reports (driver modules have their own). */
enum PixFrameworkError {
    PIX_ERR_UNKNOWN_TAG = -4100,    /* the tag was never declared */
    PIX_ERR_NOT_ALLOWED = -4101,    /* the value is outside the current choices */
    PIX_ERR_WRONG_TYPE = -4102,     /* the message does not fit the tag's type */
    PIX_ERR_BAD_ARGUMENT = -4103,   /* a null address, an unknown block, a bad index */
    PIX_ERR_NOT_SUPPORTED = -4104,  /* a message the default handling does not know */
    PIX_ERR_SETTINGS_WRITE = -4105, /* the settings file could not be written */
    PIX_ERR_NESTING = -4106         /* sets re-entering the driver nest too deep */
};

/* ---- PIXDFLTN (Windows: ordinals 23, 47, 48) ----------------------------- */

#if defined(_WIN32)
#if defined(PIXDFLTN_BUILDING)
#define PIXDFLTN_API /* the module definition file lists the exports */
#else
#define PIXDFLTN_API __declspec(dllimport)
#endif
#else
#define PIXDFLTN_API __attribute__((visibility("default")))
#endif

/* The framework's default handling of a message a driver passes on. */
PIXDFLTN_API int32_t WINAPI PixDrvDefault2(void* hDriver, uint16_t iMessage, int32_t lParam1,
                                           PixLParam lParam2);
/* Stored settings, in the settings file of the Windows directory: section per
 * driver. PixEnvGet copies the value (empty when nothing is stored) cut to
 * size - 1 characters and returns its length; PixEnvPut returns 0, or
 * PIX_ERR_SETTINGS_WRITE when the file cannot be written. */
PIXDFLTN_API int32_t WINAPI PixEnvGet(int32_t zero, const char* section, const char* key,
                                      char* buffer, int32_t size);
PIXDFLTN_API int32_t WINAPI PixEnvPut(int32_t zero, const char* section, const char* key,
                                      const char* value);

#ifdef __cplusplus
}
#endif

#endif
