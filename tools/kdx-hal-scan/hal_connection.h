#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/com_ptr.h"
#include "platform/com/izrnhal.h"

class ScanConsole;

// The client's object of one service class ZRNHALKDX_<n>, driven as the framework's in-process module
// drives it. It remembers what the job did with it, and its destructor undoes that in order, whatever path
// the job took: the raster buffer's name released (code 21), the lock given back, the connection closed
// (code 15), the object released. Main thread only, inside the multithreaded apartment.
class HalConnection final {
  public:
    explicit HalConnection(ScanConsole& console) : console_(console) {}
    HalConnection(const HalConnection&) = delete;
    HalConnection& operator=(const HalConnection&) = delete;
    ~HalConnection();

    // Creates the object in its local server, which activation starts through the class's registration.
    plat::HRESULT create(std::size_t instance);

    // Code 35 with this process's id, as a VT_UI4.
    plat::HRESULT setProcessId();
    // Code 14: connects the object to the scanner.
    plat::HRESULT open();
    // LockScanner for this process, waiting up to `timeout` ms for another client's lock.
    plat::HRESULT lock(plat::DWORD timeout);
    // Code 20 with the mapping's name and size, and the name kept for code 21.
    plat::HRESULT nameBuffer(std::u16string_view name, plat::LONGLONG size);
    // One control code without buffers; its output document, when it gives one, into `out`.
    plat::HRESULT control(plat::LONG code, std::u16string_view in = {}, std::u16string* out = nullptr);
    // IZRNHAL::Read.
    plat::HRESULT read(std::u16string_view raster, std::u16string_view meta, plat::LONG boundary);

  private:
    ScanConsole& console_;
    plat::ComPtr<plat::IZRNHAL> hal_;
    bool opened_ = false;   // code 14 was sent
    bool locked_ = false;   // LockScanner was asked
    std::u16string named_;  // the name code 20 took
};
