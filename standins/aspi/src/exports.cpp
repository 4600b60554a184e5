// The entry points of wnaspi32: the two ASPI functions and SimControl. Nothing
// C++ crosses them; every failure is a status or a reply text.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "aspi/simcontrol.h"
#include "aspi/wnaspi32.h"
#include "aspi_service.h"

extern "C" {

ASPI_API uint32_t ASPI_CALL GetASPI32SupportInfo(void) {
    try {
        return aspi::service().support_info();
    } catch (...) {
        return static_cast<uint32_t>(SS_FAILED_INIT) << 8;
    }
}

ASPI_API uint32_t ASPI_CALL SendASPI32Command(void* srb) {
    try {
        return aspi::service().send(srb);
    } catch (...) {
        return SS_INSUFFICIENT_RESOURCES;
    }
}

ASPI_API int ASPI_CALL SimControl(const char* command, char* reply, uint32_t reply_size) {
    std::string text;
    int ok = 0;
    try {
        if (!command) {
            text = "no command";
        } else {
            ok = aspi::service().control(command, text) ? 1 : 0;
        }
    } catch (const std::exception& e) {
        text = std::string("internal error: ") + e.what();
        ok = 0;
    } catch (...) {
        text = "internal error";
        ok = 0;
    }
    if (reply && reply_size > 0) {
        const size_t n = std::min<size_t>(text.size(), reply_size - 1);
        std::memcpy(reply, text.data(), n);
        reply[n] = '\0';
    }
    return ok;
}

}  // extern "C"
