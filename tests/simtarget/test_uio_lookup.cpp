// Finding the backstore: the UIO device's name as target_core_user makes it,
// the device a configuration asks for, a UIO class folder laid out as sysfs
// lays it out, and the program's answer when there is no such device.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "test_env.h"
#include "uio_name.h"
#include "uio_system.h"

namespace {

TEST(UioName, ParsedFromTheBackstoresName) {
    struct Case {
        const char* name;
        bool ok;
        const char *hba, *device, *config;
    };
    // The newline that ends a sysfs name is dropped. Only the first slashes divide, so the config
    // simscanner/scanner:m3600f keeps its own. An empty config still needs its slash:
    // tcm-user/12/disk/ parses, tcm-user/1/scanner does not. An empty hba or a letter there is
    // refused.
    const Case cases[] = {
        {"tcm-user/1/scanner/simscanner/scanner:m3600f\n", true, "1", "scanner",
         "simscanner/scanner:m3600f"},
        {"tcm-user/12/disk/", true, "12", "disk", ""},
        {"tcm-user/1/scanner", false, "", "", ""},
        {"tcm-user//scanner/x", false, "", "", ""},
        {"tcm-user/a/scanner/x", false, "", "", ""},
        {"uio_pdrv_genirq", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = simtarget::parse_uio_name(c.name);
        ASSERT_EQ(parsed.has_value(), c.ok);
        // A refused name leaves the optional empty, with nothing to dereference below.
        if (!c.ok) continue;
        EXPECT_EQ(parsed->hba, c.hba);
        EXPECT_EQ(parsed->device, c.device);
        EXPECT_EQ(parsed->config, c.config);
    }
}

TEST(UioName, DeviceFromTheConfiguration) {
    // The part before the first slash has to match whole, so simscannerx is refused. Without a
    // slash the answer is the plain scanner; a slash with nothing behind it gives the same empty
    // string as a foreign configuration.
    const std::pair<const char*, const char*> cases[] = {
        {"simscanner/scanner:m3300", "scanner:m3300"},
        {"simscanner", "scanner"},
        {"simscanner/", ""},
        {"simscannerx/disk", ""},
        {"file/foo", ""},
    };
    for (const auto& [config, device] : cases)
        EXPECT_EQ(simtarget::device_from_config(config), device) << config;
}

class UioClass : public ::testing::Test {
protected:
    void SetUp() override { dir_ = lmtest::make_temp_dir("uio-class"); }
    void Add(const std::string& leaf, const std::string& name, const std::string& size) {
        const std::string d = lmtest::join(dir_, leaf);
        lmtest::make_dirs(lmtest::join(d, "maps/map0"));
        lmtest::write_file(lmtest::join(d, "name"), name + "\n");
        lmtest::write_file(lmtest::join(d, "maps/map0/size"), size + "\n");
    }
    std::string dir_;
};

// uio10 is added before uio2 and also sorts before it as text, so the expected order needs the
// numbers compared. uio0 drops out for its name, uiox for its folder, although its name has the
// right form.
TEST_F(UioClass, OnlyTargetCoreUserDevicesInNumberOrder) {
    Add("uio10", "tcm-user/2/other/simscanner/disk", "0x2000");
    Add("uio0", "uio_pdrv_genirq", "0x1000");
    Add("uio2", "tcm-user/1/scanner/simscanner/scanner", "0x40801000");
    Add("uiox", "tcm-user/3/x/simscanner", "0x1000");
    const auto found = simtarget::list_tcmu_devices(dir_, "/dev");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].node, "/dev/uio2");
    EXPECT_EQ(found[0].name.device, "scanner");
    EXPECT_EQ(found[0].map_size, 0x40801000u);
    EXPECT_EQ(found[1].node, "/dev/uio10");
    EXPECT_EQ(found[1].map_size, 0x2000u);
}

// The program as it is run: without the backstore it names what it looked
// for and where, and ends with status 1; a bad option gives the usage.
TEST_F(UioClass, ProgramWithoutTheBackstore) {
    // A name of the right form, but with the device disk and the config file/x, so neither search
    // below can match it.
    Add("uio0", "tcm-user/1/disk/file/x", "0x1000");
    const std::string program = lmtest::join(lmtest::build_dir(), "bin/simscsi-tcmu");
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--uio-class " + dir_ + " --wait-ms 100", 1,
         "no target_core_user device with a simscanner configuration under"},
        {"--uio-class " + dir_ + " --wait-ms 0 --backstore scanner", 1,
         "no target_core_user device named scanner"},
        {"--wait-ms soon", 2, "usage: simscsi-tcmu"},
        {"--help", 0, "--backstore NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // popen reads only stdout here; 2>&1 adds stderr, so a text is found whichever stream
        // carries it.
        FILE* p = ::popen((program + " " + c.args + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        // Read to the end before pclose: closing the pipe early could end a program that is still
        // writing with SIGPIPE, and WIFEXITED would fail.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        const int rc = ::pclose(p);
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), c.status);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
}

}  // namespace
