// Page acquisition: 1314 starts a page (tag values -> SCANPARAMETEREX ->
// SetScanParameter, tone table, StartScan), 1538 hands the image to the host
// through the transfer buffer, 1331 ends the page, 1540 asks the feeder for
// another sheet. Two nFunction bits carry a feeder batch from sheet to sheet:
// a scanner with capability bit 25 keeps its window and one with bit 24 its
// tone tables, so neither is sent again for the following sheets.
//
// Decisions:
// - Tag 1300 (paper source) is declared only for scanners with a feeder; when
//   it cannot be read the page comes from the flatbed.
// - A page whose line would be empty (BytePerLine 0: a line-art or 4-bit
//   width below 8 or 2 pixels) or longer than the transfer buffer, or a
//   resolution of 0, is refused with -4501 (parameters refused) before
//   anything is sent to the scanner; the batch state is cleared, so the next
//   page is set up in full.
// - The tone table lives in a module-level buffer, built whenever the page is
//   set up. A sheet that skips the set-up (bit 25) but not the tone download
//   (bit 24 clear) sends the table of the sheet that was set up last, the
//   batch's first sheet.
// - Only bit 0 of PhotometricInterpretation is taken into nFunction (value 1
//   inverts); other values must not touch the colour or batch bits.
// - 1538 with a null destination or a count of 0 delivers 0 bytes and calls
//   nothing. A read that fails abandons the rest of the page: once its
//   failure is reported, 1538 returns -4522. A 1538 whose page state
//   belongs to another transfer buffer (the connection was closed or
//   reopened since the page start) returns -4522 too.
// - A page start that fails leaves nothing to read: every 1538 after it
//   returns the failed start's status again (so a host that missed the 1314
//   result still learns why), until a page starts.
// - A 1538 that copied bytes into the host's buffer reports their count,
//   also when something failed on the way (ReadScan after the bytes held
//   were copied, the chained handle refusing them, the feeder status after
//   the last block); that failure is the result of the next 1538, and the
//   calls after it follow the page state. A chained handle's refusal is
//   reported with its error number and our handle's word.
// - The scan request is the extended record with the tags' X and Y
//   resolutions given exactly (ExtScanParam bits 15 and 12): derived from
//   pixel counts over lengths truncated to 1/300 inch they could come out
//   one or more dots per inch off (65 dpi would be scanned at 66). Positions
//   and lengths down the page use the Y resolution, across it the X one.
// - A scanner busy at SetScanParameter (code 164) is waited for in the wait
//   dialog (lumedra_dialogs.cpp), which sends the parameters again until the
//   scanner takes them; cancelled or not shown, the page start tries once
//   more itself. A page that gets through keeps its invert and colour bits,
//   which the failed attempts' CheckErrorMessage cleared with the batch state
//   (a colour page would otherwise send one tone table instead of three).
// - 1540 with a null address reports through nFunction only.
// - Outside a connection (no library bound, no transfer buffer) 1314 and 1540
//   fail with -4405 and 1538 returns -4522 (the -4405 of a page start tried
//   there, as after any failed start); 1331 only passes on.
#include <algorithm>
#include <cstring>

#include "lumedra.h"

namespace {

constexpr int32_t kSourceFeeder = 0;     // tag 1300: the feeder
constexpr int32_t kSourceFeederAlt = 3;  // tag 1300: the feeder (second form)
constexpr int32_t kSourceFlatbed = 2;    // tag 1300: the flatbed
constexpr uint16_t kMethodFeederOnly = ABILITY_METHOD_SHEET_FEEDER;  // ScannerAbilityEx.ScanMethod

constexpr uint8_t kScanFlatbed = SCANMETHOD_FLATBED;
constexpr uint8_t kScanFeeder = SCANMETHOD_FEEDER;

// The tone table of the page that was set up last (see above).
uint8_t PageGammaTable[256];
// The transfer buffer the read state was prepared for.
uint8_t* ReadBuffer = nullptr;
// The status of the last page start that failed (0 once a page started):
// every 1538 reports it, none hands out bytes.
int32_t StartFailure = 0;
// A failure met by a 1538 that still delivered bytes, for the next 1538.
int32_t PendingReadError = 0;

int32_t ReadTag(void* hDriver, uint16_t tag, int32_t fallback) {
    int32_t value = fallback;
    if (GetLong(hDriver, tag, &value) < 0) return fallback;
    return value;
}

// A resolution tag in dots per inch; 0 when it cannot be read or does not
// fit the request's 16 bits.
int32_t TagResolution(void* hDriver, uint16_t tag) {
    PIXRATUNION value{0, 1};
    if (GetRational(hDriver, tag, &value) < 0) return 0;
    const int32_t dpi = ResolutionValue(value);
    return dpi > 0 && dpi <= 0xFFFF ? dpi : 0;
}

bool LibraryBound() {
    return lpfnGetADFStatus && lpfnSetScanParameter && lpfnSetGammaTable && lpfnStartScan &&
           lpfnReadScan && lpfnStopScan;
}

int32_t LibraryError(void* hDriver) { return ErrorStatus(hDriver, CheckErrorMessage()); }

// Refuse the page: nothing is sent, the batch starts over.
int32_t RefusePage(void* hDriver) {
    nFunction &= ~(FN_BATCH_CONTINUES | FN_FEEDER_LOADED);
    ImageSize = 0;
    BlockData = 0;
    ReadBuffer = nullptr;
    return ErrorStatus(hDriver, LM_ERR_PARAMETERS);
}

// The page's source: the feeder when tag 1300 asks for it and it holds paper,
// else the flatbed (a feeder-only scanner without paper refuses the page).
// 0 or an error status.
int32_t ChooseSource(void* hDriver) {
    const int32_t source = ReadTag(hDriver, PIX_TAG_PAPER_SOURCE, kSourceFlatbed);
    uint8_t loaded = 0;
    if (!lpfnGetADFStatus(&loaded)) return LibraryError(hDriver);
    if (source == kSourceFeeder || source == kSourceFeederAlt) {
        if (loaded != 0) {
            ScanParam.ScanMethod = kScanFeeder;
        } else if (ScannerAbilityEx.ScanMethod == kMethodFeederOnly) {
            return ErrorStatus(hDriver, LM_ERR_NO_PAPER);
        } else {
            ScanParam.ScanMethod = kScanFlatbed;
        }
    } else {
        ScanParam.ScanMethod = kScanFlatbed;
    }
    ScanFromFeeder = ScanParam.ScanMethod == kScanFeeder ? 1 : 0;
    return 0;
}

// The area, 1/300 inch from pixels at the tags' resolutions: across at X,
// down at Y. The library gets both resolutions as they are (a width or length
// truncated to 1/300 inch would shift the ones it derives). 0, or the page
// refused for a resolution that cannot be read.
int32_t SetArea(void* hDriver) {
    const int32_t xRes = TagResolution(hDriver, PIX_TAG_XRESOLUTION);
    const int32_t yRes = TagResolution(hDriver, PIX_TAG_YRESOLUTION);
    if (xRes <= 0 || yRes <= 0) return RefusePage(hDriver);
    const int32_t x = ReadTag(hDriver, PIX_TAG_XPOSITION, 0);
    const int32_t y = ReadTag(hDriver, PIX_TAG_YPOSITION, 0);
    const int32_t width = ReadTag(hDriver, PIX_TAG_IMAGE_WIDTH, 0);
    const int32_t length = ReadTag(hDriver, PIX_TAG_IMAGE_LENGTH, 0);
    ScanParam.Top = static_cast<uint16_t>(y * 300 / yRes);
    ScanParam.Left = static_cast<uint16_t>(x * 300 / xRes);
    ScanParam.PixelNum = static_cast<uint16_t>(width);
    ScanParam.Width = static_cast<uint16_t>(width * 300 / xRes);
    ScanParam.LineNum = static_cast<uint16_t>(length);
    ScanParam.Length = static_cast<uint16_t>(length * 300 / yRes);
    if (ScanParam.ScanMethod == kScanFlatbed &&
        ScanParam.Length > ScannerAbilityEx.FlatbedMaxLength) {
        ScanParam.Length = ScannerAbilityEx.FlatbedMaxLength;
        ScanParam.LineNum = static_cast<uint16_t>(int32_t{ScanParam.Length} * yRes / 300);
    }
    ScanParam.ExtScanParam = EXT_RECORD_EXTENDED | EXT_GIVEN_RESOLUTION;
    ScanParam.XResolution = static_cast<uint16_t>(xRes);
    ScanParam.YResolution = static_cast<uint16_t>(yRes);
    return 0;
}

// Inversion, grey pages only: bit 0 of PhotometricInterpretation.
void SetInversion(void* hDriver) {
    nFunction &= ~FN_INVERT;
    if (ReadTag(hDriver, PIX_TAG_SAMPLES_PER_PIXEL, 1) != 1) return;
    if (ReadTag(hDriver, PIX_TAG_BITS_PER_SAMPLE, 1) <= 1) return;
    const int32_t photometric = ReadTag(hDriver, PIX_TAG_PHOTOMETRIC, 0);
    nFunction |= static_cast<uint32_t>(photometric) & FN_INVERT;
}

// Brightness and contrast: in the tone table, or in the scanner when it
// applies them itself (the table then only inverts).
void SetTone(void* hDriver) {
    const int32_t brightness = ReadTag(hDriver, PIX_TAG_BRIGHTNESS, 128);
    int32_t contrast = ReadTag(hDriver, PIX_TAG_CONTRAST, 128);
    if (contrast == 0) contrast = 128;
    ScanParam.Highlight = 255;
    ScanParam.Shadow = 0;
    const int32_t invert = (nFunction & FN_INVERT) ? 1 : 0;
    if (ScannerAbilityEx.ScannerCapability & CAP_SCANNER_TONE) {
        BuildGammaTable(PageGammaTable, 128, 128, invert);
        ScanParam.Brightness = static_cast<int8_t>(brightness - 128);
        ScanParam.Contrast = static_cast<int8_t>(contrast - 128);
    } else {
        BuildGammaTable(PageGammaTable, brightness, contrast, invert);
        ScanParam.Brightness = 0;
        ScanParam.Contrast = 0;
    }
}

// The image mode from samples and bits, and the line's length in bytes.
void SetImageMode(void* hDriver) {
    if (ReadTag(hDriver, PIX_TAG_SAMPLES_PER_PIXEL, 1) > 1) {
        nFunction |= FN_COLOUR;
        ScanParam.ScanMode = SCANMODE_COLOR;
        ScanParam.BitsPerPixel = 24;
        BytePerLine = uint32_t{ScanParam.PixelNum} * 3;
        return;
    }
    nFunction &= ~FN_COLOUR;
    const int32_t bits = ReadTag(hDriver, PIX_TAG_BITS_PER_SAMPLE, 1);
    if (bits > 4) {
        ScanParam.ScanMode = SCANMODE_GRAY;
        ScanParam.BitsPerPixel = 8;
        BytePerLine = ScanParam.PixelNum;
    } else if (bits >= 2) {
        ScanParam.ScanMode = SCANMODE_GRAY;
        ScanParam.BitsPerPixel = 4;
        BytePerLine = ScanParam.PixelNum / 2u;
    } else {
        ScanParam.ScanMode = ScanParam.HTPatternNo == 0 ? SCANMODE_LINEART : SCANMODE_HALFTONE;
        ScanParam.BitsPerPixel = 1;
        BytePerLine = ScanParam.PixelNum / 8u;
    }
}

// SetScanParameter; a busy scanner is waited for in the wait dialog. 0 or an
// error status.
int32_t SendParameters(void* hDriver) {
    if (lpfnSetScanParameter(ScanRecord())) return 0;
    // The page's own bits survive the wait's CheckErrorMessage; the batch
    // state does not.
    const uint32_t page = nFunction & (FN_INVERT | FN_COLOUR);
    int32_t error = CheckErrorMessage();
    if (error != LM_ERR_WAIT_RETRY) return ErrorStatus(hDriver, error);
    error = ShowWaitDialog(ScanRecord());
    if (error == LM_ERR_WAIT_RETRY)
        error = lpfnSetScanParameter(ScanRecord()) ? 0 : LM_ERR_PARAMETERS;
    if (error != 0) return ErrorStatus(hDriver, error);
    nFunction |= page;
    return 0;
}

// The set-up of a page: the page's parameters from the tags, the tone
// table, SetScanParameter. 0 or an error status.
int32_t SetUpPage(void* hDriver) {
    int32_t status = ChooseSource(hDriver);
    if (status == 0) status = SetArea(hDriver);
    if (status != 0) return status;
    SetInversion(hDriver);
    SetTone(hDriver);
    SetImageMode(hDriver);
    if (BytePerLine == 0 || BytePerLine > kTransferBufferSize) return RefusePage(hDriver);

    // A feeder sheet without an offset is centred.
    if (ScanParam.ScanMethod == kScanFeeder && ScanParam.Left == 0) {
        const int32_t left = (int32_t{ScannerAbilityEx.ADFMaxWidth} - ScanParam.Width) / 2;
        ScanParam.Left = static_cast<uint16_t>(left > 0 ? left : 0);
    }
    ScanParam.ScanSpeed = 1;
    ScanParam.ColorFilter = 2;
    return SendParameters(hDriver);
}

// The page start proper, on a cleared read state. 0 or an error status.
int32_t BeginPage(void* hDriver) {
    if (!LibraryBound() || !lpData) return ErrorStatus(hDriver, LM_ERR_NO_SCANNER);
    const uint32_t capability = ScannerAbilityEx.ScannerCapability;
    const bool batch = (nFunction & FN_BATCH_CONTINUES) != 0;
    if (!(batch && (capability & CAP_BATCH_KEEPS_WINDOW))) {
        const int32_t status = SetUpPage(hDriver);
        if (status != 0) return status;
    } else if (BytePerLine == 0 || BytePerLine > kTransferBufferSize) {
        return RefusePage(hDriver);  // no page was ever set up for this batch
    }

    if (!(batch && (capability & CAP_BATCH_KEEPS_TONES))) {
        if (nFunction & FN_COLOUR) {
            for (uint8_t channel = 1; channel <= 3; ++channel) {
                lpfnSetGammaTable(PageGammaTable, channel, 256);
            }
        } else {
            lpfnSetGammaTable(PageGammaTable, 0, 256);
        }
    }
    if (!lpfnStartScan()) return LibraryError(hDriver);
    ImageSize = uint32_t{ScanParam.LineNum} * BytePerLine;
    ScanSize = static_cast<uint16_t>(kTransferBufferSize / BytePerLine * BytePerLine);
    lpDataPtr = lpData;
    BlockData = 0;
    ReadBuffer = lpData;
    return 0;
}

// The bytes of the current page into `destination`: those held first, then a
// fresh block from the library when they do not reach. Returns the count
// copied; a failed ReadScan leaves its status in *error and abandons the rest
// of the page (the bytes held are still copied).
uint32_t FetchBytes(void* hDriver, uint8_t* destination, uint32_t n, int32_t* error) {
    if (BlockData >= n) {
        std::memcpy(destination, lpDataPtr, n);
        lpDataPtr += n;
        BlockData = static_cast<uint16_t>(BlockData - n);
        return n;
    }
    const uint32_t held = BlockData;
    std::memcpy(destination, lpDataPtr, held);
    BlockData = 0;
    if (ImageSize == 0) return held;  // the page's last bytes
    if (ImageSize < ScanSize) ScanSize = static_cast<uint16_t>(ImageSize);
    uint8_t readStatus = 0;
    if (!lpfnReadScan(&readStatus, lpData, ScanSize)) {
        ImageSize = 0;
        BlockData = 0;
        *error = LibraryError(hDriver);
        return held;
    }
    lpDataPtr = lpData;
    if (ScanSize == ImageSize) {
        ImageSize = 0;
    } else {
        ImageSize -= ScanSize;
    }
    // Never more than the bytes held: a larger request is cut.
    n = std::min<uint32_t>(n, held + ScanSize);
    const uint32_t fresh = n - held;
    std::memcpy(destination + held, lpDataPtr, fresh);
    lpDataPtr += fresh;
    BlockData = static_cast<uint16_t>(held + ScanSize - n);
    return n;
}

// A refusal of the chained handle as an ISIS error number: the number itself
// when it answered with a bare one, else the error word of its status.
int32_t ChainedError(int32_t result) {
    if (result >= INT16_MIN) return result;
    return PixStatusError(result);
}

}  // namespace

int32_t StartPage(void* hDriver) {
    // Nothing of an earlier page is handed out once a page start was asked.
    ImageSize = 0;
    BlockData = 0;
    ReadBuffer = nullptr;
    PendingReadError = 0;
    StartFailure = BeginPage(hDriver);
    return StartFailure;
}

int32_t ReadData(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    if (StartFailure != 0) return StartFailure;
    if (PendingReadError != 0) {
        const int32_t error = PendingReadError;
        PendingReadError = 0;
        return error;
    }
    uint8_t* const destination = reinterpret_cast<uint8_t*>(lParam2);
    const uint32_t wanted = static_cast<uint32_t>(lParam1) & 0xFFFFu;
    if (wanted == 0 || !destination) return 0;
    if (!lpData || lpData != ReadBuffer || !lpfnReadScan) {
        ImageSize = 0;
        BlockData = 0;
    }
    if (ImageSize == 0 && BlockData == 0) return ErrorStatus(hDriver, LM_ERR_NO_DATA);

    int32_t error = 0;
    const uint32_t n = FetchBytes(hDriver, destination, wanted, &error);
    if (n == 0) return error;
    // Bytes that reached the host's buffer are reported; a failure on the
    // way comes with the next 1538.
    auto* handle = static_cast<PIXDRVHANDLE*>(hDriver);
    if (handle->Chained.hData && handle->Chained.lpCode) {
        const int32_t passed = handle->Chained.lpCode(handle->Chained.hData, PIX_MSG_READ_DATA,
                                                      static_cast<int32_t>(n), lParam2);
        if (passed < 0 && error == 0) error = ErrorStatus(hDriver, ChainedError(passed));
    }
    if (ImageSize == 0 && ScanFromFeeder) {
        uint8_t loaded = 0;
        if (!lpfnGetADFStatus(&loaded) && error == 0) {
            error = ErrorStatus(hDriver, LM_ERR_FEEDER_STATUS);
        }
    }
    PendingReadError = error;
    return static_cast<int32_t>(n);
}

int32_t EndPage(void* hDriver, int32_t lParam1, PixLParam lParam2) {
    if (nFunction & FN_FEEDER_LOADED) nFunction |= FN_BATCH_CONTINUES;
    if (lpfnStopScan) lpfnStopScan();
    return PixZoneDefaultMessage(hDriver, PIX_MSG_END_PAGE, lParam1, lParam2);
}

int32_t NextPage(void* hDriver, PixLParam lParam2) {
    if (!lpfnGetADFStatus) return ErrorStatus(hDriver, LM_ERR_NO_SCANNER);
    uint8_t loaded = 0;
    if (!lpfnGetADFStatus(&loaded)) return LibraryError(hDriver);
    auto* answer = reinterpret_cast<int32_t*>(lParam2);
    if (loaded != 0) {
        if (answer) *answer = 2;
        nFunction |= FN_FEEDER_LOADED;
    } else {
        if (answer) *answer = 1;
        nFunction &= ~(FN_BATCH_CONTINUES | FN_FEEDER_LOADED);
    }
    return 0;
}
