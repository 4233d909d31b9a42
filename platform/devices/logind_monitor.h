#pragma once
#include <functional>
#include <memory>
#include "platform/base/export.h"
#include "platform/base/named_thread.h"
#include "platform/base/unique_fd.h"
#include "platform/devices/logind_events.h"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

// logind on the system bus as an event source: its PrepareForSleep signal and seat0's ActiveSession,
// read through sd-bus on a thread of its own and mapped by LogindEvents. Without a system bus (CI,
// containers) it logs that once and sends nothing.
namespace plat {

class PLAT_API LogindMonitor final {
  public:
    using Deliver = std::function<void(const ServiceEvent& event)>;

    explicit LogindMonitor(Deliver deliver);  // Any thread.
    LogindMonitor(const LogindMonitor&) = delete;
    LogindMonitor& operator=(const LogindMonitor&) = delete;
    ~LogindMonitor();  // stops and joins the thread

    // What the bus's callbacks call. Monitor thread only.
    void sleepSignalled(bool sleeping);
    void seatChanged();

  private:
    // seat0's active session and its user, asked of logind; an empty id when none is active.
    LogindMessage activeSession();
    void deliverAll(const LogindMessage& message);
    void run();

    Deliver deliver_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* sleepSlot_ = nullptr;
    sd_bus_slot* seatSlot_ = nullptr;
    std::unique_ptr<LogindEvents> events_;  // the monitor thread's once it runs
    UniqueFd wake_;
    std::unique_ptr<StoppableThread> thread_;
};

}  // namespace plat
