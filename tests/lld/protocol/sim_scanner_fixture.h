#pragma once
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "lld/protocol/rudizor_interface.h"
#include "lld/transport/usb_device.h"
#include "sim/classic_command_set.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

// One command as the simulated scanner saw it: the block (12 bytes, or 10 in the classic framing) and the
// bytes of a data-out phase.
struct WireCommand {
    std::vector<BYTE> cdb;
    std::vector<BYTE> dataOut;
    friend bool operator==(const WireCommand&, const WireCommand&) = default;
};

// A command layer in the 12-byte family on an open device file to an in-process simulated KDX.
class SimScannerTest : public ::testing::Test {
  protected:
    SimScannerTest() : answers_(std::make_shared<sim::KdxCommandSet>()), sim_(sim::Identity{}, answers_) {
        device_.SetUniqueName(sim_.path());
        EXPECT_TRUE(device_.OpenDevice(false));
        EXPECT_TRUE(rudizor_.SetDevice(&device_, 0));
        rudizor_.m_bNewProtocol = true;
        rudizor_.m_dwTimeout = 2000;
    }
    ~SimScannerTest() override { device_.Close(); }

    sim::SimScanner& scanner() { return sim_.scanner(); }
    sim::KdxCommandSet& answers() { return *answers_; }

    // Switches the command layer and the scanner to the classic family; the classic command set answers.
    sim::ClassicCommandSet& useClassic() {
        rudizor_.m_bNewProtocol = false;
        scanner().setFraming(sim::Framing::Classic);
        scanner().setResponder(classic_);
        return *classic_;
    }

    // The commands on the wire since the last clear, each with its data-out bytes.
    std::vector<WireCommand> commands() const {
        std::vector<WireCommand> out;
        for (const sim::TransferRecord& r : sim_.scanner().transfers()) {
            const bool vendorBlock =
                r.op == sim::Operation::Control && r.setup.requestType == 0x40 && r.setup.request == 4;
            const bool classicBlock = r.op == sim::Operation::BulkOut && r.phase == sim::Phase::Command;
            if (vendorBlock || classicBlock) {
                out.push_back({r.data, {}});
            } else if (r.op == sim::Operation::BulkOut && !out.empty()) {
                out.back().dataOut.insert(out.back().dataOut.end(), r.data.begin(), r.data.end());
            }
        }
        return out;
    }
    // The transfers (operation and phase) since the last clear.
    std::vector<std::pair<sim::Operation, sim::Phase>> transferKinds() const {
        std::vector<std::pair<sim::Operation, sim::Phase>> out;
        for (const sim::TransferRecord& r : sim_.scanner().transfers())
            out.emplace_back(r.op, r.phase);
        return out;
    }
    void clearWire() { sim_.scanner().clearTransfers(); }
    // The pipe cancels and resets the USB device logged since the last clear of the logger.
    std::vector<std::u16string> pipeOperations() const {
        std::vector<std::u16string> out;
        for (const std::u16string& t : logger_.texts())
            if (t.starts_with(u"Executing Cancel IO") || t.starts_with(u"Executing Reset")) out.push_back(t);
        return out;
    }

    TempPrefix prefix_;
    CapturingLogger logger_;
    std::shared_ptr<sim::KdxCommandSet> answers_;
    std::shared_ptr<sim::ClassicCommandSet> classic_ = std::make_shared<sim::ClassicCommandSet>();
    mutable sim::InProcessScanner sim_;
    CUSBDevice device_;
    CRudizorInterface rudizor_;
};

}  // namespace kdx::testing
