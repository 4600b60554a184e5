// The byte positions of the records the library exchanges with other
// modules: a change here breaks every client built against the old layout.
#include <cstddef>

#include "lmaspi32.h"

namespace {

// These checks run at compile time only. They pin selected fields, so swapping two fields of equal
// size between two checked offsets would still pass.
static_assert(sizeof(SCANPARAMETER) == 42);
static_assert(offsetof(SCANPARAMETER, PixelNum) == 8);
static_assert(offsetof(SCANPARAMETER, ScanMode) == 12);
static_assert(offsetof(SCANPARAMETER, Contrast) == 16);
static_assert(offsetof(SCANPARAMETER, ColorFilter) == 21);
static_assert(offsetof(SCANPARAMETER, ExtScanParam) == 24);
static_assert(offsetof(SCANPARAMETER, BExposure) == 30);
// With the total of 42, this leaves 10 bytes from Reserved to the end of the record.
static_assert(offsetof(SCANPARAMETER, Reserved) == 32);

// A size is a multiple of its type's alignment, so the odd 69 together with the 16-bit and wider
// fields depends on the record being packed; default alignment would add padding.
static_assert(sizeof(SCANPARAMETEREX) == 69);
// The same offset as in SCANPARAMETER, so ExtScanParam is found at byte 24 in both records.
static_assert(offsetof(SCANPARAMETEREX, ExtScanParam) == 24);
static_assert(offsetof(SCANPARAMETEREX, XResolution) == 32);
static_assert(offsetof(SCANPARAMETEREX, YResolution) == 34);
static_assert(offsetof(SCANPARAMETEREX, OptionIndex) == 36);
static_assert(offsetof(SCANPARAMETEREX, WindowExtra) == 37);
// The matrix area runs from 41 up to Unused at 61, which is 20 bytes, and so is not a COLORMATRIX
// of 38 bytes.
static_assert(offsetof(SCANPARAMETEREX, ColorMatrix) == 41);
static_assert(offsetof(SCANPARAMETEREX, Unused) == 61);

static_assert(sizeof(SCANNERABILITY) == 44);
static_assert(offsetof(SCANNERABILITY, FirmwareVersion) == 8);
static_assert(offsetof(SCANNERABILITY, OpticalRes) == 12);
static_assert(offsetof(SCANNERABILITY, DataWidth) == 18);
static_assert(offsetof(SCANNERABILITY, ScanMethod) == 21);
static_assert(offsetof(SCANNERABILITY, FlatbedMaxWidth) == 22);
static_assert(offsetof(SCANNERABILITY, ADFMaxLength) == 28);
static_assert(offsetof(SCANNERABILITY, Reserved2) == 30);
static_assert(offsetof(SCANNERABILITY, Invert) == 33);
static_assert(offsetof(SCANNERABILITY, Reserved3) == 34);

// The fields ahead of Model are held only as a block of 12 bytes; their order within it is not
// checked.
static_assert(offsetof(SCANNERABILITYEX, Model) == 12);
static_assert(offsetof(SCANNERABILITYEX, FirmwareVersion) == 32);
static_assert(offsetof(SCANNERABILITYEX, PortType) == 40);
static_assert(offsetof(SCANNERABILITYEX, PortAddress) == 52);
static_assert(offsetof(SCANNERABILITYEX, HalftoneIndex) == 60);
static_assert(offsetof(SCANNERABILITYEX, ScannerCapability) == 68);
static_assert(offsetof(SCANNERABILITYEX, DriverFunctionSupport) == 72);
static_assert(offsetof(SCANNERABILITYEX, ReserveA) == 76);
static_assert(offsetof(SCANNERABILITYEX, FlatbedMaxWidth) == 80);
static_assert(offsetof(SCANNERABILITYEX, OpticalRes) == 88);
static_assert(offsetof(SCANNERABILITYEX, MaxColorYRes) == 96);
static_assert(offsetof(SCANNERABILITYEX, ImageType) == 98);
static_assert(offsetof(SCANNERABILITYEX, ReserveB) == 102);
static_assert(offsetof(SCANNERABILITYEX, ChannelsPerPixel) == 104);
static_assert(offsetof(SCANNERABILITYEX, LineartPixelBound) == 108);
static_assert(offsetof(SCANNERABILITYEX, ErrorDiffusionPixelBound) == 112);
static_assert(offsetof(SCANNERABILITYEX, Reserve) == 113);
// Reserve starts at 113, so 31 bytes remain up to 144. A field taken out of that space must shrink
// it by the same amount.
static_assert(sizeof(SCANNERABILITYEX) == 144);

static_assert(sizeof(COLORMATRIX) == 38);
static_assert(offsetof(COLORMATRIX, m11) == 2);
// Nine coefficients of four bytes follow a two-byte start: the ninth lies at 2 + 8 * 4 = 34 and
// ends at 38, the record size.
static_assert(offsetof(COLORMATRIX, m33) == 34);

static_assert(sizeof(BUTTONINFO) == 8);
static_assert(offsetof(BUTTONINFO, Buttons) == 6);

static_assert(sizeof(FLASHRAMINFO) == 40);
static_assert(offsetof(FLASHRAMINFO, Value) == 2);
// Value spans 32 bytes, from 2 to 34, and 6 bytes are left from Trailer to the end at 40.
static_assert(offsetof(FLASHRAMINFO, Trailer) == 34);

}  // namespace
