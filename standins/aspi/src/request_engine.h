// The request engine: requests that have been accepted and not yet ended,
// their completion (at once or on the platform's timers) and their withdrawal.
//
// A request runs on the transport into a buffer of its own; the caller's
// record and data buffer are written only when the completion falls due, and
// never after the request was aborted. A completion that is due at once (no
// latency, a transport that answered before execute returned, no post
// routine) runs on the submitting thread before submit returns: the caller
// does not wait through the timer thread for data that is already there. Each request carries a
// mutex that the completion holds while it writes the record and signals the event, so a completion
// and an abort never interleave: after abort() returns, nothing writes into the aborted record, its
// data buffer or its event.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "aspi/wnaspi32.h"
#include "transport.h"

namespace aspi {

class RequestEngine {
public:
    // The largest data buffer a request may carry.
    static constexpr uint32_t kMaxTransfer = 16u * 1024u * 1024u;

    // Start an execute request that has been checked (adapter, addresses,
    // buffer). Sets SRB_Status to SS_PENDING; returns the status the request
    // has when submission ends (SS_PENDING, or the final one if it already
    // ended), or SS_ASPI_IS_BUSY when the record is still pending.
    uint32_t submit(SRB_ExecSCSICmd* srb, Transport& transport, uint32_t latency_ms);

    // Withdraw the pending request whose record is `srb`: SS_COMP when it was
    // pending (it ends as SS_ABORTED, its event is signalled), SS_ABORT_FAIL
    // when no request of that record is pending.
    uint32_t abort(const void* srb);

    // Requests accepted and not ended.
    uint32_t pending() const;

private:
    enum class State : uint8_t { Running, Scheduled, Done, Aborted };

    struct Request {
        uint32_t id = 0;
        SRB_ExecSCSICmd* srb = nullptr;
        // Taken from the record at submission, as a host adapter would.
        uint8_t flags = 0;
        uint8_t sense_len = 0;
        uint8_t* data = nullptr;
        void* post = nullptr;
        uint32_t latency_ms = 0;
        std::vector<uint8_t> cdb;
        Direction dir = Direction::None;

        std::mutex mutex;  // guards everything below
        // Changed only under `mutex`; read without it to find open requests.
        std::atomic<State> state{State::Running};
        uint8_t status = SS_PENDING;
        // Not zero-filled: only the bytes the transport reports as moved are
        // ever copied out, and clearing 64 KiB per block costs a whole copy.
        std::unique_ptr<uint8_t[]> buffer;
        uint32_t buffer_size = 0;
        Result result;
        uint32_t timer = 0;
        // The transport is inside execute on the submitting thread.
        bool submitting = false;
        // The result came while submitting and is due at once: submit ends it.
        bool due_now = false;
    };

    // The request of a record, everything taken from the record before the
    // request can be found: an abort that comes at once signals its event.
    static std::shared_ptr<Request> take_record(SRB_ExecSCSICmd* srb, uint32_t latency_ms);
    // Make the request open; false when its record is still pending.
    bool enrol(const std::shared_ptr<Request>& request);
    // Its buffer and command for the transport; false when it was aborted.
    bool start(Request& request, Command& command);
    static void timer_proc(void* context);
    void on_result(const std::shared_ptr<Request>& request, Result result);
    // The delay after which a request's result shows, or false when it never
    // shows; caller holds request.mutex.
    static bool delay_of(const Request& request, uint32_t& delay);
    void complete(uint32_t id);
    // These three run with request->mutex held.
    void finish(Request& request);
    void signal(const Request& request) const;
    void forget(uint32_t id);
    // The request of a record that is still open (or, with `finishing`, one
    // that is just being completed); caller holds mutex_.
    std::shared_ptr<Request> find(const void* srb, bool finishing) const;

    // Lock order: a request's mutex before mutex_, never the other way round.
    // guards requests_ (open requests and those being completed) and next_id_
    mutable std::mutex mutex_;
    std::map<uint32_t, std::shared_ptr<Request>> requests_;
    uint32_t next_id_ = 1;
};

// The one engine of the process.
RequestEngine& engine();

}  // namespace aspi
