/*
 * Traces one call. The constructor writes the entry line when the main cell has the information
 * bit. Log and LogV write input lines under the data feature. AddParams records output-parameter
 * slots by index. The destructor writes the output-parameter line and then the exit line with the
 * result. Output values and the result are read through their pointers only at destruction, so
 * they show what the method stored by then. Every line goes through send, which adds the timestamp
 * and the process and thread ids, and drops the line when there is no logger.
 */
#include "support/func_trace.h"

#include <cstring>
#include "platform/base/process_ids.h"

namespace {

// A null cell counts as off; a relaxed load suffices, since only this one word is read.
bool hasInformation(const LevelCell* cell) {
    return cell && (cell->load(std::memory_order_relaxed) & LOG_INFORMATION) != 0;
}

template <class T>
T readValue(const void* from) {
    // memcpy reads the value whatever the alignment of the pointed-to storage.
    T value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

// The entry's value formatted with its format, as its type code says.
std::u16string formatParam(const OutParam& p) {
    // Each value is wrapped as a single FormatArg and printed with the entry's own format.
    auto format = [&](const plat::FormatArg& arg) {
        return CLogInterface::FormatV(nullptr, p.format, {&arg, 1});
    };
    switch (p.type) {
        case PARAM_UINT8:
        case PARAM_BYTE:
            // Widened before formatting: a byte 0xFF prints as 255 under the unsigned codes and as
            // -1 under PARAM_INT8.
            return format(static_cast<unsigned>(readValue<std::uint8_t>(p.value)));
        case PARAM_INT8:
            return format(static_cast<int>(readValue<std::int8_t>(p.value)));
        case PARAM_UINT16:
            return format(static_cast<unsigned>(readValue<std::uint16_t>(p.value)));
        case PARAM_LONG:
            return format(readValue<std::int32_t>(p.value));
        case PARAM_INT16:
            return format(static_cast<int>(readValue<std::int16_t>(p.value)));
        case PARAM_ULONG:
            return format(readValue<std::uint32_t>(p.value));
        case PARAM_FLOAT:
            // Promoted to double, as printf-style arguments expect.
            return format(static_cast<double>(readValue<float>(p.value)));
        case PARAM_DOUBLE:
            return format(readValue<double>(p.value));
        case PARAM_INT64:
        case PARAM_HANDLE:
            return format(readValue<std::int64_t>(p.value));
        case PARAM_STRING:
            // PARAM_STRING points at a u16string object; PARAM_PSTRING points at a stored char16_t
            // pointer, which is read out first.
            return format(*static_cast<const std::u16string*>(p.value));
        case PARAM_PSTRING:
            return format(readValue<const char16_t*>(p.value));
        default:
            // An unknown type code yields fixed text instead of throwing.
            return u"[Unknown Param Type]";
    }
}

}  // namespace

CFuncTrace::CFuncTrace(const char16_t* function, CLogInterface* logger, const std::u16string* feature,
                       const LevelCell* levelCell, const std::u16string* dataFeature,
                       const LevelCell* dataLevelCell)
    : m_pLogger(logger),
      m_pFeature(feature),
      m_pLevelCell(levelCell),
      m_pDataFeature(dataFeature),
      m_pDataLevelCell(dataLevelCell),
      m_pszFunction(function ? function : u"") {
    // The entry line is decided once, at construction, from the main cell.
    if (hasInformation(m_pLevelCell))
        send(LOG_INFORMATION, m_pFeature, m_pszFunction + std::u16string(u" Entered."));
}

void CFuncTrace::send(DWORD level, const std::u16string* feature, const std::u16string& text) const {
    // Without a logger the line is dropped silently; each line reads the clock on its own.
    if (!m_pLogger) return;
    const std::u16string timestamp = CLogInterface::GetTimestamp(m_pLogger);
    m_pLogger->Log(level, plat::GetCurrentProcessId(), plat::GetCurrentThreadId(), timestamp.c_str(),
                   feature ? feature->c_str() : u"", text.c_str());
}

void CFuncTrace::LogV(const char16_t* format, FormatArgs args) {
    // Input lines are gated by the data cell, not the main one.
    if (!hasInformation(m_pDataLevelCell)) return;
    send(LOG_INFORMATION, m_pDataFeature,
         m_pszFunction + (u": " + CLogInterface::FormatV(m_pLogger, format, args)));
}

void CFuncTrace::AddParams(std::initializer_list<OutParam> params) {
    // Indices restart at 0 on every call. A first call with three entries followed by a second
    // with one leaves entry 0 new and entries 1 and 2 from the first call.
    int index = 0;
    for (const OutParam& p : params) {
        // The first entry with a null format or null pointer ends the list, and everything after
        // it is ignored.
        if (!p.format || !p.value) break;
        m_params[index++] = p;
    }
}

std::u16string CFuncTrace::resultText() const {
    // kind() reports None when the pointer is null, so no case below dereferences null.
    void* v = m_result.value();
    switch (m_result.kind()) {
        case TraceResult::Kind::HResult:
            return CLogInterface::Format(m_pLogger, u": (0x%08X)", *static_cast<HRESULT*>(v));
        case TraceResult::Kind::Bool:
            return CLogInterface::Format(m_pLogger, u": (%s)", *static_cast<bool*>(v) ? u"TRUE" : u"FALSE");
        case TraceResult::Kind::Int:
            return CLogInterface::Format(m_pLogger, u": (%d)", *static_cast<int*>(v));
        case TraceResult::Kind::String:
            return CLogInterface::Format(m_pLogger, u": (%s)", *static_cast<std::u16string*>(v));
        case TraceResult::Kind::Pointer:
            return CLogInterface::Format(m_pLogger, u": (0x%8X)", *static_cast<void**>(v));
        case TraceResult::Kind::Dword:
            return CLogInterface::Format(m_pLogger, u": (0x%8X)", *static_cast<DWORD*>(v));
        case TraceResult::Kind::None:
            break;
    }
    // With no result the exit line reads "Name Exited."; with an HRESULT it reads, for example,
    // "Name Exited: (0x00000000)".
    return u".";
}

CFuncTrace::~CFuncTrace() {
    std::u16string text;
    try {
        text = m_pszFunction + std::u16string(u": ");
        // The data cell is checked again now, at exit. Entries come out in ascending index order,
        // joined by ", ".
        if (hasInformation(m_pDataLevelCell)) {
            bool written = false;
            for (const auto& [index, param] : m_params) {
                if (written) text += u", ";
                text += formatParam(param);
                written = true;
            }
            // With no recorded parameters, no line is written.
            if (written) send(LOG_INFORMATION, m_pDataFeature, text);
        }
    } catch (...) {
        try {
            send(LOG_ERROR, m_pDataFeature, text + u" Exception Caught.");
        } catch (...) {
            try {
                send(LOG_ERROR, m_pFeature, u"Unhandled exception while trying to log output paramters");
            } catch (...) {
            }
        }
    }

    try {
        text = m_pszFunction + std::u16string(u" Exited");
        try {
            // A failure while formatting the result is reported on its own line; the exit line is
            // still sent, without the result.
            text += resultText();
        } catch (...) {
            send(LOG_ERROR, m_pFeature, u"Unhandled exception while trying to log return code");
        }
        // The exit line goes out whatever the feature's level holds now: the trace exists only because
        // one of the information bits was set when the call began.
        send(LOG_INFORMATION, m_pFeature, text);
    } catch (...) {
    }
}
