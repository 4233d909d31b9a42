#pragma once
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include "platform/memory/global_memory.h"
#include "platform/memory/low_memory.h"
#include "qz4hal/sleep_seam.h"
#include "qz4hal/twain/twain_session.h"
#include "qz4hal/twain_wrap_over.h"
#include "tests/qz4hal/standin_harness.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

// A wrapper over the stand-in source with a record of a sheet-fed duplex-capable scanner in a fresh prefix,
// the sleeps counted instead of slept, and the check that no global or low memory is left behind.
class WrapFixture : public ::testing::Test {
  protected:
    static inline std::atomic<plat::DWORD> slept{0};
    static void countSleep(plat::DWORD milliseconds) { slept += milliseconds; }

    void SetUp() override {
        slept = 0;
        previousSleep_ = QZ4ReplaceSleep(countSleep);
        live_ = plat::globalMemoryLiveHandles();
        low_ = plat::lowMemoryLiveBlocks();
        info_.ADF = 2;
        info_.ScanHardware = QZSCANHRDW_ADF;
        info_.Xresolution = info_.Yresolution = 300;
        info_.Intensity = info_.Contrast = info_.Threshold = 50;
        info_.DataType = QZSCANMODE_BITONAL;
        info_.PixelBits = 1;
        info_.WidthPixels = 2550;
        info_.WidthBytes = 319;
        info_.Lines = 3300;
        info_.Window = {0, 0, 2550, 3300};
    }
    void TearDown() override {
        wrap_.reset();
        QZ4ReplaceSleep(previousSleep_);
        EXPECT_EQ(plat::globalMemoryLiveHandles(), live_);
        EXPECT_EQ(plat::lowMemoryLiveBlocks(), low_);
    }

    _QZSTATUS open() { return wrap_->Open(&info_, StandIn::path().c_str()); }
    int state() const { return wrap_->Session() ? wrap_->Session()->m_nState.load() : 0; }
    // The log lines that start with `prefix`.
    std::vector<std::string> logOf(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : source_.log())
            if (line.starts_with(prefix)) lines.push_back(line);
        return lines;
    }

    TempPrefix prefix_;  // the configuration reads registry switches of its own prefix
    StandIn source_;     // before the wrapper: it is closed first
    std::unique_ptr<CTWAINwrap> wrap_ = std::make_unique<CTWAINwrapOver>();
    _QZSCANINFO info_{};

  private:
    QZ4SleepProc previousSleep_ = nullptr;
    std::size_t live_ = 0;
    std::size_t low_ = 0;
};

// A block of low memory for the application's side (record, option text), freed with the object.
class LowBlock final {
  public:
    explicit LowBlock(std::size_t size, std::uint8_t fill = 0)
        : bytes_(static_cast<std::uint8_t*>(plat::lowMemoryAllocate(size))) {
        std::fill(bytes_, bytes_ + size, fill);
    }
    explicit LowBlock(const std::string& text) : LowBlock(text.size() + 1) {
        std::copy(text.begin(), text.end(), bytes_);
    }
    LowBlock(const LowBlock&) = delete;
    LowBlock& operator=(const LowBlock&) = delete;
    ~LowBlock() { plat::lowMemoryFree(bytes_); }
    std::uint8_t* data() const { return bytes_; }
    std::int32_t value() const {
        plat::LONG value = 0;
        EXPECT_TRUE(plat::valueFromAddress32(bytes_, value));
        return value;
    }

  private:
    std::uint8_t* bytes_;
};

}  // namespace kdx::testing
