// The ISIS driver kit: the module's load routine, the message helper to the
// host and the default message handling with the scan-area zones.
//
// The load routine lives in this file so that every module that uses the
// default handling gets it.
#include "isis/drvkit.h"

#include "lmplat/platform.h"

extern "C" {

void* PixDefaultInstance = nullptr;

#if defined(_WIN32)
// The module's entry: records the instance when attached to a process.
int __stdcall DllMain(void* hInstance, unsigned long reason, void* reserved) {
    (void)reserved;
    if (reason == 1 /* DLL_PROCESS_ATTACH */) PixDefaultInstance = hInstance;
    return 1;
}
#else
__attribute__((constructor)) static void PixKitModuleLoaded() {
    PixDefaultInstance = plat_module_of(reinterpret_cast<const void*>(&PixKitModuleLoaded));
}
#endif

int32_t PixSendHost(void* hDriver, uint16_t iMessage, int32_t lParam1, PixLParam lParam2) {
    auto* handle = static_cast<PIXDRVHANDLE*>(hDriver);
    if (!handle || !handle->Own.lpCode) {
        return PixStatus(PIX_ERR_BAD_ARGUMENT, handle ? handle->Id : 0);
    }
    return handle->Own.lpCode(handle->Own.hData, iMessage, lParam1, lParam2);
}

}  // extern "C"

namespace {

// Which parts of the scan area a message makes the kit redo.
struct Redo {
    bool xPosition = false, width = false, yPosition = false, length = false;
    bool keepValues = false;  // 837: only the ranges
    bool any() const { return xPosition || width || yPosition || length; }
};

Redo PartsToRedo(uint16_t message, int32_t lParam1) {
    Redo r;
    const uint16_t tag = static_cast<uint16_t>(static_cast<uint32_t>(lParam1) & 0xFFFFu);
    auto all = [&] { r.xPosition = r.width = r.yPosition = r.length = true; };
    switch (message) {
        case PIX_MSG_SET_LONG:
        case PIX_MSG_ZONE_PAPER:
            if (message == PIX_MSG_SET_LONG && static_cast<uint32_t>(lParam1) > 0xFFFFu) break;
            if (tag == 0 || tag == PIX_TAG_BITS_PER_SAMPLE || tag == PIX_TAG_SAMPLES_PER_PIXEL)
                all();
            if (tag == PIX_TAG_XPOSITION) r.width = true;
            if (tag == PIX_TAG_YPOSITION) r.length = true;
            break;
        case PIX_MSG_SET_RATIONAL:
            if (lParam1 == PIX_TAG_XRESOLUTION) all();
            if (lParam1 == PIX_TAG_YRESOLUTION) r.yPosition = r.length = true;
            break;
        case PIX_MSG_ZONE_REFRESH:
            all();
            r.keepValues = true;
            break;
        default:
            break;
    }
    return r;
}

int32_t ReadLong(void* hDriver, uint16_t tag, int32_t fallback) {
    int32_t value = 0;
    return PixSendHost(hDriver, PIX_MSG_GET_LONG, tag, reinterpret_cast<PixLParam>(&value)) == 0
               ? value
               : fallback;
}

// (Num + Denom / 2) / Denom of a resolution tag, 300 when Denom is 0 or the
// tag cannot be read.
int32_t ReadResolution(void* hDriver, uint16_t tag) {
    PIXRATUNION r{0, 0};
    if (PixSendHost(hDriver, PIX_MSG_GET_RATIONAL, tag, reinterpret_cast<PixLParam>(&r)) != 0 ||
        r.Denom == 0) {
        return 300;
    }
    return static_cast<int32_t>((int64_t{r.Num} + r.Denom / 2) / r.Denom);
}

void SetRange(void* hDriver, int32_t block, int32_t min, int32_t max, int32_t step) {
    const auto entry = [&](uint32_t index, int32_t value) {
        PixSendHost(hDriver, PIX_MSG_ENTRY_NUMBER,
                    static_cast<int32_t>((index << 16) | (static_cast<uint32_t>(block) & 0xFFFFu)),
                    value);
    };
    entry(PIX_RANGE_MIN, min);
    entry(PIX_RANGE_MAX, max);
    entry(PIX_RANGE_STEP, step);
}

// One axis: the position range and value, then the extent's range and value.
void RedoAxis(void* hDriver, bool position, bool extent, bool keepValues, int32_t positionBlock,
              int32_t extentBlock, uint16_t positionTag, uint16_t extentTag, int32_t step,
              int32_t maximum) {
    if (step <= 0) step = 1;
    int32_t start = ReadLong(hDriver, positionTag, 0);
    if (position && positionBlock != 0) {
        SetRange(hDriver, positionBlock, 0, ((maximum - step) / step) * step, step);
        if (!keepValues) {
            PixSendHost(hDriver, PIX_MSG_SET_LONG, positionTag, 0);
            start = 0;
        }
    }
    if (extent && extentBlock != 0) {
        SetRange(hDriver, extentBlock, step, maximum - start, step);
        if (!keepValues) PixSendHost(hDriver, PIX_MSG_SET_LONG, extentTag, maximum - start);
    }
}

bool g_busy = false;  // the zone handling is at work (sets re-enter through the host)

}  // namespace

extern "C" int32_t PixZoneDefaultMessage(void* hDriver, uint16_t iMessage, int32_t lParam1,
                                         PixLParam lParam2) {
    if (iMessage == PIX_MSG_INSTANCE) {
        if (!lParam2) {
            return PixStatus(PIX_ERR_BAD_ARGUMENT,
                             hDriver ? static_cast<PIXDRVHANDLE*>(hDriver)->Id : 0);
        }
        *reinterpret_cast<void**>(lParam2) = PixDefaultInstance;
        return 0;
    }
    if (g_busy) return PixDrvDefault2(hDriver, iMessage, lParam1, lParam2);
    const int32_t result = PixDrvDefault2(hDriver, iMessage, lParam1, lParam2);
    if (result < 0 || !hDriver) return result;
    const Redo redo = PartsToRedo(iMessage, lParam1);
    if (!redo.any()) return result;

    g_busy = true;
    if (iMessage == PIX_MSG_SET_RATIONAL && lParam1 == PIX_TAG_XRESOLUTION) {
        // The vertical resolution follows the horizontal one.
        PIXRATUNION x{0, 0};
        if (PixSendHost(hDriver, PIX_MSG_GET_RATIONAL, PIX_TAG_XRESOLUTION,
                        reinterpret_cast<PixLParam>(&x)) == 0) {
            PixSendHost(hDriver, PIX_MSG_SET_RATIONAL, PIX_TAG_YRESOLUTION,
                        reinterpret_cast<PixLParam>(&x));
        }
    }
    const int32_t xres = ReadResolution(hDriver, PIX_TAG_XRESOLUTION);
    const int32_t yres = ReadResolution(hDriver, PIX_TAG_YRESOLUTION);
    const int32_t samples = ReadLong(hDriver, PIX_TAG_SAMPLES_PER_PIXEL, 1);
    const int32_t bits = ReadLong(hDriver, PIX_TAG_BITS_PER_SAMPLE, 1);
    int32_t xstep = 0, xmax = 0, ystep = 0, ymax = 0;
    PixZoneGetChoices(samples, bits, xres, yres, &xstep, &xmax, &ystep, &ymax);
    RedoAxis(hDriver, redo.xPosition, redo.width, redo.keepValues, nXPOSITION, nIMAGEWIDTH,
             PIX_TAG_XPOSITION, PIX_TAG_IMAGE_WIDTH, xstep, xmax);
    RedoAxis(hDriver, redo.yPosition, redo.length, redo.keepValues, nYPOSITION, nIMAGELENGTH,
             PIX_TAG_YPOSITION, PIX_TAG_IMAGE_LENGTH, ystep, ymax);
    g_busy = false;
    return result;
}
