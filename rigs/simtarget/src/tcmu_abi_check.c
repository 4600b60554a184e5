/* The handler's layout numbers against the kernel's own header. */
#include <linux/target_core_user.h>
#include <stddef.h>

#include "tcmu_abi.h"

/* A mismatch stops the build, and since #ours is not expanded first, the message names the
   TCMU_ABI_ constant that is off. */
#define SAME(ours, theirs) _Static_assert((ours) == (theirs), #ours)

SAME(TCMU_ABI_MB_VERSION, offsetof(struct tcmu_mailbox, version));
SAME(TCMU_ABI_MB_FLAGS, offsetof(struct tcmu_mailbox, flags));
SAME(TCMU_ABI_MB_CMDR_OFF, offsetof(struct tcmu_mailbox, cmdr_off));
SAME(TCMU_ABI_MB_CMDR_SIZE, offsetof(struct tcmu_mailbox, cmdr_size));
SAME(TCMU_ABI_MB_CMD_HEAD, offsetof(struct tcmu_mailbox, cmd_head));
SAME(TCMU_ABI_MB_CMD_TAIL, offsetof(struct tcmu_mailbox, cmd_tail));
SAME(TCMU_ABI_MB_SIZE, sizeof(struct tcmu_mailbox));
SAME(TCMU_ABI_CAP_OOOC, TCMU_MAILBOX_FLAG_CAP_OOOC);
SAME(TCMU_ABI_CAP_READ_LEN, TCMU_MAILBOX_FLAG_CAP_READ_LEN);
SAME(TCMU_ABI_CAP_TMR, TCMU_MAILBOX_FLAG_CAP_TMR);
/* The version has no constant in tcmu_abi.h, so the bare number stands here. */
SAME(2, TCMU_MAILBOX_VERSION);

SAME(TCMU_ABI_HDR_LEN_OP, offsetof(struct tcmu_cmd_entry_hdr, len_op));
SAME(TCMU_ABI_HDR_CMD_ID, offsetof(struct tcmu_cmd_entry_hdr, cmd_id));
SAME(TCMU_ABI_HDR_KFLAGS, offsetof(struct tcmu_cmd_entry_hdr, kflags));
SAME(TCMU_ABI_HDR_UFLAGS, offsetof(struct tcmu_cmd_entry_hdr, uflags));
SAME(TCMU_ABI_HDR_SIZE, sizeof(struct tcmu_cmd_entry_hdr));
SAME(TCMU_ABI_OP_MASK, TCMU_OP_MASK);
/* The casts make both sides plain integers, as the kernel declares its operations as an enum of
   its own. */
SAME(TCMU_ABI_OP_PAD, (int)TCMU_OP_PAD);
SAME(TCMU_ABI_OP_CMD, (int)TCMU_OP_CMD);
SAME(TCMU_ABI_OP_TMR, (int)TCMU_OP_TMR);
SAME(TCMU_ABI_UFLAG_UNKNOWN_OP, TCMU_UFLAG_UNKNOWN_OP);
SAME(TCMU_ABI_UFLAG_READ_LEN, TCMU_UFLAG_READ_LEN);
/* Lengths in multiples of 8 leave the low three bits free for the operation: a len_op of 113 is a
   command entry of 112 bytes. */
SAME(TCMU_ABI_ALIGN, TCMU_OP_ALIGN_SIZE);

SAME(TCMU_ABI_REQ_IOV_CNT, offsetof(struct tcmu_cmd_entry, req.iov_cnt));
SAME(TCMU_ABI_REQ_IOV_BIDI_CNT, offsetof(struct tcmu_cmd_entry, req.iov_bidi_cnt));
SAME(TCMU_ABI_REQ_IOV_DIF_CNT, offsetof(struct tcmu_cmd_entry, req.iov_dif_cnt));
SAME(TCMU_ABI_REQ_CDB_OFF, offsetof(struct tcmu_cmd_entry, req.cdb_off));
SAME(TCMU_ABI_REQ_IOV, offsetof(struct tcmu_cmd_entry, req.iov));
SAME(TCMU_ABI_IOVEC_SIZE, sizeof(struct iovec));
/* RingServer::serve_command reads an iovec as two 64-bit words at 0 and 8; these literals guard
   that code. */
SAME(0, offsetof(struct iovec, iov_base));
SAME(8, offsetof(struct iovec, iov_len));
/* Request and response overlap: the status lands on the first byte of iov_cnt, so the request has
   to be read before the answer is written. */
SAME(TCMU_ABI_RSP_SCSI_STATUS, offsetof(struct tcmu_cmd_entry, rsp.scsi_status));
SAME(TCMU_ABI_RSP_READ_LEN, offsetof(struct tcmu_cmd_entry, rsp.read_len));
SAME(TCMU_ABI_RSP_SENSE, offsetof(struct tcmu_cmd_entry, rsp.sense_buffer));
SAME(TCMU_ABI_SENSE_SIZE, TCMU_SENSE_BUFFERSIZE);
SAME(TCMU_ABI_ENTRY_SIZE, sizeof(struct tcmu_cmd_entry));
SAME(TCMU_ABI_TMR_SIZE, sizeof(struct tcmu_tmr_entry));
