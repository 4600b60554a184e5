/* The ISIS error numbers the LUMEDRA driver module reports, for a host to
 * tell its failures apart. C and C++.
 *
 * A failed message returns a status: the error number in the high word, the
 * handle's identification word in the low one (PixStatus and PixStatusError
 * in isis/pix.h). A failed call into the scanner access library is reported
 * with the number its status code (GetScannerStatusEx) maps to, listed with
 * the code below; the open and the page cycle report the others. */
#pragma once

enum LumedraError {
    /* The open (1312). */
    LM_ERR_LIBRARY = -4428,     /* the scanner access library cannot be loaded or bound */
    LM_ERR_DRIVER_INIT = -4900, /* InitializeDriver failed (the driver's string 4900) */
    LM_ERR_NO_SCANNER = -4405,  /* InitializeScanner failed, or a SCSI scanner that was
                                   not listed; also a page start or 1540 outside a
                                   connection, and every library code without a
                                   number of its own (below) */
    LM_ERR_ABILITY = -4431,     /* GetAbilityForUIEx failed */

    /* The page cycle (1314 page start, 1538 data). */
    LM_ERR_NO_PAPER = -4401,      /* feeder-only scanner, feeder chosen, no paper */
    LM_ERR_PARAMETERS = -4501,    /* the parameters refused (again after the wait), or a
                                     page that cannot be scanned (empty or overlong line,
                                     no resolution) */
    LM_ERR_NO_DATA = -4522,       /* no image data left (or none: no page started) */
    LM_ERR_FEEDER_STATUS = -4426, /* the feeder status fails after a feeder page's last
                                     block; also library code 103, a feeder jam */
    LM_ERR_WAIT_RETRY = -4901,    /* library code 164: the scanner is busy, the page start
                                     waits and sends the parameters again */

    /* The other library status codes (GetScannerStatusEx) with a number. */
    LM_ERR_STATUS_1_3 = -4432,        /* codes 1 and 3 */
    LM_ERR_FEEDER_COVER = -4429,      /* code 104: the feeder's cover is open */
    LM_ERR_FEEDER_FAULT = -4430,      /* code 108: the feeder reports a fault */
    LM_ERR_NO_ASPI = -4560,           /* codes 124 and 125; 259: ASPI cannot be loaded */
    LM_ERR_NO_MEMORY = -4500,         /* code 127; the open: no transfer buffer */
    LM_ERR_SCANNER_NOT_FOUND = -4553, /* codes 128 to 130: no ASPI, no scanner found,
                                         ASPI does not start */
    LM_ERR_STATUS_131 = -4410,        /* code 131 */
    LM_ERR_STATUS_132 = -4400         /* code 132 */
};
typedef enum LumedraError LumedraError;
