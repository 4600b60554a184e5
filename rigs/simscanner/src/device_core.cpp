#include "device_core.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "cdb_check.h"
#include "control_parser.h"
#include "sense.h"

namespace simscsi {
namespace {

constexpr uint8_t kHostSelectionTimeout = 0x11;
constexpr uint8_t kHostDataOverUnderrun = 0x12;

// The outcome of a fault that stops the command before it executes.
bool apply_pre_fault(const FaultRule& rule, Outcome& out) {
    switch (rule.kind) {
        case FaultKind::Hang:
            out.delivery = Delivery::Never;
            return true;
        case FaultKind::Check:
            out.status = status::kCheckCondition;
            out.sense = fixed_sense(rule.sense);
            return true;
        case FaultKind::Host:
            out.host_status = static_cast<uint8_t>(rule.value);
            return true;
        case FaultKind::Busy:
            out.status = status::kBusy;
            return true;
        case FaultKind::Gone:
            out.host_status = kHostSelectionTimeout;
            return true;
        case FaultKind::Late:
        case FaultKind::Short:
            break;
    }
    return false;
}

}  // namespace

void DeviceCore::register_command(uint8_t opcode, Handler handler) {
    handlers_[opcode] = std::move(handler);
}

bool DeviceCore::device_control(const std::vector<std::string>&, std::string&, bool&) {
    return false;
}

Reply DeviceCore::dispatch(const Command& command) {
    if (command.cdb.empty()) return Reply::check(sense::kInvalidOpcode);
    const Handler& handler = handlers_[command.cdb[0]];
    if (!handler) return Reply::check(sense::kInvalidOpcode);
    if (auto bad = check_common_fields(command.cdb)) return Reply::check(*bad);
    return handler(command);
}

Outcome DeviceCore::submit(const CommandRequest& request) {
    std::lock_guard lock(mutex_);
    ++commands_;

    std::optional<uint8_t> opcode;
    if (!request.cdb.empty()) opcode = request.cdb[0];
    const std::optional<FaultRule> fault = faults_.next(opcode);

    Command command;
    command.cdb = request.cdb;
    command.dir = request.dir;
    command.host_length = request.data.size();
    if (request.dir != DataDir::In) command.data_out = request.data;
    if (request.dir != DataDir::Out) command.data_in_buffer = request.data;

    Outcome out;
    uint32_t taken_out = 0;
    if (!fault || !apply_pre_fault(*fault, out)) {
        Reply reply = dispatch(command);
        out.status = reply.status;
        if (reply.sense) out.sense = fixed_sense(*reply.sense);
        const bool good = reply.status == status::kGood;
        uint32_t in_bytes = 0;
        if (good && request.dir != DataDir::Out) {
            const size_t offered =
                reply.data_in_placed ? *reply.data_in_placed : reply.data_in.size();
            in_bytes = static_cast<uint32_t>(std::min(offered, request.data.size()));
        }
        out.host_status = reply.host_status;
        if (good) {
            taken_out = std::min<uint32_t>(reply.data_out_taken,
                                           static_cast<uint32_t>(command.data_out.size()));
        }
        out.transferred = in_bytes ? in_bytes : taken_out;

        if (fault && fault->kind == FaultKind::Short && out.transferred > fault->value) {
            out.transferred = fault->value;
            out.host_status = kHostDataOverUnderrun;
            if (in_bytes) in_bytes = fault->value;
        }
        if (fault && fault->kind == FaultKind::Late) {
            out.delivery = Delivery::Late;
            out.extra_delay_ms = fault->value;
        }
        if (in_bytes && !reply.data_in_placed) {
            std::memcpy(request.data.data(), reply.data_in.data(), in_bytes);
        }
    }

    LogEntry entry;
    entry.cdb.assign(request.cdb.begin(), request.cdb.end());
    entry.dir = request.dir;
    entry.host_length = static_cast<uint32_t>(request.data.size());
    if (request.dir == DataDir::Out) {
        entry.data_out.assign(request.data.begin(), request.data.end());
    } else if (request.dir == DataDir::None && taken_out) {
        entry.data_out.assign(request.data.begin(), request.data.begin() + taken_out);
    }
    entry.outcome = out;
    log_.add(std::move(entry));
    return out;
}

bool DeviceCore::control(const std::vector<std::string>& words, std::string& reply) {
    std::lock_guard lock(mutex_);
    reply.clear();
    bool ok = false;
    if (device_control(words, reply, ok)) return ok;

    control::Request request;
    std::string error;
    if (!control::parse(words, request, error)) {
        reply = error;
        return false;
    }
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, control::AddFault>) {
                faults_.add(r.rule);
                reply = "ok";
            } else if constexpr (std::is_same_v<T, control::ClearFaults>) {
                faults_.clear();
                reply = "ok";
            } else if constexpr (std::is_same_v<T, control::ListFaults>) {
                for (const FaultRule& rule : faults_.rules()) {
                    if (!reply.empty()) reply += '\n';
                    reply += describe(rule);
                }
            } else if constexpr (std::is_same_v<T, control::ClearAll>) {
                faults_.clear();
                log_.clear();
                reply = "ok";
            } else if constexpr (std::is_same_v<T, control::ShowLog>) {
                reply = log_.text();
            } else if constexpr (std::is_same_v<T, control::ClearLog>) {
                log_.clear();
                reply = "ok";
            } else if constexpr (std::is_same_v<T, control::ShowState>) {
                describe_state(reply);
                reply += "commands=" + std::to_string(commands_) + '\n';
                reply += "faults=" + std::to_string(faults_.rules().size()) + '\n';
                reply += "logged=" + std::to_string(log_.size()) + '\n';
                reply += "log_dropped=" + std::to_string(log_.dropped());
            }
        },
        request);
    return true;
}

}  // namespace simscsi
