#pragma once
// A driver object of this model on the simulated scanner, installed in a fresh prefix, for the tests of
// the device services.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "lld/core/scanner_lld.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace kdx::testing {

class ServicesTest : public ::testing::Test {
  protected:
    ServicesTest() : answers_(std::make_shared<sim::KdxCommandSet>()), sim_(sim::Identity{}, answers_) {
        const auto id = plat::parseDeviceInterfacePath(sim_.path());
        const ToolRun install =
            runTool(runKdxInstall, {"--instance", plat::toUtf8(id->instance), "--from",
                                    std::filesystem::path(KDXJ_PATH).parent_path().string()});
        EXPECT_EQ(install.code, 0) << install.err;
        logger_.setLevel(u"ZRN KDX LLD", LOG_ERROR | LOG_WARNING);
    }

    // Opens the driver object, locked unless asked otherwise, and forgets the open's commands.
    void Open(bool lock = true) {
        lld_ = std::make_unique<CScannerLLD>(sim_.path());
        ASSERT_EQ(lld_->OpenScanner(), 0u);
        if (lock) {
            DWORD timeout = 0;
            ASSERT_EQ(lld_->LockScanner(&timeout, sizeof timeout), 0u);
        }
        sim_.scanner().clearTransfers();
        logger_.clear();
    }

    // A device word with a text and a DWORD of input.
    DWORD Send(DWORD word, const char16_t* text, DWORD value, std::size_t size = sizeof(DWORD)) {
        return lld_->DoControlCode(word, text, nullptr, &value, size, nullptr, nullptr);
    }
    // A device word that answers a DWORD; `size` ends as the driver left it.
    DWORD Ask(DWORD word, const char16_t* text, DWORD& out, std::size_t& size) {
        out = 0xDEADBEEF;
        return lld_->DoControlCode(word, text, nullptr, nullptr, 0, &out, &size);
    }
    // A device word that answers a document; "(none)" when it gave none.
    DWORD Document(DWORD word, std::u16string& doc) {
        plat::Bstr out;
        const DWORD code = lld_->DoControlCode(word, nullptr, out.out(), nullptr, 0, nullptr, nullptr);
        doc = out.get() ? std::u16string(out.view()) : u"(none)";
        return code;
    }

    // The operation codes of the commands the scanner received since the last clear.
    std::vector<BYTE> Operations() {
        std::vector<BYTE> out;
        for (const sim::TransferRecord& r : sim_.scanner().transfers())
            if (r.op == sim::Operation::Control && r.setup.request == 4 && !r.data.empty())
                out.push_back(r.data[0]);
        return out;
    }
    // The data types of the SEND commands among them.
    std::vector<WORD> Sends() {
        std::vector<WORD> out;
        for (const sim::TransferRecord& r : sim_.scanner().transfers())
            if (r.op == sim::Operation::Control && r.setup.request == 4 && r.data.size() >= 5 &&
                r.data[0] == 0xAA)
                out.push_back(static_cast<WORD>(r.data[3] << 8 | r.data[4]));
        return out;
    }

    TempPrefix prefix_;
    CapturingLogger logger_;
    std::shared_ptr<sim::KdxCommandSet> answers_;
    sim::InProcessScanner sim_;
    std::unique_ptr<CScannerLLD> lld_;
};

}  // namespace kdx::testing
