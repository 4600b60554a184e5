#include "request_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "lmplat/platform.h"

namespace aspi {

namespace {

// SRB_Status is what callers poll; store it last, with release ordering, so a
// caller that sees it non-zero also sees everything written before it.
void publish_status(SRB_ExecSCSICmd* srb, uint8_t status) {
    std::atomic_ref<uint8_t>(srb->SRB_Status).store(status, std::memory_order_release);
}

uint32_t add_saturated(uint32_t a, uint32_t b) {
    return b > std::numeric_limits<uint32_t>::max() - a ? std::numeric_limits<uint32_t>::max()
                                                        : a + b;
}

using PostRoutine = void(ASPI_CALL*)(void*);

// The request's end calls its post routine (SRB_POSTING without SRB_EVENT_NOTIFY).
bool calls_post_routine(uint8_t flags) {
    return (flags & SRB_POSTING) && !(flags & SRB_EVENT_NOTIFY);
}

}  // namespace

RequestEngine& engine() {
    // Never destroyed: timer procs and transport threads may still reach it
    // while the process ends.
    static RequestEngine* instance = new RequestEngine;
    return *instance;
}

uint32_t RequestEngine::submit(SRB_ExecSCSICmd* srb, Transport& transport, uint32_t latency_ms) {
    const std::shared_ptr<Request> request = take_record(srb, latency_ms);
    if (!enrol(request)) {
        srb->SRB_Status = SS_ASPI_IS_BUSY;
        return SS_ASPI_IS_BUSY;
    }
    Command command;
    if (!start(*request, command)) {
        std::lock_guard lock(request->mutex);
        return request->status;  // aborted before it started
    }

    // The completion keeps the request (and so its buffer) alive for as long
    // as the transport may still use it.
    transport.execute(command,
                      [this, request](Result result) { on_result(request, std::move(result)); });

    bool due_now = false;
    {
        std::lock_guard lock(request->mutex);
        request->submitting = false;
        due_now = request->due_now && request->state == State::Scheduled;
    }
    // Ended here, on the caller's thread, with no lock held. An abort from
    // another thread may have come in between; complete() then finds the
    // request withdrawn and leaves the record alone.
    if (due_now) complete(request->id);

    std::lock_guard lock(request->mutex);
    return request->status;
}

std::shared_ptr<RequestEngine::Request> RequestEngine::take_record(SRB_ExecSCSICmd* srb,
                                                                   uint32_t latency_ms) {
    auto request = std::make_shared<Request>();
    Request& r = *request;
    r.srb = srb;
    r.flags = srb->SRB_Flags;
    r.sense_len = static_cast<uint8_t>(std::min<unsigned>(srb->SRB_SenseLen, SENSE_LEN));
    r.data = srb->SRB_BufPointer;
    r.post = srb->SRB_PostProc;
    r.latency_ms = latency_ms;
    r.cdb.assign(srb->CDBByte, srb->CDBByte + srb->SRB_CDBLen);
    r.dir = resolve_direction(srb->SRB_Flags, r.cdb, srb->SRB_BufLen);
    return request;
}

bool RequestEngine::enrol(const std::shared_ptr<Request>& request) {
    std::lock_guard lock(mutex_);
    if (find(request->srb, false)) return false;
    if (next_id_ == 0) next_id_ = 1;
    request->id = next_id_++;
    requests_[request->id] = request;
    return true;
}

bool RequestEngine::start(Request& r, Command& command) {
    std::lock_guard lock(r.mutex);
    if (r.state != State::Running) return false;
    SRB_ExecSCSICmd* srb = r.srb;
    if (r.dir != Direction::None) {
        r.buffer.reset(new uint8_t[srb->SRB_BufLen]);
        r.buffer_size = srb->SRB_BufLen;
        if (r.dir == Direction::Out) std::memcpy(r.buffer.get(), r.data, r.buffer_size);
    }
    publish_status(srb, SS_PENDING);
    command.adapter = srb->SRB_HaId;
    command.target = srb->SRB_Target;
    command.lun = srb->SRB_Lun;
    command.cdb = r.cdb;
    command.dir = r.dir;
    command.data = std::span<uint8_t>(r.buffer.get(), r.buffer_size);
    r.submitting = true;
    return true;
}

bool RequestEngine::delay_of(const Request& r, uint32_t& delay) {
    if (r.result.delivery == Delivery::Never) return false;
    delay = r.latency_ms;
    if (r.result.delivery == Delivery::Late) delay = add_saturated(delay, r.result.extra_delay_ms);
    return true;
}

void RequestEngine::on_result(const std::shared_ptr<Request>& request, Result result) {
    uint32_t delay = 0;
    {
        std::lock_guard lock(request->mutex);
        if (request->state != State::Running) return;  // aborted meanwhile
        request->result = std::move(result);
        request->state = State::Scheduled;
        if (!delay_of(*request, delay)) return;
        // A post routine is never called inside the caller's own submission
        // (it may submit again): it keeps the timer.
        if (delay == 0 && request->submitting && !calls_post_routine(request->flags)) {
            request->due_now = true;
            return;
        }
    }
    // No lock is held while the timer is started: its proc may run at once on
    // another thread, or on this one when the platform cannot defer it.
    void* context = reinterpret_cast<void*>(static_cast<uintptr_t>(request->id));
    const uint32_t timer = plat_timer_start(delay, &RequestEngine::timer_proc, context);
    if (timer == 0) {
        complete(request->id);  // no timer to be had: end it now
        return;
    }
    std::lock_guard lock(request->mutex);
    if (request->state == State::Scheduled) request->timer = timer;
}

void RequestEngine::timer_proc(void* context) {
    engine().complete(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context)));
}

void RequestEngine::complete(uint32_t id) {
    std::shared_ptr<Request> request;
    {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(id);
        if (it == requests_.end()) return;  // withdrawn
        request = it->second;
    }
    SRB_ExecSCSICmd* srb = nullptr;
    void* post = nullptr;
    {
        std::lock_guard lock(request->mutex);
        if (request->state != State::Scheduled) return;
        request->timer = 0;
        finish(*request);
        if (calls_post_routine(request->flags)) {
            srb = request->srb;
            post = request->post;
        }
    }
    // A post routine is the caller's code: it runs without our locks, so it
    // may submit or abort requests itself.
    if (post) reinterpret_cast<PostRoutine>(post)(srb);
}

void RequestEngine::finish(Request& r) {
    SRB_ExecSCSICmd* srb = r.srb;
    const Result& result = r.result;
    const uint32_t moved = std::min<uint32_t>(result.transferred, r.buffer_size);
    if (r.dir == Direction::In && moved > 0) std::memcpy(r.data, r.buffer.get(), moved);
    srb->SRB_HaStat = result.host_status;
    srb->SRB_TargStat = result.target_status;
    if (!result.sense.empty() && r.sense_len > 0) {
        std::memset(srb->SenseArea, 0, r.sense_len);
        std::memcpy(srb->SenseArea, result.sense.data(),
                    std::min<size_t>(r.sense_len, result.sense.size()));
    }
    if ((r.flags & SRB_ENABLE_RESIDUAL_COUNT) && r.dir != Direction::None) {
        srb->SRB_BufLen = r.buffer_size - moved;
    }
    r.status =
        (result.host_status == HASTAT_OK && result.target_status == STATUS_GOOD) ? SS_COMP : SS_ERR;
    r.state = State::Done;  // before the status shows: the record may be reused at once
    publish_status(srb, r.status);
    signal(r);
    forget(r.id);  // after every write: an abort that finds it waits for the lock
}

void RequestEngine::signal(const Request& r) const {
    if ((r.flags & SRB_EVENT_NOTIFY) && r.post) plat_event_set(r.post);
}

uint32_t RequestEngine::abort(const void* srb) {
    std::shared_ptr<Request> request;
    {
        std::lock_guard lock(mutex_);
        request = find(srb, true);
    }
    if (!request) return SS_ABORT_FAIL;
    uint32_t timer = 0;
    {
        std::lock_guard lock(request->mutex);
        if (request->state != State::Running && request->state != State::Scheduled) {
            return SS_ABORT_FAIL;  // it ended while we looked
        }
        request->state = State::Aborted;
        request->status = SS_ABORTED;
        timer = request->timer;
        request->timer = 0;
        forget(request->id);
        publish_status(request->srb, SS_ABORTED);
        signal(*request);
    }
    // Outside the request's lock: cancelling waits for a proc that is running
    // on another thread, and that proc takes the lock (then finds the request
    // aborted and leaves it alone).
    if (timer) plat_timer_cancel(timer);
    return SS_COMP;
}

uint32_t RequestEngine::pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(
        std::count_if(requests_.begin(), requests_.end(), [](const auto& e) {
            const State state = e.second->state.load();
            return state == State::Running || state == State::Scheduled;
        }));
}

void RequestEngine::forget(uint32_t id) {
    std::lock_guard lock(mutex_);
    requests_.erase(id);
}

std::shared_ptr<RequestEngine::Request> RequestEngine::find(const void* srb, bool finishing) const {
    std::shared_ptr<Request> done;
    for (const auto& [id, request] : requests_) {
        if (request->srb != srb) continue;
        const State state = request->state.load();
        if (state == State::Running || state == State::Scheduled) return request;
        if (finishing && state == State::Done) done = request;
    }
    return done;
}

}  // namespace aspi
