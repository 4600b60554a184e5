// The operations behind the library's exports (the exported functions of
// exports.cpp only forward to these), grouped by where they are built.
#pragma once

#include <cstdint>

#include "core/lifecycle.h"
#include "lmaspi32.h"

namespace lmaspi {

// core/discovery.cpp
int32_t InitializeScanner();
// Through its export this returns 0 without running until InitializeDriver has succeeded, as for
// each name absent from kRunWithoutDriver.
int32_t ResetScanner(SCANPARAMETER* parameter);
// core/selection_dialog.cpp
int32_t ChooseScanner(LMASPI32_WINDOW parent);

// scan/parameters.cpp
int32_t SetScanParameter(SCANPARAMETER* parameter);
// scan/start_stop.cpp
int32_t StartScan();
int32_t StopScan();
int32_t DoCalibration(uint8_t first, uint8_t second, uint8_t third);
int32_t FlatbedTransLightSwitch(uint8_t on);
int32_t SetSpeedMode(uint8_t mode);
int32_t SlowDownScanSpeed();
int32_t SpeedUpScanSpeed();
// scan/transfer.cpp
int32_t ReadScan(uint8_t* status, uint8_t* buffer, uint32_t count);
// scan/feeder.cpp
int32_t GetADFStatus(uint8_t* status);
// The export macros turn this name into a string that is looked up in kRunWithoutDriver, so
// renaming the operation and its export without that list would put it behind the DriverReady
// check.
int32_t DoPaperFeed();
int32_t GetEOPStatus();
int32_t GetEOPStatusEx(uint8_t* status);
int32_t SetPrintPortMode(uint8_t mode);
// scan/gamma.cpp
int32_t SetGammaTable(uint8_t* table, uint8_t channel, uint16_t size);

// device/ability.cpp
int32_t GetScannerAbility(SCANNERABILITY* ability);
int32_t GetScannerAbilityEx(SCANNERABILITYEX* ability);
// device/status.cpp
int32_t GetScannerStatus(uint8_t* Addres, uint8_t* PType, uint8_t* SMode, uint8_t* ErrByte);
// The entry guard writes ERR_BUSY through the fourth argument by position, cast to the type it
// points to, so the code must stay fourth; here that is int32_t, in GetScannerStatus uint8_t.
int32_t GetScannerStatusEx(uint8_t* Addres, uint8_t* PType, uint8_t* SMode, int32_t* ErrCode);
// device/lamp_buttons.cpp
int32_t LampOn();
int32_t LampOff();
int32_t ResetPushButton();
int32_t ReadPushButton(uint8_t* data);
int32_t InitialButton(BUTTONINFO* info);
// Passes the entry guard without a ready driver, while the export of ReadPushButton returns 0 in
// that state.
int32_t CheckPushButton(uint16_t* code);
int32_t SetPowerSaveTime(uint16_t time);
// device/color_matrix.cpp
int32_t SetColorMatrix(COLORMATRIX* matrix);
// device/flash.cpp
int32_t ReadFlashRAMInfo(FLASHRAMINFO* info);
int32_t ReadFlashRAMData(uint8_t* data, uint32_t length, uint8_t select);
int32_t WriteFlashRAMData(uint8_t* data, uint32_t length, uint8_t select);

}  // namespace lmaspi
