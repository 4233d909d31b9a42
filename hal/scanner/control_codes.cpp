// The control codes of IZRNHAL::Control after the frame: the table's driver commands, the client's buffers
// (raster blocks and named file mappings), the pass-through command, the button thread's switch and the
// help extractor.
#include <array>
#include <cwctype>
#include <string>
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "framework/include/zrn_utils.h"
#include "hal/contract/hal_definitions.h"
#include "hal/scanner/control_table.h"
#include "hal/scanner/ihal_scanner_parent.h"
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "platform/base/format.h"
#include "platform/base/hresult.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/files/module.h"
#include "platform/memory/file_mapping.h"
#include "support/folders.h"

namespace {

// The only VARIANT type ClientBytes opens, and the type PassThrough gives the client's reply
// array.
constexpr plat::VARTYPE kByteArray = plat::VT_ARRAY | plat::VT_UI1;
// AllocateVBuffer's answer when the name is already a key of m_mapMMFiles.
constexpr plat::HRESULT kBufferExists = plat::HRESULT_FROM_WIN32(80);
// ReleaseVBuffer's answer when the name is not a key of m_mapMMFiles.
constexpr plat::HRESULT kBufferNotFound = plat::HRESULT_FROM_WIN32(2);
// The largest reply a client may ask the pass-through command for.
constexpr plat::DWORD kMaxPassThroughOutput = 16 * 1024 * 1024;

// A client's byte array, locked for the length of a driver call: type 0x2011, one dimension, elements of
// one byte, lower bound 0. Anything else is not opened.
class ClientBytes final {
  public:
    ClientBytes() = default;
    // Copying is deleted so that one locked array is unlocked by exactly one destructor.
    ClientBytes(const ClientBytes&) = delete;
    ClientBytes& operator=(const ClientBytes&) = delete;
    // array_ is set only after SafeArrayAccessData succeeded, so a ClientBytes that was never
    // opened, or whose Open failed, unlocks nothing.
    ~ClientBytes() {
        if (array_) plat::SafeArrayUnaccessData(array_);
    }

    // Every shape check runs before the array is locked, so a refused array is left untouched.
    // With one-byte elements the element count is also the byte count handed to the driver.
    bool Open(const plat::VARIANT& value) {
        if (value.vt != kByteArray || !value.parray) return false;
        plat::SAFEARRAY* array = value.parray;
        plat::LONG lower = 0;
        plat::ULONG count = 0;
        if (plat::SafeArrayGetDim(array) != 1 || plat::SafeArrayGetElemsize(array) != 1 ||
            plat::SafeArrayGetLBound(array, 1, &lower) != plat::S_OK || lower != 0 ||
            plat::safeArrayElementCount(array, &count) != plat::S_OK)
            return false;
        if (plat::SafeArrayAccessData(array, &data_) != plat::S_OK) return false;
        // Stored only now, on success, so the destructor's unlock always pairs with a lock.
        array_ = array;
        size_ = count;
        return true;
    }
    void* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    plat::SAFEARRAY* array_ = nullptr;
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// Loads a client's document; false when there is none or it has no root element.
bool LoadDocument(MSXML6StoreSTL& store, plat::BSTR text) {
    // The && chain stops at a null text before Initialize, so a client that sent no string gets
    // false without a parse.
    return text && store.Initialize() && store.ParseXML(text) && store.SeekRootNode();
}

// The client's output string emptied before the driver writes it, so that a string it held is neither
// leaked nor freed twice when the driver writes nothing.
plat::BSTR* EmptiedOutput(plat::BSTR* pstrXMLOut) {
    // Returns the same pointer so a caller can assign the new string through it or hand it
    // straight to the driver.
    plat::SysFreeString(*pstrXMLOut);
    *pstrXMLOut = nullptr;
    return pstrXMLOut;
}

std::u16string_view TextOrNull(plat::BSTR text) {
    // For log lines only: a null BSTR prints as the literal NULL.
    return text ? plat::bstrView(text) : std::u16string_view(u"NULL");
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Assumes IsHexDigit already held. For letters, | 0x20 folds upper case to lower: 'C' becomes 'c',
// and 'c' - 'a' + 10 gives 12.
plat::DWORD HexValue(char16_t c) {
    if (c <= u'9') return static_cast<plat::DWORD>(c - u'0');
    return static_cast<plat::DWORD>((c | 0x20) - u'a' + 10);
}

// Reads the pass-through command's three numbers as "0x%08X 0x%08X 0x%08X " reads them; the count read.
int ScanPassThroughNumbers(std::u16string_view text, std::array<plat::DWORD, 3>& numbers) {
    // at walks the text once. No space is skipped before the first number, and only a lower-case
    // "0x" prefix is accepted. Example: "0x1 0x0 0x100 rest" yields {1, 0, 256} and 3, the rest
    // ignored.
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at])))
            ++at;
    };
    for (int read = 0; read < 3; ++read) {
        if (read > 0) skipSpace();
        if (text.substr(at, 2) != u"0x") return read;
        at += 2;
        // Spaces after the prefix are also skipped, so "0x 1F" reads 0x1F.
        skipSpace();
        plat::DWORD value = 0;
        std::size_t digits = 0;
        // At most eight digits keep the value within 32 bits; a ninth digit stays unread, so
        // "0x123456789 0x1" reads 0x12345678, then the prefix check fails on "9" and the count is
        // 1.
        while (digits < 8 && at < text.size() && IsHexDigit(text[at])) {
            value = value << 4 | HexValue(text[at]);
            ++at;
            ++digits;
        }
        if (digits == 0) return read;
        numbers[static_cast<std::size_t>(read)] = value;
    }
    return 3;
}

}  // namespace

// One body for every row of the control table: checks the client's VARIANTs against the row, calls
// the driver once through m_pfnControl and maps its bool and result document to an HRESULT. The
// device handle and the connection flag are copied under m_csLock and the lock is released before
// the driver call.
plat::HRESULT CZRNHALScannerBase::TableControl(const ControlCodeRow& row, plat::BSTR strXMLIn,
                                               plat::BSTR* pstrXMLOut, plat::VARIANT& vBufIn,
                                               plat::VARIANT& vBufOut) {
    if (!DriverLoaded()) return plat::E_FAIL;
    void* device = nullptr;
    bool connected = false;
    {
        plat::MutexLock lock(m_csLock);
        device = m_hDevice;
        connected = m_bScannerOpened;
    }
    // The output DWORD goes into the data part with the type kept, so it never lands on a value whose data
    // part points at a string, an interface or an array: the client would get that pointer overwritten.
    if (row.dataOut == ControlDataOut::DwordI4OrUi4 && vBufOut.vt != plat::VT_I4 &&
        vBufOut.vt != plat::VT_UI4)
        return plat::E_INVALIDARG;
    // Every check on vBufOut comes before anything is written into it.
    if (row.dataOut == ControlDataOut::Dword && !plat::variantHoldsPlainData(vBufOut.vt))
        return plat::E_INVALIDARG;
    if (row.Has(ControlFlag::NeedsConnection) && !connected) {
        // The VARIANT's type was checked above, so writing 0 into its data part overwrites no
        // pointer.
        if (row.dataOut != ControlDataOut::None) vBufOut.ulVal = 0;
        LogError(u"%s: Scanner is not opened", row.logName);
        return plat::E_FAIL;
    }
    void* pIn = nullptr;
    std::size_t stSizeIn = 0;
    ClientBytes bytes;
    switch (row.dataIn) {
        case ControlDataIn::None:
            break;
        case ControlDataIn::Dword:
        case ControlDataIn::DwordWhenUi4:
            if (vBufIn.vt == plat::VT_UI4) {
                // pIn points into the client's VARIANT itself, so the driver reads the value where
                // it lies.
                pIn = vBufIn.dataPart;
                stSizeIn = sizeof(plat::DWORD);
            } else if (row.dataIn == ControlDataIn::Dword) {
                return plat::E_FAIL;
            }
            break;
        case ControlDataIn::Int64:
            if (vBufIn.vt != plat::VT_I8) return plat::E_FAIL;
            pIn = vBufIn.dataPart;
            stSizeIn = sizeof(plat::LONGLONG);
            break;
        case ControlDataIn::ByteArray:
        case ControlDataIn::FirmwareImage:
            // On a refused array, or on any later early return, the ClientBytes destructor unlocks
            // whatever was locked.
            if (!bytes.Open(vBufIn))
                return row.dataIn == ControlDataIn::ByteArray ? plat::E_FAIL : plat::E_INVALIDARG;
            pIn = bytes.data();
            stSizeIn = bytes.size();
            break;
    }
    if (row.Has(ControlFlag::NeedsPageName) && (!strXMLIn || !*strXMLIn)) return plat::E_INVALIDARG;

    // Tells the driver the capacity of the output data part; the driver may write its size back.
    std::size_t stOutSize = sizeof(plat::DWORD);
    const bool dwordOut = row.dataOut != ControlDataOut::None;
    // The client's previous string is freed only for rows that hand the output string to the
    // driver.
    plat::BSTR* textOut = row.textOut == ControlTextOut::Out ? EmptiedOutput(pstrXMLOut) : nullptr;
    plat::Bstr result;
    const bool ok =
        m_pfnControl(row.Has(ControlFlag::NoHandle) ? nullptr : device, row.word,
                     row.textIn == ControlTextIn::XmlIn ? strXMLIn : nullptr, textOut, pIn, stSizeIn,
                     dwordOut ? vBufOut.dataPart : nullptr, dwordOut ? &stOutSize : nullptr, result.out());
    if (ok) {
        switch (row.successLog) {
            case ControlSuccessLog::Bare:
                LogDataInfo(u"%s", row.logName);
                break;
            case ControlSuccessLog::TextOut:
                LogDataInfo(u"%s: \"%s\"", row.logName, plat::bstrView(*pstrXMLOut));
                break;
            case ControlSuccessLog::DwordOut:
                LogDataInfo(u"%s: \"%d\"", row.logName, vBufOut.lVal);
                break;
            case ControlSuccessLog::TextIn:
                LogDataInfo(u"%s: \"%s\"", row.logName, plat::bstrView(strXMLIn));
                break;
        }
        // Passes the device handle copied under the lock, not a fresh read of m_hDevice.
        if (row.Has(ControlFlag::UpdatesCounters)) UpdateCounters(device);
        return plat::S_OK;
    }
    // Any driver failure not mapped below reaches the client as ZRNHAL_RESULT_LLD_FAILED.
    LogError(u"%s Failed: \"%s\"", row.logName, TextOrNull(result.get()));
    plat::HRESULT hr = ZRNHAL_RESULT_LLD_FAILED;
    if (row.Has(ControlFlag::BusyOnInUse)) {
        plat::MutexLock lock(m_csLock);
        if (ResultErrorCode(result) == static_cast<int>(ZRNLLD_ERR_IN_USE)) hr = ZRNHAL_RESULT_BUSY;
    }
    // detach hands the result document to the client; otherwise the Bstr frees it on return.
    if (row.Has(ControlFlag::ResultOnFailure)) *EmptiedOutput(pstrXMLOut) = result.detach();
    return hr;
}

// Drops any earlier blocks first, so this object holds one set at a time. The new object is stored
// before the document is read, so it stays held even when the document is refused.
plat::HRESULT CZRNHALScannerBase::AllocateRasterBlocks(plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut) {
    ReleaseRasterBlocks();
    plat::ComPtr<IRasterBlocks> blocks;
    const plat::HRESULT created = plat::CoCreateInstance(CLSID_RasterBlocks, nullptr, plat::CLSCTX_ALL,
                                                         IID_IRasterBlocks, blocks.outVoid());
    if (plat::FAILED(created)) return created;
    m_pRasterBlocks = blocks;

    MSXML6StoreSTL store;
    if (!LoadDocument(store, strXMLIn)) {
        LogError(u"ZRNHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn");
        return plat::E_INVALIDARG;
    }
    const int memSize = store.GetInt(u"/Allocate/MemSize", -1);
    const int blockSize = store.GetInt(u"/Allocate/BlockSize", -1);
    // Either value missing ends the call with S_OK and blocks that were never sized.
    if (memSize == -1 || blockSize == -1) return plat::S_OK;
    if (memSize < 0 || blockSize <= 0) return plat::E_INVALIDARG;
    // The block count is MemSize divided by BlockSize, rounded down: 1000 and 300 give 3 blocks
    // and 100 bytes go unused; MemSize 0 gives 0 blocks.
    if (const plat::HRESULT hr = blocks->AllocateBlocks(blockSize, memSize / blockSize); plat::FAILED(hr))
        return hr;

    plat::ComPtr<plat::IUnknown> buffer;
    if (const plat::HRESULT hr = blocks->GetVBuffer(buffer.out()); plat::FAILED(hr)) return hr;
    plat::ComPtr<IVBufferName> named;
    if (!buffer || plat::FAILED(buffer.as(named))) {
        const plat::DWORD error = plat::GetLastError();
        LogError(u"ZRNHAL_CC_ALLOCATE_RBLOCKS failed to extract VBuffer name");
        // A last-error of 0 would give a success HRESULT, so E_FAIL is returned instead.
        return error ? plat::HRESULT_FROM_WIN32(error) : plat::E_FAIL;
    }
    plat::Bstr name;
    if (const plat::HRESULT hr = named->GetName(name.out()); plat::FAILED(hr)) return hr;
    *EmptiedOutput(pstrXMLOut) =
        plat::Bstr(plat::FormatW(u"<Buffer><Name>%s</Name></Buffer>", name.view())).detach();
    return plat::S_OK;
}

plat::HRESULT CZRNHALScannerBase::ReleaseRasterBlocks() {
    // Releases this object's reference only; S_OK also when none was held.
    m_pRasterBlocks.reset();
    return plat::S_OK;
}

// Opens an existing named mapping for read and write and keeps its handle under the name. ReqSize
// must be present but is not used. hr stays E_INVALIDARG only while the document, MMFName or
// ReqSize is missing, which is what drives the log line at the end.
plat::HRESULT CZRNHALScannerBase::AllocateVBuffer(plat::BSTR strXMLIn) {
    plat::HRESULT hr = plat::E_INVALIDARG;
    MSXML6StoreSTL store;
    std::u16string name, size;
    if (LoadDocument(store, strXMLIn) && store.GetString(u"/Parameters/MMFName", name) &&
        store.GetString(u"/Parameters/ReqSize", size)) {
        if (m_mapMMFiles.contains(name)) {
            hr = kBufferExists;
            LogError(u"ZRNHAL_CC_ALLOCATEVBUFF VBuffer already exists: \"%s\"", name);
        } else if (plat::UniqueHandle mapping(plat::OpenFileMappingW(
                       plat::FILE_MAP_READ | plat::FILE_MAP_WRITE, plat::FALSE, name.c_str()));
                   mapping) {
            // operator[] creates the entry, then the handle moves into it, so the map owns the
            // handle from here.
            m_mapMMFiles[name].hMapping = std::move(mapping);
            hr = plat::S_OK;
        } else {
            const plat::DWORD error = plat::GetLastError();
            // A last-error of 0 would read as success, so E_OUTOFMEMORY is returned instead.
            hr = error ? plat::HRESULT_FROM_WIN32(error) : plat::E_OUTOFMEMORY;
            LogError(u"ZRNHAL_CC_ALLOCATEVBUFF Failed to create VBuffer: \"%s\", Result=0x%08X", name, hr);
        }
    }
    if (hr == plat::E_INVALIDARG)
        LogError(u"ZRNHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"%s\"", TextOrNull(strXMLIn));
    return hr;
}

plat::HRESULT CZRNHALScannerBase::ReleaseVBuffer(plat::BSTR strXMLIn) {
    MSXML6StoreSTL store;
    std::u16string name;
    if (!LoadDocument(store, strXMLIn) || !store.GetString(u"/Parameters/MMFName", name)) {
        LogError(u"ZRNHAL_CC_RELEASEVBUFF Unable to parse XMLIn: \"%s\"", TextOrNull(strXMLIn));
        return plat::E_INVALIDARG;
    }
    const auto found = m_mapMMFiles.find(name);
    if (found == m_mapMMFiles.end()) {
        LogError(u"ZRNHAL_CC_RELEASEVBUFF VBuffer not found: \"%s\"", name);
        return kBufferNotFound;
    }
    // The buffer a Read kept goes with the handle: once the client has let go too, the name is gone.
    const bool null = !found->second.hMapping;
    m_mapMMFiles.erase(found);
    if (null) LogWarn(u"ZRNHAL_CC_RELEASEVBUFF NULL VBuffer found: \"%s\"", name);
    return plat::S_OK;
}

// The text must start with three hex numbers; the first equal to 1 asks for a reply array of the
// third number's size in bytes. The whole text, numbers included, goes to the driver with the
// client's bytes.
plat::HRESULT CZRNHALScannerBase::PassThrough(plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut,
                                              plat::VARIANT& vBufIn, plat::VARIANT& vBufOut) {
    constexpr char16_t kName[] = u"ZRNHAL_CC_PASS_THROUGH";
    if (!DriverLoaded()) return plat::E_FAIL;
    ClientBytes bytes;
    if (!bytes.Open(vBufIn)) return plat::E_FAIL;
    std::array<plat::DWORD, 3> numbers{};
    if (ScanPassThroughNumbers(plat::bstrView(strXMLIn), numbers) < 3) return ZRNHAL_RESULT_LLD_FAILED;
    const bool withOutput = numbers[0] == 1;
    plat::SAFEARRAY* output = nullptr;
    std::size_t stOutSize = 0;
    if (withOutput) {
        // Frees whatever vBufOut held before it is overwritten; on failure nothing has been
        // allocated yet.
        if (plat::FAILED(plat::VariantClear(&vBufOut))) return plat::E_FAIL;
        // Checked before the allocation: 0x01000001 is refused, 0x01000000 is allowed.
        if (numbers[2] > kMaxPassThroughOutput) return plat::E_OUTOFMEMORY;
        output = plat::SafeArrayCreateVector(plat::VT_UI1, 0, numbers[2]);
        if (!output) return plat::E_OUTOFMEMORY;
        // A fixed-size flag keeps the array from being resized or reallocated while the driver
        // writes into pvData.
        output->fFeatures |= plat::FADF_FIXEDSIZE;
        vBufOut.vt = kByteArray;
        // From here the VARIANT owns the array, also when the driver call below fails.
        vBufOut.parray = output;
        stOutSize = numbers[2];
    }
    void* device = nullptr;
    {
        plat::MutexLock lock(m_csLock);
        device = m_hDevice;
    }
    plat::Bstr result;
    const bool ok =
        m_pfnControl(device, ZRNLLD_CMD_PASS_THROUGH, strXMLIn, EmptiedOutput(pstrXMLOut), bytes.data(),
                     bytes.size(), output ? output->pvData : nullptr, &stOutSize, result.out());
    if (!ok) {
        LogError(u"%s Failed: \"%s\"", kName, TextOrNull(result.get()));
        return ZRNHAL_RESULT_LLD_FAILED;
    }
    // Shrinks the reported length to what the driver wrote, only when that fits: a 4096-byte array
    // and 100 written gives 100 elements; a larger size leaves the allocated length.
    if (output && stOutSize <= plat::safeArrayCapacity(output))
        output->rgsabound[0].cElements = static_cast<plat::ULONG>(stOutSize);
    LogDataInfo(u"%s: \"%s\"", kName, plat::bstrView(*pstrXMLOut));
    return plat::S_OK;
}

plat::HRESULT CZRNHALScannerBase::DisableParentButtons(const plat::VARIANT& vProcessId) {
    if (vProcessId.vt != plat::VT_UI4) {
        LogError(u"ZRNHAL_CC_DISABLE_BUTTON_THREAD Failed: incorrect type for Process Id");
        return plat::E_FAIL;
    }
    // The client's id goes through CallerProcessId before it reaches the parent.
    const plat::LONG pid = CallerProcessId(static_cast<plat::LONG>(vProcessId.ulVal));
    // Without a parent nothing is disabled, yet the client still gets S_OK.
    if (m_pParent) m_pParent->DisableButtonThread(this, static_cast<plat::DWORD>(pid));
    return plat::S_OK;
}

plat::HRESULT CZRNHALScannerBase::EnableParentButtons() {
    if (m_pParent) m_pParent->EnableButtonThread(this);
    return plat::S_OK;
}

plat::HRESULT CZRNHALScannerBase::ExtractHelp(plat::BSTR strXMLIn) {
    // Every step that fails ends the request quietly: the client is answered S_OK either way.
    MSXML6StoreSTL store;
    std::u16string src, dst, folder;
    if (!LoadDocument(store, strXMLIn) || !store.GetString(u"/Parameters/Src", src) ||
        !store.GetString(u"/Parameters/Dst", dst) || !CommonFilesMakerPath(folder))
        return plat::S_OK;
    const std::u16string library = folder + plat::toUtf16(framework::kUtilsModule);
    // The module is loaded from the common files folder and UniqueModule unloads it on return,
    // after extract has run.
    const plat::UniqueModule utils(plat::LoadLibraryW(library.c_str()));
    if (!utils) return plat::S_OK;
    const auto extract = reinterpret_cast<framework::ExtractHELPProc>(
        plat::GetProcAddress(utils.get(), framework::kExtractHelpExport));
    // A module without the export is also answered S_OK.
    if (extract) extract(src.c_str(), dst.c_str());
    return plat::S_OK;
}
