// The client's requests: each one a record and data buffer of its own on the
// heap, polled to its end. ASPI writes SRB_Status from its own thread with a
// release store when a request ends (after the data and the status bytes),
// so it is read with an acquire load before anything else is looked at.
//
// A request that does not end in time is withdrawn with SC_ABORT_SRB; once
// the abort call has returned ASPI no longer writes into an aborted record.
// If it is still pending after the abort, ASPI may write its record and its
// buffer at any time: the request is kept (never freed, never reused) until
// it has ended, and like the library's single record it keeps later requests
// from being sent meanwhile; each later request asks once more to withdraw it.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "lmclient/aspi_client.h"
#include "lmplat/platform.h"

namespace lmclient {

namespace {

struct Request {
    SRB_ExecSCSICmd srb{};
    std::vector<uint8_t> data;
    SendASPI32CommandProc send = nullptr;  // of the module that holds the request
};

uint8_t StatusOf(SRB_ExecSCSICmd& srb) {
    return std::atomic_ref<uint8_t>(srb.SRB_Status).load(std::memory_order_acquire);
}

void SendAbort(Request& request) {
    SRB_Abort abort{};
    abort.SRB_Cmd = SC_ABORT_SRB;
    abort.SRB_HaId = request.srb.SRB_HaId;
    abort.SRB_ToAbort = &request.srb;
    request.send(&abort);
}

// One request at a time in the process, as ASPI's clients take turns.
std::mutex& Turn() {
    static std::mutex* turn = new std::mutex;
    return *turn;
}

// Requests ASPI still holds. Never destroyed: ASPI may write into them until
// the process ends, and the ASPI module stays loaded that long.
std::vector<std::unique_ptr<Request>>& Abandoned() {
    static auto* list = new std::vector<std::unique_ptr<Request>>;
    return *list;
}

// True when ASPI holds no earlier request of ours any more.
bool SettleAbandoned() {
    std::vector<std::unique_ptr<Request>>& list = Abandoned();
    for (auto it = list.begin(); it != list.end();) {
        Request& request = **it;
        if (StatusOf(request.srb) == SS_PENDING) SendAbort(request);
        it = StatusOf(request.srb) == SS_PENDING ? it + 1 : list.erase(it);
    }
    return list.empty();
}

void Withdraw(std::unique_ptr<Request> request) {
    SendAbort(*request);
    if (StatusOf(request->srb) == SS_PENDING) Abandoned().push_back(std::move(request));
}

std::unique_ptr<Request> DataInRequest(SendASPI32CommandProc send, int adapter, int target,
                                       const uint8_t* cdb, uint8_t cdb_length, uint32_t length) {
    auto request = std::make_unique<Request>();
    request->send = send;
    request->data.assign(length, 0);
    SRB_ExecSCSICmd& srb = request->srb;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = static_cast<uint8_t>(adapter);
    srb.SRB_Flags = SRB_DIR_IN;
    srb.SRB_Target = static_cast<uint8_t>(target);
    srb.SRB_BufLen = length;
    srb.SRB_BufPointer = request->data.data();
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = cdb_length;
    std::memcpy(srb.CDBByte, cdb, cdb_length);
    return request;
}

}  // namespace

size_t RequestsStillPending() {
    std::lock_guard<std::mutex> turn(Turn());
    size_t pending = 0;
    for (const auto& request : Abandoned())
        if (StatusOf(request->srb) == SS_PENDING) ++pending;
    return pending;
}

bool AspiClient::Read(int adapter, int target, const uint8_t* cdb, uint8_t cdb_length,
                      uint8_t* data, uint32_t length, uint32_t timeout_ms) {
    if (!send || !cdb || cdb_length == 0 || cdb_length > sizeof(SRB_ExecSCSICmd::CDBByte) ||
        (length > 0 && !data) || adapter < 0 || adapter > 0xFF || target < 0 || target > 7)
        return false;
    std::lock_guard<std::mutex> turn(Turn());
    if (!SettleAbandoned()) return false;

    std::unique_ptr<Request> request =
        DataInRequest(send, adapter, target, cdb, cdb_length, length);
    const uint32_t status = send(&request->srb);
    const uint32_t start = plat_tick_count();
    if (status == SS_PENDING) {
        while (StatusOf(request->srb) == SS_PENDING) {
            if (plat_tick_count() - start > timeout_ms) {
                Withdraw(std::move(request));
                return false;
            }
            plat_sleep(1);
        }
    }
    if (StatusOf(request->srb) != SS_COMP) return false;
    if (length > 0) std::memcpy(data, request->data.data(), length);
    return true;
}

}  // namespace lmclient
