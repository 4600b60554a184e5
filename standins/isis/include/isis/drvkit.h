/* The ISIS driver kit: a static library linked into every driver module.
 *
 * It brings the module's load routine (DllMain on Windows, a constructor
 * natively), which records the module instance in PixDefaultInstance, and the
 * default message handling PixZoneDefaultMessage, which hands a message to
 * PIXDFLTN's PixDrvDefault2 and then keeps the scan-area ranges in step.
 *
 * What the kit needs from the driver module (it defines them):
 *   PixZoneGetChoices          steps and maxima for the current image mode
 *   nXPOSITION, nYPOSITION,    block numbers of the range blocks of tags 286,
 *   nIMAGEWIDTH, nIMAGELENGTH  287, 256, 257 (0 until the driver declared them:
 *                              no range is touched then)
 */
#ifndef ISIS_DRVKIT_H
#define ISIS_DRVKIT_H

#include "isis/pix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The module instance handle (a plat_module), recorded at load. */
extern void* PixDefaultInstance;

/* The default handling: 545 is answered here (the instance at lParam2,
 * result 0); everything else goes to PixDrvDefault2, and after a successful
 * change of resolution, samples, bits or area position, and on 832 and 837,
 * the four area ranges are recomputed. Does not nest. */
int32_t PixZoneDefaultMessage(void* hDriver, uint16_t iMessage, int32_t lParam1, PixLParam lParam2);

/* Supplied by the driver module. */
int32_t PixZoneGetChoices(int32_t iSamplesPerPixel, int32_t iBitsPerSample, int32_t iXres,
                          int32_t iYres, int32_t* lpiXStep, int32_t* lpiXMax, int32_t* lpiYStep,
                          int32_t* lpiYMax);
extern int32_t nXPOSITION, nYPOSITION, nIMAGEWIDTH, nIMAGELENGTH;

/* Send a message to the host through the handle: Own.lpCode(Own.hData, ...).
 * Returns the host's result, or a failure status with PIX_ERR_BAD_ARGUMENT
 * (PixStatus) for a null handle or routine. */
int32_t PixSendHost(void* hDriver, uint16_t iMessage, int32_t lParam1, PixLParam lParam2);

#ifdef __cplusplus
}
#endif

#endif
