/* PIXDFLTN's exports for the host framework (by name, cdecl): the sessions
 * that hold a driver handle's tags, values and choice blocks, the store
 * messages the host's message routine answers, and read-only queries.
 *
 * One session per driver handle: the host puts the session into the handle's
 * Own.hData, so that PixDrvDefault2 finds it. Sessions are checked against
 * the live ones; an unknown session gives PIX_ERR_BAD_ARGUMENT.
 *
 * The query functions return 0 or a framework error number (not a status);
 * PixStoreMessage returns a status with the identification word it is given. */
#ifndef ISIS_PIXSTORE_H
#define ISIS_PIXSTORE_H

#include "isis/pix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stored strings (tag values, list entries) keep at most PIX_VALUE_SIZE - 1
 * characters; longer ones are cut. */
#define PIX_VALUE_SIZE 256

#pragma pack(push, 1)

/* A declared tag and its current value. */
typedef struct PixTagInfo {
    uint16_t Tag;
    uint16_t Type; /* TIFF type of the declaration */
    int32_t Set;   /* 1 once a value was stored */
    int32_t Num;   /* SHORT, LONG, Num of a RATIONAL */
    int32_t Denom; /* RATIONAL (1 for the others) */
    char Text[PIX_VALUE_SIZE];
} PIXTAGINFO;

/* The choices a tag has now. Kind: 0 none (every value of the type), 2
 * range, 4 list. */
typedef struct PixChoiceInfo {
    int32_t Kind;
    uint16_t Type;              /* TIFF type of the entries */
    uint16_t Block;             /* the block that applies */
    int32_t Count;              /* list entries */
    PIXRATUNION Min, Max, Step; /* a range (Denom 1 for numbers) */
    int32_t HasPreferred;       /* a range's entry 0 was given */
    PIXRATUNION Preferred;
} PIXCHOICEINFO;

/* One list entry, or a value to check. */
typedef struct PixChoiceEntry {
    int32_t Set; /* the entry was given */
    int32_t Num;
    int32_t Denom;
    char Text[PIX_VALUE_SIZE];
} PIXCHOICEENTRY;

#pragma pack(pop)

PIXDFLTN_API void* PixSessionCreate(void);
PIXDFLTN_API void PixSessionDestroy(void* session);
/* A pointer the host keeps with the session (its own context). */
PIXDFLTN_API int32_t PixSessionSetUser(void* session, void* user);
PIXDFLTN_API void* PixSessionUser(void* session);

/* The messages a driver sends to the host that the store answers: 768, 784,
 * 785, 864, 865, 1024, 1025, 1040, 1043, 1056 to 1059 (and the sets 800 to
 * 802, stored as PixDrvDefault2 stores them, but without forcing the tag's
 * dependents: only PixDrvDefault2 has the handle to reach the driver). */
PIXDFLTN_API int32_t PixStoreMessage(void* session, uint16_t id, uint16_t message, int32_t lParam1,
                                     PixLParam lParam2);

/* Driver errors: what a driver declared wrongly (a default outside its
 * choices, a chain of blocks that is not followed as declared, a value a
 * change left outside its choices because the driver did not declare it as
 * a dependent). They are kept in the session, in the order found, never
 * repaired. PixSessionCheck checks every stored value and the chain (the
 * host does so after a successful open); PixSessionError copies error index
 * (cut to size - 1, terminated) and returns its length. */
PIXDFLTN_API int32_t PixSessionCheck(void* session);
PIXDFLTN_API int32_t PixSessionErrorCount(void* session);
PIXDFLTN_API int32_t PixSessionError(void* session, int32_t index, char* buffer, int32_t size);

PIXDFLTN_API int32_t PixStoreTagCount(void* session);
/* The index-th declared tag, in declaration order. */
PIXDFLTN_API int32_t PixStoreTagAt(void* session, int32_t index, PIXTAGINFO* info);
PIXDFLTN_API int32_t PixStoreTag(void* session, uint16_t tag, PIXTAGINFO* info);
/* The chain evaluated against the current values. */
PIXDFLTN_API int32_t PixStoreChoices(void* session, uint16_t tag, PIXCHOICEINFO* info);
PIXDFLTN_API int32_t PixStoreChoiceEntry(void* session, uint16_t tag, int32_t index,
                                         PIXCHOICEENTRY* entry);
/* The tags declared as depending on tag (864, 865): the count, up to max
 * copied into tags. */
PIXDFLTN_API int32_t PixStoreDependents(void* session, uint16_t tag, uint16_t* tags, int32_t max);

#ifdef __cplusplus
}
#endif

#endif
