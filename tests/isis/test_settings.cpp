// Stored settings: <windows>\PIXENV.INI, read and written through PixEnvGet
// and PixEnvPut, kept across sessions and on disk, and a clear error when the
// file cannot be written.
#include <cstring>
#include <string>

#include "isis_env.h"

namespace {

using isistest::FrameworkTest;

// Fills the buffer with '#' so that buffer[size] shows whether the call wrote past the size it was
// given. With size 80 the byte at index 80 must still be '#', so size has to stay below 300.
std::string Get(const char* section, const char* key, int32_t size = 80,
                int32_t* result = nullptr) {
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    const int32_t r = PixEnvGet(0, section, key, buffer, size);
    if (result) *result = r;
    EXPECT_EQ(buffer[size], '#') << "written past the buffer";
    return std::string(buffer);
}

TEST_F(FrameworkTest, SettingsAreStoredInTheWindowsDirectory) {
    int32_t r = -1;
    // A key that was never stored reads as empty text with result 0, not as an error.
    EXPECT_EQ(Get("KSDV", "Default Paper Size:", 80, &r), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(PixEnvPut(0, "KSDV", "Default Paper Size:", "Legal - 8.5 x 14 in"), 0);
    EXPECT_EQ(PixEnvPut(0, "OTHER", "Default Paper Size:", "Other"), 0);
    EXPECT_EQ(Get("KSDV", "Default Paper Size:", 80, &r), "Legal - 8.5 x 14 in");
    // The result counts the characters without the terminator: this text has 19. Cut to size 6
    // below, it gives 5, the length returned and not the length stored.
    EXPECT_EQ(r, 19);
    EXPECT_EQ(Get("OTHER", "Default Paper Size:"), "Other");
    // Cut to size - 1 characters, always terminated.
    EXPECT_EQ(Get("KSDV", "Default Paper Size:", 6, &r), "Legal");
    EXPECT_EQ(r, 5);
    // Size 1 has room for the terminator alone.
    EXPECT_EQ(Get("KSDV", "Default Paper Size:", 1, &r), "");
    EXPECT_EQ(r, 0);
    // On disk, where a new process reads it.
    const std::string file = lmtest::read_file(lmtest::join(windows_, "PIXENV.INI"));
    EXPECT_NE(file.find("[KSDV]"), std::string::npos) << file;
    EXPECT_NE(file.find("Default Paper Size:=Legal - 8.5 x 14 in"), std::string::npos) << file;
    char value[80];
    plat_profile_get_string("KSDV", "Default Paper Size:", "", value, sizeof value,
                            (windows_ + "\\PIXENV.INI").c_str());
    EXPECT_STREQ(value, "Legal - 8.5 x 14 in");

    // Bad arguments: a clear result, nothing written.
    char buffer[8] = "keep";
    EXPECT_EQ(PixEnvGet(0, "KSDV", "Default Paper Size:", nullptr, 8), PIX_ERR_BAD_ARGUMENT);
    EXPECT_EQ(PixEnvGet(0, "KSDV", "Default Paper Size:", buffer, 0), PIX_ERR_BAD_ARGUMENT);
    // Must come before the next call: size 0 leaves the buffer alone, while a null section with a
    // usable buffer empties it.
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(PixEnvGet(0, nullptr, "k", buffer, 8), PIX_ERR_BAD_ARGUMENT);
    EXPECT_STREQ(buffer, "");
    // A line break would split the value over two lines of the INI file. The '=' and ']' below
    // would likewise end a key or a section header early.
    for (const char* value : {"two\r\nlines", "x\ny"}) {
        EXPECT_EQ(PixEnvPut(0, "KSDV", "k", value), PIX_ERR_BAD_ARGUMENT);
    }
    EXPECT_EQ(PixEnvPut(0, "KSDV", "a=b", "v"), PIX_ERR_BAD_ARGUMENT);
    EXPECT_EQ(PixEnvPut(0, "KS]DV", "k", "v"), PIX_ERR_BAD_ARGUMENT);
    EXPECT_EQ(PixEnvPut(0, "KSDV", "k", nullptr), PIX_ERR_BAD_ARGUMENT);
    EXPECT_EQ(PixEnvPut(0, "KSDV", nullptr, "v"), PIX_ERR_BAD_ARGUMENT);
    EXPECT_EQ(lmtest::read_file(lmtest::join(windows_, "PIXENV.INI")), file);
}

TEST_F(FrameworkTest, ARememberedSettingReachesTheNextSession) {
    {
        // The inner block ends the first session's scope before the second load, so the text has
        // to come from the file.
        auto d = LoadFixture(false);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->ListSetup(), 0);
        ASSERT_TRUE(d->SetText(1537, "Legal - 8.5 x 14 in").ok());
    }
    // A new driver session reads it back from the file at open.
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Get(1294)->text, "Legal - 8.5 x 14 in");
    EXPECT_EQ(d->ChoicesOf(257).Describe(), "8..4200 step 8");
}

TEST_F(FrameworkTest, AnUnwritableSettingsFileIsReported) {
    // A folder where the file should be.
    lmtest::make_dirs(lmtest::join(windows_, "PIXENV.INI"));
    EXPECT_EQ(PixEnvPut(0, "KSDV", "Default Paper Size:", "Letter - 8.5 x 11 in"),
              PIX_ERR_SETTINGS_WRITE);
    EXPECT_EQ(Get("KSDV", "Default Paper Size:"), "");
    auto d = LoadFixture(false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->ListSetup(), 0);
    // SetText passes on the write error itself, so storing the setting happens within this call.
    const isis::Status s = d->SetText(1537, "Legal - 8.5 x 14 in");
    EXPECT_EQ(s.error(), PIX_ERR_SETTINGS_WRITE);
    EXPECT_EQ(isis::ErrorText(s.raw), "ISIS error -4105: the settings file could not be written");
}

}  // namespace
