/* The control interface of the ASPI stand-in: one text entry point through
 * which tests and tools configure the simulated bus and reach its devices.
 * The scanner access library and the driver module never call it.
 *
 * SimControl(command, reply, reply_size) runs one command line and writes a
 * NUL-terminated reply (truncated to reply_size; reply may be null when
 * reply_size is 0). Returns 1 on success, 0 with the reason in reply.
 *
 * Bus commands:
 *   load <path>            read the bus configuration from a file (see
 *                          standins/aspi/README.md); "load" alone reloads the default
 *   reset                  reload the current configuration: fresh devices,
 *                          no faults, empty logs
 *   latency [<ms>]         completion latency of every request (default 1,
 *                          until the next load or reset); alone: the value
 *   adapters               one line per adapter: "<n> <identifier>"
 *   pending                the number of requests submitted and not ended
 *   config                 the configuration in use, with its errors
 * load and reset reply "loaded <path>: ..." and return 0 when the file had
 * bad values (one line per value, each with the fallback that was used).
 * Device commands, for the device at adapter a, target t:
 *   dev <a> <t> <words...> handed to the device (see rigs/simscanner/README.md):
 *                          fault ..., clear, log, log clear, state, ...
 */
#ifndef ASPI_SIMCONTROL_H
#define ASPI_SIMCONTROL_H

#include "aspi/wnaspi32.h"

#ifdef __cplusplus
extern "C" {
#endif

ASPI_API int ASPI_CALL SimControl(const char* command, char* reply, uint32_t reply_size);
typedef int(ASPI_CALL* SimControlProc)(const char* command, char* reply, uint32_t reply_size);

#ifdef __cplusplus
}
#endif

#endif
