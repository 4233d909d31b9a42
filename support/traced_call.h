#pragma once
#include <initializer_list>
#include "support/func_trace.h"
#include "support/logging_mixin.h"

// The traced-call contract in one object. A traced method starts with
//     TracedCall trace(*this, u"CScannerLLD::GetStatus");
//     trace.input(&dwResult, u"LONG* lpStatus = 0x%08X", lpStatus);   // optional
//     trace.outputs({{u"*lpStatus = 0x%08X", lpStatus, PARAM_ULONG}});  // optional
// and its exit line is written when `trace` goes out of scope, on every path out of the method.
// Nothing of the trace exists (and nothing is formatted) unless an information bit is set and a logger
// is there.
class TracedCall {
  public:
    TracedCall(LoggingMixin& owner, const char16_t* function) : m_owner(owner) {
        if (((owner._getFeatureFlag() & LOG_INFORMATION) || (owner._getDataFlag() & LOG_INFORMATION))) {
            if (CLogInterface* logger = owner.GetLogObject()) {
                m_holder.reset(new CFuncTrace(function, logger, &owner.GetFeatureName(), owner.levelCell(),
                                              &owner.GetDataFeatureName(), owner.dataLevelCell()));
            }
        }
    }
    TracedCall(const TracedCall&) = delete;
    TracedCall& operator=(const TracedCall&) = delete;

    // Records the result for the exit line and logs the input line (a null format records only the
    // result), when the data feature has the information bit; so the exit line carries the result only
    // then.
    template <class... A>
    void input(TraceResult result, const char16_t* format = nullptr, const A&... args) {
        if (m_holder.m_pTrace && (m_owner._getDataFlag() & LOG_INFORMATION) && m_owner.GetLogObject())
            m_holder.m_pTrace->Log(result, format, args...);
    }

    // Names the output parameters printed on the way out.
    void outputs(std::initializer_list<OutParam> params) {
        if (m_holder.m_pTrace) m_holder.m_pTrace->AddParams(params);
    }

    CFuncTrace* get() const { return m_holder.m_pTrace; }

  private:
    LoggingMixin& m_owner;
    CFuncTraceHolder m_holder;
};
