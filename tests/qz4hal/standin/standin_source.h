#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/mutex.h"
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

    StandInResult dispatch(TW_IDENTITY* origin, const StandInTriplet& triplet, TW_MEMREF data,
                           std::string& line) PLAT_REQUIRES(mutex_);
    StandInResult capability(TW_UINT16 msg, TW_CAPABILITY* capability, std::string& line)
        PLAT_REQUIRES(mutex_);
    StandInResult transfer(TW_IMAGEMEMXFER* xfer) PLAT_REQUIRES(mutex_);
    StandInResult endTransfer(TW_PENDINGXFERS* pending) PLAT_REQUIRES(mutex_);
    StandInResult extendedInfo(TW_EXTIMAGEINFO* info, std::string& line) PLAT_REQUIRES(mutex_);
    TW_HANDLE textHandle(const std::string& text) PLAT_REQUIRES(mutex_);
    TW_HANDLE copyToHandle(const std::vector<std::uint8_t>& bytes) PLAT_REQUIRES(mutex_);
    std::string lockedHex(TW_HANDLE handle, std::uint32_t length) PLAT_REQUIRES(mutex_);
    void enable() PLAT_REQUIRES(mutex_);
    void startPage() PLAT_REQUIRES(mutex_);
    std::uint32_t sheet() const PLAT_REQUIRES(mutex_);  // of the page in transfer, from 1
    void joinNotifier() PLAT_REQUIRES(mutex_);
    void record(const std::string& line) PLAT_REQUIRES(mutex_);
    void restart() PLAT_REQUIRES(mutex_);

    plat::Mutex mutex_;  // guards every member below; the notifier thread works on copies only
    StandInKnobs knobs_ PLAT_GUARDED_BY(mutex_);
    std::unique_ptr<StandInCapabilities> caps_ PLAT_GUARDED_BY(mutex_);
    int state_ PLAT_GUARDED_BY(mutex_) = 3;
    TW_IDENTITY self_ PLAT_GUARDED_BY(mutex_) = {};
    TW_IDENTITY app_ PLAT_GUARDED_BY(mutex_) = {};
    TW_ENTRYPOINT dsm_ PLAT_GUARDED_BY(mutex_) = {};
    TW_UINT16 lastCondition_ PLAT_GUARDED_BY(mutex_) = TWCC_SUCCESS;
    std::vector<std::string> log_ PLAT_GUARDED_BY(mutex_);
    std::optional<std::string> logFile_ PLAT_GUARDED_BY(mutex_);
    std::thread notifier_ PLAT_GUARDED_BY(mutex_);
    bool claimed_ PLAT_GUARDED_BY(mutex_) = false;
    std::uint32_t pagesDone_ PLAT_GUARDED_BY(mutex_) = 0;
    std::uint32_t chunk_ PLAT_GUARDED_BY(mutex_) = 0;
    std::size_t offset_ PLAT_GUARDED_BY(mutex_) = 0;
    StandInPage page_ PLAT_GUARDED_BY(mutex_);
    TW_FRAME frame_ PLAT_GUARDED_BY(mutex_) = {};  // in inches
};
