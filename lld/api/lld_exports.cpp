/*
 * Implements the two exports over the process's device list. Control sorts a command word by its
 * flags: device words take the handle's busy mark through a CallLease, have their arguments
 * checked against the word's flags, and go to the driver object, with close handled here. Other
 * words are answered without a device. Read leases the device and passes its buffers to the
 * object. Both turn every exception into a result code and leave a result document whose text may
 * come from the leased object.
 */
#include "lld/api/lld_exports.h"

#include <cstring>
#include <new>
#include "lld/api/device_list.h"
#include "lld/api/device_presence.h"
#include "lld/api/lld_api_log.h"
#include "lld/api/lld_error_result.h"
#include "lld/api/system_documents.h"
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "lld/settings/xml_resources.h"
#include "lld/transport/scanner_enum.h"
#include "support/diagnostics.h"
#include "support/model_usb_ids.h"

namespace {

// The caller's pointer is the handle number itself: handle 1 arrives as the pointer value 1, and
// since no handle is 0, a null pointer never names a device.
DeviceList::Handle handleOf(void* pvDevHandle) {
    return reinterpret_cast<std::uintptr_t>(pvDevHandle);
}

// Takes the busy mark of a handle for one call.
DWORD LockScannerClass(void* pvDevHandle, bool force, DeviceList::Lease& lease) {
    if (!pvDevHandle) {
        LLDApiLog().LogError(u"LockScannerClass failed because pvDevHandle or  g_lst_Devices is empty= NULL");
        return ZRNLLD_ERR_INVALID_HANDLE;
    }
    // An in-use refusal still fills the lease as an observer, so the result text may come from the
    // object.
    const DWORD code = Devices().Lock(handleOf(pvDevHandle), force, lease);
    if (code == ZRNLLD_ERR_IN_USE)
        LLDApiLog().LogError(u"LockScannerClass failed because device is used by other program");
    return code;
}

void UnlockScannerClass(DeviceList::Lease& lease) {
    if (lease && !Devices().Unlock(lease))
        LLDApiLog().LogError(u"UnlockScannerClass failed because pLLD is not in the g_lst_Devices");
}

// Releases the busy mark when the call leaves, on every path.
class CallLease {
  public:
    // Running in the destructor releases the mark on return and on every exception path; an empty
    // or spent lease is skipped by UnlockScannerClass.
    ~CallLease() { UnlockScannerClass(lease); }
    DeviceList::Lease lease;
};

// Checks only what the word's flags ask for: OPEN_SCANNER (0x48000004) carries XML_IN and
// VALUE_OUT, so it needs a device path, an output buffer and a non-zero size.
DWORD CheckArguments(DWORD word, const char16_t* strIn, BSTR* pstrOut, void* pIn, std::size_t stSizeIn,
                     void* pOut, std::size_t* pstOutBuffSize) {
    if ((word & ZRNLLD_CMD_FLAG_XML_IN) && !strIn) return ZRNLLD_ERR_INVALID_PARAMETER;
    if ((word & ZRNLLD_CMD_FLAG_XML_OUT) && !pstrOut) return ZRNLLD_ERR_INVALID_PARAMETER;
    if ((word & ZRNLLD_CMD_FLAG_BUFFER_IN) && (!pIn || stSizeIn == 0)) return ZRNLLD_ERR_INVALID_PARAMETER;
    if ((word & ZRNLLD_CMD_FLAG_VALUE_OUT) && (!pOut || !pstOutBuffSize || *pstOutBuffSize == 0))
        return ZRNLLD_ERR_INVALID_PARAMETER;
    return 0;
}

// Stores `text` as a new BSTR in *out; a null out-pointer is left alone.
void StoreText(BSTR* out, const std::u16string& text) {
    if (!out) return;
    BSTR b = plat::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) throw std::bad_alloc();
    *out = b;
}

// Lists the attached scanners that match the model's vendor and product numbers; finding none
// still yields a DeviceList document with no entries.
DWORD GetDeviceList(BSTR* pstrOut) {
    CScannerEnum scanners;
    scanners.m_dwVendorId = kKdxVendorId;
    scanners.m_dwProductId = kKdxProductId;
    scanners.FindScanners();
    StoreText(pstrOut, DeviceListDocument(scanners.m_lstPaths));
    return 0;
}

DWORD GetSchema(const char16_t* strIn, BSTR* pstrOut) {
    const int id = SchemaResourceId(strIn);
    // An unknown namespace URI is the caller's error; a known one whose resource fails to load is
    // the driver's.
    if (id == 0) return ZRNLLD_ERR_INVALID_PARAMETER;
    return LoadXMLResource(id, pstrOut) ? 0 : ZRNLLD_ERR_LLD_FAILURE;
}

DWORD OpenDevice(const char16_t* strIn, void* pOut, std::size_t* pstOutBuffSize) {
    StartDiagnostics(u"Brantomel", u"KDX");
    LLDApiLog().SetLogObject2(GetLogObjectHolder());

    // The size is reset before any check, so every failure reports no bytes written. Example: a
    // 4-byte capacity is below the 8 bytes of a handle and gives 0x8005.
    const std::size_t capacity = *pstOutBuffSize;
    *pstOutBuffSize = 0;
    if (capacity < sizeof(DeviceList::Handle)) return ZRNLLD_ERR_INVALID_PARAMETER;
    // Zeroing the handle bytes first means a failed open leaves handle 0 in pOut.
    std::memset(pOut, 0, sizeof(DeviceList::Handle));

    if (std::u16string absence; !IsDevicePresent(strIn, &absence)) {
        LLDApiLog().LogError(u"OpenDevice failed because %s", absence);
        return ZRNLLD_ERR_CANNOT_CONNECT;
    }
    std::unique_ptr<LLDDeviceObject> object = CreateDriverObject(strIn);
    if (!object) return ZRNLLD_ERR_LLD_FAILURE;
    // A failed OpenScanner returns its code, and the unique_ptr destroys the unlisted object, so
    // no handle is issued.
    if (const DWORD code = object->OpenScanner()) return code;

    const DeviceList::Handle handle = Devices().Add(std::move(object));
    std::memcpy(pOut, &handle, sizeof handle);
    *pstOutBuffSize = sizeof handle;
    return 0;
}

DWORD Dispatch(DWORD word, CallLease& call, const char16_t* strIn, BSTR* pstrOut, void* pIn,
               std::size_t stSizeIn, void* pOut, std::size_t* pstOutBuffSize) {
    if (word & ZRNLLD_CMD_FLAG_DEVICE) {
        // Every device word except close goes to the object unread; the lease's object is set
        // because the lock succeeded before this point.
        if (word != ZRNLLD_CMD_CLOSE_SCANNER)
            return call.lease.object->DoControlCode(word, strIn, pstrOut, pIn, stSizeIn, pOut,
                                                    pstOutBuffSize);
        const bool closed = Devices().Close(call.lease);  // spends the lease: no object, nothing to unmark
        // Diagnostics start with each open and stop once the last listed device is closed.
        if (Devices().Count() == 0) StopDiagnostics();
        return closed ? 0 : ZRNLLD_ERR_INVALID_HANDLE;
    }
    // Of the words in command_words.h, the four without the device flag are exactly the cases
    // below; any other word lacking the flag is not implemented.
    switch (word) {
        case ZRNLLD_CMD_GET_DEVICE_LIST:
            return GetDeviceList(pstrOut);
        case ZRNLLD_CMD_GET_NAMESPACE_LIST:
            StoreText(pstrOut, NamespaceListDocument());
            return 0;
        case ZRNLLD_CMD_OPEN_SCANNER:
            return OpenDevice(strIn, pOut, pstOutBuffSize);
        case ZRNLLD_CMD_GET_SCHEMA:
            return GetSchema(strIn, pstrOut);
        default:
            return ZRNLLD_ERR_NOT_IMPLEMENTED;
    }
}

// Leaves the result document; a failure to allocate it leaves nothing.
void StoreResult(BSTR* pstrResult, DWORD code, LLDDeviceObject* object) noexcept {
    try {
        StoreText(pstrResult, LLDErrorResult(code, object));
    } catch (...) {
    }
}

}  // namespace

BOOL Control(void* pvDevHandle, DWORD dwControlCode, const char16_t* strIn, BSTR* pstrOut, void* pIn,
             std::size_t stSizeIn, void* pOut, std::size_t* pstOutBuffSize, BSTR* pstrResult) noexcept {
    // Without a place for the result document, the call does nothing at all.
    if (!pstrResult) return FALSE;
    if (dwControlCode == ZRNLLD_CMD_RESET_HARDWARE) {
        // Not implemented, and said so: the word is never passed to the device.
        StoreResult(pstrResult, ZRNLLD_ERR_NOT_IMPLEMENTED, nullptr);
        return FALSE;
    }

    DWORD code = 0;
    CallLease call;
    try {
        if (dwControlCode & ZRNLLD_CMD_FLAG_DEVICE)
            code = LockScannerClass(pvDevHandle, (dwControlCode & ZRNLLD_CMD_FLAG_FORCE) != 0, call.lease);
        // Words without the device flag take no lock, leave code at 0 and count as locked for the
        // checks that follow.
        const bool locked = code == 0;
        if (locked) code = CheckArguments(dwControlCode, strIn, pstrOut, pIn, stSizeIn, pOut, pstOutBuffSize);
        if (locked && code == 0)
            code = Dispatch(dwControlCode, call, strIn, pstrOut, pIn, stSizeIn, pOut, pstOutBuffSize);

        // Reached only after the lock failed, for a null, unknown or busy handle; a resource that
        // loads turns the call into a success.
        if (!locked && dwControlCode == ZRNLLD_CMD_GET_SUPPORTED && pstrOut) {
            // A client that cannot reach the device still learns what the model supports.
            if (LoadXMLResource(IDR_XML_SUPPORTED_SETTINGS, pstrOut))
                code = 0;
            else
                LLDApiLog().LogError(
                    u"default GetSupportedSettings GetXMLfromResources(IDR_XML_SUPPORTED_SETTINGS) failed");
        }
    } catch (const std::bad_alloc&) {
        code = ZRNLLD_ERR_OUT_OF_MEMORY;
    } catch (...) {
        code = ZRNLLD_ERR_LLD_FAILURE;
    }
    // Built while the lease is still held, since CallLease releases it only when the function
    // returns, so the object asked for its text cannot be closed underneath.
    StoreResult(pstrResult, code, call.lease.object);
    return code == 0 ? TRUE : FALSE;
}

BOOL Read(void* pvDevHandle, BYTE* pbyBufferOut, std::size_t* pstActualSizeOut, BSTR* pstrMetaOut,
          DWORD* pdwBoundary) noexcept {
    DWORD code = 0;
    bool objectRan = false;
    CallLease call;
    try {
        LoggingMixin& log = LLDApiLog();
        // Arguments are checked before the lock, so a bad call never takes the busy mark; Read
        // never forces, so a busy device gives 0x8008.
        if (!pvDevHandle) {
            log.LogError(u"Read failed because pvDevHandle = NULL");
            code = ZRNLLD_ERR_INVALID_HANDLE;
        } else if (!pbyBufferOut) {
            log.LogError(u"Read failed because pbyBufferOut = NULL");
            code = ZRNLLD_ERR_INVALID_PARAMETER;
        } else if (!pstActualSizeOut) {
            log.LogError(u"Read failed because pstActualSizeOut = NULL");
            code = ZRNLLD_ERR_INVALID_PARAMETER;
        } else if (*pstActualSizeOut == 0) {
            log.LogError(u"Read failed because bufSize = 0");
            code = ZRNLLD_ERR_INVALID_PARAMETER;
        } else if (!pstrMetaOut) {
            log.LogError(u"Read failed because pstrMetaOut = NULL");
            code = ZRNLLD_ERR_INVALID_PARAMETER;
        } else if (!pdwBoundary) {
            log.LogError(u"Read failed because pdwBoundary = NULL");
            code = ZRNLLD_ERR_INVALID_PARAMETER;
        } else if ((code = LockScannerClass(pvDevHandle, false, call.lease)) != 0) {
            log.LogError(u"Read failed because pLLD = NULL");
        } else {
            *pstrMetaOut = nullptr;
            // From here *pstrMetaOut holds the object's output, cleared just before, so on failure
            // only what the object built is freed.
            objectRan = true;
            code = call.lease.object->Read(pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
        }
    } catch (const std::bad_alloc&) {
        code = ZRNLLD_ERR_OUT_OF_MEMORY;
    } catch (...) {
        code = ZRNLLD_ERR_LLD_FAILURE;
    }
    if (code != 0 && objectRan) {
        // The result document replaces what the object built; free that first.
        plat::SysFreeString(*pstrMetaOut);
        *pstrMetaOut = nullptr;
    }
    // A null pstrMetaOut leaves no document; the call then reports failure only through its FALSE
    // return.
    if (code != 0 && pstrMetaOut) {
        StoreResult(pstrMetaOut, code, call.lease.object);
        LLDApiLog().LogError(u"Read failed with err = %d, error string = %s", code, *pstrMetaOut);
    }
    return code == 0 ? TRUE : FALSE;
}
