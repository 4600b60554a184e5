/* ASPI for Win32: the request records, constants and entry points as callers
 * rely on them. The records are packed; on 32-bit Windows their byte
 * positions are the published ones (checked below). On 64-bit POSIX the
 * pointer fields are 8 bytes wide and the later fields move accordingly. */
#ifndef ASPI_WNASPI32_H
#define ASPI_WNASPI32_H

#include <stdint.h>

#if defined(_WIN32)
#define ASPI_CALL __cdecl
/* The DLL exports its entry points through wnaspi32.def (fixed ordinals,
 * undecorated names), so nothing is marked for export here. */
#define ASPI_API
#else
#define ASPI_CALL
#define ASPI_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Commands (SRB_Cmd). */
#define SC_HA_INQUIRY 0x00
#define SC_GET_DEV_TYPE 0x01
#define SC_EXEC_SCSI_CMD 0x02
#define SC_ABORT_SRB 0x03
#define SC_RESET_DEV 0x04

/* Request status (SRB_Status and the return value of SendASPI32Command). */
#define SS_PENDING 0x00
#define SS_COMP 0x01
#define SS_ABORTED 0x02
#define SS_ABORT_FAIL 0x03
#define SS_ERR 0x04
#define SS_INVALID_CMD 0x80
#define SS_INVALID_HA 0x81
#define SS_NO_DEVICE 0x82
#define SS_INVALID_SRB 0xE0
#define SS_BUFFER_ALIGN 0xE1
#define SS_ILLEGAL_MODE 0xE2
#define SS_NO_ASPI 0xE3
#define SS_FAILED_INIT 0xE4
#define SS_ASPI_IS_BUSY 0xE5
#define SS_BUFFER_TO_BIG 0xE6
#define SS_NO_ADAPTERS 0xE8
#define SS_INSUFFICIENT_RESOURCES 0xE9

/* Host adapter status (SRB_HaStat). */
#define HASTAT_OK 0x00
#define HASTAT_TIMEOUT 0x09
#define HASTAT_COMMAND_TIMEOUT 0x0B
#define HASTAT_SEL_TO 0x11
#define HASTAT_DO_DU 0x12
#define HASTAT_BUS_FREE 0x13
#define HASTAT_PHASE_ERR 0x14

/* Target status (SRB_TargStat). */
#define STATUS_GOOD 0x00
#define STATUS_CHKCOND 0x02
#define STATUS_BUSY 0x08

/* Request flags (SRB_Flags). */
#define SRB_POSTING 0x01
#define SRB_ENABLE_RESIDUAL_COUNT 0x04
#define SRB_DIR_IN 0x08
#define SRB_DIR_OUT 0x10
#define SRB_EVENT_NOTIFY 0x40

#define SENSE_LEN 22 /* sense bytes a request can carry (sense area 24 bytes) */

#pragma pack(push, 1)

typedef struct {
    uint8_t SRB_Cmd; /* SC_HA_INQUIRY */
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t HA_Count;
    uint8_t HA_SCSI_ID;
    uint8_t HA_ManagerId[16];
    uint8_t HA_Identifier[16];
    uint8_t HA_Unique[16];
    uint16_t HA_Rsvd1;
} SRB_HAInquiry;

typedef struct {
    uint8_t SRB_Cmd; /* SC_EXEC_SCSI_CMD */
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint16_t SRB_Rsvd1;
    uint32_t SRB_BufLen;
    uint8_t* SRB_BufPointer;
    uint8_t SRB_SenseLen;
    uint8_t SRB_CDBLen;
    uint8_t SRB_HaStat;
    uint8_t SRB_TargStat;
    void* SRB_PostProc; /* with SRB_EVENT_NOTIFY: the event to signal */
    void* SRB_Rsvd2;
    uint8_t SRB_Rsvd3[16];
    uint8_t CDBByte[16];
    uint8_t SenseArea[SENSE_LEN + 2];
} SRB_ExecSCSICmd;

typedef struct {
    uint8_t SRB_Cmd; /* SC_ABORT_SRB */
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    void* SRB_ToAbort;
} SRB_Abort;

/* The common head of every request. */
typedef struct {
    uint8_t SRB_Cmd;
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
} SRB_Header;

#pragma pack(pop)

/* Bits 8-15 status (SS_COMP when usable), bits 0-7 the number of adapters. */
ASPI_API uint32_t ASPI_CALL GetASPI32SupportInfo(void);
/* Submit a request; returns its status (SS_PENDING while it runs). */
ASPI_API uint32_t ASPI_CALL SendASPI32Command(void* srb);

typedef uint32_t(ASPI_CALL* GetASPI32SupportInfoProc)(void);
typedef uint32_t(ASPI_CALL* SendASPI32CommandProc)(void* srb);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(SRB_Header) == 8);
static_assert(offsetof(SRB_HAInquiry, HA_Identifier) == 26);
static_assert(sizeof(SRB_HAInquiry) == 60);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Target) == 8);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufLen) == 12);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_BufPointer) == 16);
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(SRB_ExecSCSICmd, SRB_SenseLen) == 20);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_HaStat) == 22);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_TargStat) == 23);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_PostProc) == 24);
static_assert(offsetof(SRB_ExecSCSICmd, SRB_Rsvd3) == 32);
static_assert(offsetof(SRB_ExecSCSICmd, CDBByte) == 48);
static_assert(offsetof(SRB_ExecSCSICmd, SenseArea) == 64);
static_assert(sizeof(SRB_ExecSCSICmd) == 88);
static_assert(sizeof(SRB_Abort) == 12);
#endif
#endif

#endif
