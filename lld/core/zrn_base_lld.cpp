/*
 * Builds the base driver object and answers the command words that every family handles the same
 * way. The constructor looks up the device's identity and version texts in its device class key
 * and in module files. DoControlCode sends the firmware-version word to GetFirmwareVersion and the
 * background-data word to GetBackgroundData, and answers every other word as not implemented, as
 * Read does. GetBackgroundData only succeeds after other code has filled the background raster and
 * m_bstrLastMetaData, which DeliverMetaData sets after each block.
 */
#include "lld/core/zrn_base_lld.h"

#include <cstring>
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "lld/protocol/rudizor_error_text.h"
#include "lld/settings/power_time_limits.h"
#include "lld/settings/xml_resources.h"
#include "platform/base/system_info.h"
#include "platform/files/module.h"
#include "support/file_version.h"

namespace {

// The full path of the module this code is linked into.
std::u16string OwnModulePath() {
    // Finds the module from the address of this function without changing its reference count, so
    // there is no handle to free.
    plat::HMODULE module = nullptr;
    if (!plat::GetModuleHandleExW(
            plat::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | plat::GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<const char16_t*>(&OwnModulePath), &module))
        return {};
    char16_t path[1024];
    const DWORD length = plat::GetModuleFileNameW(module, path, 1024);
    // A length of 0 means the call failed, and 1024 or more means the path may be cut off. Both
    // give an empty path, so the driver version keeps its default text.
    return length == 0 || length >= 1024 ? std::u16string() : std::u16string(path, length);
}

}  // namespace

CZRNBaseLLD::CZRNBaseLLD(std::u16string_view devicePath) : CZRNBaseLLD(devicePath, u"ZRN Base LLD") {}

CZRNBaseLLD::CZRNBaseLLD(std::u16string_view devicePath, const char16_t* featureLiteral)
    : LoggingMixin(featureLiteral), m_strDevicePath(devicePath) {
    plat::SYSTEM_INFO system;
    plat::GetNativeSystemInfo(&system);
    // On a 64-bit system (AMD64 or IA64) the data source path is read from TWAIN_64_PATH,
    // otherwise from TWAIN_DS_PATH.
    const bool wide = system.wProcessorArchitecture == plat::PROCESSOR_ARCHITECTURE_AMD64 ||
                      system.wProcessorArchitecture == plat::PROCESSOR_ARCHITECTURE_IA64;
    const std::u16string dataSource =
        FindDeviceClassKey(wide ? u"TWAIN_64_PATH" : u"TWAIN_DS_PATH", devicePath);
    // When no data source path is found, the TWAIN version keeps its default text.
    if (!dataSource.empty()) m_strTwainVersion = GetFileVersionString(dataSource);
    m_strFriendlyName = FindDeviceClassKey(u"FriendlyName", devicePath);
    m_strHALModel = FindDeviceClassKey(u"HAL_MODEL", devicePath);
    // ELF modules are read by path: the version reader takes the whole path of this library.
    const std::u16string library = OwnModulePath();
    if (!library.empty()) m_strDriverVersion = GetFileVersionString(library);
}

CZRNBaseLLD::~CZRNBaseLLD() = default;

DWORD CZRNBaseLLD::DoControlCode(DWORD dwControlCode, const char16_t* /*strIn*/, BSTR* pstrOut, void* /*pIn*/,
                                 std::size_t /*stSizeIn*/, void* pOut, std::size_t* pstOutBuffSize) {
    switch (dwControlCode) {
        case ZRNLLD_CMD_GET_FIRMWARE_VERSION:
            return GetFirmwareVersion(pstrOut);
        case ZRNLLD_CMD_GET_BACKGROUND_DATA: {
            // A null size pointer counts as capacity 0, so the call fails. When there is a size
            // pointer, the raster's size is written back so the caller learns how much room it
            // needs.
            std::size_t capacity = pstOutBuffSize ? *pstOutBuffSize : 0;
            const DWORD code = GetBackgroundData(pOut, &capacity, pstrOut);
            if (pstOutBuffSize) *pstOutBuffSize = capacity;
            return code;
        }
        default:
            return ZRNLLD_ERR_NOT_IMPLEMENTED;
    }
}

DWORD CZRNBaseLLD::Read(BYTE* /*pbyBufferOut*/, std::size_t* /*pstActualSizeOut*/, BSTR* /*pstrMetaOut*/,
                        DWORD* /*pdwBoundary*/) {
    return ZRNLLD_ERR_NOT_IMPLEMENTED;
}

bool CZRNBaseLLD::ReservedQuery() {
    return true;
}

DWORD CZRNBaseLLD::LoadTimeoutLimits() {
    plat::Bstr description;
    const bool loaded = GetXMLfromResources(description.out(), IDR_XML_SUPPORTED_SETTINGS);
    // When the resource is missing, a null description is passed on along with the HAL model.
    return ::LoadTimeoutLimits(loaded ? description.get() : nullptr, m_strHALModel);
}

bool CZRNBaseLLD::GetXMLfromResources(BSTR* pstrOut, int id) {
    return LoadXMLResource(id, pstrOut);
}

DWORD CZRNBaseLLD::GetFirmwareVersion(BSTR* pstrOut) {
    // A null output pointer is allowed, and the result is 0 even if the allocation returns null.
    if (pstrOut)
        *pstrOut = plat::SysAllocStringLen(m_strFirmwareVersion.data(),
                                           static_cast<UINT>(m_strFirmwareVersion.size()));
    return 0;
}

DWORD CZRNBaseLLD::GetBackgroundData(void* pOut, std::size_t* pCapacity, BSTR* pstrOut) {
    // Needs a captured raster, a nonzero size and a previous block's metadata; without any of them
    // the call is out of sequence.
    if (m_pBackground.empty() || m_dwBackgroundSize == 0 || !m_bstrLastMetaData.get()) {
        LogError(u"GetBackgroundData failed because ");
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    const std::size_t capacity = *pCapacity;
    *pCapacity = m_dwBackgroundSize;
    if (capacity < m_dwBackgroundSize) {
        LogError(u"GetBackgroundData failed because ");
        return ZRNLLD_ERR_INVALID_PARAMETER;
    }
    // A null pOut is refused only after the size has been reported.
    if (!pOut) return ZRNLLD_ERR_INVALID_PARAMETER;
    std::memcpy(pOut, m_pBackground.data(), m_dwBackgroundSize);
    if (pstrOut) {
        *pstrOut =
            plat::SysAllocStringLen(m_bstrLastMetaData.get(), plat::SysStringLen(m_bstrLastMetaData.get()));
        // A failed allocation throws after the raster has already been copied into pOut.
        if (!*pstrOut) throw std::bad_alloc();
    }
    return 0;
}

std::u16string CZRNBaseLLD::GetLastErrorString(DWORD code) const {
    // The code is cast to int to look up the scanner's error text.
    return std::u16string(RudizorErrorText(static_cast<int>(code)));
}
