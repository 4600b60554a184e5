/*
 * Loads the constant bytes of the shared command templates and picks the window descriptor length.
 * Command routines later write their variable bytes into these same templates, so
 * InitCommandTemplates has to run before the first command is sent.
 */
#include "core/command_set.h"

#include "core/state.h"

namespace lmaspi {

CommandTemplateSet CommandTemplates;

void InitCommandTemplates() {
    CommandTemplateSet& t = CommandTemplates;
    t.TestUnitReady = kTestUnitReadyCdb;
    t.Inquiry = kInquiryCdb;
    t.ReserveUnit = kReserveUnitCdb;
    t.ReleaseUnit = kReleaseUnitCdb;
    t.Scan = kScanCdb;
    t.FeederStatus = kFeederStatusCdb;
    t.SetWindow = kSetWindowCdb;
    t.Read = kReadCdb;
    t.Send = kSendCdb;
    t.ObjectPosition = kObjectPositionCdb;
    PackSetWindow(t.SetWindow, t.WindowHeader, kWindowBasic);
    t.WindowDescriptor[40] = kDescriptorByte40;
    t.WindowDescriptor[41] = kDescriptorByte41;
}

uint16_t WindowDescriptorLength(uint32_t deviceKind, uint32_t scannerCapability) {
    // Tested first, so a scanner with both flags gets 63, not 58.
    if (deviceKind & DK_EXTENDED) return kWindowExtended;
    if (scannerCapability & kCapabilityExposureFields) return kWindowExposure;
    return kWindowBasic;
}

}  // namespace lmaspi
