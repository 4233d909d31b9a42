/*
 * Keeps the supported document in a store and derives the current document from it. Reset parses
 * resource 110, may drop one document source by the model's button mask, notes whether the first
 * two sources are an ADF and a flatbed-type source, writes the device values and builds the
 * current document. BuildCurrent works on a copy, keeping only chosen List and Enum items, and
 * CommitDocuments installs the text under a new version. SetCurrent merges a client document and
 * commits only when the merged one converts.
 */
#include "lld/settings/zrn_scanner_settings_base.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include "lld/contract/result_codes.h"
#include "lld/settings/settings_merge.h"
#include "lld/settings/store_cursor.h"
#include "lld/settings/xml_resources.h"
#include "support/driver_registry_values.h"
#include "support/xpath_literal.h"

namespace {

// A store call that failed for want of memory is no answer about the document.
void ThrowIfOutOfMemory(MSXML6StoreBSTR& store) {
    // Turns an out-of-memory result of the last store call into std::bad_alloc, so a caller never
    // reports it as a bad document or a missing node.
    if (store.GetLastResult() == E_OUTOFMEMORY) throw std::bad_alloc();
}

bool IsChosen(MSXML6StoreBSTR& store) {
    return AttributeOf(store, u"IsCurrent") == u"true" || AttributeOf(store, u"Usage") == u"Setup" ||
           AttributeOf(store, u"IsSet") == u"true";
}

// Called with the store on an element.
void KeepChosenBelow(MSXML6StoreBSTR& store) {
    plat::Bstr name;
    store.GetCurrentNodeName(name);
    // Only the children of List and Enum are filtered, and one missing all three marks is deleted
    // with its subtree; bookmarks for every child are taken first, so a deletion does not disturb
    // the walk to the siblings.
    const bool filtered = name.view() == u"List" || name.view() == u"Enum";
    for (const StorePosition& child : ChildPositions(store)) {
        child.Restore();
        plat::Bstr childName;
        store.GetCurrentNodeName(childName);
        if (filtered && !IsChosen(store)) {
            store.DeleteContext();
            continue;
        }
        if (!childName.view().starts_with(u'#')) KeepChosenBelow(store);
    }
}

// Deletes what `path` selects, one selection at a time, until nothing is left.
void DeleteAll(MSXML6StoreBSTR& store, const char16_t* path) {
    // Each round selects the first remaining match again; a failed delete ends the loop, which
    // would otherwise select the same node forever.
    while (store.SetContext(path))
        if (!store.DeleteContext()) break;
    ThrowIfOutOfMemory(store);
}

// Bit 1 for an ADF source, bit 2 for Flatbed or Transparency, 0 for any other or absent type, so
// Reset can OR two kinds together.
int DocumentSourceKind(const std::optional<std::u16string>& type) {
    if (type == u"ADF") return 1;
    if (type == u"Flatbed" || type == u"Transparency") return 2;
    return 0;
}

}  // namespace

CZRNScannerSettingsBase::CZRNScannerSettingsBase()
    : LoggingMixin(u"ZRN ScannerSettingsBase"), m_pStore(std::make_unique<MSXML6StoreBSTR>()) {}

CZRNScannerSettingsBase::~CZRNScannerSettingsBase() = default;

bool CZRNScannerSettingsBase::SetNetworkData(MSXML6StoreBSTR& /*store*/) {
    return false;
}

bool CZRNScannerSettingsBase::Uses16BitGamma() {
    return false;
}

void CZRNScannerSettingsBase::SetOverscan(DWORD extra, DWORD head, DWORD tail) {
    m_dwOverscanExtra = extra;
    m_dwHeadTruncation = head;
    m_dwTailTruncation = tail;
}

bool CZRNScannerSettingsBase::Init(const RudizorInq& inquiry, const RudizorNVMData& nvm,
                                   std::u16string_view dataSourceVersion, std::u16string_view driverVersion,
                                   ISettingsDriver* driver) {
    m_pDriver = driver;
    m_strDataSourceVersion = dataSourceVersion;
    m_strDriverVersion = driverVersion;
    {
        // The records go into the process-wide cache under the lock, and this lock is released
        // before Reset runs.
        CDeviceDataLock lock;
        lock.CachedInquiry() = inquiry;
        lock.CachedNVMData() = nvm;
    }
    if (!Reset()) {
        LogError(u"Init failed because Reset() failed");
        return false;
    }
    CDeviceDataLock lock;
    // The cache is marked only after Reset succeeded; a failed Init leaves the mark as it was.
    lock.SetDeviceDataCached();
    return true;
}

bool CZRNScannerSettingsBase::Reset() {
    plat::Bstr description;
    if (!LoadXMLResource(IDR_XML_SUPPORTED_SETTINGS, description.out())) {
        LogError(u"Reset failed because CZRNBaseLLD::GetXMLfromResources(IDR_XML_SUPPORTED_SETTINGS) failed");
        return false;
    }
    MSXML6StoreBSTR& store = *m_pStore;
    store.Initialize();
    m_bBothSourceKinds = 0;
    if (!store.ParseXML(description.get())) {
        ThrowIfOutOfMemory(store);
        LogError(u"Reset failed because cannot parse IDR_XML_SUPPORTED_SETTINGS - %s", description.view());
        return false;
    }

    // Only with at least two sources: bit 0x8000 removes the ADF source, otherwise the Flatbed
    // source, or the Tray source when no Flatbed exists.
    const DWORD mask = ReadDisableButtons(m_strModelName);
    if (mask != 0 && SelectAll(store, u"//Item[@Name=\"DocumentSource\"]").size() >= 2) {
        bool found = false;
        if (mask & 0x8000) {
            found = store.SetContext(u"//Item[@Name=\"DocumentSource\"][@Type=\"ADF\"]");
        } else {
            found = store.SetContext(u"//Item[@Name=\"DocumentSource\"][@Type=\"Flatbed\"]") ||
                    store.SetContext(u"//Item[@Name=\"DocumentSource\"][@Type=\"Tray\"]");
        }
        // With one source left, FixedMultiSource is dropped and SingleSource becomes current and
        // default; nothing changes when no source matched or its delete failed.
        if (found && store.DeleteContext()) {
            if (store.SetContext(u"//DocumentSourceModes/Enum/Value[.=\"FixedMultiSource\"]"))
                store.DeleteContext();
            if (store.SetContext(u"//DocumentSourceModes/Enum/Value[.=\"SingleSource\"]")) {
                store.SetAttribute(u"IsCurrent", u"true");
                store.SetAttribute(u"IsDefault", u"true");
            }
        }
    }

    const auto sources = SelectAll(store, u"//Item[@Name=\"DocumentSource\"]");
    int kinds = 0;
    // Only the first two sources count. Example: ADF then Flatbed gives 1|2 = 3 and sets the flag;
    // two ADF sources give 1 and clear it.
    for (std::size_t i = 0; i < sources.size() && i < 2; ++i) {
        sources[i].Restore();
        kinds |= DocumentSourceKind(AttributeOf(store, u"Type"));
    }
    m_bBothSourceKinds = kinds == 3 ? 1 : 0;

    if (!ApplyNvData()) {
        LogError(u"Reset failed because ApplyNvData() failed");
        return false;
    }
    if (!UpdateCurrent()) {
        LogError(u"Reset failed because UpdateCurrent() failed");
        return false;
    }
    return true;
}

BSTR CZRNScannerSettingsBase::GetSupported() {
    if (!HasDeviceData()) return nullptr;
    plat::Bstr text;
    if (!m_pStore->GetXML(text)) return nullptr;
    return text.detach();
}

BSTR CZRNScannerSettingsBase::GetCurrent() {
    if (!m_bstrCurrent.get()) return nullptr;
    // The copy takes the stored length, so it matches the current document exactly; a failed
    // allocation throws rather than returning null.
    BSTR copy = plat::SysAllocStringLen(m_bstrCurrent.get(), m_bstrCurrent.length());
    if (!copy) throw std::bad_alloc();
    return copy;
}

bool CZRNScannerSettingsBase::BuildCurrent(const MSXML6StoreBSTR& supported, plat::Bstr& current) {
    if (!HasDeviceData()) return false;
    MSXML6StoreBSTR work;
    // All work happens on a copy, so the supported document keeps its unchosen items and Limits
    // and neither document changes when conversion fails.
    if (!work.CopyDocument(supported)) {
        ThrowIfOutOfMemory(work);
        return false;
    }
    RemoveNonCurrentItems(work);
    DeleteAll(work, u"//Limits");
    plat::Bstr text;
    if (!work.GetXML(text)) {
        ThrowIfOutOfMemory(work);
        return false;
    }
    // The tree the text was written from is the document the text parses into: it converts as it is.
    if (!ConvertStoreToSettings(work)) {
        LogError(u"UpdateCurrent failed because ConvertXmlToSettings failed");
        return false;
    }
    current = std::move(text);
    return true;
}

void CZRNScannerSettingsBase::CommitDocuments(std::unique_ptr<MSXML6StoreBSTR> store, plat::Bstr current) {
    if (store) m_pStore = std::move(store);
    m_bstrCurrent = std::move(current);
    // One counter serves every object of the process: the first commit gets 1, each later one a
    // larger number, so 0 means none yet.
    static std::atomic<std::uint64_t> versions{0};
    m_ullCurrentVersion = ++versions;
}

bool CZRNScannerSettingsBase::UpdateCurrent() {
    if (!HasDeviceData()) return false;
    plat::Bstr current;
    if (!BuildCurrent(*m_pStore, current)) return false;
    CommitDocuments(nullptr, std::move(current));
    return true;
}

DWORD CZRNScannerSettingsBase::SetCurrent(const char16_t* strSettings) {
    CSettingsMerge merge(*this, *m_pStore);
    // Any answer other than 0 and 0x800C returns here with the object unchanged.
    const DWORD result = merge.Run(strSettings);
    if (result != 0 && result != ZRNLLD_ERR_VALUE_ADJUSTED) return result;

    // The merged document replaces the supported one only when its current document converts.
    auto next = merge.TakeMerged();
    plat::Bstr current;
    // A merged document that does not convert yields the failure code, and the stored documents,
    // windows and power times stay as they were.
    if (!BuildCurrent(*next, current)) {
        LogError(u"SetCurrent failed because UpdateCurrent() failed");
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    CommitDocuments(std::move(next), std::move(current));
    // Power times are stored and passed on only after the commit, each only when the merged
    // document had it; 0x800C still reaches the caller.
    m_LastPowerTimes = merge.GetPowerTimes();
    if (m_LastPowerTimes.bHasSleep) SetSleepTimeout(m_LastPowerTimes.wSleep);
    if (m_LastPowerTimes.bHasOff) SetOffTimeout(m_LastPowerTimes.wOff);
    return result;
}

bool CZRNScannerSettingsBase::ParseGamma(const char16_t* text, BYTE* pbyData) {
    if (!pbyData) {
        LogError(u"ParseGamma failed because of invalid pbyData");
        return false;
    }
    // A null text is parsed as empty text, and the table width follows Uses16BitGamma.
    switch (ParseGammaText(text ? text : u"", Uses16BitGamma(),
                           std::span<BYTE, kGammaTableSize>(pbyData, kGammaTableSize))) {
        case TableTextResult::Ok:
            return true;
        case TableTextResult::WrongLength:
            LogError(u"ParseGamma failed because of wrong string length");
            return false;
        case TableTextResult::BadValue:
            break;
    }
    LogError(u"ParseGamma failed because of bad value");
    return false;
}

bool CZRNScannerSettingsBase::ParseMatrix(const char16_t* text, BYTE* pMatrix) {
    if (!pMatrix) {
        LogError(u"ParseMatrix failed because of invalid pMatrix");
        return false;
    }
    switch (ParseMatrixText(text ? text : u"", std::span<BYTE, kMatrixSize>(pMatrix, kMatrixSize))) {
        case TableTextResult::Ok:
            return true;
        case TableTextResult::WrongLength:
            LogError(u"ParseMatrix failed because of wrong string length");
            return false;
        case TableTextResult::BadValue:
            break;
    }
    LogError(u"ParseMatrix failed because of bad value");
    return false;
}

std::u16string CZRNScannerSettingsBase::BuildNodeXPath(MSXML6StoreBSTR& store) {
    StorePosition start(store);
    std::u16string path;
    for (;;) {
        plat::Bstr name;
        // The walk ends at the document node, on an unreadable name or without a parent; each step
        // is prepended. Example: a Value with an ID under Enum under a root Settings gives
        // /Settings/Enum/Value[@ID=…].
        if (!store.GetCurrentNodeName(name) || name.view() == u"#document") break;
        std::u16string step = u"/" + std::u16string(name.view());
        if (const auto id = AttributeOf(store, u"ID")) step += u"[@ID=" + XPathLiteral(*id) + u"]";
        if (const auto depends = AttributeOf(store, u"DependsOnValue"))
            step += u"[@DependsOnValue=" + XPathLiteral(*depends) + u"]";
        path.insert(0, step);
        if (!store.SeekParent()) break;
    }
    start.Restore();
    return path;
}

void CZRNScannerSettingsBase::RemoveNonCurrentItems(MSXML6StoreBSTR& store) {
    if (store.SetContext(u"/")) KeepChosenBelow(store);
}

void CZRNScannerSettingsBase::RemoveModuleNodes(MSXML6StoreBSTR& store) {
    DeleteAll(store, u"/.//*[@ModuleID]");
}
