// Devices and options of the backend as a SANE frontend sees them.
#include <dlfcn.h>
#include <sane/saneopts.h>

#include <cctype>
#include <cstring>
#include <set>

#include "sane_fixture.h"
#include "test_env.h"

namespace sanetest {
namespace {

using Devices = SaneTest;
using Options = SaneTest;

// Copies the strings up to the null that ends the list, so the result outlives a change of the
// option. The descriptor must have a string list constraint, since the union is read unchecked.
std::vector<std::string> StringList(const SANE_Option_Descriptor* d) {
    std::vector<std::string> list;
    for (int i = 0; d->constraint.string_list[i]; ++i) list.push_back(d->constraint.string_list[i]);
    return list;
}

// SANE's dll loader binds sane_lumedra_*, a program linked to the backend
// the plain names: both are the same functions; the backend's own functions
// stay hidden.
TEST(Exports, BothNameFormsAreTheSameEntryPoints) {
    const std::string path = lmtest::build_dir() + "/sane/libsane-lumedra.so.1";
    // Opened apart from Backend(), because Api binds just the prefixed names and has no strstatus.
    // If the process has loaded the module already, dlopen hands out another reference to it, and
    // the dlclose at the end gives back that one alone.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* name : {"init", "exit", "get_devices", "open", "close",
                             "get_option_descriptor", "control_option", "get_parameters", "start",
                             "read", "cancel", "set_io_mode", "get_select_fd", "strstatus"}) {
        void* backend = dlsym(module, (std::string("sane_lumedra_") + name).c_str());
        void* plain = dlsym(module, (std::string("sane_") + name).c_str());
        // Needed beside the comparison below: if both names were missing, two null pointers would
        // compare equal.
        EXPECT_NE(backend, nullptr) << name;
        EXPECT_EQ(plain, backend) << name;
    }
    EXPECT_EQ(dlsym(module, "_ZN12lumedra_sane3LibEv"), nullptr);  // lumedra_sane::Lib()
    dlclose(module);
}

TEST_F(Devices, ListsEveryScannerWithVendorModelAndType) {
    Init();
    const SANE_Device** list = nullptr;
    ASSERT_EQ(Backend().get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
    std::vector<std::vector<std::string>> seen;
    // The list ends with a null pointer. Its order counts too, as the whole vector is compared:
    // the scanners come by rising target number.
    for (int i = 0; list[i]; ++i)
        seen.push_back({list[i]->name, list[i]->vendor, list[i]->model, list[i]->type});
    const std::vector<std::vector<std::string>> want = {
        {"0:2", "LUMEDRA", "Quillon M3600F", "flatbed scanner"},
        {"0:3", "LUMEDRA", "Quillon M2300", "flatbed scanner"},
        {"0:4", "LUMEDRA", "Quillon M2200D", "sheetfed scanner"},
    };
    EXPECT_EQ(seen, want);  // the disk at 0:5 is not a scanner
}

// Listing asks each position one INQUIRY and leaves the library and
// lmdrv32.ini alone for scanners whose INQUIRY tells their type (the
// extended ability block); sane_open initialises the library for the scanner
// opened. (A scanner without that block, such as the grey m2300, is still
// selected to be described: its type comes from its class.)
TEST_F(Devices, ListingAsksEachScannerOnceAndOpeningDoesTheRest) {
    // Two adapters, with a scanner on each, so that the listing has to go beyond the first
    // adapter.
    SetBus(
        "[bus]\nlatency=1\nadapters=2\n[adapter0]\ntarget2=scanner:m3600f\n"
        "[adapter1]\ntarget4=scanner:m2200d\ntarget5=disk\n");
    Init();
    const std::string ini = PrivateWindows() + "/lmdrv32.ini";
    // Selects 1:4, while the scanner opened below is 0:2. An open that left its own selection in
    // the file would therefore show in the last comparison.
    const std::string entry = "[SCSI]\nSelectAdapter=1\nSelectID=4\n";
    // Written after Init, so the comparisons cover what listing and opening do to the file. The
    // directory is shared by the process, and this also replaces whatever an earlier test left
    // there.
    lmtest::write_file(ini, entry);
    // Asks the simulated device for its command log and keeps the first two characters of each
    // line, the opcode in hex, followed by a space. Lines starting with 12 and 00 give "12 00 ". A
    // last line without a newline ends the loop as well.
    const auto opcodes = [this](int adapter, int target) {
        std::string ops;
        const std::string log =
            Control("dev " + std::to_string(adapter) + " " + std::to_string(target) + " log");
        for (size_t at = 0; at < log.size();) {
            ops += log.substr(at, 2) + " ";
            at = log.find('\n', at);
            at = at == std::string::npos ? log.size() : at + 1;
        }
        return ops;
    };
    const SANE_Device** list = nullptr;
    ASSERT_EQ(Backend().get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
    // The order of the checks matters: list[2] is read once the two entries before it are known
    // not to be the terminator. The disk at 1:5 must not appear.
    ASSERT_TRUE(list[0] && list[1] && !list[2]);
    EXPECT_STREQ(list[1]->type, "sheetfed scanner");
    // 12 is INQUIRY. The whole string is compared, so a second INQUIRY or another command to the
    // device would fail here.
    EXPECT_EQ(opcodes(0, 2), "12 ") << "the m3600f: one INQUIRY";
    EXPECT_EQ(opcodes(1, 4), "12 ") << "the m2200d: one INQUIRY";
    EXPECT_EQ(lmtest::read_file(ini), entry) << "the selection as it was";

    SANE_Handle h = Open("0:2");
    ASSERT_NE(h, nullptr);
    // An entry takes three characters, so 12 characters are the first four commands: three INQUIRY
    // and, as 00, a TEST UNIT READY. What the open sends after them is left free.
    EXPECT_EQ(opcodes(0, 2).substr(0, 12), "12 12 00 12 ") << "opened: initialised";
    EXPECT_GE(Find(h, "scan"), 0) << "and its push buttons offered";
    EXPECT_EQ(lmtest::read_file(ini), entry) << "put back after the open";
}

// The configuration the build lays out beside the backend: dll.conf names
// it, lumedra.conf points at the build's Windows directory and a bus of the
// two simulated scanners users and programs are shown. (Run from a copy
// whose Windows directory is the test's own, which the build's layout is
// linked into.)
TEST_F(Devices, TheBuildTreesConfigurationHasItsTwoScanners) {
    const std::string etc = lmtest::build_dir() + "/sane/etc";
    // The newlines on both sides demand a line of its own; a commented line or a longer name does
    // not match.
    EXPECT_NE(lmtest::read_file(etc + "/dll.conf").find("\nlumedra\n"), std::string::npos);
    std::string conf = lmtest::read_file(etc + "/lumedra.conf");
    const std::string windows = "\nwindows=../../windows\n";
    ASSERT_NE(conf.find(windows), std::string::npos);
    // The relative path in lumedra.conf is followed from the etc folder:
    // build/sane/etc/../../windows is build/windows.
    EXPECT_TRUE(lmtest::file_exists(etc + "/../../windows/ZIVADOR/SCANDRV/LMASPI32.DLL"));
    // The relative path would lead elsewhere from the test's folder, so the private directory's
    // path replaces it. The searched text includes both newlines, and the replacement puts them
    // back to keep the lines apart.
    conf.replace(conf.find(windows), windows.size(), "\nwindows=" + PrivateWindows() + "\n");
    lmtest::write_file(dir_ + "/lumedra.conf", conf);
    lmtest::copy_file(etc + "/bus.ini", dir_ + "/bus.ini");
    setenv("SANE_CONFIG_DIR", dir_.c_str(), 1);
    // Called directly because Init would write the fixture's own lumedra.conf and bus.ini over the
    // copies. This also covers a null version pointer.
    ASSERT_EQ(Backend().init(nullptr, nullptr), SANE_STATUS_GOOD);
    const SANE_Device** list = nullptr;
    ASSERT_EQ(Backend().get_devices(&list, SANE_FALSE), SANE_STATUS_GOOD);
    std::vector<std::string> seen;
    for (int i = 0; list[i]; ++i) seen.push_back(std::string(list[i]->name) + " " + list[i]->model);
    EXPECT_EQ(seen, (std::vector<std::string>{"0:2 Quillon M3600F", "0:3 Quillon M2300"}));
    // The fixture does not know of this init: initialized_ is still false, so TearDown would not
    // call exit.
    Backend().exit();
}

TEST_F(Devices, NamesThatNameNoScannerAreRefused) {
    Init();
    // The cases differ in kind: a disk (0:5), targets the bus does not have, an adapter it does
    // not have (1:2), text after a valid address (0:2x), a prefix without an address, and a name
    // with another prefix in front. "lumedra:" is refused although the wholly empty name opens the
    // first scanner.
    for (const char* name : {"0:5", "0:6", "1:2", "0:0", "0:7", "lumedra:9:9", "0:2x", "scanner",
                             "lumedra:", "net:localhost:lumedra:0:2"}) {
        // Starts as something other than null, so the check below proves that a refused open
        // clears the handle itself.
        SANE_Handle h = reinterpret_cast<SANE_Handle>(1);
        EXPECT_EQ(Backend().open(name, &h), SANE_STATUS_INVAL) << name;
        EXPECT_EQ(h, nullptr) << name;
    }
    // Both name forms and the empty name (the first scanner) open.
    for (const char* name : {"lumedra:0:3", "0:2"}) EXPECT_NE(Open(name), nullptr) << name;
}

TEST_F(Devices, ASecondOpenOfTheSameScannerIsBusyAnotherScannerOpens) {
    Init();
    SANE_Handle first = Open("0:2");
    SANE_Handle again = nullptr;
    // The other name form is used on purpose: being busy goes with the scanner, not with the
    // spelling it was opened by.
    EXPECT_EQ(Backend().open("lumedra:0:2", &again), SANE_STATUS_DEVICE_BUSY);
    EXPECT_EQ(again, nullptr);
    EXPECT_NE(Open("0:3"), nullptr);
    Backend().close(first);
    EXPECT_NE(Open(""), nullptr);  // free again; the empty name is the first scanner
}

// Option 0, names, types, sizes, constraints and the values' fit, on each
// kind of scanner.
TEST_F(Options, DescriptorsAreWellFormed) {
    Init();
    // The handles stay open until TearDown, so the three scanners are also in use side by side.
    for (const char* name : {"0:2", "0:3", "0:4"}) {
        SCOPED_TRACE(name);
        SANE_Handle h = Open(name);
        const SANE_Option_Descriptor* zero = Backend().get_option_descriptor(h, 0);
        ASSERT_NE(zero, nullptr);
        EXPECT_STREQ(zero->name, "");
        EXPECT_EQ(zero->type, SANE_TYPE_INT);
        EXPECT_EQ(zero->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
        EXPECT_EQ(zero->cap, SANE_CAP_SOFT_DETECT);
        // Option 0's value counts option 0 itself. The valid indices are therefore 0 to count - 1,
        // and count is the first without a descriptor.
        SANE_Word count = 0;
        ASSERT_EQ(Backend().control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr),
                  SANE_STATUS_GOOD);
        EXPECT_EQ(Backend().get_option_descriptor(h, count), nullptr);
        EXPECT_EQ(Backend().get_option_descriptor(h, -1), nullptr);
        std::set<std::string> names;
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = Backend().get_option_descriptor(h, i);
            ASSERT_NE(d, nullptr) << i;
            SCOPED_TRACE(d->name);
            // Groups leave the loop before the name checks, so a group may share its name with an
            // option; Find passes over groups for that reason too.
            if (d->type == SANE_TYPE_GROUP) {
                EXPECT_EQ(d->size, 0);
                EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
                continue;
            }
            ASSERT_TRUE(d->name && *d->name);
            // The cast to unsigned char is needed, as islower and isdigit are undefined for a
            // negative char.
            for (const char* c = d->name; *c; ++c)
                EXPECT_TRUE(std::islower(static_cast<unsigned char>(*c)) ||
                            std::isdigit(static_cast<unsigned char>(*c)) || *c == '-');
            // insert reports false for a name already in the set.
            EXPECT_TRUE(names.insert(d->name).second) << "twice";
            EXPECT_TRUE(d->title && *d->title && d->desc);
            if (d->type == SANE_TYPE_STRING) {
                ASSERT_EQ(d->constraint_type, SANE_CONSTRAINT_STRING_LIST);
                // Strictly less, because size counts the terminating zero: "Lineart" has 7
                // characters and needs a size of at least 8.
                for (const std::string& s : StringList(d))
                    EXPECT_LT(static_cast<SANE_Int>(s.size()), d->size) << s;
            } else {
                EXPECT_EQ(d->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
            }
            if (d->type == SANE_TYPE_BOOL) {
                EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
            }
            // Read-only options say so and refuse a value.
            if (!SANE_OPTION_IS_SETTABLE(d->cap) && SANE_OPTION_IS_ACTIVE(d->cap)) {
                SANE_Word v = SANE_TRUE;
                EXPECT_EQ(Backend().control_option(h, i, SANE_ACTION_SET_VALUE, &v, nullptr),
                          SANE_STATUS_INVAL);
            }
            // From here on the value is read as one word, which a string's is not; inactive
            // options are left out of the reading.
            if (!SANE_OPTION_IS_ACTIVE(d->cap) || d->type == SANE_TYPE_STRING) continue;
            SANE_Word v = 0;
            ASSERT_EQ(Backend().control_option(h, i, SANE_ACTION_GET_VALUE, &v, nullptr),
                      SANE_STATUS_GOOD);
            if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
                EXPECT_GE(v, d->constraint.range->min);
                EXPECT_LE(v, d->constraint.range->max);
            } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
                // The first word is the count, not a value: {2, 4, 8} allows 4 and 8, and the
                // search runs from w + 1 up to w + 3. Without the offset a value equal to the
                // count would pass.
                const SANE_Word* w = d->constraint.word_list;
                EXPECT_NE(std::find(w + 1, w + 1 + w[0], v), w + 1 + w[0]);
            } else if (d->type == SANE_TYPE_BOOL) {
                EXPECT_TRUE(v == SANE_TRUE || v == SANE_FALSE);
            }
        }
        for (const char* group : {SANE_NAME_STANDARD, SANE_NAME_GEOMETRY, SANE_NAME_ENHANCEMENT}) {
            bool found = false;
            for (int i = 1; i < count; ++i) {
                const SANE_Option_Descriptor* d = Backend().get_option_descriptor(h, i);
                // The type is tested first, so strcmp sees the names of groups alone.
                found |= d->type == SANE_TYPE_GROUP && std::strcmp(d->name, group) == 0;
            }
            EXPECT_TRUE(found) << group;
        }
    }
}

// What each scanner offers follows its abilities.
TEST_F(Options, ModesSourcesDepthsAndAreasFollowTheScanner) {
    Init();
    struct Case {
        const char* device;
        std::vector<std::string> modes, sources;
        std::vector<SANE_Word> depths;
        // 2550 is 8.5 inches or 215.9 mm, 3510 is 11.7 inches or 297.18 mm, and 5100, the sheet
        // feeder's length, is 17 inches or 431.8 mm.
        int width, length;  // of the first source, 1/300 inch
        bool feeder, buttons;
    };
    const Case cases[] = {
        {"0:2",
         {"Lineart", "Halftone", "Gray", "Color"},
         {"Flatbed", "ADF", "Transparency Adapter"},
         {4, 8},
         2550,
         3510,
         true,
         true},
        {"0:3", {"Lineart", "Halftone", "Gray"}, {"Flatbed"}, {8}, 2550, 3510, false, false},
        {"0:4", {"Lineart", "Halftone", "Gray", "Color"}, {"ADF"}, {4, 8}, 2550, 5100, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        SANE_Handle h = Open(c.device);
        EXPECT_EQ(StringList(Backend().get_option_descriptor(h, Find(h, "mode"))), c.modes);
        // The depth list depends on the mode: colour has 8 alone, so it is read once grey is set.
        ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);  // grey's depths
        EXPECT_EQ(StringList(Backend().get_option_descriptor(h, Find(h, "source"))), c.sources);
        const SANE_Word* w =
            Backend().get_option_descriptor(h, Find(h, "depth"))->constraint.word_list;
        EXPECT_EQ(std::vector<SANE_Word>(w + 1, w + 1 + w[0]), c.depths);
        const SANE_Range* x = Backend().get_option_descriptor(h, Find(h, "br-x"))->constraint.range;
        const SANE_Range* y = Backend().get_option_descriptor(h, Find(h, "br-y"))->constraint.range;
        // The tolerance covers the fixed point rounding, whose step is 1/65536 mm.
        EXPECT_NEAR(SANE_UNFIX(x->max), c.width * 25.4 / 300, 0.001);
        EXPECT_NEAR(SANE_UNFIX(y->max), c.length * 25.4 / 300, 0.001);
        EXPECT_EQ(GetWord(h, "br-x"), x->max);  // the whole area by default
        // The sensors are looked up on the scanner without a feeder as well: the option is
        // expected to exist there and to be inactive, not to be missing. The same goes for the
        // buttons, for which "scan" stands.
        for (const char* sensor : {"page-loaded", "cover-open"})
            EXPECT_EQ(
                SANE_OPTION_IS_ACTIVE(Backend().get_option_descriptor(h, Find(h, sensor))->cap),
                c.feeder)
                << sensor;
        EXPECT_EQ(SANE_OPTION_IS_ACTIVE(Backend().get_option_descriptor(h, Find(h, "scan"))->cap),
                  c.buttons);
    }
}

// Values no constraint mends (numbers are constrained: test_constrain.cpp),
// of the wrong kind or for an inactive option: INVAL, and nothing changes.
TEST_F(Options, RefusedValuesChangeNothing) {
    Init();
    SANE_Handle h = Open("0:2");
    // Grey is what makes threshold and halftone-pattern inactive for the cases below.
    ASSERT_EQ(SetString(h, "mode", "Gray"), SANE_STATUS_GOOD);
    const SANE_Parameters before = Parameters(h);
    struct Case {
        const char* option;
        SANE_Word word;
        const char* text;  // for string options
    };
    const Case cases[] = {
        {"preview", 2, nullptr},               // a SANE_Bool is FALSE or TRUE
        {"threshold", 100, nullptr},           // inactive in grey
        {"halftone-pattern", 0, "Pattern 1"},  // inactive in grey
        {"mode", 0, "Sepia"},
        {"mode", 0, ""},
        {"source", 0, "Roll feeder"},
        {"page-loaded", SANE_TRUE, nullptr},  // read only
    };
    SANE_Word resolution = GetWord(h, "resolution");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Starts at -1, since a refusal must still write info, and write 0: nothing to reload.
        SANE_Int info = -1;
        const SANE_Status status =
            c.text ? SetString(h, c.option, c.text, &info) : SetWord(h, c.option, c.word, &info);
        EXPECT_EQ(status, SANE_STATUS_INVAL);
        EXPECT_EQ(info, 0);
        EXPECT_EQ(GetString(h, "mode"), "Gray");
        EXPECT_EQ(GetString(h, "source"), "Flatbed");
        EXPECT_EQ(GetWord(h, "resolution"), resolution);
        EXPECT_EQ(GetWord(h, "depth"), 8);
        EXPECT_EQ(GetWord(h, "tl-x"), 0);
        const SANE_Parameters now = Parameters(h);
        // One comparison for the whole struct. It works because SANE_Parameters consists of
        // int-sized fields with no padding between them.
        EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
    }
    // Options that do not exist, actions the backend has not, a null value.
    SANE_Word v = 0;
    // One index beyond the last option and, next, one below the first.
    EXPECT_EQ(Backend().control_option(h, 999, SANE_ACTION_GET_VALUE, &v, nullptr),
              SANE_STATUS_INVAL);
    EXPECT_EQ(Backend().control_option(h, -1, SANE_ACTION_SET_VALUE, &v, nullptr),
              SANE_STATUS_INVAL);
    // The null value is not the reason for this refusal, as setting an option automatically needs
    // none; the action itself is. The next call has a valid action, so there the null counts.
    EXPECT_EQ(
        Backend().control_option(h, Find(h, "resolution"), SANE_ACTION_SET_AUTO, nullptr, nullptr),
        SANE_STATUS_INVAL);
    EXPECT_EQ(
        Backend().control_option(h, Find(h, "resolution"), SANE_ACTION_SET_VALUE, nullptr, nullptr),
        SANE_STATUS_INVAL);
    // Option 0 is the count and cannot be set.
    EXPECT_EQ(Backend().control_option(h, 0, SANE_ACTION_SET_VALUE, &v, nullptr),
              SANE_STATUS_INVAL);
}

// Which options a mode uses, and what a change tells the frontend to reload.
TEST_F(Options, ModesSwitchOptionsAndChangesAskForReloads) {
    Init();
    SANE_Handle h = Open("0:2");
    struct Case {
        const char* mode;
        std::set<std::string>
            active;  // of depth, threshold, halftone-pattern, brightness, contrast
    };
    const Case cases[] = {
        {"Lineart", {"threshold"}},
        {"Halftone", {"halftone-pattern", "brightness", "contrast"}},
        {"Gray", {"depth", "brightness", "contrast"}},
        {"Color", {"depth", "brightness", "contrast"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SANE_Int info = 0;
        ASSERT_EQ(SetString(h, "mode", c.mode, &info), SANE_STATUS_GOOD);
        // Both flags are expected for each mode set, whether or not it differs from the mode
        // before.
        EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
        std::set<std::string> active;
        for (const char* name :
             {"depth", "threshold", "halftone-pattern", "brightness", "contrast"})
            if (SANE_OPTION_IS_ACTIVE(Backend().get_option_descriptor(h, Find(h, name))->cap))
                active.insert(name);
        // Comparing sets catches an option that is wrongly active as well as one that is missing.
        EXPECT_EQ(active, c.active);
    }
    struct Change {
        const char* option;
        SANE_Word word;
        const char* text;
        SANE_Int info;
    };
    // Applied in order to one handle, each on top of the last, starting from the Color mode the
    // loop above ends with. "color" therefore changes just the case, yet reports both reloads and
    // INEXACT. Brightness affects neither the options nor the frame's parameters, hence 0. The
    // source comes last because the checks after the loop look at the feeder's area.
    const Change changes[] = {
        {"resolution", 150, nullptr, SANE_INFO_RELOAD_PARAMS},
        {"preview", SANE_TRUE, nullptr, SANE_INFO_RELOAD_PARAMS},
        {"tl-y", SANE_FIX(10.0), nullptr, SANE_INFO_RELOAD_PARAMS},
        {"brightness", 20, nullptr, 0},
        {"mode", 0, "color",
         SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        {"source", 0, "ADF", SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.option);
        SANE_Int info = -1;
        ASSERT_EQ(
            c.text ? SetString(h, c.option, c.text, &info) : SetWord(h, c.option, c.word, &info),
            SANE_STATUS_GOOD);
        EXPECT_EQ(info, c.info);
    }
    EXPECT_EQ(GetString(h, "mode"), "Color");
    // The feeder's area: its length, the whole of it as the flatbed's was.
    const SANE_Range* y = Backend().get_option_descriptor(h, Find(h, "br-y"))->constraint.range;
    // 4200 is 14 inches or 355.6 mm, against the flatbed's 3510, so the maximum and br-y have both
    // moved with the source.
    EXPECT_NEAR(SANE_UNFIX(y->max), 4200 * 25.4 / 300, 0.001);
    EXPECT_EQ(GetWord(h, "br-y"), y->max);
}

TEST_F(Options, PushButtonsReadAPressOnce) {
    Init();
    SANE_Handle h = Open("0:2");
    const char* const buttons[] = {"scan", "copy", "email", "pdf"};
    // The control line counts buttons from 1 and the array from 0, so press n belongs to buttons[n
    // - 1].
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        // Also shows that the round before left no press behind.
        for (const char* b : buttons) EXPECT_EQ(GetWord(h, b), SANE_FALSE) << b;
        Control("dev 0 2 press " + std::to_string(n));
        // Reading one button must not use up another's press. For n = 3, scan and copy are read
        // first and give FALSE, then email still gives TRUE, and pdf FALSE.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(GetWord(h, buttons[i]), i + 1 == n ? SANE_TRUE : SANE_FALSE) << buttons[i];
        // The read in the loop took the press, so a second read of the same button finds none.
        EXPECT_EQ(GetWord(h, buttons[n - 1]), SANE_FALSE);
    }
}

}  // namespace
}  // namespace sanetest
