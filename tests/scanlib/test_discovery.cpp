// Discovery and initialisation: InitializeScanner over the simulated bus
// (probing, names, DeviceKind, the selection rule and lmdrv32.ini, the
// starting tone tables, its failures), InquireAdapter and ResetScanner.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "core/aspi_binding.h"
#include "core/buffers.h"
#include "core/command_set.h"
#include "core/discovery.h"
#include "core/library_exports.h"
#include "core/state.h"
#include "discovery_fixture.h"
#include "lmplat/control.h"
#include "test_env.h"

namespace {

using namespace scantest;
namespace lm = lmaspi;

// The three kinds nest, each adding one flag to the one before, so an exact comparison also shows
// that no further flag was set.
constexpr uint32_t kScanner = lm::DK_SCANNER;
constexpr uint32_t kExtended = lm::DK_SCANNER | lm::DK_EXTENDED;
constexpr uint32_t kButtons = lm::DK_SCANNER | lm::DK_EXTENDED | lm::DK_BUTTONS;

// Reads up to the first NUL but never past the entry, so a name that fills its entry without a
// terminator is still bounded. Trailing blanks are kept, which is why the expected device names
// below carry their padding.
std::string NameAt(std::span<uint8_t> entry) {
    return std::string(reinterpret_cast<const char*>(entry.data()),
                       strnlen(reinterpret_cast<const char*>(entry.data()), entry.size()));
}
std::string DeviceNameOf(int a, int i) { return NameAt(lm::DeviceNameAt(a, i)); }
std::string AdapterNameOf(int a) { return NameAt(lm::AdapterNameAt(a)); }

// Keeps byte 0 of each CDB as two hex digits, in log order: an INQUIRY becomes "12" and a TEST
// UNIT READY "00".
std::vector<std::string> Opcodes(int a, int t) {
    std::vector<std::string> ops;
    for (const LoggedCommand& c : DeviceCommands(a, t)) ops.push_back(c.cdb.substr(0, 2));
    return ops;
}

class InitializeScannerTest : public DiscoveryTest {};

TEST_F(InitializeScannerTest, ProbesIndexesOneToSixOfEveryAdapter) {
    // Adapter 1 has no identifier line, so its expected name further down is the one the simulated
    // bus supplies. Targets 2 and 3 of adapter 0 put a scanner beside a disk, which must not be
    // taken for one.
    Bus(2,
        "[adapter0]\nidentifier=FIRST CARD\ntarget0=scanner:m3600f\ntarget2=scanner:m3300\n"
        "target3=disk\n[adapter1]\ntarget4=scanner:m2200d\ntarget6=scanner:c700\n");
    // A stale error is planted so that the 0 checked afterwards shows that a successful call
    // clears it.
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    ASSERT_EQ(lm::InitializeScanner(), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_EQ(lm::AdapterCount, 2);

    using Row = std::array<uint32_t, lm::kTargetSlots>;
    // The column is the target number. Comparing whole rows also requires 0 at the disk, at the
    // empty targets and in slots 0 and 7, which are not probed.
    EXPECT_EQ(lm::DeviceKind[0], (Row{0, 0, kExtended, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lm::DeviceKind[1], (Row{0, 0, 0, 0, kButtons, 0, kScanner, 0}));
    // The last scanner found: highest adapter, highest index.
    EXPECT_EQ(lm::SelectedAdapter, 1);
    // With scanners at 0/2, 1/4 and 1/6, only the last-found rule gives 1/6: first found would
    // give 0/2, and the first on the last adapter 1/4.
    EXPECT_EQ(lm::SelectedID, 6);

    EXPECT_EQ(AdapterNameOf(0), "FIRST CARD");
    EXPECT_EQ(AdapterNameOf(1), "LMSIM BUS 1");
    // An empty name and "None" differ: the entry stays empty when the position was never probed,
    // and becomes "None" when the probe found no scanner there.
    EXPECT_EQ(DeviceNameOf(0, 0), "");  // never probed
    EXPECT_EQ(DeviceNameOf(0, 7), "");
    EXPECT_EQ(DeviceNameOf(0, 1), "None");
    EXPECT_EQ(DeviceNameOf(0, 3), "None");  // a disk
    // The name is 26 characters: the 8-character INQUIRY vendor field, two blanks, then the
    // 16-character product field, both with their padding. The terminator is therefore expected at
    // index 26.
    EXPECT_EQ(DeviceNameOf(0, 2), "LUMEDRA   Quillon M3300   ");
    EXPECT_EQ(lm::DeviceNameAt(0, 2)[26], 0);
    EXPECT_EQ(DeviceNameOf(1, 4), "LUMEDRA   Quillon M2200D  ");

    // A scanner position sees INQUIRY, TEST UNIT READY, INQUIRY; target 0 nothing.
    EXPECT_EQ(Opcodes(0, 2), (std::vector<std::string>{"12", "00", "12"}));
    // A disk is dropped after the first INQUIRY; only a position that answered as a scanner gets
    // the two further commands.
    EXPECT_EQ(Opcodes(0, 3), (std::vector<std::string>{"12"}));
    EXPECT_TRUE(DeviceLog(0, 0).empty());
}

TEST_F(InitializeScannerTest, ScannerAtTargetZeroIsNeverFound) {
    Bus(1, "[adapter0]\ntarget0=scanner:m3600f\n");
    // With one adapter on the bus discovery could not choose 3 itself, so finding 3 afterwards
    // means that the value was left alone.
    lm::SelectedAdapter = 3;
    EXPECT_EQ(lm::InitializeScanner(), 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_NO_SCANNER);
    // Unlike the adapter, the index is reset by a search that finds nothing. A maintainer must
    // therefore test SelectedID, not SelectedAdapter, to learn whether a scanner is selected.
    EXPECT_EQ(lm::SelectedID, -1);
    EXPECT_EQ(lm::SelectedAdapter, 3);  // changes only when a scanner is found
    EXPECT_TRUE(DeviceLog(0, 0).empty());
}

TEST_F(InitializeScannerTest, NoScannerGivesErrorNoScanner) {
    // Covers three ways to have no scanner: a disk, a device of another type, and an adapter with
    // nothing attached.
    Bus(2, "[adapter0]\ntarget1=disk\ntarget2=device:3\n[adapter1]\n");
    EXPECT_EQ(lm::InitializeScanner(), 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_NO_SCANNER);
    EXPECT_EQ(lm::SelectedID, -1);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(DeviceNameOf(1, i), "None") << i;
}

// Each step of the probes of one adapter runs side by side: on the virtual
// clock a discovery takes one bus latency per adapter for the first
// INQUIRYs, and where scanners answered one more for their TEST UNIT READYs
// and one for their counting INQUIRYs, however many there are; an INQUIRY
// that never ends gives up exactly when its 5000 ms have passed, the others
// meanwhile answered.
TEST_F(InitializeScannerTest, EachStepOfAnAdapterRunsSideBySide) {
    const struct {
        const char* bus;
        int adapters;
        const char* fault;
        uint32_t ms;
    } cases[] = {
        {"[adapter0]\ntarget2=scanner:m3600f\n", 1, nullptr, 3 * 20},
        {"[adapter0]\ntarget1=scanner:m3600f\ntarget2=scanner:m3300\ntarget6=scanner:c700\n", 1,
         nullptr, 3 * 20},
        {"[adapter0]\ntarget1=scanner\ntarget2=scanner\ntarget3=scanner\ntarget4=scanner\n"
         "target5=scanner\ntarget6=scanner\n[adapter1]\ntarget3=scanner:c700\n",
         2, nullptr, 2 * 3 * 20},
        {"[adapter0]\ntarget3=disk\n[adapter1]\n[adapter2]\ntarget5=scanner:m2400f\n", 3, nullptr,
         20 + 20 + 3 * 20},
        {"[adapter0]\ntarget1=scanner:m3600f\ntarget4=scanner:m3300\n", 1,
         "dev 0 1 fault 12 hang count=1", 5000 + 2 * 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bus);
        Bus(c.adapters, c.bus);
        Sim("latency 20");
        if (c.fault) Sim(c.fault);
        const uint32_t before = plat_tick_count();
        ASSERT_EQ(lm::InitializeScanner(), 1);
        EXPECT_EQ(plat_tick_count() - before, c.ms);
    }
    EXPECT_EQ(lm::DeviceKind[0][1], 0u) << "the INQUIRY that never ended";
    EXPECT_NE(lm::DeviceKind[0][4], 0u);
    EXPECT_EQ(Opcodes(0, 4), (std::vector<std::string>{"12", "00", "12"}));
    EXPECT_EQ(Sim("pending"), "0") << "withdrawn";
}

// The answers of a batch are judged in the order the probes always ran, so
// the error record ends as it did: the refusal at index 2 comes after the
// scanner at index 1 was found, and the empty positions after it leave it.
TEST_F(InitializeScannerTest, ErrorRecordEndsAsTheProbesRanInTurn) {
    Bus(1, "[adapter0]\ntarget1=scanner:m3600f\ntarget2=scanner:m3300\n");
    Sim("dev 0 2 fault 12 check 05/24/00 count=1");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    EXPECT_EQ(lm::SelectedID, 1);
    EXPECT_EQ(lm::DeviceKind[0][2], 0u);
    EXPECT_EQ(Opcodes(0, 2), (std::vector<std::string>{"12"}));
    EXPECT_EQ(lm::ErrorRecord.SenseKey, 5);
    EXPECT_EQ(lm::ErrorRecord.SenseASC, 0x24);
    EXPECT_EQ(lm::ErrorRecord.SenseASCQ, 0);
}

TEST_F(InitializeScannerTest, ScannerFailingTheSecondInquiryIsNotRecorded) {
    Bus(1, "[adapter0]\ntarget1=scanner:m3300\ntarget3=scanner:m2400f\n");
    // after=1 lets the first INQUIRY through and count=1 refuses just the next one, so the
    // position is first taken for a scanner and then fails when its data is read again.
    Sim("dev 0 3 fault 12 check 05/24/00 count=1 after=1");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    EXPECT_EQ(Opcodes(0, 3), (std::vector<std::string>{"12", "00", "12"}));
    EXPECT_EQ(lm::DeviceKind[0][3], 0u);
    EXPECT_EQ(DeviceNameOf(0, 3), "None");
    // Target 3 would win as the highest index, but a position that was not recorded takes no part
    // in the selection, so target 1 stands.
    EXPECT_EQ(lm::SelectedID, 1);

    // Alone on the bus it leaves no scanner at all.
    Bus(1, "[adapter0]\ntarget3=scanner:m2400f\n");
    // The single refusal was used up in the first run, so it has to be set again for this bus.
    Sim("dev 0 3 fault 12 check 05/24/00 count=1 after=1");
    EXPECT_EQ(lm::InitializeScanner(), 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_NO_SCANNER);
}

// The rest of a short INQUIRY is 0, not what an earlier probe left in the
// command buffer: the extended flags of the scanner before it do not carry over.
TEST_F(InitializeScannerTest, ShortInquiryAfterAnExtendedOne) {
    // The order matters: targets are probed upwards, so the scanner with both extra flags must
    // come first for its bytes to be the ones a short answer could inherit.
    Bus(1, "[adapter0]\ntarget1=scanner:m3600f\ntarget2=scanner:bad-short\n");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    // Confirms that the first probe really set the extra flags; without this the check on target 2
    // would prove nothing.
    EXPECT_EQ(lm::DeviceKind[0][1], kButtons);
    EXPECT_EQ(lm::DeviceKind[0][2], kScanner);
    EXPECT_EQ(DeviceNameOf(0, 2), "LUMEDRA   Quillon C700    ");
}

TEST_F(InitializeScannerTest, DeviceKindFlagsOfEachModel) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"c700", kScanner},      {"c710", kScanner},      {"c900d", kScanner},
        {"m1100f", kScanner},    {"p180", kScanner},      {"m1200", kScanner},
        {"m2300", kScanner},     {"m2400f", kExtended},   {"m3600", kButtons},
        {"m3600f", kButtons},    {"m3300", kExtended},    {"m2200d", kButtons},
        {"bad-short", kScanner}, {"bad-blank", kScanner}, {"bad-nul", kScanner},
        {"bad-ext", kExtended},
    };
    for (const auto& [model, kind] : cases) {
        SCOPED_TRACE(model);
        // Each model gets a bus of its own at adapter 0, target 2, so neither the flags nor the
        // selection can come from the model before.
        OneScanner(model);
        ASSERT_EQ(lm::InitializeScanner(), 1);
        EXPECT_EQ(lm::DeviceKind[0][2], kind);
        EXPECT_EQ(lm::SelectedID, 2);
    }
}

TEST_F(InitializeScannerTest, StartingToneTablesAndTemplates) {
    for (uint32_t c = 0; c < lm::kGammaChannels; ++c) {
        // The fill value 0x5A is 90, which the expected ramps contain only at host entry 90 and
        // device entries 720 to 727. A table that was not rewritten therefore fails at its first
        // entry.
        std::fill_n(lm::HostGammaTable(c).begin(), lm::kHostGammaEntries, uint8_t{0x5A});
        std::fill_n(lm::DeviceGammaTable(c).begin(), lm::kDeviceGammaEntries, uint8_t{0x5A});
    }
    lm::CommandTemplates = {};
    Bus(1, "[adapter0]\ntarget1=disk\n");
    EXPECT_EQ(lm::InitializeScanner(), 0);  // also without a scanner
    for (uint32_t c = 0; c < lm::kGammaChannels; ++c) {
        const auto host = lm::HostGammaTable(c);
        const auto device = lm::DeviceGammaTable(c);
        // The host table starts as the identity: entry 200 holds 200.
        for (uint32_t i = 0; i < lm::kHostGammaEntries; ++i) ASSERT_EQ(host[i], i);
        for (uint32_t i = 0; i < lm::kDeviceGammaEntries; ++i) {
            // The device ramp rises by one every 8 entries, so entry 8 gives 1 and entry 2047
            // gives 255. From entry 2048 on it stays at 255, where i / 8 would no longer fit a
            // byte.
            ASSERT_EQ(device[i], i < 2048 ? i / 8 : 255) << "channel " << c << " entry " << i;
        }
    }
    EXPECT_EQ(lm::CommandTemplates.Inquiry, lm::kInquiryCdb);
    EXPECT_EQ(lm::CommandTemplates.SetWindow[8], 59);
}

// A support query that fails when discovery counts the adapters again.
TEST_F(InitializeScannerTest, FailingSupportQueryGivesAspiInit) {
    plat_module failing = plat_load_library(FixturePath("aspi_bad_status").c_str());
    ASSERT_NE(failing, nullptr);
    // The entry point is put straight into the library's pointer, so InitializeScanner meets the
    // failing query without the driver being initialised again.
    lm::AspiSupportInfo =
        reinterpret_cast<GetASPI32SupportInfoProc>(plat_get_proc(failing, "GetASPI32SupportInfo"));
    ASSERT_NE(lm::AspiSupportInfo, nullptr);
    lm::CommandTemplates = {};
    // A search that finds nothing leaves -1 here, as the tests above show, so a surviving 2 means
    // that the search never began.
    lm::SelectedID = 2;
    ClearDeviceLog(0, 2);

    EXPECT_EQ(lm::InitializeScanner(), 0);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, ERR_ASPI_INIT);
    EXPECT_EQ(lm::SelectedID, 2);  // nothing searched
    EXPECT_TRUE(DeviceLog(0, 2).empty());
    EXPECT_EQ(lm::CommandTemplates.Inquiry, lm::kInquiryCdb);  // reset before the query
    EXPECT_EQ(lm::HostGammaTable(3)[200], 200);
    // The pointer leads into the module about to be unloaded, so it is cleared first; otherwise a
    // later call through it would jump into unmapped code.
    lm::AspiSupportInfo = nullptr;
    plat_free_library(failing);
}

// Three outcomes are told apart: a present adapter stores its name, a missing one inside the table
// stores "None", and an index past the table is refused before any entry is touched.
TEST_F(InitializeScannerTest, InquireAdapterOfAMissingAdapter) {
    EXPECT_EQ(lm::InquireAdapter(0), 1);
    EXPECT_EQ(AdapterNameOf(0), "LMSIM BUS 0");
    EXPECT_EQ(lm::InquireAdapter(2), 0);  // one adapter on the default bus
    EXPECT_EQ(AdapterNameOf(2), "None");
    EXPECT_EQ(lm::InquireAdapter(9), 0);  // beyond the name table: nothing written
}

// ---- lmdrv32.ini ------------------------------------------------------------

struct SelectionCase {
    const char* name;
    const char* file;  // lines of section [SCSI]; null: no file
    // The position expected after the run, which differs from the one the file names whenever that
    // entry is ignored.
    int adapter;
    int index;
};

// Scanners at 0/2 and 1/4, a disk at 0/3; without a usable entry 1/4 stands.
const SelectionCase kSelectionCases[] = {
    {"no_file", nullptr, 1, 4},
    {"names_first_scanner", "SelectAdapter=0\nSelectID=2\n", 0, 2},
    {"names_last_scanner", "SelectAdapter=1\nSelectID=4\n", 1, 4},
    {"disk_position_ignored", "SelectAdapter=0\nSelectID=3\n", 1, 4},
    {"empty_position_ignored", "SelectAdapter=1\nSelectID=2\n", 1, 4},
    {"index_zero_ignored", "SelectAdapter=0\nSelectID=0\n", 1, 4},
    {"index_seven_ignored", "SelectAdapter=0\nSelectID=7\n", 1, 4},
    {"adapter_not_in_use", "SelectAdapter=2\nSelectID=2\n", 1, 4},
    {"negative_adapter", "SelectAdapter=-1\nSelectID=2\n", 1, 4},
    {"negative_index", "SelectAdapter=0\nSelectID=-1\n", 1, 4},
    {"only_adapter", "SelectAdapter=0\n", 1, 4},
    {"only_index", "SelectID=2\n", 1, 4},  // the adapter defaults to AdapterCount
    {"empty_values", "SelectAdapter=\nSelectID=\n", 1, 4},
    // The low 16 bits count, as a signed number.
    {"adapter_65536_is_0", "SelectAdapter=65536\nSelectID=2\n", 0, 2},
    {"index_65538_is_2", "SelectAdapter=0\nSelectID=65538\n", 0, 2},
    {"index_minus_65534_is_2", "SelectAdapter=0\nSelectID=-65534\n", 0, 2},
    {"index_32770_is_negative", "SelectAdapter=0\nSelectID=32770\n", 1, 4},
    // A value that is not a number reads as 0; a number followed by text as the number.
    {"adapter_text_reads_0", "SelectAdapter=first\nSelectID=2\n", 0, 2},
    {"index_text_reads_0", "SelectAdapter=0\nSelectID=two\n", 1, 4},
    {"trailing_text", "SelectAdapter=0 ; the first\nSelectID=2abc\n", 0, 2},
};

class SelectionFile : public DiscoveryTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionFile, ChoosesThePositionOrKeepsTheLastFound) {
    const SelectionCase& c = GetParam();
    // The disk at 0/3 lets a case name a position that exists but holds no scanner, as distinct
    // from an empty one.
    Bus(2, "[adapter0]\ntarget2=scanner:m3300\ntarget3=disk\n[adapter1]\ntarget4=scanner:m2400f\n");
    // The 16-bit cases work out as follows: 65538 is 0x10002, whose low half is 2, and -65534 ends
    // in the same 0x0002, so both choose index 2. 32770 is 0x8002, which reads as -32766 and is
    // ignored.
    if (c.file) WriteWindowsFile("lmdrv32.ini", std::string("[SCSI]\n") + c.file);
    ASSERT_EQ(lm::InitializeScanner(), 1);
    EXPECT_EQ(lm::SelectedAdapter, c.adapter);
    EXPECT_EQ(lm::SelectedID, c.index);
    // An entry that is ignored is not an error: the call succeeds and the last scanner found is
    // used.
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
}

// The case names become part of the test names, so googletest needs them unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Values, SelectionFile, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InitializeScannerTest, EntryInAnotherSectionIsIgnored) {
    Bus(2, "[adapter0]\ntarget2=scanner:m3300\n[adapter1]\ntarget4=scanner:m2400f\n");
    // The section differs from [SCSI] by more than letter case, so a match on its first four
    // letters alone would wrongly select 0/2.
    WriteWindowsFile("lmdrv32.ini", "[scsi devices]\nSelectAdapter=0\nSelectID=2\n");
    ASSERT_EQ(lm::InitializeScanner(), 1);
    EXPECT_EQ(lm::SelectedAdapter, 1);
    EXPECT_EQ(lm::SelectedID, 4);
}

// ---- ResetScanner ------------------------------------------------------------

TEST_F(InitializeScannerTest, ResetScannerFillsTheDefaultsAndSendsNothing) {
    SCANPARAMETER p;
    // Every byte is preset, so a field that ResetScanner skips shows up as 0x5A instead of passing
    // by chance as 0.
    std::memset(&p, 0x5A, sizeof p);
    ClearDeviceLog(0, 2);
    // The success must clear an older error even though no command is sent.
    lm::ErrorRecord.ErrorCode = ERR_NO_SCANNER;
    EXPECT_EQ(lm::ResetScanner(&p), 1);
    EXPECT_EQ(lm::ErrorRecord.ErrorCode, 0);
    EXPECT_EQ(p.Left, 0);
    EXPECT_EQ(p.Top, 0);
    EXPECT_EQ(p.Width, 2550);
    EXPECT_EQ(p.Length, 3300);
    EXPECT_EQ(p.PixelNum, 2550);
    EXPECT_EQ(p.LineNum, 3300);
    EXPECT_EQ(p.ScanMode, 0);
    EXPECT_EQ(p.ScanMethod, 0);
    EXPECT_EQ(p.BitsPerPixel, 1);
    EXPECT_EQ(p.ScanSpeed, 1);
    EXPECT_EQ(p.Contrast, 0);
    EXPECT_EQ(p.Brightness, 0);
    EXPECT_EQ(p.HTPatternNo, 1);
    EXPECT_EQ(p.Highlight, 255);
    EXPECT_EQ(p.Shadow, 0);
    EXPECT_EQ(p.ColorFilter, 0);
    EXPECT_EQ(p.Invert, 0);
    EXPECT_EQ(p.ReadStatus, 0);
    EXPECT_EQ(p.ExtScanParam, 0);
    // The exposures and the reserved bytes stay as the caller set them.
    EXPECT_EQ(p.RExposure, 0x5A5A);
    // Both bytes of each 16-bit exposure still hold the 0x5A preset, hence 0x5A5A.
    EXPECT_EQ(p.GExposure, 0x5A5A);
    EXPECT_EQ(p.BExposure, 0x5A5A);
    for (uint8_t byte : p.Reserved) EXPECT_EQ(byte, 0x5A);
    EXPECT_TRUE(DeviceLog(0, 2).empty());
    EXPECT_EQ(lm::ResetScanner(nullptr), 0);
}

}  // namespace
