// ChooseScanner of the built library, driven by dialog scripts on both
// targets: the steps stand in for the user's clicks and the answers to the
// message boxes; CALL steps read the open dialog back. Each case loads the
// library afresh (its load-time state), initialises it on the build's ASPI
// stand-in with a bus of its own and keeps lmdrv32.ini in a Windows directory
// of its own. Which scanner the library addresses afterwards is read from the
// simulated devices' command logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lmaspi32.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "lmplat/resources.h"
#include "scanlib_env.h"
#include "test_env.h"

namespace {

using namespace scantest;

constexpr int32_t kAdapterLine = 1011;
constexpr int32_t kFirstRadio = 1000;
constexpr int32_t kNext = 1010;
constexpr const char* kNotAScanner = "This SCSI device is not a Lumedra scanner";

// Scanners on adapters 0 and 2 of three; disks beside them.
const std::string kThreeAdapters =
    "[bus]\nadapters=3\n"
    "[adapter0]\nidentifier=FIRST CARD\ntarget2=scanner:m3600\ntarget4=scanner:m3300\n"
    "target5=disk\n"
    "[adapter1]\nidentifier=SECOND CARD\ntarget3=disk\n"
    "[adapter2]\nidentifier=THIRD CARD\ntarget1=scanner:m2200d\ntarget3=scanner:c700\n";

// DeviceName of a simulated scanner: vendor (8), two blanks, product (16).
std::string Scanner(std::string product) {
    product.resize(16, ' ');
    return "LUMEDRA   " + product;
}

// What the dialog shows at one moment.
struct View {
    std::string adapterLine;
    std::array<std::string, 7> lines;
    std::vector<int> on;  // target indexes whose radio is checked
    bool nextEnabled = false;
    bool operator==(const View&) const = default;
};

void PrintTo(const View& v, std::ostream* os) {
    *os << "{\"" << v.adapterLine << "\", lines";
    for (const std::string& line : v.lines) *os << " \"" << line << "\"";
    *os << ", on";
    for (int k : v.on) *os << " " << k;
    *os << ", next " << (v.nextEnabled ? "enabled" : "disabled") << "}";
}

View Read(plat_window dialog) {
    View v;
    char buf[128];
    plat_get_dlg_item_text(dialog, kAdapterLine, buf, sizeof buf);
    v.adapterLine = buf;
    for (int k = 0; k < 7; ++k) {
        plat_get_dlg_item_text(dialog, kFirstRadio + k, buf, sizeof buf);
        v.lines[static_cast<size_t>(k)] = buf;
        if (plat_is_dlg_button_checked(dialog, kFirstRadio + k) == PLAT_BST_CHECKED) {
            v.on.push_back(k);
        }
    }
    v.nextEnabled = plat_ctl_window_enabled(plat_get_dlg_item(dialog, kNext)) != 0;
    return v;
}

// The seven lines "ID k: <device>" for the devices given.
std::array<std::string, 7> Lines(const std::array<std::string, 7>& devices) {
    std::array<std::string, 7> out;
    for (size_t k = 0; k < 7; ++k) out[k] = "ID " + std::to_string(k) + ": " + devices[k];
    return out;
}

plat_dialog_step Step(plat_step_kind kind, int32_t id = 0) {
    plat_dialog_step s{};
    s.kind = kind;
    s.id = id;
    return s;
}
plat_dialog_step Click(int32_t id) { return Step(PLAT_STEP_CLICK, id); }
plat_dialog_step Answer() { return Step(PLAT_STEP_ANSWER, PLAT_IDOK); }

struct Exports {
    LMASPI32_InitializeDriver_PROC InitializeDriver;
    LMASPI32_InitializeScanner_PROC InitializeScanner;
    LMASPI32_ChooseScanner_PROC ChooseScanner;
    LMASPI32_GetScannerAbilityEx_PROC GetScannerAbilityEx;
    LMASPI32_GetScannerStatusEx_PROC GetScannerStatusEx;
};

using Position = std::pair<int, int>;

class ChooseScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!plat_ctl_clock_is_virtual()) plat_ctl_clock_virtual(1);
        // Natively a dialog without a script would otherwise wait on the terminal.
        plat_ctl_dialog_terminal(0);
        plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
        tag_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : tag_) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        tag_.resize(std::min<size_t>(tag_.size(), 40));
    }

    void TearDown() override {
        plat_ctl_dialog_script(nullptr, 0);
        Unload();
        plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
        plat_ctl_dialog_terminal(1);
        Sim("load");
    }

    // The library loaded afresh (its load-time state) and its exports bound;
    // a new Windows directory for the profile files.
    void Load() {
        Unload();
        windows_ = MakeTempWindows(tag_, "system32");
        library_ = plat_load_library(
            lmtest::join(lmtest::join(lmtest::join(lmtest::layout_dir(), "ZIVADOR"), "SCANDRV"),
                         "LMASPI32.DLL")
                .c_str());
        ASSERT_NE(library_, nullptr);
        x_.InitializeDriver = Bind<LMASPI32_InitializeDriver_PROC>("InitializeDriver");
        x_.InitializeScanner = Bind<LMASPI32_InitializeScanner_PROC>("InitializeScanner");
        x_.ChooseScanner = Bind<LMASPI32_ChooseScanner_PROC>("ChooseScanner");
        x_.GetScannerAbilityEx = Bind<LMASPI32_GetScannerAbilityEx_PROC>("GetScannerAbilityEx");
        x_.GetScannerStatusEx = Bind<LMASPI32_GetScannerStatusEx_PROC>("GetScannerStatusEx");
    }

    // Load, then `bus` on the stand-in (or the ASPI fixture `aspi`),
    // InitializeDriver, the case's Windows directory and, with discover,
    // InitializeScanner (its result is the case's business). A selection
    // file written by `before` is read by that discovery.
    void Start(const std::string& bus, bool discover = true, const std::string& aspi = "",
               Position before = {-1, -1}) {
        Load();
        plat_ctl_set_windows_directory(lmtest::layout_dir().c_str());
        if (!bus.empty()) LoadBus(bus);
        if (!aspi.empty()) {
            const TempWindows fixture = MakeTempWindows("aspi", "system32");
            lmtest::copy_file(FixturePath(aspi), lmtest::join(fixture.system, "wnaspi32.dll"));
            plat_ctl_set_windows_directory(fixture.windows.c_str());
        }
        ASSERT_EQ(x_.InitializeDriver(), 1);
        plat_ctl_set_windows_directory(windows_.windows.c_str());
        if (before.first >= 0) WriteSelection(before.first, before.second);
        if (discover) x_.InitializeScanner();
    }

    void Unload() {
        if (library_) plat_free_library(library_);
        library_ = nullptr;
    }

    template <typename Proc>
    Proc Bind(const char* name) {
        auto proc = reinterpret_cast<Proc>(plat_get_proc(library_, name));
        EXPECT_NE(proc, nullptr) << name;
        return proc;
    }

    // ChooseScanner with the steps as the user.
    int32_t Choose(std::vector<plat_dialog_step>& steps, plat_window parent = nullptr) {
        // Without a script the dialog would wait for a user.
        if (plat_ctl_dialog_script(steps.data(), static_cast<uint32_t>(steps.size())) != 1) {
            ADD_FAILURE() << "the platform did not take the dialog script";
            return -1;
        }
        return x_.ChooseScanner(parent);
    }

    // A CALL step that records the dialog's view.
    plat_dialog_step Look() {
        plat_dialog_step s = Step(PLAT_STEP_CALL);
        s.call = [](plat_window dialog, void* views) {
            static_cast<std::vector<View>*>(views)->push_back(Read(dialog));
        };
        s.context = &views_;
        return s;
    }

    // The scanner among `scanners` that a command of the library reaches.
    Position Addressed(const std::vector<Position>& scanners) {
        for (const auto& [a, t] : scanners) ClearDeviceLog(a, t);
        SCANNERABILITYEX ability{};
        x_.GetScannerAbilityEx(&ability);
        std::vector<Position> reached;
        for (const auto& [a, t] : scanners) {
            if (!DeviceLog(a, t).empty()) reached.emplace_back(a, t);
        }
        EXPECT_EQ(reached.size(), 1u);
        return reached.empty() ? Position{-1, -1} : reached.front();
    }

    std::string SelectionFile() const { return lmtest::join(windows_.windows, "lmdrv32.ini"); }
    void WriteSelection(int adapter, int id) const {
        lmtest::write_file(SelectionFile(), "[SCSI]\nSelectAdapter=" + std::to_string(adapter) +
                                                "\nSelectID=" + std::to_string(id) + "\n");
    }
    // The two keys as the file holds them ("" when missing).
    Position Saved() const {
        char adapter[16], id[16];
        plat_profile_get_string("SCSI", "SelectAdapter", "", adapter, sizeof adapter,
                                SelectionFile().c_str());
        plat_profile_get_string("SCSI", "SelectID", "", id, sizeof id, SelectionFile().c_str());
        EXPECT_TRUE(adapter[0] && id[0]) << "lmdrv32.ini lacks a key";
        return {std::atoi(adapter), std::atoi(id)};
    }

    std::string tag_;
    TempWindows windows_;
    plat_module library_ = nullptr;
    Exports x_{};
    std::vector<View> views_;
};

#if !defined(_WIN32)
// The template as the library carries it (natively the table lmrc generated;
// on Windows the real window test reads the dialog on the screen).
TEST_F(ChooseScannerTest, TemplateOfTheLibrary) {
    Load();
    const lmplat_dialog_resource* d = plat_find_dialog(library_, "ChooseScanner");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(plat_find_dialog(library_, "CHOOSESCANNER"), d);
    EXPECT_EQ(d->extended, 0);
    EXPECT_EQ(std::vector<int>({d->x, d->y, d->cx, d->cy}), std::vector<int>({6, 9, 182, 153}));
    // DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, and DS_SETFONT for the font.
    EXPECT_EQ(d->style, 0x80u | 0x80000000u | 0x00C00000u | 0x00080000u | 0x40u);
    EXPECT_STREQ(d->caption, "Choose Scanner");
    EXPECT_STREQ(d->font_name, "MS Sans Serif");
    EXPECT_EQ(d->font_size, 8);
    struct Item {
        const char* kind;
        std::string text;
        int id, x, y, cx, cy;
        uint32_t buttonStyle;  // low four bits (BS_*), 0 for the static text
        bool tabStop;
    };
    std::vector<Item> expected{{"LTEXT", "", 1011, 16, 4, 148, 12, 0, false}};
    for (int k = 0; k < 7; ++k) {
        expected.push_back({"RADIOBUTTON", "ID " + std::to_string(k), 1000 + k, 16, 21 + 14 * k,
                            146, 12, 4 /* BS_RADIOBUTTON, not automatic */, true});
    }
    expected.push_back({"PUSHBUTTON", "Next", 1010, 60, 128, 50, 14, 0, true});
    expected.push_back({"DEFPUSHBUTTON", "OK", 1, 120, 128, 50, 14, 1, true});
    ASSERT_EQ(d->item_count, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const lmplat_dialog_item& got = d->items[i];
        const Item& want = expected[i];
        SCOPED_TRACE(want.id);
        EXPECT_STREQ(got.kind, want.kind);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(std::vector<int>({got.id, got.x, got.y, got.cx, got.cy}),
                  std::vector<int>({want.id, want.x, want.y, want.cx, want.cy}));
        EXPECT_EQ(got.style & 0x0Fu, want.buttonStyle);
        EXPECT_EQ((got.style & 0x00010000u) != 0, want.tabStop);  // WS_TABSTOP
        EXPECT_EQ(got.style & 0x50000000u, 0x50000000u);          // WS_CHILD | WS_VISIBLE
    }
}
#endif

TEST_F(ChooseScannerTest, NextShowsTheAdaptersThatHoldScanners) {
    Start(kThreeAdapters, true, "", {0, 2});
    std::vector<plat_dialog_step> steps{Look(),       Click(kNext), Look(),
                                        Click(kNext), Look(),       Step(PLAT_STEP_CLOSE)};
    EXPECT_EQ(Choose(steps), 1);
    const auto adapter0 = Lines(
        {"", "None", Scanner("Quillon M3600"), "None", Scanner("Quillon M3300"), "None", "None"});
    const auto adapter2 = Lines(
        {"", Scanner("Quillon M2200D"), "None", Scanner("Quillon C700"), "None", "None", "None"});
    const std::vector<View> expected{
        {"SCSI CARD : FIRST CARD", adapter0, {2}, true},
        {"SCSI CARD : THIRD CARD", adapter2, {3}, true},  // adapter 1 holds only a disk
        {"SCSI CARD : FIRST CARD", adapter0, {4}, true},  // wrapped, its highest scanner
    };
    EXPECT_EQ(views_, expected);
}

TEST_F(ChooseScannerTest, CloseAndEscapeChangeNothing) {
    Start(kThreeAdapters, true, "", {0, 2});
    const std::string before = lmtest::read_file(SelectionFile());
    std::vector<plat_dialog_step> steps{Click(kNext), Click(kFirstRadio + 1),
                                        Step(PLAT_STEP_COMMAND, PLAT_IDCANCEL), Look(),
                                        Step(PLAT_STEP_CLOSE)};
    EXPECT_EQ(Choose(steps), 1);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 5);  // Escape left the dialog open
    ASSERT_EQ(views_.size(), 1u);
    EXPECT_EQ(views_[0].on, std::vector<int>{1});
    EXPECT_EQ(lmtest::read_file(SelectionFile()), before);
    EXPECT_EQ(Addressed({{0, 2}, {2, 1}}), Position(0, 2));
}

TEST_F(ChooseScannerTest, OkMakesTheChoiceCurrentAndStoresIt) {
    Start(kThreeAdapters);
    ASSERT_EQ(Addressed({{2, 3}, {2, 1}}), Position(2, 3));  // the last scanner found
    std::vector<plat_dialog_step> steps{Click(kNext), Click(kFirstRadio + 4), Click(kNext),
                                        Click(kFirstRadio + 1), Click(PLAT_IDOK)};
    EXPECT_EQ(Choose(steps), 1);
    EXPECT_EQ(Saved(), Position(2, 1));
    EXPECT_EQ(Addressed({{2, 3}, {2, 1}, {0, 4}}), Position(2, 1));
    // And again after the next discovery.
    EXPECT_EQ(x_.InitializeScanner(), 1);
    EXPECT_EQ(Addressed({{2, 3}, {2, 1}, {0, 4}}), Position(2, 1));
}

// While the dialog runs, the host's code on the dialog's thread (a timer, a
// message handler) can use the library; another thread meets the busy
// library until the dialog has ended.
TEST_F(ChooseScannerTest, TheDialogsThreadMayCallInOtherThreadsMeetTheGuard) {
    Start(kThreeAdapters, true, "", {2, 1});
    struct Seen {
        const Exports* x;
        int32_t here = -1, hereStatus = -1, other = -1, otherStatus = -1;
        std::string model;
    } seen{&x_, -1, -1, -1, -1, ""};
    plat_dialog_step call = Step(PLAT_STEP_CALL);
    call.call = [](plat_window, void* context) {
        auto* s = static_cast<Seen*>(context);
        SCANNERABILITYEX ability{};
        s->here = s->x->GetScannerAbilityEx(&ability);
        s->model.assign(ability.Model, strnlen(ability.Model, sizeof ability.Model));
        s->x->GetScannerStatusEx(nullptr, nullptr, nullptr, &s->hereStatus);
        std::thread([s] {
            SCANNERABILITYEX other{};
            s->other = s->x->GetScannerAbilityEx(&other);
            s->x->GetScannerStatusEx(nullptr, nullptr, nullptr, &s->otherStatus);
        }).join();
    };
    call.context = &seen;
    std::vector<plat_dialog_step> steps{call, Step(PLAT_STEP_CLOSE)};
    EXPECT_EQ(Choose(steps), 1);
    EXPECT_EQ(seen.here, 1);
    EXPECT_NE(seen.hereStatus, ERR_BUSY);  // the status export went through too
    EXPECT_EQ(seen.model, "Quillon M2200D");
    EXPECT_EQ(seen.other, 0);
    EXPECT_EQ(seen.otherStatus, ERR_BUSY);
    // The dialog's call has ended: other threads get in again.
    int32_t after = -1;
    std::thread([&] {
        SCANNERABILITYEX ability{};
        after = x_.GetScannerAbilityEx(&ability);
    }).join();
    EXPECT_EQ(after, 1);
}

TEST_F(ChooseScannerTest, OneAdapterDisablesNext) {
    Start("[bus]\nadapters=1\n[adapter0]\ntarget2=scanner\ntarget5=scanner:m3300\n");
    std::vector<plat_dialog_step> steps{Look(), Click(kNext), Look(), Click(kFirstRadio + 2),
                                        Click(PLAT_IDOK)};
    EXPECT_EQ(Choose(steps), 1);
    ASSERT_EQ(views_.size(), 2u);
    EXPECT_FALSE(views_[0].nextEnabled);
    EXPECT_EQ(views_[0].on, std::vector<int>{5});
    EXPECT_EQ(views_[1], views_[0]);  // the click on the disabled button did nothing
    EXPECT_EQ(Saved(), Position(0, 2));
    EXPECT_EQ(Addressed({{0, 2}, {0, 5}}), Position(0, 2));
}

TEST_F(ChooseScannerTest, PositionWithoutScannerAnswersWithTheErrorBox) {
    Start("[bus]\nadapters=1\n[adapter0]\ntarget2=scanner\ntarget3=disk\ntarget4=device:3\n");
    // Target 0 (never probed), a disk, another kind of device, an empty position.
    const std::vector<int> positions{0, 3, 4, 6};
    std::vector<plat_dialog_step> steps;
    for (int k : positions) steps.insert(steps.end(), {Click(kFirstRadio + k), Answer(), Look()});
    steps.push_back(Click(PLAT_IDOK));
    EXPECT_EQ(Choose(steps), 1);
    ASSERT_EQ(views_.size(), positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE(positions[i]);
        const plat_dialog_step& box = steps[3 * i + 1];
        EXPECT_EQ(box.answered, 1);
        EXPECT_STREQ(box.caption, "Error");
        EXPECT_STREQ(box.text, kNotAScanner);
#if !defined(_WIN32)
        EXPECT_EQ(box.flags, PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
#endif
        EXPECT_EQ(views_[i].on, std::vector<int>{2});  // the previous choice on again
    }
    EXPECT_EQ(Saved(), Position(0, 2));
}

// OK right after opening writes the selection as it stands; SelectID -1 (no
// scanner was ever found) is ignored by the next discovery.
TEST_F(ChooseScannerTest, OkRightAfterOpeningWritesTheSelectionUnchanged) {
    struct Case {
        const char* name;
        std::string bus;
        Position written;
        std::string laterBus;  // discovered after the dialog
        std::vector<Position> laterScanners;
        Position laterChoice;
    };
    const std::vector<Case> cases{
        {"no scanner found",
         "[bus]\nadapters=1\n[adapter0]\ntarget2=disk\n",
         {0, -1},
         "[bus]\nadapters=1\n[adapter0]\ntarget2=scanner\ntarget4=scanner\n",
         {{0, 2}, {0, 4}},
         {0, 4}},
        {"discovery's choice",
         "[bus]\nadapters=2\n[adapter0]\ntarget2=scanner\n[adapter1]\ntarget4=scanner\n",
         {1, 4},
         "[bus]\nadapters=2\n[adapter0]\ntarget2=scanner\n[adapter1]\ntarget4=scanner\n"
         "target5=scanner\n",
         {{0, 2}, {1, 4}, {1, 5}},
         {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.bus);
        std::vector<plat_dialog_step> steps{Click(PLAT_IDOK)};
        EXPECT_EQ(Choose(steps), 1);
        EXPECT_EQ(Saved(), c.written);
        LoadBus(c.laterBus);
        EXPECT_EQ(x_.InitializeScanner(), 1);
        EXPECT_EQ(Addressed(c.laterScanners), c.laterChoice);
    }
}

// The choice holds for the process when lmdrv32.ini cannot be written; the
// dialog ends as usual and nothing is shown (there is no error to report to).
TEST_F(ChooseScannerTest, SelectionFileThatCannotBeWritten) {
    struct Case {
        const char* name;
        bool longDirectory;
    };
    for (const Case c : {Case{"a folder in the file's place", false},
                         Case{"a Windows directory longer than 150 characters", true}}) {
        SCOPED_TRACE(c.name);
        Start(kThreeAdapters);
        std::string windows = windows_.windows;
        if (c.longDirectory) {
            windows = lmtest::join(windows, std::string(160, 'w'));
            lmtest::make_dirs(windows);
            plat_ctl_set_windows_directory(windows.c_str());
        } else {
            lmtest::make_dirs(SelectionFile());
        }
        std::vector<plat_dialog_step> steps{Click(kNext), Click(PLAT_IDOK)};
        EXPECT_EQ(Choose(steps), 1);
        EXPECT_EQ(plat_ctl_dialog_steps_run(), 2);
        EXPECT_EQ(Addressed({{2, 3}, {0, 4}}), Position(0, 4));
        EXPECT_EQ(lmtest::read_file(lmtest::join(windows, "lmdrv32.ini")), "");
    }
}

// "Next" when no adapter holds a scanner: one pass over the adapters and the
// display stays as it is, also with no adapters at all and when it arrives as
// a command while the button is disabled. Every position answers with the
// "Error" box; OK stores the selection as it stands.
TEST_F(ChooseScannerTest, NoScannerOnAnyAdapter) {
    struct Case {
        const char* name;
        std::string bus;
        std::string aspi;
        bool discover;
        std::string adapterLine;
        std::string probed;  // DeviceName of the target indexes 1..6
        std::vector<int> on;
        bool nextEnabled;
        Position written;
    };
    const std::string disks =
        "[bus]\nadapters=3\n[adapter0]\nidentifier=FIRST CARD\ntarget1=disk\n"
        "[adapter2]\ntarget6=disk\n";
    const std::vector<Case> cases{
        {"no adapters", "", "aspi_no_adapters", true, "SCSI CARD : ", "", {}, false, {0, -1}},
        // The name tables are empty and the selection is the load-time one.
        {"before InitializeScanner", disks, "", false, "SCSI CARD : ", "", {0}, true, {0, 0}},
        {"only disks on three adapters",
         disks,
         "",
         true,
         "SCSI CARD : FIRST CARD",
         "None",
         {},
         true,
         {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.bus, c.discover, c.aspi);
        views_.clear();
        std::vector<plat_dialog_step> steps{
            Look(),          Step(PLAT_STEP_COMMAND, kNext), Look(),   Click(kNext),
            Look(),          Click(kFirstRadio + 1),         Answer(), Look(),
            Click(PLAT_IDOK)};
        EXPECT_EQ(Choose(steps), 1);
        EXPECT_EQ(plat_ctl_dialog_steps_run(), static_cast<int32_t>(steps.size()));
        EXPECT_STREQ(steps[6].text, kNotAScanner);
        const View expected{c.adapterLine,
                            Lines({"", c.probed, c.probed, c.probed, c.probed, c.probed, c.probed}),
                            c.on, c.nextEnabled};
        EXPECT_EQ(views_, std::vector<View>(4, expected));
        EXPECT_EQ(Saved(), c.written);
    }
}

TEST_F(ChooseScannerTest, BeforeInitializeDriverNoDialog) {
    Load();
    plat_ctl_set_windows_directory(windows_.windows.c_str());
    std::vector<plat_dialog_step> steps{Look(), Click(PLAT_IDOK)};
    EXPECT_EQ(Choose(steps), 0);
    EXPECT_TRUE(views_.empty());
    EXPECT_FALSE(lmtest::file_exists(SelectionFile()));
}

// The dialog cannot be created: its parent window no longer exists.
TEST_F(ChooseScannerTest, DialogThatCannotBeShownGivesTheSystemErrorBox) {
    Start(kThreeAdapters);
    plat_window parent = plat_ctl_window_create(nullptr);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(plat_destroy_window(parent), 1);
    std::vector<plat_dialog_step> steps{Answer()};
    EXPECT_EQ(Choose(steps, parent), 0);
    EXPECT_EQ(steps[0].answered, 1);
    EXPECT_STREQ(steps[0].caption, "System Error");
    EXPECT_STREQ(steps[0].text, "Unable to display dialog");
#if !defined(_WIN32)
    EXPECT_EQ(steps[0].flags, PLAT_MB_SYSTEMMODAL | PLAT_MB_ICONSTOP);
#endif
    EXPECT_FALSE(lmtest::file_exists(SelectionFile()));
    EXPECT_EQ(Addressed({{2, 3}, {0, 4}}), Position(2, 3));
}

}  // namespace
