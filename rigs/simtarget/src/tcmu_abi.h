/* The layout of target_core_user's shared region, as the kernel's UAPI
 * header linux/target_core_user.h (mailbox version 2) defines it: byte
 * offsets and sizes of the fields the handler reads and writes. The kernel's
 * header is C that C++ does not take (an enum from an integer, and a second
 * struct iovec), so the handler works from these numbers; tcmu_abi_check.c
 * compiles them against the kernel's header at every build. Plain C, so that
 * file can include it too. */
#ifndef SIMTARGET_TCMU_ABI_H
#define SIMTARGET_TCMU_ABI_H

enum {
    /* struct tcmu_mailbox */
    TCMU_ABI_MB_VERSION = 0,  /* u16, 2 */
    TCMU_ABI_MB_FLAGS = 2,    /* u16, TCMU_ABI_CAP_* */
    TCMU_ABI_MB_CMDR_OFF = 4, /* u32: the ring's offset in the region */
    TCMU_ABI_MB_CMDR_SIZE = 8,
    TCMU_ABI_MB_CMD_HEAD = 12, /* u32, written by the kernel */
    TCMU_ABI_MB_CMD_TAIL = 64, /* u32, written by the handler, on its own cache line */
    TCMU_ABI_MB_SIZE = 128,
    TCMU_ABI_CAP_OOOC = 1 << 0,
    TCMU_ABI_CAP_READ_LEN = 1 << 1,
    TCMU_ABI_CAP_TMR = 1 << 2,

    /* struct tcmu_cmd_entry_hdr */
    TCMU_ABI_HDR_LEN_OP = 0, /* u32: length (a multiple of 8) | operation in the low 3 bits */
    TCMU_ABI_HDR_CMD_ID = 4, /* u16 */
    TCMU_ABI_HDR_KFLAGS = 6,
    TCMU_ABI_HDR_UFLAGS = 7,
    TCMU_ABI_HDR_SIZE = 8,
    TCMU_ABI_OP_MASK = 7,
    TCMU_ABI_OP_PAD = 0,
    TCMU_ABI_OP_CMD = 1,
    TCMU_ABI_OP_TMR = 2,
    TCMU_ABI_UFLAG_UNKNOWN_OP = 1,
    TCMU_ABI_UFLAG_READ_LEN = 2,
    TCMU_ABI_ALIGN = 8,

    /* struct tcmu_cmd_entry, the request ... */
    TCMU_ABI_REQ_IOV_CNT = 8,       /* u32 */
    TCMU_ABI_REQ_IOV_BIDI_CNT = 12, /* u32 */
    TCMU_ABI_REQ_IOV_DIF_CNT = 16,  /* u32 */
    TCMU_ABI_REQ_CDB_OFF = 24,      /* u64: the CDB's offset in the region (8-aligned) */
    TCMU_ABI_REQ_IOV = 48,          /* struct iovec[]: base (an offset in the region), length */
    TCMU_ABI_IOVEC_SIZE = 16,
    /* ... and the response written over it */
    TCMU_ABI_RSP_SCSI_STATUS = 8, /* u8 */
    TCMU_ABI_RSP_READ_LEN = 12,   /* u32, read with TCMU_ABI_UFLAG_READ_LEN */
    TCMU_ABI_RSP_SENSE = 16,      /* 96 bytes */
    TCMU_ABI_SENSE_SIZE = 96,
    TCMU_ABI_ENTRY_SIZE = 112,

    /* struct tcmu_tmr_entry */
    TCMU_ABI_TMR_SIZE = 32
};

#endif
