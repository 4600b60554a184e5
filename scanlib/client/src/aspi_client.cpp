/*
 * Binds the system folder's ASPI library to the client object and passes text lines to its
 * optional control entry. Load comes first: until it succeeds, the entry pointers stay null and
 * Control answers false with a reason.
 */
#include "lmclient/aspi_client.h"

#include "lmplat/platform.h"

namespace lmclient {

namespace {

constexpr const char* kAspiName = "\\wnaspi32.dll";

std::string SystemFolder() {
    char buf[1024];
    const uint32_t n = plat_system_directory(buf, sizeof buf);
    // A result of 0 or one that does not fit the buffer gives an empty string, which Load reports
    // as an unknown directory.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

}  // namespace

bool AspiClient::Load(std::string* error) {
    if (Loaded()) return true;
    const std::string system = SystemFolder();
    if (system.empty()) {
        *error = "the Windows directory is not known";
        return false;
    }
    path_ = system + kAspiName;
    // Kept for the process: requests still pending belong to this module.
    const plat_module module = plat_load_library(path_.c_str());
    if (!module) {
        *error = "the ASPI library cannot be loaded: " + path_;
        return false;
    }
    const auto support_info =
        reinterpret_cast<GetASPI32SupportInfoProc>(plat_get_proc(module, "GetASPI32SupportInfo"));
    const auto send_command =
        reinterpret_cast<SendASPI32CommandProc>(plat_get_proc(module, "SendASPI32Command"));
    if (!support_info || !send_command) {
        *error = path_ + " is not an ASPI library (no GetASPI32SupportInfo, SendASPI32Command)";
        return false;
    }
    // Members are set only once both entries are found, so Loaded(), which tests send, stays false
    // after a failure and Load can be tried again.
    support = support_info;
    send = send_command;
    // May be null without failing the load; HasControl() then tells callers.
    control_ = reinterpret_cast<SimControlProc>(plat_get_proc(module, "SimControl"));
    return true;
}

bool AspiClient::Control(const std::string& line, std::string* reply) const {
    if (!control_) {
        *reply = "the ASPI library " + path_ + " has no simulated bus";
        return false;
    }
    // Replies are cut to the buffer: a command log with its data runs to
    // megabytes, so grow the buffer until the reply fits.
    for (size_t size = 1 << 16;; size *= 4) {
        std::string buf(size, '\0');
        const int ok = control_(line.c_str(), buf.data(), static_cast<uint32_t>(buf.size()));
        const size_t length = buf.find('\0');
        // A reply of 65535 characters fills the first buffer up to its terminator and may be cut,
        // so the line is sent again with 262144 bytes. At 2^28 bytes the reply is taken as it is.
        if (length + 1 < size || size >= (size_t{1} << 28)) {
            buf.resize(length);
            *reply = buf;
            return ok == 1;
        }
    }
}

}  // namespace lmclient
