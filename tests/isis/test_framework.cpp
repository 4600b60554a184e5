// The framework with the fixture driver: choice chains against the current
// values, refusals that say what is allowed, sets that re-enter the driver,
// the kit's zone handling, strings, identification words, the driver list.
#include <cstring>
#include <string>
#include <vector>

#include "isis_env.h"

namespace {

using isistest::FrameworkTest;

int32_t Error(isis::Status s) { return s.error(); }

// ---- choice chains ------------------------------------------------------------

TEST_F(FrameworkTest, ChainsFollowTheCurrentValues) {
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    struct Step {
        uint16_t tag;
        const char* value;  // set first (nullptr: only check)
        uint16_t checked;
        const char* choices;
        const char* current;
    };
    const Step steps[] = {
        // Grey or line art: three depths; line art without halftone has contrast {0}.
        {0, nullptr, 277, "one of: 1, 3", "1"},
        {0, nullptr, 258, "one of: 1, 4, 8", "1"},
        {0, nullptr, 1280, "one of: \"None\", \"Pattern 1\", \"Pattern 2\"", "None"},
        {0, nullptr, 1281, "one of: 0", nullptr},
        // A halftone pattern gives contrast its range again.
        {1280, "Pattern 1", 1281, "0..255", nullptr},
        // Colour allows only 8 bits: BitsPerSample is forced to 8, the
        // halftone list shrinks to "None" and the name follows.
        {277, "3", 258, "one of: 8", "8"},
        {0, nullptr, 1280, "one of: \"None\"", "None"},
        {0, nullptr, 1281, "0..255", nullptr},
        // Back to one sample: the depths return, 8 stays.
        {277, "1", 258, "one of: 1, 4, 8", "8"},
        // Line art with no halftone: contrast is reset to its only choice.
        {1281, "200", 1281, "0..255", "200"},
        {258, "1", 1281, "one of: 0", "0"},
        {0, nullptr, 282, "60..600 step 5", "300/1"},
    };
    for (const Step& s : steps) {
        if (s.value) {
            ASSERT_TRUE(d->SetFromText(s.tag, s.value).ok()) << s.tag << "=" << s.value;
        }
        EXPECT_EQ(d->ChoicesOf(s.checked).Describe(), s.choices) << s.checked;
        if (s.current) {
            const auto v = d->Get(s.checked);
            ASSERT_TRUE(v);
            const std::string text =
                v->type == PIX_TIFF_ASCII ? v->text
                : v->type == PIX_TIFF_RATIONAL
                    ? std::to_string(v->number) + "/" + std::to_string(v->denom)
                    : std::to_string(v->number);
            EXPECT_EQ(text, s.current) << s.checked;
        }
    }
    EXPECT_EQ(d->Dependents(258), (std::vector<uint16_t>{1280, 1281}));
    EXPECT_EQ(d->Dependents(1280), (std::vector<uint16_t>{1281}));
}

TEST_F(FrameworkTest, RefusesValuesOutsideTheChoicesAndSaysWhatIsAllowed) {
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    struct Case {
        uint16_t tag;
        const char* value;
        int32_t error;  // 0: stored
    };
    const Case cases[] = {
        {277, "2", PIX_ERR_NOT_ALLOWED},
        {277, "3", 0},
        {258, "4", PIX_ERR_NOT_ALLOWED},  // colour: 8 only
        {277, "1", 0},
        {258, "4", 0},
        {282, "301/1", PIX_ERR_NOT_ALLOWED},
        {282, "55/1", PIX_ERR_NOT_ALLOWED},
        {282, "605/1", PIX_ERR_NOT_ALLOWED},
        {282, "1200/4", 0},  // 300 as a value
        {282, "600/2", 0},
        {282, "0/0", PIX_ERR_NOT_ALLOWED},
        {283, "-300/-1", 0},
        {1282, "256", PIX_ERR_NOT_ALLOWED},
        {1282, "70000", PIX_ERR_NOT_ALLOWED},
        {1282, "-5", PIX_ERR_NOT_ALLOWED},
        {1282, "255", 0},
        {1280, "Pattern 1", PIX_ERR_NOT_ALLOWED},  // 4 bits
        {1280, "none", PIX_ERR_NOT_ALLOWED},
        {1300, "1", PIX_ERR_NOT_ALLOWED},
        {1300, "2", 0},
        {1294, "Legal - 8.5 x 14 in", 0},
    };
    for (const Case& c : cases) {
        const auto before = d->Get(c.tag);
        const isis::Status s = d->SetFromText(c.tag, c.value);
        EXPECT_EQ(Error(s), c.error) << c.tag << "=" << c.value;
        if (c.error) {
            EXPECT_EQ(s.id(), d->Id());
            const auto after = d->Get(c.tag);
            EXPECT_EQ(after->number, before->number) << c.tag;
            EXPECT_EQ(after->text, before->text) << c.tag;
        }
    }
    EXPECT_EQ(d->ChoicesOf(1300).Describe(), "one of: 0, 3, 2");
    EXPECT_TRUE(d->ChoicesOf(1282).Allows(255));
    EXPECT_FALSE(d->ChoicesOf(1282).Allows(256));
    EXPECT_TRUE(d->ChoicesOf(282).Allows("600/2"));
    EXPECT_FALSE(d->ChoicesOf(282).Allows("301/1"));
    EXPECT_FALSE(d->ChoicesOf(282).Allows("x"));
    EXPECT_TRUE(d->ChoicesOf(1280).Allows("None"));
    EXPECT_FALSE(d->ChoicesOf(1280).Allows("Pattern 1"));
    EXPECT_EQ(isis::ErrorText(PixStatus(PIX_ERR_NOT_ALLOWED, 7)),
              "ISIS error -4101: the value is outside the current choices");

    // Unknown tags and messages that do not fit the tag's type.
    PIXRATUNION r{300, 1};
    EXPECT_EQ(Error(d->SetNumber(9999, 1)), PIX_ERR_UNKNOWN_TAG);
    EXPECT_EQ(Error(d->SetText(277, "3")), PIX_ERR_WRONG_TYPE);
    EXPECT_EQ(Error(d->SetNumber(282, 300)), PIX_ERR_WRONG_TYPE);
    EXPECT_EQ(Error(d->SetRational(1282, 1, 1)), PIX_ERR_WRONG_TYPE);
    EXPECT_EQ(Error(isis::Status{d->Send(PIX_MSG_SET_RATIONAL, 282, 0)}), PIX_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Error(isis::Status{d->Send(PIX_MSG_SET_STRING, 1280, 0)}), PIX_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Error(d->SetFromText(282, "3x")), PIX_ERR_BAD_ARGUMENT);
    int32_t value = 0;
    EXPECT_EQ(
        PixStatusError(FromDriver(*d, PIX_MSG_GET_LONG, 282, reinterpret_cast<PixLParam>(&value))),
        PIX_ERR_WRONG_TYPE);
    EXPECT_EQ(
        PixStatusError(FromDriver(*d, PIX_MSG_GET_RATIONAL, 9999, reinterpret_cast<PixLParam>(&r))),
        PIX_ERR_UNKNOWN_TAG);
    EXPECT_EQ(PixStatusError(FromDriver(*d, PIX_MSG_GET_LONG, 277, 0)), PIX_ERR_BAD_ARGUMENT);
    // A message nobody knows.
    const int32_t unknown = d->Send(4321, 0, 0);
    EXPECT_EQ(PixStatusError(unknown), PIX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(unknown & 0xFFFF, d->Id());
}

TEST_F(FrameworkTest, ChoiceCountAndTextThroughTheFramework) {
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ChoiceCount(1280), 3);
    EXPECT_EQ(d->ChoiceText(1280, 2), "Pattern 2");
    EXPECT_EQ(d->ChoiceText(1280, 3), "");  // past the end
    EXPECT_EQ(d->ChoiceCount(282), 109);    // 60..600 step 5
    EXPECT_EQ(d->ChoiceText(282, 0), "60/1");
    EXPECT_EQ(d->ChoiceText(282, 48), "300/1");
    EXPECT_EQ(d->ChoiceCount(1300), 3);
    EXPECT_EQ(d->ChoiceText(1300, 2), "2");
    EXPECT_EQ(d->ChoiceCount(9999), PixStatus(PIX_ERR_UNKNOWN_TAG, d->Id()));
    ASSERT_TRUE(d->SetNumber(277, 3).ok());
    EXPECT_EQ(d->ChoiceCount(1280), 1);
    // 1043 cuts to PIX_TEXT_SIZE and always terminates.
    char longName[PIX_VALUE_SIZE];
    std::memset(longName, 'x', sizeof longName - 1);
    longName[sizeof longName - 1] = '\0';
    FromDriver(*d, PIX_MSG_CHOICE_OPEN, PIX_CHOICE_LIST << 16, (1 << 16) | PIX_TIFF_ASCII);
    // Block 24 is where the fixture's chain goes on after its last block.
    FromDriver(*d, PIX_MSG_CHOICE_BIND, (1290 << 16) | 24, 25);
    FromDriver(*d, PIX_MSG_ENTRY_STRING, 24, reinterpret_cast<PixLParam>(longName));
    char text[PIX_TEXT_SIZE + 8];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(FromDriver(*d, PIX_MSG_CHOICE_TEXT, 1290, reinterpret_cast<PixLParam>(text)), 0);
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(PIX_TEXT_SIZE - 1));
    EXPECT_EQ(text[PIX_TEXT_SIZE], '#');
}

// ---- sets through the driver ------------------------------------------------------

TEST_F(FrameworkTest, SetsFromTheDriverReEnterItsPixMain) {
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    ResetCalls(*d);
    // The host sets XPosition; the kit sets ImageWidth through the host,
    // which goes through the driver's PixMain once more and is stored.
    ASSERT_TRUE(d->SetNumber(286, 800).ok());
    EXPECT_EQ(Calls(*d, PIX_MSG_SET_LONG, 286), 1);
    EXPECT_EQ(Calls(*d, PIX_MSG_SET_LONG, 256), 1);
    EXPECT_EQ(Deepest(*d), 2);
    EXPECT_EQ(Number(*d, 256), 1752);
    // The driver's own check runs on the host's set: -1 becomes 128.
    ASSERT_TRUE(d->SetNumber(1282, 200).ok());
    ASSERT_TRUE(d->SetNumber(1282, -1).ok());
    EXPECT_EQ(Number(*d, 1282), 128);
}

TEST_F(FrameworkTest, SetsThatKeepReEnteringTheDriverEndInAnError) {
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    ResetCalls(*d);
    // The fixture answers a set of 1288 by setting it again through the host.
    const isis::Status s = d->SetNumber(1288, 5);
    EXPECT_EQ(s.error(), PIX_ERR_NESTING);
    EXPECT_EQ(s.id(), d->Id());
    EXPECT_EQ(Deepest(*d), 9);  // the host's call and eight nested sets
    EXPECT_EQ(Number(*d, 1288), 0);
    // The framework works on afterwards.
    EXPECT_TRUE(d->SetNumber(1282, 10).ok());
}

// ---- the kit's zone handling ----------------------------------------------------------

struct Area {
    int32_t xpos, width, ypos, length;
};

std::string RangeOf(isis::Driver& d, uint16_t tag) { return d.ChoicesOf(tag).Describe(); }

Area AreaOf(isis::Driver& d) {
    return {d.Get(286)->number, d.Get(256)->number, d.Get(287)->number, d.Get(257)->number};
}

TEST_F(FrameworkTest, ZoneRangesFollowResolutionPaperAndPosition) {
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    // At open (Letter, 300 dpi, step 8): the whole page.
    EXPECT_EQ(RangeOf(*d, 286), "0..2544 step 8");
    EXPECT_EQ(RangeOf(*d, 256), "8..2552 step 8");
    EXPECT_EQ(RangeOf(*d, 257), "8..3296 step 8");
    EXPECT_EQ(AreaOf(*d).width, 2552);

    // Letter at 200 dpi: X maximum 1701 cleared to 1696; 283 follows 282.
    ASSERT_TRUE(d->SetRational(282, 200, 1).ok());
    EXPECT_EQ(d->Get(283)->number, 200);
    EXPECT_EQ(RangeOf(*d, 286), "0..1688 step 8");
    EXPECT_EQ(RangeOf(*d, 256), "8..1696 step 8");
    EXPECT_EQ(RangeOf(*d, 287), "0..2192 step 8");
    EXPECT_EQ(RangeOf(*d, 257), "8..2200 step 8");
    EXPECT_EQ(AreaOf(*d).width, 1696);
    EXPECT_EQ(AreaOf(*d).length, 2200);

    // Back at 300 dpi, XPosition 800: the width range ends at 1752.
    ASSERT_TRUE(d->SetRational(282, 300, 1).ok());
    ASSERT_TRUE(d->SetNumber(287, 96).ok());
    ASSERT_TRUE(d->SetNumber(286, 800).ok());
    EXPECT_EQ(RangeOf(*d, 256), "8..1752 step 8");
    EXPECT_EQ(AreaOf(*d).width, 1752);
    EXPECT_EQ(AreaOf(*d).ypos, 96);  // X only: Y untouched
    EXPECT_EQ(AreaOf(*d).length, 3200);
    EXPECT_EQ(Error(d->SetNumber(256, 1760)), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(Error(d->SetNumber(286, 801)), PIX_ERR_NOT_ALLOWED);  // off the step

    // 283 alone: Y position and length only.
    ASSERT_TRUE(d->SetRational(283, 150, 1).ok());
    EXPECT_EQ(RangeOf(*d, 257), "8..1648 step 8");
    EXPECT_EQ(AreaOf(*d).ypos, 0);
    EXPECT_EQ(AreaOf(*d).xpos, 800);

    // 837 recomputes the ranges and keeps the values.
    ASSERT_TRUE(d->SetNumber(257, 800).ok());
    const Area before = AreaOf(*d);
    EXPECT_EQ(d->Send(PIX_MSG_ZONE_REFRESH, 0, 0), 0);
    const Area after = AreaOf(*d);
    EXPECT_EQ(after.xpos, before.xpos);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.length, before.length);
    EXPECT_EQ(RangeOf(*d, 256), "8..1752 step 8");

    // A paper size resets the area to the new page (Legal: 4200 at 150 dpi).
    ASSERT_TRUE(d->SetText(1294, "Legal - 8.5 x 14 in").ok());
    EXPECT_EQ(RangeOf(*d, 257), "8..2096 step 8");
    EXPECT_EQ(AreaOf(*d).length, 2096);
    EXPECT_EQ(AreaOf(*d).xpos, 0);
    EXPECT_EQ(AreaOf(*d).width, 2552);
}

TEST_F(FrameworkTest, ZoneHandlingDoesNotNest) {
    auto d = LoadFixture();
    ASSERT_NE(d, nullptr);
    ResetCalls(*d);
    // 802 for 282 sets 283 through the host; that set reaches the zone
    // handling while it is at work and goes straight to the default, so the
    // Y tags are set once, not once more for 283.
    ASSERT_TRUE(d->SetRational(282, 400, 1).ok());
    EXPECT_EQ(Calls(*d, PIX_MSG_SET_RATIONAL, 283), 1);
    for (uint16_t tag : {286, 256, 287, 257}) EXPECT_EQ(Calls(*d, PIX_MSG_SET_LONG, tag), 1) << tag;
    EXPECT_EQ(AreaOf(*d).length, 4400);
    // A refused set changes no range.
    EXPECT_EQ(Error(d->SetRational(282, 1000, 1)), PIX_ERR_NOT_ALLOWED);
    EXPECT_EQ(RangeOf(*d, 256), "8..3400 step 8");
}

// ---- the host's messages ---------------------------------------------------------------

TEST_F(FrameworkTest, StringsComeFromTheDriversInstanceCutSafely) {
    auto d = LoadFixture(false);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->Instance(), nullptr);
    struct Case {
        int32_t id;
        uint16_t size;
        const char* text;
    };
    const std::string longText =
        "A string of the fixture driver that is longer than fifty characters in all, to be cut";
    const Case cases[] = {
        {100, 50, "Fixture driver"},
        {100, 5, "Fixt"},
        {100, 1, ""},
        {101, 50, nullptr},  // cut to 49
        {999, 50, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const int32_t l1 = static_cast<int32_t>((static_cast<uint32_t>(-c.id) << 16) | c.size);
        const int32_t r =
            FromDriver(*d, PIX_MSG_LOAD_STRING, l1, reinterpret_cast<PixLParam>(buffer));
        const std::string expected = c.text ? c.text : longText.substr(0, 49);
        EXPECT_EQ(std::string(buffer), expected) << c.id << "/" << c.size;
        EXPECT_EQ(r, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(buffer[c.size], '#') << "written past the buffer";
    }
    EXPECT_LT(FromDriver(*d, PIX_MSG_LOAD_STRING, (-100 * 65536) | 50, 0), 0);
    char buffer[4] = "abc";
    EXPECT_LT(
        FromDriver(*d, PIX_MSG_LOAD_STRING, -100 * 65536, reinterpret_cast<PixLParam>(buffer)), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(FrameworkTest, EveryHandleHasItsOwnIdAndStore) {
    auto a = LoadFixture();
    auto b = LoadFixture();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->Id(), 0);
    EXPECT_NE(b->Id(), 0);
    EXPECT_NE(a->Id(), b->Id());
    EXPECT_NE(a->Handle()->Own.hData, b->Handle()->Own.hData);
    EXPECT_EQ(a->Handle()->Chained.hData, nullptr);
    ASSERT_TRUE(a->SetNumber(277, 3).ok());
    EXPECT_EQ(b->Get(277)->number, 1);
    const isis::Status s = b->SetNumber(277, 2);
    EXPECT_EQ(s.id(), b->Id());
    // An image sink sets the chained record.
    a->SetImageSink([](const uint8_t*, uint16_t) { return 0; });
    EXPECT_NE(a->Handle()->Chained.hData, nullptr);
    EXPECT_NE(a->Handle()->Chained.lpCode, nullptr);
    a->SetImageSink(nullptr);
    EXPECT_EQ(a->Handle()->Chained.hData, nullptr);
}

TEST_F(FrameworkTest, OpeningAgainRebuildsTheChoicesAndKeepsTheSetupBlocks) {
    auto d = LoadFixture(false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ListSetup(), 0);
    EXPECT_EQ(d->Open(), 0);
    ASSERT_TRUE(d->SetNumber(1282, 40).ok());
    EXPECT_EQ(d->Close(), 0);
    EXPECT_EQ(d->Open(), 0);
    EXPECT_EQ(d->ChoicesOf(1537).Describe(),
              "one of: \"Letter - 8.5 x 11 in\", \"Legal - 8.5 x 14 in\"");
    EXPECT_EQ(d->ChoicesOf(277).Describe(), "one of: 1, 3");
    EXPECT_EQ(d->ChoicesOf(1280).Describe(), "one of: \"None\", \"Pattern 1\", \"Pattern 2\"");
    EXPECT_EQ(d->Get(1282)->number, 128);  // the driver set its default again
    // The setup list again, after the scan tags: they stay.
    EXPECT_EQ(d->ListSetup(), 0);
    EXPECT_EQ(d->ChoicesOf(277).Describe(), "one of: 1, 3");
    EXPECT_EQ(d->ChoicesOf(256).Describe(), "8..2552 step 8");
    const auto tags = d->Tags();
    ASSERT_GE(tags.size(), 2u);
    EXPECT_EQ(tags[0], 1536);  // setup tags were declared by their blocks first
}

TEST_F(FrameworkTest, DefaultHandlingWithoutAUsableHandle) {
    // No handle, a handle whose hData is no session, a handle without lpCode.
    PIXDRVHANDLE stray{};
    int dummy = 0;
    stray.Own.hData = &dummy;
    stray.Id = 77;
    int32_t value = 0;
    EXPECT_EQ(PixDrvDefault2(nullptr, PIX_MSG_SET_LONG, 277, 1),
              PixStatus(PIX_ERR_BAD_ARGUMENT, 0));
    EXPECT_EQ(PixDrvDefault2(&stray, PIX_MSG_GET_LONG, 277, reinterpret_cast<PixLParam>(&value)),
              PixStatus(PIX_ERR_BAD_ARGUMENT, 77));
    EXPECT_EQ(PixDrvDefault2(&stray, PIX_MSG_CLOSE, 0, 0), 0);
    EXPECT_EQ(PixDrvDefault2(&stray, 4321, 0, 0), PixStatus(PIX_ERR_NOT_SUPPORTED, 77));
    EXPECT_EQ(PixSessionUser(&dummy), nullptr);
    EXPECT_EQ(PixStoreTagCount(&dummy), PIX_ERR_BAD_ARGUMENT);
    // 545 with no place for the instance.
    auto d = LoadFixture(false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Send(PIX_MSG_INSTANCE, 0, 0), PixStatus(PIX_ERR_BAD_ARGUMENT, d->Id()));
    void* instance = nullptr;
    EXPECT_EQ(d->Send(PIX_MSG_INSTANCE, 0, reinterpret_cast<PixLParam>(&instance)), 0);
    EXPECT_EQ(instance, d->Instance());
}

// ---- loading ----------------------------------------------------------------------------

TEST_F(FrameworkTest, DriversLoadByNameFromTheDriverList) {
    // The build's list names LUMEDRA.
    char value[260];
    const std::string buildList = lmtest::join(lmtest::layout_dir(), "PIXDRV.INI");
    plat_profile_get_string("Drivers", "LUMEDRA", "", value, sizeof value, buildList.c_str());
    EXPECT_STREQ(value, "\\ISIS\\LUMEDRA.dll");

    lmtest::copy_file(isistest::FixtureDriverPath(),
                      lmtest::join(lmtest::join(windows_, "ISIS"), "FIXDRV.dll"));
    lmtest::write_file(lmtest::join(windows_, "PIXDRV.INI"),
                       "[Drivers]\r\nNames=FIXDRV, GONE\r\nFIXDRV=\\ISIS\\FIXDRV.dll\r\n"
                       "GONE=\\ISIS\\GONE.dll\r\nBAD=ISIS\\FIXDRV.dll\r\n");
    EXPECT_EQ(isis::ListDrivers(), (std::vector<std::string>{"FIXDRV", "GONE"}));
    std::string error;
    auto d = isis::Driver::Load("FIXDRV", &error);
    ASSERT_NE(d, nullptr) << error;
    EXPECT_NE(d->Path().find("FIXDRV.dll"), std::string::npos);
    EXPECT_EQ(d->Open(), 0);
    EXPECT_EQ(d->ChoicesOf(277).Describe(), "one of: 1, 3");
    for (const char* name : {"GONE", "BAD", "MISSING", ""}) {
        error.clear();
        EXPECT_EQ(isis::Driver::Load(name, &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // A module without PixMain.
    error.clear();
#if defined(_WIN32)
    const char* framework = "PIXDFLTN.dll";
#else
    const char* framework = "libpixdfltn.so";
#endif
    const std::string frameworkPath =
        lmtest::join(lmtest::join(lmtest::layout_dir(), "system32"), framework);
    EXPECT_EQ(isis::Driver::Load(frameworkPath, &error), nullptr);
    EXPECT_NE(error.find("PixMain"), std::string::npos) << error;
}

}  // namespace
