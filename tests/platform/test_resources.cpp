// Module resources: the resource script reader of lmrc over snippets, the
// driver's own script, the tool's refusal at build time, and plat_load_string
// and the dialog lookup on a fixture module built from one script by windres
// (Windows) and by lmrc (natively).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "lmplat/resources.h"
#include "rc_parser.h"
#include "test_env.h"

// The reader tests hand script text straight to lmrc::Parse and inspect the returned ok flag,
// error and script, so they need no module. The fixture tests load plresfix.dll before each test,
// free it afterwards, and ask the plat_ calls for strings by id and for dialogs by name. The test
// that runs the lmrc program is compiled only outside Windows, and the dialog lookup expects
// different results on the two sides.
extern "C" int lm_fuzz_rc(const uint8_t* data, size_t size);

namespace {

// ---- the reader -----------------------------------------------------------

struct Snippet {
    // Refused with a message that contains `error`.
    Snippet(const char* w, std::string s, std::string e)
        : what(w), script(std::move(s)), error(std::move(e)) {}
    // Accepted, string `i` holding `t`.
    Snippet(const char* w, std::string s, std::string e, uint32_t i, std::string t)
        : what(w), script(std::move(s)), error(std::move(e)), id(i), text(std::move(t)) {}
    const char* what;
    std::string script;
    std::string error;  // expected part of the refusal; empty: accepted
    // An accepted case needs the five-argument constructor. With the shorter one and an empty
    // error, id and text keep their defaults and the test would look for string 0 holding nothing.
    uint32_t id = 0;    // accepted: this string id ...
    std::string text;   // ... holds this text
};

std::string Table(const std::string& body) { return "STRINGTABLE\nBEGIN\n" + body + "END\n"; }

std::string Dialog(const std::string& body) {
    return "D DIALOG 0, 0, 10, 10\nBEGIN\n" + body + "END\n";
}

TEST(RcReader, SnippetsAcceptedOrRefusedWithTheirLine) {
    const Snippet cases[] = {
        {"escapes", Table("5, \"a\\\\b\\\"c\"\n"), "", 5, "a\\b\"c"},
        {"doubled quote", Table("5, \"say \"\"hi\"\"\"\n"), "", 5, "say \"hi\""},
        {"control escapes", Table("5, \"1\\n2\\t3\\r\"\n"), "", 5, "1\n2\t3\r"},
        {"braces, hex id, no comma", "STRINGTABLE { 0x10 \"hex\" }", "", 16, "hex"},
        {"comments and includes",
         "#include <windows.h>\n// c\n/* a\nb */ STRINGTABLE DISCARDABLE\nBEGIN 9, \"x\" END", "",
         9, "x"},
        {"longest text", Table("1, \"" + std::string(lmrc::kMaxText, 'a') + "\"\n"), "", 1,
         std::string(lmrc::kMaxText, 'a')},
        {"overlong text", Table("1, \"" + std::string(lmrc::kMaxText + 1, 'a') + "\"\n"),
         "t.rc:3: string longer than 4096 characters"},
        {"unknown escape", Table("1, \"a\\qb\"\n"), "t.rc:3: escape \\q not supported"},
        {"NUL in a text", Table("1, \"a\\0\"\n"), "t.rc:3: the string of id 1 holds \\0"},
        {"string not closed", Table("1, \"abc\n2, \"x\"\n"), "t.rc:3: string not closed"},
        {"raw byte", Table("1, \"caf\xE9\"\n"),
         "t.rc:3: string holds a byte that is not printable"},
        {"END missing", "STRINGTABLE\nBEGIN\n1, \"x\"\n", "t.rc:4: END of STRINGTABLE missing"},
        {"id out of range", Table("70000, \"x\"\n"), "t.rc:3: string id out of range"},
        {"negative id", Table("-1, \"x\"\n"), "t.rc:3: string id out of range"},
        {"id twice", Table("1, \"x\"\n1, \"y\"\n"), "t.rc:4: string id 1 defined twice"},
        {"text missing", Table("1,\n"), "t.rc:4: the string of id 1 expected"},
        {"malformed number", Table("12ab, \"x\"\n"), "t.rc:3: malformed number"},
        {"stray character", Table("1; \"x\"\n"), "t.rc:3: unexpected character ';'"},
        {"other directive", "#define X 1\n", "t.rc:1: preprocessor directive not supported"},
        {"unknown resource", "M MENU\nBEGIN\nEND\n", "t.rc:1: unknown resource type"},
        {"unknown style", "D DIALOG 0, 0, 1, 1\nSTYLE WS_POPUP | WS_FANCY\nBEGIN\nEND\n",
         "t.rc:2: unknown style name (at 'WS_FANCY')"},
        {"unknown control", Dialog("BUTTON \"x\", 1, 0, 0, 1, 1\n"),
         "t.rc:3: unknown control statement"},
        {"control short of a size", Dialog("PUSHBUTTON \"x\", 1, 2, 3, 4\n"),
         "t.rc:4: ',' expected"},
        {"two controls on a line",
         Dialog("LTEXT \"a\", 1, 0, 0, 1, 1 LTEXT \"b\", 2, 0, 0, 1, 1\n"),
         "t.rc:3: unexpected text after the control"},
        {"coordinate too large", Dialog("LTEXT \"a\", 1, 40000, 0, 1, 1\n"),
         "t.rc:3: x out of range"},
        {"unknown control id", Dialog("LTEXT \"a\", IDC_NAME, 0, 0, 1, 1\n"),
         "t.rc:3: unknown control identifier"},
        {"dialog END missing", "D DIALOG 0, 0, 1, 1\nBEGIN\nLTEXT \"a\", 1, 0, 0, 1, 1\n",
         "t.rc:4: END of dialog D missing"},
        {"dialog twice", Dialog("") + "d DIALOG 0, 0, 1, 1\nBEGIN\nEND\n",
         "dialog d defined twice"},
    };
    for (const Snippet& c : cases) {
        SCOPED_TRACE(c.what);
        const lmrc::ParseResult r = lmrc::Parse(c.script, "t.rc");
        if (!c.error.empty()) {
            EXPECT_FALSE(r.ok);
            // A partial match, so a case can quote just the part of the message it cares about;
            // the full message is printed on a mismatch.
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
            continue;
        }
        // ASSERT leaves the whole test, not just this case, so the rows after it do not run. The
        // one on the iterator below keeps end() from being dereferenced.
        ASSERT_TRUE(r.ok) << r.error;
        auto it = std::find_if(r.script.strings.begin(), r.script.strings.end(),
                               [&](const lmrc::StringEntry& s) { return s.id == c.id; });
        ASSERT_NE(it, r.script.strings.end());
        EXPECT_EQ(it->text, c.text);
    }
}

TEST(RcReader, DialogsAndSkippedResources) {
    // The version block nests one BEGIN inside another, so skipping it has to count the pairs;
    // stopping at the first END would leave the second one as a stray word. Its text may also hold
    // \0, which a string table refuses. Of all the resources here just the dialog is kept.
    const std::string script =
        "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN\n BLOCK \"S\"\n BEGIN\n  VALUE \"A\", \"b\\0\"\n"
        " END\nEND\n"
        "IC ICON \"x.ico\"\n"
        "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
        "X DIALOGEX 1, 2, 3, 4, 99\n"
        "STYLE WS_POPUP | NOT WS_POPUP | 0x10\n"
        "EXSTYLE WS_EX_TOPMOST\n"
        "FONT 9, \"F\", 400, 0, 1\n"
        "BEGIN\n"
        "  EDITTEXT 5, 1, 2, 3, 4, ES_AUTOHSCROLL | NOT WS_BORDER\n"
        "  CONTROL \"c\", -1, \"Static\", SS_CENTER, 5, 6, 7, 8, WS_EX_CLIENTEDGE\n"
        "END\n";
    const lmrc::ParseResult r = lmrc::Parse(script, "t.rc");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.script.dialogs.size(), 1u);
    const lmrc::Dialog& d = r.script.dialogs[0];
    EXPECT_TRUE(d.extended);
    EXPECT_EQ(d.style, 0x10u | 0x40u);  // NOT clears what was there; FONT adds DS_SETFONT
    // The text is the STYLE expression as written, not evaluated and without the bit that FONT
    // adds to the number.
    EXPECT_EQ(d.style_text, "WS_POPUP | NOT WS_POPUP | 0x10");
    EXPECT_EQ(d.ex_style, 0x8u);
    EXPECT_EQ(d.font_name, "F");
    EXPECT_EQ(d.font_size, 9);
    ASSERT_EQ(d.controls.size(), 2u);
    EXPECT_EQ(d.controls[0].class_name, "EDIT");
    // The sum is WS_CHILD 0x40000000, WS_VISIBLE 0x10000000, WS_TABSTOP 0x10000 and ES_AUTOHSCROLL
    // 0x80. The first three come with EDITTEXT, as would WS_BORDER 0x800000 if the statement did
    // not take it out with NOT.
    EXPECT_EQ(d.controls[0].style, 0x50010080u);  // child, visible, tab stop, no border
    EXPECT_EQ(d.controls[1].class_name, "STATIC");
    EXPECT_EQ(d.controls[1].id, -1);
    // CONTROL adds child and visible to the SS_CENTER (1) it was given, but no tab stop, unlike
    // EDITTEXT.
    EXPECT_EQ(d.controls[1].style, 0x50000001u);
    EXPECT_EQ(d.controls[1].ex_style, 0x200u);
    EXPECT_EQ(d.controls[1].x, 5);
    EXPECT_EQ(d.controls[1].cy, 8);
}

// The driver's setup dialog as its script has it.
TEST(RcReader, DriverSetupTemplate) {
    const std::string path =
        lmtest::join(lmtest::join(lmtest::source_dir(), "isisdrv"), "LUMEDRA.rc");
    const std::string text = lmtest::read_file(path);
    ASSERT_FALSE(text.empty()) << path;
    const lmrc::ParseResult r = lmrc::Parse(text, "LUMEDRA.rc");
    ASSERT_TRUE(r.ok) << r.error;
    // LMSETUP first, then the wait dialog (its content: tests/isisdrv).
    ASSERT_EQ(r.script.dialogs.size(), 2u);
    EXPECT_EQ(r.script.dialogs[1].name, "WAITDIALOG");
    const lmrc::Dialog& d = r.script.dialogs[0];
    EXPECT_EQ(d.name, "LMSETUP");
    EXPECT_EQ(d.caption, "DIALOG_1");
    EXPECT_EQ(d.font_name, "MS Sans Serif");
    EXPECT_EQ(d.font_size, 8);
    EXPECT_EQ(std::tuple(d.x, d.y, d.cx, d.cy), std::tuple(6, 15, 194, 119));
    // Modal popup with caption and system menu.
    EXPECT_EQ(d.style & 0x80C80080u, 0x80C80080u);
    ASSERT_EQ(d.controls.size(), 2u);
    const lmrc::Control& ok = d.controls[0];
    const lmrc::Control& cancel = d.controls[1];
    EXPECT_EQ(std::tuple(ok.kind, ok.text, ok.id, ok.x, ok.y, ok.cx, ok.cy),
              std::tuple("DEFPUSHBUTTON", "OK", 1, 12, 96, 50, 14));
    EXPECT_EQ(
        std::tuple(cancel.kind, cancel.text, cancel.id, cancel.x, cancel.y, cancel.cx, cancel.cy),
        std::tuple("PUSHBUTTON", "Cancel", 2, 72, 96, 50, 14));
}

TEST(RcReader, FuzzTargetSurvivesHostileScripts) {
    // Most inputs break off inside a construct: a string, an escape, a comment, a control, a
    // nested block. The 5000 braces strain nesting, the explicit length 29 keeps the NUL inside
    // the quoted text, and the last input has one id that just fits 32 bits and one that does not.
    const std::string inputs[] = {
        "",
        "STRINGTABLE",
        "STRINGTABLE BEGIN",
        "STRINGTABLE BEGIN 1 \"\\",
        "\"",
        "/*",
        "D DIALOGEX 1,2,3,4, BEGIN CONTROL",
        "D DIALOG -,-,-,- STYLE NOT NOT",
        "1 VERSIONINFO BEGIN BEGIN BEGIN",
        std::string(5000, '{'),
        std::string("STRINGTABLE BEGIN 1 \"a\0b\" END", 29),
        Table("4294967295, \"x\"\n") + Table("99999999999, \"x\"\n"),
    };
    for (const std::string& in : inputs) {
        EXPECT_EQ(lm_fuzz_rc(reinterpret_cast<const uint8_t*>(in.data()), in.size()), 0);
    }
}

#if !defined(_WIN32)
// A script lmrc refuses stops the build: exit status not 0, the file, line
// and reason on stderr, and no output written.
TEST(RcTool, RefusesAMalformedScript) {
    const std::string dir = lmtest::make_temp_dir("lmrc");
    const std::string rc = lmtest::join(dir, "bad.rc");
    const std::string out = lmtest::join(dir, "out.cpp");
    const std::string err = lmtest::join(dir, "err.txt");
    lmtest::write_file(rc, "STRINGTABLE\nBEGIN\n  1, \"unclosed\nEND\n");
    const std::string cmd = std::string(LMRC_PATH) + " " + rc + " " + out + " 2> " + err;
    // A status other than 0 could also mean that the program did not start, so the message caught
    // in err.txt is checked too.
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_NE(lmtest::read_file(err).find("bad.rc:3: string not closed on its line"),
              std::string::npos)
        << lmtest::read_file(err);
    EXPECT_FALSE(lmtest::file_exists(out));
}
#endif

// ---- plat_load_string and the dialog lookup on the fixture ---------------

std::string FixturePath(const char* file) {
    std::string p =
        lmtest::join(lmtest::build_dir(), std::string("tests\\platform_fixture\\") + file);
    // The build directory may come with forward slashes; after this the path has backslashes
    // throughout, as callers of the platform layer spell it.
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

class FixtureResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = plat_load_library(FixturePath("plresfix.dll").c_str());
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        // When the ASSERT in SetUp fails, the test body is skipped but TearDown still runs, so the
        // module can be null here.
        if (module_) plat_free_library(module_);
    }
    plat_module module_ = nullptr;
};

TEST_F(FixtureResources, StringsFoundCutAndTerminated) {
    std::string digits;  // string 300: "0123456789" 22 times
    for (int i = 0; i < 22; ++i) digits += "0123456789";
    struct Case {
        uint32_t id;
        int size;
        int length;
        std::string text;
    };
    // The size includes the terminator, the length does not: string 300 has 220 characters, and
    // size 10 leaves room for 9 of them. An id without a string gives length 0 and an empty text,
    // even right next to the existing 65535.
    const Case cases[] = {
        {1, 50, 5, "first"},
        {7, 50, 30, "Quote \" and backslash \\ in one"},
        {16, 50, 8, "no comma"},
        {2, 50, 12, "second table"},
        {65535, 50, 4, "last"},
        {300, 400, 220, digits},
        {300, 10, 9, "012345678"},  // cut to size - 1
        {1, 5, 4, "firs"},
        {1, 1, 0, ""},   // room for the terminator only
        {3, 50, 0, ""},  // no such string
        {65534, 50, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.size);
        char buf[512];
        // The fill makes buf[c.size] a guard byte. The array has to stay larger than the largest
        // size in the table, 400, for that byte to exist.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(plat_load_string(module_, c.id, buf, c.size), c.length);
        EXPECT_EQ(std::string(buf), c.text);
        EXPECT_EQ(buf[c.size], 'x');  // nothing written past the buffer
    }
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(plat_load_string(module_, 1, buf, 0), 0);
    EXPECT_EQ(buf[0], 'x');  // size 0: not touched
    EXPECT_EQ(plat_load_string(module_, 1, nullptr, 10), 0);
}

TEST_F(FixtureResources, OnlyTheModulesOwnTable) {
    // Starting from "x" shows that the call itself stored the empty string; the buffer is set
    // again before the second call for the same reason.
    char buf[16] = "x";
    // The program and a module without a script have no strings.
    EXPECT_EQ(plat_load_string(nullptr, 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    plat_module plain = plat_load_library(FixturePath("plfixture.dll").c_str());
    ASSERT_NE(plain, nullptr);
    std::strcpy(buf, "x");
    EXPECT_EQ(plat_load_string(plain, 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    plat_free_library(plain);
}

intptr_t EndsAtOnce(plat_window dialog, uint32_t message, uintptr_t, intptr_t lparam) {
    if (message == PLAT_WM_INITDIALOG) {
        // Adding 1 proves both directions with one number: 41 goes in as lparam and 42 has to come
        // out of plat_dialog_box, which neither an untouched parameter nor the -1 for an unknown
        // dialog could give.
        plat_end_dialog(dialog, lparam + 1);
        return 1;
    }
    return 0;
}

// The modal dialog call: the procedure gets the caller's parameter with
// WM_INITDIALOG and its plat_end_dialog value comes back (a script stands in
// for the user; the dialog ends before it takes a step).
TEST_F(FixtureResources, ModalDialogFromTheModule) {
    plat_dialog_step step{};
    step.kind = PLAT_STEP_COMMAND;
    step.id = PLAT_IDOK;
    // The script has to be in place before the dialog opens. Its step is never reached, because
    // the procedure ends the dialog during WM_INITDIALOG, and the count of 0 at the end confirms
    // that.
    ASSERT_EQ(plat_ctl_dialog_script(&step, 1), 1);
    EXPECT_EQ(plat_dialog_box(module_, "NOSUCHDLG", nullptr, EndsAtOnce, 41), -1);
    EXPECT_EQ(plat_dialog_box(module_, "TESTDLG", nullptr, EndsAtOnce, 41), 42);
    EXPECT_EQ(plat_ctl_dialog_steps_run(), 0);
}

TEST_F(FixtureResources, DialogTemplateLookup) {
#if defined(_WIN32)
    // Windows: the dialog manager reads the real resources.
    EXPECT_EQ(plat_find_dialog(module_, "TESTDLG"), nullptr);
#else
    // The odd spelling checks that the lookup ignores case; the name that comes back is the stored
    // one, TESTDLG.
    const lmplat_dialog_resource* d = plat_find_dialog(module_, "testDlg");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "TESTDLG");
    EXPECT_STREQ(d->caption, "Fixture");
    EXPECT_EQ(d->extended, 1);
    // Fatal on a mismatch, since the lines below index up to items[5].
    ASSERT_EQ(d->item_count, 6u);
    EXPECT_STREQ(d->items[0].kind, "LTEXT");
    EXPECT_EQ(d->items[0].id, -1);
    EXPECT_STREQ(d->items[3].class_name, "BUTTON");
    EXPECT_STREQ(d->items[3].style_text, "BS_AUTOCHECKBOX | WS_TABSTOP");
    EXPECT_EQ(d->items[4].id, 1);
    EXPECT_EQ(d->items[5].id, 2);
    // The driver's script has a dialog of this name but the fixture does not, so a hit would mean
    // that the lookup had strayed outside the given module.
    EXPECT_EQ(plat_find_dialog(module_, "WAITDIALOG"), nullptr);
    EXPECT_EQ(plat_find_dialog(module_, nullptr), nullptr);
    EXPECT_EQ(plat_find_dialog(nullptr, "TESTDLG"), nullptr);
    const lmplat_resource_table* t = plat_resource_table(module_);
    ASSERT_NE(t, nullptr);
    // These are the ids 1, 2, 7, 16, 300 and 65535 read in the string test above; a string added
    // to the fixture script changes this count.
    EXPECT_EQ(t->string_count, 6u);
#endif
}

}  // namespace
