#pragma once
#include <array>
#include <initializer_list>
#include <map>
#include <string>
#include "support/log_interface.h"

// How a traced method's output-parameter dump reads each value (the pointer's target) before handing it
// to the entry's format.
enum ParamType : int {
    PARAM_UINT8 = 0,     // 8 bits, zero-extended
    PARAM_INT8 = 1,      // 8 bits, sign-extended
    PARAM_BYTE = 2,      // 8 bits, zero-extended
    PARAM_UINT16 = 3,    // 16 bits, zero-extended
    PARAM_LONG = 4,      // 32 bits, signed (a LONG or HRESULT)
    PARAM_INT16 = 5,     // 16 bits, sign-extended
    PARAM_ULONG = 6,     // 32 bits, unsigned (a ULONG or DWORD)
    PARAM_FLOAT = 7,     // 32-bit float, passed as double
    PARAM_DOUBLE = 8,    // 64-bit double
    PARAM_INT64 = 9,     // 64 bits
    PARAM_HANDLE = 10,   // 64 bits: a handle or pointer
    PARAM_STRING = 11,   // a std::u16string
    PARAM_PSTRING = 12,  // a pointer to a wide-string pointer (a BSTR out-parameter)
};

// One output parameter of a traced method: printed with `format` from the value at `value`.
struct OutParam {
    const char16_t* format;
    const void* value;
    int type;
};

// The result a traced method reports on its exit line. HRESULT and int are one type here, so an int
// result is named explicitly: TraceResult::Int(&n).
class TraceResult {
  public:
    enum class Kind { None, HResult, Bool, Int, String, Pointer, Dword };
    TraceResult() = default;
    TraceResult(HRESULT* hr) : kind_(Kind::HResult), value_(hr) {}
    TraceResult(bool* b) : kind_(Kind::Bool), value_(b) {}
    TraceResult(std::u16string* s) : kind_(Kind::String), value_(s) {}
    TraceResult(void** p) : kind_(Kind::Pointer), value_(p) {}
    TraceResult(DWORD* d) : kind_(Kind::Dword), value_(d) {}
    static TraceResult Int(int* n) {
        TraceResult r;
        r.kind_ = Kind::Int;
        r.value_ = n;
        return r;
    }
    Kind kind() const { return value_ ? kind_ : Kind::None; }
    void* value() const { return value_; }

  private:
    Kind kind_ = Kind::None;
    void* value_ = nullptr;
};

// The trace of one call: entry line, optional input line, output-parameter line and exit line with the
// result. Belongs to the thread of its method; refers to its owner's names and cells, which outlive it.
class CFuncTrace {
  public:
    CFuncTrace(const char16_t* function, CLogInterface* logger, const std::u16string* feature,
               const LevelCell* levelCell, const std::u16string* dataFeature, const LevelCell* dataLevelCell);
    CFuncTrace(const CFuncTrace&) = delete;
    CFuncTrace& operator=(const CFuncTrace&) = delete;
    // Writes the output-parameter line and the exit line; never throws.
    virtual ~CFuncTrace();

    // Logs function + ": " + the text under the data feature when its level has the information bit.
    void LogV(const char16_t* format, FormatArgs args);
    template <class... A>
    void Log(const char16_t* format, const A&... args) {
        const std::array<plat::FormatArg, sizeof...(A)> list{plat::FormatArg(args)...};
        LogV(format, list);
    }
    // Records where the result will be, then logs the input line unless `format` is null.
    template <class... A>
    void Log(TraceResult result, const char16_t* format, const A&... args) {
        m_result = result;
        if (format) Log(format, args...);
    }

    // Stores the parameters as entries 0, 1, 2 ... of this call, replacing entries with the same index;
    // stops at the first entry with a null format or a null pointer.
    void AddParams(std::initializer_list<OutParam> params);

  private:
    void send(DWORD level, const std::u16string* feature, const std::u16string& text) const;
    std::u16string parameterText() const;
    std::u16string resultText() const;

    CLogInterface* m_pLogger;
    const std::u16string* m_pFeature;
    const LevelCell* m_pLevelCell;
    const std::u16string* m_pDataFeature;
    const LevelCell* m_pDataLevelCell;
    const char16_t* m_pszFunction;
    TraceResult m_result;
    std::map<int, OutParam> m_params;
};

// Owns the trace of a call (null while tracing is off); deleting it writes the exit lines on every path
// out of the method, exceptions included.
class CFuncTraceHolder {
  public:
    CFuncTraceHolder() = default;
    CFuncTraceHolder(const CFuncTraceHolder&) = delete;
    CFuncTraceHolder& operator=(const CFuncTraceHolder&) = delete;
    virtual ~CFuncTraceHolder() { reset(nullptr); }

    void reset(CFuncTrace* trace) {
        delete m_pTrace;
        m_pTrace = trace;
    }

    CFuncTrace* m_pTrace = nullptr;
};
