// Scan start, stop and calibration, and the small controls around a scan.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/buffers.h"
#include "core/command_set.h"
#include "core/commands.h"
#include "core/execute.h"
#include "core/library_exports.h"
#include "core/line_ring.h"
#include "core/state.h"
#include "scan/calibration.h"
#include "scan/gamma.h"
#include "scan/scan_state.h"

namespace lmaspi {

namespace {

inline constexpr uint32_t kCalibrationInfoTimeout = 30000;
inline constexpr uint32_t kScanTimeout = 60000;
inline constexpr uint8_t kScanDataByte = 0x01;
inline constexpr uint8_t kHostDataRun = 0x12;  // data over- or under-run
inline constexpr uint8_t kSenseUnitAttention = 6;
inline constexpr uint8_t kCalibrate = 1;
inline constexpr uint8_t kCalibrateUnlessSkipped = 2;

int32_t ReadFromScanner(uint8_t* into, uint32_t bytes, uint8_t dataType) {
    return ReadData(into, 0, bytes, dataType, kCalibrationInfoTimeout, SelectedAdapter,
                    static_cast<uint8_t>(SelectedID));
}

bool CalibrationDue(uint8_t status) {
    return status == kCalibrate || (status == kCalibrateUnlessSkipped &&
                                    (ScanOptions & kScanOptionSkipSuggestedCalib) == 0);
}

// Before SCAN: ask whether a calibration is due and run it. A failed
// READ here skips the calibration; only the calibration itself can fail.
bool CalibrateIfDue() {
    std::array<uint8_t, kCalibrationInfoBytes> raw{};
    if (FeatureFlags & kFeatureCalibrationStatus) {
        uint8_t status = 0;
        if (!ReadFromScanner(&status, 1, READ_CALIBRATION_STATE) || !CalibrationDue(status)) {
            return true;
        }
        if (!ReadFromScanner(raw.data(), kCalibrationInfoShortBytes, READ_CALIBRATION_STATUS)) {
            return true;
        }
        return RunShadingCalibration(ParseCalibrationInfo(raw)) != 0;
    }
    if (FeatureFlags & kFeatureCalibrationInfo) {
        if (!ReadFromScanner(raw.data(), kCalibrationInfoBytes, READ_CALIBRATION_STATUS)) {
            return true;
        }
        const CalibrationInfo info = ParseCalibrationInfo(raw);
        CalibrationFlags = info.CalibrationFlags;
        if (!CalibrationDue(info.CalibrationStatus)) return true;
        return RunShadingCalibration(info) != 0;
    }
    return true;
}

// The read state of ReadScan for a new page.
void ResetReadState() {
    LinesLeft = ScanLines;
    BlockRemaining = 0;
    BlockSize = 0;
    BlockBase = nullptr;
    RawRemaining = 0;
    RawBlockSize = 0;
    MapLineIndex = 0;
    RawBytesLeft = RawBytesTotal;
    if (LineAlignmentActive()) PrepareLineRing(LineBytes, false);
}

void StoreSense() {
    const SenseFields sense = SenseOf(CommandSRB.SenseArea);
    ErrorRecord.SenseKey = sense.key;
    ErrorRecord.SenseASC = sense.asc;
    ErrorRecord.SenseASCQ = sense.ascq;
}

enum class ScanAnswer { Started, UnitAttention, Refused };

// SCAN, built here on the pattern of the command routines: one data byte 0x01
// from CommandBuffer, no direction flag. Its result rule differs: host
// status 0x12 (data over- or under-run) is good. CHECK CONDITION stores the
// sense data; with UNIT ATTENTION the scanner did not execute the command.
ScanAnswer SendScanOnce() {
    if (SelectedID < 0 || SelectedID >= kTargetIndexes || CommandBuffer.empty()) {
        return ScanAnswer::Refused;
    }
    if (!CommandRecordFree()) return ScanAnswer::Refused;
    SRB_ExecSCSICmd& srb = CommandSRB;
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = 1;
    srb.SRB_BufPointer = CommandBuffer.data();
    srb.SRB_CDBLen = static_cast<uint8_t>(CommandTemplates.Scan.size());
    srb.SRB_Flags = SRB_EVENT_NOTIFY;
    std::memset(srb.CDBByte, 0, sizeof srb.CDBByte);
    std::copy(CommandTemplates.Scan.begin(), CommandTemplates.Scan.end(), srb.CDBByte);
    CommandBuffer[0] = kScanDataByte;
    srb.SRB_Target = TargetIDTable[static_cast<size_t>(SelectedID)];
    srb.SRB_HaId = SelectedAdapter;

    const uint32_t executed = ExecuteCommand(srb, kScanTimeout);
    if (executed == 0) return ScanAnswer::Refused;  // time-out: the sense fields stay
    const uint8_t host = srb.SRB_HaStat;
    const uint8_t target = srb.SRB_TargStat;
    // An ASPI error with both status bytes 0 would otherwise pass as good.
    if (executed != 1 && host == 0 && target == 0) return ScanAnswer::Refused;
    if (target == 0 && (host == 0 || host == kHostDataRun)) {
        ErrorRecord.SenseKey = ErrorRecord.SenseASC = ErrorRecord.SenseASCQ = 0;
        return ScanAnswer::Started;
    }
    if (target != STATUS_CHKCOND) return ScanAnswer::Refused;
    StoreSense();
    return ErrorRecord.SenseKey == kSenseUnitAttention ? ScanAnswer::UnitAttention
                                                       : ScanAnswer::Refused;
}

// A pending unit attention (after a reset, say) must not fail the page, but
// the scanner that reported it started nothing: whatever it still holds of an
// earlier page would be read as this one. So SCAN goes once more, and its
// second answer decides.
int32_t SendScan() {
    ScanAnswer answer = SendScanOnce();
    if (answer == ScanAnswer::UnitAttention) answer = SendScanOnce();
    return answer == ScanAnswer::Started ? 1 : 0;
}

}  // namespace

int32_t StartScan() {
    if (ScanInProgress == 1) return 0;  // already scanning: nothing changes
    ErrorRecord.ErrorCode = 0;
    CalibrationFlags = 0;
    if (!BuffersPresent()) return 0;  // before InitializeDriver: nothing to scan with
    // The last parameter set failed: the scanner holds no window for it, and a
    // page of the old window in the new geometry would be read as good.
    if (ParametersRefused) {
        ErrorRecord.ErrorCode = ERR_PARAMETERS_REFUSED;
        return 0;
    }
    if (!CalibrateIfDue()) return 0;
    if ((FeatureFlags & kFeatureToneDownload) && GammaPending && !RunToneTableStep()) return 0;
    // A scanner without tone tables never runs the step above; the host colour
    // matrix still needs the matrix forms of the colour tables.
    if (!(FeatureFlags & kFeatureToneDownload) && CurrentScanMode == 4 &&
        ActiveColorMatrix.Flag != 0) {
        BuildHostMatrixTables();
    }
    ResetReadState();
    ScanInProgress = SendScan() ? 1 : 0;
    return ScanInProgress;
}

int32_t StopScan() {
    ErrorRecord.ErrorCode = 0;
    if (ScanInProgress == 0) return 1;
    ScanInProgress = 0;
    return ReleaseUnit();
}

int32_t DoCalibration(uint8_t first, uint8_t second, uint8_t /*third: not used*/) {
    ErrorRecord.ErrorCode = 0;
    const uint8_t code = first == 0 ? 8 : (second == 0 ? 4 : 5);
    return ObjectPosition(code, SelectedAdapter, static_cast<uint8_t>(SelectedID));
}

int32_t FlatbedTransLightSwitch(uint8_t on) {
    ErrorRecord.ErrorCode = 0;
    if ((ScannerCapability & kCapabilityTransparencyLight) == 0) return 1;
    SCANPARAMETER parameter{};
    lmaspi::ResetScanner(&parameter);
    parameter.ScanMethod = on ? 2 : 0;
    parameter.Width = 32;
    parameter.Length = 1;
    parameter.PixelNum = 32;
    parameter.LineNum = 1;
    lmaspi::SetScanParameter(&parameter);
    if (FeatureFlags & kFeatureLightCycle) {
        StartScan();
        StopScan();
    }
    return 1;  // whatever the results were
}

int32_t SetSpeedMode(uint8_t mode) {
    SpeedMode = mode > 1 ? 1 : mode;
    return 1;
}

int32_t SlowDownScanSpeed() { return 1; }
int32_t SpeedUpScanSpeed() { return 1; }

}  // namespace lmaspi
