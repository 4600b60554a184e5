// The client's requests: each one a record, a data buffer and a completion
// event of its own on the heap. ASPI signals the event (SRB_EVENT_NOTIFY)
// when the request ends, after it has written the data and the status bytes
// and published SRB_Status with a release store, so the caller sleeps until
// then instead of looking again and again; the status is read with an
// acquire load before anything else is looked at.
//
// A request that does not end in time is withdrawn with SC_ABORT_SRB; once
// the abort call has returned ASPI no longer writes into an aborted record.
// If it is still pending after the abort, ASPI may write its record and its
// buffer and signal its event at any time: the request is kept (never freed,
// never reused, its event left open) until it has ended, and like the
// library's single record it keeps later requests from being sent
// meanwhile; each later request asks once more to withdraw it.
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
    Request() : event(plat_event_create(1, 0)) {}
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ~Request() {
        if (event) plat_event_close(event);
    }
    SRB_ExecSCSICmd srb{};
    std::vector<uint8_t> data;
    plat_event event = nullptr;            // signalled by ASPI when the request ends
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

// One batch of requests at a time in the process, as ASPI's clients take
// turns.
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

bool Valid(const ReadRequest& r) {
    return r.cdb && r.cdb_length > 0 && r.cdb_length <= sizeof(SRB_ExecSCSICmd::CDBByte) &&
           (r.length == 0 || r.data) && r.adapter >= 0 && r.adapter <= 0xFF && r.target >= 0 &&
           r.target <= 7;
}

std::unique_ptr<Request> DataInRequest(SendASPI32CommandProc send, const ReadRequest& r) {
    auto request = std::make_unique<Request>();
    if (!request->event) return nullptr;
    request->send = send;
    request->data.assign(r.length, 0);
    SRB_ExecSCSICmd& srb = request->srb;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_HaId = static_cast<uint8_t>(r.adapter);
    srb.SRB_Flags = SRB_DIR_IN | SRB_EVENT_NOTIFY;
    srb.SRB_Target = static_cast<uint8_t>(r.target);
    srb.SRB_BufLen = r.length;
    srb.SRB_BufPointer = request->data.data();
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = r.cdb_length;
    srb.SRB_PostProc = request->event;
    std::memcpy(srb.CDBByte, r.cdb, r.cdb_length);
    return request;
}

// Wait for a sent request until timeout_ms have passed since `start` on the
// platform clock: true when it ended (in time) without error, its data then
// copied out.
bool Finish(std::unique_ptr<Request> request, const ReadRequest& r, uint32_t start,
            uint32_t timeout_ms) {
    if (StatusOf(request->srb) == SS_PENDING) {
        const uint32_t waited = plat_tick_count() - start;
        const uint32_t left = waited >= timeout_ms ? 0 : timeout_ms - waited;
        plat_event_wait(request->event, left);
        if (StatusOf(request->srb) == SS_PENDING) {
            Withdraw(std::move(request));
            return false;
        }
    }
    if (StatusOf(request->srb) != SS_COMP) return false;
    if (r.length > 0) std::memcpy(r.data, request->data.data(), r.length);
    return true;
}

}  // namespace

size_t RequestsStillPending() {
    std::lock_guard<std::mutex> turn(Turn());
    size_t pending = 0;
    for (const auto& request : Abandoned())
        if (StatusOf(request->srb) == SS_PENDING) ++pending;
    return pending;
}

void AspiClient::ReadAll(std::span<ReadRequest> requests, uint32_t timeout_ms) {
    for (ReadRequest& r : requests) r.ok = false;
    if (!send) return;
    std::lock_guard<std::mutex> turn(Turn());
    if (!SettleAbandoned()) return;

    // Every request goes out before the first wait: their completions run
    // side by side, and one time-out covers them all.
    std::vector<std::unique_ptr<Request>> sent(requests.size());
    const uint32_t start = plat_tick_count();
    for (size_t i = 0; i < requests.size(); ++i) {
        if (!Valid(requests[i])) continue;
        sent[i] = DataInRequest(send, requests[i]);
        if (sent[i]) send(&sent[i]->srb);
    }
    for (size_t i = 0; i < requests.size(); ++i) {
        if (sent[i]) requests[i].ok = Finish(std::move(sent[i]), requests[i], start, timeout_ms);
    }
}

bool AspiClient::Read(int adapter, int target, const uint8_t* cdb, uint8_t cdb_length,
                      uint8_t* data, uint32_t length, uint32_t timeout_ms) {
    ReadRequest request{adapter, target, cdb, cdb_length, data, length};
    ReadAll(std::span<ReadRequest>(&request, 1), timeout_ms);
    return request.ok;
}

}  // namespace lmclient
