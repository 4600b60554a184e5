/*
 * Answers the ASPI requests and the text control commands of the simulated bus. The first call
 * that needs the configuration loads it; a request is then checked against the adapters present
 * and either answered at once or passed to the request engine with the current transport and
 * latency. A load replaces transport, configuration, path and latency together. All of that is
 * guarded by mutex_, which the entry points take and the load and describe helpers expect to be
 * held already.
 */
#include "aspi_service.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "control.h"
#include "lmplat/platform.h"
#include "request_engine.h"
#include "sim_transport.h"
#if defined(__linux__)
#include "sg_transport.h"
#endif

namespace aspi {

namespace {

constexpr char kManagerId[] = "LMSIM";

// Text shorter than the field is followed by zeros; text of 16 characters or more fills it and
// leaves no terminating NUL.
void copy_padded(uint8_t (&field)[16], std::string_view text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

// Device state lives beside the configuration file.
std::string state_dir_for(const std::string& path) {
    // Both separators are accepted, so "conf/bus.ini" gives "conf/wnaspi32.state". A bare file
    // name puts the state in the current directory.
    const auto slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return "wnaspi32.state";
    return path.substr(0, slash + 1) + "wnaspi32.state";
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

}  // namespace

AspiService& service() {
    // Initialising a function-local static happens once even if several threads make the first
    // call together.
    static AspiService* instance = new AspiService;  // outlives every timer and thread
    return *instance;
}

std::string default_config_path() {
    std::vector<char> buf(260);
    uint32_t n = plat_system_directory(buf.data(), static_cast<uint32_t>(buf.size()));
    // A result not below the buffer size is taken as the size needed, and the call is repeated
    // once with that much room. If it still does not fit, or the result is 0, the directory part
    // stays empty.
    if (n >= buf.size()) {
        buf.resize(n);
        n = plat_system_directory(buf.data(), static_cast<uint32_t>(buf.size()));
    }
    std::string dir = n > 0 && n < buf.size() ? std::string(buf.data(), n) : std::string();
    return dir + "\\wnaspi32.ini";
}

void AspiService::ensure_loaded() {
    // load() sets loaded_ even when the file has bad values, so they do not cause a new load at
    // each call. The dropped messages remain in config_.errors, where the config command shows
    // them.
    if (loaded_) return;
    std::string ignored;
    load(default_config_path(), ignored);
}

bool AspiService::load(const std::string& path, std::string& reply) {
    BusConfig config = read_bus_config(profile_file_lookup(path));
    std::unique_ptr<Transport> transport;
    if (config.transport == TransportKind::Sg) {
#if defined(__linux__)
        transport = std::make_unique<SgTransport>(real_sg_system());
#else
        config.errors.push_back(
            "[bus] transport=sg: the SG_IO transport exists on Linux only; using sim");
        // Changing the configuration as well makes the reply and describe() name the transport
        // really in use.
        config.transport = TransportKind::Sim;
#endif
    }
    // Also reached by the fallback from sg. It must stay ahead of the move of config into config_
    // below.
    if (!transport)
        transport = std::make_unique<SimTransport>(config, state_dir_for(path), config.errors);

    // Requests already accepted keep their results; they complete as planned.
    transport_.reset();  // an old SG_IO transport finishes its queue first
    transport_ = std::move(transport);
    config_ = std::move(config);
    // On a reset, path refers to path_ itself, so this is a self-assignment, which std::string
    // permits.
    path_ = path;
    // Any latency set by a control command is lost here, on reset as well as on load.
    latency_ms_ = config_.latency_ms;
    loaded_ = true;

    const int n = transport_->adapter_count();
    reply = "loaded " + path_ + ": " + std::to_string(n) + (n == 1 ? " adapter" : " adapters") +
            ", transport " + (config_.transport == TransportKind::Sg ? "sg" : "sim") +
            ", latency " + std::to_string(latency_ms_) + " ms";
    if (!config_.errors.empty()) {
        // Appended in two steps: GCC 12 at -O3 misreads "\n" + string as an
        // overlapping copy (-Wrestrict, a false warning).
        reply += '\n';
        reply += join_lines(config_.errors);
    }
    // False reports bad values only; the new configuration is already in force with its fallbacks.
    return config_.errors.empty();
}

int AspiService::adapter_count() const { return transport_ ? transport_->adapter_count() : 0; }

// Needs a loaded transport and an adapter below adapter_count(); the callers see to both.
std::string AspiService::identifier(int adapter) const {
    return transport_->identifier(adapter).substr(0, sizeof(SRB_HAInquiry::HA_Identifier));
}

std::string AspiService::describe() const {
    std::vector<std::string> lines;
    lines.push_back("file " + path_);
    lines.push_back(std::string("transport ") +
                    (config_.transport == TransportKind::Sg ? "sg" : "sim"));
    lines.push_back("latency " + std::to_string(latency_ms_));
    for (int a = 0; a < adapter_count(); ++a) {
        lines.push_back("adapter " + std::to_string(a) + " " + identifier(a));
        // Targets are listed for the sim transport only. The size test keeps the index within
        // config_.adapters whatever count the transport reports.
        if (config_.transport != TransportKind::Sim ||
            a >= static_cast<int>(config_.adapters.size()))
            continue;
        for (int t = 0; t < kTargets; ++t) {
            const std::string& device = config_.adapters[a].targets[t];
            if (!device.empty()) lines.push_back("  target " + std::to_string(t) + " " + device);
        }
    }
    for (const auto& error : config_.errors) lines.push_back("error: " + error);
    return join_lines(lines);
}

uint32_t AspiService::support_info() {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const int n = adapter_count();
    // No adapters gives 0xE800; two adapters give 0x0102 below.
    if (n == 0) return static_cast<uint32_t>(SS_NO_ADAPTERS) << 8;
    return (static_cast<uint32_t>(SS_COMP) << 8) | static_cast<uint32_t>(n);
}

uint32_t AspiService::send(void* srb) {
    if (!srb) return SS_INVALID_SRB;
    auto* header = static_cast<SRB_Header*>(srb);
    // Every record begins with the SRB_Header fields, so the command can be read before the
    // record's type is known. No lock is taken here: the handlers lock mutex_ themselves, and a
    // std::mutex must not be locked twice by one thread.
    switch (header->SRB_Cmd) {
        case SC_HA_INQUIRY:
            return ha_inquiry(static_cast<SRB_HAInquiry*>(srb));
        case SC_EXEC_SCSI_CMD:
            return execute(static_cast<SRB_ExecSCSICmd*>(srb));
        case SC_ABORT_SRB:
            return abort(static_cast<SRB_Abort*>(srb));
        default:
            header->SRB_Status = SS_INVALID_CMD;
            return SS_INVALID_CMD;
    }
}

uint32_t AspiService::ha_inquiry(SRB_HAInquiry* srb) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const int n = adapter_count();
    if (srb->SRB_HaId >= n) {
        srb->SRB_Status = SS_INVALID_HA;
        return SS_INVALID_HA;
    }
    srb->HA_Count = static_cast<uint8_t>(n);
    srb->HA_SCSI_ID = kAdapterScsiId;
    copy_padded(srb->HA_ManagerId, kManagerId);
    copy_padded(srb->HA_Identifier, identifier(srb->SRB_HaId));
    // Adapter details: no buffer alignment, residual counts supported,
    // eight targets, the largest transfer (little-endian).
    std::memset(srb->HA_Unique, 0, sizeof srb->HA_Unique);
    srb->HA_Unique[2] = 0x02;
    srb->HA_Unique[3] = kTargets;
    // Shifting stores the low byte first on any host: 0x00010000 would become 00 00 01 00.
    for (int i = 0; i < 4; ++i) {
        srb->HA_Unique[4 + i] = static_cast<uint8_t>(RequestEngine::kMaxTransfer >> (8 * i));
    }
    srb->SRB_Status = SS_COMP;
    return SS_COMP;
}

uint32_t AspiService::execute(SRB_ExecSCSICmd* srb) {
    // Held until submit() returns, so no load can replace the transport between the checks and the
    // submission.
    std::lock_guard lock(mutex_);
    ensure_loaded();
    auto refuse = [srb](uint8_t status) {
        srb->SRB_Status = status;
        return static_cast<uint32_t>(status);
    };
    if (srb->SRB_HaId >= adapter_count()) return refuse(SS_INVALID_HA);
    const uint8_t flags = srb->SRB_Flags;
    const bool notify = flags & SRB_EVENT_NOTIFY;
    const bool posting = flags & SRB_POSTING;
    // Accepts targets below kTargets, LUNs 0 to 7 and command lengths 1 to 16. Event and posting
    // exclude each other, and an event request must bring its event in SRB_PostProc.
    if (srb->SRB_Target >= kTargets || srb->SRB_Lun >= 8 || srb->SRB_CDBLen == 0 ||
        srb->SRB_CDBLen > sizeof srb->CDBByte || (notify && posting) ||
        (notify && !srb->SRB_PostProc)) {
        return refuse(SS_INVALID_SRB);
    }
    const std::span<const uint8_t> cdb(srb->CDBByte, srb->SRB_CDBLen);
    // The buffer fields matter only when data moves. Size is tested before the pointer, so an
    // oversized request without a buffer gets SS_BUFFER_TO_BIG.
    if (resolve_direction(flags, cdb, srb->SRB_BufLen) != Direction::None) {
        if (srb->SRB_BufLen > RequestEngine::kMaxTransfer) return refuse(SS_BUFFER_TO_BIG);
        if (!srb->SRB_BufPointer) return refuse(SS_INVALID_SRB);
    }
    return engine().submit(srb, *transport_, latency_ms_);
}

uint32_t AspiService::abort(SRB_Abort* srb) {
    {
        // This block releases mutex_ before the engine is asked to abort, so other calls can enter
        // the service meanwhile.
        std::lock_guard lock(mutex_);
        ensure_loaded();
        if (srb->SRB_HaId >= adapter_count()) {
            srb->SRB_Status = SS_INVALID_HA;
            return SS_INVALID_HA;
        }
    }
    // The status describes the abort request itself; with nothing to abort it fails without
    // reaching the engine.
    const uint32_t status = srb->SRB_ToAbort ? engine().abort(srb->SRB_ToAbort) : SS_ABORT_FAIL;
    srb->SRB_Status = static_cast<uint8_t>(status);
    return status;
}

bool AspiService::control(std::string_view line, std::string& reply) {
    std::string error;
    auto command = parse_control(line, error);
    if (!command) {
        reply = error;
        return false;
    }
    std::lock_guard lock(mutex_);
    switch (command->kind) {
        case ControlCommand::Kind::Load:
            return load(command->path.empty() ? default_config_path() : command->path, reply);
        case ControlCommand::Kind::Reset:
            // Makes sure path_ is set. As the very first call, a reset therefore loads the default
            // file twice.
            ensure_loaded();
            return load(path_, reply);
        case ControlCommand::Kind::Latency:
            ensure_loaded();
            // Tests whether a value was given, so 0 is accepted too. It applies to requests
            // submitted from now on.
            if (command->latency) latency_ms_ = *command->latency;
            reply = "latency " + std::to_string(latency_ms_) + " ms";
            return true;
        case ControlCommand::Kind::Adapters: {
            ensure_loaded();
            std::vector<std::string> lines;
            for (int a = 0; a < adapter_count(); ++a) {
                lines.push_back(std::to_string(a) + " " + identifier(a));
            }
            reply = join_lines(lines);
            return true;
        }
        case ControlCommand::Kind::Pending:
            reply = std::to_string(engine().pending());
            return true;
        case ControlCommand::Kind::Config:
            ensure_loaded();
            reply = describe();
            return true;
        case ControlCommand::Kind::Device:
            ensure_loaded();
            // Checked here because the adapter number comes straight from the command line.
            if (command->adapter >= adapter_count()) {
                reply = "no adapter " + std::to_string(command->adapter);
                return false;
            }
            return transport_->device_control(command->adapter, command->target, command->words,
                                              reply);
    }
    reply = "unhandled command";
    return false;
}

}  // namespace aspi
