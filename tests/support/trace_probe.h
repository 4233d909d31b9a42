/*
 * Gives the tests a LoggingMixin subclass whose two methods open a TracedCall: Run records one
 * input and one output parameter and returns rc, and Throw records an input and then throws.
 */
#pragma once
#include <stdexcept>
#include "support/traced_call.h"

// A logging class with traced methods, as the suite's classes have them.
class TraceProbe : public LoggingMixin {
  public:
    TraceProbe() : LoggingMixin(u"TraceProbe") {}

    HRESULT Run(HRESULT rc, DWORD* pdwOut) {
        HRESULT hr = rc;
        TracedCall trace(*this, u"TraceProbe::Run");
        trace.input(&hr, u"HRESULT rc = 0x%08X", rc);
        trace.outputs({{u"*pdwOut = %d", pdwOut, PARAM_ULONG}});
        *pdwOut = 7;
        return hr;
    }

    void Throw() {
        DWORD dwResult = 0x8002;
        TracedCall trace(*this, u"TraceProbe::Throw");
        trace.input(&dwResult);
        throw std::runtime_error("device gone");
    }
};
