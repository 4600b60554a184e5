// The driver list is outside data: an entry that leads out of the Windows
// directory (by "..", an absolute or network path, a drive letter, or a
// link) is refused before anything is loaded, while entries that stay
// inside load, however they are spelt. The module outside marks the process
// when it is loaded, so a refusal that came after loading would show.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "isis_env.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

constexpr const char* kMark = "LM_EVIL_MODULE_LOADED";

bool EvilLoaded() {
#if defined(_WIN32)
    char value[8];
    return GetEnvironmentVariableA(kMark, value, sizeof value) > 0;
#else
    return std::getenv(kMark) != nullptr;
#endif
}

void ClearMark() {
#if defined(_WIN32)
    SetEnvironmentVariableA(kMark, nullptr);
#else
    unsetenv(kMark);
#endif
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class DriverListTest : public isistest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ClearMark();
        outside_ = lmtest::make_temp_dir("outside");
        evil_ = lmtest::join(outside_, "EVIL.dll");
        lmtest::copy_file(
            lmtest::join(lmtest::join(lmtest::join(lmtest::build_dir(), "fixtures"), "isis"),
                         "EVIL.dll"),
            evil_);
        isis_ = lmtest::join(windows_, "ISIS");
        lmtest::copy_file(isistest::FixtureDriverPath(), lmtest::join(isis_, "FIXDRV.dll"));
    }

    // The list with one entry per value, named DRV0, DRV1, ...
    void WriteList(const std::vector<std::string>& values) {
        std::string text = "[Drivers]\r\n";
        for (size_t i = 0; i < values.size(); ++i) {
            text += "DRV" + std::to_string(i) + "=" + values[i] + "\r\n";
        }
        lmtest::write_file(lmtest::join(windows_, "PIXDRV.INI"), text);
    }

    std::string outside_, evil_, isis_;
};

TEST_F(DriverListTest, EntriesLeavingTheWindowsDirectoryAreRefusedUnloaded) {
    const std::string out = BaseName(outside_);
    std::vector<std::string> values = {
        "\\..\\" + out + "\\EVIL.dll",            // climbs out at once
        "\\ISIS\\..\\..\\" + out + "\\EVIL.dll",  // climbs out from a folder
        "\\ISIS\\.\\..\\..\\..\\tmp\\EVIL.dll",   // further than needed
        evil_,                                    // absolute
        "\\\\localhost\\share\\EVIL.dll",         // network path
        "\\/" + evil_,                            // a second separator
        "C:\\evil\\EVIL.dll",                     // drive letter
        "\\C:\\evil\\EVIL.dll",                   // drive letter after the backslash
        "\\ISIS\\FIXDRV.dll:stream",              // a colon inside a name
        "ISIS\\FIXDRV.dll",                       // no leading backslash
    };
#if !defined(_WIN32)
    // Links inside the directory that lead out: a folder and the file itself.
    std::filesystem::create_directory_symlink(outside_, lmtest::join(isis_, "linked"));
    std::filesystem::create_symlink(evil_, lmtest::join(isis_, "EVIL.dll"));
    values.push_back("\\ISIS\\linked\\EVIL.dll");
    values.push_back("\\ISIS\\EVIL.dll");
#endif
    WriteList(values);
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string name = "DRV" + std::to_string(i);
        std::string error;
        EXPECT_EQ(isis::Driver::Load(name, &error), nullptr) << values[i];
        EXPECT_NE(error.find("PIXDRV.INI: driver " + name + ": " + values[i]), std::string::npos)
            << error;
        EXPECT_NE(error.find("leaves the Windows directory"), std::string::npos) << error;
        EXPECT_FALSE(EvilLoaded()) << values[i];
    }
    // The same module given by path is the caller's own choice: it is loaded
    // (and refused as a driver only because it has no PixMain).
    std::string error;
    EXPECT_EQ(isis::Driver::Load(evil_, &error), nullptr);
    EXPECT_NE(error.find("PixMain"), std::string::npos) << error;
    EXPECT_TRUE(EvilLoaded());
}

TEST_F(DriverListTest, EntriesStayingInsideLoad) {
    std::vector<std::string> values = {
        "\\ISIS\\FIXDRV.dll",
        "\\ISIS\\..\\ISIS\\FIXDRV.dll",
        "\\.\\ISIS\\\\FIXDRV.dll",
        "\\ISIS/FIXDRV.dll",
    };
#if !defined(_WIN32)
    // A link is fine where it leads to a module inside.
    std::filesystem::create_symlink(lmtest::join(isis_, "FIXDRV.dll"),
                                    lmtest::join(windows_, "LINKED.dll"));
    values.push_back("\\LINKED.dll");
#endif
    WriteList(values);
    for (size_t i = 0; i < values.size(); ++i) {
        std::string error;
        auto d = isis::Driver::Load("DRV" + std::to_string(i), &error);
        ASSERT_NE(d, nullptr) << values[i] << ": " << error;
        EXPECT_EQ(d->Open(), 0) << values[i];
    }
}

TEST_F(DriverListTest, AMissingModuleIsNamed) {
    WriteList({"\\ISIS\\GONE.dll"});
    std::string error;
    EXPECT_EQ(isis::Driver::Load("DRV0", &error), nullptr);
    EXPECT_NE(error.find("GONE.dll"), std::string::npos) << error;
    EXPECT_NE(error.find("not found"), std::string::npos) << error;
}

}  // namespace
