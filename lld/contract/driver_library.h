#pragma once
#include <string>
#include <string_view>
#include "lld/contract/export_types.h"

// The driver library loaded into this process with its two exports bound, as the service loads it.
//
// A driver library once loaded stays for the rest of the process: it keeps process-wide state (its list of
// open devices, which it closes itself when the process ends, and its button thread) that must outlive
// every caller, so nothing here ever unloads it. Loading the same path again finds the module already
// there. Any thread.
class DriverLibrary final {
  public:
    // Loads the library at `path` (a virtual, native or bare module name, as the module loader takes it)
    // and binds Control and Read. On failure Loaded() is false, Error() holds the platform's number (126 no
    // such file, 193 not a loadable module, 127 an export missing) and ErrorText() the loader's reason; a
    // module without both exports is not a driver library and is unloaded again.
    explicit DriverLibrary(std::u16string_view path);

    bool Loaded() const { return m_pfnControl && m_pfnRead; }
    plat::DWORD Error() const { return m_dwError; }
    const std::string& ErrorText() const { return m_strErrorText; }

    // The bound exports; null unless Loaded().
    LLDControlFunction* Control() const { return m_pfnControl; }
    LLDReadFunction* Read() const { return m_pfnRead; }

  private:
    LLDControlFunction* m_pfnControl = nullptr;
    LLDReadFunction* m_pfnRead = nullptr;
    plat::DWORD m_dwError = 0;
    std::string m_strErrorText;
};
