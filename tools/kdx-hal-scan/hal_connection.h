#pragma once
#include <string>
#include <string_view>
#include "framework/include/raster_blocks.h"
#include "framework/include/zrn_mem_mgr.h"
#include "framework/include/zrn_module.h"
#include "hal/contract/izrnhal.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"

class ScanConsole;

// The client's in-process HAL object (the class a device key names in INPROC_CLSID), driven as the
// framework drives its source module: it reaches the service's class ZRNHALKDX_<n> once it is opened. It
// remembers what the job did with it, and its destructor undoes that in order, whatever path the job
// took: the raster buffer's name released (ReleaseMMFile), the lock given back, the connection closed
// (code 15), the object released. Main thread only, inside the multithreaded apartment.
class HalConnection final {
  public:
    explicit HalConnection(ScanConsole& console) : console_(console) {}
    HalConnection(const HalConnection&) = delete;
    HalConnection& operator=(const HalConnection&) = delete;
    ~HalConnection();

    // Creates the in-process class in this process, with its IZRNHAL, IZRNModule and IZRNMemMgr.
    plat::HRESULT create(const plat::CLSID& inProcClass);

    // Code 14 with the document that names the service's class: the object creates that class in its
    // local server, tells it this process (code 35) and connects it to the scanner.
    plat::HRESULT open(std::u16string_view halClassId);
    // Whether code 14 answered the in-process object's failure to create the service's class (the
    // service's own answers are E_FAIL, 170 and S_OK): then no service is bound.
    static bool serviceNotCreated(plat::HRESULT hr) {
        return hr == plat::REGDB_E_CLASSNOTREG || hr == plat::CO_E_SERVER_EXEC_FAILURE;
    }
    // LockScanner for this process, waiting up to `timeout` ms for another client's lock.
    plat::HRESULT lock(plat::DWORD timeout);
    // One control code without buffers; its output document, when it gives one, into `out`.
    plat::HRESULT control(plat::LONG code, std::u16string_view in = {}, std::u16string* out = nullptr);
    // Configure as a source module: the settings document (sent as code 8) and the pipeline's cancel status.
    plat::HRESULT configure(std::u16string_view settings, plat::IUnknown* cancelStatus);
    // CreateMMFile (code 20) with the mapping's name and size, and the name kept for ReleaseMMFile.
    plat::HRESULT nameBuffer(std::u16string_view name, plat::LONGLONG size);
    // Produce into `payload`: one sheet read (up to its end) into its blocks, with its metadata.
    plat::HRESULT produce(IRasterBlocks& payload);

  private:
    ScanConsole& console_;
    plat::ComPtr<plat::IZRNHAL> hal_;
    plat::ComPtr<IZRNModule> module_;
    plat::ComPtr<IZRNMemMgr> memory_;
    // A call the service did not answer in time, or whose connection went: nothing of the connection is
    // left to undo (the service undoes it when the connection ends), so the destructor asks nothing.
    bool reachable(plat::HRESULT hr);

    bool gone_ = false;
    bool opened_ = false;   // code 14 reached the service
    bool locked_ = false;   // LockScanner was asked
    std::u16string named_;  // the name CreateMMFile took
};
