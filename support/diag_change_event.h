#pragma once
#include <cstddef>
#include <string>
#include "platform/kernel/handle.h"
#include "support/suite_types.h"

// How a configuration change reaches the running sinks. Each running sink owns one auto-reset event,
// named "Global\QuvDiagConfigChanged_<process id>_<thread id>" after its diagnostics thread, and lists the
// name under the configuration's Listeners key while it lives. Whoever changes the configuration sets
// every listed event; each sink then reads the configuration again on its own thread. A listed name whose
// owner died is gone from the namespace with it, so the notifier removes such entries.

// One sink's change event, listed for its lifetime. Owner thread only.
class CDiagChangeEvent final {
  public:
    // Creates the event for the calling thread and lists it; Handle() is null when either step fails
    // (the sink then never hears of a change).
    CDiagChangeEvent();
    CDiagChangeEvent(const CDiagChangeEvent&) = delete;
    CDiagChangeEvent& operator=(const CDiagChangeEvent&) = delete;
    ~CDiagChangeEvent();

    HANDLE Handle() const { return m_hEvent.get(); }
    const std::u16string& Name() const { return m_strName; }

  private:
    std::u16string m_strName;
    plat::UniqueHandle m_hEvent;
};

// Sets the change event of every listed sink of the prefix and drops the entries of sinks that are gone.
// Returns how many events were set. Any thread.
std::size_t NotifyDiagConfigChanged();
