// Helpers for the ASPI tests: a bus configured from INI text, requests built
// the way the scanner access library builds them, all on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "aspi/simcontrol.h"
#include "aspi/wnaspi32.h"
#include "lmplat/control.h"
#include "lmplat/platform.h"
#include "test_env.h"

namespace aspitest {

struct ControlReply {
    bool ok = false;
    std::string text;
};

inline ControlReply control(const std::string& command) {
    char buf[4096];
    ControlReply r;
    r.ok = SimControl(command.c_str(), buf, sizeof buf) == 1;
    r.text = buf;
    return r;
}

// An execute request with its own data buffer and (optionally) event.
struct Exec {
    SRB_ExecSCSICmd srb{};
    std::vector<uint8_t> data;

    Exec(uint8_t adapter, uint8_t target, std::initializer_list<uint8_t> cdb, uint32_t length,
         uint8_t flags, plat_event event) {
        data.assign(length, 0);
        srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
        srb.SRB_HaId = adapter;
        srb.SRB_Flags = flags;
        srb.SRB_Target = target;
        srb.SRB_BufLen = length;
        srb.SRB_BufPointer = length ? data.data() : nullptr;
        srb.SRB_SenseLen = SENSE_LEN;
        srb.SRB_CDBLen = static_cast<uint8_t>(cdb.size());
        srb.SRB_PostProc = event;
        int i = 0;
        for (uint8_t b : cdb) srb.CDBByte[i++] = b;
    }
    uint32_t send() { return SendASPI32Command(&srb); }
};

inline const std::initializer_list<uint8_t> kInquiry = {0x12, 0, 0, 0, 0x60, 0};
inline const std::initializer_list<uint8_t> kTestUnitReady = {0, 0, 0, 0, 0, 0};

// Every test gets a fresh bus from its own configuration file and the
// virtual clock; at the end nothing may be left pending.
class AspiTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat_ctl_clock_virtual(1);
        event_ = plat_event_create(1, 0);
        ASSERT_NE(event_, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(control("pending").text, "0");
        plat_event_close(event_);
        plat_ctl_clock_advance(1000000);  // run what a failed test left behind
        EXPECT_EQ(plat_ctl_pending_timers(), 0u);
        plat_ctl_clock_virtual(0);
    }
    // Load a configuration written from `ini`; returns the load reply.
    ControlReply load(const std::string& ini) {
        const std::string dir = lmtest::make_temp_dir("aspi");
        const std::string path = lmtest::join(dir, "wnaspi32.ini");
        lmtest::write_file(path, ini);
        return control("load " + path);
    }
    // The bus without a configuration file.
    ControlReply load_default() {
        return control("load " + lmtest::join(lmtest::make_temp_dir("aspi"), "none.ini"));
    }

    plat_event event_ = nullptr;
};

}  // namespace aspitest
