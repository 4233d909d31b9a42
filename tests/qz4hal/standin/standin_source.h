#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "tests/qz4hal/standin/standin_capabilities.h"
#include "tests/qz4hal/standin/standin_image.h"
#include "tests/qz4hal/standin/standin_knobs.h"

// The stand-in data source: one instance per process, driven through DS_Entry by the module and through
// the control exports by tests. It keeps TWAIN's source states (3 closed, 4 open, 5 enabled, 6 ready,
// 7 transferring) and refuses a triplet sent in the wrong state with TWCC_SEQERROR.
class StandInSource final {
  public:
    static StandInSource& instance();

    // Any thread. May throw when a knob asks for it.
    TW_UINT16 entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

    void reset();
    int script(const char* text);
    std::string log();

  private:
    StandInSource();

    // All called with mutex_ held.
    StandInResult dispatch(TW_IDENTITY* origin, const StandInTriplet& triplet, TW_MEMREF data,
                           std::string& line);
    StandInResult capability(TW_UINT16 msg, TW_CAPABILITY* capability, std::string& line);
    StandInResult transfer(TW_IMAGEMEMXFER* xfer);
    StandInResult endTransfer(TW_PENDINGXFERS* pending);
    StandInResult extendedInfo(TW_EXTIMAGEINFO* info, std::string& line);
    TW_HANDLE textHandle(const std::string& text);
    TW_HANDLE copyToHandle(const std::vector<std::uint8_t>& bytes);
    std::string lockedHex(TW_HANDLE handle, std::uint32_t length);
    void enable();
    void startPage();
    void joinNotifier();
    void record(const std::string& line);
    void restart();

    std::mutex mutex_;  // guards every member below; the notifier thread works on copies only
    StandInKnobs knobs_;
    std::unique_ptr<StandInCapabilities> caps_;
    int state_ = 3;
    TW_IDENTITY self_{};
    TW_IDENTITY app_{};
    TW_ENTRYPOINT dsm_{};
    TW_UINT16 lastCondition_ = TWCC_SUCCESS;
    std::vector<std::string> log_;
    std::optional<std::string> logFile_;
    std::thread notifier_;
    bool claimed_ = false;
    std::uint32_t pagesDone_ = 0;
    std::uint32_t chunk_ = 0;
    std::size_t offset_ = 0;
    StandInPage page_;
    TW_FRAME frame_{};  // in inches
};
